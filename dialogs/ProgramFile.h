#pragma once

#include <string>

// Whether a file chosen as the program before the shutdown can be run at all.
enum class ProgramFileCheck {
    Ok,             // a regular file (links followed) with an execute permission
    Missing,        // nothing there, or it cannot be looked at
    NotAFile,       // a folder, a device, a FIFO, ...
    NotExecutable,  // a regular file that nobody may execute
};

// Looks at the file itself (links followed). The program runs as the service's
// account, not as the user who chooses it, so any execute permission counts;
// who may run it, and whether its folders are safe, the service decides.
ProgramFileCheck CheckProgramFile(const std::string& path);

// What the user is told when the check fails ("" for Ok).
std::string ProgramFileMessage(ProgramFileCheck result, const std::string& path);
