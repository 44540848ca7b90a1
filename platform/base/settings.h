// The settings root: one folder that holds the registry hives, the drive table and all
// other platform state. It defaults to "$XDG_CONFIG_HOME/dvdsuite" (or
// "~/.config/dvdsuite") and is overridden by the environment variable
// DVDSUITE_SETTINGS_ROOT, which every test sets to a temporary folder.
#pragma once

#include <string>

namespace plat {

inline constexpr const char* kSettingsRootVariable = "DVDSUITE_SETTINGS_ROOT";

// The settings root as a UTF-8 file-system path without a trailing slash. The folder is
// created on first use.
std::string SettingsRoot();

// A path below the settings root ("registry/HKCU.reg" style relative parts).
std::string SettingsPath(const std::string& relative);

}  // namespace plat
