/*
 * Checks that a path names a program file and words the refusal for the user. The tests go from
 * existence to file type to permission, and the first to fail decides the message.
 */
#include "dialogs/ProgramFile.h"

#include <sys/stat.h>

ProgramFileCheck CheckProgramFile(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link is judged by its target and a dangling one is
    // Missing.
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        return ProgramFileCheck::Missing;
    }
    if (!S_ISREG(info.st_mode)) {
        return ProgramFileCheck::NotAFile;
    }
    // One execute bit of the three is enough: 0644 is refused, 0744 passes.
    if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) {
        return ProgramFileCheck::NotExecutable;
    }
    return ProgramFileCheck::Ok;
}

std::string ProgramFileMessage(ProgramFileCheck result, const std::string& path) {
    switch (result) {
        case ProgramFileCheck::Ok:
            return {};
        case ProgramFileCheck::Missing:
            return "\"" + path + "\" cannot be found. Please choose a program.";
        case ProgramFileCheck::NotAFile:
            return "\"" + path + "\" is not a file that can be run. Please choose a program.";
        case ProgramFileCheck::NotExecutable:
            return "\"" + path +
                   "\" is not an executable file, so it cannot be run before the shutdown. "
                   "Please choose a program, or make this file executable (chmod +x).";
    }
    return {};
}
