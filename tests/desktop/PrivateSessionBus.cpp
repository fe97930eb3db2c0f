/*
 * Runs a dbus-daemon of its own from a configuration written to a temporary directory and reads
 * the bus address from what the daemon prints. One control connection to that address then serves
 * for asking who owns a name and for talking to the mock's recording interface. The mocks are
 * separate python processes that find the bus through their environment. What they recorded is
 * fetched afresh at each question, so nothing is cached here. The daemon has to be running before
 * a mock is started, and the mocks are stopped before it.
 */
#include "tests/desktop/PrivateSessionBus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

namespace pwtest {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");
// An upper limit for each single wait, not a delay: the waits end as soon as their condition
// holds.
constexpr int kPatienceMs = 15000;

// A session bus that only routes messages: no service directories, so
// nothing installed on the machine is started by a call.
const char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

// Failure shows only as an empty address and a null control connection. Callers check IsRunning()
// first, because the methods that question the bus use m_control without testing it.
PrivateSessionBus::PrivateSessionBus() {
    const QString dir = QString::fromStdString(m_dir.str());
    const QString config = dir + QStringLiteral("/bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    file.write(QString::fromLatin1(kConfig).arg(dir).toUtf8());
    // Closing flushes the buffered text, so the daemon finds the whole configuration when it
    // starts.
    file.close();
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    // With --nofork the daemon stays this object's direct child, so terminate() in the destructor
    // reaches it. The address goes to descriptor 1, and the separate channels keep error output
    // from being read as the address.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(kPatienceMs)) {
        return;
    }
    QDeadlineTimer deadline(kPatienceMs);
    // Output may arrive in pieces, so the loop waits for a complete line and not just for some
    // bytes. If nothing comes in time, readLine() gives an empty string and the bus counts as not
    // running.
    while (!m_daemon.canReadLine() && !deadline.hasExpired()) {
        m_daemon.waitForReadyRead(100);
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (!m_address.isEmpty()) {
        m_control = std::make_unique<QDBusConnection>(Connect(QStringLiteral("pw-test-control")));
    }
}

// The order matters: stopping the notification service still asks the bus about its name, so the
// control connection and the daemon must outlive it.
PrivateSessionBus::~PrivateSessionBus() {
    StopNotificationService();
    if (m_other.state() != QProcess::NotRunning) {
        m_other.terminate();
        m_other.waitForFinished(kPatienceMs);
    }
    // The connection is shared between Qt's table of names and this handle. It closes only when
    // both have let go.
    m_control.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("pw-test-control"));
    m_daemon.terminate();
    m_daemon.waitForFinished(kPatienceMs);
}

// Qt keeps connections by name and hands back the existing one for a name in use, so a caller
// wanting its own connection must pass a fresh name.
QDBusConnection PrivateSessionBus::Connect(const QString& name) const {
    return QDBusConnection::connectToBus(m_address, name);
}

bool PrivateSessionBus::StartNotificationService() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for the child process only. It makes the mock connect to this bus instead of the session
    // bus of whoever runs the tests.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    m_mock.setProcessEnvironment(env);
    m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Debian's python, which has the dbusmock module.
    m_mock.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                  QStringLiteral("notification_daemon")});
    if (!m_mock.waitForStarted(kPatienceMs)) {
        return false;
    }
    // A started process has not yet claimed its name, and calls made before that would fail. The
    // wait runs the event loop and gives false on timeout.
    return QTest::qWaitFor(
        [this] { return m_control->interface()->isServiceRegistered(kService).value(); },
        kPatienceMs);
}

// There is one process member for this, so one such mock can run at a time beside the notification
// service.
bool PrivateSessionBus::StartMock(const QString& templateName, const QString& busName) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    m_other.setProcessEnvironment(env);
    m_other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_other.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                   templateName});
    if (!m_other.waitForStarted(kPatienceMs)) {
        return false;
    }
    return QTest::qWaitFor(
        [&] { return m_control->interface()->isServiceRegistered(busName).value(); },
        kPatienceMs);
}

void PrivateSessionBus::StopNotificationService() {
    // Makes a second stop harmless: the destructor calls this even when a test has already stopped
    // the service.
    if (m_mock.state() == QProcess::NotRunning) {
        return;
    }
    m_mock.terminate();
    m_mock.waitForFinished(kPatienceMs);
    // The tests that follow check the absence themselves; this only gives the
    // bus time to drop the name.
    const bool gone = QTest::qWaitFor(
        [this] { return !m_control->interface()->isServiceRegistered(kService).value(); },
        kPatienceMs);
    (void)gone;
}

std::vector<std::pair<QString, QVariantList>> PrivateSessionBus::Calls() const {
    std::vector<std::pair<QString, QVariantList>> calls;
    const QDBusMessage reply = m_control->call(
        QDBusMessage::createMethodCall(kService, kPath, kMock, QStringLiteral("GetCalls")));
    // An error reply, for instance when the mock is not running, looks the same to the caller as
    // no calls recorded.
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
        // The reads must follow the order of the signature. The time is read only to get past it
        // and is then dropped.
        list >> time >> method >> args;
        list.endStructure();
        calls.emplace_back(method, args);
    }
    list.endArray();
    return calls;
}

std::vector<NotifyCall> PrivateSessionBus::NotifyCalls() const {
    std::vector<NotifyCall> calls;
    for (const auto& [method, args] : Calls()) {
        // The size is tested before the fixed indexes 0 to 7 are used. Other methods the mock
        // recorded are passed over.
        if (method != QLatin1String("Notify") || args.size() != 8) {
            continue;
        }
        NotifyCall call;
        call.appName = args[0].toString();
        call.replacesId = args[1].toUInt();
        call.icon = args[2].toString();
        call.summary = args[3].toString();
        call.body = args[4].toString();
        // Containers inside a variant arrive still marshalled as a QDBusArgument, which
        // toStringList() or toMap() would not unpack. qdbus_cast does.
        call.actions = qdbus_cast<QStringList>(args[5]);
        call.hints = qdbus_cast<QVariantMap>(args[6]);
        call.expireTimeout = args[7].toInt();
        calls.push_back(call);
    }
    return calls;
}

std::vector<uint> PrivateSessionBus::CloseCalls() const {
    std::vector<uint> ids;
    for (const auto& [method, args] : Calls()) {
        if (method == QLatin1String("CloseNotification") && args.size() == 1) {
            ids.push_back(args[0].toUInt());
        }
    }
    return ids;
}

void PrivateSessionBus::ClearCalls() const {
    m_control->call(
        QDBusMessage::createMethodCall(kService, kPath, kMock, QStringLiteral("ClearCalls")));
}

// Counts from the last ClearCalls() or the mock's start, and more than asked is enough: with count
// 2, three recorded calls also end the wait.
bool PrivateSessionBus::WaitForNotifyCalls(std::size_t count) const {
    return QTest::qWaitFor([&] { return NotifyCalls().size() >= count; }, kPatienceMs);
}

void PrivateSessionBus::EmitActionInvoked(uint id, const QString& key) const {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kMock, QStringLiteral("EmitSignal"));
    // EmitSignal takes the interface, the signal's name, its signature and the arguments. The
    // signature "us" is an unsigned 32-bit number and a string, so the id is wrapped as uint to
    // match.
    message << kService << QStringLiteral("ActionInvoked") << QStringLiteral("us")
         << QVariantList{QVariant::fromValue(id), key};
    m_control->call(message);
}

}  // namespace pwtest
