// pylonwatchd as the system service (--system), without systemd: its three
// directories pointed at the test's own by the variables meant for tests, the
// notifications systemd would get read from a socket the test gives as
// NOTIFY_SOCKET, and the daemon run as root and as nobody. Also the user
// service meeting a service port held by another account.
#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "eventlog/CEventRecord.h"
#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "link/UdpSocket.h"
#include "service/history/HistoryFormat.h"
#include "service/requests/ControlChannel.h"
#include "service/store/LogStore.h"
#include "tests/service/DaemonProcess.h"
#include "tests/service/NotifySocket.h"
#include "tests/support/AccountSocket.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A deadline against hangs only; nothing here measures speed.
constexpr auto kPatience = std::chrono::seconds(10);

// An account with no name that the tests use as someone else.
constexpr uid_t kStranger = 4242;

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

struct stat StatOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

struct Account {
    const char* name;
    bool asNobody;
};

class SystemService : public testing::TestWithParam<Account> {
protected:
    SystemService() : daemon(base.str() + "/home", base.str() + "/xdg", output.str()) {
        // Reachable for the daemon when it runs as nobody, as /var/lib,
        // /run and /etc are.
        ::chmod(base.str().c_str(), 0755);
        for (const fs::path& dir : {state, runtime, config}) {
            fs::create_directory(dir);
        }
        ::chmod(state.c_str(), 0755);
        ::chmod(runtime.c_str(), 0750);
        daemon.UseSystemDirectories(state.string(), runtime.string(), config.string());
        daemon.AddEnvironment(notify.assignment());
        std::ofstream(scenario) << "# steps come from control commands\n";
        ::chmod(scenario.c_str(), 0644);
    }

    // As systemd does for User=: the directories belong to the account.
    void RunAsNobody() {
        uid = AccountSocket::NobodyUid();
        gid = AccountSocket::NobodyGid();
        for (const fs::path& dir : {state, runtime}) {
            ASSERT_EQ(::chown(dir.c_str(), uid, gid), 0);
        }
        daemon.RunAs(uid, gid);
    }

    void WriteConfig(const std::string& text) {
        std::ofstream(config / "pylonwatchd.conf") << text;
        ::chmod((config / "pylonwatchd.conf").c_str(), 0644);
    }

    std::string Control(const std::string& command) {
        std::string answer, error;
        EXPECT_TRUE(
            SendControlCommand((runtime / "pylonwatchd.ctl").string(), command, answer, error))
            << error;
        return answer;
    }

    pwtest::TempDir base, output;
    fs::path state = base.path() / "var-lib-pylonwatch";
    fs::path runtime = base.path() / "run-pylonwatch";
    fs::path config = base.path() / "etc-pylonwatch";
    fs::path scenario = base.path() / "idle.scenario";
    NotifySocket notify{base.path() / "notify"};
    DaemonProcess daemon;
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
};

