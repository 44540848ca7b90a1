// The command layer: template rows, command builders, the 6-byte MODE conversions, and the
// driver's byte, string and message helpers.
#include <new>

#include "drivers/core/drvtext.h"
#include "drivers/core/sysutil.h"
#include "drivers/core/utility.h"
#include "drivers/mmc/core/sff_driver.h"
#include "drivers/mmc/core/sff_text.h"
#include "platform/base/byteorder.h"
#include "platform/kernel/sync.h"
#include "platform/resources/resources.h"

namespace {

// Turns drive operations into command blocks and hands them to the block's transport. A builder
// loads a template row through Load, fills in the bytes of its own command and ends in
// SffCmdExecute, whose code comes back to the caller with 0 for success. Loading must come first,
// because it clears the command bytes. The builders share one mutable SffCommandBlock, so a new
// command overwrites the last, while blockSize and sixByteForms persist and shape later transfers.
// The byte, string, percent and cancel helpers at the end serve the same driver sources.
constexpr SffCommandTemplate Row(BYTE op, BYTE len, DWORD dir, DWORD unit, BYTE shortLen = 0) {
    // The short length travels in the first reserved byte, where SffTemplate picks it up; 0 there
    // means the row has a single length.
    return SffCommandTemplate{op, len, {shortLen, 0}, dir, unit, 0};
}
constexpr DWORD kIn = kSffDirIn, kOut = kSffDirOut, kNone = kSffDirNone;
constexpr DWORD kBytes = kSffUnitBytes, kBlocks = kSffUnitBlocks;

// Loads the row as this drive sends it and, with data, sets the transfer.
void Load(SffCommandBlock* block, SffTemplateId id, void* data = nullptr, DWORD length = 0) {
    // The row is chosen first and then applied, which wipes the command bytes, so a builder that
    // retries has to fill them in again after a second Load.
    SffCmdSetupData(block, SffTemplate(block, id), data, length);
}

}  // namespace

// SffTemplate indexes this table by SffTemplateId, so the rows must stand in the order of that
// enumeration. A missing row would not fail to compile: the array has a fixed size, and the tail
// would silently become zero rows. The columns are opcode, length, direction, transfer unit and,
// where present, the length used on drives with six-byte forms.
const SffCommandTemplate kSffTemplates[kTplCount] = {
    Row(0x00, 12, kNone, 0, 6),        // TEST UNIT READY (6/12)
    Row(0x1B, 12, kNone, 0, 6),        // START STOP UNIT (6/12)
    Row(0x4E, 12, kNone, 0),           // STOP PLAY/SCAN
    Row(0x2B, 12, kNone, 0),           // SEEK(10)
    Row(0x03, 12, kIn, kBytes),        // REQUEST SENSE
    Row(0x12, 12, kIn, kBytes),        // INQUIRY
    Row(0x43, 12, kIn, kBytes, 10),    // READ TOC/PMA/ATIP (10/12)
    Row(0x43, 12, kIn, kBytes),        // READ TOC/PMA/ATIP, fixed 12
    Row(0x42, 12, kIn, kBytes, 10),    // READ SUB-CHANNEL (10/12)
    Row(0x5A, 12, kIn, kBytes),        // MODE SENSE(10)
    Row(0x55, 12, kOut, kBytes),       // MODE SELECT(10)
    Row(0x1A, 6, kIn, kBytes),         // MODE SENSE(6)
    Row(0x15, 6, kOut, kBytes),        // MODE SELECT(6)
    Row(0x45, 12, kNone, 0),           // PLAY AUDIO(10)
    Row(0x1E, 12, kNone, 0, 6),        // PREVENT ALLOW MEDIUM REMOVAL (6/12)
    Row(0x28, 12, kIn, kBlocks, 10),   // READ(10) (10/12)
    Row(0x25, 12, kIn, kBytes, 10),    // READ CAPACITY (10/12)
    Row(0xBE, 12, kIn, kBlocks),       // READ CD
    Row(0x3B, 10, kOut, kBytes),       // WRITE BUFFER
    Row(0x3B, 10, kNone, 0),           // WRITE BUFFER without data
    Row(0x3C, 12, kIn, kBytes),        // READ BUFFER
    Row(0xA1, 12, kNone, 0),           // BLANK
    Row(0x1D, 12, kNone, 0),           // SEND DIAGNOSTIC
    Row(0xBB, 12, kNone, 0),           // SET CD SPEED
    Row(0x5B, 12, kNone, 0, 10),       // CLOSE TRACK/SESSION (10/12)
    Row(0x51, 12, kIn, kBytes, 10),    // READ DISC INFORMATION (10/12)
    Row(0x52, 12, kIn, kBytes, 10),    // READ TRACK INFORMATION (10/12)
    Row(0x53, 12, kNone, 0, 10),       // RESERVE TRACK (10/12)
    Row(0x54, 12, kOut, kBytes),       // SEND OPC INFORMATION
    Row(0x54, 12, kNone, 0),           // SEND OPC INFORMATION without data
    Row(0x35, 12, kNone, 0, 10),       // SYNCHRONIZE CACHE (10/12)
    Row(0x2A, 10, kOut, kBlocks),      // WRITE(10)
    Row(0xAA, 12, kOut, kBlocks),      // WRITE(12)
    Row(0x2F, 10, kNone, 0),           // VERIFY(10)
    Row(0xAF, 12, kNone, 0),           // VERIFY(12)
    Row(0x2E, 10, kOut, kBlocks),      // WRITE AND VERIFY(10)
    Row(0x5D, 12, kOut, kBytes, 10),   // SEND CUE SHEET (10/12)
    Row(0x5C, 12, kIn, kBytes),        // READ BUFFER CAPACITY
    Row(0x04, 12, kOut, kBytes, 6),    // FORMAT UNIT (6/12)
    Row(0x04, 12, kOut, kBytes),       // FORMAT UNIT, default list
    Row(0xAC, 12, kIn, kBytes),        // GET PERFORMANCE
    Row(0xAF, 12, kNone, 0),           // command AFh with byte 2 = FFh
    Row(0xAD, 12, kIn, kBytes),        // READ DISC STRUCTURE
    Row(0xBF, 12, kOut, kBytes),       // SEND DISC STRUCTURE
    Row(0xB6, 12, kOut, kBytes),       // SET STREAMING
    Row(0x46, 12, kIn, kBytes, 10),    // GET CONFIGURATION (10/12)
    Row(0x23, 12, kIn, kBytes, 10),    // READ FORMAT CAPACITIES (10/12)
    Row(0xF0, 12, kIn, kBytes),        // vendor F0h
    Row(0xE3, 12, kIn, kBytes),        // vendor E3h
    Row(0xE9, 12, kIn, kBytes),        // vendor E9h
    Row(0xED, 12, kIn, kBytes),        // vendor EDh
    Row(0xF6, 12, kIn, kBytes),        // vendor F6h, mode 0
    Row(0xF6, 12, kNone, 0),           // vendor F6h, other modes
    Row(0xE4, 12, kIn, kBytes),        // vendor E4h
};

