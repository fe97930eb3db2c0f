#pragma once

#include <filesystem>
#include <string_view>

// How saving the export text went.
enum class ExportFileError {
    None,
    Create,   // no file could be created in the folder
    Write,    // writing the text failed
    Replace,  // the finished file could not take the chosen name
};

struct ExportFileResult {
    ExportFileError error = ExportFileError::None;
    int errnum = 0;  // errno of the failing call
    explicit operator bool() const { return error == ExportFileError::None; }
};

// Writes the text to `path` in one write, all or nothing: the text goes into
// a new file in the same folder, which then replaces `path` by a rename. On
// any failure that file is removed and `path` is left as it was. The working
// directory is never changed.
// A symbolic link at `path` is followed: the file it names is the one
// replaced, in its own folder, and the link is kept. The new file keeps the
// rights (and, where this user may, the owner and group) of the one it
// replaces.
ExportFileResult SaveExportFile(const std::filesystem::path& path, std::string_view text);
