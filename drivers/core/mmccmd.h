// The MMC command builders: one plain function per SCSI-3/MMC command in its standard
// length of 6, 10 or 12 bytes. Each loads its constant descriptor row into the command
// block (ScsiCmdSetupData/ScsiCmdSetup), writes its own CDB fields (multi-byte fields
// big-endian) and runs the block through its transport; the result is the transport's.
// MSF arguments are packed as CdPackMsf does (minute in the low byte).
#pragma once

#include "drivers/core/scsicmd.h"

DWORD MmcTestUnitReady(SffCommandBlock* block);
DWORD MmcRezeroUnit(SffCommandBlock* block, BYTE value);
DWORD MmcRequestSense(SffCommandBlock* block, WORD length, void* buffer);
DWORD MmcFormatUnit(SffCommandBlock* block, BYTE bits1, BYTE bits2, WORD interleave, DWORD length, void* buffer);
DWORD MmcInquiry(SffCommandBlock* block, WORD length, void* buffer);
DWORD MmcModeSelect6(SffCommandBlock* block, BYTE bits, BYTE length, void* buffer);
DWORD MmcModeSelect10(SffCommandBlock* block, BYTE bits, WORD length, void* buffer);
DWORD MmcModeSense6(SffCommandBlock* block, BYTE page, BYTE length, void* buffer);
DWORD MmcModeSense10(SffCommandBlock* block, BYTE page, WORD length, void* buffer);
DWORD MmcStartStopUnit(SffCommandBlock* block, BYTE value);
DWORD MmcSendDiagnostic(SffCommandBlock* block, BYTE bits);
DWORD MmcPreventAllowMediumRemoval(SffCommandBlock* block, BYTE bits);
// Both outputs come from the 8-byte reply and are written only when the command succeeds.
DWORD MmcReadCapacity(SffCommandBlock* block, DWORD* lastBlock, DWORD* blockLength);
DWORD MmcRead10(SffCommandBlock* block, DWORD lba, WORD count, void* buffer);
DWORD MmcRead10Ex(SffCommandBlock* block, DWORD lba, WORD count, void* buffer);
DWORD MmcWrite10(SffCommandBlock* block, DWORD lba, BYTE bits, WORD count, void* buffer);
DWORD MmcWrite10Ex(SffCommandBlock* block, DWORD lba, BYTE bits, WORD count, void* buffer);
DWORD MmcSeek10(SffCommandBlock* block, DWORD lba);
DWORD MmcSynchronizeCache(SffCommandBlock* block, BOOL immediate);
DWORD MmcReadSubChannel(SffCommandBlock* block, BYTE bits1, BYTE bits2, BYTE format, BYTE track, WORD length,
                        void* buffer);