TEST_P(SystemService, KeepsItsFilesInTheSystemDirectoriesAndTellsSystemd) {
    if (GetParam().asNobody && ::geteuid() != 0) {
        GTEST_SKIP() << "running the daemon as nobody needs root";
    }
    if (GetParam().asNobody) {
        RunAsNobody();
    }
    // The watchdog interval is 0.2 s: WATCHDOG=1 comes often.
    daemon.AddEnvironment("WATCHDOG_USEC=200000");
    WriteConfig("# from the configuration file\nscenario = " + scenario.string() + "\n");
    daemon.Start({"--system"});

    ASSERT_TRUE(notify.WaitFor("READY=1")) << notify.seen << daemon.Stderr();
    EXPECT_NE(notify.seen.find("STATUS=simulating (" + scenario.string() + "): on line"),
              std::string::npos)
        << notify.seen;
    EXPECT_TRUE(notify.WaitFor("WATCHDOG=1")) << notify.seen;

    // The control socket: for the account and the directory's group.
    const fs::path socket = runtime / "pylonwatchd.ctl";
    EXPECT_EQ(ModeOf(runtime), 0750u);
    EXPECT_EQ(ModeOf(socket), 0660u);
    EXPECT_EQ(StatOf(socket).st_uid, uid);
    EXPECT_EQ(StatOf(socket).st_gid, StatOf(runtime).st_gid);

    // A change shows in the status; a countdown's end writes CLOSEAPP.INI
    // that every user's window may read; the data stay the account's.
    EXPECT_EQ(Control("ac-failure"), "ok");
    EXPECT_TRUE(notify.WaitFor("STATUS=simulating (" + scenario.string() + "): on battery"))
        << notify.seen;
    EXPECT_EQ(Control("countdown 0"), "ok");
    ASSERT_TRUE(daemon.StderrHas("wrote " + state.string() + "/CLOSEAPP.INI", kPatience))
        << daemon.Stderr();
    EXPECT_EQ(ModeOf(state / "CLOSEAPP.INI"), 0644u);
    EXPECT_EQ(StatOf(state / "CLOSEAPP.INI").st_uid, uid);
    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.Wait(), 0);
    EXPECT_TRUE(notify.WaitFor("STOPPING=1")) << notify.seen;
    EXPECT_EQ(ModeOf(state / "PWEvt.dat"), 0600u);
    EXPECT_EQ(StatOf(state / "PWEvt.dat").st_uid, uid);
    // The history is every user's to read, as the service's answers are, and
    // it holds the shutdown at the countdown's end.
    EXPECT_EQ(ModeOf(state / kHistoryFileName), 0644u);
    EXPECT_EQ(StatOf(state / kHistoryFileName).st_uid, uid);
    std::ifstream historyFile(state / kHistoryFileName, std::ios::binary);
    const std::vector<std::uint8_t> historyBytes{std::istreambuf_iterator<char>(historyFile), {}};
    const HistoryContents history = ReadHistory(historyBytes);
    EXPECT_EQ(history.damagedBytes, 0u);
    bool shutdown = false;
    for (const HistoryMark& mark : history.marks) {
        shutdown = shutdown || mark.kind == HistoryMarkKind::Shutdown;
    }
    EXPECT_TRUE(shutdown);
    EXPECT_FALSE(fs::exists(socket));
    // Nothing of the user's own places.
    EXPECT_FALSE(fs::exists(base.path() / "home"));
}

