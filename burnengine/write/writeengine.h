// The write engine: writes a composed track list to the disc in the selected drive as a
// state machine run on the caller's thread. Every drive action goes through the driver
// proxy; the tracks come from the track list; a read-ahead producer keeps the cached
// tracks' data ahead of the writer. After every step the status record goes to the status
// callback, so the caller sees progress without a thread of its own.
#pragma once

#include <cstdint>

#include "burnengine/write/discstate.h"
#include "burnengine/write/enginestatus.h"
#include "burnengine/write/readahead.h"
#include "drivers/core/sff_context.h"
#include "platform/base/types.h"

class CDriverProxy;
class CTrack;
class CTrackList;

// Result codes of the engine (driver and proxy codes pass through unchanged).
enum WriteEngineResult : int {
    WENGINE_ERR_WRITE_METHOD = 1001,
    WENGINE_ERR_NO_MEMORY = 1003,
    WENGINE_ERR_NO_LIST = 1401,
    WENGINE_ERR_STATE = 1402,
    WENGINE_ERR_TRACK_MISSING = 1403,
    WENGINE_ERR_EMPTY = 1404,
    WENGINE_ERR_TOO_MANY_TRACKS = 1406,
    WENGINE_ERR_NO_SPACE = 1407,
    WENGINE_ERR_CANCELLED = 1408,
    WENGINE_ERR_SECTOR_MODE = 1409,
    WENGINE_ERR_DISC_FORMAT = 1410,
    WENGINE_ERR_VERIFY = 1418,
    WENGINE_ERR_COMPARE = 1419,
    WENGINE_ERR_VERIFY_CANCELLED = 1420,
    WENGINE_ERR_COMPARE_CANCELLED = 1421,
    WENGINE_ERR_MEDIA_SPEED = 1422,
    WENGINE_ERR_MEDIA_TYPE = 1423,
    WENGINE_ERR_MEDIA_TYPE2 = 1424,
    WENGINE_ERR_ATIP = 1425,
    WENGINE_ERR_ULTRA_SPEED = 1426,
    WENGINE_ERR_ERASE_SOURCE = 1427,
    WENGINE_ERR_PLUS_DUAL_LAYER = 1428,
    WENGINE_ERR_PLUS_RW = 1429,
    // The disc holds a track or session that an earlier write left unfinished: nothing can be
    // written behind it that a reader would find.
    WENGINE_ERR_DISC_UNFINISHED = 1430,
    // A data track would not start at the address its file system was laid out for (a
    // ready-made image on a disc that already holds data, which no write can relocate).
    WENGINE_ERR_TRACK_PLACE = 1431,
    // After the write the disc was not as asked: its session left open, or other tracks on it
    // than those written.
    WENGINE_ERR_DISC_STATE = 1432,
    // A test-only write on a medium the drive writes without a simulated pass (BD, DVD-RAM,
    // the DVD media and drives listed in the effective-mode choice): it is refused before
    // anything is sent, where running it would record the disc for real.
    WENGINE_ERR_NO_TEST_WRITE = 1433,
    // The disc is closed (complete): no session can be added to it.
    WENGINE_ERR_DISC_CLOSED = 1434,
    // A rewritable disc that was never formatted (a BD-RE as it comes): it has no user area
    // until it is formatted.
    WENGINE_ERR_NOT_FORMATTED = 1435,
};

// Engine states beyond those the event translation names.
enum WriteEngineStep : INT32 {
    WSTATE_START = 0,
    WSTATE_INIT_PASS = 1,
    WSTATE_PREPARE = 2,
    WSTATE_READY = 3,
    WSTATE_CAPACITY = 4,
    WSTATE_START_PASS = 8,
    WSTATE_START_SESSION = 9,
    WSTATE_START_TRACK = 10,
    WSTATE_WRITE_DATA = 11,
    WSTATE_WRITE_POSTGAP = 12,
    WSTATE_END_TRACK = 13,
    WSTATE_END_SESSION = 14,
    WSTATE_RECOVER = 15,
    WSTATE_DONE = 16,
    WSTATE_VERIFY_COMMAND = 17,
    WSTATE_VERIFY_READBACK = 18,
    WSTATE_FINISH = 20,
    WSTATE_RAM_CHECK = 23,
    WSTATE_ERASE_FILES = 25,
    WSTATE_ERASE_IMAGES = 26,
};

// Phases (status record's phase flags once preparation is over).
enum : INT32 {
    WPHASE_READY = 0,
    WPHASE_RAM_CHECK = 2,
    WPHASE_TEST = 4,
    WPHASE_REAL = 8,
    WPHASE_VERIFY_COMMAND = 16,
    WPHASE_VERIFY_READBACK = 32,
    WPHASE_ERASE = 64,
};

