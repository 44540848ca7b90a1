// Where the program keeps its working files and where the user's own folders start, on a
// Linux desktop shared by several users.
#pragma once

#include "platform/base/cstring.h"
#include "platform/base/types.h"

// The user's own work folder: "<XDG_RUNTIME_DIR>/<program>" when the session has a runtime
// folder, else "<XDG_CACHE_HOME, or ~/.cache>/<program>"; made with mode 0700 when missing
// (and narrowed to 0700 when found wider). Empty when none can be made safely.
CString DefaultWorkFolder(const CString& programName);

// Whether a work folder may be used: anywhere outside the shared temporary folders (/tmp,
// /var/tmp, $TMPDIR); inside one only a real folder of this user, reached through no
// symbolic link, that nobody else can write to. The folder need not exist yet: what there
// is of its path is checked.
BOOL IsSafeWorkFolder(const CString& path);

// The folder the default capture and project folders go under: the user's documents folder
// when it exists, else the XDG documents folder, else the home folder; any of them that is the
// root of the file system is passed over, down to a "Documents" folder in the settings root.
CString DefaultDocumentsFolder();

// Whether a folder path is empty or names the root of the file system.
BOOL IsFileSystemRoot(const CString& path);

// The base of the default folders for a documents folder setting: the setting itself, or the
// default documents folder when the setting is empty or the root.
CString UserFolderBase(const CString& documents);
