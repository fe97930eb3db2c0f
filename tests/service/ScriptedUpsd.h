#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/service/FakeNutServer.h"

// A small upsd of the tests' own, for what dummy-ups cannot do: one UPS
// ("ups1") whose commands, writable variables and driver answers the test
// sets, a user whose rights the test sets, and a record of every SET VAR,
// INSTCMD and FSD it was sent. It speaks upsd's line protocol as far as a
// monitor uses it (LIST UPS, USERNAME, PASSWORD, LOGIN, PRIMARY, GET VAR,
// LIST VAR, LIST CMD, LIST RW, SET VAR, SET TRACKING, INSTCMD, GET TRACKING,
// FSD, GET NUMLOGINS, LOGOUT), one connection at a time.
class ScriptedUpsd {
public:
    struct Script {
        std::set<std::string> commands{"shutdown.return", "shutdown.stop", "load.off"};
        bool delayWritable = true;
        std::string delay = "20";
        bool maySet = true;      // actions = SET
        bool mayCommand = true;  // instcmds = shutdown.return, shutdown.stop
        bool mayBePrimary = true;
        // What the driver answers to a tracked shutdown.return: SUCCESS or FAILED.
        std::string driverAnswer = "SUCCESS";
        int otherLogins = 0;  // other machines logged in to ups1
        // Each GET NUMLOGINS after FSD, one other login fewer.
        bool othersLeaveAfterFsd = true;
        // The connection ends right after FSD is answered (upsd going down).
        bool closeAfterFsd = false;
    };

    explicit ScriptedUpsd(Script script);

    std::uint16_t port() const { return m_server->port(); }
    void SetStatus(const std::string& status);
    void SetOtherLogins(int count);
    // "SET VAR ups1 ups.delay.shutdown 30", "INSTCMD ups1 shutdown.return",
    // "FSD ups1", as they came (values without quotes).
    std::vector<std::string> Recorded() const;
    bool Primary() const { return m_primary; }

private:
    void Serve(int fd);

    Script m_script;
    mutable std::mutex m_mutex;
    std::string m_status = "OL";
    std::vector<std::string> m_recorded;
    std::atomic<bool> m_primary{false};
    std::unique_ptr<FakeNutServer> m_server;
};
