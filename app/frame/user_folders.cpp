#include "app/frame/user_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/base/codepage.h"
#include "platform/base/settings.h"
#include "platform/gui/shell/shlobj.h"
#include "platform/kernel/path.h"

namespace {

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v && v[0] == '/' ? std::string(v) : std::string();
}

std::string Home()
{
    const std::string home = Env("HOME");
    return home.empty() ? std::string("/") : home;
}

bool IsOwnRealFolder(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Makes `path` (its parent must exist) as this user's private folder, or accepts it when it
// already is one: a real folder, no link, owned by this user; then mode 0700.
bool MakePrivateFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (!IsOwnRealFolder(path)) return false;
    return ::chmod(path.c_str(), 0700) == 0;
}

// Makes every missing folder of `path` below `base` (which exists), the last one private.
bool MakeFolderBelow(const std::string& base, const std::string& path)
{
    if (path.compare(0, base.size(), base) != 0) return false;
    size_t at = base.size();
    while (at < path.size()) {
        size_t next = path.find('/', at + 1);
        if (next == std::string::npos) next = path.size();
        const std::string part = path.substr(0, next);
        if (next == path.size()) return MakePrivateFolder(part);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        struct stat st {};
        if (::lstat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        at = next;
    }
    return false;
}

CString WindowsPath(const std::string& native) { return CString(plat::ToWindowsPath(native).c_str()); }

std::string NativeFolder(const CString& path)
{
    std::string native = plat::ToNativePath(std::wstring_view(path.GetString(), path.GetLength()));
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    return native;
}

// The shared temporary folders a work folder must not be planted in by someone else.
bool UnderSharedTemp(const std::string& native, std::string* root)
{
    // The most specific first: $TMPDIR may lie inside /tmp.
    std::string roots[] = {Env("TMPDIR"), "/var/tmp", "/tmp"};
    for (std::string& r : roots) {
        while (r.size() > 1 && r.back() == '/') r.pop_back();
        if (r.empty() || r == "/") continue;
        if (native == r || native.compare(0, r.size() + 1, r + "/") == 0) {
            *root = r;
            return true;
        }
    }
    return false;
}

}  // namespace

CString DefaultWorkFolder(const CString& programName)
{
    const std::string name = plat::WideToCodePage(65001, programName.GetString());
    if (name.empty() || name.find('/') != std::string::npos) return CString();
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (!runtime.empty() && IsOwnRealFolder(runtime) && MakePrivateFolder(runtime + "/" + name))
        return WindowsPath(runtime + "/" + name);
    std::string cache = Env("XDG_CACHE_HOME");
    if (cache.empty()) cache = Home() + "/.cache";
    const std::string folder = cache + "/" + name;
    struct stat st {};
    if (::stat(Home().c_str(), &st) == 0 && MakeFolderBelow(Home(), folder)) return WindowsPath(folder);
    if (cache.compare(0, Home().size(), Home()) != 0 && ::stat(cache.c_str(), &st) == 0 && MakePrivateFolder(folder))
        return WindowsPath(folder);
    return CString();
}

BOOL IsSafeWorkFolder(const CString& path)
{
    if (path.IsEmpty()) return FALSE;
    const std::string native = NativeFolder(path);
    if (native.empty()) return TRUE;  // no folder of the file system: nothing to plant there
    std::string root;
    if (!UnderSharedTemp(native, &root)) return TRUE;
    if (native == root) return FALSE;  // the shared folder itself
    // Every folder from the temporary folder down: real, ours, writable by nobody else.
    size_t at = root.size();
    while (at < native.size()) {
        size_t next = native.find('/', at + 1);
        if (next == std::string::npos) next = native.size();
        const std::string part = native.substr(0, next);
        struct stat st {};
        if (::lstat(part.c_str(), &st) != 0) return errno == ENOENT ? TRUE : FALSE;  // made by us later
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022)) return FALSE;
        at = next;
    }
    return TRUE;
}

BOOL IsFileSystemRoot(const CString& path)
{
    CString trimmed = path;
    while (!trimmed.IsEmpty() && (trimmed[trimmed.GetLength() - 1] == L'\\' || trimmed[trimmed.GetLength() - 1] == L'/'))
        trimmed = trimmed.Left(trimmed.GetLength() - 1);
    if (trimmed.IsEmpty()) return TRUE;
    if (trimmed.GetLength() == 2 && trimmed[1] == L':') trimmed += L"\\";  // a drive's root
    const std::string native = NativeFolder(trimmed);
    return native.empty() || native == "/";
}

CString DefaultDocumentsFolder()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, buffer)) && buffer[0]) {
        CString found(buffer);
        while (!found.IsEmpty() && found[found.GetLength() - 1] == L'\\') found = found.Left(found.GetLength() - 1);
        if (!IsFileSystemRoot(found)) return found;
    }
    struct stat st {};
    const std::string documents = Env("XDG_DOCUMENTS_DIR");
    if (!documents.empty() && NativeFolder(WindowsPath(documents)) != "/" && ::stat(documents.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode))
        return WindowsPath(documents);
    if (Home() != "/" && NativeFolder(WindowsPath(Home())) != "/") return WindowsPath(Home());
    // A home folder that is the root (or none) leaves the settings root's own documents folder.
    const std::string own = plat::SettingsPath("Documents");
    ::mkdir(own.c_str(), 0700);
    return WindowsPath(own);
}

CString UserFolderBase(const CString& documents)
{
    return IsFileSystemRoot(documents) ? DefaultDocumentsFolder() : documents;
}
