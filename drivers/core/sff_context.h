// The drive context the recording library shares with a drive driver, the command block
// through which every command reaches the drive, the transport that executes that block,
// and the driver error record. One header for both sides of the plug-in boundary.
//
// These records live only in memory and hold pointers: they keep their field order with
// natural pointer sizes (the 32-bit build had a 616-byte context with the command block of
// 184 bytes at offset 4). The records inside them that hold no pointer (write settings,
// track rows, error record) keep their exact sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/types.h"

// Entry 1 of every drive driver's string table; the recording library accepts a driver
// whose entry 1 begins with its own marker.
#define SFF_GENERATION_MARKER "DVDSUITE-DRV-GEN1"

// Results of driver operations and of the transport.
enum : DWORD {
    kSffOk = 0,
    kSffErrNoFormatCapacity = 1001,  // the medium offers no formattable capacity of that type
    kSffErrTransportMemory = 1002,   // the transport could not get memory
    kSffErrNoMemory = 1003,          // the driver could not get a buffer
    kSffErrNoCdText = 1006,          // the disc carries no CD-Text
    kSffErrBadLayerBreak = 1007,     // a DVD+R DL layer break below half the track length
    kSffErrCancelled = 1008,         // the caller cancelled while the driver waited for the drive
    kSffErrHostAdapter = 1101,       // the transport or host adapter did not complete the command
    kSffErrCheckCondition = 1102,    // the command ended with a target status (sense kept)
};

// Data phase of a command block.
enum : DWORD {
    kSffDirNone = 0,
    kSffDirIn = 2,
    kSffDirOut = 3,
    kSffDirIn2 = 6,   // taken as kSffDirIn by every transport
    kSffDirOut2 = 7,  // taken as kSffDirOut
};
// Unit of a command's transfer length.
enum : DWORD { kSffUnitBytes = 1, kSffUnitBlocks = 2 };

struct SffCommandBlock;

// The library's transport as a driver sees it: the one operation that runs a command
// block. The library's own transport classes derive from it.
class SffTransport {
public:
    virtual ~SffTransport() = default;
    // Sends cdbLength bytes of cdb to the drive of the block with the data phase given by
    // direction, data and byteCount, waits for completion, fills senseBuffer and the status
    // fields. 0, kSffErrHostAdapter (adapterStatus holds the host-adapter status),
    // kSffErrCheckCondition (sense copied, senseValid set) or kSffErrTransportMemory.
    virtual DWORD ExecuteCommand(SffCommandBlock* block) = 0;
};

struct SffCommandBlock {
    BYTE attached;            // bit 0: the transport took the block; bit 1: a device is probed
    BYTE adapter;             // host adapter
    BYTE target;              // target id
    BYTE lun;                 // logical unit, or the drive letter when above 64
    BYTE deviceBytes[2];      // device number and device type, kept by the library
    char vendorIdRaw[9];      // INQUIRY vendor identification
    char productIdRaw[17];    // INQUIRY product identification
    char revision[5];         // INQUIRY product revision
    DWORD reserved40;         // zeroed by the transport when it attaches
    BYTE* senseData;          // points at senseBuffer
    WORD senseLength;         // sense allocation length
    WORD blockSize;           // bytes of one block for commands whose unit counts blocks
    DWORD direction;          // kSffDir*
    DWORD unit;               // kSffUnit*
    BYTE cdbLength;           // 6, 10 or 12
    BYTE cdb[12];
    void* data;               // data buffer
    DWORD byteCount;          // bytes to transfer
    DWORD blockCount;         // blocks to transfer (1 for byte-unit commands)
    BYTE senseBuffer[64];
    WORD status;              // 2 after a check condition, else the target status
    WORD statusExtra;         // cleared before each command
    BYTE senseValid;          // 1 when sense data came back
    DWORD adapterStatus;      // host-adapter (ASPI-style) status of the last failure
    SffTransport* transport;  // runs the block
    DWORD externalBridge;     // 1 behind a USB or parallel-port bridge
    DWORD bridgeController;   // 1 on two IDE controller models (not read by the drivers)
    DWORD scsiBus;            // 1: the target takes 6- and 10-byte blocks
    DWORD reserved180;
    // Written by the driver's start-up: 1 when this drive's commands use the 6- and 10-byte
    // forms and MODE SENSE/SELECT(6). Kept per drive: one switch for the whole driver, set by
    // the drive opened last, would send the other open drives forms they reject.
    DWORD sixByteForms;
};

