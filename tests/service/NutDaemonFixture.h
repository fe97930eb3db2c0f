#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "eventlog/CEventList.h"
#include "tests/service/DaemonProcess.h"
#include "tests/service/MonitorSide.h"
#include "tests/support/TempDir.h"

// The real pylonwatchd watching NUT, seen from the monitor's side, in a
// network namespace of the test's own (fixed ports, upsd and fake servers
// collide with nothing and reach nothing of the machine's). Tests are
// skipped, saying why, without root or without upsd and dummy-ups.
class NutDaemonFixture : public testing::Test {
public:
    NutDaemonFixture();

    static void SetUpTestSuite();
    void SetUp() override;

    // Starts the daemon (polling every 0.2 s unless the arguments say) and
    // waits until it answers a settings request.
    void StartDaemon(std::vector<std::string> args);
    // The service's event log, as SVC_GET_EVENT_LOG returns it (empty when no
    // reply comes).
    std::vector<CEventRecord> LogRecords();
    bool WaitForLog(const std::string& text,
                    std::chrono::milliseconds patience = std::chrono::seconds(10));

    static inline bool s_private = false;
    static inline std::string s_why;
    pwtest::TempDir home, runtime, output;
    pwtest::ScopedEnv runtimeEnv, busEnv;
    DaemonProcess daemon;
    MonitorSide monitor;
};