// Chooses the length by the block's sixByteForms flag: TEST UNIT READY goes from 12 bytes to 6 and
// READ TOC from 12 to 10, while MODE SENSE(10) has no short length and stays at 12. A profile's
// own table bypasses this choice.
SffCommandTemplate SffTemplate(const SffCommandBlock* block, SffTemplateId id) {
    // A build with a table of its own sends its rows as they stand.
    if (const SffCommandTemplate* own = SffActiveProfile().templates) return own[id];
    // Works on a copy, since the shared table is constant and the next block may need the other
    // length.
    SffCommandTemplate row = kSffTemplates[id];
    if (row.reserved[0] && block->sixByteForms) row.cdbLength = row.reserved[0];
    // The marker has done its work here and must not travel on with the returned row.
    row.reserved[0] = 0;
    return row;
}

// The meaning of length depends on the row's unit. For a block row it counts blocks and is scaled
// by the block size, so 16 blocks of 2048 give 32768 bytes; for a byte row it is the byte count of
// one single block.
DWORD SffCmdSetupData(SffCommandBlock* block, const SffCommandTemplate& row, void* data, DWORD length) {
    SffCmdSetup(block, row);
    block->data = data;
    // A command without data leaves blockCount and byteCount as the previous command set them, so
    // the direction has to be looked at before the counts.
    if (row.direction == kSffDirNone) return 0;
    if (row.unit == kSffUnitBlocks) {
        block->blockCount = length;
        // The size in force at this moment is used; a caller that needs another block size must
        // set it before the builder runs, not after.
        block->byteCount = static_cast<DWORD>(block->blockSize) * length;
    } else {
        block->blockCount = 1;
        block->byteCount = length;
    }
    return 0;
}

// Clears the full 12 bytes whatever the row's length, which lets the builders set just the bytes
// they need. Data pointer, counts, block size and transport are left alone.
DWORD SffCmdSetup(SffCommandBlock* block, const SffCommandTemplate& row) {
    SffMemZero(block->cdb, sizeof(block->cdb));
    block->direction = row.direction;
    block->unit = row.unit;
    block->cdbLength = row.cdbLength;
    block->cdb[0] = row.opcode;
    return 0;
}

// The single way out to the drive for the builders and for SffCmdRaw; the transport's code is
// returned unchanged.
DWORD SffCmdExecute(SffCommandBlock* block) {
    // A block without a transport cannot reach any drive: the transport's own failure code.
    if (!block->transport) return kSffErrHostAdapter;
    return block->transport->ExecuteCommand(block);
}

// Sends a ready-made command without the template table, so neither sixByteForms nor a profile's
// rows change its length. The transfer is always counted in bytes.
DWORD SffCmdRaw(SffCommandBlock* block, const BYTE* cdb, DWORD cdbLength, DWORD direction, void* data,
                DWORD byteCount) {
    // The block holds 12 command bytes; a longer or missing command, or a data phase without
    // a buffer, cannot be sent.
    if (!cdb || cdbLength == 0 || cdbLength > sizeof(block->cdb)) return kSffErrHostAdapter;
    // A null buffer is accepted when the byte count is 0, even if a direction is given.
    if (direction != kSffDirNone && byteCount != 0 && !data) return kSffErrHostAdapter;
    SffMemZero(block->cdb, sizeof(block->cdb));
    block->cdbLength = static_cast<BYTE>(cdbLength);
    block->direction = direction;
    block->unit = kSffUnitBytes;
    // SffMemCopy takes the source first, the reverse of memcpy.
    SffMemCopy(cdb, block->cdb, cdbLength);
    if (direction != kSffDirNone) {
        block->data = data;
        block->byteCount = byteCount;
        block->blockCount = 1;
    }
    return SffCmdExecute(block);
}

