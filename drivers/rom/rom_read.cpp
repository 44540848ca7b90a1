// Block reads (data tracks, DVD and BD), the seek, and audio reads of the reading driver,
// with the block-size and density selections of the SCSI command form.
#include <cstdlib>
#include <cstring>

#include "drivers/core/atapicmd.h"
#include "drivers/core/cdsector.h"
#include "drivers/core/mmccmd.h"
#include "drivers/core/sysutil.h"
#include "drivers/rom/romdrive.h"
#include "platform/base/byteorder.h"

namespace {

bool Scsi(DrvSffContext* ctx) { return Rom(ctx).RomCommandPath == kRomPathScsi; }
// The block sizes a caller may ask for: 2048 bytes of user data, 2336 bytes after sync and header,
// or the whole 2352-byte frame.
bool HostSizeValid(DWORD size) { return size == 2048 || size == 2336 || size == 2352; }

// Layout 0, which the audio open passes, gives 0x82 and the Mode 2 layouts give 0x81. Layout 16,
// used to return to 2048-byte data blocks, gives 0.
BYTE DensityOf(DWORD layout) {
    if (layout == 0) return 0x82;
    if (RomIsMode2Layout(layout)) return 0x81;
    return 0x00;
}

// The 12-byte MODE SELECT(6) list holding one block descriptor.
void BlockDescriptorList(BYTE* list, BYTE density, DWORD size) {
    std::memset(list, 0, 12);
    // The list is a 4-byte header and one 8-byte descriptor, and byte 3 of the header holds that
    // descriptor length. The block size goes big-endian into bytes 9 to 11: 2352 becomes 00 09 30.
    list[3] = 8;
    list[4] = density;
    plat::PutBe24(list + 9, size);
}

// READ(10) of the DVD/BD branch on the form of the drive.
DWORD DvdRead10(DrvSffContext* ctx, bool atapi, DWORD address, WORD count, void* buffer) {
    return atapi ? AtapiRead10(&ctx->command, address, count, buffer)
                 : MmcRead10(&ctx->command, address, count, buffer);
}

// Offset of the caller's bytes inside a 2352-byte raw block.
WORD RawOffset(DWORD hostSize, DWORD layout) {
    // User data follows 12 sync and 4 header bytes in layouts 16 and 32. In the others, 2048-byte
    // blocks also skip the 8-byte sub-header, hence 24, while 2336-byte blocks include it and
    // start at 16.
    if (layout == 16 || layout == 32) return 16;
    if (hostSize == 2048) return 24;
    if (hostSize == 2336) return 16;
    return 0;
}

// Copies whole frames straight through, where the offset plays no part. For smaller host sizes it
// describes source and target to ConvertBlockLayout: with offset 24, the data of block 1 starts at
// raw byte 2352 + 24 = 2376.
void DeliverRaw(const BYTE* raw, DWORD count, BYTE* buffer, DWORD hostSize, WORD offset) {
    if (count == 0) return;
    if (hostSize == 2352) {
        std::memcpy(buffer, raw, static_cast<size_t>(count) * 2352);
        return;
    }
    CdBlockLayout layout{raw, 2352, count, buffer, hostSize, offset};
    ConvertBlockLayout(&layout);
}

// The whole-frame READ CD of the ATAPI form (no sub-channel), block by block after a
// failure; `good` receives the blocks delivered.
DWORD AtapiRawRead(DrvSffContext* ctx, DWORD address, DWORD count, BYTE* raw, DWORD* good) {
    ctx->command.blockSize = 2352;
    DWORD rc = AtapiReadCd(&ctx->command, address, 0, 0xF8, 0, count, raw);
    *good = count;
    if (rc == 0) return 0;
    // A failed group read is followed by a unit test and then by single reads up to the first bad
    // block. With 8 blocks and block 5 unreadable, good ends at 5 and the error is returned. If
    // all single reads succeed, the result is 0.
    AtapiTestUnitReady(&ctx->command);
    ctx->command.blockSize = 2352;
    *good = 0;
    for (DWORD i = 0; i < count; ++i) {
        rc = AtapiReadCd(&ctx->command, address + i, 0, 0xF8, 0, 1, raw + static_cast<size_t>(i) * 2352);
        if (rc != 0) break;
        ++*good;
    }
    return rc;
}

// READ(6) of the SCSI form into a buffer of count blocks of the current block size, block by
// block after a failure.
DWORD ScsiBlocksRead(DrvSffContext* ctx, DWORD address, DWORD count, BYTE* buffer, DWORD blockSize, DWORD* good) {
    // The count is narrowed to 16 bits here, so callers must refuse anything above 0xFFFF first.
    // The step between single blocks is blockSize, which has to match the size the drive is set
    // to.
    DWORD rc = ScsiRead6Alt(&ctx->command, address, static_cast<WORD>(count), buffer);
    *good = count;
    if (rc == 0) return 0;
    *good = 0;
    for (DWORD i = 0; i < count; ++i) {
        rc = ScsiRead6Alt(&ctx->command, address + i, 1, buffer + static_cast<size_t>(i) * blockSize);
        if (rc != 0) break;
        ++*good;
    }
    return rc;
}

DWORD ScsiCdRead(DrvSffContext* ctx, DWORD op, DWORD address, DWORD count, BYTE* buffer, DWORD hostSize,
                 DWORD layout) {
    // op selects the phase: 0 prepares the drive, 2 returns it to 2048-byte blocks, and the
    // remaining value 1 reads. Reads depend on the block size that the prepare step left in
    // ctx->command.blockSize.
    RomDriveState& rom = Rom(ctx);
    const DWORD vendor = rom.RomVendorIndex;
    // Mode 2 blocks smaller than a frame are read raw on drives with this flag. The open and the
    // read both work from this same condition, so hostSize and layout must not change between
    // them.
    const bool rawMode2 = (rom.RomQuirkFlags & RomQuirkRawMode2) && RomIsMode2Layout(layout) && hostSize != 2352;
    if (op == 0) {
        // Arms the single seek that goes before the first read after an open.
        if (rom.RomQuirkFlags & RomQuirkMmcTrackInfo) rom.firstRead = 1;
        if (vendor == 1) {
            // Vendor 1 tries the density selection first and the plain block size second; the
            // other vendors go the opposite way round. The second attempt runs when the first is
            // refused.
            DWORD rc = RomSetDensity(ctx, hostSize, layout);
            if (rc != 0) rc = RomSetBlockSize(ctx, hostSize);
            return rc;
        }
        if (rawMode2) return RomSetBlockSize(ctx, 2352);
        DWORD rc = RomSetBlockSize(ctx, hostSize);
        if (rc != 0) rc = RomSetDensity(ctx, hostSize, layout);
        if (vendor == 21) {
            // For vendor 21 the outcome of both selections is ignored and the size is recorded by
            // hand; otherwise the size check before the reads could refuse every block.
            ctx->command.blockSize = static_cast<WORD>(hostSize);
            return 0;
        }
        return rc;
    }
    if (op == 2) {
        if (vendor == 1) {
            // Closing selects 2048-byte blocks with layout 16, whose density is 0, in the same
            // vendor order as the open.
            DWORD rc = RomSetDensity(ctx, 2048, 16);
            if (rc != 0) rc = RomSetBlockSize(ctx, 2048);
            return rc;
        }
        DWORD rc = RomSetBlockSize(ctx, 2048);
        if (rc != 0) rc = RomSetDensity(ctx, 2048, 16);
        if (vendor == 21) {
            ctx->command.blockSize = 2048;
            return 0;
        }
        return rc;
    }
    if ((rom.RomQuirkFlags & RomQuirkMmcTrackInfo) && rom.firstRead) {
        // The seek result is ignored, and clearing the flag keeps later reads of the run from
        // seeking again.
        MmcSeek10(&ctx->command, address);
        rom.firstRead = 0;
    }
    if (count == 0) return 0;
    if (count > 0xFFFF) return kRomErrBadArgument;
    DWORD good = 0;
    if (rawMode2) {
        // The drive reads whole 2352-byte frames; the Mode 2 part the caller asked for is cut out.
        if (ctx->command.blockSize != 2352) return kRomErrBadArgument;
        BYTE* raw = static_cast<BYTE*>(std::malloc(static_cast<size_t>(count) * 2352));
        if (!raw) return kSffErrNoMemory;
        // The error is held back until the good blocks are delivered: if block 3 of 5 fails,
        // blocks 0 to 2 still reach the caller together with the error code.
        const DWORD rc = ScsiBlocksRead(ctx, address, count, raw, 2352, &good);
        // Form 1 user data follows the 8-byte sub-header: 2048-byte blocks start at byte 24.
        DeliverRaw(raw, good, buffer, hostSize, RawOffset(hostSize, layout));
        std::free(raw);
        return rc;
    }
    // The drive transfers blocks of the size chosen at open; anything else would not fit.
    if (ctx->command.blockSize != hostSize) return kRomErrBadArgument;
    return ScsiBlocksRead(ctx, address, count, buffer, hostSize, &good);
}

}  // namespace

