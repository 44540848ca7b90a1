#include "platform/scsi/cdrvlvsd.h"

#include "platform/kernel/module_descriptor.h"
#include "platform/scsi/drives.h"

#define CDRV_EXPORT extern "C" __attribute__((visibility("default")))

using namespace plat::scsi;

namespace {

BYTE Run(const std::shared_ptr<Device>& device, SRB_ExecSCSICmd* srb) {
    if (!device) {
        srb->SRB_HaStat = HASTAT_SEL_TO;
        srb->SRB_TargStat = 0;
        srb->SRB_Status = SS_ERR;
    } else {
        AspiExecute(*device, srb);
    }
    // The caller may still have asked for an event or a post routine.
    AspiNotify(srb);
    return srb->SRB_Status;
}

}  // namespace

CDRV_EXPORT int CdrvHideDevice(BYTE device, BYTE, BYTE) { return FindDriveByNumber(device, nullptr) ? 1 : 0; }

CDRV_EXPORT int CdrvShowDevice(BYTE device, BYTE, BYTE) { return FindDriveByNumber(device, nullptr) ? 1 : 0; }

CDRV_EXPORT int CdrvGetDeviceList(BYTE* records, int max) {
    if (!records || max <= 0) return 0;
    if (max > 32) max = 32;
    int count = 0;
    for (const auto& drive : Drives()) {
        if (count >= max) break;
        BYTE* r = records + 4 * count;
        r[0] = static_cast<BYTE>(drive.letter);
        r[1] = drive.number;
        r[2] = 0;
        r[3] = 0;
        ++count;
    }
    return count;
}

CDRV_EXPORT int CdrvOpenDevice(BYTE device) {
    OpticalDrive drive;
    if (!FindDriveByNumber(device, &drive)) return 0;
    return OpenDrive(drive.letter) ? 1 : 0;
}

CDRV_EXPORT int CdrvCloseDevice(BYTE device) { return FindDriveByNumber(device, nullptr) ? 1 : 0; }

CDRV_EXPORT int CdrvExecute(BYTE device, SRB_ExecSCSICmd* srb) {
    if (!srb) return SS_INVALID_SRB;
    bool exists = false;
    auto opened = OpenDriveByNumber(device, &exists);
    if (!exists) {
        srb->SRB_Status = SS_NO_DEVICE;
        return SS_NO_DEVICE;
    }
    return Run(opened, srb);
}

CDRV_EXPORT int CdrvGetDriveLetter(BYTE device) {
    OpticalDrive drive;
    return FindDriveByNumber(device, &drive) ? drive.letter : 0;
}

CDRV_EXPORT int CdrvExecuteByLetter(SRB_ExecSCSICmd* srb) {
    if (!srb) return SS_INVALID_SRB;
    char letter = static_cast<char>(srb->SRB_Lun);
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (!FindDrive(letter, nullptr)) {
        srb->SRB_Status = SS_NO_DEVICE;
        return SS_NO_DEVICE;
    }
    return Run(OpenDrive(letter), srb);
}

CDRV_EXPORT int CdrvIsDriverService() { return 0; }

DVDSUITE_EXPORTS(
    DVDSUITE_EXPORT(2, CdrvHideDevice),
    DVDSUITE_EXPORT(3, CdrvShowDevice),
    DVDSUITE_EXPORT(5, CdrvGetDeviceList),
    DVDSUITE_EXPORT(6, CdrvOpenDevice),
    DVDSUITE_EXPORT(7, CdrvExecute),
    DVDSUITE_EXPORT(8, CdrvCloseDevice),
    DVDSUITE_EXPORT(9, CdrvGetDriveLetter),
    DVDSUITE_EXPORT(11, CdrvExecuteByLetter),
    DVDSUITE_EXPORT(14, CdrvIsDriverService));