DWORD SffGetBlockSize(SffCommandBlock* block, WORD* size) {
    if (size) *size = block->blockSize;
    return 0;
}

// The local size changes on any drive, because it scales later block transfers. Drives with
// six-byte forms are also told through MODE SELECT(6), whose result is not passed on.
DWORD SffSetBlockSize(SffCommandBlock* block, WORD size) {
    block->blockSize = size;
    if (block->sixByteForms) SffModeSelectBlockSize(block, size);
    return 0;
}

// Sends a four-byte header, whose last byte announces an eight-byte block descriptor, and that
// descriptor with the size in its last three bytes: 2048 becomes 00 08 00 at offsets 9 to 11. No
// mode page follows.
DWORD SffModeSelectBlockSize(SffCommandBlock* block, DWORD size) {
    BYTE list[12] = {0x00, 0x00, 0x00, 0x08};
    plat::PutBe24(list + 9, size);
    DWORD rc = SffCmdModeSelect6(block, 0, list, sizeof(list));
    // The block's own size follows the drive's, so a refused command leaves it as it was.
    if (rc == 0) block->blockSize = static_cast<WORD>(size);
    return rc;
}

// ---- Builders -------------------------------------------------------------------------------

DWORD SffCmdTestUnitReady(SffCommandBlock* block) {
    Load(block, kTplTestUnitReady);
    return SffCmdExecute(block);
}

// Byte 4 is passed through whole, so the caller combines the start and load/eject bits itself.
DWORD SffCmdStartStopUnit(SffCommandBlock* block, BYTE immediate, BYTE byte4) {
    Load(block, kTplStartStopUnit);
    block->cdb[1] = immediate;
    block->cdb[4] = byte4;
    return SffCmdExecute(block);
}

DWORD SffCmdStopPlayScan(SffCommandBlock* block) {
    Load(block, kTplStopPlayScan);
    return SffCmdExecute(block);
}

DWORD SffCmdSeek(SffCommandBlock* block, DWORD address) {
    Load(block, kTplSeek);
    plat::PutBe32(block->cdb + 2, address);
    return SffCmdExecute(block);
}

// The allocation length has a single byte in this command, hence the BYTE parameter and a limit of
// 255 bytes. SffCmdInquiry works the same way.
DWORD SffCmdRequestSense(SffCommandBlock* block, BYTE* data, BYTE length) {
    Load(block, kTplRequestSense, data, length);
    block->cdb[4] = length;
    return SffCmdExecute(block);
}

DWORD SffCmdInquiry(SffCommandBlock* block, BYTE* data, BYTE length) {
    Load(block, kTplInquiry, data, length);
    block->cdb[4] = length;
    return SffCmdExecute(block);
}

// Asks with the format in both places, byte 2 and the top bits of byte 9, and tries a second time
// in the older style when that fails. If both attempts fail the caller gets the code of the first
// one.
DWORD SffCmdReadToc(SffCommandBlock* block, BYTE byte1, BYTE format, BYTE track, BYTE* data, WORD length) {
    Load(block, kTplReadToc, data, length);
    block->cdb[1] = byte1;
    block->cdb[2] = format;
    block->cdb[6] = track;
    plat::PutBe16(block->cdb + 7, length);
    // Formats 1 and 2 give 40h and 80h here; format 4 would be 100h, which the cast cuts to 0, so
    // from 4 on byte 2 alone carries the format.
    block->cdb[9] = static_cast<BYTE>(format << 6);
    DWORD first = SffCmdExecute(block);
    if (first == 0) return 0;
    // Older drives take the format only in the top bits of byte 9. Those two bits carry the
    // formats up to 2; a later format (PMA, ATIP, CD-Text) is asked again as it was, since
    // without byte 2 the drive would answer the table of contents instead.
    Load(block, kTplReadToc, data, length);
    block->cdb[1] = byte1;
    if (format > 2) block->cdb[2] = format;
    block->cdb[6] = track;
    plat::PutBe16(block->cdb + 7, length);
    block->cdb[9] = static_cast<BYTE>(format << 6);
    return SffCmdExecute(block) == 0 ? 0 : first;
}

// The plain variant for callers that want one attempt: the row has no short length, byte 9 stays
// zero and a failure is returned at once.
DWORD SffCmdReadTocFormat(SffCommandBlock* block, BYTE byte1, BYTE format, BYTE track, BYTE* data,
                          WORD length) {
    Load(block, kTplReadTocFormat, data, length);
    block->cdb[1] = byte1;
    block->cdb[2] = format;
    block->cdb[6] = track;
    plat::PutBe16(block->cdb + 7, length);
    return SffCmdExecute(block);
}

