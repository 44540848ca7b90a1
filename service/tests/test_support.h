// Helpers shared by the service's tests: the per-process settings root, text files, and
// drive tables over in-process devices.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/scsi/drives.h"

namespace svctest {

inline std::string TestRoot() { return std::getenv("DVDSUITE_TEST_ROOT"); }

inline void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A drive table of its own: no machine drives, `lines` under [Drives].
inline void UseDrives(const std::string& lines) {
    WriteText(TestRoot() + "/scsi.ini", "[Options]\nLinuxDevices=0\n");
    WriteText(TestRoot() + "/drives.ini", "[Drives]\n" + lines);
    plat::scsi::RefreshDrives();
}

inline void ForgetDrives() {
    std::error_code ec;
    std::filesystem::remove(TestRoot() + "/scsi.ini", ec);
    std::filesystem::remove(TestRoot() + "/drives.ini", ec);
    plat::scsi::SetLinuxProvider(nullptr);
    plat::scsi::RefreshDrives();
}

}  // namespace svctest
