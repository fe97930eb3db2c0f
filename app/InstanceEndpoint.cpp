#include "app/InstanceEndpoint.h"

#include <QLocalSocket>
#include <QWidget>

namespace {
constexpr int kRequestTimeoutMs = 1000;
}

InstanceEndpoint::InstanceEndpoint(QObject* parent) : QObject(parent) {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &InstanceEndpoint::OnNewConnection);
}

QString InstanceEndpoint::PathIn(const std::string& runtimeDirectory, const QString& title) {
    return QString::fromLocal8Bit(runtimeDirectory) + QLatin1Char('/') + title +
           QStringLiteral(".window");
}

bool InstanceEndpoint::Listen(const QString& path, QWidget* window) {
    m_window = window;
    QLocalServer::removeServer(path);
    return m_server.listen(path);
}

void InstanceEndpoint::OnNewConnection() {
    while (QLocalSocket* connection = m_server.nextPendingConnection()) {
        connection->disconnectFromServer();
        connection->deleteLater();
        Restore();
    }
}

void InstanceEndpoint::Restore() {
    if (m_window) {
        m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
    }
    emit restored();
}

bool InstanceEndpoint::RequestRestore(const QString& path) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kRequestTimeoutMs)) {
        return false;
    }
    socket.write("restore\n", 8);
    socket.waitForBytesWritten(kRequestTimeoutMs);
    socket.disconnectFromServer();
    return true;
}
