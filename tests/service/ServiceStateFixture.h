#pragma once

// The service state on its own, without sockets: the requests go in as
// datagrams, commands and clock steps drive it, and what it sends, logs and
// asks of its actions is recorded. Shared by the tests of the state, of the
// answers to requests and of zero.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "eventlog/ArchiveReader.h"
#include "eventlog/CEventList.h"
#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "service/ServiceState.h"
#include "tests/support/TempDir.h"

namespace servicetest {

using std::chrono::seconds;

struct Sent {
    std::uint16_t port;
    std::vector<std::uint8_t> bytes;
};

class RecordingSink : public NoticeSink {
public:
    void Send(std::uint16_t port, std::span<const std::uint8_t> bytes) override {
        sent.push_back({port, {bytes.begin(), bytes.end()}});
    }
    std::vector<Sent> sent;
};

// A notice as "<code>:<field>", the field being the one the monitor reads:
// state for 4, event code for 5, seconds for 7; "8" for close-monitor.
inline std::string Describe(const Sent& s) {
    const ServiceDatagram d(s.bytes);
    switch (d.code()) {
        case SVC_CONNECTION:
            return "conn:" + std::to_string(d.ReadInt32(12));
        case SVC_EVENT:
            return "evt:" + std::to_string(d.ReadInt32(8));
        case SVC_COUNTDOWN:
            return "cd:" + std::to_string(d.ReadInt32(8));
        default:
            return std::to_string(d.code());
    }
}

// What the service state asks of its actions, as "started", "stopped",
// "zero:<program>:<powerOff>" and "wall:<text>".
class RecordingActions : public PowerActions {
public:
    void CountdownStarted() override { calls.push_back("started"); }
    void CountdownStopped() override { calls.push_back("stopped"); }
    void AtZero(const ZeroPlan& plan) override {
        calls.push_back("zero:" + plan.program + ":" + (plan.powerOff ? "1" : "0"));
    }
    void Broadcast(const std::string& text) override { calls.push_back("wall:" + text); }
    std::vector<std::string> calls;
};

class ServiceStateTest : public testing::Test {
protected:
    ServiceStateTest()
        : settingsStore(dir.str() + "/PWSettings.dat"), logStore(dir.str() + "/PWEvt.dat") {}

    void SetUp() override { Make(); }

    // Set before Make(): a real source that answers for the UPS turn-off.
    std::function<bool()> sourceTurnsOffUps;

    void Make(ServiceConfig config = {}) {
        if (config.dataDirectory.empty()) {
            config.dataDirectory = dir.str();
        }
        ServiceHooks hooks;
        hooks.log = [this](const std::string& line) { logLines.push_back(line); };
        hooks.wallClock = [] { return 1136171045; };
        hooks.actions = &actions;
        hooks.sourceTurnsOffUps = sourceTurnsOffUps;
        state = std::make_unique<ServiceState>(settingsStore, logStore, config, sink, hooks);
        state->Load();
    }

    void Request(std::int32_t code, const SettingsRecord* record = nullptr) {
        const RequestBytes bytes = BuildRequest(code, record);
        state->HandleRequest(bytes, now);
    }

    void Do(const char* text) {
        Command command;
        std::string error;
        ASSERT_TRUE(ParseCommand(text, command, error)) << error;
        state->Apply(command, now);
    }

    // Moves the clock on one second at a time, as the daemon's loop does.
    void Wait(int secs) {
        for (int i = 0; i < secs; ++i) {
            now += seconds(1);
            state->Advance(now);
        }
    }

    std::vector<std::string> Notices() {
        std::vector<std::string> out;
        for (const Sent& s : sink.sent) {
            EXPECT_EQ(s.port, STATUS_PORT);
            out.push_back(Describe(s));
        }
        sink.sent.clear();
        return out;
    }

    void SetDelays(std::uint32_t acFail, std::uint32_t batteryLow, std::uint32_t lead) {
        SettingsRecord record = state->settings();
        record.setAcFailDelaySec(acFail);
        record.setBatteryLowDelaySec(batteryLow);
        record.setNotifyLeadSec(lead);
        Request(SVC_PUT_SETTINGS, &record);
    }

    std::vector<std::string> LogTexts() const {
        std::vector<std::string> texts;
        for (const CEventRecord& r : logStore.List()) {
            texts.push_back(r.m_description);
        }
        return texts;
    }

    pwtest::TempDir dir;
    SettingsStore settingsStore;
    LogStore logStore;
    RecordingSink sink;
    std::vector<std::string> logLines;
    RecordingActions actions;
    std::unique_ptr<ServiceState> state;
    SteadyTime now{seconds(1000)};
};

}  // namespace servicetest
