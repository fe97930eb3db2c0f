#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

// A D-Bus daemon of the test's own, standing in for the system bus, with
// python3-dbusmock's logind template on it when asked: the real logind
// cannot run here, and a test must never reach the machine's own. Both
// processes are the test's children and end with this object.
class PrivateBus {
public:
    PrivateBus();  // starts the bus; see error() when address() is empty
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return m_address; }
    const std::string& error() const { return m_error; }

    // Starts the mock logind (parameters: the template's JSON, or empty) and
    // waits until it owns its name.
    bool StartLogind(const std::string& parameters = "");
    // Replaces or adds a method of logind's manager (python code, as the
    // mock's AddMethod takes it).
    bool SetLogindMethod(const std::string& name, const std::string& in, const std::string& out,
                         const std::string& code);
    // The mock logind emits one of its manager's signals with one boolean
    // (PrepareForSleep, PrepareForShutdown).
    bool EmitLogindSignal(const std::string& name, bool value);
    // Takes a lock from the mock logind as another program would; it lasts
    // while the returned descriptor is open (-1: not given).
    int Inhibit(const std::string& what, const std::string& who, const std::string& why,
                const std::string& mode);
    // The inhibitors logind holds, as "what|who|why|mode".
    std::vector<std::string> Inhibitors();
    // How often a method of the mock was called, from its log.
    int Calls(const std::string& method) const;

private:
    pid_t Spawn(const std::vector<std::string>& argv, const std::string& name);
    bool NameHasOwner(const char* name);

    pwtest::TempDir m_dir;
    std::string m_address;
    std::string m_error;
    pid_t m_bus = -1;
    pid_t m_logind = -1;
};
