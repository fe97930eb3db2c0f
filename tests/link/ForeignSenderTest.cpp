// The status socket hears only 127.0.0.1: a datagram from another machine,
// or one to another address of this machine, never arrives; one to
// 127.0.0.1 from any of the machine's own addresses is taken, and the local
// sender check tells the machine's own addresses from another's. The other machine is built for the test alone: two
// network namespaces of its own joined by a veth pair (198.18.0.1/30 and
// 198.18.0.2/30). Nothing is added to the machine's own namespace, and the
// namespaces go whatever happens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "link/ServiceCodes.h"

#ifndef PW_NETNS_PROBE
#error "PW_NETNS_PROBE must name the probe executable"
#endif

namespace {

std::string FindIp() {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/ip";
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

// A child running argv (no shell), its stdout and stderr on one pipe.
struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child Spawn(const std::vector<std::string>& argv) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return {};
    }
    return {pid, pipeFds[0]};
}

// Reads one line; false at end of output or when nothing came for a long
// while (a hung child must not hang the test).
bool ReadLine(int fd, std::string& line) {
    line.clear();
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        if (poll(&watched, 1, 60000) <= 0) {
            return false;
        }
        char c;
        const ssize_t got = read(fd, &c, 1);
        if (got <= 0) {
            return !line.empty();
        }
        if (c == '\n') {
            return true;
        }
        line += c;
    }
}

int Finish(Child& child, std::string* output = nullptr) {
    std::string line;
    while (child.out >= 0 && ReadLine(child.out, line)) {
        if (output != nullptr) {
            *output += line + "\n";
        }
    }
    if (child.out >= 0) {
        close(child.out);
        child.out = -1;
    }
    int status = 0;
    if (child.pid > 0) {
        while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
        }
        child.pid = -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr) {
    Child child = Spawn(argv);
    if (child.pid < 0) {
        return -1;
    }
    return Finish(child, output);
}

class ForeignSender : public testing::Test {
protected:
    ForeignSender()
        : m_ip(FindIp()),
          m_nsA("pwlink-a-" + std::to_string(getpid())),
          m_nsB("pwlink-b-" + std::to_string(getpid())) {
        if (!m_ip.empty() && geteuid() == 0) {
            RemoveStaleNamespaces();
        }
    }

    ~ForeignSender() override {
        if (m_probe.pid > 0) {
            kill(m_probe.pid, SIGKILL);
            Finish(m_probe);
        }
        if (m_made) {
            RunCommand({m_ip, "netns", "delete", m_nsA});
            RunCommand({m_ip, "netns", "delete", m_nsB});
        }
    }

    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root to build network namespaces of its own";
        }
        if (m_ip.empty()) {
            GTEST_SKIP() << "needs iproute2 (the ip command) to build network namespaces";
        }
        std::string output;
        m_made = true;
        if (RunCommand({m_ip, "netns", "add", m_nsA}, &output) != 0) {
            GTEST_SKIP() << "cannot create a network namespace here: " << output;
        }
        ASSERT_EQ(RunCommand({m_ip, "netns", "add", m_nsB}, &output), 0) << output;
        // The veth pair is made inside the namespaces, never in the machine's own.
        const std::vector<std::vector<std::string>> steps = {
            {m_ip, "-n", m_nsA, "link", "add", "pwva", "type", "veth", "peer", "name", "pwvb",
             "netns", m_nsB},
            {m_ip, "-n", m_nsA, "addr", "add", "198.18.0.1/30", "dev", "pwva"},
            {m_ip, "-n", m_nsB, "addr", "add", "198.18.0.2/30", "dev", "pwvb"},
            {m_ip, "-n", m_nsA, "link", "set", "lo", "up"},
            {m_ip, "-n", m_nsB, "link", "set", "lo", "up"},
            {m_ip, "-n", m_nsA, "link", "set", "pwva", "up"},
            {m_ip, "-n", m_nsB, "link", "set", "pwvb", "up"},
        };
        for (const auto& step : steps) {
            output.clear();
            ASSERT_EQ(RunCommand(step, &output), 0) << step[3] << " " << step[4] << ": " << output;
        }
    }

    std::vector<std::string> In(const std::string& ns, std::vector<std::string> args) const {
        std::vector<std::string> argv = {m_ip, "netns", "exec", ns, PW_NETNS_PROBE};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    std::string m_ip;
    std::string m_nsA;
    std::string m_nsB;
    bool m_made = false;
    Child m_probe;

private:
    // Namespaces left by a run of this test that was killed outright.
    void RemoveStaleNamespaces() {
        std::string list;
        RunCommand({m_ip, "netns", "list"}, &list);
        std::istringstream lines(list);
        std::string line;
        while (std::getline(lines, line)) {
            const std::string name = line.substr(0, line.find(' '));
            if (name.rfind("pwlink-a-", 0) != 0 && name.rfind("pwlink-b-", 0) != 0) {
                continue;
            }
            const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + 9));
            if (owner == getpid() || (kill(owner, 0) != 0 && errno == ESRCH)) {
                RunCommand({m_ip, "netns", "delete", name});
            }
        }
    }
};

TEST_F(ForeignSender, StatusPortHearsOnlyLoopbackFromOwnAddresses) {
    m_probe = Spawn(In(m_nsA, {"receive", std::to_string(STATUS_PORT), "2"}));
    ASSERT_GT(m_probe.pid, 0);
    std::string line;
    ASSERT_TRUE(ReadLine(m_probe.out, line));
    ASSERT_EQ(line, "ready");

    // An address that the receiver's machine gains after the receiver started
    // counts: the check reads the interfaces at the time of each datagram.
    std::string output;
    ASSERT_EQ(
        RunCommand({m_ip, "-n", m_nsA, "addr", "add", "198.18.0.5/32", "dev", "pwva"}, &output), 0)
        << output;

    // The two to the machine's outer address go first: had either arrived,
    // it would be among the two lines the probe prints.
    const std::string port = std::to_string(STATUS_PORT);
    ASSERT_EQ(RunCommand(In(m_nsB, {"send", "any", "198.18.0.1", port, "5"}), &output), 0)
        << output;
    ASSERT_EQ(RunCommand(In(m_nsA, {"send", "any", "198.18.0.1", port, "6"}), &output), 0)
        << output;
    ASSERT_EQ(RunCommand(In(m_nsA, {"send", "any", "127.0.0.1", port, "7"}), &output), 0) << output;
    ASSERT_EQ(RunCommand(In(m_nsA, {"send", "198.18.0.5", "127.0.0.1", port, "9"}), &output), 0)
        << output;

    std::string received;
    EXPECT_EQ(Finish(m_probe, &received), 0) << received;
    EXPECT_EQ(received, "datagram 7 127.0.0.1\ndatagram 9 198.18.0.5\n");
}

TEST_F(ForeignSender, OwnAddressesAreLocalThePeersIsNot) {
    std::string output;
    ASSERT_EQ(RunCommand(In(m_nsA, {"local", "198.18.0.1", "127.0.0.1", "198.18.0.2"}), &output), 0)
        << output;
    EXPECT_EQ(output, "198.18.0.1 local\n127.0.0.1 local\n198.18.0.2 foreign\n");
    output.clear();
    ASSERT_EQ(RunCommand(In(m_nsB, {"local", "198.18.0.1", "198.18.0.2"}), &output), 0) << output;
    EXPECT_EQ(output, "198.18.0.1 foreign\n198.18.0.2 local\n");
}

}  // namespace