// The bit arguments go into the command as they come, so the caller must pass them already shifted
// into place.
DWORD SffCmdReadSubChannel(SffCommandBlock* block, BYTE timeBit, BYTE subQ, BYTE format, BYTE track,
                           BYTE* data, WORD length) {
    Load(block, kTplReadSubChannel, data, length);
    block->cdb[1] = timeBit;
    block->cdb[2] = subQ;
    block->cdb[3] = format;
    block->cdb[6] = track;
    plat::PutBe16(block->cdb + 7, length);
    return SffCmdExecute(block);
}

// Callers see the ten-byte reply layout on either kind of drive. The ten-byte path asks without
// block descriptors first and repeats the request without that bit for a drive that refuses it;
// the six-byte path translates the shorter reply.
DWORD SffCmdModeSense10(SffCommandBlock* block, BYTE page, BYTE* data, WORD length) {
    if (!block->sixByteForms) {
        Load(block, kTplModeSense10, data, length);
        block->cdb[1] = 0x08;  // no block descriptors
        block->cdb[2] = page;
        plat::PutBe16(block->cdb + 7, length);
        if (SffCmdExecute(block) == 0) return 0;
        Load(block, kTplModeSense10, data, length);
        block->cdb[2] = page;
        plat::PutBe16(block->cdb + 7, length);
        return SffCmdExecute(block);
    }
    // MODE SENSE(6) answers a 4-byte header and an 8-byte block descriptor; the caller gets
    // the 10-byte form's 8-byte header with the page behind it. The 6-byte allocation
    // length is one byte.
    DWORD temporary = static_cast<DWORD>(length) + 4;
    // The nothrow form makes a failed allocation a null pointer, which becomes an error code
    // instead of an exception.
    BYTE* reply = new (std::nothrow) BYTE[temporary];
    if (!reply) return kSffErrNoMemory;
    SffMemZero(reply, temporary);
    // A caller's length of 60 asks for 64 bytes, while 300 would need 304 and is capped at 255;
    // the rest of the reply buffer then stays zero.
    BYTE asked = static_cast<BYTE>(temporary > 255 ? 255 : temporary);
    DWORD rc = SffCmdModeSense6(block, page, reply, asked);
    if (rc == 0 && data) {
        // Clearing first leaves the descriptor length in the translated header at 0, which agrees
        // with the page standing directly at offset 8.
        SffMemZero(data, length);
        if (length > 1) data[1] = static_cast<BYTE>(reply[0] + 4);
        // The page starts behind 4 header and 8 descriptor bytes. For a length of 60 this copies
        // 52 bytes from offset 12, ending exactly at the 64 allocated.
        if (length > 8) SffMemCopy(reply + 12, data + 8, length - 8u);
    }
    delete[] reply;
    return rc;
}

// Takes a list in the ten-byte layout, an eight-byte header with the page behind it, and rebuilds
// it when the drive wants the six-byte command. The save argument lands in bit 0 of byte 1, beside
// the page-format bit 10h.
DWORD SffCmdModeSelect10(SffCommandBlock* block, BYTE save, BYTE* data, WORD length) {
    if (!block->sixByteForms) {
        Load(block, kTplModeSelect10, data, length);
        block->cdb[1] = static_cast<BYTE>(save | 0x10);
        plat::PutBe16(block->cdb + 7, length);
        return SffCmdExecute(block);
    }
    // MODE SELECT(6) with a 4-byte header and a block descriptor of the transfer block size;
    // the write parameters page always goes as 64 bytes.
    DWORD temporary = static_cast<DWORD>(length) + 4;
    // A page 05h list of 40 bytes would come to 44 and is raised to 64 with zeros behind the page;
    // one that already exceeds 64 keeps its length.
    if (length > 8 && data && data[8] == 0x05 && temporary < 64) temporary = 64;
    // The longest list that passes is 251 bytes, which with the 4 extra bytes makes 255.
    if (temporary > 255) return kSffErrNoMemory;  // the 6-byte list length is one byte
    BYTE* list = new (std::nothrow) BYTE[temporary];
    if (!list) return kSffErrNoMemory;
    SffMemZero(list, temporary);
    list[3] = 0x08;
    // A block size of 0 means none has been set yet, and the descriptor then names 2048.
    plat::PutBe24(list + 9, block->blockSize ? block->blockSize : 2048);
    // The caller's eight header bytes are dropped and the page moves from offset 8 to offset 12,
    // behind the new header and descriptor.
    if (length > 8 && data) SffMemCopy(data + 8, list + 12, length - 8u);
    DWORD rc = SffCmdModeSelect6(block, static_cast<BYTE>(save | 0x10), list, static_cast<BYTE>(temporary));
    delete[] list;
    return rc;
}

DWORD SffCmdModeSense6(SffCommandBlock* block, BYTE page, BYTE* data, BYTE length) {
    Load(block, kTplModeSense6, data, length);
    block->cdb[2] = page;
    block->cdb[4] = length;
    return SffCmdExecute(block);
}

// The flags differ by caller: SffCmdModeSelect10 passes the page-format bit with the save bit,
// SffModeSelectBlockSize passes 0 because its list holds no page.
DWORD SffCmdModeSelect6(SffCommandBlock* block, BYTE flags, BYTE* data, BYTE length) {
    Load(block, kTplModeSelect6, data, length);
    block->cdb[1] |= flags;
    block->cdb[4] = length;
    return SffCmdExecute(block);
}

