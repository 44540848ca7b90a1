// Disc changers, the digital-copy permission of audio tracks, the raw command pass-through
// and the error texts of the reading driver.
#include <cstdlib>
#include <cstring>

#include "drivers/core/atapicmd.h"
#include "drivers/core/drvtext.h"
#include "drivers/core/mmccmd.h"
#include "drivers/core/sysutil.h"
#include "drivers/rom/romdrive.h"

namespace {

bool Scsi(DrvSffContext* ctx) { return Rom(ctx).RomCommandPath == kRomPathScsi; }

// Sub-channel reads the copy-bit watch makes at most, failed ones included.
constexpr int kCopyBitPasses = 32;
// With 100 ms before each read, 96 reads take about 9.6 seconds plus command time; without
// failures the watch ends after 32 passes, about 3.2 seconds.
constexpr int kCopyBitReads = 96;

}  // namespace

// Takes the slot from the low five bits of the first status byte. It returns 0 even when the
// command fails, so slot 0 and a failure look alike; off the SCSI path *slot is not written.
DWORD Drv_CHGGetPrevSlot(DrvSffContext* ctx, WORD* slot) {
    if (!Scsi(ctx) || !slot) return 0;
    *slot = 0;
    BYTE reply[8] = {};
    if (MmcMechanismStatus(&ctx->command, sizeof reply, reply) == 0) *slot = reply[0] & 0x1F;
    return 0;
}

DWORD Drv_CHGMagazineReady(DrvSffContext* ctx, WORD* ready) {
    if (!Scsi(ctx) || !ready) return 0;
    *ready = 1;
    BYTE reply[4] = {};
    const DWORD rc = MmcModeSense6(&ctx->command, 0x3F, sizeof reply, reply);
    // A failed command and a medium type byte of 0x71 both mean not ready, but only the failure
    // shows in the return value.
    if (rc != 0 || reply[1] == 0x71) *ready = 0;
    return rc;
}

// Operation 3 loads and 2 unloads. Unloading ignores the slot argument and passes 0.
DWORD Drv_CHGSlotInOut(DrvSffContext* ctx, DWORD slot, DWORD load) {
    if (!Scsi(ctx)) return 0;
    if (load) return MmcLoadUnloadMedium(&ctx->command, static_cast<BYTE>(slot), 3, FALSE);
    return MmcLoadUnloadMedium(&ctx->command, 0, 2, FALSE);
}

DWORD Drv_CHGSlotMove(DrvSffContext* ctx, DWORD slot) {
    if (!Scsi(ctx)) return 0;
    // The disc in the drive has to go back first; if that fails, no load is attempted and its
    // error is returned.
    const DWORD rc = MmcLoadUnloadMedium(&ctx->command, 0, 2, FALSE);
    if (rc != 0) return rc;
    return MmcLoadUnloadMedium(&ctx->command, static_cast<BYTE>(slot), 3, FALSE);
}

