// INI reading over any bytes: the lookups the closed files list makes must
// end, stay within the string limit, and agree with a second lookup.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dialogs/IniFile.h"
#include "eventlog/LocalEncoding.h"

namespace {

bool WithinLimit(const std::string& value) {
    return CutToCharacters(value, IniFile::kMaxStringChars).size() == value.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const IniFile ini = IniFile::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const int apps = ini.GetInt("Main", "AppNumber", 0);
    for (int i = 0; i < apps && i < 64; ++i) {
        const std::string app = ini.GetString("Main", "App" + std::to_string(i), "");
        if (!WithinLimit(app) || app != ini.GetString("MAIN", "app" + std::to_string(i), "")) {
            std::abort();
        }
        const int files = ini.GetInt(app, "FileNumber", 0);
        for (int j = 0; j < files && j < 64; ++j) {
            if (!WithinLimit(ini.GetString(app, "File" + std::to_string(j), ""))) {
                std::abort();
            }
        }
    }
    return 0;
}
