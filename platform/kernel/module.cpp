// Loadable modules over dlopen. See module.h for the naming, search and handle rules.
//
// Locking: the module list has its own mutex, and no dl* call that may run a module's
// constructors or destructors (dlopen, dlclose) is made while it is held, so a module whose
// start-up code calls LoadLibrary or GetModuleHandle cannot deadlock against another thread.
#include "platform/kernel/module.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/text.h"
#include "platform/kernel/path.h"

namespace plat {
namespace {

struct Record {
    void* dl = nullptr;           // dlopen handle (one reference held by this record)
    uint64_t serial = 0;
    std::string path;             // native path
    const ModuleDescriptor* descriptor = nullptr;
    int loadCount = 0;            // outstanding LoadLibrary / GetModuleHandleEx references
    bool pinned = false;          // loaded with the program, or pinned: never unloaded
};

std::mutex g_mutex;
std::map<uintptr_t, Record> g_modules;  // by base address (the HMODULE)
std::atomic<uint64_t> g_nextSerial{1};

std::mutex g_observerMutex;
std::vector<ModuleUnloadObserver> g_observers;

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) return resolved;
    return path;
}

const std::string& ProgramPath() {
    static const std::string path = [] {
        char buffer[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }();
    return path;
}

// The mapping base of the object a dlopen handle stands for: the dynamic section lies in
// the object, and dladdr reports the object's base for any address inside it.
uintptr_t BaseOfDlHandle(void* dl) {
    struct link_map* map = nullptr;
    if (!dl || dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_ld) return 0;
    Dl_info info{};
    if (!dladdr(map->l_ld, &info)) return 0;
    return reinterpret_cast<uintptr_t>(info.dli_fbase);
}

uintptr_t ProgramBase() {
    static const uintptr_t base = BaseOfDlHandle(dlopen(nullptr, RTLD_LAZY));
    return base;
}

// The descriptor a module exports itself (a dependency's descriptor does not count).
const ModuleDescriptor* FindDescriptor(void* dl, uintptr_t base) {
    void* symbol = dlsym(dl, kModuleDescriptorSymbol);
    if (!symbol) return nullptr;
    Dl_info info{};
    if (!dladdr(symbol, &info) || reinterpret_cast<uintptr_t>(info.dli_fbase) != base)
        return nullptr;
    auto function = reinterpret_cast<ModuleDescriptorFunction>(symbol);
    const ModuleDescriptor* descriptor = function();
    if (!descriptor || descriptor->magic != kModuleDescriptorMagic ||
        descriptor->version != kModuleDescriptorVersion)
        return nullptr;
    return descriptor;
}

// Builds a record for a module the dynamic linker already holds (the program, its
// libraries, or a module loaded by someone else). Returns false when `base` is not the
// base of a loaded object. Called without the lock held.
bool DescribeLoadedObject(uintptr_t base, Record* record) {
    if (base == 0) return false;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(base), &info) ||
        reinterpret_cast<uintptr_t>(info.dli_fbase) != base)
        return false;
    if (base == ProgramBase()) {
        record->dl = dlopen(nullptr, RTLD_LAZY);
        record->path = ProgramPath();
    } else {
        if (!info.dli_fname || !*info.dli_fname) return false;
        record->dl = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
        record->path = RealPath(info.dli_fname);
    }
    if (!record->dl) return false;
    record->descriptor = FindDescriptor(record->dl, base);
    record->pinned = true;
    record->serial = g_nextSerial++;
    return true;
}

// Runs `use` on the record of a module, creating the record for an object the dynamic
// linker loaded by itself. Returns false (last error ERROR_MOD_NOT_FOUND) for anything else.
template <class F>
bool WithRecord(HMODULE module, F use) {
    uintptr_t base = module ? reinterpret_cast<uintptr_t>(module) : ProgramBase();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto found = g_modules.find(base);
        if (found != g_modules.end()) {
            use(base, found->second);
            return true;
        }
    }
    Record fresh;
    if (!DescribeLoadedObject(base, &fresh)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    auto inserted = g_modules.emplace(base, fresh);
    // A record made meanwhile by another thread wins; the spare reference of a loaded
    // object is harmless (that object is never unloaded).
    use(base, inserted.first->second);
    return true;
}

void NotifyUnload(uint64_t serial) {
    std::vector<ModuleUnloadObserver> observers;
    {
        std::lock_guard<std::mutex> lock(g_observerMutex);
        observers = g_observers;
    }
    for (auto observer : observers) observer(serial);
}