INSTANTIATE_TEST_SUITE_P(Accounts, SystemService,
                         testing::Values(Account{"AsRoot", false}, Account{"AsNobody", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Root and the members of the runtime directory's group (the group
// "pylonwatch" under systemd) may steer it; anyone else is turned away.
TEST_F(SystemService, TheControlSocketServesTheDirectorysGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "running the daemon and its callers as other accounts needs root";
    }
    RunAsNobody();
    daemon.Start({"--system", "--scenario", scenario.string()});
    ASSERT_TRUE(notify.WaitFor("READY=1")) << notify.seen << daemon.Stderr();

    struct Caller {
        const char* name;
        std::vector<gid_t> groups;
        int exitCode;
    };
    const Caller callers[] = {{"member", {gid}, 0}, {"stranger", {}, 3}};
    for (const Caller& caller : callers) {
        pwtest::TempDir out;
        DaemonProcess ctl(out.str(), out.str(), out.str());
        ctl.AddEnvironment("PYLONWATCH_SYSTEM_RUNTIME_DIR=" + runtime.string());
        ctl.RunAs(kStranger, kStranger, caller.groups);
        EXPECT_EQ(ctl.Run({"ctl", "--system", "status"}), caller.exitCode)
            << caller.name << ": " << ctl.Stderr();
        if (caller.exitCode == 0) {
            EXPECT_NE(ctl.Stdout().find("connected=1"), std::string::npos) << ctl.Stdout();
        } else {
            EXPECT_NE(ctl.Stderr().find("Permission denied"), std::string::npos) << ctl.Stderr();
        }
    }
    EXPECT_NE(Control("status").find("connected=1"), std::string::npos);
}

// A UDP socket that asks to share its address (SO_REUSEADDR), unbound.
int ReusableSocket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A settings request to the service port is answered on status: the
// service serves on the socket it was passed.
void ExpectSettingsAnswer(UdpSocket& status, DaemonProcess& daemon) {
    UdpSocket asker;
    ASSERT_TRUE(asker.SendTo(BuildRequest(SVC_GET_SETTINGS), SERVICE_ADDRESS, SERVICE_PORT));
    ASSERT_TRUE(status.WaitReadable(kPatience)) << daemon.Stderr();
    std::uint8_t reply[2048];
    const std::optional<UdpSocket::Received> got = status.ReceiveFrom(reply);
    ASSERT_TRUE(got);
    EXPECT_EQ(ServiceDatagram(std::span(reply, got->size)).code(), SVC_GET_SETTINGS);
}

// Under systemd the socket unit binds the service port at boot and passes it
// to each start of the service: the test holds the socket as systemd would,
// so nobody can bind the port between two runs, and each run serves on it.
TEST_F(SystemService, ServesOnThePortSystemdPassesAndKeepsItAcrossRestarts) {
    // systemd binds its datagram sockets with SO_REUSEADDR, always.
    const int held = ReusableSocket();
    ASSERT_GE(held, 0);
    sockaddr_in service{};
    service.sin_family = AF_INET;
    service.sin_port = htons(SERVICE_PORT);
    service.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(held, reinterpret_cast<const sockaddr*>(&service), sizeof service), 0);
    UdpSocket status;
    ASSERT_TRUE(status.Bind(STATUS_PORT, INADDR_LOOPBACK));
    daemon.PassSocket(held);
    for (int run = 0; run < 2; ++run) {
        daemon.Start({"--system", "--scenario", scenario.string()});
        ASSERT_TRUE(notify.WaitFor("READY=1")) << notify.seen << daemon.Stderr();
        EXPECT_TRUE(daemon.StderrHas("listening on 127.0.0.1:13012 (the socket systemd holds)",
                                     kPatience))
            << daemon.Stderr();
        ExpectSettingsAnswer(status, daemon);
        daemon.Signal(SIGTERM);
        EXPECT_EQ(daemon.Wait(), 0);
        // Between the runs the port is still taken: no other socket gets it,
        // not even one that asks to share the address as systemd's did.
        UdpSocket thief;
        EXPECT_FALSE(thief.Bind(SERVICE_PORT, INADDR_LOOPBACK));
        EXPECT_EQ(errno, EADDRINUSE);
        const int sharer = ReusableSocket();
        ASSERT_GE(sharer, 0);
        EXPECT_NE(::bind(sharer, reinterpret_cast<const sockaddr*>(&service), sizeof service), 0);
        EXPECT_EQ(errno, EADDRINUSE);
        ::close(sharer);
    }
    ::close(held);
}

// The service port's socket bound as systemd binds it, with SO_REUSEADDR.
int SharedServicePort() {
    const int fd = ReusableSocket();
    sockaddr_in service{};
    service.sin_family = AF_INET;
    service.sin_port = htons(SERVICE_PORT);
    service.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&service), sizeof service) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The last message the notify socket got.
std::string LastNotice(const std::string& seen) {
    const std::string end = "\n--\n";
    const std::size_t last = seen.rfind(end);
    if (last == std::string::npos) {
        return "";
    }
    const std::size_t before = seen.rfind(end, last == 0 ? 0 : last - 1);
    return seen.substr(before == std::string::npos ? 0 : before + end.size(),
                       last - (before == std::string::npos ? 0 : before + end.size()));
}

// Before the service takes the socket from systemd, another account's
// program that asks for SO_REUSEADDR can bind the port beside it and stay.
// The service says so, naming the account, in its log, its event log and
// its status for systemd, keeps watching, and says when it is gone.
struct BesideCase {
    const char* name;
    AccountSocket::Kind kind;
    std::uint32_t address;  // host byte order; not used for IPv6
};

class SocketBesideThePort : public testing::TestWithParam<BesideCase> {};

