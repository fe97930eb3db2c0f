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
    explicit Client(const std::string& address) {
        if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 ||
            sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
            bus = sd_bus_flush_close_unref(bus);
        }
    }
    ~Client() { sd_bus_flush_close_unref(bus); }
    sd_bus* bus = nullptr;
};

void Stop(pid_t& pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

}  // namespace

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
    m_bus = Spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"}, "bus");
    if (m_bus < 0) {
        return;
    }
    const std::string address = "unix:path=" + socket;
    const auto deadline = std::chrono::steady_clock::now() + kStartPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Client(address).bus != nullptr) {
            m_address = address;
            return;
        }
        if (::waitpid(m_bus, nullptr, WNOHANG) == m_bus) {
            m_bus = -1;
            m_error = "dbus-daemon ended at start";
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    m_error = "dbus-daemon did not open " + socket;
}

PrivateBus::~PrivateBus() {
    Stop(m_logind);
    Stop(m_bus);
}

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
    std::vector<std::string> argv = {
        "/usr/bin/python3",         "-m", "dbusmock", "--template", "logind", "-l",
        m_dir.str() + "/logind.log"};
    if (!parameters.empty()) {
        argv.insert(argv.end(), {"-p", parameters});
    }
    m_logind = Spawn(argv, "logind");
    const auto deadline = std::chrono::steady_clock::now() + kStartPatience;
    while (m_logind > 0 && std::chrono::steady_clock::now() < deadline) {
        if (NameHasOwner("org.freedesktop.login1")) {
            return true;
        }
        if (::waitpid(m_logind, nullptr, WNOHANG) == m_logind) {
            m_logind = -1;
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    std::ifstream in(m_dir.str() + "/logind.out");
    std::stringstream text;
    text << in.rdbuf();
    m_error = "the mock logind did not start: " + text.str();
    return false;
}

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
        m_error = std::string("AddMethod: ") + (error.message ? error.message : std::strerror(-r));
    }
    sd_bus_error_free(&error);
    return r >= 0;
}

bool PrivateBus::EmitLogindSignal(const std::string& name, bool value) {
    Client client(m_address);
    sd_bus_error error{};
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
        list.push_back("(no answer)");
        return list;
    }
    if (sd_bus_message_enter_container(reply, 'a', "(ssssuu)") >= 0) {
        const char *what, *who, *why, *mode;
        std::uint32_t uid, pid;
        while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0) {
            list.push_back(std::string(what) + "|" + who + "|" + why + "|" + mode);
        }
    }
    sd_bus_message_unref(reply);
    return list;
}

int PrivateBus::Calls(const std::string& method) const {
    std::ifstream in(m_dir.str() + "/logind.log");
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        // "<time> <method> <arguments>", or "<time> <method> raised: <error>"
        std::istringstream words(line);
        std::string time, name, first;
        words >> time >> name >> first;
        count += name == method && first != "raised:" ? 1 : 0;
    }
    return count;
}
