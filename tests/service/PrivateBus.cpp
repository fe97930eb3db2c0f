/*
 * Runs a D-Bus daemon of the test's own in a temporary directory and, on request, python-dbusmock
 * processes that play logind and UPower on it. The constructor starts the daemon and sets the
 * address only once a client can connect; the mocks are started after that and count as up when
 * their bus name has an owner. Methods that talk to the bus open a short-lived connection each, so
 * the process ids, the address, the directory and the last error are the state they share. The
 * destructor ends the mocks first and the daemon last.
 */
#include "tests/service/PrivateBus.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/service/ChildProcess.h"

namespace {

using namespace std::chrono_literals;

// Starting python and the mock takes a while on a loaded machine.
constexpr auto kStartPatience = std::chrono::seconds(20);

// A blocking client connection to the private bus, for the test's own calls.
struct Client {
    // Either connects fully or leaves bus null, which is the only sign of failure, so users test
    // bus before calling. The chain stops at the first step that fails.
    explicit Client(const std::string& address) {
        if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 ||
            sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
            // Returns null whatever it releases, and accepts null itself, so the destructor needs
            // no check either.
            bus = sd_bus_flush_close_unref(bus);
        }
    }
    ~Client() { sd_bus_flush_close_unref(bus); }
    sd_bus* bus = nullptr;
};

// Asks the child to end and waits until it has, so no zombie is left. The check is vital: kill()
// with -1 would signal every process the user may signal, and with 0 the test's own process group.
// Setting -1 afterwards makes a second call do nothing.
void Stop(pid_t& pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

}  // namespace

// Success shows in the address being set; on failure it is not set and the error text tells why.
PrivateBus::PrivateBus() {
    const std::string socket = m_dir.str() + "/system_bus_socket";
    const std::string config = m_dir.str() + "/bus.conf";
    // Anyone on this bus may own any name and call anything, as on a test bus.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>system</type>\n"
                             "  <listen>unix:path="
                          << socket
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow user=\"*\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    // With --nofork the daemon remains the process that was spawned, so the id kept here is the
    // one to wait for and to signal.
    m_bus = Spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"}, "bus");
    if (m_bus < 0) {
        return;
    }
    const std::string address = "unix:path=" + socket;
    const auto deadline = std::chrono::steady_clock::now() + kStartPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        // Connecting is the test for readiness, since the socket file alone would not prove that
        // the daemon answers. The temporary client is closed again at the end of the condition.
        if (Client(address).bus != nullptr) {
            m_address = address;
            return;
        }
        // Without blocking, notices a daemon that has already ended, so a bad start does not use
        // up the 20 s. The call also reaps it, and the id must be forgotten because the system may
        // give it to another process.
        if (::waitpid(m_bus, nullptr, WNOHANG) == m_bus) {
            m_bus = -1;
            m_error = "dbus-daemon ended at start";
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    // A daemon that is merely slow is still running here; its id is kept, so the destructor ends
    // it.
    m_error = "dbus-daemon did not open " + socket;
}

PrivateBus::~PrivateBus() {
    // The mocks are clients of the bus, so they go before it. The directory is a member and
    // outlives this body, so the socket and the logs are there until the last process has ended.
    Stop(m_upower);
    Stop(m_logind);
    Stop(m_bus);
}

// Points the child's system bus at the private socket. The path is built from the directory and
// not from the address, which is not yet set when the daemon itself is spawned. The child's output
// goes to name.out, which StartMock quotes when a start fails.
pid_t PrivateBus::Spawn(const std::vector<std::string>& argv, const std::string& name) {
    const pid_t pid = SpawnWithOutput(
        argv, {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + m_dir.str() + "/system_bus_socket"}},
        m_dir.str() + "/" + name + ".out");
    if (pid < 0) {
        m_error = std::string("fork: ") + std::strerror(errno);
    }
    return pid;
}

