// Replacing a file's whole content so that a crash or a kill at any moment leaves either the
// old content or the new one at the path, never a truncated mix: the data goes to a
// temporary file in the same folder, is flushed to the disk, and is renamed over the old
// file; the folder is flushed last so the rename itself survives a power loss.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"

namespace plat {

// The mode argument that keeps the permissions of the file being replaced (a new file gets
// 0666 less the process's umask, as a plain create would).
inline constexpr unsigned kKeepFileMode = ~0u;

// Writes data to the file-system path. On failure the file at the path is untouched, no
// temporary file is left and err holds the errno value. A symbolic link at the path is
// followed: its target is replaced and the link stays.
bool ReplaceFileDurably(const std::string& nativePath, std::string_view data, int& err,
                        unsigned mode = kKeepFileMode);

// Writes all of data to an open descriptor, going on after short writes and interruptions;
// false with errno set on a write error.
bool WriteAllToFd(int fd, std::string_view data);

// The same for a Windows path; FALSE with the last error set (ERROR_PATH_NOT_FOUND when the
// folder does not exist).
BOOL ReplaceFileContents(std::wstring_view windowsPath, std::string_view data);

}  // namespace plat
