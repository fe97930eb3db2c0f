/*
 * Holds the event log in memory under a byte limit and moves it to and from one archive file.
 * m_recordSizes runs parallel to m_list, oldest first, and m_imageSize is the count field plus the
 * sum of those sizes; whatever changes one has to change all three. Load fills the list through
 * Append, which also trims it, and Save writes the whole image. When Load could not read
 * everything, Save first keeps the old file under another name.
 */
#include "service/store/LogStore.h"

#include <sys/stat.h>

#include "eventlog/ArchiveReader.h"
#include "eventlog/ArchiveWriter.h"
#include "eventlog/LocalEncoding.h"
#include "service/store/AtomicFile.h"

namespace {

constexpr std::size_t kCountSize = 4;

// The record is stored into a scratch archive to measure it, so the size includes whatever Store
// writes around the text.
std::size_t RecordSize(const CEventRecord& record) {
    ArchiveWriter ar;
    record.Store(ar);
    return ar.Bytes().size();
}

}  // namespace

LogStore::LogStore(std::string path, std::size_t maxImageSize)
    : m_path(std::move(path)), m_maxImageSize(maxImageSize) {}

LogStore::LoadStatus LogStore::Load(std::string& note) {
    // Everything is reset before the file is opened, so a missing or unreadable one leaves a
    // consistent empty log.
    m_list.DeleteAll();
    m_recordSizes.clear();
    m_imageSize = kCountSize;
    m_dirty = false;
    m_keepBeforeSave = false;

    std::vector<std::uint8_t> bytes;
    bool truncated = false;
    std::string error;
    switch (ReadWholeFile(m_path, bytes, kMaxFileRead, &truncated, &error)) {
        case ReadFileStatus::Missing:
            return LoadStatus::Missing;
        case ReadFileStatus::Failed: {
            // Unreadable now, perhaps not for good: a regular file is kept.
            struct stat info {};
            // lstat does not follow a link, so a symbolic link or a directory at the path is not
            // marked for keeping.
            m_keepBeforeSave = ::lstat(m_path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
            note = error + "; starting with an empty event log";
            return LoadStatus::Failed;
        }
        case ReadFileStatus::Ok:
            break;
    }
    CEventList loaded;
    ArchiveReader reader(bytes);
    const ArchiveError result = loaded.Serialize(reader);
    // Going through Append books each size and applies the limit, so a file above it loses its
    // oldest records here. Records read before an error are taken over too.
    for (const CEventRecord& record : loaded) {
        Append(record);
    }
    // Append has set the flag, but loading alone is not a change to be saved.
    m_dirty = false;
    m_keepBeforeSave = result != ArchiveError::None || truncated;
    if (result != ArchiveError::None) {
        note = m_path + " is damaged; kept the " + std::to_string(m_list.GetCount()) +
               " records read before the damage";
        return LoadStatus::Damaged;
    }
    if (truncated) {
        note = m_path + " is larger than expected; read only its start";
        return LoadStatus::Damaged;
    }
    return LoadStatus::Loaded;
}

void LogStore::Append(CEventRecord record) {
    std::size_t size = RecordSize(record);
    if (kCountSize + size > m_maxImageSize) {
        // Alone it would not fit: cut the text by the excess, plus the two
        // bytes a shorter length prefix may still need, on a character border.
        const std::size_t excess = kCountSize + size - m_maxImageSize;
        const std::size_t keep =
            record.m_description.size() > excess ? record.m_description.size() - excess : 0;
        record.m_description = std::string(CutToBytes(record.m_description, keep));
        // Measured again, because m_imageSize must hold what the shortened record really takes.
        size = RecordSize(record);
    }
    m_list.AddTail(std::move(record));
    m_recordSizes.push_back(size);
    m_imageSize += size;
    m_dirty = true;
    TrimToFit();
}

void LogStore::TrimToFit() {
    // With a limit of 100 and records of 40, 40 and 30 bytes the image is 114; dropping the oldest
    // brings it to 74 and the loop ends.
    while (m_imageSize > m_maxImageSize && !m_recordSizes.empty()) {
        m_imageSize -= m_recordSizes.front();
        m_recordSizes.pop_front();
        m_list.RemoveHead();
    }
}

void LogStore::Clear() {
    // Clearing an empty log changes nothing, so it does not mark the log for saving.
    if (m_list.IsEmpty()) {
        return;
    }
    m_list.DeleteAll();
    m_recordSizes.clear();
    m_imageSize = kCountSize;
    m_dirty = true;
}

std::vector<std::uint8_t> LogStore::Image() const {
    return WriteEventListImage(m_list);
}

bool LogStore::Save(std::string* error) {
    struct stat info {};
    if (m_keepBeforeSave && ::lstat(m_path.c_str(), &info) == 0) {
        // The records past the damage exist only in that file.
        std::string kept, why;
        // If no copy can be kept, the file stays untouched and the flag stays set, so the next
        // Save tries again.
        if (!KeepCopyBeside(m_path, "damaged", kept, &why)) {
            if (error != nullptr) {
                *error = why + "; the damaged event log is not rewritten";
            }
            return false;
        }
        if (m_log) {
            m_log("kept the damaged event log as " + kept);
        }
    }
    // Cleared before the write: the old bytes are kept by now, and a retry after a failed write
    // must not make another copy.
    m_keepBeforeSave = false;
    const std::vector<std::uint8_t> image = Image();
    if (!WriteFileAtomically(m_path, image, error)) {
        return false;
    }
    m_dirty = false;
    return true;
}
