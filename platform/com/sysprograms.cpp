// Stand-ins for the system folder's programs.
#include "platform/com/sysprograms.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/kernel/path.h"
#include "platform/kernel/system.h"

namespace plat {

namespace {
std::string FolderOfThisLibrary() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&EnsureSystemRegsvr32), &info) || !info.dli_fname) return {};
    std::error_code ec;
    auto path = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::string() : path.parent_path().string();
}
}  // namespace

BOOL EnsureSystemRegsvr32() {
    const std::string folder = FolderOfThisLibrary();
    if (folder.empty()) return FALSE;
    const std::string program = folder + "/regsvr32";
    if (::access(program.c_str(), X_OK) != 0) return FALSE;
    wchar_t system[MAX_PATH + 1];
    UINT n = GetSystemDirectoryW(system, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return FALSE;
    const std::string link = ToNativePath(std::wstring_view(system, n)) + "/Regsvr32.exe";
    std::error_code ec;
    if (std::filesystem::is_symlink(link, ec)) {
        if (std::filesystem::read_symlink(link, ec) == program) return TRUE;
        std::filesystem::remove(link, ec);
    } else if (std::filesystem::exists(link, ec)) {
        return TRUE;  // a program put there by other means stays
    }
    std::filesystem::create_symlink(program, link, ec);
    return ec ? FALSE : TRUE;
}

}  // namespace plat
