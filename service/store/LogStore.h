#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "eventlog/CEventList.h"
#include "link/ServiceCodes.h"

// The service's event log: a CEventList kept in the data directory as
// PWEvt.dat, in the event list image format. It never grows beyond what one
// SVC_GET_EVENT_LOG reply can carry: appending drops the oldest records until
// the image fits, and a record too long even on its own has its text cut to
// fit. So the reply is always the whole log, newest records included.
class LogStore {
public:
    // Image bytes that fit one reply: the UDP payload less the 8-byte header.
    static constexpr std::size_t kMaxImageSize = MAX_UDP_PAYLOAD - DATAGRAM_HEADER_SIZE;
    // A file larger than this is not read past it.
    static constexpr std::size_t kMaxFileRead = 16 * 1024 * 1024;

    explicit LogStore(std::string path, std::size_t maxImageSize = kMaxImageSize);

    enum class LoadStatus { Loaded, Missing, Damaged, Failed };
    // Replaces the log by the file's records. A damaged file keeps every
    // record read completely before the damage; note says so. A file that was
    // there but did not read whole is kept beside it as
    // "PWEvt.dat.damaged-<time>" before the first Save rewrites it.
    LoadStatus Load(std::string& note);

    // Where Save says that it kept a damaged file.
    void SetLog(std::function<void(const std::string&)> log) { m_log = std::move(log); }

    void Append(CEventRecord record);
    void Clear();

    const CEventList& List() const { return m_list; }
    std::size_t ImageSize() const { return m_imageSize; }
    std::vector<std::uint8_t> Image() const;

    // Unsaved changes since the last Save or Load.
    bool Dirty() const { return m_dirty; }
    bool Save(std::string* error = nullptr);

    const std::string& path() const { return m_path; }

private:
    void TrimToFit();

    std::string m_path;
    std::size_t m_maxImageSize;
    CEventList m_list;
    std::deque<std::size_t> m_recordSizes;  // image bytes of each record, head first
    std::size_t m_imageSize = 4;            // the count plus every record
    bool m_dirty = false;
    bool m_keepBeforeSave = false;  // the file on disk did not read whole
    std::function<void(const std::string&)> m_log;
};

constexpr const char* kLogFileName = "PWEvt.dat";
