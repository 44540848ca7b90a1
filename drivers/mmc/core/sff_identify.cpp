// Driver start-up, drive identification, the settings file and the operations that only
// keep a value in the context.
#include "drivers/mmc/core/sff_driver.h"
#include "platform/kernel/module.h"
#include "platform/registry/privprofile.h"

namespace {

// A nonzero result means both output strings hold a substitute identification; on zero the caller
// wipes them.
typedef int (*FakeGetNameFunc)(const char* vendor, const char* product, char* outVendor, char* outProduct);
constexpr int kFakeGetNameOrdinal = 4;

// The lengths are compared first, so only an identical pattern is excluded: excluding "AB" leaves
// a row "ABC" in force.
bool Excluded(const SffDriverProfile& profile, const char* pattern) {
    for (size_t i = 0; i < profile.excludedModelCount; ++i) {
        const char* x = profile.excludedModels[i];
        const size_t n = SffStrLength(x);
        if (n == SffStrLength(pattern) && SffMemCompare(x, pattern, n) == 0) return true;
    }
    return false;
}

// The first row (of those the build keeps) whose pattern begins the product
// identification, or 169.
DWORD LookUpModel(const SffDriverProfile& profile, const char* productId) {
    // The first hit wins, so a longer pattern has to stand before a shorter one that begins it, or
    // it is never reached.
    for (size_t i = 0; i < profile.modelCount; ++i) {
        const char* pattern = profile.models[i].pattern;
        // An excluded row is passed over without ending the search, so a later, shorter pattern
        // can still claim the drive.
        if (Excluded(profile, pattern)) continue;
        size_t n = SffStrLength(pattern);
        if (SffStrLength(productId) >= n && SffMemCompare(productId, pattern, n) == 0)
            return profile.models[i].driveType;
    }
    return profile.unknownDriveType;
}

// The length test comes first and keeps the comparison from running past the end of a shorter
// text.
bool BeginsWith(const char* text, const char* prefix) {
    size_t n = SffStrLength(prefix);
    return SffStrLength(text) >= n && SffMemCompare(text, prefix, n) == 0;
}

// Characters `from` (counted from 1) onward equal `text`.
bool CharactersAre(const char* productId, size_t from, const char* text) {
    // With `from` 12 and "9590" the identification needs at least 11 + 4 = 15 characters, and the
    // comparison starts at offset 11.
    size_t n = SffStrLength(text);
    return SffStrLength(productId) >= from - 1 + n && SffMemCompare(productId + from - 1, text, n) == 0;
}

}  // namespace

