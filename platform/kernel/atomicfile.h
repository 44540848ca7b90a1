// Replacing a file's whole content so that a crash or a kill at any moment leaves either the
// old content or the new one at the path, never a truncated mix: the data goes to a
// temporary file in the same folder, is flushed to the disk, and is renamed over the old
// file; the folder is flushed last so the rename itself survives a power loss.
//
// The temporary file is the hidden name "." + NAME + "." + six letters or digits beside the
// file NAME. Its writer holds an exclusive lock (flock) on it from its creation until it is
// renamed or removed, so a temporary file that nobody holds was left by a writer that was
// killed; RemoveStaleReplacements clears those away.
#pragma once

#include <functional>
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

// Removes from the folder the temporary files that writers of ReplaceFileDurably left when
// they were killed: regular files named "." + NAME + "." + six letters or digits whose NAME
// `owned` accepts and that no writer holds. Nothing else is touched (other hidden files,
// links, folders, a temporary file a live writer holds). Answers how many were removed.
int RemoveStaleReplacements(const std::string& nativeFolder, const std::function<bool(std::string_view)>& owned);

// Writes all of data to an open descriptor, going on after short writes and interruptions;
// false with errno set on a write error.
bool WriteAllToFd(int fd, std::string_view data);

// The same for a Windows path; FALSE with the last error set (ERROR_PATH_NOT_FOUND when the
// folder does not exist).
BOOL ReplaceFileContents(std::wstring_view windowsPath, std::string_view data);

// RemoveStaleReplacements for a Windows folder path; `owned` sees the file names NAME as
// wide text. 0 when the folder cannot be read.
int RemoveStaleReplacements(std::wstring_view windowsFolder, const std::function<bool(std::wstring_view)>& owned);

}  // namespace plat
