#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts a program without a shell and without waiting for it: argv[0] is its
// path (looked up in PATH only with searchPath), argv the whole argument list;
// executable, when given, is the file run instead, argv[0] staying the name
// the program sees.
// The child gets no blocked signals and default handlers, and stdinFd (when
// not -1) as its standard input. Returns the pid, or -1 with the reason in
// error; glibc reports a failed exec here, so a pid means the program started.
pid_t SpawnProcess(const std::vector<std::string>& argv, std::string* error, int stdinFd = -1,
                   bool searchPath = false, const std::string& executable = {});