typedef int (*EngineStatusProc)(const WriteEngineStatus* status, void* user);
typedef int (*EngineCancelProc)(int state, void* user);
typedef void (*EngineEndProc)(int result, void* user);
typedef int (*EngineConfirmProc)(int value, void* user);
typedef void (*EngineCompletionProc)(void* user);
// The source-name hook: the number and source name of the track whose writing starts, with the
// hook's own user value.
typedef int (*EngineSourceNameProc)(int track, LPCSTR name, ULONGLONG user);

// The audio-master switch of drives that can write a full-length audio master.
class CAudioMasterSwitch {
public:
    virtual ~CAudioMasterSwitch() = default;
    virtual BOOL IsSupported(CDriverProxy* proxy);
    virtual BOOL IsSupportedByFeature(CDriverProxy* proxy);
    virtual int SetMode(CDriverProxy* proxy, BOOL on);
    virtual BOOL GetMode(CDriverProxy* proxy);
    virtual BOOL MediumQualifies(CDriverProxy* proxy);
    virtual BOOL IsSingleSession(CTrackList* list);
};

class CFileShredder;

class CWriteEngine {
public:
    CWriteEngine();
    virtual ~CWriteEngine();
    CWriteEngine(const CWriteEngine&) = delete;
    CWriteEngine& operator=(const CWriteEngine&) = delete;

    virtual int BuildSessionLayout();
    virtual int CheckSessionCapacity(int session);
    virtual int ReleaseTrackList(int flag);
    virtual int AllocateBuffers(int readAheadSlots, int useCache);
    virtual void FreeBuffers(int freeRing);
    virtual int CheckMedium();
    virtual void CountVerifyNeeds(int* byCommand, int* byReadBack);
    virtual int SetTrackCacheUse(int data, int videoCd, int other);
    // Hands the current track's number and source name to the source-name hook when one is
    // installed: its answer, else 0. Called as each track's writing starts.
    virtual int ReportSourceName();
    virtual void ResetUnderrunCounter();
    virtual DWORD ChooseBlocksPerWrite(DWORD transferSize, int* packetAligned);
    // The first step of the source-file erase: the data track's file list gives the totals of
    // the status record (the erasable files' KiB for the session, the entries for the track).
    virtual int BeginErasePass();
    virtual int WriteUdfMetadata(int* done);
    // Run by the finish state once the drive is restored, before the tracks clean up; its
    // answer is not the run's.
    virtual int FinishHook();
    virtual int SendDiscStructure05(CDriverProxy* proxy, BYTE value);
    virtual int SupportsDiscStructure05(CDriverProxy* proxy, int* flag);

    void Reset();
    void SetTrackList(CTrackList* list) { list_ = list; }
    CTrackList* GetTrackList() const { return list_; }
    void SetDriveProxy(CDriverProxy* proxy) { proxy_ = proxy; }
    CDriverProxy* GetDriveProxy() const { return proxy_; }
    void SetStatusCallback(EngineStatusProc proc, void* user) { statusProc_ = proc, statusUser_ = user; }
    void SetEndCallback(EngineEndProc proc, void* user) { endProc_ = proc, endUser_ = user; }
    void SetCancelCallback(EngineCancelProc proc, void* user) { cancelProc_ = proc, cancelUser_ = user; }
    // Called by the driver's loop callback while it waits for the drive: a stop the client
    // asked for meanwhile is handed to the driver, so that its wait ends at once.
    void OnDriverLoop();
    void SetConfirmCallback(EngineConfirmProc proc, void* user) { confirmProc_ = proc, confirmUser_ = user; }
    void SetCompletionCallback(EngineCompletionProc proc, void* user) { completionProc_ = proc, completionUser_ = user; }
    void SetSourceNameCallback(EngineSourceNameProc proc, ULONGLONG user) { sourceNameProc_ = proc, sourceNameUser_ = user; }

    // The run: 0 or a result code.
    int WriteTracks(HWND pumpWindow, int mode, int readAheadSlots, int cacheData, int cacheVideoCd, int cacheOther,
                    int changerSlot);
    // Runs the handler of the current state and returns the status record.
    const WriteEngineStatus* Step();

