/*
 * Brings up the daemon for tests that watch a UPS through NUT and talks to it as the monitor
 * would. The private network is entered once for the whole suite; each test then binds the
 * monitor's ports before StartDaemon, whose wait for an answer depends on them. LogRecords uses
 * the same status port, so it throws away notices still waiting there.
 */
#include "tests/service/NutDaemonFixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "eventlog/ArchiveReader.h"
#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "tests/service/PrivateNetwork.h"
#include "tests/service/UpsdLab.h"

using namespace std::chrono_literals;

NutDaemonFixture::NutDaemonFixture()
    : runtimeEnv("XDG_RUNTIME_DIR", runtime.str()),
      // Whatever a countdown's end may do, it never reaches the machine's own
      // system bus.
      busEnv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/pylonwatch-test-bus"),
      daemon(home.str(), runtime.str(), output.str()) {
    ::chmod(runtime.str().c_str(), 0700);
}

void NutDaemonFixture::SetUpTestSuite() {
    s_private = EnsurePrivateNetwork(&s_why);
}

void NutDaemonFixture::SetUp() {
    if (!s_private) {
        GTEST_SKIP() << s_why;
    }
    if (!UpsdLab::Available()) {
        GTEST_SKIP() << "upsd and dummy-ups (Debian nut-server) are not installed";
    }
    ASSERT_TRUE(monitor.Bind());
}

void NutDaemonFixture::StartDaemon(std::vector<std::string> args) {
    // NUT is asked every 0.2 s, unless the test says otherwise or watches
    // UPower only.
    if (std::find(args.begin(), args.end(), "--nut-poll") == args.end() &&
        std::find(args.begin(), args.end(), "--upower") == args.end()) {
        args.insert(args.end(), {"--nut-poll", "0.2"});
    }
    daemon.Start(args);
    // A hundred tries of up to 100 ms each give the daemon about 10 s.
    for (int attempt = 0; attempt < 100; ++attempt) {
        MonitorSide::Send(SVC_GET_SETTINGS);
        if (MonitorSide::Next(monitor.status, 100ms)) {
            // Requests sent before the daemon was ready may be answered late, so leftovers are
            // dropped here.
            monitor.Drain();
            return;
        }
    }
    FAIL() << "pylonwatchd did not answer; stderr:\n" << daemon.Stderr();
}

bool NutDaemonFixture::WaitForLog(const std::string& text, std::chrono::milliseconds patience) {
    return daemon.StderrHas(text, patience);
}

std::vector<CEventRecord> NutDaemonFixture::LogRecords() {
    monitor.Drain();
    MonitorSide::Send(SVC_GET_EVENT_LOG);
    for (int i = 0; i < 50; ++i) {
        std::optional<std::vector<std::uint8_t>> reply = MonitorSide::Next(monitor.status, 5s);
        if (!reply) {
            break;
        }
        // Notices share this port with replies, so other codes are passed over, up to 50
        // datagrams.
        if (ServiceDatagram(*reply).code() != SVC_GET_EVENT_LOG) {
            continue;
        }
        CEventList list;
        // The archived list begins after the datagram's first 8 bytes.
        ArchiveReader reader{std::span<const std::uint8_t>(*reply).subspan(8)};
        EXPECT_EQ(list.Serialize(reader), ArchiveError::None);
        return {list.begin(), list.end()};
    }
    return {};
}