// Layouts 16 and 32 stay outside both ranges on purpose of the offsets: RawOffset gives them 16,
// whereas a 2048-byte Mode 2 block starts at 24.
bool RomIsMode2Layout(DWORD layout) { return (layout >= 17 && layout <= 20) || (layout >= 33 && layout <= 36); }

DWORD RomSetBlockSize(DrvSffContext* ctx, DWORD size) {
    // ScsiSetBlockSize comes first; if it fails, a block descriptor with density 0 is sent through
    // MODE SELECT.
    DWORD rc = ScsiSetBlockSize(&ctx->command, size);
    if (rc == 0) return 0;
    BYTE list[12];
    BlockDescriptorList(list, 0, size);
    rc = ScsiModeSelect6(&ctx->command, 0x10, sizeof list, list);
    if (rc == 0) ctx->command.blockSize = static_cast<WORD>(size);
    return rc;
}

DWORD RomSetDensity(DrvSffContext* ctx, DWORD size, DWORD layout) {
    BYTE list[12];
    BlockDescriptorList(list, DensityOf(layout), size);
    const DWORD rc = ScsiModeSelect6(&ctx->command, 0, sizeof list, list);
    // The size is recorded only once the drive has accepted it, because the read paths compare
    // this field with the size they expect.
    if (rc == 0) ctx->command.blockSize = static_cast<WORD>(size);
    return rc;
}