    void SetMode(int mode) { mode_ = mode; }
    void SetEjectAfter(int on) { ejectAfter_ = on; }
    void SetVerifyByCommand(int on) { verifyByCommand_ = on; }
    int GetVerifyByCommand() const { return verifyByCommand_; }
    void SetVerifyByReadBack(int on) { verifyByReadBack_ = on; }
    int GetVerifyByReadBack() const { return verifyByReadBack_; }
    void SetSpeedDescriptorQuery(int on) { speedQuery_ = on; }
    // The drive's performance descriptors read before writing (null when none were read) and
    // their size in bytes; while writing, the first descriptor gives the speed reported.
    const BYTE* GetSpeedDescriptors(DWORD* size) const;
    // Replaces the descriptors with a copy of `size` bytes (none for null or 0): 0, or 1003
    // when the copy cannot be allocated (the descriptors are then none).
    int SetSpeedDescriptors(const BYTE* descriptors, DWORD size);
    void SetSkipMediumCheck(int on) { skipMediumCheck_ = on; }
    int GetDriveVerifyState() const { return driveVerifyState_; }
    void SetImageOnly(int on) { imageOnly_ = on; }
    void SetFixedPackets(int on, DWORD start) { fixedPackets_ = on, fixedPacketStart_ = start; }
    void SetLeaveSessionOpen(int on) { leaveOpen_ = on; }
    int GetLeaveSessionOpen() const { return leaveOpen_; }
    void SetReloadBeforeVerify(int on) { reloadBeforeVerify_ = on; }
    DWORD GetVerifyTimeout() const { return verifyTimeout_; }
    void SetVerifyTimeout(DWORD ms) { verifyTimeout_ = ms; }
    void SetRecoverAfterFailure(int on) { recover_ = on; }
    // How long verification waits on a drive that keeps reporting "becoming ready".
    void SetBecomingReadyLimit(DWORD ms) { becomingReadyLimit_ = ms; }
    // The source-file erase of the run (state 25/26 work), normally decided in preparation.
    void SetEraseSources(int on) { eraseSources_ = on; }

    const WriteEngineStatus& Status() const { return status_; }
    int State() const { return status_.state; }
    DWORD BlocksPerWrite(int track) const { return track >= 1 && track <= kWriteSizeEntries ? sizes_[track - 1].blocks : 0; }
    int PacketAligned() const { return packetAligned_; }
    CReadAheadCache& Cache() { return cache_; }

protected:
    // State handlers.
    int OnStart();
    int OnInitPass();
    int OnPrepare();
    int OnReady();
    int OnCapacity();
    int OnRamCheck();
    int OnStartPass();
    int OnStartSession();
    int OnStartTrack();
    int OnWriteData();
    int OnWritePostgap();
    int OnEndTrack();
    int OnEndSession();
    int OnRecover();
    int OnVerifyByCommand();
    int OnVerifyByReadBack();
    int OnEraseFiles();
    int OnEraseImages();
    int OnFinish();

    void StartRealPass();
    // One chunk of the open file erased; false (the file closed) when it failed.
    bool EraseStep(int* finished);
    void ClassifyMedium();
    void AudioMasterSwitch();
    int FinishFileSystem();
    int WriteSecondAnchor(CTrack* track);
    int ForceWriteRun(DWORD address, DWORD count, BYTE* data);
    void SetUpVerification();
    bool NextVerifyTrack(bool byCommand);
    int StartVerifyTrack(bool byCommand);
    void CloseVerifyTrack();
    int VerifyRange(DWORD address, DWORD count);
    int ReadBackRange(DWORD address, DWORD count, BYTE* buffer);
    void FeedDvdRamCheckFile(int start);
    void ApplyDvdRamTrackOption(CTrack* track);
    int TrackKind(int number);
    CTrack* Track(int number);
    CTrack* DataTrackHolder();
    void CloseOwnTrack();
    // The disc before a write: refuses what cannot be written correctly on it.
    int CheckDiscBeforeWrite();
    // A data track the library lays out itself starts where the disc's next track does.
    int CheckDataTrackPlace();
    // The disc after a real pass: closed unless left open on purpose, holding the tracks
    // that were there and those written, nothing else. A disc whose state cannot be read
    // passes, unless `mustKnow`.
    int CheckDiscAfterWrite(bool mustKnow = false);
    // The failure that led to the recovery came in closing the last track or session of the
    // real pass's last session, after every block was written.
    bool FailedWhileClosing();
    // A failure in closing the last track or session of the real pass that the drive's
    // recovery then carried out: the disc, read again, is closed as asked with every track.
    bool ClosedByRecovery();
    // After a recovery that succeeded (its flush done) from a failed track-at-once close: the
    // track and the session are closed again; true when those closes succeed.
    bool CloseAgainAfterRecovery();

    // Links and callbacks.
    CTrackList* list_ = nullptr;
    CDriverProxy* proxy_ = nullptr;
    CReadAheadCache cache_;
    CTrack* track_ = nullptr;
    EngineStatusProc statusProc_ = nullptr;
    void* statusUser_ = nullptr;
    EngineCancelProc cancelProc_ = nullptr;
    void* cancelUser_ = nullptr;
    EngineEndProc endProc_ = nullptr;
    void* endUser_ = nullptr;
    EngineConfirmProc confirmProc_ = nullptr;
    void* confirmUser_ = nullptr;
    EngineCompletionProc completionProc_ = nullptr;
    void* completionUser_ = nullptr;
    EngineSourceNameProc sourceNameProc_ = nullptr;
    ULONGLONG sourceNameUser_ = 0;

