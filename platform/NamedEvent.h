#pragma once

#include <memory>
#include <string>

// A manual-reset event known by name to every process of the user, kept in
// the runtime directory: a one-byte state file beside a liveness lock that
// every holder keeps shared. Once set it stays set for every holder.
class NamedEvent {
public:
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // Creates the event, or joins it when a live process already holds it. A
    // fresh event (no live holder) starts unset, whatever a dead holder left.
    static std::unique_ptr<NamedEvent> Create(const std::string& name,
                                              std::string* error = nullptr);
    // Joins the event only when a live process holds it; nullptr otherwise.
    static std::unique_ptr<NamedEvent> Open(const std::string& name,
                                            std::string* error = nullptr);

    void Set();
    // Reads the state without waiting.
    bool IsSet() const;

private:
    NamedEvent(int stateFd, int liveFd) : m_stateFd(stateFd), m_liveFd(liveFd) {}
    int m_stateFd;
    int m_liveFd;
};

// Names of the program's kernel objects.
constexpr const char* kInstanceMutexName = "RunOnlyOneInstance";
constexpr const char* kQuitEventName = "CORVDLG_EVENT";
constexpr const char* kServiceCloseEventName = "SERCLOSE_EVENT";

// "CORVDLG_EVENT", created by the status window and kept for the life of the
// process; the timers of the status window and the host query dialog test it.
extern std::unique_ptr<NamedEvent> g_hQuitEvent;