bool PrivateBus::NameHasOwner(const char* name) {
    Client client(m_address);
    if (client.bus == nullptr) {
        return false;
    }
    sd_bus_message* reply = nullptr;
    // sd-bus stores a D-Bus boolean as an int, so a C++ bool would be too small for it. It stays 0
    // if the call or the read fails, which then counts as "no owner".
    int has = 0;
    const int r =
        sd_bus_call_method(client.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s", name);
    if (r >= 0) {
        sd_bus_message_read(reply, "b", &has);
    }
    sd_bus_message_unref(reply);
    return has != 0;
}

bool PrivateBus::StartLogind(const std::string& parameters) {
    // The file after -l is the call log that Calls() reads.
    std::vector<std::string> argv = {
        "/usr/bin/python3",         "-m", "dbusmock", "--template", "logind", "-l",
        m_dir.str() + "/logind.log"};
    if (!parameters.empty()) {
        argv.insert(argv.end(), {"-p", parameters});
    }
    return StartMock(argv, "org.freedesktop.login1", "logind", m_logind);
}

// Writes the child's id straight into the caller's member, so the destructor finds it even when
// the start fails half-way. A mock already held there has to be stopped first, because its id is
// overwritten.
bool PrivateBus::StartMock(std::vector<std::string> argv, const char* busName,
                           const std::string& name, pid_t& pid) {
    pid = Spawn(argv, name);
    const auto deadline = std::chrono::steady_clock::now() + kStartPatience;
    while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
        // A running process is not enough: python may still be loading. Owning the name means that
        // calls can be addressed to the mock.
        if (NameHasOwner(busName)) {
            return true;
        }
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    // Reached when the mock ended early or its 20 s ran out. What it printed, such as a python
    // traceback, becomes part of the error.
    std::ifstream in(m_dir.str() + "/" + name + ".out");
    std::stringstream text;
    text << in.rdbuf();
    m_error = "the mock " + name + " did not start: " + text.str();
    return false;
}

namespace {

// Builds the template's parameters, with a default for each value that is not set. The model is
// inserted as it stands, so it must not contain quotes or backslashes.
std::string UpsJson(const std::string& model, const PrivateBus::UpsProperties& ups) {
    std::ostringstream json;
    json << R"({"ups": {"name": "ups", "model": ")" << model
         << R"(", "state": )" << ups.state.value_or(4)
         << R"(, "percentage": )" << ups.percentage.value_or(100)
         << R"(, "timeToEmpty": )" << ups.timeToEmpty.value_or(0)
         << R"(, "warningLevel": )" << ups.warningLevel.value_or(1) << "}}";
    return json.str();
}

// The set properties as a{sv}.
int AppendUps(sd_bus_message* m, const PrivateBus::UpsProperties& ups) {
    // Once a step fails, r stays negative and the remaining ones are skipped, so the first error
    // is the one returned. Properties without a value are left out of the message altogether. The
    // type letter must match the size of the argument, because the call is variadic and nothing
    // converts it.
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (ups.state && r >= 0) {
        r = sd_bus_message_append(m, "{sv}", "State", "u", *ups.state);
    }
    if (ups.warningLevel && r >= 0) {
        r = sd_bus_message_append(m, "{sv}", "WarningLevel", "u", *ups.warningLevel);
    }
    if (ups.percentage && r >= 0) {
        r = sd_bus_message_append(m, "{sv}", "Percentage", "d", *ups.percentage);
    }
    if (ups.timeToEmpty && r >= 0) {
        r = sd_bus_message_append(m, "{sv}", "TimeToEmpty", "x", *ups.timeToEmpty);
    }
    if (ups.present && r >= 0) {
        r = sd_bus_message_append(m, "{sv}", "IsPresent", "b", static_cast<int>(*ups.present));
    }
    return r < 0 ? r : sd_bus_message_close_container(m);
}

}  // namespace

