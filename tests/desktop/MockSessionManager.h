#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QVariantList>
#include <utility>
#include <vector>

namespace pwtest {

// A session manager on a private session bus: python3-dbusmock owning a
// name, with an object whose methods the test adds (AddMethod), recording
// every call.
class MockSessionManager {
public:
    MockSessionManager(QString busAddress, QString service, QString path, QString interface);
    ~MockSessionManager();
    MockSessionManager(const MockSessionManager&) = delete;
    MockSessionManager& operator=(const MockSessionManager&) = delete;

    // Starts the mock and waits until it owns its name.
    bool Start();
    // interface.method(inSignature) on the object, running code (python).
    bool AddMethod(const QString& interface, const QString& method, const QString& inSignature,
                   const QString& code = {});
    // The calls of methods the test added: name and arguments, in order.
    std::vector<std::pair<QString, QVariantList>> Calls() const;

private:
    QString m_address;
    QString m_service;
    QString m_path;
    QString m_interface;
    QString m_connectionName;
    QProcess m_mock;
    QDBusConnection m_control;
};

}  // namespace pwtest
