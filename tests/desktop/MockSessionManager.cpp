/*
 * Runs python3-dbusmock as a child process on the bus at the given address and talks to it over a
 * separate, privately named D-Bus connection. Start has to succeed before AddMethod and Calls are
 * of use, since both send blocking calls to the name the child owns. Start and the destructor poll
 * that same connection to see the name appear and go.
 */
#include "tests/desktop/MockSessionManager.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcessEnvironment>
#include <QTest>

namespace pwtest {

namespace {

const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");
constexpr int kPatienceMs = 15000;

// Qt looks connections up by name across the process, and connecting under a name in use gives
// back the existing connection. The counter keeps instances apart: -1, then -2, and so on.
QString NextConnectionName() {
    static int n = 0;
    return QStringLiteral("pw-session-manager-control-%1").arg(++n);
}

}  // namespace

// Members are initialised in declaration order, so m_address and m_connectionName must stay
// declared before m_control, which reads both.
MockSessionManager::MockSessionManager(QString busAddress, QString service, QString path,
                                       QString interface)
    : m_address(std::move(busAddress)),
      m_service(std::move(service)),
      m_path(std::move(path)),
      m_interface(std::move(interface)),
      m_connectionName(NextConnectionName()),
      m_control(QDBusConnection::connectToBus(m_address, m_connectionName)) {}

MockSessionManager::~MockSessionManager() {
    if (m_mock.state() != QProcess::NotRunning) {
        m_mock.terminate();
        m_mock.waitForFinished(kPatienceMs);
        // Gives the bus time to drop the name before the next test looks.
        const bool gone = QTest::qWaitFor(
            [this] { return !m_control.interface()->isServiceRegistered(m_service).value(); },
            kPatienceMs);
        (void)gone;
    }
    // The member's own reference is dropped before the name is removed, so that it does not keep
    // the connection alive.
    m_control = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool MockSessionManager::Start() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    m_mock.setProcessEnvironment(env);
    m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Debian's python, which has the dbusmock module.
    m_mock.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-m"), QStringLiteral("dbusmock"), m_service, m_path,
                  m_interface});
    if (!m_mock.waitForStarted(kPatienceMs)) {
        return false;
    }
    // A started process is not yet on the bus: python still has to load the module and claim the
    // name.
    return QTest::qWaitFor(
        [this] { return m_control.interface()->isServiceRegistered(m_service).value(); },
        kPatienceMs);
}

bool MockSessionManager::AddMethod(const QString& interface, const QString& method,
                                   const QString& inSignature, const QString& code) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(m_service, m_path, kMock, QStringLiteral("AddMethod"));
    message << interface << method << inSignature << QString() << code;
    return m_control.call(message, QDBus::Block, kPatienceMs).type() ==
           QDBusMessage::ReplyMessage;
}

std::vector<std::pair<QString, QVariantList>> MockSessionManager::Calls() const {
    std::vector<std::pair<QString, QVariantList>> calls;
    const QDBusMessage reply = m_control.call(
        QDBusMessage::createMethodCall(m_service, m_path, kMock, QStringLiteral("GetCalls")),
        QDBus::Block, kPatienceMs);
    // A failed call gives an empty list, just as a mock without recorded calls does.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return calls;
    }
    // a(tsav): time, method, arguments.
    const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        qulonglong time = 0;
        QString method;
        QVariantList args;
        list.beginStructure();
        // Extraction is sequential, so the time has to be read even though it is dropped.
        list >> time >> method >> args;
        list.endStructure();
        calls.emplace_back(method, args);
    }
    list.endArray();
    return calls;
}

}  // namespace pwtest
