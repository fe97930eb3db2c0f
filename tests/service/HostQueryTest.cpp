// The host query of the daemon watching NUT: a sweep, so it runs only in a
// network namespace of the test's own, never in the machine's, where it
// would reach the real network. Inside it: a veth pair whose far end
// answers nothing (connects there time out), addresses for a real upsd, a
// port that does not speak NUT, a closed one, a private /24 around one of
// the interfaces, and a public range that nobody names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "tests/service/DaemonProcess.h"
#include "tests/service/FakeNutServer.h"
#include "tests/service/MonitorSide.h"
#include "tests/service/PrivateNetwork.h"
#include "tests/service/UpsdLab.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

bool Ip(const std::string& command) {
    return std::system(("ip " + command + " >/dev/null 2>&1").c_str()) == 0;
}

class HostQueryTest : public testing::Test {
public:
    static void SetUpTestSuite() {
        s_ready = EnsurePrivateNetwork(&s_why);
        if (!s_ready) {
            return;
        }
        // Built once; the namespace, and all of it, ends with the test process.
        s_ready = Ip("link add pwq0 type veth peer name pwq1") &&
                  Ip("link set pwq0 up") && Ip("link set pwq1 up") &&
                  Ip("addr add 198.18.5.1/24 dev pwq0") &&
                  Ip("addr add 10.77.0.1/24 dev pwq0") &&
                  Ip("addr add 203.0.113.1/24 dev pwq0");
        for (const char* host : {"198.18.5.10", "198.18.5.20", "198.18.5.30", "10.77.0.9",
                                 "203.0.113.7"}) {
            s_ready = s_ready && Ip(std::string("addr add ") + host + "/32 dev lo");
        }
        if (!s_ready) {
            s_why = "cannot build the test's network (iproute2 and veth needed)";
        }
    }

    HostQueryTest()
        : runtimeEnv("XDG_RUNTIME_DIR", runtime.str()),
          busEnv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/pylonwatch-test-bus"),
          daemon(home.str(), runtime.str(), output.str()) {
        ::chmod(runtime.str().c_str(), 0700);
    }

    void SetUp() override {
        if (!s_ready) {
            GTEST_SKIP() << s_why;
        }
        if (!UpsdLab::Available()) {
            GTEST_SKIP() << "upsd and dummy-ups (Debian nut-server) are not installed";
        }
        ASSERT_TRUE(monitor.Bind());
    }

    static inline bool s_ready = false;
    static inline std::string s_why;
    pwtest::TempDir home, runtime, output;
    pwtest::ScopedEnv runtimeEnv, busEnv;
    DaemonProcess daemon;
    MonitorSide monitor;
};

std::vector<std::string> Hosts(const std::vector<std::uint8_t>& datagram) {
    std::vector<std::string> out;
    const ServiceDatagram list(datagram);
    const std::int32_t count = list.ReadInt32(8);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::size_t at = 12 + 8 * static_cast<std::size_t>(i);
        std::string text = std::to_string(list.ReadInt32(at)) + " ";
        for (std::size_t b = 0; b < 4; ++b) {
            text += std::to_string(at + 4 + b < datagram.size() ? datagram[at + 4 + b] : 0) +
                    (b < 3 ? "." : "");
        }
        out.push_back(text);
    }
    return out;
}

TEST_F(HostQueryTest, FindsServersAndOpenPortsInPrivateAndNamedRangesOnly) {
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n"}}, "198.18.5.10", 3493);
    ASSERT_TRUE(lab.Start());
    FakeNutServer notNut(FakeNutServer::Says("SSH-2.0-OpenSSH_9.2\r\n"), "198.18.5.20", 3493);
    FakeNutServer silent(FakeNutServer::Silent(), "10.77.0.9", 3493);
    FakeNutServer publicHost(FakeNutServer::Silent(), "203.0.113.7", 3493);

    daemon.Start({"--nut", "198.18.5.10", "--nut-poll", "0.5", "--scan-net", "198.18.5.0/24"});
    bool answered = false;
    for (int i = 0; i < 100 && !answered; ++i) {
        MonitorSide::Send(SVC_GET_SETTINGS);
        answered = MonitorSide::Next(monitor.status, 100ms).has_value();
    }
    ASSERT_TRUE(answered) << daemon.Stderr();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(notNut.accepted() + silent.accepted(), 0) << "nothing is swept unasked";

    MonitorSide::Send(SVC_QUERY_HOSTS);
    // The service port answers while the sweep runs.
    std::this_thread::sleep_for(200ms);
    monitor.Drain();
    MonitorSide::Send(SVC_GET_SETTINGS);
    EXPECT_TRUE(MonitorSide::Next(monitor.status, 500ms).has_value());

    // Within the five seconds the host query dialog allows.
    const std::optional<std::vector<std::uint8_t>> reply = MonitorSide::Next(monitor.query, 5500ms);
    ASSERT_TRUE(reply) << daemon.Stderr();
    EXPECT_EQ(ServiceDatagram(*reply).code(), SVC_HOST_LIST);
    EXPECT_EQ(Hosts(*reply),
              (std::vector<std::string>{"1 198.18.5.10", "3 10.77.0.9", "3 198.18.5.20"}))
        << daemon.Stderr();
    EXPECT_EQ(publicHost.accepted(), 0) << "a public range nobody named was swept";
    EXPECT_EQ(notNut.accepted(), 1);
}

}  // namespace
