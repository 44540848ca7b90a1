/*
 * Builds the path of a subfolder of a project folder and, on request, makes that folder when it is
 * missing.
 */
#include "app/base/project_folders.h"

#include "platform/kernel/fileapi.h"

CString ProjectSubFolder(const CString& base, LPCWSTR name, BOOL create) {
    if (base.IsEmpty()) return CString();
    const CString folder = base + L"\\" + name;
    if (create) {
        // INVALID_FILE_ATTRIBUTES has every bit set, so it would pass the directory test; it is
        // compared first for that reason.
        const DWORD attributes = ::GetFileAttributesW(folder);
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            ::CreateDirectoryW(folder, nullptr);
    }
    return folder;
}
