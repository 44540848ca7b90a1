#include "platform/base/settings.h"

#include <cstdlib>
#include <filesystem>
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
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    return root;
}

std::string SettingsPath(const std::string& relative) {
    return SettingsRoot() + "/" + relative;
}

}  // namespace plat
