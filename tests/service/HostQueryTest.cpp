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
#include "link/SettingsRecord.h"
#include "tests/service/FakeNutServer.h"
#include "tests/service/NutDaemonFixture.h"
#include "tests/service/UpsdLab.h"

namespace {

using namespace std::chrono_literals;

bool Ip(const std::string& command) {
    return std::system(("ip " + command + " >/dev/null 2>&1").c_str()) == 0;
}

class HostQueryTest : public NutDaemonFixture {
public:
    static void SetUpTestSuite() {
        NutDaemonFixture::SetUpTestSuite();
        if (!s_private) {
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
    }

    void SetUp() override {
        if (s_private && !s_ready) {
            GTEST_SKIP() << "cannot build the test's network (iproute2 and veth needed)";
        }
        NutDaemonFixture::SetUp();
    }

    static inline bool s_ready = false;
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

    StartDaemon({"--nut", "198.18.5.10", "--scan-net", "198.18.5.0/24"});
    // --nut names the monitored host of the settings.
    MonitorSide::Send(SVC_GET_SETTINGS);
    const std::optional<std::vector<std::uint8_t>> settings = MonitorSide::Next(monitor.status, 5s);
    ASSERT_TRUE(settings);
    SettingsRecord record;
    record.DecodeReply(*settings);
    EXPECT_EQ(record.hostAddress(), (std::array<std::uint8_t, 4>{198, 18, 5, 10}));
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

    // Another query within ten seconds of the sweep's start sweeps nothing:
    // it gets the last list again.
    MonitorSide::Send(SVC_QUERY_HOSTS);
    const std::optional<std::vector<std::uint8_t>> again = MonitorSide::Next(monitor.query, 5500ms);
    ASSERT_TRUE(again) << daemon.Stderr();
    EXPECT_EQ(*again, *reply);
    EXPECT_EQ(notNut.accepted(), 1) << "swept again";
    const std::string err = daemon.Stderr();
    EXPECT_EQ(err.find("host query:"), err.rfind("host query:")) << err;
}

}  // namespace
