// Codec plug-in discovery and loading; see ucfhost.h.
#include "components/comserver/ucfhost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "components/comserver/plyx.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/lzexpand.h"
#include "platform/kernel/module.h"
#include "platform/kernel/path.h"

// Finds codec plug-ins in a folder and binds a chosen one to a table of entry points. Scanning and
// loading both pass the file through the expansion step first, which looks at its first byte and
// either leaves it alone or produces a private temporary copy. The module is then loaded from the
// copy if there is one, otherwise from the file itself. A copy has to outlast the module loaded
// from it, so it is deleted only after the library is freed or when loading fails.
std::string UcfFolderPrefix(const std::string& folder) {
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder;
    return folder + "\\";
}

namespace {

// The first byte of a file, or -1.
int FirstByte(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    unsigned char b = 0;
    DWORD got = 0;
    BOOL ok = ReadFile(h, &b, 1, &got, nullptr);
    CloseHandle(h);
    // The byte widens to 0..255, so -1 cannot be mistaken for content. An empty file reads
    // successfully with a count of 0 and also gives -1.
    return ok && got == 1 ? b : -1;
}

// The native folder under the temporary path where expanded copies go: a new folder that
// only this user can enter, so no other user can guess or replace the copy before it loads.
std::string MakePrivateFolder() {
    char temp[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, temp);
    // A result of MAX_PATH or more is the length that would have been needed, and the buffer then
    // holds no usable path.
    if (n == 0 || n >= MAX_PATH) return {};
    std::string pattern = plat::ToNativePath(std::string_view(temp));
    while (!pattern.empty() && pattern.back() == '/') pattern.pop_back();
    if (pattern.empty()) return {};
    pattern += "/ucfcodec-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, terminated buffer rather
    // than the string itself.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return {};  // mode 0700
    return std::string(buf.data());
}

}  // namespace