namespace {

// The two output-port channel selections of the CD audio control page: 0 and 0 mute the
// drive's audio output, 1 and 2 route the channels back.
void SetAudioOutput(DrvSffContext* ctx, BYTE left, BYTE right) {
    if (Scsi(ctx)) {
        BYTE page[28] = {};
        // The page is read, changed and written back so that its other settings are kept. If it
        // cannot be read, nothing is changed and the caller is not told.
        if (ScsiModeSense6(&ctx->command, 0x0E, sizeof page, page) != 0) return;
        // Header, block descriptor, then the page: its selections at reply bytes 20 and 22.
        page[0] = page[1] = page[2] = 0;
        page[8] = 0;
        page[12 + 8] = left;
        page[12 + 10] = right;
        ScsiModeSelect6(&ctx->command, 0x10, sizeof page, page);
        return;
    }
    BYTE page[24] = {};
    if (AtapiModeSense10(&ctx->command, 0x0E, sizeof page, page) != 0) return;
    page[0] = page[1] = 0;
    // Clears the rest of the 8-byte header except byte 2. The page starts at byte 8, which puts
    // its selections at 16 and 18.
    std::memset(page + 3, 0, 5);
    page[16] = left;
    page[18] = right;
    // A drive that refuses the first form gets the same page once more with the flag at 1.
    if (AtapiModeSelect10(&ctx->command, 0, sizeof page, page) != 0) AtapiModeSelect10(&ctx->command, 1, sizeof page, page);
}

DWORD SubChannelPosition(DrvSffContext* ctx, BYTE* reply) {
    // Cleared so that a failed or short read cannot show the bits of an earlier position.
    std::memset(reply, 0, 16);
    if (Scsi(ctx)) return MmcReadSubChannel(&ctx->command, 0, 0x40, 1, 0, 16, reply);
    return AtapiReadSubChannel(&ctx->command, 0, 0x40, 1, 0, 16, reply);
}

// Plays the track and watches the copy bit of the current position: 0 never set, 1 set
// throughout, 2 set and then clear.
DWORD WatchCopyBit(DrvSffContext* ctx) {
    DWORD permit = 0;
    BYTE reply[16];
    for (int attempt = 0; attempt < 10; ++attempt) {
        drvutil::SleepMs(100);
        // Audio status 0x11 means that play is running. The wait lasts ten tries of 100 ms, and
        // the watch begins even if that status never came.
        if (SubChannelPosition(ctx, reply) == 0 && reply[1] == 0x11) break;
    }
    // A failed read does not count as a pass, but the failures have a bound of their own.
    int passes = 0;
    for (int reads = 0; reads < kCopyBitReads && passes < kCopyBitPasses; ++reads) {
        drvutil::SleepMs(100);
        if (SubChannelPosition(ctx, reply) != 0) continue;
        ++passes;
        // Clear bits before the first set one change nothing: 0, 0, 1, 1 gives 1, while 1, 1, 0
        // gives 2 and ends the watch.
        if (reply[5] & 0x02) {
            permit = 1;
        } else if (permit == 1) {
            permit = 2;
            break;
        }
    }
    return permit;
}

DWORD ScsiCopyCheck(DrvSffContext* ctx, DWORD address) {
    SetAudioOutput(ctx, 0, 0);
    DWORD permit = 0;
    // 255 blocks are 3.4 seconds of audio at 75 a second, slightly more than the 3.2 seconds of 32
    // passes.
    if (MmcPlayAudio10(&ctx->command, address, 255) == 0) {
        permit = WatchCopyBit(ctx);
        ScsiStartStopUnit(&ctx->command, 0);
    }
    // Runs also when play failed, or the drive would stay muted.
    SetAudioOutput(ctx, 1, 2);
    return permit;
}

}  // namespace

