#pragma once

#include <string>

// The per-user runtime directory that holds the named mutex and events:
// $XDG_RUNTIME_DIR/pylonwatch, else, where the variable is not set (su, a
// bare X session), the login manager's /run/user/<uid>/pylonwatch when that
// folder is the user's and private. Nothing in a folder that others may
// write to (such as /tmp) is used: another account could make the name
// first. Created with mode 0700. An existing directory that another user
// owns, that is not a directory, or that others may read or write is
// refused: the result is empty and error says why (never a silent fall-back
// to a shared place).
std::string RuntimeDirectory(std::string* error = nullptr);
// The same, with the variable's value and the login manager's folder of
// every user's runtime folders (/run/user) given.
std::string RuntimeDirectoryFrom(const std::string& xdgRuntimeDir,
                                 const std::string& sessionFolders, std::string* error);

// Where CLOSEAPP.INI and the service's files live: $PYLONWATCH_HOME if set,
// else ${XDG_STATE_HOME:-$HOME/.local/state}/pylonwatch. Not created here.
std::string DataDirectory();

// Creates dir and its parents (mode 0700 for what it creates). False on
// failure, with the reason in error.
bool EnsureDirectory(const std::string& dir, std::string* error = nullptr);

// The data directory is served from (the service answers requests with its
// files), so it must be this user's and writable by no one else: otherwise
// another account could link a file of this user's into it, or put a FIFO in
// a file's place. False, with the reason in error, when dir is not a
// directory, belongs to another user, or gives group or others write access.
bool CheckDataDirectory(const std::string& dir, std::string* error = nullptr);

// The system service's directories (pylonwatchd --system): its settings and
// event log in /var/lib/pylonwatch, its control socket in /run/pylonwatch,
// its configuration file in /etc/pylonwatch. For tests only, the variables
// PYLONWATCH_SYSTEM_STATE_DIR, PYLONWATCH_SYSTEM_RUNTIME_DIR and
// PYLONWATCH_SYSTEM_CONFIG_DIR put them elsewhere. Not created here.
std::string SystemDataDirectory();
std::string SystemRuntimeDirectoryPath();
std::string SystemConfigDirectory();

// Where the user's service reads its configuration file:
// ${XDG_CONFIG_HOME:-$HOME/.config}/pylonwatch. Not created here.
std::string UserConfigDirectory();

// The system service's runtime directory, created with mode 0750 when
// missing (systemd creates it for the unit). Members of its group may reach
// the control socket inside; nobody else may. Refused, empty with the reason
// in error, when it is not a directory, belongs to another user, or gives
// its group write access or others any access.
std::string SystemRuntimeDirectory(std::string* error = nullptr);