DWORD SffCmdPlayAudio(SffCommandBlock* block, DWORD address, WORD length) {
    Load(block, kTplPlayAudio);
    plat::PutBe32(block->cdb + 2, address);
    plat::PutBe16(block->cdb + 7, length);
    return SffCmdExecute(block);
}

DWORD SffCmdPreventAllow(SffCommandBlock* block, BYTE prevent) {
    Load(block, kTplPreventAllow);
    block->cdb[4] = prevent;
    return SffCmdExecute(block);
}

// The count is used twice, in the command and for the size of the transfer, so the buffer must
// hold blocks times the block's current blockSize.
DWORD SffCmdRead10(SffCommandBlock* block, DWORD address, WORD blocks, BYTE* data) {
    Load(block, kTplRead10, data, blocks);
    plat::PutBe32(block->cdb + 2, address);
    plat::PutBe16(block->cdb + 7, blocks);
    return SffCmdExecute(block);
}

// The reply has a fixed size, so the caller's buffer must have room for 8 bytes.
DWORD SffCmdReadCapacity(SffCommandBlock* block, BYTE* data) {
    Load(block, kTplReadCapacity, data, 8);
    return SffCmdExecute(block);
}

// The drive's bytes per sector follow from the sector type, the fields and the sub-channel choice,
// but the transfer is computed from blockSize. The caller must make them agree, for example 2448
// for 2352 bytes of sector with 96 of sub-channel.
DWORD SffCmdReadCd(SffCommandBlock* block, BYTE sectorType, DWORD address, DWORD blocks, BYTE fields,
                   BYTE subChannel, BYTE* data) {
    Load(block, kTplReadCd, data, blocks);
    block->cdb[1] = sectorType;
    plat::PutBe32(block->cdb + 2, address);
    plat::PutBe24(block->cdb + 6, blocks);
    block->cdb[9] = fields;
    block->cdb[10] = subChannel;
    return SffCmdExecute(block);
}

DWORD SffCmdWriteBuffer(SffCommandBlock* block, BYTE mode, BYTE bufferId, DWORD offset, BYTE* data,
                        DWORD length) {
    // An empty transfer needs the row without a data direction; the other row would announce a
    // data phase of 0 bytes.
    if (length == 0)
        Load(block, kTplWriteBufferNoData);
    else
        Load(block, kTplWriteBuffer, data, length);
    block->cdb[1] = mode;
    block->cdb[2] = bufferId;
    plat::PutBe24(block->cdb + 3, offset);
    // The command counts in units of 2048 bytes here, so 32768 bytes are sent as 16, whereas
    // SffCmdReadBuffer puts the plain byte count in the same place.
    plat::PutBe24(block->cdb + 6, length / 2048);
    return SffCmdExecute(block);
}

DWORD SffCmdReadBuffer(SffCommandBlock* block, BYTE mode, BYTE bufferId, BYTE offset3, BYTE offset4,
                       BYTE offset5, BYTE* data, DWORD length) {
    Load(block, kTplReadBuffer, data, length);
    block->cdb[1] = mode;
    block->cdb[2] = bufferId;
    block->cdb[3] = offset3;
    block->cdb[4] = offset4;
    block->cdb[5] = offset5;
    plat::PutBe24(block->cdb + 6, length);
    return SffCmdExecute(block);
}

// The blanking type and the immediate bit share byte 1 and arrive already combined.
DWORD SffCmdBlank(SffCommandBlock* block, BYTE typeAndImmediate, DWORD address) {
    Load(block, kTplBlank);
    block->cdb[1] |= typeAndImmediate;
    plat::PutBe32(block->cdb + 2, address);
    return SffCmdExecute(block);
}

DWORD SffCmdSendDiagnostic(SffCommandBlock* block) {
    Load(block, kTplSendDiagnostic);
    block->cdb[1] |= 0x04;  // self-test
    return SffCmdExecute(block);
}

DWORD SffCmdSetCdSpeed(SffCommandBlock* block, WORD readSpeed, WORD writeSpeed) {
    Load(block, kTplSetCdSpeed);
    plat::PutBe16(block->cdb + 2, readSpeed);
    plat::PutBe16(block->cdb + 4, writeSpeed);
    return SffCmdExecute(block);
}

// Differs from SffCmdSetCdSpeed in the top bit of byte 11 alone, which is set when the flag is
// zero. That is the last of the 12 bytes, so a shorter form of the command would lose it.
DWORD SffCmdSetCdSpeedCav(SffCommandBlock* block, WORD readSpeed, WORD writeSpeed, DWORD flag) {
    Load(block, kTplSetCdSpeed);
    plat::PutBe16(block->cdb + 2, readSpeed);
    plat::PutBe16(block->cdb + 4, writeSpeed);
    if (flag == 0) block->cdb[11] |= 0x80;
    return SffCmdExecute(block);
}

DWORD SffCmdCloseTrackSession(SffCommandBlock* block, BYTE immediate, BYTE function, BYTE track) {
    Load(block, kTplCloseTrackSession);
    block->cdb[1] = immediate;
    block->cdb[2] = function;
    block->cdb[5] = track;
    return SffCmdExecute(block);
}

