#include "dialogs/ClosedFilesIni.h"

#include <algorithm>

#include "dialogs/IniFile.h"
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

std::string ClosedFilesIniPath() {
    return DataDirectory() + "/CLOSEAPP.INI";
}

std::vector<std::string> ReadClosedApplications(const std::string& iniPath) {
    return ReadNumberedKeys(IniFile::Load(iniPath), "Main", "AppNumber", "App");
}

std::vector<std::string> ReadSavedFiles(const std::string& iniPath, int appIndex) {
    const IniFile ini = IniFile::Load(iniPath);
    const std::string app = ini.GetString("Main", "App" + std::to_string(appIndex), "");
    return ReadNumberedKeys(ini, app, "FileNumber", "File");
}