DWORD GetCurrentBlockSize(DrvSffContext* ctx, DWORD* size) {
    DWORD value = 0;
    const DWORD rc = ScsiGetBlockSize(&ctx->command, &value);
    // Keeps the low 16 bits and leaves *size alone on failure, so callers preset it;
    // ModeOfRawBlock presets 0 and takes that as unknown.
    if (rc == 0) *size = value & 0xFFFF;
    return rc;
}

DWORD RomDvdBlockRead(DrvSffContext* ctx, bool atapi, DWORD op, DWORD address, DWORD count, BYTE* buffer,
                      DWORD hostSize) {
    // The open ignores the result of the block-size selection and records 2048 regardless; the
    // close has nothing to undo. Reads set the size again themselves, so they do not rely on the
    // open.
    if (op == 0) {
        if (!atapi) RomSetBlockSize(ctx, 2048);
        ctx->command.blockSize = 2048;
        return 0;
    }
    if (op == 2 || count == 0) return 0;
    if (count > 0xFFFF) return kRomErrBadArgument;
    ctx->command.blockSize = 2048;
    DWORD rc = DvdRead10(ctx, atapi, address, static_cast<WORD>(count), buffer);
    DWORD good = count;
    if (rc != 0) {
        // After a failed group read the drive gets half a second, then the blocks are read singly
        // up to the first failure. rc then holds the result of the last single read, so a run that
        // recovers returns 0.
        drvutil::SleepMs(500);
        good = 0;
        for (DWORD i = 0; i < count; ++i) {
            rc = DvdRead10(ctx, atapi, address + i, 1, buffer + static_cast<size_t>(i) * 2048);
            if (rc != 0) break;
            ++good;
        }
    }
    // The buffer must hold count * 2352 bytes in this case. Going from the end keeps unread
    // sources intact: block 1 moves from byte 2048 to 2368, while moving block 0 first would write
    // bytes 16 to 2063 and spoil the start of block 1.
    if (hostSize == 2352) {
        // Spread the 2048-byte blocks to 2352-byte slots, last first, user data at byte 16;
        // every slot of the run, also those after a block that did not read.
        for (DWORD i = count; i-- > 0;) {
            BYTE* slot = buffer + static_cast<size_t>(i) * 2352;
            // Source and target overlap, for block 0 as bytes 0 to 2047 and 16 to 2063, so memcpy
            // would not do.
            std::memmove(slot + 16, buffer + static_cast<size_t>(i) * 2048, 2048);
            // The header area is cleared after the move because it still held user data of this
            // block until then.
            std::memset(slot, 0, 16);
        }
    }
    return rc;
}

