// Loadable modules: LoadLibrary, FreeLibrary, GetModuleHandle, GetProcAddress,
// GetModuleFileName.
//
// Names. A module named "NAME.dll" (or plain "NAME") is the shared object "libNAME.so";
// "NAME.exe" is the program file "NAME"; any other extension stays as it is, so plug-ins
// keep their names ("mmcdrive3.drv"). A native name ("libNAME.so") is taken as it is. File
// names match without regard to ASCII case when no exact match exists.
//
// Search. A name with a folder part is opened as given (Windows-style paths accepted). A
// bare name is looked for in the folder of the module that calls LoadLibrary, then the
// program's folder, then the current folder. The caller is known by its return address, so
// a function that ends in a tail call to LoadLibrary is seen as its own caller.
//
// Handles. An HMODULE is the address the module is mapped at, as on Windows, so
// ModuleOfAddress and GetModuleHandleEx(FROM_ADDRESS) need only dladdr. Modules that the
// dynamic linker loaded with the program are known without LoadLibrary and are never
// unloaded; modules loaded by LoadLibrary are reference counted and unloaded by the last
// FreeLibrary.
//
// The program's own descriptor. The descriptor function of the program (see
// module_descriptor.h) is exported from the executable with the linker option
// --export-dynamic-symbol=DvdSuiteModuleDescriptor, which project_add_module adds for
// KIND PROGRAM. That exports this one symbol only (unlike -rdynamic, which exports every
// symbol of the program and slows start-up), needs no start-up registration, and lets
// dlsym on the program find it the same way as on any library.
//
// LOAD_LIBRARY_AS_DATAFILE is accepted; as resources live in code here, the module is
// loaded normally.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/errors.h"
#include "platform/kernel/module_descriptor.h"

// Callers cast the result to the entry's real type; a pointer to void() converts to any
// function pointer type without a -Wcast-function-type warning.
typedef void (*FARPROC)();

// Resource names: an integer id passed where a name pointer is expected.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#ifdef UNICODE
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#else
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#endif

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_IGNORE_CODE_AUTHZ_LEVEL 0x00000010
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

HMODULE LoadLibraryA(LPCSTR fileName);
HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE reserved, DWORD flags);
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags);
BOOL FreeLibrary(HMODULE module);
HMODULE GetModuleHandleA(LPCSTR moduleName);
HMODULE GetModuleHandleW(LPCWSTR moduleName);
BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module);
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);
// procName is a name or MAKEINTRESOURCEA(ordinal).
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// Returns the length copied (without the terminator); when the buffer is too small the
// path is cut, terminated, nSize is returned and the last error is ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

inline HMODULE LoadLibrary(LPCSTR fileName) { return LoadLibraryA(fileName); }
inline HMODULE LoadLibrary(LPCWSTR fileName) { return LoadLibraryW(fileName); }
inline HMODULE LoadLibraryEx(LPCSTR fileName, HANDLE reserved, DWORD flags) {
    return LoadLibraryExA(fileName, reserved, flags);
}
inline HMODULE LoadLibraryEx(LPCWSTR fileName, HANDLE reserved, DWORD flags) {
    return LoadLibraryExW(fileName, reserved, flags);
}
inline HMODULE GetModuleHandle(LPCSTR moduleName) { return GetModuleHandleA(moduleName); }
inline HMODULE GetModuleHandle(LPCWSTR moduleName) { return GetModuleHandleW(moduleName); }
inline HMODULE GetModuleHandle(std::nullptr_t) { return GetModuleHandleA(nullptr); }
inline BOOL GetModuleHandleEx(DWORD flags, LPCSTR moduleName, HMODULE* module) {
    return GetModuleHandleExA(flags, moduleName, module);
}
inline BOOL GetModuleHandleEx(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
    return GetModuleHandleExW(flags, moduleName, module);
}
inline DWORD GetModuleFileName(HMODULE module, LPSTR fileName, DWORD size) {
    return GetModuleFileNameA(module, fileName, size);
}
inline DWORD GetModuleFileName(HMODULE module, LPWSTR fileName, DWORD size) {
    return GetModuleFileNameW(module, fileName, size);
}

namespace plat {

// The module that holds an address (code or data), or null with ERROR_MOD_NOT_FOUND.
// Does not change the module's reference count.
HMODULE ModuleOfAddress(const void* address);

// What the resource layer needs to know of a loaded module.
struct ModuleInfo {
    const ModuleDescriptor* descriptor = nullptr;  // null: the module has none
    uint64_t serial = 0;       // unique for each load, never reused; keys caches
    std::string path;          // native UTF-8 path of the file
    std::string folder;        // native UTF-8 folder of the file, no trailing '/'
};

// Fills `info` for a loaded module (null = the program). FALSE with ERROR_MOD_NOT_FOUND
// for a handle that is not a loaded module.
BOOL GetModuleInfo(HMODULE module, ModuleInfo* info);

// The native file name a Windows module name stands for ("burnengine.dll" ->
// "libburnengine.so", "mmcdrive3.drv" unchanged); any folder part is kept.
std::string ModuleNameToNative(const std::string& utf8Name);

// Called with the serial of each module as it is unloaded, so caches keyed by it can be
// dropped. At most a few observers; registration lasts for the process.
typedef void (*ModuleUnloadObserver)(uint64_t serial);
void AddModuleUnloadObserver(ModuleUnloadObserver observer);

}  // namespace plat
