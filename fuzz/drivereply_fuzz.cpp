// Drive replies as the drivers parse them. Every command a driver sends goes through the
// recording library's device transport to a scripted device that answers it from the input
// (drivereply_queries.h gives the form). The first input byte picks the driver and the drive's
// model:
//   - the MMC core as mmcdrive3 links it, with its inner capacity and structure reads;
//   - each MMC build as its plug-in (mmcdrive3, mmcdrive2, mmcdrive1, bddrive, mmccommon,
//     mmccdr): start-up, profile and configuration, drive and medium records, the table of
//     contents, sessions, tracks, ATIP, CD-Text, capacities, structures and performance;
//   - each legacy writer plug-in (the Y3, Y1, T1, R1/R2, R3, S2/S3, M1, C1/C2, V2/V4 and P1
//     command sets), through its export ordinals: start-up, block size, drive, medium,
//     session and track records (every track at once too), areas, CD-Text and real track
//     lengths.
// Sleeps are not slept and the device fails commands past a bound, so a driver's polling ends.
#include <cstdlib>

#include "drivers/core/sysutil.h"
#include "fuzz/drivereply_queries.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    // Waits of the plug-ins (each has its own copy of the drivers' core) and of the core
    // linked here are not slept.
    setenv("DVDSUITE_DRIVE_WAIT_MS", "0", 1);
    drvutil::SetSleepMsHook([](DWORD) {});
    if (!drivereply::LoadDrivers(FUZZ_DRIVER_FOLDER)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto& drivers = drivereply::Drivers();
    const drivereply::Driver& d = drivers[data[0] % drivers.size()];
    const drivereply::Model& model = d.models[(data[0] / drivers.size()) % d.models.size()];
    drivereply::Replies replies(data + 1, size - 1);
    drivereply::Drive drive([&replies](const plat::scsi::Request& request,
                                       plat::scsi::Result& result) { replies.Answer(request, result); },
                            model, drivereply::OnScsiBus(d.kind));
    drivereply::RunQueries(d, drive.get());
    return 0;
}
