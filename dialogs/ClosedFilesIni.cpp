/*
 * Works out which directory the service's files are in from who holds the service port, then reads
 * the closed applications and their saved files from CLOSEAPP.INI there. Both readers take the
 * path as an argument and share one loop over numbered keys. Each call loads the file anew, so an
 * index taken from one list may point at another application once the file is rewritten.
 */
#include "dialogs/ClosedFilesIni.h"

#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>

#include "dialogs/IniFile.h"
#include "link/ServiceAccount.h"
#include "link/ServiceCodes.h"
#include "link/SocketOwner.h"
#include "platform/Directories.h"

namespace {

std::vector<std::string> ReadNumberedKeys(const IniFile& ini, const std::string& section,
                                          const char* countKey, const char* keyPrefix) {
    const int count = std::min(ini.GetInt(section, countKey, 0), kMaxListLines);
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        lines.push_back(ini.GetString(section, keyPrefix + std::to_string(i), ""));
    }
    return lines;
}

}  // namespace

std::string ServiceDataDirectory() {
    SocketOwner owners;
    const SocketOwner::Owner owner =
        owners.OfUdpBound(in_addr{htonl(INADDR_LOOPBACK)}, SERVICE_PORT);
    return ServiceDataDirectoryFor(owner.found() ? std::optional<uid_t>(owner.uid)
                                                 : std::nullopt);
}

// A holder with this process's own effective uid gives DataDirectory(), and that test comes first:
// a window running as root uses DataDirectory() even when root holds the port.
std::string ServiceDataDirectoryFor(std::optional<uid_t> portHolder) {
    // As the window believes a port holder: root's or `pylonwatch`'s service
    // is the system service; another account's is none of this window's.
    const bool system = portHolder && *portHolder != ::geteuid() &&
                        IsBelievedServiceAccount(*portHolder);
    return system ? SystemDataDirectory() : DataDirectory();
}

std::string ClosedFilesIniPath() { return ServiceDataDirectory() + "/CLOSEAPP.INI"; }

std::string ClosedFilesIniPathFor(std::optional<uid_t> portHolder) {
    return ServiceDataDirectoryFor(portHolder) + "/CLOSEAPP.INI";
}

std::vector<std::string> ReadClosedApplications(const std::string& iniPath) {
    return ReadNumberedKeys(IniFile::Load(iniPath), "Main", "AppNumber", "App");
}

std::vector<std::string> ReadSavedFiles(const std::string& iniPath, int appIndex) {
    const IniFile ini = IniFile::Load(iniPath);
    // The name stored under App<appIndex> is itself the section to read, so two entries with the
    // same name give the same files.
    const std::string app = ini.GetString("Main", "App" + std::to_string(appIndex), "");
    return ReadNumberedKeys(ini, app, "FileNumber", "File");
}
