/*
 * Forks a child that sets its environment, redirects its output and then becomes the requested
 * program, while the parent returns at once and leaves waiting for the child to the caller.
 */
#include "tests/service/ChildProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

pid_t SpawnWithOutput(const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      const std::string& logPath) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& [name, value] : environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        std::vector<char*> raw;
        for (const std::string& a : argv) {
            raw.push_back(const_cast<char*>(a.c_str()));
        }
        // execvp finds the end of the arguments by this null pointer; the others borrow argv's
        // strings, which outlive the call.
        raw.push_back(nullptr);
        ::execvp(raw[0], raw.data());
        ::_exit(127);
    }
    return pid;
}