// ---- names and files ----

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file `name` in `folder`, matched exactly or else without regard to ASCII case.
std::string FindInFolder(const std::string& folder, const std::string& name) {
    std::string exact = folder == "/" ? "/" + name : folder + "/" + name;
    if (IsRegularFile(exact)) return exact;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return {};
    std::string match;
    while (struct dirent* entry = readdir(dir)) {
        if (CompareNoCaseAscii(std::string_view(entry->d_name), name) == 0) {
            std::string candidate = folder == "/" ? "/" + std::string(entry->d_name)
                                                  : folder + "/" + entry->d_name;
            if (IsRegularFile(candidate)) {
                match = candidate;
                break;
            }
        }
    }
    closedir(dir);
    return match;
}

// Checks that a file is a shared object this process can load, before dlopen sees it.
DWORD CheckModuleFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_MOD_NOT_FOUND;
    unsigned char header[sizeof(ElfW(Ehdr))] = {};
    ssize_t n = read(fd, header, sizeof(header));
    close(fd);
    if (n != static_cast<ssize_t>(sizeof(header))) return ERROR_BAD_FORMAT;
    if (memcmp(header, ELFMAG, SELFMAG) != 0) return ERROR_BAD_FORMAT;
    ElfW(Ehdr) ehdr;
    memcpy(&ehdr, header, sizeof(ehdr));
#if __SIZEOF_POINTER__ == 8
    if (ehdr.e_ident[EI_CLASS] != ELFCLASS64) return ERROR_BAD_FORMAT;
#else
    if (ehdr.e_ident[EI_CLASS] != ELFCLASS32) return ERROR_BAD_FORMAT;
#endif
    ElfW(Ehdr) self;
    memcpy(&self, reinterpret_cast<const void*>(ProgramBase()), sizeof(self));
    if (ehdr.e_machine != self.e_machine || ehdr.e_type != ET_DYN) return ERROR_BAD_FORMAT;
    return ERROR_SUCCESS;
}

DWORD DlErrorToWin32(const char* message) {
    std::string text = message ? message : "";
    if (text.find("cannot open shared object") != std::string::npos) return ERROR_MOD_NOT_FOUND;
    if (text.find("undefined symbol") != std::string::npos) return ERROR_PROC_NOT_FOUND;
    return ERROR_BAD_FORMAT;
}

BOOL ModuleHandleEx(DWORD flags, HMODULE found, HMODULE* module);

bool IsBareName(std::wstring_view name) {
    return name.find_first_of(L"\\/:") == std::wstring_view::npos;
}

// The native form of a module name: a bare name stays a bare file name (searched later),
// anything with a folder or drive part goes through the Windows path mapping. "" with the
// last error set when the path cannot be mapped.
// `literal` receives the path as given, before the module naming rule.
std::string NativeModuleName(std::wstring_view name, std::string* literal = nullptr) {
    if (name.empty()) return {};
    std::string native = IsBareName(name) ? WideToUtf8(name) : ToNativePath(name);
    if (literal) *literal = native;
    if (native.empty()) return {};
    return ModuleNameToNative(native);
}

HMODULE LoadModule(std::wstring_view windowsName, const void* caller) {
    if (windowsName.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string literal;
    std::string native = NativeModuleName(windowsName, &literal);
    if (native.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::string path;
    if (native.find('/') != std::string::npos) {
        path = FindInFolder(FolderOf(native), BaseNameOf(native));
        // A file named exactly as given (the program's own path has no ".exe" here).
        if (path.empty() && literal != native)
            path = FindInFolder(FolderOf(literal), BaseNameOf(literal));
    } else {
        std::vector<std::string> folders;
        Dl_info info{};
        if (caller && dladdr(caller, &info)) {
            uintptr_t base = reinterpret_cast<uintptr_t>(info.dli_fbase);
            if (base == ProgramBase())
                folders.push_back(FolderOf(ProgramPath()));
            else if (info.dli_fname && *info.dli_fname)
                folders.push_back(FolderOf(RealPath(info.dli_fname)));
        }
        folders.push_back(FolderOf(ProgramPath()));
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof(cwd))) folders.push_back(cwd);
        for (const auto& folder : folders) {
            path = FindInFolder(folder, native);
            if (!path.empty()) break;
        }
    }
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    path = RealPath(path);
    if (path == RealPath(ProgramPath())) {
        // The program is loaded already and cannot be loaded twice: hand out its handle.
        HMODULE program = reinterpret_cast<HMODULE>(ProgramBase());
        HMODULE result = nullptr;
        if (!ModuleHandleEx(0, program, &result)) return nullptr;
        return result;
    }
    if (DWORD error = CheckModuleFile(path)) {
        SetLastError(error);
        return nullptr;
    }
    dlerror();
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        SetLastError(DlErrorToWin32(dlerror()));
        return nullptr;
    }
    uintptr_t base = BaseOfDlHandle(dl);
    if (!base) {
        dlclose(dl);
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    const ModuleDescriptor* descriptor = FindDescriptor(dl, base);
    bool spare = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto found = g_modules.find(base);
        if (found != g_modules.end()) {
            ++found->second.loadCount;
            spare = true;
        } else {
            Record record;
            record.dl = dl;
            record.serial = g_nextSerial++;
            record.path = path;
            record.descriptor = descriptor;
            record.loadCount = 1;
            g_modules.emplace(base, record);
        }
    }
    if (spare) dlclose(dl);  // the record keeps its own reference
    return reinterpret_cast<HMODULE>(base);
}