TEST_P(SocketBesideThePort, IsNamedWhileItStaysAndWhenItIsGone) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a socket of another account needs root";
    }
    pwtest::TempDir base, output;
    ::chmod(base.str().c_str(), 0755);
    const fs::path state = base.path() / "state", scenario = base.path() / "idle.scenario";
    std::ofstream(scenario) << "# steps come from control commands\n";
    NotifySocket notify{base.path() / "notify"};
    DaemonProcess daemon(base.str() + "/home", base.str() + "/xdg", output.str());
    daemon.UseSystemDirectories(state.string(), base.str() + "/run", base.str() + "/etc");
    daemon.AddEnvironment(notify.assignment());
    // Looked at often, so that the test need not wait a minute.
    daemon.AddEnvironment("PYLONWATCH_PORT_CHECK_MS=100");

    const int held = SharedServicePort();
    ASSERT_GE(held, 0);
    auto beside = std::make_unique<AccountSocket>(AccountSocket::NobodyUid(),
                                                  AccountSocket::NobodyGid(), GetParam().kind,
                                                  SERVICE_PORT, GetParam().address);
    ASSERT_TRUE(beside->IsOpen());
    daemon.PassSocket(held);
    daemon.Start({"--system", "--scenario", scenario.string()});
    ASSERT_TRUE(notify.WaitFor("READY=1")) << notify.seen << daemon.Stderr();
    EXPECT_TRUE(daemon.StderrHas(
        "Port 13012 is held beside this service by the account 'nobody': requests to the port "
        "may reach its socket instead",
        kPatience))
        << daemon.Stderr();
    const std::string status = "STATUS=simulating (" + scenario.string() + "): on line";
    EXPECT_TRUE(notify.WaitFor(status + "; port 13012 also held by the account 'nobody'"))
        << notify.seen;

    // It goes on watching and deciding.
    std::string answer, error;
    const std::string control = base.str() + "/run/pylonwatchd.ctl";
    ASSERT_TRUE(SendControlCommand(control, "ac-failure", answer, error)) << error;
    EXPECT_EQ(answer, "ok");
    EXPECT_TRUE(notify.WaitFor("STATUS=simulating (" + scenario.string() +
                               "): on battery"))
        << notify.seen;
    ASSERT_TRUE(SendControlCommand(control, "ac-normal", answer, error)) << error;
    EXPECT_TRUE(notify.WaitFor(status + "; port 13012 also held")) << notify.seen;

    beside->Close();
    EXPECT_TRUE(daemon.StderrHas(
        "The account 'nobody' no longer holds port 13012 beside this service", kPatience))
        << daemon.Stderr();
    EXPECT_TRUE(notify.WaitFor(status)) << notify.seen;
    EXPECT_EQ(LastNotice(notify.seen).find("also held"), std::string::npos) << notify.seen;
    // Said once each: a look that finds the same again stays silent.
    const std::string log = daemon.Stderr();
    EXPECT_EQ(log.find("held beside this service"), log.rfind("held beside this service")) << log;

    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.Wait(), 0) << daemon.Stderr();
    ::close(held);
    LogStore events((state / "PWEvt.dat").string());
    std::string note;
    ASSERT_EQ(events.Load(note), LogStore::LoadStatus::Loaded) << note;
    std::string descriptions;
    for (const CEventRecord& record : events.List()) {
        descriptions += record.m_description + "\n";
    }
    EXPECT_NE(descriptions.find("Port 13012 is held beside this service by the account 'nobody'"),
              std::string::npos)
        << descriptions;
    EXPECT_NE(descriptions.find("The account 'nobody' no longer holds port 13012"),
              std::string::npos)
        << descriptions;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, SocketBesideThePort, testing::Values(
    BesideCase{"OnTheSameAddress",   AccountSocket::Kind::UdpShared,  INADDR_LOOPBACK},
    BesideCase{"OnEveryIpv4Address", AccountSocket::Kind::UdpShared,  INADDR_ANY},
    BesideCase{"OnEveryAddress",     AccountSocket::Kind::Udp6Shared, 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// pylonwatchd --seal-port, as its unit runs it at boot with the socket of
// the socket unit: from then on no other socket binds the port, not even
// one that asks to share it, and the service started later serves on it.
TEST(SealPort, KeepsThePortToTheSocketSystemdHolds) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "sockets of another account need root";
    }
    pwtest::TempDir base, output;
    ::chmod(base.str().c_str(), 0755);
    const int held = SharedServicePort();
    ASSERT_GE(held, 0);
    DaemonProcess seal(base.str(), base.str(), output.str());
    seal.PassSocket(held);
    EXPECT_EQ(seal.Run({"--seal-port"}), 0) << seal.Stderr();
    EXPECT_NE(seal.Stderr().find("127.0.0.1:13012 is kept to the socket systemd holds "
                                 "(SO_REUSEADDR off): no other socket can bind the port"),
              std::string::npos)
        << seal.Stderr();
    for (const AccountSocket::Kind kind :
         {AccountSocket::Kind::UdpShared, AccountSocket::Kind::Udp6Shared}) {
        for (const std::uint32_t address : {std::uint32_t{INADDR_LOOPBACK}, std::uint32_t{0}}) {
            AccountSocket sharer(AccountSocket::NobodyUid(), AccountSocket::NobodyGid(), kind,
                                 SERVICE_PORT, address);
            EXPECT_FALSE(sharer.IsOpen()) << static_cast<int>(kind) << " " << address;
        }
    }
    const int sharer = ReusableSocket();
    sockaddr_in service{};
    service.sin_family = AF_INET;
    service.sin_port = htons(SERVICE_PORT);
    service.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(::bind(sharer, reinterpret_cast<const sockaddr*>(&service), sizeof service), 0);
    EXPECT_EQ(errno, EADDRINUSE);
    ::close(sharer);

    // The service takes the same socket and answers on it.
    NotifySocket notify{base.path() / "notify"};
    DaemonProcess daemon(base.str() + "/home", base.str() + "/xdg", output.str() + "/d");
    fs::create_directory(output.path() / "d");
    daemon.UseSystemDirectories(base.str() + "/state", base.str() + "/run", base.str() + "/etc");
    daemon.AddEnvironment(notify.assignment());
    daemon.PassSocket(held);
    UdpSocket status;
    ASSERT_TRUE(status.Bind(STATUS_PORT, INADDR_LOOPBACK));
    daemon.Start({"--system", "--demo"});
    ASSERT_TRUE(notify.WaitFor("READY=1")) << notify.seen << daemon.Stderr();
    ExpectSettingsAnswer(status, daemon);
    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.Wait(), 0);
    ::close(held);
}