DWORD RomAtapiCdRead(DrvSffContext* ctx, DWORD op, DWORD address, DWORD count, BYTE* buffer, DWORD hostSize,
                     DWORD layout) {
    RomDriveState& rom = Rom(ctx);
    if (op == 0) {
        // The result of the size selection is returned only after the buffer is in place, so even
        // an open that reports an error can leave a buffer, which op 2 or the next open releases.
        const DWORD rc = AtapiSetBlockSize(&ctx->command, 2352);
        // An earlier open that was never closed leaves its buffer: it is released first.
        std::free(rom.rawReadBuffer);
        rom.rawReadBuffer = nullptr;
        rom.rawReadBlocks = 0;
        // A count of 0 still allocates one frame, so the pointer is valid and rawReadBlocks is at
        // least 1 after an open.
        rom.rawReadBuffer = static_cast<BYTE*>(std::malloc(static_cast<size_t>(count ? count : 1) * 2352));
        if (!rom.rawReadBuffer) return kSffErrNoMemory;
        rom.rawReadBlocks = count ? count : 1;
        return rc;
    }
    if (op == 2) {
        std::free(rom.rawReadBuffer);
        rom.rawReadBuffer = nullptr;
        rom.rawReadBlocks = 0;
        return 0;
    }
    if (count == 0) return 0;
    if (count > rom.rawReadBlocks) {
        // More blocks than the open announced: the buffer grows rather than overflows.
        BYTE* grown = static_cast<BYTE*>(std::realloc(rom.rawReadBuffer, static_cast<size_t>(count) * 2352));
        // When growing fails, the old buffer stays valid and remains owned by the drive state. A
        // read without an open also works: the capacity is 0, the pointer is null, and realloc
        // then allocates afresh.
        if (!grown) return kSffErrNoMemory;
        rom.rawReadBuffer = grown;
        rom.rawReadBlocks = count;
    }
    DWORD good = 0;
    const DWORD rc = AtapiRawRead(ctx, address, count, rom.rawReadBuffer, &good);
    // Delivers the blocks read before a failure, then returns the error.
    DeliverRaw(rom.rawReadBuffer, good, buffer, hostSize, RawOffset(hostSize, layout));
    return rc;
}

DWORD DrvReadExRom(DrvSffContext* ctx, DWORD op, DWORD address, WORD count, BYTE* buffer, WORD hostSize,
                   DWORD layout) {
    // Op values are 0 for open, 1 for read and 2 for close; higher values do nothing and return 0.
    // The close skips the size check because no close path needs hostSize.
    if (op > 2) return 0;
    if (op != 2 && !HostSizeValid(hostSize)) return kRomErrBadArgument;
    if (op == 1 && count != 0 && !buffer) return kRomErrBadArgument;
    RomDriveState& rom = Rom(ctx);
    const bool scsi = Scsi(ctx);
    if (rom.RomBdFlags & 1) {
        if (op == 0) {
            int bd = 0;
            // The disc type is probed at open alone and kept in bdActive, so reads and the close
            // follow the same branch. A failed probe leaves bd at 0 and the DVD and CD branches
            // get their turn.
            DrvSFFIsBD(ctx, &bd);
            rom.bdActive = bd ? 1 : 0;
        }
        if (rom.bdActive) {
            // The flag is dropped before the call, since the call returns straight to the caller.
            if (op == 2) rom.bdActive = 0;
            return RomDvdBlockRead(ctx, true, op, address, count, buffer, hostSize);
        }
    }
    if (rom.RomQuirkFlags & RomQuirkReadsDvd) {
        if (op == 0) {
            int dvd = 0;
            Drv_IsDVD(ctx, &dvd);
            // On the ATAPI form, profiles 0x80 to 0x82 are read as DVD blocks as well, although
            // Drv_IsDVD does not accept them.
            if (!scsi && !dvd) {
                WORD profile = 0;
                RomGetProfile(ctx, &profile);
                dvd = profile >= 0x80 && profile <= 0x82;
            }
            rom.dvdActive = dvd ? 1 : 0;
        }
        if (rom.dvdActive) {
            if (op == 2) rom.dvdActive = 0;
            return RomDvdBlockRead(ctx, !scsi, op, address, count, buffer, hostSize);
        }
    }
    // The quirk flag sends a drive on the SCSI path through the ATAPI raw read, including its
    // buffer in the drive state, so open and close must go the same way.
    if (!scsi || (rom.RomQuirkFlags & RomQuirkAtapiCdReads))
        return RomAtapiCdRead(ctx, op, address, count, buffer, hostSize, layout);
    return ScsiCdRead(ctx, op, address, count, buffer, hostSize, layout);
}