DWORD MmcReadToc(SffCommandBlock* block, BYTE bits1, BYTE bits2, BYTE track, WORD length, void* buffer);
DWORD MmcReadHeader(SffCommandBlock* block, BYTE bits, DWORD lba, WORD length, void* buffer);
// A length above 0xFFFF goes out as PLAY AUDIO(12).
DWORD MmcPlayAudio10(SffCommandBlock* block, DWORD lba, DWORD length);
DWORD MmcPlayAudioMsf(SffCommandBlock* block, DWORD startMsf, DWORD endMsf);
DWORD MmcPauseResume(SffCommandBlock* block, BOOL resume);
DWORD MmcStopPlayScan(SffCommandBlock* block);
DWORD MmcReadDiscInformation(SffCommandBlock* block, WORD length, void* buffer);
DWORD MmcReadTrackInformation(SffCommandBlock* block, BYTE value, DWORD address, WORD length, void* buffer);
DWORD MmcReserveTrack(SffCommandBlock* block, DWORD size);
// doOpc non-zero: no data, byte 1 bit 0 set; otherwise the parameter list goes out.
DWORD MmcSendOpcInformation(SffCommandBlock* block, BOOL doOpc, WORD length, void* buffer);
DWORD MmcRepairTrack(SffCommandBlock* block, BYTE track);
DWORD MmcReadMasterCue(SffCommandBlock* block, BYTE sheet, DWORD length, void* buffer);
DWORD MmcCloseTrackSession(SffCommandBlock* block, BYTE number, BYTE functionBits, BOOL immediate);
DWORD MmcReadBufferCapacity(SffCommandBlock* block, WORD length, void* buffer);
DWORD MmcSendCueSheet(SffCommandBlock* block, DWORD length, void* buffer);
DWORD MmcBlank(SffCommandBlock* block, BYTE bits, DWORD address);
DWORD MmcVerify12(SffCommandBlock* block);
DWORD MmcPlayAudio12(SffCommandBlock* block, DWORD lba, DWORD length);
DWORD MmcLoadUnloadMedium(SffCommandBlock* block, BYTE slot, BYTE bits, BOOL immediate);
DWORD MmcVerify10(SffCommandBlock* block, DWORD lba, WORD length);
// Block count from the two MSF values. An invalid MSF (second >= 60, frame >= 75) or an
// end before the start sends nothing and returns 1.
DWORD MmcReadCdMsf(SffCommandBlock* block, BYTE bits, DWORD startMsf, DWORD endMsf, BYTE flags9a, BYTE flags9b,
                   BYTE flags10, void* buffer);
// type 0: block address; 0x40: the relative MSF of the address (1 and nothing sent when it
// lies below -150); 0x80: a track number.
DWORD MmcScan(SffCommandBlock* block, BYTE bits, LONG address, BYTE type);
DWORD MmcSetCdSpeed(SffCommandBlock* block, WORD readSpeed, WORD writeSpeed);
// flag 0 sets bit 7 of byte 11.
DWORD MmcSetCdSpeedEx(SffCommandBlock* block, WORD readSpeed, WORD writeSpeed, BOOL flag);
DWORD MmcPlayCd(SffCommandBlock* block, BYTE bits, LONG start, DWORD length, BYTE flags10, BOOL msfMode);
DWORD MmcMechanismStatus(SffCommandBlock* block, WORD length, void* buffer);
DWORD MmcReadCd(SffCommandBlock* block, BYTE bits, DWORD lba, DWORD count, BYTE flags9a, BYTE flags9b, BYTE flags10,
                void* buffer);
DWORD MmcReadCdda(SffCommandBlock* block, DWORD lba, void* buffer, DWORD count, BYTE subcode);
DWORD MmcReadCddaMsf(SffCommandBlock* block, DWORD startMsf, DWORD endMsf, BYTE subcode, DWORD count, void* buffer);
DWORD MmcVendorF0(SffCommandBlock* block, BYTE bits, void* buffer, WORD length);
// length 0: no data phase; otherwise bytes 6-8 hold length / 2048.
DWORD MmcWriteBuffer(SffCommandBlock* block, BYTE mode, BYTE bufferId, DWORD offset, DWORD length, void* buffer);
DWORD MmcVendorE9(SffCommandBlock* block, void* buffer, WORD length, BYTE byte3, BYTE byte4);

// The drive's block size by its device type (0 and 7: READ CAPACITY; 4 and 5: the block
// descriptor of MODE SENSE(6) page 1; others: 0, nothing sent). On success the size
// becomes the block's current block size.
DWORD MmcGetBlockSize(SffCommandBlock* block, DWORD* size);
// MODE SELECT(6), PF set, with a 12-byte list holding a block descriptor of that length;
// on success the size becomes current.
DWORD MmcSetBlockSize(SffCommandBlock* block, DWORD size);
// Sends a caller's command bytes with unit bytes. A command length of 0 or above 12 is
// refused with 1101 and nothing is sent.
DWORD MmcExecuteRawCommand(SffCommandBlock* block, const BYTE* command, DWORD commandLength, DWORD direction,
                           void* buffer, DWORD byteCount);
