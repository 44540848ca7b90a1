// Rip benchmark: a whole audio CD (74 minutes by default) ripped through the recording
// library's QKReadCDROM, romdrive and an emulated reader into one WAV file, timed from the
// call to its return, against `cat` of the disc's saved .bin (page cache warm).
//
//   rip_bench SCRATCH_FOLDER [MINUTES] [atapi|scsi]
//   rip_bench rip DISC.cue OUT.wav [atapi|scsi]
//   rip_bench load DISC.cue
//
// DVDSUITE_SETTINGS_ROOT must name a scratch settings folder. The emulated disc keeps no
// samples (its blocks read as silence), so the figure is the driver's and the library's
// path, not the copying of samples held in memory.
// The second form is one whole run for bench/rip_bench.sh: the emulated reader loads the
// audio CD of DISC.cue (its .bin, samples and all) and the whole disc is ripped to OUT.wav;
// it prints the seconds of the rip alone. The third form only loads the disc and exits: the
// test device's share of a whole run, which a real reader does not have.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "burnengine/api/qkapi.h"
#include "platform/scsi/drives.h"
#include "testing/recorder/setup.h"

namespace stdfs = std::filesystem;

namespace {

void WriteText(const std::string& path, const std::string& text) {
    stdfs::create_directories(stdfs::path(path).parent_path());
    std::ofstream(path) << text;
}

bool Run(emurec::Drive& drive, std::vector<uint8_t> cdb, plat::scsi::DataDirection dir, std::vector<uint8_t> data) {
    plat::scsi::Request r;
    std::copy(cdb.begin(), cdb.end(), r.cdb);
    r.cdbLength = (uint8_t)cdb.size();
    r.direction = dir;
    r.data = data.empty() ? nullptr : data.data();
    r.dataLength = (uint32_t)data.size();
    plat::scsi::Result res;
    return drive.Execute(r, res) && res.targetStatus == 0;
}

std::array<uint8_t, 8> Cue(uint8_t ctlAdr, uint8_t tno, uint8_t index, uint8_t form, int64_t lba) {
    const int64_t t = lba + 150;
    return {ctlAdr, tno, index, form, 0, (uint8_t)(t / 4500), (uint8_t)(t / 75 % 60), (uint8_t)(t % 75)};
}

// A closed audio CD of one track of `blocks` blocks, written disc at once.
bool WriteAudioCd(emurec::Drive& drive, uint32_t blocks) {
    using plat::scsi::DataDirection;
    drive.LoadBlank(emurec::MediumKind::CdR, blocks + 6750);
    drive.SetDiscardWrites(true);
    std::vector<uint8_t> page(60, 0);
    page[8] = 0x05;
    page[9] = 0x32;
    page[10] = 0x02;  // session at once
    page[11] = 0x00;  // audio
    page[12] = 0x00;  // 2352-byte blocks
    if (!Run(drive, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}, DataDirection::Out, page)) return false;
    std::vector<uint8_t> cue;
    for (const auto& e : {Cue(0x01, 0, 0, 0x01, -150), Cue(0x01, 1, 0, 0x00, -150), Cue(0x01, 1, 1, 0x00, 0),
                          Cue(0x01, 0xAA, 1, 0x01, blocks)})
        cue.insert(cue.end(), e.begin(), e.end());
    const uint32_t n = (uint32_t)cue.size();
    if (!Run(drive, {0x5D, 0, 0, 0, 0, 0, (uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n, 0}, DataDirection::Out,
             cue))
        return false;
    const uint32_t chunk = 27;
    std::vector<uint8_t> data(chunk * 2352, 0);
    for (int64_t a = -150; a < (int64_t)blocks; a += chunk) {
        const uint32_t count = (uint32_t)std::min<int64_t>(chunk, blocks - a);
        data.resize(count * 2352);
        const uint32_t lba = (uint32_t)a;
        if (!Run(drive, {0x2A, 0, (uint8_t)(lba >> 24), (uint8_t)(lba >> 16), (uint8_t)(lba >> 8), (uint8_t)lba, 0,
                         (uint8_t)(count >> 8), (uint8_t)count, 0},
                 DataDirection::Out, data))
            return false;
    }
    return Run(drive, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::None, {});
}

emurec::DriveProfile ReaderProfile(bool scsi) {
    emurec::DriveProfile profile = emurec::DriveProfile::AllMedia();
    profile.vendor = scsi ? "PLEXTOR" : "DVDSUITE";
    profile.product = scsi ? "CD-ROM PX-40" : "EMU READER";
    profile.bus = scsi ? plat::scsi::BusType::Scsi : plat::scsi::BusType::Atapi;
    profile.vendorCdda = scsi;
    return profile;
}

// Rips blocks [0, blocks) of the disc in `drive` to `wav` through the library; the seconds of
// QKReadCDROM, or a negative number when the reader is not found or the rip fails.
double Rip(const std::shared_ptr<emurec::Drive>& drive, const std::string& root, uint32_t blocks,
           const std::string& wav) {
    std::vector<emurec::DeviceSetup> devices{{"rom0", drive}};
    plat::scsi::RegisterProvider("emu", std::make_shared<emurec::EmuProvider>(devices));
    WriteText(root + "/scsi.ini", "[Options]\nLinuxDevices=0\n");
    WriteText(root + "/drives.ini", "[Drives]\nE=device:emu:rom0\n");
    QKLibHandle* handle = nullptr;
    if (!QKOpen(&handle) || !QKSearchROM(handle, nullptr) || !QKSelectDriveROM(handle, 1)) {
        std::fprintf(stderr, "the emulated reader was not found\n");
        return -1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const BOOL ripped = QKReadCDROM(handle, 0, blocks, wav.c_str(), 0, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    QKClose(handle);
    if (!ripped || stdfs::file_size(wav) != 44ull + (uint64_t)blocks * 2352) {
        std::fprintf(stderr, "the rip failed\n");
        return -1;
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const char* rootVar = std::getenv("DVDSUITE_SETTINGS_ROOT");
    if (argc >= 3 && std::string(argv[1]) == "load") {
        emurec::Drive drive(ReaderProfile(false));
        drive.SetLogDataBudget(0);
        std::string error;
        if (!drive.LoadBinCue(emurec::MediumKind::CdRom, argv[2], &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::printf("loaded\n");
        return 0;
    }
    if (argc >= 4 && std::string(argv[1]) == "rip") {
        if (!rootVar) {
            std::fprintf(stderr, "set DVDSUITE_SETTINGS_ROOT to a scratch folder\n");
            return 2;
        }
        const bool scsi = argc > 4 && std::string(argv[4]) == "scsi";
        auto drive = std::make_shared<emurec::Drive>(ReaderProfile(scsi));
        drive->SetLogDataBudget(0);
        std::string error;
        if (!drive->LoadBinCue(emurec::MediumKind::CdRom, argv[2], &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const auto bin = stdfs::path(argv[2]).replace_extension(".bin");
        const uint32_t blocks = (uint32_t)(stdfs::file_size(bin) / 2352);
        const double seconds = Rip(drive, rootVar, blocks, argv[3]);
        if (seconds < 0) return 1;
        std::printf("rip of %u blocks, %s form: %.3f s\n", blocks, scsi ? "SCSI" : "ATAPI", seconds);
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: rip_bench SCRATCH_FOLDER [MINUTES] [atapi|scsi]\n");
        return 2;
    }
    const char* rootEnv = std::getenv("DVDSUITE_SETTINGS_ROOT");
    if (!rootEnv) {
        std::fprintf(stderr, "set DVDSUITE_SETTINGS_ROOT to a scratch folder\n");
        return 2;
    }
    const std::string scratch = stdfs::absolute(argv[1]).string();
    const uint32_t minutes = argc > 2 ? (uint32_t)std::atoi(argv[2]) : 74;
    const bool scsi = argc > 3 && std::string(argv[3]) == "scsi";
    const uint32_t blocks = minutes * 60 * 75;
    stdfs::create_directories(scratch);

    auto drive = std::make_shared<emurec::Drive>(ReaderProfile(scsi));
    drive->SetLogDataBudget(0);
    if (!WriteAudioCd(*drive, blocks)) {
        std::fprintf(stderr, "the emulated disc could not be written\n");
        return 1;
    }
    const std::string bin = scratch + "/disc.bin", wav = scratch + "/rip.wav";
    std::string error;
    if (!drive->SaveBinCue(bin, scratch + "/disc.cue", &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    drive->ClearLog();
    const double ripSeconds = Rip(drive, rootEnv, blocks, wav);
    if (ripSeconds < 0) return 1;
    // cat of the .bin, twice; the second (page cache warm) counts.
    double catSeconds = 0;
    for (int i = 0; i < 2; ++i) {
        const auto c0 = std::chrono::steady_clock::now();
        if (std::system(("cat '" + bin + "' > /dev/null").c_str()) != 0) return 1;
        catSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
    }
    const double mb = (double)blocks * 2352 / 1e6;
    std::printf("rip of %u min (%.0f MB) through QKReadCDROM, %s form: %.2f s, %.0f MB/s\n", minutes, mb,
                scsi ? "SCSI" : "ATAPI", ripSeconds, mb / ripSeconds);
    std::printf("cat of the .bin: %.2f s, %.0f MB/s; rip/cat time ratio %.2f\n", catSeconds, mb / catSeconds,
                ripSeconds / catSeconds);
    stdfs::remove(wav);
    stdfs::remove(bin);
    return 0;
}