bool PrivateBus::StartUPower(const std::string& model, const UpsProperties& ups) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-m", "dbusmock", "--template",
                                     pwtest::SourceDir().string() + "/tests/service/upower_with_ups.py",
                                     "-l", m_dir.str() + "/upower.log"};
    // An empty model starts the mock without a UPS, and the properties are then ignored.
    if (!model.empty()) {
        argv.insert(argv.end(), {"-p", UpsJson(model, ups)});
    }
    return StartMock(argv, "org.freedesktop.UPower", "upower", m_upower);
}

void PrivateBus::StopUPower() {
    // Leaves the bus and logind running, and resets the id so that StartUPower can be called
    // again.
    Stop(m_upower);
}

// A mock halted with SIGSTOP needs SIGCONT before it is stopped for good: SIGTERM stays pending in
// a halted process, and Stop() would wait for it.
void PrivateBus::SignalUPower(int signal) {
    if (m_upower > 0) {
        ::kill(m_upower, signal);
    }
}

std::string PrivateBus::AddUps(const std::string& name, const std::string& model,
                               const UpsProperties& ups) {
    Client client(m_address);
    sd_bus_message* reply = nullptr;
    const char* path = nullptr;
    if (client.bus == nullptr ||
        sd_bus_call_method(client.bus, "org.freedesktop.UPower", "/org/freedesktop/UPower",
                           "org.freedesktop.DBus.Mock", "AddUps", nullptr, &reply, "ssudxu",
                           name.c_str(), model.c_str(), ups.state.value_or(4),
                           ups.percentage.value_or(100), ups.timeToEmpty.value_or(0),
                           ups.warningLevel.value_or(1)) < 0 ||
        sd_bus_message_read(reply, "s", &path) < 0) {
        // An empty result stands for any failure, whether no connection, a refused call or an
        // unexpected reply.
        sd_bus_message_unref(reply);
        return {};
    }
    // The path points into the reply, so it has to be copied before the reply is released.
    std::string result = path;
    sd_bus_message_unref(reply);
    return result;
}

bool PrivateBus::SetUps(const std::string& path, const UpsProperties& ups) {
    Client client(m_address);
    sd_bus_message* call = nullptr;
    // The message is built by hand because the number of properties varies, which one fixed
    // signature cannot express. The object path comes first and the dictionary after it.
    int r = client.bus == nullptr ? -ENOTCONN
                                  : sd_bus_message_new_method_call(
                                        client.bus, &call, "org.freedesktop.UPower",
                                        "/org/freedesktop/UPower", "org.freedesktop.DBus.Mock",
                                        "SetDeviceProperties");
    if (r >= 0) {
        r = sd_bus_message_append(call, "o", path.c_str());
    }
    if (r >= 0) {
        r = AppendUps(call, ups);
    }
    if (r >= 0) {
        // Waits for the reply although its content is dropped, so the mock has handled the change
        // when this returns true.
        r = sd_bus_call(client.bus, call, 0, nullptr, nullptr);
    }
    sd_bus_message_unref(call);
    return r >= 0;
}

bool PrivateBus::RemoveUps(const std::string& path) {
    Client client(m_address);
    return client.bus != nullptr &&
           sd_bus_call_method(client.bus, "org.freedesktop.UPower", "/org/freedesktop/UPower",
                              "org.freedesktop.DBus.Mock", "RemoveDevice", nullptr, nullptr, "o",
                              path.c_str()) >= 0;
}

// Has the mock add a method to logind's manager object: in and out are D-Bus signatures, and code
// is the python text that the mock runs when the method is called.
bool PrivateBus::SetLogindMethod(const std::string& name, const std::string& in,
                                 const std::string& out, const std::string& code) {
    Client client(m_address);
    sd_bus_error error{};
    const int r =
        client.bus == nullptr
            ? -ENOTCONN
            : sd_bus_call_method(client.bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                 "org.freedesktop.DBus.Mock", "AddMethod", &error, nullptr, "sssss",
                                 "org.freedesktop.login1.Manager", name.c_str(), in.c_str(),
                                 out.c_str(), code.c_str());
    if (r < 0) {
        // The bus's own message is preferred; without a connection there is none, and the text for
        // the error number is used.
        m_error = std::string("AddMethod: ") + (error.message ? error.message : std::strerror(-r));
    }
    sd_bus_error_free(&error);
    return r >= 0;
}