DWORD Drv_GetCopyPermit(DrvSffContext* ctx, DWORD address, DWORD* permit) {
    if (!permit) return kRomErrBadArgument;
    *permit = 0;
    const RomDriveState& rom = Rom(ctx);
    if (Scsi(ctx)) {
        DWORD result = ScsiCopyCheck(ctx, address);
        // A result of 2 is checked by a second play, whose answer then stands.
        if (result == 2) result = ScsiCopyCheck(ctx, address);
        *permit = result;
        return 0;
    }
    if (rom.RomBdFlags & 2) {
        // The BD combo drives: the copy bit of the formatted Q read with the blocks.
        constexpr DWORD kBlocks = 10, kBlock = 2368;
        // 2352 bytes of audio and 16 of formatted Q per block, 23680 bytes in all. Without memory
        // the permission stays 0.
        BYTE* buffer = static_cast<BYTE*>(std::calloc(kBlocks, kBlock));
        if (!buffer) return 0;
        AtapiSetBlockSize(&ctx->command, kBlock);
        DWORD rc = AtapiReadCd(&ctx->command, address, 0, 0xF8, 2, kBlocks, buffer);
        if (rc != 0) {
            drvutil::SleepMs(200);
            // The block size is set again before the single retry.
            ctx->command.blockSize = kBlock;
            rc = AtapiReadCd(&ctx->command, address, 0, 0xF8, 2, kBlocks, buffer);
        }
        if (rc == 0) {
            for (DWORD i = 0; i < kBlocks; ++i) {
                const BYTE control = buffer[i * kBlock + 2352];
                // The formatted Q carries the control bits in its high nibble, so the copy bit is
                // 0x20 here and 0x02 in WatchCopyBit.
                if (control & 0x20) {
                    *permit = 1;
                } else if (*permit == 1) {
                    *permit = 2;
                    break;
                }
            }
        }
        std::free(buffer);
        return 0;
    }
    if (rom.RomVendorIndex == 24) {
        *permit = 1;
        return 0;
    }
    // Vendor indexes 16 and 25 play without the mode page being touched, neither before nor after.
    const bool mute = rom.RomVendorIndex != 16 && rom.RomVendorIndex != 25;
    if (mute) SetAudioOutput(ctx, 0, 0);
    if (AtapiPlayAudio10(&ctx->command, address, 255) == 0) {
        *permit = WatchCopyBit(ctx);
        AtapiStopPlayScan(&ctx->command);
    }
    if (mute) SetAudioOutput(ctx, 1, 2);
    return 0;
}

DWORD Drv_Command(DrvSffContext* ctx, const BYTE* command, WORD length, DWORD direction, void* buffer,
                  DWORD byteCount) {
    if (!command) return kRomErrBadArgument;
    return AtapiExecuteRawCommand(&ctx->command, command, length, direction, buffer, byteCount);
}

DWORD DrvGetErrMsgStrRom(DrvSffContext* ctx, const SffErrorRecord* record, char* message, char* advice) {
    if (message) message[0] = 0;
    if (advice) advice[0] = 0;
    // Both buffers are needed; with one missing, the other is left as an empty string.
    if (!record || !message || !advice) return 0;
    if (record->code == kSffErrHostAdapter) return GetAdapterErrorText(&ctx->adapterModule, record, message, advice);
    // The defaults for whatever no case below matches. Code 1103 is tested before the SCSI status,
    // and the sense key counts only with status 2 and valid sense data.
    UINT text = 7617, hint = 7703;
    if (record->code == 1103) {
        // A message-phase error: the transport leaves the message code where the host-adapter
        // status goes.
        text = record->adapterStatus == 7 ? 7612 : 7613;
    } else if (record->status == 2 && record->senseValid) {
        switch (record->senseKey) {
            case 1: text = 7601; break;
            case 2:
                // Not ready splits on the additional sense code: 4 gives 7602 with hint 7702,
                // another such as 0x3A gives 7603 with 7701.
                text = record->asc == 4 ? 7602 : 7603;
                hint = record->asc == 4 ? 7702 : 7701;
                break;
            case 3: text = 7604; break;
            case 4: text = 7605; break;
            case 5: text = 7606; break;
            case 6: text = 7607; hint = 7702; break;
            case 8: text = 7608; hint = 7702; break;
            case 11: text = 7609; break;
            default: text = 7611; break;
        }
    } else if (record->status == 2) {
        text = 7614;
    } else if (record->status == 8) {
        text = 7615;
        hint = 7702;
    } else if (record->status == 0x22) {
        text = 7616;
    }
    char part[256] = {};
    LoadDriverText(&ctx->messageModule, 7600, part);
    AppendString(message, part);
    AppendString(message, "\r\n");
    // Cleared again so that a text that fails to load does not repeat the heading.
    std::memset(part, 0, sizeof part);
    LoadDriverText(&ctx->messageModule, text, part);
    AppendString(message, part);
    LoadDriverText(&ctx->adviceModule, hint, advice);
    return 0;
}