    // Options.
    int verifyByCommand_ = 0, verifyByReadBack_ = 0, ejectAfter_ = 1, recover_ = 1, leaveOpen_ = 0;
    int skipMediumCheck_ = 0, imageOnly_ = 0, fixedPackets_ = 0;
    DWORD fixedPacketStart_ = 0;
    int reloadBeforeVerify_ = 0;
    DWORD verifyTimeout_ = 60000;
    int changerSlot_ = 255;
    HWND pumpWindow_ = nullptr;
    int speedQuery_ = 0;

    // Run state.
    WriteEngineStatus status_{};
    int mode_ = 3;
    int testPass_ = 0;
    int passKind_ = 0;
    int session_ = 1;
    int sessionFirst_ = 1, sessionLast_ = 1;
    int cancel_ = 0;
    int planCommand_ = 0, planReadBack_ = 0;
    int eraseSources_ = 0;
    int sessionStarted_ = 0;
    int lastStepOk_ = 0;
    int recoverFrom_ = 0;      // the state whose failure led to the recovery
    int closeRecovered_ = 0;   // the recovery finished the close that failed: the run succeeds
    DiscState discBefore_;
    int discChecked_ = 0;

    // Medium classification.
    int dvd_ = 0, dvdPlus_ = 0, dvdRam_ = 0, overwritable_ = 0, dvdMinusRwClass_ = 0, randomWrite_ = 0;
    int incremental_ = 0, ddcd_ = 0, bd_ = 0;
    WORD profile_ = 0;
    DWORD tracksOnDisc_ = 0;
    DWORD freeBlocks_ = 0;
    int freeKnown_ = 0;
    DWORD caps_[4] = {};  // words A, B, C, D

    // Buffers.
    DWORD transferSize_ = 65536;
    BYTE* workBuffer_ = nullptr;
    BYTE* readBackBuffer_ = nullptr;
    BYTE* dataBuffer_ = nullptr;
    BYTE* ring_ = nullptr;
    DWORD ringSize_ = 0;
    TrackWriteSize sizes_[kWriteSizeEntries] = {};
    DWORD defaultBlocksPerWrite_ = 27;
    int packetAligned_ = 0;
    DWORD postgaps_[kWriteSizeEntries + 1] = {};

    // Session layout handed to the proxy.
    SffWriteDescription header_{};
    SffTrackRow* rows_ = nullptr;
    BYTE* cdTextPacks_ = nullptr;

    // Current track.
    DWORD perWrite_ = 0, dataLeft_ = 0, postgapLeft_ = 0;
    WORD blockSize_ = 0;
    int postgapReady_ = 0;
    int openedHere_ = 0;
    DWORD nextPacket_ = 0;

    // Speed reporting.
    BYTE* perfDescriptors_ = nullptr;
    DWORD perfSize_ = 0;
    int reportsSpeed_ = 0;
    DWORD savedDvdSpeed_ = 0;
    int dvdSpeedFamily_ = 0;  // 0 none, 1 DVD, 2 DVD+
    DWORD savedSpeed_ = 0;
    int leaveOpenChanged_ = 0, savedOpenNext_ = 0;
    int discStructureFlag_ = 0;
    int loopInstalled_ = 0;

    // Timing diagnostic.
    int timing_ = 0;
    double usPerTick_ = 0, timedUs_ = 0;
    int64_t lastTick_ = 0;
    DWORD timedWrites_ = 0;

    // Verification.
    DWORD verifyStart_ = 0, verifyLeft_ = 0;
    DWORD firstFailure_ = 0;
    int failureTimerOn_ = 0;
    int notReadyTimerOn_ = 0;
    DWORD becomingReadyLimit_ = 180000;
    DWORD notReadySince_ = 0;
    int verifyRetries_ = 0;
    int verifyReadOpen_ = 0;
    DWORD jumpAddress_ = 0, continuationAddress_ = 0;
    int jumpKnown_ = 0;
    int compareFirstAttempt_ = 1;
    int compareRereads_ = 0;

    // DVD-RAM surface check.
    int driveVerifyState_ = -1;
    int ramCheckPlanned_ = 0;
    int ramCheckStarted_ = 0;
    DWORD ramCheckAddress_ = 0, firstDataAddress_ = 0, ramCheckTotal_ = 0, ramCheckDone_ = 0;
    DWORD ramLen_ = 16, ramTimes_ = 4, ramPercent_ = 1;

    // Source-file erase.
    CFileShredder* shredder_ = nullptr;
    int eraseIndex_ = -1;
    int eraseOpen_ = 0;
    ULONGLONG eraseTotalKb_ = 0;
};