// Host-adapter statuses the transports report (ASPI values).
enum : DWORD {
    kSffHaTimeout = 9,
    kSffHaCommandTimeout = 11,
    kSffHaMessageReject = 13,
    kSffHaBusReset = 14,
    kSffHaParityError = 15,
    kSffHaRequestSenseFailed = 16,
    kSffHaSelectionTimeout = 17,
    kSffHaDataOverrun = 18,
    kSffHaBusFree = 19,
    kSffHaPhaseError = 20,
};

// Write settings: one 80-byte record the library writes and reads as a whole.
struct SffWriteSettings {
    DWORD testWrite;     // 1 = simulate
    DWORD speedCode;     // write speed code passed to DrvSFFSetSpeed at session start
    DWORD writeOption;   // a library setting the driver does not read
    BYTE librarySettings[68];
};
static_assert(sizeof(SffWriteSettings) == 80);

// Write description, set together with the track table.
struct SffWriteDescription {
    DWORD writeMode;          // 0 disc at once, 1 track at once, 3 fixed packets
    DWORD discType;           // 0/5 CD-DA or CD-ROM, 3 CD-I, 4/6 CD-ROM XA
    SHORT trackCount;         // rows in the track table
    SHORT firstTrackNumber;   // written by the driver at session start
    BYTE reserved12[6];
    WORD keepOpen;            // non-zero: the session stays open (multisession C0h)
    char catalogNumber[13];   // ASCII digits; a zero first byte means none
    BYTE reserved33[3];
    DWORD cdTextPresent;
    DWORD cdTextPackCount;    // 24-byte packs
    BYTE* cdTextPacks;
    // Optional caller buffer that receives a copy of the disc-at-once cue sheet the driver
    // sends, at most cueSheetCopySize bytes; none when the pointer or the size is 0.
    BYTE* cueSheetCopy;
    DWORD cueSheetCopySize;
};

// One row of the track table, 48 bytes.
struct SffTrackRow {
    BYTE reserved0[4];
    DWORD pregap;
    DWORD pregapExtra;
    DWORD postgap;
    DWORD dataBlocks;
    BYTE trackKind;         // 0 audio, 1 Mode 1, 2 Mode 2
    BYTE reserved21;
    WORD sourceBlockSize;   // 2048, 2336 or 2352
    BYTE controlFlags;      // 08h copy permitted, 10h pre-emphasis, 20h four channels
    BYTE trackFlags;        // 01h SCMS, 04h the pre-gap is part of the caller's data
    BYTE reserved26[6];
    char isrc[12];          // a zero first byte means none
    BYTE reserved44[4];
};
static_assert(sizeof(SffTrackRow) == 48);
static_assert(offsetof(SffTrackRow, trackKind) == 20 && offsetof(SffTrackRow, isrc) == 32);

// The loop callback: called once per polling pass of the driver's wait loops.
typedef void (*DrvLoopCallback)(DWORD_PTR user);

struct SffRawWriter;  // the raw disc-at-once writer, owned by the driver while it runs

// The reading driver's per-drive state, kept in the driver-private area of the context so
// that one loaded copy of the driver serves any number of drives.
struct RomDriveState {
    DWORD RomCommandPath;      // 1 SCSI command forms, 0 ATAPI packet forms
    DWORD RomReadSpeedBits;    // read speeds the drive accepted in the speed probe
    DWORD RomCapabilityFlags;  // capability word of the drive information
    DWORD RomTopSpeedBit;      // speed bit of the highest speed probed
    DWORD fullTocLength;       // SCSI form: length of the last full TOC read
    DWORD firstRead;           // set when a read is opened, cleared by the first read
    BYTE* rawReadBuffer;       // buffer of the ATAPI-form CD block read
    DWORD lockSupported;       // ATAPI form: the drive can lock its tray
    DWORD RomQuirkFlags;
    DWORD RomVendorIndex;      // row index of the vendor table, 99 when not listed
    DWORD dvdActive;           // the open read is on a DVD-like medium
    DWORD RomBdFlags;          // bit 0 reads BD, bit 1 one of the BD combo drives
    DWORD bdActive;            // the open read is on a BD medium
    DWORD rawReadBlocks;       // blocks rawReadBuffer holds
};