// Looks the drive up under its own name and, failing that, under the name an alias library gives
// for it. The result is 0 on every path; an unidentified drive shows only in driveType, which then
// equals the profile's unknownDriveType.
DWORD SffIdentifyDrive(DrvSffContext* ctx) {
    const SffDriverProfile& profile = SffActiveProfile();
    SffMemZero(ctx->productId, sizeof(ctx->productId));
    SffMemZero(ctx->vendorId, sizeof(ctx->vendorId));
    // The raw identification is copied within its field even if the library left it
    // unterminated.
    SffStrCopyN(ctx->productId, ctx->command.productIdRaw, sizeof(ctx->productId) - 1);
    SffStrCopyN(ctx->vendorId, ctx->command.vendorIdRaw, sizeof(ctx->vendorId) - 1);
    ctx->productId[sizeof(ctx->productId) - 1] = '\0';
    ctx->vendorId[sizeof(ctx->vendorId) - 1] = '\0';

    ctx->driveType = LookUpModel(profile, ctx->productId);
    if (ctx->driveType != profile.unknownDriveType) return 0;

    // Not in the table: maybe a rebadged drive whose real model is.
    SffMemZero(ctx->productId, sizeof(ctx->productId));
    // From here on an early return leaves both names empty, so later product tests on this drive
    // fail instead of matching a name the table does not know.
    SffMemZero(ctx->vendorId, sizeof(ctx->vendorId));
    if (!profile.aliasModule) return 0;
    HMODULE alias = LoadLibraryA(profile.aliasModule);
    if (!alias) return 0;
    auto fakeGetName = reinterpret_cast<FakeGetNameFunc>(
        GetProcAddress(alias, MAKEINTRESOURCEA(kFakeGetNameOrdinal)));
    // One byte more than the 8 and 16 characters copied keeps these zeroed buffers terminated.
    char vendorRaw[9] = {};
    char productRaw[17] = {};
    SffStrCopyN(vendorRaw, ctx->command.vendorIdRaw, 8);
    SffStrCopyN(productRaw, ctx->command.productIdRaw, 16);
    // A library without the export counts as "not found", which still passes through FreeLibrary
    // and the clean-up below.
    int found = fakeGetName ? fakeGetName(vendorRaw, productRaw, ctx->vendorId, ctx->productId) : 0;
    FreeLibrary(alias);
    ctx->vendorId[sizeof(ctx->vendorId) - 1] = '\0';
    ctx->productId[sizeof(ctx->productId) - 1] = '\0';
    // Whatever the call may have written is wiped, so a refused lookup ends in the same state as a
    // missing library.
    if (!found) {
        SffMemZero(ctx->productId, sizeof(ctx->productId));
        SffMemZero(ctx->vendorId, sizeof(ctx->vendorId));
        return 0;
    }
    // The substitute name may be unknown too; driveType is then the unknown type again, but the
    // substitute names stay in the context.
    ctx->driveType = LookUpModel(profile, ctx->productId);
    return 0;
}

// Gives the module's directory with its trailing separator, or an empty string on failure. `out`
// needs room for MAX_PATH characters.
void SffGetIniPath(HMODULE module, char* out) {
    out[0] = '\0';
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short, and its directory part could be wrong.
    if (n == 0 || n >= MAX_PATH) return;
    // `cut` ends up just behind the last separator: "C:\app\x.exe" gives 7 and leaves "C:\app\".
    // Without a separator it stays 0 and the result is empty.
    size_t cut = 0;
    for (size_t i = 0; path[i]; ++i)
        if (path[i] == '\\' || path[i] == '/') cut = i + 1;
    path[cut] = '\0';
    SffStrAppend(out, path);
}

int SffReadIniInt(HMODULE module, const char* key) {
    // The 16 extra bytes hold the 13 characters of the file name and the terminator behind the
    // longest directory.
    char path[MAX_PATH + 16] = {};
    SffGetIniPath(module, path);
    // Without a directory, Windows would look for the bare file name in its own directory. The 0
    // returned here equals the default for a missing key, so callers cannot tell the two apart.
    if (!path[0]) return 0;
    SffStrAppend(path, "REVORIVE9.INI");
    return static_cast<int>(GetPrivateProfileIntA("General", key, 0, path));
}

// A null module name means the program that started the process, so this reads the file beside the
// host program.
int SffReadHostIniInt(const char* key) { return SffReadIniInt(GetModuleHandleA(nullptr), key); }

// The drive type selects which product names are compared, so a listed name under another type
// gives 0. Type 162 with "9590" at characters 12 to 15, for example, gives 4.
DWORD SffDvdRamQuirk(const DrvSffContext* ctx) {
    const char* p = ctx->productId;
    switch (ctx->driveType) {
        case 134:
            return BeginsWith(p, "DVD-RAM UJ870BJ") ? 4 : 0;
        case 146:
            // The blanks inside these names are compared as well and must keep their exact number.
            for (const char* m : {"iHAS122   8", "iHES208   2", "iHES108   2", "iHAS524   B"})
                if (BeginsWith(p, m)) return 1;
            return 0;
        case 152:
            return BeginsWith(p, "DVDRAM GH22NS40") ? 16 : 0;
        case 160:
            for (const char* m : {"DVD RW AD-5200A", "DVD RW AD-7200A", "DVD RW AD-5590A", "DVD RW AD-7590A",
                                  "DVD RW AD-5190A", "DVD RW AD-7190A"})
                if (BeginsWith(p, m)) return 1;
            return 0;
        case 162:
            return CharactersAre(p, 12, "9590") ? 4 : 0;
        case 164:
            return BeginsWith(p, "DV-W28SS-R") || BeginsWith(p, "DV-W28SS-V") ? 1 : 0;
        case 166:
            return CharactersAre(p, 12, "H653F") || BeginsWith(p, "CDDVDW TS-H653R") ? 16 : 0;
        default:
            return 0;
    }
}