DWORD DrvSeekRom(DrvSffContext* ctx, DWORD address) {
    return Scsi(ctx) ? ScsiSeek6(&ctx->command, address) : AtapiSeek10(&ctx->command, address);
}

// ---- Audio reads ----

DWORD RomReadCddaD4(SffCommandBlock* block, DWORD address, DWORD count, void* buffer) {
    static constexpr CommandDescriptor kRow = {0xD4, 12, 0, kSffDirIn, kSffUnitBlocks};
    // The command is set up first and then gets its fields, address in bytes 2 to 5 and block
    // count in bytes 6 to 9, both big-endian: address 0x1234 is stored as 00 00 12 34.
    ScsiCmdSetupData(block, &kRow, buffer, count);
    plat::PutBe32(block->cdb + 2, address);
    plat::PutBe32(block->cdb + 6, count);
    return ScsiCmdExecute(block);
}

DWORD RomSetVendorPage31(DrvSffContext* ctx, int subChannel) {
    // 2368 bytes are an audio block of 2352 plus 16 bytes of sub-channel data. The list is a
    // 4-byte header, an 8-byte block descriptor and the 4-byte page 0x31.
    const DWORD size = subChannel ? 2368 : 2352;
    BYTE list[16] = {};
    list[3] = 8;
    list[4] = 4;
    plat::PutBe24(list + 9, size);
    list[12] = 0x31;
    list[13] = 0x02;
    list[14] = 0xFF;
    list[15] = 0x00;
    const DWORD rc = ScsiModeSelect6(&ctx->command, 0, sizeof list, list);
    if (rc == 0) ctx->command.blockSize = static_cast<WORD>(size);
    return rc;
}

namespace {

DWORD AtapiCddaRead(DrvSffContext* ctx, DWORD address, DWORD count, BYTE* buffer) {
    return AtapiReadCd(&ctx->command, address, 4, 0xF8, 0, count, buffer);
}

DWORD AtapiCdda(DrvSffContext* ctx, DWORD op, DWORD address, DWORD count, BYTE* buffer) {
    RomDriveState& rom = Rom(ctx);
    const DWORD q = rom.RomQuirkFlags;
    DWORD rc = 0;
    if (op == 0) {
        if (q & RomQuirkFirstReadTwice) rom.firstRead = 1;
        // The open may carry a count and then reads in the same call. Its result is returned only
        // when there is nothing to read; otherwise the size check below decides.
        rc = AtapiSetBlockSize(&ctx->command, 2352);
    }
    if (count == 0) return rc;
    if (ctx->command.blockSize != 2352) return kRomErrBadArgument;
    if ((q & RomQuirkFirstReadTwice) && rom.firstRead) {
        // The first read after an open is issued twice on such drives and the outcome of the first
        // one is dropped. Clearing the flag beforehand limits this to one read per open.
        rom.firstRead = 0;
        AtapiCddaRead(ctx, address, count, buffer);
    }
    rc = AtapiCddaRead(ctx, address, count, buffer);
    if (rc == 0) return 0;
    // Ordinary drives get one repeat after 10 ms. With the slow-media flag there are up to ten
    // repeats 100 ms apart, about one second of waiting in total.
    if (!(q & RomQuirkSlowMedia)) {
        drvutil::SleepMs(10);
        return AtapiCddaRead(ctx, address, count, buffer);
    }
    for (int attempt = 0; attempt < 10 && rc != 0; ++attempt) {
        drvutil::SleepMs(100);
        rc = AtapiCddaRead(ctx, address, count, buffer);
    }
    return rc;
}

DWORD ScsiCddaOnce(DrvSffContext* ctx, DWORD address, DWORD count, BYTE* buffer) {
    const RomDriveState& rom = Rom(ctx);
    // The tests run in order of precedence: vendor 1 reads audio with the same command as data,
    // and a drive with both quirk flags uses READ CD rather than D4.
    if (rom.RomVendorIndex == 1) return ScsiRead6Alt(&ctx->command, address, static_cast<WORD>(count), buffer);
    if (rom.RomQuirkFlags & RomQuirkReadCddaReadCd)
        return MmcReadCd(&ctx->command, 4, address, count, 0x10, 0, 0, buffer);
    if (rom.RomQuirkFlags & RomQuirkReadCddaD4) return RomReadCddaD4(&ctx->command, address, count, buffer);
    return ScsiReadCdda(&ctx->command, address, buffer, count, 0);
}

}  // namespace