DWORD SffCmdReadDiscInfo(SffCommandBlock* block, BYTE* data, WORD length) {
    Load(block, kTplReadDiscInfo, data, length);
    plat::PutBe16(block->cdb + 7, length);
    return SffCmdExecute(block);
}

// The address type decides whether the address is read as a block address, a track number or a
// session number.
DWORD SffCmdReadTrackInfo(SffCommandBlock* block, BYTE addressType, DWORD address, BYTE* data, WORD length) {
    Load(block, kTplReadTrackInfo, data, length);
    block->cdb[1] = addressType;
    plat::PutBe32(block->cdb + 2, address);
    plat::PutBe16(block->cdb + 7, length);
    return SffCmdExecute(block);
}

DWORD SffCmdReserveTrack(SffCommandBlock* block, DWORD size) {
    Load(block, kTplReserveTrack);
    plat::PutBe32(block->cdb + 5, size);
    return SffCmdExecute(block);
}

// The length picks the row, so a call with length 0 has no data phase and its buffer pointer is
// ignored.
DWORD SffCmdSendOpcInfo(SffCommandBlock* block, BYTE byte1, BYTE byte9, BYTE* data, WORD length) {
    if (length > 0)
        Load(block, kTplSendOpcInfo, data, length);
    else
        Load(block, kTplSendOpcInfoNoData);
    block->cdb[1] = byte1;
    plat::PutBe16(block->cdb + 7, length);
    block->cdb[9] = byte9;
    return SffCmdExecute(block);
}

// Any nonzero immediate becomes 02h, so callers may pass 1 or 2. Address 0 with 0 blocks asks for
// the whole cache; with the immediate bit the drive answers before the flush is done, and the
// caller has to wait for its end.
DWORD SffCmdSyncCache(SffCommandBlock* block, BYTE immediate, DWORD address, WORD blocks) {
    Load(block, kTplSyncCache);
    block->cdb[1] = immediate ? 0x02 : 0x00;
    plat::PutBe32(block->cdb + 2, address);
    plat::PutBe16(block->cdb + 7, blocks);
    return SffCmdExecute(block);
}

DWORD SffCmdWrite10(SffCommandBlock* block, BYTE byte1, DWORD address, WORD blocks, BYTE* data) {
    Load(block, kTplWrite10, data, blocks);
    block->cdb[1] = byte1;
    plat::PutBe32(block->cdb + 2, address);
    plat::PutBe16(block->cdb + 7, blocks);
    return SffCmdExecute(block);
}

// Carries a 32-bit block count in bytes 6 to 9, where SffCmdWrite10 has 16 bits in bytes 7 and 8.
DWORD SffCmdWrite12(SffCommandBlock* block, BYTE byte1, DWORD address, DWORD blocks, BYTE* data) {
    Load(block, kTplWrite12, data, blocks);
    block->cdb[1] = byte1;
    plat::PutBe32(block->cdb + 2, address);
    plat::PutBe32(block->cdb + 6, blocks);
    return SffCmdExecute(block);
}

DWORD SffCmdVerify10(SffCommandBlock* block, DWORD address, WORD length, BYTE byte9) {
    Load(block, kTplVerify10);
    plat::PutBe32(block->cdb + 2, address);
    plat::PutBe16(block->cdb + 7, length);
    block->cdb[9] = byte9;
    return SffCmdExecute(block);
}

DWORD SffCmdVerify12(SffCommandBlock* block, DWORD address, DWORD length) {
    Load(block, kTplVerify12);
    plat::PutBe32(block->cdb + 2, address);
    plat::PutBe32(block->cdb + 6, length);
    return SffCmdExecute(block);
}

DWORD SffCmdWriteVerify10(SffCommandBlock* block, DWORD address, WORD blocks, BYTE* data) {
    Load(block, kTplWriteVerify10, data, blocks);
    plat::PutBe32(block->cdb + 2, address);
    plat::PutBe16(block->cdb + 7, blocks);
    return SffCmdExecute(block);
}

// The length is in bytes, not entries: a sheet of ten eight-byte entries goes in as 80.
DWORD SffCmdSendCueSheet(SffCommandBlock* block, BYTE* data, DWORD length) {
    Load(block, kTplSendCueSheet, data, length);
    plat::PutBe24(block->cdb + 6, length);
    return SffCmdExecute(block);
}

DWORD SffCmdReadBufferCapacity(SffCommandBlock* block, BYTE* data, WORD length) {
    Load(block, kTplReadBufferCapacity, data, length);
    plat::PutBe16(block->cdb + 7, length);
    return SffCmdExecute(block);
}

// The command bytes do not carry the list length, so the drive sees it just as the size of the
// transfer and in the list's own header.
DWORD SffCmdFormatUnit(SffCommandBlock* block, BYTE flags, BYTE* data, DWORD length) {
    Load(block, kTplFormatUnit, data, length);
    block->cdb[1] = flags;
    return SffCmdExecute(block);
}

