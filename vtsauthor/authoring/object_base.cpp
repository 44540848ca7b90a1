/*
 * Keeps the directional links between the buttons of a disc menu and supplies path, copy and list
 * helpers. A button stores links through SetNeighbour, and CheckNeighbours later tests them
 * against the owning menu. The path helpers pass wide paths through vts::NativeMediaPath and hand
 * the result to POSIX calls. Except for MakeTempFile, which returns a path, the non-void helpers
 * answer 1 for success and 0 for failure.
 */
#include "vtsauthor/authoring/object_base.h"

#include <cwchar>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kernel/fileapi.h"
#include "vtsauthor/authoring/menu.h"
#include "vtsauthor/media/media_file.h"

namespace vtsauthor {

// A null button clears the link. The link is one-way: the other button's opposite link has to be
// set by a separate call.
int CDVDButton::SetNeighbour(CDVDButton* button, int direction) {
    if (button && button->m_owner != m_owner) return 0;
    switch (direction) {
        case kUp: m_up = button; return 1;
        case kDown: m_down = button; return 1;
        case kLeft: m_left_ = button; return 1;
        case kRight: m_right_ = button; return 1;
        default: return 0;
    }
}

CDVDButton* CDVDButton::GetNeighbour(int direction) const {
    switch (direction) {
        case kUp: return m_up;
        case kDown: return m_down;
        case kLeft: return m_left_;
        case kRight: return m_right_;
        default: return nullptr;
    }
}

int CDVDButton::CheckNeighbours() const {
    for (CDVDButton* n : {m_left_, m_right_, m_up, m_down}) {
        if (!n) continue;
        // SetOwner leaves links alone, so a link accepted earlier may no longer fit; the present
        // owner is therefore asked again. A button without an owner passes only if it has no
        // neighbours.
        if (!m_owner || !m_owner->HoldsButton(n)) return 0;
    }
    return 1;
}

}  // namespace vtsauthor

void RemoveTrailingBackslash(std::wstring& path) {
    if (path.empty()) return;
    wchar_t last = path.back();
    if (last != L'\\' && last != L'/') return;
    // "C:\" keeps its backslash: it names the root.
    if (path.size() == 3 && path[1] == L':') return;
    path.pop_back();
}

int ToShortPath(LPCWSTR longPath, wchar_t* buffer, int length) {
    if (!longPath || !buffer || length <= 0) return 0;
    // Clearing the whole buffer gives callers an empty string on the later failures, and it
    // supplies the terminator that the copy below doesn't write.
    std::wmemset(buffer, 0, length);
    // Short names are the long names here; the path must exist to be converted.
    std::string native = vts::NativeMediaPath(longPath);
    struct stat st;
    if (native.empty() || ::stat(native.c_str(), &st) != 0) return 0;
    size_t n = std::wcslen(longPath);
    // One place is kept for the terminator: a length of 10 takes at most 9 characters.
    if (n + 1 > static_cast<size_t>(length)) return 0;
    std::wmemcpy(buffer, longPath, n);
    return 1;
}

int PathExists(LPCWSTR path, int fileFlag) {
    if (!path || !*path) return 0;
    std::wstring p = path;
    RemoveTrailingBackslash(p);
    // Takes off a second separator, so "C:\dir\\" ends as "C:\dir", while "C:\\" has already
    // become the root "C:\" and is left alone.
    if (!p.empty() && (p.back() == L'\\' || p.back() == L'/') && !(p.size() == 3 && p[1] == L':'))
        p.pop_back();
    // A drive root such as "C:" or "C:\" exists although it is no directory entry.
    const bool root = (p.size() == 2 && p[1] == L':') || (p.size() == 3 && p[1] == L':');
    std::string native = vts::NativeMediaPath(p.c_str());
    struct stat st;
    if (!root && !native.empty() && ::stat(native.c_str(), &st) == 0)
        return fileFlag == 1 || S_ISDIR(st.st_mode) ? 1 : 0;
    // With fileFlag 1 a file or a directory counts but a drive root doesn't; with other values
    // only directories and roots count.
    if (fileFlag == 1) return 0;
    if (root) {
        std::wstring withSlash = p.size() == 2 ? p + L"\\" : p;
        std::string r = vts::NativeMediaPath(withSlash.c_str());
        return !r.empty() && ::stat(r.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
    }
    return 0;
}

int AppendFile(LPCWSTR target, LPCWSTR source, void* buffer, DWORD bufferSize) {
    if (!target || !source) return 0;
    // Declared outside the branch because buffer may point into it until the copy ends.
    std::vector<uint8_t> own;
    if (!buffer || bufferSize == 0) {
        own.resize(2048);
        buffer = own.data();
        bufferSize = static_cast<DWORD>(own.size());
    }
    std::string targetPath = vts::NativeMediaPath(target);
    std::string sourcePath = vts::NativeMediaPath(source);
    // The target is opened first, so it is created even if the source then can't be opened.
    int out = ::open(targetPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (out < 0) return 0;
    int in = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        ::close(out);
        return 0;
    }
    int result = 1;
    for (;;) {
        ssize_t n = ::read(in, buffer, bufferSize);
        if (n < 0) result = 0;  // a read error taken for the end would report a cut copy as whole
        if (n <= 0) break;
        const char* p = static_cast<const char*>(buffer);
        while (n > 0) {
            // A write may take only part of the data: if 1000 of 2048 bytes go out, the next pass
            // sends the remaining 1048.
            ssize_t w = ::write(out, p, static_cast<size_t>(n));
            if (w <= 0) {
                result = 0;
                break;
            }
            p += w;
            n -= w;
        }
        // Without this exit, the next read would carry on past bytes that were never written.
        if (!result) break;
    }
    ::close(in);
    ::close(out);
    return result;
}

std::wstring MakeTempFile(const std::wstring& folder, const wchar_t* prefix) {
    wchar_t name[MAX_PATH + 1] = {};
    // The 0 asks GetTempFileNameW to choose a unique name and create the file, which the caller
    // must remove.
    if (folder.empty() || GetTempFileNameW(folder.c_str(), prefix, 0, name) == 0) return L"";
    return name;
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
int SplitList(const std::wstring& text, std::vector<std::wstring>& pieces) {
    pieces.clear();
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(L',', start);
        if (comma == std::wstring::npos) {
            pieces.push_back(text.substr(start));
            return 1;
        }
        pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}