struct FindByName {
    std::string wanted;  // lower-case native file name
    uintptr_t base = 0;
};

int MatchLoadedObject(struct dl_phdr_info* info, size_t, void* data) {
    auto* find = static_cast<FindByName*>(data);
    std::string name = info->dlpi_name ? info->dlpi_name : "";
    bool isProgram = name.empty();
    if (isProgram) name = ProgramPath();
    if (LowerAscii(BaseNameOf(name)) != find->wanted) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
        Dl_info dl{};
        if (dladdr(reinterpret_cast<void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr), &dl)) {
            find->base = reinterpret_cast<uintptr_t>(dl.dli_fbase);
            return 1;
        }
        break;
    }
    return 0;
}

HMODULE FindLoadedModule(std::wstring_view windowsName) {
    std::string native = NativeModuleName(windowsName);
    if (native.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    FindByName find;
    if (native.find('/') != std::string::npos) {
        // A path names one file: compare whole resolved paths.
        std::string wanted = RealPath(native);
        std::lock_guard<std::mutex> lock(g_mutex);
        for (auto& [base, record] : g_modules)
            if (record.path == wanted) return reinterpret_cast<HMODULE>(base);
        find.wanted = LowerAscii(BaseNameOf(wanted));
        // Loaded objects are compared by file name below, then checked by path.
    } else {
        find.wanted = LowerAscii(native);
        std::lock_guard<std::mutex> lock(g_mutex);
        for (auto& [base, record] : g_modules)
            if (LowerAscii(BaseNameOf(record.path)) == find.wanted)
                return reinterpret_cast<HMODULE>(base);
    }
    dl_iterate_phdr(MatchLoadedObject, &find);
    if (find.base) {
        ModuleInfo info;
        if (native.find('/') == std::string::npos ||
            (GetModuleInfo(reinterpret_cast<HMODULE>(find.base), &info) &&
             info.path == RealPath(native)))
            return reinterpret_cast<HMODULE>(find.base);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL ModuleHandleEx(DWORD flags, HMODULE found, HMODULE* module) {
    if (!found) return FALSE;
    bool ok = WithRecord(found, [&](uintptr_t, Record& record) {
        if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN)
            record.pinned = true;
        else if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))
            ++record.loadCount;
    });
    if (!ok) return FALSE;
    *module = found;
    return TRUE;
}

bool ValidHandleExFlags(DWORD flags) {
    const DWORD known = GET_MODULE_HANDLE_EX_FLAG_PIN |
                        GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
    if (flags & ~known) return false;
    return !((flags & GET_MODULE_HANDLE_EX_FLAG_PIN) &&
             (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT));
}

bool ModulePath(HMODULE module, std::string* path) {
    if (!module) {
        *path = ProgramPath();
        return !path->empty() || (SetLastError(ERROR_MOD_NOT_FOUND), false);
    }
    return WithRecord(module, [&](uintptr_t, Record& record) { *path = record.path; });
}

template <class C>
DWORD CopyTruncated(const std::basic_string<C>& text, C* buffer, DWORD size) {
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (text.size() < size) {
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
        return static_cast<DWORD>(text.size());
    }
    std::copy(text.begin(), text.begin() + (size - 1), buffer);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

}  // namespace

HMODULE ModuleOfAddress(const void* address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fbase) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return static_cast<HMODULE>(info.dli_fbase);
}

BOOL GetModuleInfo(HMODULE module, ModuleInfo* info) {
    if (!info) return Fail(ERROR_INVALID_PARAMETER);
    return WithRecord(module, [&](uintptr_t, Record& record) {
        info->descriptor = record.descriptor;
        info->serial = record.serial;
        info->path = record.path;
        info->folder = FolderOf(record.path);
    }) ? TRUE : FALSE;
}

std::string ModuleNameToNative(const std::string& utf8Name) {
    size_t slash = utf8Name.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : utf8Name.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? utf8Name : utf8Name.substr(slash + 1);
    size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : LowerAscii(name.substr(dot));
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    if (name.empty()) return utf8Name;
    // Native names pass through: "libX.so", "libX.so.1".
    if (LowerAscii(name).rfind("lib", 0) == 0 &&
        (extension == ".so" || LowerAscii(name).find(".so.") != std::string::npos))
        return utf8Name;
    if (dot == std::string::npos || extension == ".dll") return folder + "lib" + stem + ".so";
    if (extension == ".exe") return folder + stem;
    if (dot == name.size() - 1) return folder + "lib" + stem + ".so";  // "NAME." = no extension
    return utf8Name;
}

