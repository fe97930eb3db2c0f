#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

class UpsdLab;

// NUT's own monitor (Debian's nut-client: /lib/nut/upsmon) watching a UPS of
// a UpsdLab as its primary or a secondary, with HOSTSYNC 15, DEADTIME 15 and
// FINALDELAY 5 unless told otherwise. It runs in a mount namespace of its own
// with a private /run/nut (upsmon keeps its pid file there whatever its
// environment says), and its shutdown command only writes the time into a
// file. Everything started ends with the object.
class UpsmonLab {
public:
    enum class Role { Primary, Secondary };
    struct Times {
        int hostSync = 15;
        int deadTime = 15;
        int finalDelay = 5;
        int pollFreq = 1;
    };

    UpsmonLab(const UpsdLab& lab, const std::string& ups, Role role, const std::string& user,
              const std::string& password, Times times);
    UpsmonLab(const UpsdLab& lab, const std::string& ups, Role role, const std::string& user,
              const std::string& password)
        : UpsmonLab(lab, ups, role, user, password, Times{}) {}
    ~UpsmonLab();
    UpsmonLab(const UpsmonLab&) = delete;
    UpsmonLab& operator=(const UpsmonLab&) = delete;

    static bool Available();

    bool Start();
    void Stop();
    // The shutdown command ran: when (CLOCK_REALTIME), if it did.
    std::optional<double> ShutdownAt() const;
    bool WaitForShutdown(std::chrono::milliseconds patience) const;
    std::string Log() const;

private:
    const UpsdLab& m_lab;
    std::string m_ups;
    std::string m_dir;
    pid_t m_pid = -1;
};
