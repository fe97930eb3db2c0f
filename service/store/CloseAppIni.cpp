/*
 * Builds the list of closed applications as INI text in memory and hands it over whole to
 * WriteFileAtomically, so a reader finds either the previous list or the complete new one.
 */
#include "service/store/CloseAppIni.h"

#include <set>

#include "service/store/AtomicFile.h"
#include "service/store/OneLine.h"

std::string FormatCloseAppIni(std::span<const ClosedApp> apps) {
    std::string ini = "[Main]\nAppNumber=" + std::to_string(apps.size()) + "\n";
    for (size_t i = 0; i < apps.size(); ++i) {
        ini += "App" + std::to_string(i) + "=" + OneLine(apps[i].name) + "\n";
    }
    std::set<std::string> written;
    for (const ClosedApp& app : apps) {
        const std::string name = OneLine(app.name);
        // Names are compared after OneLine, as they appear in the section header. A repeated name
        // still has its own App line and counts in AppNumber.
        if (!written.insert(name).second) {
            continue;
        }
        std::vector<std::string> files = app.files;
        // Known files win over the flag: the marker line stands in only for an empty list, and
        // FileNumber is then 1.
        if (app.filesNotKnown && files.empty()) {
            files.push_back(kFilesNotKnownLine);
        }
        ini += "[" + name + "]\nFileNumber=" + std::to_string(files.size()) + "\n";
        for (size_t j = 0; j < files.size(); ++j) {
            ini += "File" + std::to_string(j) + "=" + OneLine(files[j]) + "\n";
        }
    }
    return ini;
}

bool WriteCloseAppIni(const std::string& dir, std::span<const ClosedApp> apps, std::string* error,
                      bool shared) {
    const std::string text = FormatCloseAppIni(apps);
    return WriteFileAtomically(dir + "/" + kCloseAppIniName,
                               {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                               error, shared ? 0644 : 0600);
}