// What the seal finds wrong it says, and its unit fails.
enum class SealPassed { Nothing, AnotherPort, TheSharedPortWithAnAccountBeside };
struct SealCase {
    const char* name;
    SealPassed passed;
    int exitCode;
    const char* says;
};

class SealPortRefuses : public testing::TestWithParam<SealCase> {};

TEST_P(SealPortRefuses, WhatIsNotThePortAloneNamingWhatItFound) {
    const SealCase& c = GetParam();
    if (c.passed == SealPassed::TheSharedPortWithAnAccountBeside && ::geteuid() != 0) {
        GTEST_SKIP() << "a socket of another account needs root";
    }
    pwtest::TempDir base, output;
    DaemonProcess seal(base.str(), base.str(), output.str());
    int fd = -1;
    std::unique_ptr<AccountSocket> beside;
    if (c.passed == SealPassed::AnotherPort) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(13999);
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    } else if (c.passed == SealPassed::TheSharedPortWithAnAccountBeside) {
        fd = SharedServicePort();
        ASSERT_GE(fd, 0);
        beside = std::make_unique<AccountSocket>(AccountSocket::NobodyUid(),
                                                 AccountSocket::NobodyGid(),
                                                 AccountSocket::Kind::UdpShared, SERVICE_PORT);
        ASSERT_TRUE(beside->IsOpen());
    }
    if (fd >= 0) {
        seal.PassSocket(fd);
    }
    EXPECT_EQ(seal.Run({"--seal-port"}), c.exitCode) << seal.Stderr();
    EXPECT_NE(seal.Stderr().find(c.says), std::string::npos) << seal.Stderr();
    if (fd >= 0) {
        ::close(fd);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, SealPortRefuses, testing::Values(
    SealCase{"NothingPassed", SealPassed::Nothing, 2, "error: systemd passed no socket"},
    SealCase{"AnotherPort", SealPassed::AnotherPort, 2,
             "error: the socket systemd passed is not UDP on 127.0.0.1:13012"},
    SealCase{"AnAccountGotThereFirst", SealPassed::TheSharedPortWithAnAccountBeside, 1,
             "error: port 13012 is held beside the socket systemd holds by the account 'nobody', "
             "bound before this seal"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The next datagram with this code that the account's socket receives.
std::optional<std::vector<std::uint8_t>> NextFrom(AccountSocket& socket, std::int32_t code) {
    return socket.ReceiveCode(code, kPatience);
}

// Drops whatever waits on the account's socket.
void Drain(AccountSocket& socket) {
    while (socket.Receive(100ms)) {
    }
}

// Windows that could not have 13995 announced themselves from ports of their
// own, to a service whose socket systemd keeps: they do not announce
// themselves again when it restarts (their service socket is the same), so
// the restarted service must still reach them, each checked again against
// the kernel. Stopped and started, then killed and started, as an upgrade and
// a crash with Restart=on-failure do; one window's port goes to another
// account in between and that account hears nothing.
TEST_F(SystemService, AnnouncedWindowsHearTheServiceAfterItsRestarts) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "windows of other accounts and the daemon as nobody need root";
    }
    RunAsNobody();
    const int held = ReusableSocket();
    ASSERT_GE(held, 0);
    // Closed however the test ends, so that the tests after it may bind the port.
    const std::unique_ptr<const int, void (*)(const int*)> closer(
        &held, [](const int* fd) { ::close(*fd); });
    sockaddr_in service{};
    service.sin_family = AF_INET;
    service.sin_port = htons(SERVICE_PORT);
    service.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(held, reinterpret_cast<const sockaddr*>(&service), sizeof service), 0);
    daemon.PassSocket(held);
    // Two people's windows, and one that will be gone, all of other accounts
    // than the service's.
    constexpr uid_t kAlice = 4301, kBob = 4302, kCarol = 4303, kMallory = 4304;
    AccountSocket alice(kAlice, kAlice, AccountSocket::Kind::Udp);
    AccountSocket bob(kBob, kBob, AccountSocket::Kind::Udp);
    auto carol = std::make_unique<AccountSocket>(kCarol, kCarol, AccountSocket::Kind::Udp);
    ASSERT_TRUE(alice.IsOpen() && bob.IsOpen() && carol->IsOpen());
    const std::uint16_t carolsPort = carol->port();

    daemon.Start({"--system", "--scenario", scenario.string()});
    ASSERT_TRUE(notify.WaitFor("READY=1")) << notify.seen << daemon.Stderr();
    for (AccountSocket* window : {&alice, &bob, carol.get()}) {
        ASSERT_TRUE(window->SendTo(BuildRequest(SVC_MONITOR_OPEN), SERVICE_PORT));
        ASSERT_TRUE(NextFrom(*window, SVC_CONNECTION)) << daemon.Stderr();
    }
    // Kept where only the service's account reads it.
    const fs::path kept = runtime / "announced-windows";
    ASSERT_TRUE(daemon.StderrHas("monitor opened", kPatience));
    EXPECT_NE(Control("status").find("monitor=1"), std::string::npos);
    EXPECT_EQ(ModeOf(kept), 0600u);
    EXPECT_EQ(StatOf(kept).st_uid, uid);

    carol.reset();
    AccountSocket mallory(kMallory, kMallory, AccountSocket::Kind::Udp, carolsPort);
    ASSERT_TRUE(mallory.IsOpen());
    for (const int end : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(end == SIGTERM ? "stopped" : "killed");
        daemon.Signal(end);
        EXPECT_EQ(daemon.Wait(), end == SIGTERM ? 0 : 128 + SIGKILL);
        Drain(alice);
        Drain(bob);
        daemon.Start({"--system", "--scenario", scenario.string()});
        ASSERT_TRUE(notify.WaitFor("READY=1")) << notify.seen << daemon.Stderr();
        // The current state first, as after an announcement, then each change.
        for (AccountSocket* window : {&alice, &bob}) {
            const auto connection = NextFrom(*window, SVC_CONNECTION);
            ASSERT_TRUE(connection) << daemon.Stderr();
            EXPECT_EQ(ServiceDatagram(*connection).ReadInt32(12), 1) << "connected";
        }
        EXPECT_EQ(Control("ac-failure"), "ok");
        for (AccountSocket* window : {&alice, &bob}) {
            const auto event = NextFrom(*window, SVC_EVENT);
            ASSERT_TRUE(event) << daemon.Stderr();
            EXPECT_EQ(ServiceDatagram(*event).ReadInt32(8), 1) << "AC failure";
        }
        EXPECT_EQ(Control("ac-normal"), "ok");
        ASSERT_TRUE(NextFrom(alice, SVC_EVENT));
        EXPECT_EQ(mallory.Waiting(), 0u) << "the new holder of a kept window's port heard it";
        EXPECT_NE(daemon.Stderr().find("2 windows of a port of its own announced before this "
                                       "start; sending them the current state"),
                  std::string::npos)
            << daemon.Stderr();
        // Carol's is dropped at the first restart, and no longer kept.
        EXPECT_EQ(daemon.Stderr().find("1 of the windows announced before this start are gone") !=
                      std::string::npos,
                  end == SIGTERM)
            << daemon.Stderr();
    }
    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.Wait(), 0);
}

