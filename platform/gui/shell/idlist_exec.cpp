// Lets the kernel's ShellExecuteEx reach items given as item ID lists (SEE_MASK_IDLIST):
// the shell layer, which owns the list format, answers their file-system paths.
#include "platform/gui/shell/shlobj.h"
#include "platform/kernel/module.h"
#include "platform/kernel/process.h"

namespace {
std::wstring PathOfIdList(const void* idList)
{
    wchar_t path[MAX_PATH] = {};
    if (!SHGetPathFromIDListW(static_cast<PCIDLIST_ABSOLUTE>(idList), path))
        return {};
    return path;
}

const bool g_installed = [] {
    // The kernel keeps this resolver for the process: pin the library, so a FreeLibrary of
    // whatever loaded it cannot leave the kernel calling unmapped code.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&PathOfIdList), &self);
    plat::SetShellIdListResolver(PathOfIdList);
    return true;
}();
}  // namespace
