#include "burnengine/drive/devaccess.h"

#include <cctype>
#include <map>
#include <mutex>

#include "drivers/core/utility.h"
#include "platform/kernel/module.h"

std::string ModuleSibling(HMODULE module, const char* name) {
    char folder[MAX_PATH * 2] = {};
    drvcore::GetModuleFolder(module, folder, sizeof(folder));
    return std::string(folder) + name;
}

namespace {

template <class Fn>
void Bind(HMODULE module, int ordinal, Fn& entry) {
    entry = reinterpret_cast<Fn>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
}

}  // namespace

const DevAccessLibrary* LoadDevAccessLibrary(HMODULE libraryModule) {
    static std::mutex lock;
    static std::map<std::string, DevAccessLibrary> loaded;
    std::string path = ModuleSibling(libraryModule, "cdrvlvsd.dll");
    std::lock_guard<std::mutex> guard(lock);
    auto found = loaded.find(path);
    if (found != loaded.end()) return &found->second;
    // Kept loaded for the rest of the process: transports and the drive hider hold its
    // entry points for as long as they live.
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) return nullptr;
    DevAccessLibrary lib = {};
    Bind(module, 2, lib.hide);
    Bind(module, 3, lib.show);
    Bind(module, 5, lib.deviceList);
    Bind(module, 6, lib.openDevice);
    Bind(module, 7, lib.execute);
    Bind(module, 8, lib.closeDevice);
    Bind(module, 9, lib.driveLetter);
    Bind(module, 11, lib.executeByLetter);
    Bind(module, 14, lib.isDriverService);
    return &loaded.emplace(path, lib).first->second;
}

int DevAccessNumberOfLetter(const DevAccessLibrary* lib, char letter) {
    if (!lib || !lib->driveLetter) return -1;
    int wanted = std::toupper(static_cast<unsigned char>(letter));
    for (int n = 0; n < 32; ++n)
        if (std::toupper(lib->driveLetter(static_cast<BYTE>(n))) == wanted) return n;
    return -1;
}
