// The folders a disc project keeps under its own folder: IMAGE (button, background and
// chapter pictures), TBNAIL (slide thumbnails) and DVD (the authored disc). The settings and
// the project model both name them through these.
#pragma once

#include "platform/base/cstring.h"
#include "platform/base/types.h"

// `base`\`name`, made (one level) when `create` and missing; empty for an empty base.
CString ProjectSubFolder(const CString& base, LPCWSTR name, BOOL create);
inline CString ProjectImageFolder(const CString& base, BOOL create) { return ProjectSubFolder(base, L"IMAGE", create); }
inline CString ProjectThumbnailFolder(const CString& base, BOOL create) {
    return ProjectSubFolder(base, L"TBNAIL", create);
}
inline CString ProjectDVDFolder(const CString& base, BOOL create) { return ProjectSubFolder(base, L"DVD", create); }
