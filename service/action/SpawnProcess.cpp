/*
 * Turns an argument list into a running child: it builds the null-terminated pointer array that
 * exec needs, prepares the signal state and standard input, spawns, and releases both preparations
 * before it looks at the outcome. The caller has to reap the returned pid, and stdinFd stays open
 * here for the caller to close.
 */
#include "service/action/SpawnProcess.h"

#include <signal.h>
#include <spawn.h>

#include <cstring>

extern char** environ;

pid_t SpawnProcess(const std::vector<std::string>& argv, std::string* error, int stdinFd,
                   bool searchPath, const std::string& executable) {
    if (argv.empty()) {
        if (error) {
            *error = "nothing to run";
        }
        return -1;
    }
    // The pointers borrow from argv's strings, which outlive the spawn call.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (stdinFd >= 0) {
        posix_spawn_file_actions_adddup2(&files, stdinFd, 0);
    }

    pid_t pid = 0;
    const char* file = executable.empty() ? args[0] : executable.c_str();
    const int rc = searchPath ? posix_spawnp(&pid, file, &files, &attr, args.data(), environ)
                              : posix_spawn(&pid, file, &files, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself and need not set errno, so the reason comes from
    // rc.
    if (rc != 0) {
        if (error) {
            *error = std::strerror(rc);
        }
        return -1;
    }
    return pid;
}
