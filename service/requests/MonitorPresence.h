#pragma once

#include <string>

// Whether a status window has announced itself (SVC_MONITOR_OPEN) to this
// user's service, kept as a file in the private runtime directory. A window
// announces itself once, at its start, and says nothing when it closes; so a
// service that starts again after a crash, a kill or a restart by systemd
// learns from this file that a window may be listening, and sends it the
// current state as it would after an announcement. The file goes when the
// service itself asks the window to close; otherwise it lasts as long as the
// runtime directory (the login session).
class MonitorPresence {
public:
    // An empty runtimeDir (no private directory) remembers nothing.
    explicit MonitorPresence(const std::string& runtimeDir);

    bool WasAnnounced() const;
    // Cheap when repeated: the file is written once.
    void Announced();
    void Closed();

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    bool m_written = false;
};
