// Writes the drivereply target's seeds: each driver with each of its models runs its queries on
// the emulated recorder (a blank CD-R, a closed CD of an audio and a data track with CD-Text,
// a closed DVD-ROM, a blank DVD+R, a blank BD-R; the legacy writers as the older writer models
// the recorder knows) and every answer the recorder gives is written down in the target's
// form, behind the first byte that picks the driver and model. A run of the target on a seed
// then meets the recorder's answers again, until the input is changed (a seed holds at most
// 64 KiB of them, each data answer at most 2 KiB).
// Usage: drivereply_seeds OUTDIR
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "drivers/core/sysutil.h"
#include "fuzz/drivereply_queries.h"
#include "fuzz/fuzz_support.h"
#include "testing/recorder/legacy_models.h"
#include "testing/recorder/recorder.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMostInput = 64 * 1024;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "drivereply_seeds: %s\n", what.c_str());
    std::exit(1);
}

// A closed CD of one audio and one Mode 1 track (300 blocks each) with disc and track CD-Text.
void WriteCd(const fs::path& folder) {
    std::vector<char> sectors(600 * 2352, 0);
    for (int s = 300; s < 600; ++s) {
        char* b = sectors.data() + s * 2352;
        for (int i = 1; i < 11; ++i) b[i] = static_cast<char>(0xFF);
        b[15] = 1;
        for (int i = 16; i < 2064; ++i) b[i] = static_cast<char>(s + i);
    }
    for (int s = 0; s < 300; ++s)
        for (int i = 0; i < 2352; ++i) sectors[s * 2352 + i] = static_cast<char>((i * 7 + s) & 0x7F);
    std::ofstream(folder / "cd.bin", std::ios::binary).write(sectors.data(), static_cast<std::streamsize>(sectors.size()));
    std::ofstream(folder / "cd.cue") << "CATALOG 4006381333931\nPERFORMER \"Band\"\nTITLE \"Album\"\n"
                                        "FILE \"cd.bin\" BINARY\n  TRACK 01 AUDIO\n    TITLE \"First\"\n"
                                        "    PERFORMER \"Singer\"\n    ISRC JPRIC9600002\n    INDEX 01 00:00:00\n"
                                        "  TRACK 02 MODE1/2352\n    TITLE \"Data\"\n    INDEX 01 00:04:00\n";
    std::vector<char> image(600 * 2048, 0x11);
    std::ofstream(folder / "dvd.iso", std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
}

enum class Medium { BlankCdR, ClosedCd, ClosedDvd, BlankDvdPlusR, BlankBdR };

bool Load(emurec::Drive& drive, Medium medium, const fs::path& folder) {
    std::string error;
    switch (medium) {
        case Medium::BlankCdR: drive.LoadBlank(emurec::MediumKind::CdR); return true;
        case Medium::ClosedCd: return drive.LoadBinCue(emurec::MediumKind::CdR, (folder / "cd.cue").string(), &error);
        case Medium::ClosedDvd: return drive.LoadImage(emurec::MediumKind::DvdRom, (folder / "dvd.iso").string(), &error);
        case Medium::BlankDvdPlusR: drive.LoadBlank(emurec::MediumKind::DvdPlusR); return true;
        case Medium::BlankBdR: drive.LoadBlank(emurec::MediumKind::BdR); return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) Fail("usage: drivereply_seeds OUTDIR");
    const fs::path out = argv[1];
    fs::create_directories(out);
    fuzz::Root();
    setenv("DVDSUITE_DRIVE_WAIT_MS", "0", 1);
    drvutil::SetSleepMsHook([](DWORD) {});
    if (!drivereply::LoadDrivers(FUZZ_DRIVER_FOLDER)) Fail("a driver plug-in is missing");
    const fs::path media = fs::temp_directory_path() / ("drivereply_seeds." + std::to_string(getpid()));
    fs::create_directories(media);
    WriteCd(media);
    const auto& drivers = drivereply::Drivers();
    int written = 0;
    for (size_t index = 0; index < drivers.size(); ++index) {
        const drivereply::Driver& d = drivers[index];
        const bool legacy = d.kind == drivereply::Kind::LegacyPlugin;
        for (size_t m = 0; m < d.models.size() && index + drivers.size() * m < 256; ++m) {
            const drivereply::Model& model = d.models[m];
            const std::vector<Medium> mediums =
                legacy ? std::vector<Medium>{Medium::BlankCdR, Medium::ClosedCd}
                       : std::vector<Medium>{Medium::BlankCdR, Medium::ClosedCd, Medium::ClosedDvd,
                                             Medium::BlankDvdPlusR, Medium::BlankBdR};
            for (Medium medium : mediums) {
                std::shared_ptr<emurec::Drive> recorder;
                if (legacy) {
                    recorder = emurec::MakeLegacyWriter(model.product);
                } else {
                    emurec::DriveProfile profile = emurec::DriveProfile::AllMedia();
                    profile.vendor = model.vendor;
                    profile.product = model.product;
                    recorder = std::make_shared<emurec::Drive>(profile);
                }
                if (!Load(*recorder, medium, media)) Fail("cannot load a medium");
                std::vector<uint8_t> input = {static_cast<uint8_t>(index + drivers.size() * m)};
                drivereply::Drive drive(
                    [&](const plat::scsi::Request& request, plat::scsi::Result& result) {
                        recorder->Execute(request, result);
                        // A seed of at most 64 KiB: the answers past it are read as zeros.
                        if (input.size() < kMostInput) drivereply::AppendReply(input, request, result, 2048);
                    },
                    model, drivereply::OnScsiBus(d.kind));
                drivereply::RunQueries(d, drive.get());
                char name[64];
                std::snprintf(name, sizeof name, "driver%02zu-model%zu-medium%d", index, m, static_cast<int>(medium));
                std::ofstream(out / name, std::ios::binary)
                    .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
                ++written;
            }
        }
    }
    fs::remove_all(media);
    std::printf("drivereply_seeds: %d seeds in %s\n", written, out.string().c_str());
    return 0;
}
