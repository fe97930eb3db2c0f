#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

// A D-Bus daemon of the test's own, standing in for the system bus, with
// python3-dbusmock's logind or UPower on it when asked: the real ones cannot
// run here, and a test must never reach the machine's own. All these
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

    // A UPS as UPower describes it; unset properties are left as they are.
    struct UpsProperties {
        std::optional<std::uint32_t> state;
        std::optional<std::uint32_t> warningLevel;
        std::optional<double> percentage;
        std::optional<std::int64_t> timeToEmpty;
        std::optional<bool> present;
    };
    // Starts a mock UPower (tests/service/upower_with_ups.py) and waits until
    // it owns its name; with model, a UPS named "ups" is there from the start.
    bool StartUPower(const std::string& model = "", const UpsProperties& ups = {});
    void StopUPower();
    // SIGSTOP / SIGCONT: a UPower that owns its name and answers nothing.
    void SignalUPower(int signal);
    // Adds a UPS and announces it (DeviceAdded); its object path.
    std::string AddUps(const std::string& name, const std::string& model,
                       const UpsProperties& ups);
    // Changes properties of a device; each change is a PropertiesChanged.
    bool SetUps(const std::string& path, const UpsProperties& ups);
    // Removes a device (DeviceRemoved).
    bool RemoveUps(const std::string& path);

private:
    pid_t Spawn(const std::vector<std::string>& argv, const std::string& name);
    bool NameHasOwner(const char* name);
    bool StartMock(std::vector<std::string> argv, const char* busName, const std::string& name,
                   pid_t& pid);

    pwtest::TempDir m_dir;
    std::string m_address;
    std::string m_error;
    pid_t m_bus = -1;
    pid_t m_logind = -1;
    pid_t m_upower = -1;
};
