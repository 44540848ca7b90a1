// The driver proxy: stands for the driver bound to the selected drive. It owns the drive
// context every driver operation receives first, the table of driver entry points by
// export ordinal, and the cache of the first error a driver operation reported since the
// last ClearLastError.
//
// Every forwarding operation tests whether the driver exports its ordinal; a missing one
// answers 1501 (or the value the ordinal's rule names, see OrdinalRuleOf), so no operation
// ever calls an empty entry. Binding goes by ordinal only, never by name.
#pragma once

#include "drivers/core/sff_context.h"
#include "platform/base/types.h"

// The last-error cache, laid out as the drivers' message operation (ordinal 24) reads it.
struct DriverErrorCache {
    DWORD code;             // result of the failing operation
    WORD errorClass;        // command-block word at +152, masked with 0x3E
    WORD word154;           // command-block word at +154
    DWORD transportStatus;  // command block +160
    WORD senseKey;
    WORD asc;
    WORD ascq;
    WORD cached;            // 1 once an error is held
    WORD opcode;            // first CDB byte of the failing command
    BYTE senseValid;
    BYTE padding;
};
static_assert(sizeof(DriverErrorCache) == 24);

inline constexpr int kDriverContextSize = 616;  // size of the context in the 32-bit build
inline constexpr int kDriverOrdinalCount = 193;  // entries 0..192
inline constexpr int kOrdinalGetErrMsgStr = 24;
// Internal codes: the bound driver lacks the operation; a write method outside 0 to 3.
inline constexpr int kErrNotSupported = 1501;
inline constexpr int kErrBadWriteMethod = 1006;

// Ordinal 24: (context, error cache, message buffer, advice buffer).
typedef int (*DrvGetErrMsgStrFunc)(void* context, DriverErrorCache* cache, LPSTR message, LPSTR advice);

// What an operation does when its ordinal is missing, and whether it keeps its failures.
struct OrdinalRule {
    int missingResult;  // answer when the driver lacks the ordinal
    bool recordsError;  // a non-zero result goes to the error cache
};
OrdinalRule OrdinalRuleOf(int ordinal);
// Ordinals the proxy binds (1, 35, 93, 96, 161-169, 177-179 and 185-189 are never bound).
bool IsBoundOrdinal(int ordinal);

// The write method of the write parameter record selects one of four write sets.
enum WriteSetSlot { kWriteStartSession = 0, kWriteNewTrack, kWriteContinue, kWriteEndTrack, kWriteEndSession };

class CDriverProxy {
public:
    CDriverProxy();
    virtual ~CDriverProxy();
    CDriverProxy(const CDriverProxy&) = delete;
    CDriverProxy& operator=(const CDriverProxy&) = delete;

    // ---- Context -----------------------------------------------------------------------
    // Copies the block into the context, points its sense pointer at the context's own
    // sense buffer and returns that buffer.
    BYTE* SetCommandBlock(const SffCommandBlock& block);
    void SetWorkBuffer(BYTE* buffer, DWORD size);
    // Stores both and selects the write set of the record's write method; 1006 (set kept)
    // for a method other than 0 to 3.
    int SetWriteParams(const SffWriteDescription& params, SffTrackRow* tracks);
    void GetWriteParams(SffWriteDescription* params, SffTrackRow** tracks) const;
    int SetWriteOptions(const SffWriteSettings& options);
    void GetWriteOptions(SffWriteSettings* options) const;
    int SetSpeed(DWORD value);
    DWORD GetSpeed() const { return context_.writeSettings.speedCode; }
    int SetWriteOption(DWORD value);
    DWORD GetWriteOption() const { return context_.writeSettings.writeOption; }
    int SetTestWrite(DWORD flag);
    DWORD GetTestWrite() const { return context_.writeSettings.testWrite; }

    // ---- Error cache -------------------------------------------------------------------
    void GetCachedError(DriverErrorCache* out) const;
    void ClearLastError();
    // Keeps the first failure since the last clear: does nothing for a zero code or when an
    // error is already held.
    void CacheErrorRecord(const DriverErrorCache& error);
    // The same for a driver result, with the sense data of the context's command block.
    void CacheError(int result);

    // ---- Binding -----------------------------------------------------------------------
    // Rewrites every bound ordinal's entry from the module's exports (empty when the
    // module lacks it) and gives the context the module's handle. Null unbinds.
    void BindModule(HMODULE module);
    HMODULE Module() const { return module_; }
    // Empties the entry table: every operation answers as for a driver that lacks it.
    void Reset();
    int SetDeviceless(DWORD flag);
    DWORD Deviceless() const { return deviceless_; }

    // TEST UNIT READY (result ignored), clear the error cache, then the driver's Init
    // (ordinal 2) with its failure kept.
    int Open();

    // The entry bound at an ordinal (null when none); SetEntry replaces it.
    void* Entry(int ordinal) const;
    void SetEntry(int ordinal, void* entry);
    DrvSffContext* Context() { return &context_; }
    const DrvSffContext* Context() const { return &context_; }

