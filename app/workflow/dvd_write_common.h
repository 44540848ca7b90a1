// What the writer dialog and the editor window's build-and-write commands do alike: folder
// path forms, the free space a build needs, the authoring script and the authoring library's
// stage captions. The writer dialog's source holds them; the editor calls the same ones.
#pragma once

#include "platform/gui/afx/afxwin.h"
#include "vtsauthor/vtsauthor.h"

class CDVDItemManager;

namespace dvdwrite {

// Counted on top of a volume's free bytes when the build's estimate is weighed against them.
constexpr ULONGLONG kSpaceMargin = 10485760;  // 10 MiB

// A string resource, empty when it is missing.
CString LoadText(UINT id);

// The path without trailing separators ("\\" or "/"); a path of one character stays.
CString WithoutTrailingSeparators(CString path);

// The path with every trailing separator replaced by one backslash.
CString WithOneTrailingBackslash(const CString& path);

// The path names an existing folder.
BOOL IsFolder(const CString& path);

// Whether a build may use its work folder (the authoring work folder, made when missing): 0
// when it is a folder; otherwise the message that refuses the build, "no work folder set" for
// an empty path and "work folder not found" for one that is no folder. A build never falls
// back to the current or the root folder.
UINT WorkFolderRefusal(const CString& workFolder);

// The free bytes of the volume that holds a folder (its nearest existing folder on the path)
// and a number naming that volume: a drive of its own on this system is a file system of its
// own. FALSE when no folder on the path exists or the volume does not answer.
BOOL FolderDiskSpace(const CString& folder, ULONGLONG* freeBytes, ULONGLONG* volume);

// Whether a build of `size` bytes fits: the DVD folder takes it once and the work folder once,
// so one volume holding both needs it twice. 0 it fits, 1 the DVD folder's volume (or the one
// volume of both) is short, 2 the work folder's.
int JudgeFreeSpace(ULONGLONG size, ULONGLONG dvdFree, ULONGLONG dvdVolume, ULONGLONG workFree,
                   ULONGLONG workVolume);

// The project's authoring script written as "AuthoringScript.ini" in the work folder; FALSE
// (and no script left behind) when it could not be written. `script` receives its path.
BOOL WriteAuthoringScript(CDVDItemManager* items, const CString& workFolder, CString* script);

// The authoring library's own build of a script into its DVD-Video folder.
int AuthorWithLibrary(LPCWSTR script, AuthoringProgressProc progress, LONG_PTR user);

// The caption of an authoring stage; 0 for a stage the library does not have.
UINT StageCaption(int stage);

}  // namespace dvdwrite
