#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Replaces the file at path with bytes so that a crash or a full disk at any
// moment leaves either the old file or the new one, never a mix: the bytes go
// to a temporary file beside it (mode 0600, or mode when given, whatever the
// umask), which is flushed to disk, renamed over path, and the directory is
// flushed too. On failure the temporary file is removed, the old file stays
// as it was, and error says why.
bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::string* error = nullptr, unsigned mode = 0600);

enum class ReadFileStatus { Ok, Missing, Failed };

// Reads at most maxBytes of the file (a longer file is cut, and truncated is
// set). Missing when there is no such file.
ReadFileStatus ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes,
                             std::size_t maxBytes, bool* truncated = nullptr,
                             std::string* error = nullptr);

// Removes temporary files that a write of path left behind when the process
// was killed in the middle of it. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& path);

// Keeps the file at path under a second name beside it, "<path>.<tag>-<local
// time>" (with "-2", "-3"… when that name is taken), so that a later
// WriteFileAtomically of path leaves these bytes as they are: a hard link
// where the file system allows one, else a copy. kept gets the new name.
bool KeepCopyBeside(const std::string& path, const std::string& tag, std::string& kept,
                    std::string* error = nullptr);
