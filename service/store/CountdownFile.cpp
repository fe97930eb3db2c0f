/*
 * Stores one countdown as key and value lines and gives it back only within the same boot. Write
 * stamps the text with the boot id held since construction, and Read compares the stored id with
 * it.
 */
#include "service/store/CountdownFile.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "service/store/AtomicFile.h"

CountdownFile::CountdownFile(std::string path, std::string bootId)
    : m_path(std::move(path)), m_bootId(std::move(bootId)) {}

std::string CountdownFile::CurrentBootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

std::optional<CountdownFile::Saved> CountdownFile::Read() const {
    std::vector<std::uint8_t> bytes;
    // Without a boot id nothing can be matched, not even a file that was written without one.
    if (m_bootId.empty() || ReadWholeFile(m_path, bytes, 512) != ReadFileStatus::Ok) {
        return std::nullopt;
    }
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string key, boot;
    Saved saved;
    bool hasDeadline = false, hasUrgency = false;
    while (in >> key) {
        if (key == "boot") {
            in >> boot;
        } else if (key == "deadline") {
            // A value that is no number or does not fit fails the stream, which leaves the flag
            // false and ends the loop, so the file is refused below.
            hasDeadline = static_cast<bool>(in >> saved.deadline);
        } else if (key == "urgency") {
            hasUrgency = static_cast<bool>(in >> saved.urgency);
        } else {
            // The keys may come in any order, but one unknown word makes the whole file count as
            // damaged.
            return std::nullopt;
        }
    }
    if (boot != m_bootId || !hasDeadline || !hasUrgency) {
        return std::nullopt;
    }
    return saved;
}

bool CountdownFile::Write(const Saved& saved, std::string* error) const {
    const std::string text = "boot " + m_bootId + "\ndeadline " + std::to_string(saved.deadline) +
                             "\nurgency " + std::to_string(saved.urgency) + "\n";
    return WriteFileAtomically(m_path,
                               std::span<const std::uint8_t>(
                                   reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                               error);
}

void CountdownFile::Remove() const {
    ::unlink(m_path.c_str());
}