void AddModuleUnloadObserver(ModuleUnloadObserver observer) {
    if (!observer) return;
    std::lock_guard<std::mutex> lock(g_observerMutex);
    if (std::find(g_observers.begin(), g_observers.end(), observer) == g_observers.end())
        g_observers.push_back(observer);
}

}  // namespace plat

using namespace plat;

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (!fileName) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    return LoadModule(AnsiToWide(fileName), __builtin_return_address(0));
}

HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (!fileName) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    return LoadModule(fileName, __builtin_return_address(0));
}

HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE reserved, DWORD flags) {
    (void)flags;
    if (!fileName || reserved) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    return LoadModule(AnsiToWide(fileName), __builtin_return_address(0));
}

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags) {
    (void)flags;
    if (!fileName || reserved) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    return LoadModule(fileName, __builtin_return_address(0));
}

BOOL FreeLibrary(HMODULE module) {
    if (!module) return Fail(ERROR_INVALID_HANDLE);
    void* unload = nullptr;
    uint64_t serial = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto found = g_modules.find(reinterpret_cast<uintptr_t>(module));
        if (found == g_modules.end()) {
            // A module the dynamic linker loaded by itself is valid but never unloaded.
            Dl_info info{};
            if (dladdr(module, &info) && info.dli_fbase == static_cast<void*>(module))
                return TRUE;
            return Fail(ERROR_INVALID_HANDLE);
        }
        Record& record = found->second;
        if (record.loadCount > 0) --record.loadCount;
        if (record.loadCount == 0 && !record.pinned) {
            unload = record.dl;
            serial = record.serial;
            g_modules.erase(found);
        }
    }
    if (unload) {
        NotifyUnload(serial);
        dlclose(unload);
    }
    return TRUE;
}

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    if (!moduleName) return reinterpret_cast<HMODULE>(ProgramBase());
    return FindLoadedModule(AnsiToWide(moduleName));
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    if (!moduleName) return reinterpret_cast<HMODULE>(ProgramBase());
    return FindLoadedModule(moduleName);
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module) {
    if (!module) return Fail(ERROR_INVALID_PARAMETER);
    *module = nullptr;
    if (!ValidHandleExFlags(flags)) return Fail(ERROR_INVALID_PARAMETER);
    HMODULE found = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
                        ? ModuleOfAddress(moduleName)
                        : GetModuleHandleA(moduleName);
    return ModuleHandleEx(flags, found, module);
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
    if (!module) return Fail(ERROR_INVALID_PARAMETER);
    *module = nullptr;
    if (!ValidHandleExFlags(flags)) return Fail(ERROR_INVALID_PARAMETER);
    HMODULE found = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
                        ? ModuleOfAddress(moduleName)
                        : GetModuleHandleW(moduleName);
    return ModuleHandleEx(flags, found, module);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (!procName) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    const ModuleDescriptor* descriptor = nullptr;
    void* dl = nullptr;
    uintptr_t base = 0;
    if (!WithRecord(module, [&](uintptr_t b, Record& record) {
            descriptor = record.descriptor;
            dl = record.dl;
            base = b;
        }))
        return nullptr;
    const ModuleExportTable* exports = descriptor ? descriptor->exports : nullptr;
    if (IS_INTRESOURCE(procName)) {
        WORD ordinal = LOWORD(reinterpret_cast<ULONG_PTR>(procName));
        if (exports && ordinal != 0)
            for (size_t i = 0; i < exports->count; ++i)
                if (exports->rows[i].ordinal == ordinal)
                    return reinterpret_cast<FARPROC>(exports->rows[i].address());
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (exports)
        for (size_t i = 0; i < exports->count; ++i)
            if (exports->rows[i].name && strcmp(exports->rows[i].name, procName) == 0)
                return reinterpret_cast<FARPROC>(exports->rows[i].address());
    // Plain C exports of the module itself; a symbol that only a dependency defines is not
    // this module's export.
    if (*procName) {
        void* symbol = dlsym(dl, procName);
        Dl_info info{};
        if (symbol && dladdr(symbol, &info) && reinterpret_cast<uintptr_t>(info.dli_fbase) == base)
            return reinterpret_cast<FARPROC>(symbol);
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    if (!fileName && size) return Fail(ERROR_INVALID_PARAMETER), 0;
    std::string path;
    if (!ModulePath(module, &path)) return 0;
    return CopyTruncated(WideToAnsi(ToWindowsPath(path)), fileName, size);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    if (!fileName && size) return Fail(ERROR_INVALID_PARAMETER), 0;
    std::string path;
    if (!ModulePath(module, &path)) return 0;
    return CopyTruncated(ToWindowsPath(path), fileName, size);
}