DWORD SffCmdFormatUnitDefault(SffCommandBlock* block) {
    // The list lives on this function's stack, so block->data must not be used once the call has
    // returned.
    BYTE list[12] = {0x00, 0x02, 0x00, 0x08};
    Load(block, kTplFormatUnitDefault, list, sizeof(list));
    block->cdb[1] = 0x01;
    block->cdb[2] = 0x80;
    return SffCmdExecute(block);
}

DWORD SffCmdGetPerformance(SffCommandBlock* block, BYTE dataType, DWORD address, WORD descriptors,
                           BYTE type, BYTE* data) {
    // The reply is an 8-byte header with 16 bytes for each descriptor, so 4 descriptors need a
    // buffer of 72 bytes.
    Load(block, kTplGetPerformance, data, static_cast<DWORD>(descriptors) * 16 + 8);
    block->cdb[1] = dataType;
    plat::PutBe32(block->cdb + 2, address);
    plat::PutBe16(block->cdb + 8, descriptors);
    block->cdb[10] = type;
    return SffCmdExecute(block);
}

// Shares its opcode with SffCmdVerify12; byte 2 sets it apart, and address and length stay zero.
DWORD SffCmdBlankAux(SffCommandBlock* block) {
    Load(block, kTplBlankAux);
    block->cdb[2] = 0xFF;
    return SffCmdExecute(block);
}

DWORD SffCmdReadDiscStructure(SffCommandBlock* block, DWORD address, BYTE layer, BYTE format, BYTE agid,
                              BYTE* data, WORD length) {
    Load(block, kTplReadDiscStructure, data, length);
    plat::PutBe32(block->cdb + 2, address);
    block->cdb[6] = layer;
    block->cdb[7] = format;
    plat::PutBe16(block->cdb + 8, length);
    // The grant ID is merged in as it comes, so the caller must have shifted it to the top bits.
    block->cdb[10] |= agid;
    return SffCmdExecute(block);
}

DWORD SffCmdSendDiscStructure(SffCommandBlock* block, BYTE format, BYTE* data, WORD length) {
    Load(block, kTplSendDiscStructure, data, length);
    block->cdb[7] = format;
    plat::PutBe16(block->cdb + 8, length);
    return SffCmdExecute(block);
}

DWORD SffCmdSetStreaming(SffCommandBlock* block, BYTE* data, WORD length) {
    Load(block, kTplSetStreaming, data, length);
    // The place of the length varies by command, bytes 9 and 10 here against 7 and 8 or 8 and 9 in
    // its neighbours, so this line cannot be copied from one builder to another.
    plat::PutBe16(block->cdb + 9, length);
    return SffCmdExecute(block);
}

// The request type decides whether the reply lists the supported features from the given number
// on, just the current ones, or that single feature.
DWORD SffCmdGetConfiguration(SffCommandBlock* block, BYTE requestType, WORD feature, BYTE* data, WORD length) {
    Load(block, kTplGetConfiguration, data, length);
    block->cdb[1] = requestType;
    plat::PutBe16(block->cdb + 2, feature);
    plat::PutBe16(block->cdb + 7, length);
    return SffCmdExecute(block);
}

DWORD SffCmdReadFormatCapacities(SffCommandBlock* block, BYTE* data, WORD length) {
    Load(block, kTplReadFormatCapacities, data, length);
    plat::PutBe16(block->cdb + 7, length);
    return SffCmdExecute(block);
}

DWORD SffCmdVendorF0(SffCommandBlock* block, BYTE flags, BYTE* data, DWORD length) {
    Load(block, kTplVendorF0, data, length);
    block->cdb[1] |= flags;
    return SffCmdExecute(block);
}

DWORD SffCmdVendorE3(SffCommandBlock* block, BYTE* data, WORD length) {
    Load(block, kTplVendorE3, data, length);
    block->cdb[2] = 0x01;
    plat::PutBe16(block->cdb + 7, length);
    return SffCmdExecute(block);
}

// Both E9h calls go through here and differ in byte 2 alone, 02h to get and 12h to set. The row
// reads from the drive in either case, so the set call needs a reply buffer too.
static DWORD VendorE9(SffCommandBlock* block, BYTE byte2, BYTE byte3, BYTE byte4, BYTE* data, WORD length) {
    Load(block, kTplVendorE9, data, length);
    block->cdb[1] = 0x10;
    block->cdb[2] = byte2;
    block->cdb[3] = byte3;
    block->cdb[4] = byte4;
    plat::PutBe16(block->cdb + 9, length);
    return SffCmdExecute(block);
}

DWORD SffCmdVendorE9Get(SffCommandBlock* block, BYTE byte3, BYTE byte4, BYTE* data, WORD length) {
    return VendorE9(block, 0x02, byte3, byte4, data, length);
}

DWORD SffCmdVendorE9Set(SffCommandBlock* block, BYTE byte3, BYTE byte4, BYTE* data, WORD length) {
    return VendorE9(block, 0x12, byte3, byte4, data, length);
}

DWORD SffCmdVendorCodeED(SffCommandBlock* block, BYTE byte1, BYTE* data, WORD length) {
    Load(block, kTplVendorED, data, length);
    block->cdb[1] = byte1;
    plat::PutBe16(block->cdb + 8, length);
    return SffCmdExecute(block);
}

