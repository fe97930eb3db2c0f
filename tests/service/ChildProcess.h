#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// Starts a helper program of a test (looked up on PATH when argv[0] has no
// slash) with these variables added to its environment and its output, both
// streams, appended to logPath. The process id, or -1 when fork failed.
pid_t SpawnWithOutput(const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      const std::string& logPath);
