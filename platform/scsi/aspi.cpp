#include "platform/scsi/aspi.h"

#include <algorithm>
#include <cstring>

#include "platform/base/handles.h"
#include "platform/scsi/drives.h"

namespace plat::scsi {
namespace {

void CopyPadded(BYTE* out, size_t size, const char* text) {
    std::memset(out, ' ', size);
    std::memcpy(out, text, std::min(size, std::strlen(text)));
}

const char* AdapterName(BusType bus) {
    switch (bus) {
    case BusType::Atapi:
    case BusType::Sata: return "atapi";
    case BusType::Usb: return "usbstor";
    case BusType::Ieee1394: return "sbp2port";
    case BusType::Virtual: return "virtual";
    default: return "scsi";
    }
}

BYTE HaInquiry(SRB_HAInquiry* srb) {
    auto drives = Drives();
    srb->HA_Count = static_cast<BYTE>(drives.size());
    srb->HA_SCSI_ID = 7;
    CopyPadded(srb->HA_ManagerId, sizeof srb->HA_ManagerId, "ASPI for WIN32");
    std::memset(srb->HA_Identifier, 0, sizeof srb->HA_Identifier);
    std::memset(srb->HA_Unique, 0, sizeof srb->HA_Unique);
    srb->HA_Rsvd1 = 0;
    if (srb->SRB_HaId >= drives.size()) {
        // The count is still reported, as callers ask adapter 0 to learn it.
        return drives.empty() && srb->SRB_HaId == 0 ? SS_COMP : SS_INVALID_HA;
    }
    const auto& drive = drives[srb->SRB_HaId];
    CopyPadded(srb->HA_Identifier, sizeof srb->HA_Identifier, AdapterName(drive.info.bus));
    srb->HA_Unique[2] = 0x02;  // residual byte count supported
    srb->HA_Unique[3] = 8;     // targets per adapter
    uint32_t max = drive.info.maxTransfer;
    for (int i = 0; i < 4; ++i) srb->HA_Unique[4 + i] = static_cast<BYTE>(max >> (8 * i));
    return SS_COMP;
}

BYTE DeviceType(SRB_GDEVBlock* srb) {
    OpticalDrive drive;
    if (!FindDriveByNumber(srb->SRB_HaId, &drive)) return SS_INVALID_HA;
    if (srb->SRB_Target != 0 || srb->SRB_Lun != 0) return SS_NO_DEVICE;
    srb->SRB_DeviceType = DTYPE_CDROM;
    return SS_COMP;
}

BYTE Exec(SRB_ExecSCSICmd* srb) {
    if (srb->SRB_Target != 0 || srb->SRB_Lun != 0)
        return FindDriveByNumber(srb->SRB_HaId, nullptr) ? SS_NO_DEVICE : SS_INVALID_HA;
    // One look at the configuration per command: this is the path every write takes.
    bool exists = false;
    auto device = OpenDriveByNumber(srb->SRB_HaId, &exists);
    if (!exists) return SS_INVALID_HA;
    if (!device) {
        srb->SRB_HaStat = HASTAT_SEL_TO;
        srb->SRB_TargStat = 0;
        return SS_ERR;
    }
    return AspiExecute(*device, srb);
}

}  // namespace

DWORD AspiSupportInfo() {
    size_t count = Drives().size();
    if (count == 0) return static_cast<DWORD>(SS_NO_ADAPTERS) << 8;
    return (static_cast<DWORD>(SS_COMP) << 8) | static_cast<DWORD>(std::min<size_t>(count, 255));
}

void AspiFillResult(bool sent, const Result& result, uint32_t dataLength, SRB_ExecSCSICmd* srb) {
    srb->SRB_HaStat = HASTAT_OK;
    srb->SRB_TargStat = STATUS_GOOD;
    if (!sent) {
        switch (result.host) {
        case HostStatus::Timeout: srb->SRB_HaStat = HASTAT_COMMAND_TIMEOUT; break;
        case HostStatus::NoConnect:
        case HostStatus::BadTarget: srb->SRB_HaStat = HASTAT_SEL_TO; break;
        case HostStatus::BusBusy: srb->SRB_HaStat = HASTAT_BUS_FREE; break;
        case HostStatus::ParityError: srb->SRB_HaStat = HASTAT_PARITY_ERROR; break;
        case HostStatus::Reset: srb->SRB_HaStat = HASTAT_BUS_RESET; break;
        case HostStatus::Aborted:
            srb->SRB_Status = SS_ABORTED;
            return;
        default: srb->SRB_HaStat = HASTAT_PHASE_ERR; break;
        }
        srb->SRB_Status = SS_ERR;
        return;
    }
    uint32_t transferred = std::min(result.transferred, dataLength);
    if (srb->SRB_Flags & SRB_ENABLE_RESIDUAL_COUNT) srb->SRB_BufLen = dataLength - transferred;
    srb->SRB_TargStat = result.targetStatus;
    if (result.targetStatus != STATUS_GOOD) {
        if (result.targetStatus == STATUS_CHKCOND) {
            size_t n = std::min<size_t>(srb->SRB_SenseLen, result.senseLength);
            std::memcpy(srb->SenseArea, result.sense, n);
        }
        srb->SRB_Status = SS_ERR;
        return;
    }
    if (transferred < dataLength) {
        // A short transfer is a data under-run at the adapter.
        srb->SRB_HaStat = HASTAT_DO_DU;
        srb->SRB_Status = SS_ERR;
        return;
    }
    srb->SRB_Status = SS_COMP;
}

namespace {
void Notify(BYTE flags, void* postProc, void* srb) {
    if ((flags & SRB_EVENT_NOTIFY) && postProc) {
        plat::SignalHandle(static_cast<HANDLE>(postProc));
    } else if ((flags & SRB_POSTING) && postProc) {
        reinterpret_cast<void (*)(void*)>(postProc)(srb);
    }
}
}  // namespace

void AspiNotify(SRB_ExecSCSICmd* srb) { Notify(srb->SRB_Flags, srb->SRB_PostProc, srb); }

BYTE AspiExecute(Device& device, SRB_ExecSCSICmd* srb) {
    srb->SRB_HaStat = HASTAT_OK;
    srb->SRB_TargStat = STATUS_GOOD;
    BYTE direction = srb->SRB_Flags & (SRB_DIR_IN | SRB_DIR_OUT);
    uint32_t length = srb->SRB_BufLen;
    if (srb->SRB_CDBLen == 0 || srb->SRB_CDBLen > 16 || direction == (SRB_DIR_IN | SRB_DIR_OUT) ||
        (length > 0 && (!srb->SRB_BufPointer || direction == 0)) ||
        ((srb->SRB_Flags & SRB_EVENT_NOTIFY) && (srb->SRB_Flags & SRB_POSTING))) {
        srb->SRB_Status = SS_INVALID_SRB;
        return SS_INVALID_SRB;
    }
    if (length > device.Info().maxTransfer) {
        srb->SRB_Status = SS_BUFFER_TOO_BIG;
        return SS_BUFFER_TOO_BIG;
    }
    Request request;
    std::memcpy(request.cdb, srb->CDBByte, srb->SRB_CDBLen);
    request.cdbLength = srb->SRB_CDBLen < 6 ? 6 : srb->SRB_CDBLen;
    request.direction = length == 0 ? DataDirection::None
                        : direction == SRB_DIR_IN ? DataDirection::In
                                                  : DataDirection::Out;
    request.data = srb->SRB_BufPointer;
    request.dataLength = length;
    request.timeoutMs = kAspiTimeoutMs;
    Result result;
    bool sent = device.Execute(request, result);
    AspiFillResult(sent, result, length, srb);
    return srb->SRB_Status;
}

DWORD AspiSendCommand(void* request) {
    if (!request) return SS_INVALID_SRB;
    auto* header = static_cast<SRB_Header*>(request);
    BYTE status;
    switch (header->SRB_Cmd) {
    case SC_HA_INQUIRY:
        status = HaInquiry(static_cast<SRB_HAInquiry*>(request));
        break;
    case SC_GET_DEV_TYPE:
        status = DeviceType(static_cast<SRB_GDEVBlock*>(request));
        break;
    case SC_EXEC_SCSI_CMD: {
        auto* srb = static_cast<SRB_ExecSCSICmd*>(request);
        srb->SRB_Status = SS_PENDING;
        status = Exec(srb);
        srb->SRB_Status = status;
        // Only a request that was taken in completes through its event or post routine.
        if (status != SS_INVALID_SRB && status != SS_INVALID_HA && status != SS_NO_DEVICE &&
            status != SS_BUFFER_TOO_BIG)
            AspiNotify(srb);
        return status;
    }
    case SC_ABORT_SRB:
        // Requests complete before SendASPI32Command returns, so there is never one to
        // abort; the abort itself succeeds as the interface documents.
        status = SS_COMP;
        break;
    case SC_RESET_DEV: {
        auto* srb = static_cast<SRB_BusDeviceReset*>(request);
        OpticalDrive drive;
        if (!FindDriveByNumber(srb->SRB_HaId, &drive)) {
            status = SS_INVALID_HA;
        } else if (srb->SRB_Target != 0 || srb->SRB_Lun != 0) {
            status = SS_NO_DEVICE;
        } else {
            // Resetting a device needs privileges a user program does not have here; the
            // drive is left as it is and the reset reported done.
            srb->SRB_HaStat = HASTAT_OK;
            srb->SRB_TargStat = STATUS_GOOD;
            srb->SRB_Status = SS_COMP;
            Notify(srb->SRB_Flags, srb->SRB_PostProc, srb);
            return SS_COMP;
        }
        break;
    }
    case SC_GET_DISK_INFO: {
        auto* srb = static_cast<SRB_GetDiskInfo*>(request);
        OpticalDrive drive;
        if (!FindDriveByNumber(srb->SRB_HaId, &drive)) {
            status = SS_INVALID_HA;
        } else if (srb->SRB_Target != 0 || srb->SRB_Lun != 0) {
            status = SS_NO_DEVICE;
        } else {
            srb->SRB_DriveFlags = 0;  // not a BIOS (INT 13h) drive
            srb->SRB_Int13HDriveInfo = 0;
            srb->SRB_Heads = 0;
            srb->SRB_Sectors = 0;
            status = SS_COMP;
        }
        break;
    }
    default:
        status = SS_INVALID_CMD;
        break;
    }
    header->SRB_Status = status;
    return status;
}

}  // namespace plat::scsi
