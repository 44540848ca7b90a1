// ASPI for Win32: request blocks (SRBs), codes and the two entry points, served by the
// device providers. Each optical drive is one host adapter (its number is the drive's
// place in letter order) with the drive at target 0, LUN 0.
//
// The SRBs live only in memory and hold pointers, so they keep the published field order
// with natural alignment and pointer sizes; every field the interface names is there.
#pragma once

#include "platform/base/types.h"
#include "platform/scsi/provider.h"

// Commands.
#define SC_HA_INQUIRY 0x00
#define SC_GET_DEV_TYPE 0x01
#define SC_EXEC_SCSI_CMD 0x02
#define SC_ABORT_SRB 0x03
#define SC_RESET_DEV 0x04
#define SC_SET_HA_PARMS 0x05
#define SC_GET_DISK_INFO 0x06
#define SC_RESCAN_SCSI_BUS 0x07
#define SC_GETSET_TIMEOUTS 0x08

// Request flags.
#define SRB_POSTING 0x01
#define SRB_ENABLE_RESIDUAL_COUNT 0x04
#define SRB_DIR_IN 0x08
#define SRB_DIR_OUT 0x10
#define SRB_EVENT_NOTIFY 0x40

// Request status.
#define SS_PENDING 0x00
#define SS_COMP 0x01
#define SS_ABORTED 0x02
#define SS_ABORT_FAIL 0x03
#define SS_ERR 0x04
#define SS_INVALID_CMD 0x80
#define SS_INVALID_HA 0x81
#define SS_NO_DEVICE 0x82
#define SS_INVALID_SRB 0xE0
#define SS_OLD_MANAGER 0xE1
#define SS_BUFFER_ALIGN 0xE1
#define SS_ILLEGAL_MODE 0xE2
#define SS_NO_ASPI 0xE3
#define SS_FAILED_INIT 0xE4
#define SS_ASPI_IS_BUSY 0xE5
#define SS_BUFFER_TO_BIG 0xE6
#define SS_BUFFER_TOO_BIG 0xE6
#define SS_MISMATCHED_COMPONENTS 0xE7
#define SS_NO_ADAPTERS 0xE8
#define SS_INSUFFICIENT_RESOURCES 0xE9
#define SS_ASPI_IS_SHUTDOWN 0xEA
#define SS_BAD_INSTALL 0xEB

// Host adapter status.
#define HASTAT_OK 0x00
#define HASTAT_TIMEOUT 0x09
#define HASTAT_COMMAND_TIMEOUT 0x0B
#define HASTAT_MESSAGE_REJECT 0x0D
#define HASTAT_BUS_RESET 0x0E
#define HASTAT_PARITY_ERROR 0x0F
#define HASTAT_REQUEST_SENSE_FAILED 0x10
#define HASTAT_SEL_TO 0x11
#define HASTAT_DO_DU 0x12
#define HASTAT_BUS_FREE 0x13
#define HASTAT_PHASE_ERR 0x14

// Target status.
#define STATUS_GOOD 0x00
#define STATUS_CHKCOND 0x02
#define STATUS_BUSY 0x08
#define STATUS_RESCONF 0x18

#define SENSE_LEN 14
#define DTYPE_CDROM 0x05

struct SRB_Header {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
};
typedef SRB_Header SRB;
typedef SRB* LPSRB;

struct SRB_HAInquiry {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE HA_Count;
    BYTE HA_SCSI_ID;
    BYTE HA_ManagerId[16];
    BYTE HA_Identifier[16];
    BYTE HA_Unique[16];  // 0-1 alignment mask, 2 flags (bit 1 residual count), 3 targets, 4-7 max transfer
    WORD HA_Rsvd1;
};
typedef SRB_HAInquiry* LPSRB_HAInquiry;

struct SRB_GDEVBlock {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE SRB_Target;
    BYTE SRB_Lun;
    BYTE SRB_DeviceType;
    BYTE SRB_Rsvd1;
};
typedef SRB_GDEVBlock* LPSRB_GDEVBlock;

struct SRB_ExecSCSICmd {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE SRB_Target;
    BYTE SRB_Lun;
    WORD SRB_Rsvd1;
    DWORD SRB_BufLen;
    BYTE* SRB_BufPointer;
    BYTE SRB_SenseLen;
    BYTE SRB_CDBLen;
    BYTE SRB_HaStat;
    BYTE SRB_TargStat;
    void* SRB_PostProc;  // event handle (SRB_EVENT_NOTIFY) or post routine (SRB_POSTING)
    BYTE SRB_Rsvd2[20];
    BYTE CDBByte[16];
    BYTE SenseArea[SENSE_LEN + 2];  // callers may lay out a longer sense area after it
};
typedef SRB_ExecSCSICmd* LPSRB_ExecSCSICmd;

struct SRB_Abort {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    void* SRB_ToAbort;
};
typedef SRB_Abort* LPSRB_Abort;

struct SRB_BusDeviceReset {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE SRB_Target;
    BYTE SRB_Lun;
    BYTE SRB_Rsvd1[12];
    BYTE SRB_HaStat;
    BYTE SRB_TargStat;
    void* SRB_PostProc;
    BYTE SRB_Rsvd2[36];
};
typedef SRB_BusDeviceReset* LPSRB_BusDeviceReset;

struct SRB_GetDiskInfo {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE SRB_Target;
    BYTE SRB_Lun;
    BYTE SRB_DriveFlags;
    BYTE SRB_Int13HDriveInfo;
    BYTE SRB_Heads;
    BYTE SRB_Sectors;
    BYTE SRB_Rsvd1[10];
};
typedef SRB_GetDiskInfo* LPSRB_GetDiskInfo;

// The post routine of SRB_POSTING; it receives the finished SRB.
typedef void (*ASPI_POSTPROC)(SRB_ExecSCSICmd* srb);

typedef DWORD (*GETASPI32SUPPORTINFO)();
typedef DWORD (*SENDASPI32COMMAND)(LPSRB);

namespace plat::scsi {

// What GetASPI32SupportInfo returns: SS_COMP and the adapter count, or SS_NO_ADAPTERS.
DWORD AspiSupportInfo();
// What SendASPI32Command does. Commands complete before it returns; the event is set or
// the post routine called first, as the request asks.
DWORD AspiSendCommand(void* srb);

// Runs an execute request on a device and fills the request's status bytes, sense area
// and (with SRB_ENABLE_RESIDUAL_COUNT) residual count. Validates the request first.
// Returns the request status. Used by ASPI and the device-access library alike.
BYTE AspiExecute(Device& device, SRB_ExecSCSICmd* srb);

// Fills an execute request's status from a command's outcome (`sent` is Execute's answer).
void AspiFillResult(bool sent, const Result& result, uint32_t dataLength, SRB_ExecSCSICmd* srb);

// Completes a request: sets its event or calls its post routine, as its flags ask.
void AspiNotify(SRB_ExecSCSICmd* srb);

// Commands sent through ASPI get this time limit: ASPI itself has none, and a drive that
// never answers must not hang the caller.
inline constexpr uint32_t kAspiTimeoutMs = 10 * 60 * 1000;

}  // namespace plat::scsi
