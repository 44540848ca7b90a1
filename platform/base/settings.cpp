#include "platform/base/settings.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace plat {

std::string SettingsRoot() {
    std::string root;
    if (const char* env = std::getenv(kSettingsRootVariable); env && *env) {
        root = env;
    } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        root = std::string(xdg) + "/dvdsuite";
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        root = std::string(home) + "/.config/dvdsuite";
    } else {
        root = "/tmp/dvdsuite";
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // The folder is made once per root and process: every settings look-up passes here,
    // some of them once per drive command, and each creation check costs a system call.
    // Never destroyed, so a look-up during process exit stays valid.
    static std::mutex& lock = *new std::mutex;
    static std::string& made = *new std::string;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (made == root) return root;
    }
    std::error_code ec;
    if (std::filesystem::create_directories(root, ec) || std::filesystem::is_directory(root, ec)) {
        std::lock_guard<std::mutex> guard(lock);
        made = root;
    }
    return root;
}

std::string SettingsPath(const std::string& relative) {
    return SettingsRoot() + "/" + relative;
}

}  // namespace plat
