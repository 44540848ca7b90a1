// Write benchmark: one image file written through the recording library, the MMC driver and
// the emulated recorder (a blank DVD-R whose store keeps nothing), timed from QKWriteCD's
// call to its return. write_bench.sh compares the rate with reading the file by `cat`.
//
//   write_bench IMAGE MMCDRIVE3_PLUGIN
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "burnengine/api/handle.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/drive/driverregistry.h"
#include "burnengine/image/track/filetrack.h"
#include "burnengine/image/track/tracklist.h"
#include "platform/scsi/drives.h"
#include "testing/recorder/setup.h"

namespace stdfs = std::filesystem;

namespace {

std::string WinPath(const std::string& native) {
    std::string text = "C:" + native;
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

void WriteText(const std::string& path, const std::string& text) {
    stdfs::create_directories(stdfs::path(path).parent_path());
    std::ofstream(path) << text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: write_bench IMAGE MMCDRIVE3_PLUGIN\n");
        return 2;
    }
    const std::string image = stdfs::absolute(argv[1]).string();
    const char* rootEnv = std::getenv("DVDSUITE_SETTINGS_ROOT");
    if (!rootEnv) {
        std::fprintf(stderr, "set DVDSUITE_SETTINGS_ROOT to a scratch folder\n");
        return 2;
    }
    const std::string root = rootEnv;
    const std::string drivers = root + "/drivers", host = root + "/host";
    stdfs::create_directories(drivers);
    stdfs::copy_file(argv[2], drivers + "/mmcdrive3.drv", stdfs::copy_options::overwrite_existing);
    WriteText(host + "/REVORIVE9.INI", "[General]\nUseCDRVLDRV=1\n");
    emurec::DriveProfile profile = emurec::DriveProfile::AllMedia();
    profile.vendor = "Optiarc ";
    profile.product = "DVD RW AD-5910A";
    auto drive = std::make_shared<emurec::Drive>(profile);
    drive->SetLogDataBudget(0);
    std::vector<emurec::DeviceSetup> devices{{"emu1", drive}};
    plat::scsi::RegisterProvider("emu", std::make_shared<emurec::EmuProvider>(devices));
    WriteText(root + "/scsi.ini", "[Options]\nLinuxDevices=0\n");
    WriteText(root + "/drives.ini", "[Drives]\nF=device:emu:emu1\n");

    QKLibHandle* handle = nullptr;
    if (!QKOpen(&handle)) return 1;
    CDriverRegistry* registry = handle->writerRegistry;
    registry->SetLibraryFolder(WinPath(drivers) + "\\");
    registry->SetHostFolder(WinPath(host) + "\\");
    registry->EnumerateDrivers();
    registry->SetHostFolder(WinPath(host) + "\\");
    if (registry->SearchDevices(0, 0xFFFF, nullptr) != 1 || !QKSelectDrive(handle, 1)) {
        std::fprintf(stderr, "the emulated recorder was not found\n");
        return 1;
    }
    handle->writer->Context()->driveType = 160;
    drive->LoadBlank(emurec::MediumKind::DvdR);
    drive->SetDiscardWrites(true);

    auto* track = new CFileTrack();
    if (track->Init(WinPath(image).c_str()) != 0) {
        std::fprintf(stderr, "cannot use %s as a track of 2048-byte blocks\n", image.c_str());
        return 1;
    }
    track->SetMode(0);
    handle->trackList->InsertTrack(0, track);
    handle->trackList->SetWriteMode(0);
    QKWriteParam param{};
    param.mode = 1;
    param.flags = 0x04;
    param.speed = 255;
    param.cacheData = param.cacheVideoCD = param.cacheOther = 1;
    const auto start = std::chrono::steady_clock::now();
    const BOOL ok = QKWriteCD(handle, &param);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double megabytes = static_cast<double>(stdfs::file_size(image)) / (1024.0 * 1024.0);
    if (!ok) {
        std::fprintf(stderr, "write failed: error %u\n", QKGetDLLLastError(handle, nullptr, nullptr, nullptr));
        return 1;
    }
    // A write that leaves the disc open is no finished disc, however fast it was.
    if (!drive->GetMedium().complete) {
        std::fprintf(stderr, "the disc was left open after %.2f s\n", seconds);
        return 1;
    }
    std::printf("write_bench: %.0f MiB in %.2f s = %.1f MiB/s, disc closed\n", megabytes, seconds, megabytes / seconds);
    QKClose(handle);
    plat::scsi::RegisterProvider("emu", nullptr);
    return 0;
}
