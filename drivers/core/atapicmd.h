// The ATAPI command builders: the same commands and a few vendor commands sent as 12-byte
// packets (a handful of 10-byte ones excepted). Same mechanism as the MMC builders: a
// constant descriptor row per variant, the builder's CDB fields, the transport's result.
#pragma once

#include "drivers/core/scsicmd.h"

DWORD AtapiTestUnitReady(SffCommandBlock* block);
DWORD AtapiStartStopUnit(SffCommandBlock* block, BYTE byte1, BYTE byte4);
DWORD AtapiStopPlayScan(SffCommandBlock* block);
DWORD AtapiSetCdSpeed(SffCommandBlock* block, WORD readSpeed, WORD writeSpeed);
DWORD AtapiSeek10(SffCommandBlock* block, DWORD lba);
DWORD AtapiScan(SffCommandBlock* block, BYTE bits, DWORD address, BYTE type);
DWORD AtapiRequestSense(SffCommandBlock* block, WORD length, void* buffer);
// READ TOC with the format in byte 2 and again in the two high bits of byte 9; when that
// fails, once more with byte 2 zero. 0 when the second attempt succeeds, else the first
// attempt's error.
DWORD AtapiReadTocRetry(SffCommandBlock* block, BYTE byte1, BYTE format, BYTE track, WORD length, void* buffer);
DWORD AtapiReadSubChannel(SffCommandBlock* block, BYTE byte1, BYTE byte2, BYTE format, BYTE track, WORD length,
                          void* buffer);
DWORD AtapiReadHeader(SffCommandBlock* block, BYTE byte1, DWORD lba, WORD length, void* buffer);
DWORD AtapiInquiry(SffCommandBlock* block, WORD length, void* buffer);
DWORD AtapiLoadUnloadMedium(SffCommandBlock* block, BYTE byte1, BYTE byte4, BYTE slot);
DWORD AtapiMechanismStatus(SffCommandBlock* block, WORD length, void* buffer);
DWORD AtapiModeSelect10(SffCommandBlock* block, BYTE bits, WORD length, void* buffer);
// First with block descriptors disabled (byte 1 = 8); when that fails, without; the result
// of the second attempt.
DWORD AtapiModeSense10(SffCommandBlock* block, BYTE page, WORD length, void* buffer);
DWORD AtapiPauseResume(SffCommandBlock* block, BYTE value);
DWORD AtapiPlayAudio10(SffCommandBlock* block, DWORD lba, WORD length);
DWORD AtapiPlayCd(SffCommandBlock* block, BYTE byte1, BYTE byte10, DWORD start, DWORD end);
DWORD AtapiPreventAllowMediumRemoval(SffCommandBlock* block, BYTE value);
DWORD AtapiRead10(SffCommandBlock* block, DWORD lba, WORD count, void* buffer);
DWORD AtapiRead12(SffCommandBlock* block, DWORD lba, DWORD count, void* buffer);
DWORD AtapiReadCapacity(SffCommandBlock* block, WORD length, void* buffer);
DWORD AtapiReadCd(SffCommandBlock* block, DWORD lba, BYTE byte1, BYTE byte9, BYTE byte10, DWORD count, void* buffer);
// As MmcExecuteRawCommand: a command length of 0 or above 12 is refused, nothing sent.
DWORD AtapiExecuteRawCommand(SffCommandBlock* block, const BYTE* command, DWORD commandLength, DWORD direction,
                             void* buffer, DWORD byteCount);
