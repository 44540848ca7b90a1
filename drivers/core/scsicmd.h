// The SCSI command library: plain functions that fill a command block with one command and
// run it through the block's transport. Every command has a row in the descriptor table
// (operation code, CDB length, direction, length unit); a builder loads its row, writes the
// command's own fields into the CDB (multi-byte fields big-endian) and executes the block.
// Every builder returns the transport's result: 0, 1101 (transport failure), 1102 (check
// condition, sense data in the block) and so on.
//
// Shared by the recording library (set-up, execute, TEST UNIT READY, INQUIRY, MODE SENSE,
// the byte helpers) and the drivers' core.
#pragma once

#include "drivers/core/block_fit.h"
#include "drivers/core/sff_context.h"

// One row of the descriptor table, 12 bytes.
struct CommandDescriptor {
    BYTE opcode;
    BYTE cdbLength;  // 6, 10 or 12
    WORD zero;
    DWORD direction;  // kSffDir*
    DWORD unit;       // 0 or 1 bytes, 2 blocks of the block's current block size
};
static_assert(sizeof(CommandDescriptor) == 12);

// Rows of the table, by command.
enum ScsiCommandRow {
    kCmdTestUnitReady,
    kCmdRezeroUnit,
    kCmdRequestSense,
    kCmdRead6,
    kCmdRead6Alt,
    kCmdWrite6,
    kCmdWrite6Alt,
    kCmdSeek6,
    kCmdModeSelect6,
    kCmdModeSense6,
    kCmdStartStopUnit,
    kCmdPreventAllowRemoval,
    kCmdReadCapacity,
    kCmdRead10,
    kCmdRead10Alt,
    kCmdWrite10,
    kCmdWrite10Alt,
    kCmdSeek10,
    kCmdReadSubChannel,
    kCmdReadToc,
    kCmdPlayAudio10,
    kCmdPlayAudioMsf,
    kCmdPlayAudioTrackIndex,
    kCmdPauseResume,
    kCmdPlayAudio12,
    kCmdReadCdda,
    kCmdReadCddaMsf,
    // The two rows the transports use.
    kCmdInquiry,
    kCmdModeSense10,
    kCmdRowCount
};

// The descriptor table, indexed by ScsiCommandRow.
extern const CommandDescriptor g_ScsiCommandTable[kCmdRowCount];

// ---- Set-up and execution -----------------------------------------------------------------

// Zeroes the CDB, copies the row's direction, unit, CDB length and opcode into the block and
// stores the data pointer. With a data phase: unit 2 takes `count` as blocks (bytes = count
// x the block's current block size), otherwise as bytes (one block).
void ScsiCmdSetupData(SffCommandBlock* block, const CommandDescriptor* descriptor, void* data, DWORD count);
// The same without data.
void ScsiCmdSetup(SffCommandBlock* block, const CommandDescriptor* descriptor);
// Runs the block through its transport; 1101 when the block has none.
DWORD ScsiCmdExecute(SffCommandBlock* block);

// ---- Command builders ---------------------------------------------------------------------

DWORD ScsiTestUnitReady(SffCommandBlock* block);
DWORD ScsiRezeroUnit(SffCommandBlock* block);
DWORD ScsiRequestSense(SffCommandBlock* block, BYTE length, void* buffer);
// The 6-byte forms fall back to the 10-byte forms when the address exceeds 0xFFFF or the
// count is 0 or reaches 256 (READ(6) would read 256 blocks for a count of 0).
DWORD ScsiRead6(SffCommandBlock* block, DWORD address, WORD count, void* buffer);
DWORD ScsiRead6Alt(SffCommandBlock* block, DWORD address, WORD count, void* buffer);
DWORD ScsiWrite6(SffCommandBlock* block, DWORD address, WORD count, void* buffer);
DWORD ScsiWrite6Alt(SffCommandBlock* block, DWORD address, WORD count, void* buffer);
// Falls back to SEEK(10) when the address exceeds 0x1FFFFF.
DWORD ScsiSeek6(SffCommandBlock* block, DWORD address);
DWORD ScsiModeSelect6(SffCommandBlock* block, BYTE flags, BYTE length, void* buffer);
DWORD ScsiModeSense6(SffCommandBlock* block, BYTE pageCode, BYTE length, void* buffer);
DWORD ScsiStartStopUnit(SffCommandBlock* block, BYTE value);
DWORD ScsiPreventAllowRemoval(SffCommandBlock* block, BYTE flag);
// Last block address and block length from the 8-byte reply.
DWORD ScsiReadCapacity(SffCommandBlock* block, DWORD* lastAddress, DWORD* blockLength);
DWORD ScsiRead10(SffCommandBlock* block, DWORD address, WORD count, void* buffer);
DWORD ScsiRead10Alt(SffCommandBlock* block, DWORD address, WORD count, void* buffer);
DWORD ScsiWrite10(SffCommandBlock* block, DWORD address, WORD count, void* buffer);
DWORD ScsiWrite10Alt(SffCommandBlock* block, DWORD address, WORD count, void* buffer);
DWORD ScsiSeek10(SffCommandBlock* block, DWORD address);
DWORD ScsiReadSubChannel(SffCommandBlock* block, void* buffer, WORD length, BYTE dataFormat, BYTE msf, BYTE subQ,
                         BYTE track);
DWORD ScsiReadToc(SffCommandBlock* block, BYTE msf, BYTE startTrack, BYTE control, WORD length, void* buffer);
// Falls back to PLAY AUDIO(12) when the length exceeds 0xFFFF.
DWORD ScsiPlayAudio10(SffCommandBlock* block, DWORD address, DWORD length);
DWORD ScsiPlayAudio12(SffCommandBlock* block, DWORD address, DWORD length);
DWORD ScsiReadCdda(SffCommandBlock* block, DWORD address, void* buffer, DWORD count, BYTE subCode);
// INQUIRY with the given allocation length; MODE SENSE(10) of a page.
DWORD ScsiInquiry(SffCommandBlock* block, BYTE length, void* buffer);
DWORD ScsiModeSense10(SffCommandBlock* block, BYTE pageCode, WORD length, void* buffer);

// ---- Block size ---------------------------------------------------------------------------

// By the device type of the block's drive entry: types 4 and 5 from the block descriptor of
// MODE SENSE(6) page 1, types 0 and 7 from READ CAPACITY; other types give 0 and return 0.
// On success the size also becomes the block's current block size. A length the drive gives
// beyond 16 bits is no transfer block size: the size stays 0, the block's size is kept and
// the result is kScsiErrBlockLength.
DWORD ScsiGetBlockSize(SffCommandBlock* block, DWORD* size);

// MODE SELECT(6) of a block descriptor with the size; on success it becomes current.
DWORD ScsiSetBlockSize(SffCommandBlock* block, DWORD size);

// ---- Byte helpers -------------------------------------------------------------------------

void ScsiMemZero(void* buffer, DWORD length);
// Returns 0.
DWORD ScsiMemCopy(const void* source, void* destination, DWORD length);
// 0 when equal; otherwise 1 or -1 by the first differing byte, bytes taken as signed.
int ScsiMemCompare(const void* first, const void* second, DWORD length);