    // Any bound ordinal, by the rule of that ordinal: the arguments follow the context
    // unchanged and must match the driver operation's own.
    template <class... A>
    int Call(int ordinal, A... args) {
        OrdinalRule rule = OrdinalRuleOf(ordinal);
        void* entry = Entry(ordinal);
        if (!entry) return rule.missingResult;
        using Fn = int (*)(DrvSffContext*, A...);
        int result = reinterpret_cast<Fn>(entry)(&context_, args...);
        if (rule.recordsError) CacheError(result);
        return result;
    }

    // ---- Forwarding operations ----------------------------------------------------------
    int Init() { return Call(2); }
    int GetDriveInfo(void* record) { return Call(3, record); }
    int GetDriveSupportSpeed(void* record) { return Call(37, record); }
    int Ready() { return Call(4); }
    // The current write set (method of SetWriteParams).
    int StartSession() { return CallWrite(kWriteStartSession); }
    int WriteNewTrack() { return CallWrite(kWriteNewTrack); }
    int WriteContinue(WORD blocks, void* buffer);
    int EndTrack() { return CallWrite(kWriteEndTrack); }
    int EndSession() { return CallWrite(kWriteEndSession); }
    int GetNumSession(DWORD* count) { return Call(14, count); }
    int GetNumTrack(DWORD* count) { return Call(15, count); }
    int SetIOBlockSize(DWORD bytes) { return Call(18, bytes); }
    int SetSpeedCode(DWORD code) { return Call(19, code); }
    int GetFirstWriteAddress(DWORD* address) { return Call(20, address); }
    int Recover() { return Call(21); }
    int Eject() { return Call(22); }
    int CtlEjectButton(BYTE lock) { return Call(23, lock); }
    // Ordinal 24: the driver's message and advice texts for the cached error; 1501 when the
    // driver lacks it. The error cache goes before the caller's two arguments.
    int GetErrMsgStr(LPSTR message, LPSTR advice);
    int GetFirstTrackNo(WORD* number) { return Call(25, number); }
    int Verify(DWORD address, DWORD blocks) { return Call(34, address, blocks); }
    int ReadEx(DWORD operation, DWORD address, WORD blocks, void* buffer, WORD blockSize, DWORD sectorType) {
        return Call(45, operation, address, blocks, buffer, blockSize, sectorType);
    }
    int Blank(DWORD type) { return Call(46, type, static_cast<DWORD>(0)); }
    // Ordinal 47; in device-less mode a fixed record without calling the driver.
    int GetDriveInfo3(void* record);
    int GetMediaInfo3(void* record) { return Call(48, record); }
    int GetTrackInfo3(DWORD track, void* record) { return Call(49, track, record); }
    int Load() { return Call(51); }
    int IsPacket(WORD* flag) { return Call(64, flag); }
    int IsRW(DWORD* flag) { return Call(66, flag); }
    int UnderRunFree(DWORD on) { return Call(75, on); }
    int SetCDSpeedOPC(DWORD value) { return Call(80, value); }
    int IsDDCD(DWORD* flag) { return Call(84, flag); }
    // The current speed, cut to 16 bits; 0 when the driver lacks it.
    int GetCurrentSpeed() { return Call(85) & 0xFFFF; }
    int IsDVD(DWORD* flag) { return Call(92, flag); }
    int GetProfile(WORD* profile) { return Call(95, profile); }
    int GetCSS() { return Call(105); }
    int SetVerify(DWORD on) { return Call(106, on); }
    int GetVerify(DWORD* on) { return Call(107, on); }
    int IsDVDRamHardProtect() { return Call(108); }
    int SetLoopCallback(DrvLoopCallback callback, DWORD_PTR user) { return Call(109, callback, user); }
    int GetCapacity(DWORD* blocks) { return Call(123, blocks); }
    int IsPacketDVD(WORD* flag) { return Call(131, flag); }
    int SetGenOption(void* options) { return Call(132, options); }
    int SetAddressFP(DWORD address) { return Call(142, address); }
    int GetDefOption(void* options) { return Call(151, options); }
    int GetCapability(DWORD request, void* buffer) { return Call(153, request, buffer); }
    // Ordinals 150, 152, 154, 156: the single output is 0 when the driver lacks them.
    int GetDLSep(DWORD* size);
    int IsSupportCdrwUS() { return Call(158); }
    int GetBCA(void* data, DWORD* length) { return Call(159, data, length); }
    int IsBD(DWORD* flag) { return Call(170, flag); }
    int GetAACS(void* data, DWORD* length) { return Call(192, data, length); }

    // The port driver's maximum transfer length for the block's drive letter; 0 when the
    // drive does not open or the query fails.
    DWORD GetMaxTransferLength();

protected:
    int CallWrite(int slot);
    int CallZeroingOutput(int ordinal, DWORD* out);

    DriverErrorCache errorCache_;
    DWORD deviceless_ = 0;
    DrvSffContext context_;
    void* entries_[kDriverOrdinalCount];
    void* writeSet_[5];
    HMODULE module_ = nullptr;
};