DWORD AtapiWriteBuffer(SffCommandBlock* block, BYTE mode, BYTE bufferId, DWORD offset, DWORD length, void* buffer);
DWORD AtapiBlank(SffCommandBlock* block, DWORD address, BYTE bits);
DWORD AtapiSendDiagnostic(SffCommandBlock* block);
DWORD AtapiSetCdSpeedFixed(SffCommandBlock* block, WORD readSpeed, WORD writeSpeed);
DWORD AtapiSetCdSpeedEx(SffCommandBlock* block, WORD readSpeed, WORD writeSpeed, BOOL flag);
DWORD AtapiCloseTrackSession(SffCommandBlock* block, BYTE byte1, BYTE byte2, BYTE number);
DWORD AtapiReadDiscInformation(SffCommandBlock* block, WORD length, void* buffer);
DWORD AtapiReadTrackInformation(SffCommandBlock* block, BYTE byte1, DWORD address, WORD length, void* buffer);
DWORD AtapiReserveTrack(SffCommandBlock* block, DWORD size);
DWORD AtapiSendOpcInformation(SffCommandBlock* block, BYTE byte1, BYTE byte9, WORD length, void* buffer);
DWORD AtapiSynchronizeCache(SffCommandBlock* block, BYTE byte1, DWORD lba, WORD count);
DWORD AtapiWrite12(SffCommandBlock* block, BYTE byte1, DWORD lba, DWORD count, void* buffer);
DWORD AtapiWrite10(SffCommandBlock* block, BYTE byte1, DWORD lba, WORD count, void* buffer);
DWORD AtapiVerify12(SffCommandBlock* block, DWORD lba, DWORD length);
DWORD AtapiVerify10(SffCommandBlock* block, DWORD lba, WORD length, BYTE byte9);
DWORD AtapiWriteAndVerify10(SffCommandBlock* block, DWORD lba, WORD count, void* buffer);
DWORD AtapiVendorE1(SffCommandBlock* block, DWORD length, void* buffer);
DWORD AtapiReadToc(SffCommandBlock* block, BYTE byte1, BYTE format, BYTE track, WORD length, void* buffer);
DWORD AtapiSendCueSheet(SffCommandBlock* block, void* buffer, DWORD length);
DWORD AtapiRepairTrack(SffCommandBlock* block, BYTE track);
DWORD AtapiReadBufferCapacity(SffCommandBlock* block, void* buffer, WORD length);
DWORD AtapiVendorF0(SffCommandBlock* block, BYTE bits, void* buffer, WORD length);
DWORD AtapiReadBuffer(SffCommandBlock* block, void* buffer, DWORD length, BYTE mode, BYTE id, BYTE o3, BYTE o4,
                      BYTE o5);
DWORD AtapiVendorE3(SffCommandBlock* block, void* buffer, WORD length);
DWORD AtapiVendorE9Page02(SffCommandBlock* block, void* buffer, WORD length, BYTE byte3, BYTE byte4);
DWORD AtapiVendorE9Page12(SffCommandBlock* block, void* buffer, WORD length, BYTE byte3, BYTE byte4);
DWORD AtapiVendorCmdED(SffCommandBlock* block, void* buffer, WORD length, BYTE byte1);
DWORD AtapiFormatUnit(SffCommandBlock* block, BYTE byte1, void* buffer, WORD length);
// FORMAT UNIT with its own 12-byte parameter list (byte 1 = 2, byte 3 = 8).
DWORD AtapiFormatUnitDefault(SffCommandBlock* block);
// Transfers n x 16 + 8 bytes.
DWORD AtapiGetPerformance(SffCommandBlock* block, void* buffer, WORD n, BYTE byte1, DWORD lba, BYTE byte10);
DWORD AtapiCommandAF(SffCommandBlock* block);
DWORD AtapiVendorF6(SffCommandBlock* block, BOOL flag, void* buffer, WORD length);
DWORD AtapiVendorE4(SffCommandBlock* block, BYTE byte2, WORD length, void* buffer);
DWORD AtapiVendorEB(SffCommandBlock* block, BYTE byte2, BYTE byte3, WORD length, void* buffer);

// Stores the size as the block's current block size; sends nothing; returns 0.
DWORD AtapiSetBlockSize(SffCommandBlock* block, DWORD size);