// ---- Operations ---------------------------------------------------------------------------------

DWORD WEP(DWORD) { return 1; }

DWORD DrvSFFInit(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    ctx->writeState = 1;
    // Has to come before the sixByteForms choice, which reads the drive type found here.
    SffIdentifyDrive(ctx);
    // This drive's forms alone: a driver-wide switch would change those of every drive already open.
    ctx->command.sixByteForms =
        ctx->driveType == SffActiveProfile().sixByteDriveType && ctx->command.scsiBus == 1 ? 1 : 0;
    SffCmdTestUnitReady(&ctx->command);  // a drive without a medium still initialises
    return 0;
}

// A SCSI drive reports a pending unit attention, such as a changed medium, once and then drops it,
// so the second answer is the one that counts.
DWORD DrvSFFReady(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (SffCmdTestUnitReady(&ctx->command) == 0) return 0;
    return SffCmdTestUnitReady(&ctx->command);
}

DWORD DrvSFFGetIOBlockSize(DrvSffContext* ctx, WORD* size) {
    if (!ctx) return kSffErrHostAdapter;
    return SffGetBlockSize(&ctx->command, size);
}

DWORD DrvSFFSetIOBlockSize(DrvSffContext* ctx, WORD size) {
    if (!ctx) return kSffErrHostAdapter;
    return SffSetBlockSize(&ctx->command, size);
}

DWORD DrvSFFEject(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    // 2 sets the load/eject bit without the start bit, which opens the tray; DrvSFFLoad sends 3,
    // both bits, to close it.
    return SffCmdStartStopUnit(&ctx->command, 0, 2);
}

DWORD DrvSFFCtlEjectButton(DrvSffContext* ctx, DWORD lock) {
    if (!ctx) return kSffErrHostAdapter;
    // FFFFh asks for the highest speed; this drive gets it just before the door is released.
    if (!lock && ctx->driveType == 15 && SffProductAt(ctx, 13, "80")) SffCmdSetCdSpeed(&ctx->command, 0xFFFF, 0xFFFF);
    // The results of these commands are dropped, so the caller gets 0 even if the drive refuses.
    SffCmdPreventAllow(&ctx->command, lock ? 1 : 0);
    if (!lock) {
        // Some drives keep a persistent prevent; clear both kinds.
        SffCmdPreventAllow(&ctx->command, 2);
        SffCmdPreventAllow(&ctx->command, 0);
    }
    return 0;
}

DWORD DrvSFFLoad(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    return SffCmdStartStopUnit(&ctx->command, 0, 3);
}

DWORD DrvSFFGetEraseProgress(DrvSffContext* ctx, WORD* progress) {
    // Answers from the context without a drive command; with a null argument the output stays
    // untouched and the result is still 0.
    if (ctx && progress) *progress = ctx->eraseProgress;
    return 0;
}

DWORD DrvSFFUnderRunFree(DrvSffContext* ctx, DWORD on) {
    // The plain setters accept a null context silently, unlike the operations that send a command
    // and return kSffErrHostAdapter.
    if (ctx) ctx->underrunFree = on;
    return 0;
}

DWORD DrvSFFSetJustLinkCounter(DrvSffContext* ctx, DWORD value) {
    if (ctx) ctx->linkCounter = value;
    return 0;
}