// Mode 0 reads a reply into the caller's buffer. Any other value sends one fixed command without
// data; the value itself is not sent, and data and length are ignored.
DWORD SffCmdVendorF6(SffCommandBlock* block, DWORD mode, BYTE* data, WORD length) {
    if (mode == 0) {
        Load(block, kTplVendorF6In, data, length);
        block->cdb[2] = 0x83;
        plat::PutBe16(block->cdb + 7, length);
    } else {
        Load(block, kTplVendorF6);
        block->cdb[1] = 0x01;
        block->cdb[2] = 0x83;
    }
    return SffCmdExecute(block);
}

DWORD SffCmdVendorE4(SffCommandBlock* block, BYTE byte2, BYTE* data, WORD length) {
    Load(block, kTplVendorE4, data, length);
    block->cdb[2] = byte2;
    plat::PutBe16(block->cdb + 9, length);
    return SffCmdExecute(block);
}

// ---- Helpers ---------------------------------------------------------------------------------

// The string loading, the sleep seam, the descriptor CRC and the string append are the
// drivers' shared core's (drivers/core); these names stay for the MMC sources.
DWORD SffLoadMessage(HMODULE module, UINT id, char* buffer) { return LoadDriverText(&module, id, buffer); }

void SffSleep(DWORD ms) { drvutil::SleepMs(ms); }

void SffSetSleepHook(void (*hook)(DWORD ms)) { drvutil::SetSleepMsHook(hook); }

// The test also stops a negative count, which the cast to DWORD would turn into a huge length.
WORD SffCrc16(const BYTE* data, int n) { return n > 0 ? drvcore::UdfCrc16(data, static_cast<DWORD>(n)) : 0; }

// Keeps 0 for a part of nothing: 1 of 1000 rounds down to 0 and is shown as 1, while 999 of 1000
// stays at 99. A part above the total is not capped, so 300 of 200 gives 150.
DWORD SffPercent(DWORD total, DWORD part) {
    if (total == part) return 100;  // also nothing of nothing: the run is complete
    if (total == 0 || part == 0) return part != 0 ? 1 : 0;
    // Widened to 64 bits because part times 100 leaves 32 bits once part passes 42,949,672.
    DWORD value = static_cast<DWORD>(static_cast<unsigned long long>(part) * 100 / total);
    return value == 0 ? 1 : value;
}

// Answers equal or different, 0 or 1, without an order, so it cannot serve for sorting. Zero bytes
// compare equal.
int SffMemCompare(const void* a, const void* b, size_t n) {
    const BYTE* x = static_cast<const BYTE*>(a);
    const BYTE* y = static_cast<const BYTE*>(b);
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return 1;
    return 0;
}

// Copies upward one byte at a time; overlapping ranges come out right when the destination lies
// below the source, not the other way round.
void SffMemCopy(const void* src, void* dst, size_t n) {
    const BYTE* s = static_cast<const BYTE*>(src);
    BYTE* d = static_cast<BYTE*>(dst);
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
}

void SffMemZero(void* dst, size_t n) {
    BYTE* d = static_cast<BYTE*>(dst);
    for (size_t i = 0; i < n; ++i) d[i] = 0;
}

size_t SffStrLength(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

void SffStrAppend(char* dst, const char* src) { AppendString(dst, src); }

// The size is that of the whole destination buffer, terminator included: appending FGH to ABCDE in
// 8 bytes gives ABCDEFG.
void SffStrAppendN(char* dst, const char* src, size_t size) {
    if (!dst || !src || size == 0) return;
    size_t at = 0;
    while (at < size && dst[at]) ++at;
    if (at == size) {  // no terminator within the buffer: end it at its last byte
        dst[size - 1] = '\0';
        return;
    }
    for (size_t i = 0; src[i] && at + 1 < size; ++i) dst[at++] = src[i];
    dst[at] = '\0';
}

// With n of 4, ABC is terminated, ABCD is not, and ABCDE is cut to ABCD with its terminator at
// index 4. The destination therefore needs n + 1 bytes for a source longer than n.
void SffStrCopyN(char* dst, const char* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    if (i < n || src[i]) dst[i] = '\0';  // no terminator for a source of exactly n characters
}

// An empty pattern matches any product. With n of 0 the pattern is a prefix, so DVD matches
// DVDRAM; an explicit n compares that many characters.
bool SffStrMatch(const char* productId, const char* pattern, size_t n) {
    if (!pattern[0]) return true;
    if (n == 0) n = SffStrLength(pattern);
    for (size_t i = 0; i < n; ++i) {
        if (productId[i] != pattern[i]) return false;
        if (!pattern[i]) return true;
    }
    // When n is shorter than the pattern, equal first characters are not enough: with n of 3, DVDR
    // matches a product that is just DVD but not one that reads DVDX.
    return pattern[n] == '\0' || productId[n] == '\0';
}

// The callback runs before the flag is read, so a cancel it raises is seen in the same pass.
// Reading the request also clears it, so one request ends one loop.
bool SffLoopTick(DrvSffContext* ctx) {
    if (ctx->loopCallback) ctx->loopCallback(ctx->loopUser);
    if (!ctx->cancelRequested) return false;
    ctx->cancelRequested = 0;
    return true;
}