bool PrivateBus::EmitLogindSignal(const std::string& name, bool value) {
    Client client(m_address);
    sd_bus_error error{};
    // The signal's arguments travel as an array of variants. After the signature "b" come the
    // count 1, the variant's type "b" and its value, so the count and the pairs after it must
    // agree.
    const int r =
        client.bus == nullptr
            ? -ENOTCONN
            : sd_bus_call_method(client.bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                 "org.freedesktop.DBus.Mock", "EmitSignal", &error, nullptr,
                                 "sssav", "org.freedesktop.login1.Manager", name.c_str(), "b", 1,
                                 "b", value ? 1 : 0);
    if (r < 0) {
        m_error = std::string("EmitSignal: ") + (error.message ? error.message : std::strerror(-r));
    }
    sd_bus_error_free(&error);
    return r >= 0;
}

// Returns a descriptor that the caller owns and must close, or -1 on failure. In logind's protocol
// the lock lasts until every copy of it is closed.
int PrivateBus::Inhibit(const std::string& what, const std::string& who, const std::string& why,
                        const std::string& mode) {
    Client client(m_address);
    sd_bus_message* reply = nullptr;
    int fd = -1;
    if (client.bus != nullptr &&
        sd_bus_call_method(client.bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "Inhibit", nullptr, &reply, "ssss",
                           what.c_str(), who.c_str(), why.c_str(), mode.c_str()) >= 0) {
        int received = -1;
        if (sd_bus_message_read(reply, "h", &received) >= 0) {
            // The received descriptor belongs to the reply and is closed with it, so a copy is
            // taken. The copy is numbered 3 or higher, clear of the standard streams, and is
            // closed on exec, so programs started later do not hold the lock by accident.
            fd = ::fcntl(received, F_DUPFD_CLOEXEC, 3);
        }
    }
    sd_bus_message_unref(reply);
    return fd;
}

std::vector<std::string> PrivateBus::Inhibitors() {
    std::vector<std::string> list;
    Client client(m_address);
    sd_bus_message* reply = nullptr;
    if (client.bus == nullptr ||
        sd_bus_call_method(client.bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "ListInhibitors", nullptr, &reply,
                           "") < 0) {
        // Sets a failed call apart from an empty list, which means that nobody holds a lock.
        list.push_back("(no answer)");
        return list;
    }
    if (sd_bus_message_enter_container(reply, 'a', "(ssssuu)") >= 0) {
        const char *what, *who, *why, *mode;
        std::uint32_t uid, pid;
        // The read gives 0 at the end of the array and a negative value on error; both end the
        // loop. The strings belong to the reply and are copied at once, while uid and pid are read
        // only because the signature includes them.
        while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0) {
            list.push_back(std::string(what) + "|" + who + "|" + why + "|" + mode);
        }
    }
    sd_bus_message_unref(reply);
    return list;
}

// Reads the log from its start on every call, so the count is a running total and a test compares
// it before and after. Without a log file it is 0.
int PrivateBus::Calls(const std::string& method) const {
    std::ifstream in(m_dir.str() + "/logind.log");
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        // "<time> <method> <arguments>", or "<time> <method> raised: <error>"
        std::istringstream words(line);
        std::string time, name, first;
        words >> time >> name >> first;
        // A call without arguments leaves first empty and still counts; "12.5 Inhibit raised: ..."
        // does not, so a call that raised an error is not counted through that line.
        count += name == method && first != "raised:" ? 1 : 0;
    }
    return count;
}