// A socket unit that passes something else than the service port is a bad
// configuration: the service says what it got and does not start.
struct PassedCase {
    const char* name;
    int type;
    std::uint16_t port;
    std::uint32_t address;
};

class PassedWrongSocket : public testing::TestWithParam<PassedCase> {};

TEST_P(PassedWrongSocket, StopsTheServiceWithAClearLine) {
    pwtest::TempDir base, output;
    DaemonProcess daemon(base.str(), base.str(), output.str());
    daemon.UseSystemDirectories(base.str() + "/state", base.str() + "/run", base.str() + "/etc");
    const int fd = ::socket(AF_INET, GetParam().type | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(GetParam().port);
    local.sin_addr.s_addr = htonl(GetParam().address);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    daemon.PassSocket(fd);
    EXPECT_EQ(daemon.Run({"--system", "--demo"}), 2) << daemon.Stderr();
    ::close(fd);
    EXPECT_NE(daemon.Stderr().find("the socket systemd passed is not UDP on 127.0.0.1:13012"),
              std::string::npos)
        << daemon.Stderr();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, PassedWrongSocket, testing::Values(
    PassedCase{"AnotherPort",       SOCK_DGRAM,  13999,        INADDR_LOOPBACK},
    PassedCase{"EveryAddress",      SOCK_DGRAM,  SERVICE_PORT, INADDR_ANY},
    PassedCase{"AStreamSocket",     SOCK_STREAM, SERVICE_PORT, INADDR_LOOPBACK}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The user's service reads its own file the same way, before the command line.
struct UserConfigCase {
    const char* name;
    const char* file;
    std::vector<std::string> args;
    int exitCode;
    const char* says;  // on stdout or stderr
};

class UserConfig : public testing::TestWithParam<UserConfigCase> {};

TEST_P(UserConfig, IsReadBeforeTheCommandLine) {
    pwtest::TempDir home, output;
    DaemonProcess daemon(home.str(), home.str(), output.str());
    fs::create_directories(output.path() / "config/pylonwatch");
    std::ofstream(output.path() / "config/pylonwatch/pylonwatchd.conf") << GetParam().file;
    EXPECT_EQ(daemon.Run(GetParam().args), GetParam().exitCode) << daemon.Stderr();
    EXPECT_NE((daemon.Stdout() + daemon.Stderr()).find(GetParam().says), std::string::npos)
        << daemon.Stdout() << daemon.Stderr();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, UserConfig, testing::Values(
    UserConfigCase{"UnknownKeyStopsItNamingTheLine", "# mine\nfrobnicate = 1\n", {}, 2,
                   "config/pylonwatch/pylonwatchd.conf:2: unknown key 'frobnicate'"},
    UserConfigCase{"GoodFileIsChecked", "nut = ups1@127.0.0.1\nverbose = yes\n", {"--check-config"}, 0,
                   "pylonwatchd.conf: 2 settings, all known"},
    UserConfigCase{"TheCommandLineWins", "scenario = /nonexistent/plan\n",
                   {"--scenario", "/nonexistent/other"}, 2, "/nonexistent/other: no such file"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Who holds the service port, and what each mode then does: a user's service
// steps aside, ending well, only for root, the service account or its own;
// beside anyone else it fails naming the holder, so that systemd tries again.
enum class Holder { TheTest, Nobody, Stranger };
struct PortCase {
    const char* name;
    Holder holder;
    bool daemonAsNobody;  // else as the test's own account
    bool system;
    int exitCode;
    const char* says;
};

class PortHeld : public testing::TestWithParam<PortCase> {};

TEST_P(PortHeld, TheUserServiceStepsAsideOnlyForWhoWatchesRightly) {
    const PortCase& c = GetParam();
    if ((c.holder != Holder::TheTest || c.daemonAsNobody) && ::geteuid() != 0) {
        GTEST_SKIP() << "a socket or a daemon of another account needs root";
    }
    pwtest::TempDir base, output;
    DaemonProcess daemon(base.str(), base.str(), output.str());
    daemon.UseSystemDirectories(base.str() + "/state", base.str() + "/run", base.str() + "/etc");
    if (c.daemonAsNobody) {
        // Its data and runtime folders are its own, as they would be.
        for (const std::string& dir : {base.str(), output.str()}) {
            ASSERT_EQ(::chown(dir.c_str(), AccountSocket::NobodyUid(), AccountSocket::NobodyGid()),
                      0);
        }
        daemon.RunAs(AccountSocket::NobodyUid(), AccountSocket::NobodyGid());
    }
    std::unique_ptr<AccountSocket> other;
    UdpSocket own;
    switch (c.holder) {
        case Holder::TheTest:
            ASSERT_TRUE(own.Bind(SERVICE_PORT, INADDR_LOOPBACK));
            break;
        case Holder::Nobody:
            other = std::make_unique<AccountSocket>(AccountSocket::NobodyUid(),
                                                    AccountSocket::NobodyGid(),
                                                    AccountSocket::Kind::Udp, SERVICE_PORT);
            break;
        case Holder::Stranger:
            other = std::make_unique<AccountSocket>(kStranger, kStranger, AccountSocket::Kind::Udp,
                                                    SERVICE_PORT);
            break;
    }
    if (other) {
        ASSERT_TRUE(other->IsOpen());
    }
    std::vector<std::string> args = {"--demo"};
    if (c.system) {
        args.push_back("--system");
    }
    EXPECT_EQ(daemon.Run(args), c.exitCode) << daemon.Stderr();
    EXPECT_NE(daemon.Stderr().find(c.says), std::string::npos) << daemon.Stderr();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, PortHeld, testing::Values(
    PortCase{"UserServiceBesideItsOwnAccountStepsAside", Holder::TheTest, false, false, 0,
             "already watches this machine; this one ends"},
    PortCase{"UserServiceBesideRootStepsAside", Holder::TheTest, true, false, 0,
             "pylonwatchd of the account 'root' already watches this machine"},
    PortCase{"UserServiceBesideAnotherAccountFailsNamingIt", Holder::Nobody, false, false, 1,
             "(held by the account 'nobody', which is neither root, 'pylonwatch' nor"},
    PortCase{"UserServiceBesideAnAccountWithoutNameFails", Holder::Stranger, false, false, 1,
             "(held by the account 'uid 4242'"},
    PortCase{"SystemServiceBesideAUsersServiceFails", Holder::Nobody, false, true, 1,
             "(held by the account 'nobody')"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
