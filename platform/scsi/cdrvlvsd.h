// cdrvlvsd: the device-access library the recording engine binds by ordinal. Drives are
// named by device number (their place in letter order, 0 to 31) or, for ordinal 11, by the
// drive letter in the request's LUN byte. Commands use the ASPI execute request and are
// answered as ASPI answers them.
#pragma once

#include "platform/scsi/aspi.h"

extern "C" {
// Ordinal 2 / 3: hide the drive from the CD-ROM class, show it again. No class driver
// claims the drives here, so both succeed (1) for a drive that exists, else 0.
int CdrvHideDevice(BYTE device, BYTE target, BYTE lun);
int CdrvShowDevice(BYTE device, BYTE target, BYTE lun);
// Ordinal 5: up to `max` (at most 32) 4-byte records: letter, adapter, target, LUN.
int CdrvGetDeviceList(BYTE* records, int max);
// Ordinal 6 / 8: open and close a device around commands; 1 on success, 0 when the
// device does not exist or cannot be opened.
int CdrvOpenDevice(BYTE device);
int CdrvCloseDevice(BYTE device);
// Ordinal 7: run an execute request on a device; returns the request status.
int CdrvExecute(BYTE device, SRB_ExecSCSICmd* srb);
// Ordinal 9: the device's drive letter, 0 when there is no such device.
int CdrvGetDriveLetter(BYTE device);
// Ordinal 11: run an execute request on the drive whose letter is in SRB_Lun.
int CdrvExecuteByLetter(SRB_ExecSCSICmd* srb);
// Ordinal 14: non-zero when the kernel driver runs as the "cdrvldrv" service; never here.
int CdrvIsDriverService();
}