bool UcfExpandIfCompressed(const std::string& path, std::string* temporary) {
    temporary->clear();
    // A file that cannot be read gives -1 and so counts as not compressed; the failure then shows
    // when the library is loaded.
    if (FirstByte(path) != 'S') return true;
    INT lz = LZOpenFileA(path.c_str(), nullptr, OF_READ);
    if (lz < 0) return false;
    std::vector<char> bytes(kUcfMaxExpandedBytes);
    size_t total = 0;
    // LZRead may deliver less than was asked for, so the pieces are gathered until it returns 0 or
    // the buffer is full. A negative result is an error code.
    while (total < bytes.size()) {
        INT n = LZRead(lz, bytes.data() + total, static_cast<INT>(bytes.size() - total));
        if (n < 0) {
            LZClose(lz);
            return false;
        }
        if (n == 0) break;
        total += static_cast<size_t>(n);
    }
    LZClose(lz);
    std::string folder = MakePrivateFolder();
    if (folder.empty()) return false;
    char name[MAX_PATH];
    if (GetTempFileNameA(folder.c_str(), "$$$", 0, name) == 0) {
        ::rmdir(folder.c_str());
        return false;
    }
    // Only the last component of the returned name is used, joined to the native folder, because
    // the calls below take native paths.
    std::string native = folder + "/" + std::string(name).substr(std::string(name).find_last_of("\\/") + 1);
    // GetTempFileName created the file; open it owner-only and refuse anything but that file.
    int fd = ::open(native.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0;
    size_t written = 0;
    while (ok && written < total) {
        ssize_t w = ::write(fd, bytes.data() + written, total - written);
        if (w <= 0) ok = false;
        else written += static_cast<size_t>(w);
    }
    // A write error can first be reported by close, so a failed close also discards the copy.
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (!ok) {
        UcfDeleteExpandedCopy(native);
        return false;
    }
    *temporary = native;
    return true;
}

// The order matters: rmdir removes only an empty folder, so the file goes first. An empty name
// means no copy was made, which lets callers pass their variable unchecked.
void UcfDeleteExpandedCopy(const std::string& temporary) {
    if (temporary.empty()) return;
    ::unlink(temporary.c_str());
    size_t slash = temporary.find_last_of('/');
    if (slash != std::string::npos) ::rmdir(temporary.substr(0, slash).c_str());
}

// The structure is overwritten without freeing a module it may already hold, so a loaded one must
// go through UcfUnloadCodec first.
bool UcfLoadCodec(const std::string& path, UcfCodecModule* codec) {
    *codec = UcfCodecModule();
    std::string temporary;
    if (!UcfExpandIfCompressed(path, &temporary)) return false;
    codec->module = LoadLibraryA(temporary.empty() ? path.c_str() : temporary.c_str());
    if (!codec->module) {
        UcfDeleteExpandedCopy(temporary);
        return false;
    }
    // From here on UcfUnloadCodec owns the cleanup, including on the failure path below.
    codec->expandedCopy = temporary;
    auto find = [&](const char* name) { return GetProcAddress(codec->module, name); };
    codec->getCodecInfo = reinterpret_cast<UcfGetCodecInfoFn>(find("UCF_GetCodecInfo"));
    codec->initCodec = reinterpret_cast<UcfInitCodecFn>(find("UCF_InitCodec"));
    codec->resetCodec = reinterpret_cast<UcfOtherFn>(find("UCF_ResetCodec"));
    codec->closeCodec = reinterpret_cast<UcfCloseCodecFn>(find("UCF_CloseCodec"));
    codec->processFrame = reinterpret_cast<UcfProcessFrameFn>(find("UCF_ProcessFrame"));
    codec->putCodecHeader = reinterpret_cast<UcfOtherFn>(find("UCF_PutCodecHeader"));
    codec->setQuality = reinterpret_cast<UcfOtherFn>(find("UCF_SetQuality"));
    codec->getCodecHeader = reinterpret_cast<UcfOtherFn>(find("UCF_GetCodecHeader"));
    codec->askFormat = reinterpret_cast<UcfAskFormatFn>(find("UCF_AskFormat"));
    codec->getFormats = reinterpret_cast<UcfOtherFn>(find("UCF_GetFormats"));
    codec->getFrameSizes = reinterpret_cast<UcfOtherFn>(find("UCF_GetFrameSizes"));
    codec->setCodecSettings = reinterpret_cast<UcfOtherFn>(find("UCF_SetCodecSettings"));
    codec->setCodecSettingsEx = reinterpret_cast<UcfOtherFn>(find("UCF_SetCodecSettingsEx"));
    codec->getCodecSettingsEx = reinterpret_cast<UcfOtherFn>(find("UCF_GetCodecSettingsEx"));
    codec->getMotion = reinterpret_cast<UcfOtherFn>(find("UCF_GetMotion"));
    // Only these five are required. The other entry points may still be null after a successful
    // load.
    if (!codec->getCodecInfo || !codec->initCodec || !codec->askFormat || !codec->processFrame ||
        !codec->closeCodec) {
        UcfUnloadCodec(codec);
        return false;
    }
    // The plug-in is asked for its information at every load, as at every scan.
    UcfCodecInfo info;
    std::memset(&info, 0, sizeof(info));
    codec->getCodecInfo(&info);
    return true;
}

// The structure is reset at the end, so a second call finds no module and no copy and does
// nothing.
void UcfUnloadCodec(UcfCodecModule* codec) {
    if (codec->module) FreeLibrary(codec->module);
    UcfDeleteExpandedCopy(codec->expandedCopy);
    *codec = UcfCodecModule();
}

std::vector<std::string> UcfScanCodecFolder(const std::string& folder, uint32_t selector1, uint32_t selector2,
                                            uint32_t codecId) {
    std::vector<std::string> names;
    std::string prefix = UcfFolderPrefix(folder);
    // "*.dll" by the platform's module naming.
    std::string pattern = prefix + plat::ModuleNameToNative("*.dll");
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        // In a do-while loop, continue jumps to the condition, so skipping an entry still advances
        // to the next file.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::string path = prefix + found.cFileName;
        std::string temporary;
        if (!UcfExpandIfCompressed(path, &temporary)) continue;
        HMODULE module = LoadLibraryA(temporary.empty() ? path.c_str() : temporary.c_str());
        if (module) {
            auto getInfo = reinterpret_cast<UcfGetCodecInfoFn>(GetProcAddress(module, "UCF_GetCodecInfo"));
            if (getInfo) {
                UcfCodecInfo info;
                std::memset(&info, 0, sizeof(info));
                getInfo(&info);
                // A requested selector other than 2 demands that the plug-in report 1 in that
                // field.
                bool fits = (info.selector1 == 1 || selector1 == 2) && (info.selector2 == 1 || selector2 == 2) &&
                            PlyxCodecIdFits(info.codecId, codecId);
                // Reaching the limit does not end the scan: later plug-ins are still loaded and
                // asked, and only their names are dropped.
                if (fits && names.size() < kUcfMaxScanNames) names.push_back(found.cFileName);
            }
            FreeLibrary(module);
        }
        UcfDeleteExpandedCopy(temporary);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return names;
}
