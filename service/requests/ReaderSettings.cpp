#include "service/requests/ReaderSettings.h"

#include <algorithm>

SettingsRecord WithoutSecrets(SettingsRecord record) {
    auto& bytes = record.bytes();
    const auto clear = [&bytes](std::size_t offset, std::size_t size) {
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), size, std::uint8_t{0});
    };
    clear(SettingsRecord::kCommunityNameOffset, SettingsRecord::kCommunityNameSize);
    clear(SettingsRecord::kRunProgramPathOffset, SettingsRecord::kRunProgramPathSize);
    return record;
}