DWORD DrvReadCDDARom(DrvSffContext* ctx, DWORD op, DWORD address, WORD count, BYTE* buffer) {
    if (count != 0 && !buffer) return kRomErrBadArgument;
    RomDriveState& rom = Rom(ctx);
    const DWORD vendor = rom.RomVendorIndex;
    if (!Scsi(ctx)) return AtapiCdda(ctx, op, address, count, buffer);
    if (vendor == 0) {
        // Vendor 0 gets no mode selection at all: just the recorded size changes to 2352 for the
        // audio reads and back to 2048 at the close.
        if (op == 0) ctx->command.blockSize = 2352;
        DWORD rc = 0;
        if (count != 0) {
            if (ctx->command.blockSize != 2352) return kRomErrBadArgument;
            rc = ScsiReadCdda(&ctx->command, address, buffer, count, 0);
            if (rc != 0) rc = ScsiReadCdda(&ctx->command, address, buffer, count, 0);
        }
        if (op == 2) ctx->command.blockSize = 2048;
        return rc;
    }
    if (rom.RomQuirkFlags & RomQuirkAtapiCdReads) return AtapiCdda(ctx, op, address, count, buffer);
    DWORD rc = 0;
    if (op == 0) {
        if (vendor == 1) {
            // Layout 0 selects density 0x82 for audio.
            rc = RomSetDensity(ctx, 2352, 0);
        } else {
            rc = RomSetBlockSize(ctx, 2352);
            if (vendor == 21) {
                // As in ScsiCdRead, vendor 21 has the size recorded by hand and its selection
                // errors dropped.
                ctx->command.blockSize = 2352;
                rc = 0;
            }
        }
        // The result of the page selection replaces that of the block-size selection, so an
        // earlier refusal is forgotten when the page is accepted.
        if (rom.RomQuirkFlags & RomQuirkVendorPage31) rc = RomSetVendorPage31(ctx, 0);
        if (vendor == 9) DrvSeekRom(ctx, address);
        if (rc != 0) return rc;
    }
    if (count != 0) {
        // Audio blocks are 2352 bytes; a different size would not fit the caller's buffer.
        if (ctx->command.blockSize != 2352) return kRomErrBadArgument;
        rc = ScsiCddaOnce(ctx, address, count, buffer);
        // One immediate repeat, without a pause; the second result is final.
        if (rc != 0) rc = ScsiCddaOnce(ctx, address, count, buffer);
    }
    if (rc != 0 || op != 2) return rc;
    // The close returns the drive to 2048-byte data blocks, the state that the data close in
    // ScsiCdRead also leaves.
    if (vendor == 1) return RomSetDensity(ctx, 2048, 16);
    rc = RomSetBlockSize(ctx, 2048);
    if (vendor == 21) {
        ctx->command.blockSize = 2048;
        return 0;
    }
    return rc;
}