DWORD DrvSFFGetCurrentSpeed(DrvSffContext* ctx) {
    // The return value is the speed itself, not a status; 0 also stands for a null context or a
    // speed monitor that is off.
    return ctx && ctx->speedMonitor ? ctx->currentWriteSpeed : 0;
}

DWORD DrvSFFCommand(DrvSffContext* ctx, const BYTE* cdb, WORD cdbLength, DWORD direction, void* data,
                    DWORD byteCount) {
    if (!ctx) return kSffErrHostAdapter;
    return SffCmdRaw(&ctx->command, cdb, cdbLength, direction, data, byteCount);
}

DWORD DrvSFFSetDVDPlusCpmpatible(DrvSffContext* ctx, DWORD value) {
    if (ctx) ctx->dvdPlusCompatible = value;
    return 0;
}

DWORD DrvSFFSetAM_mode(DrvSffContext* ctx, DWORD value) {
    if (ctx) ctx->amMode = value;
    return 0;
}

DWORD DrvSFFGetAM_mode(DrvSffContext* ctx, DWORD* out) {
    if (ctx && out) *out = ctx->amMode;
    return 0;
}

DWORD DrvSFFSetVariRec(DrvSffContext* ctx, DWORD on, DWORD value) {
    if (ctx) {
        ctx->variRecOn = on;
        ctx->variRecValue = value;
    }
    return 0;
}

DWORD DrvSFFGetVariRec(DrvSffContext* ctx, DWORD* on, DWORD* value) {
    // Each output is optional on its own, so a caller may ask for just one of the two values.
    if (ctx && on) *on = ctx->variRecOn;
    if (ctx && value) *value = ctx->variRecValue;
    return 0;
}

DWORD DrvSFFSetVerify(DrvSffContext* ctx, DWORD value) {
    if (ctx) ctx->verifyAfterWrite = value;
    return 0;
}

DWORD DrvSFFGetVerify(DrvSffContext* ctx, DWORD* out) {
    if (ctx && out) *out = ctx->verifyAfterWrite;
    return 0;
}

DWORD DrvSetLoopCallback(DrvSffContext* ctx, DrvLoopCallback callback, DWORD_PTR user) {
    if (ctx) {
        // Callback and user value are stored together, so a new callback is not paired with the
        // previous user value.
        ctx->loopCallback = callback;
        ctx->loopUser = user;
    }
    return 0;
}

DWORD DrvSFFAdvAudioMASTERSpeed(DrvSffContext* ctx, DWORD* mask) {
    // The output is written even for a null context, which counts as a drive of another type and
    // gives 0.
    if (mask) *mask = ctx && ctx->driveType == 101 ? 41 : 0;
    return 0;
}

DWORD DrvSFFSetHDBurn(DrvSffContext* ctx, DWORD value) {
    if (ctx) ctx->hdBurnOption = value;
    return 0;
}

DWORD DrvSFFGetHDBurn(DrvSffContext* ctx, DWORD* out) {
    if (ctx && out) *out = ctx->hdBurnOption;
    return 0;
}

DWORD DrvSFFSetQuickStart(DrvSffContext* ctx, DWORD value) {
    if (ctx) ctx->quickStart = value;
    return 0;
}

DWORD DrvSFFHDBurnSpeed(DrvSffContext*, DWORD* mask) {
    if (mask) *mask = 9360;
    return 0;
}

DWORD DrvSFFSetAddressFP(DrvSffContext* ctx, DWORD address) {
    if (ctx) ctx->fixedPacketAddress = address;
    return 0;
}

DWORD DrvSFFNothingFP(DrvSffContext*) { return 0; }

DWORD DrvSFFGetDVDVariRecLimitPerf(DrvSffContext* ctx, DWORD* out) {
    if (out) *out = ctx && ctx->driveType == 146 ? 8310 : 0;
    return 0;
}

DWORD DrvSFFSetDLSep(DrvSffContext* ctx, DWORD value) {
    if (ctx) ctx->layerBreak = value;
    return 0;
}