struct DrvSffContext {
    DWORD reserved0;
    SffCommandBlock command;            // library; the driver rewrites its request fields
    SffWriteSettings writeSettings;     // library
    SffWriteDescription writeDescription;  // library
    SffTrackRow* trackTable;            // library: writeDescription.trackCount rows
    // Driver working fields.
    DWORD writeState;  // 1 initialised, 3 session, 4 track, 5 writing, 6 track ended, 8 session ended
    LONG nextWriteAddress;
    DWORD trackNumber;
    DWORD trackBlocksWritten;
    SHORT trackIndex;
    BYTE* workBuffer;                   // library
    DWORD workBufferSize;               // library
    HMODULE messageModule;              // library: the driver's own module, all three
    HMODULE adviceModule;
    HMODULE adapterModule;
    DWORD driveType;                    // 0 to 168; 169 not in the model table
    DWORD seekBeforeRead;
    WORD eraseProgress;
    SffRawWriter* rawWriter;
    DWORD underrunFree;
    DWORD cdTextLeadInLength;
    DWORD cdTextLeadInStart;
    DWORD linkCounter;
    DWORD opcSetting;
    DWORD ddcdMedium;
    DWORD speedMonitor;
    DWORD monitorMinute;
    DWORD currentWriteSpeed;
    DWORD dvdPath;
    DWORD dvdReadPath;
    DWORD dvdPlusCompatible;
    DWORD plusFormatted;
    DWORD plusPadding;
    DWORD amMode;
    DWORD capability40000;
    DWORD bdReadPath;
    DWORD variRecOn;
    DWORD variRecValue;
    DWORD plusWriteOnce;
    DWORD ramMedium;
    DWORD verifyAfterWrite;
    DrvLoopCallback loopCallback;       // library, through DrvSetLoopCallback
    DWORD_PTR loopUser;
    DWORD plusFamily;
    DWORD dvdSpeed;
    DWORD dvdPlusSpeed;
    char vendorId[9];                   // vendor, or the real vendor of an aliased drive
    char productId[17];                 // product, or the real product of an aliased drive
    DWORD hdBurnOption;
    DWORD hdBurnMode;
    DWORD minusRAppend;
    DWORD minusRwAppend;
    DWORD quickStart;
    DWORD fixedPacketAddress;
    DWORD padBlocks;
    DWORD layerBreak;
    DWORD minusDualLayer;
    DWORD layerJump;
    DWORD jumpAddress;
    DWORD layer0Size;
    DWORD layer1Address;
    DWORD pendingPregap;
    DWORD blankRwAsR;
    DWORD hdRDualLayer;
    DWORD hdRw;
    DWORD appendable;
    DWORD hdR;
    // Set by the library (from its loop callback, on the driver's thread) to end the wait in
    // progress: the driver's wait loops look at it after each call of the loop callback and
    // end with kSffErrCancelled. The driver clears it when a wait ends that way.
    DWORD cancelRequested;
    // Driver-private area: state a driver keeps per drive (zeroed with the context).
    union DriverPrivate {
        RomDriveState rom;
        BYTE bytes[128];
    } driverPrivate;
    // BD writing state of the builds with a BD path, decided at session start.
    DWORD bdMedium;      // the session's medium is a BD
    DWORD bdReMedium;    // a BD-RE (current profile 43h)
    DWORD bdRMedium;     // a BD-R (41h or 42h)
    DWORD bdWriteSpeed;  // kB/s, set by the BD speed operation
};

// The driver error record the library keeps for a drive and passes to the driver's
// message operation (ordinal 24) and underrun test (ordinal 79); 24 bytes.
struct SffErrorRecord {
    DWORD code;           // the failing operation's result
    WORD status;          // target status masked with 3Eh
    WORD statusExtra;     // not read by the drivers
    DWORD adapterStatus;  // host-adapter status for code 1101
    WORD senseKey;        // low four bits of sense byte 2
    WORD asc;             // sense byte 12
    WORD ascq;            // sense byte 13
    WORD kept;            // the library's "record filled" flag
    WORD opcode;          // byte 0 of the failing command
    BYTE senseValid;
    BYTE padding;
};
static_assert(sizeof(SffErrorRecord) == 24);
static_assert(offsetof(SffErrorRecord, adapterStatus) == 8 && offsetof(SffErrorRecord, opcode) == 20 &&
              offsetof(SffErrorRecord, senseValid) == 22);

// Drive type of a product that no model table knows.
inline constexpr DWORD kSffUnknownDriveType = 169;
