// The track list: the composition of one disc or session to be written (tracks, sessions,
// gaps, ISRC, catalogue numbers, CD-Text strings) and the CD layout computed from it, and
// the kind policy that creates track objects and rules which kinds may follow which.
#pragma once

#include "burnengine/image/track/track.h"
#include "platform/base/types.h"

class CSoundEngine;
class CTrackList;

enum TrackListResult : int {
    TRACKLIST_ERR_RANGE = 1222,
    TRACKLIST_ERR_TOO_MANY = 1223,
    TRACKLIST_ERR_ORDER = 1224,
    TRACKLIST_ERR_OPEN_NEXT = 1231,
    TRACKLIST_ERR_SESSION = 1232,
    TRACKLIST_ERR_MOVE_SESSION = 1234,
    TRACKLIST_ERR_FIXED_START = 1235,
    TRACKLIST_ERR_AFTER_VCD = 1245,
    TRACKLIST_ERR_MPEG_FIRST = 1246,
    TRACKLIST_ERR_SOUND_ENGINE = 1252,
};

constexpr int kMaxTracks = 200;      // storage; 99 without free numbering
constexpr int kMaxSessions = 200;
constexpr int kCdTextSize = 161;     // 160 bytes of text and a zero
constexpr int kIsrcSize = 13;
constexpr int kCatalogSize = 14;

// One row per track, in track order.
struct TrackRecord {
    DWORD control[5] = {};           // [0] digital copy permitted, [1] pre-emphasis
    WORD session = 1;
    int start = 0;                   // index 1 address, computed by the layout
    int fixedStart = -1;
    int totalLength = 0;             // computed
    int extraPreGap = 0;
    int preGap = 150;
    int postGap = 0;
    int effectivePostGap = 0;        // computed
    CTrack* track = nullptr;         // owned by the list
    char isrc[kIsrcSize] = {};
    char title1[kCdTextSize] = {};
    char title2[kCdTextSize] = {};
    char performer1[kCdTextSize] = {};
    char performer2[kCdTextSize] = {};
};

// Called first by Prepare: (drive, list, user value, prepare-check flag) -> code.
using TrackListPrepareCallback = int (*)(CDriverProxy* drive, CTrackList* list, void* user,
                                         int prepareCheck);

class CTrackKindPolicy {
public:
    virtual ~CTrackKindPolicy() = default;
    // Creates and initialises the track object of a kind; 0 with no track for a kind that
    // has no class.
    virtual int CreateTrack(CTrackList* list, int kind, LPCSTR path, TrackRecord* record);
    virtual int CheckAdd(CTrackList* list, int position, int kind);
    virtual int GetLogicalType(CTrackList* list);
    virtual void SetPlaybackControl(int flag) { m_playbackControl = flag; }
    virtual int IsPlaybackControl() { return m_playbackControl; }

private:
    int m_playbackControl = 0;
};

class CTrackList {
public:
    CTrackList(int logicalType = 1, int noPolicy = 0);
    virtual ~CTrackList();                                              // 0
    CTrackList(const CTrackList&) = delete;
    CTrackList& operator=(const CTrackList&) = delete;

    virtual int Reset();                                                // 1
    virtual int InsertTrack(int position, CTrack* track);               // 2
    virtual int AddTrack(int position, int kind, LPCSTR path);          // 3
    virtual int DeleteTrack(int index);                                 // 4
    virtual CTrack* GetTrack(int index);                                // 5
    virtual int MoveTrack(int from, int to);                            // 6
    virtual int GetTrackCount();                                        // 7
    virtual int GetTrackControl(int index, DWORD* flags);               // 8
    virtual int SetTrackControl(int index, const DWORD* flags);         // 9
    virtual int GetLogicalType();                                       // 10
    virtual int GetTrackRecord(int index, TrackRecord* out);            // 11
    virtual int SetLogicalType(int value);                              // 12
    virtual int GetPhysicalType();                                      // 13
    virtual int GetWriteMode();                                         // 14
    virtual int SetWriteMode(int trackAtOnce);                          // 15
    virtual void SetPrepareCallback(TrackListPrepareCallback callback, void* user);  // 16
    virtual int Prepare(CDriverProxy* drive);                           // 17
    virtual int CleanupTracks(int value);                               // 18
    virtual int GetPostGap(int index, int* out);                        // 19
    virtual int GetEffectivePostGap(int index, int* out);               // 20
    virtual int SetPostGap(int index, int blocks);                      // 21
    virtual int GetIsrc(int index, LPSTR out);                          // 22
    virtual int SetIsrc(int index, LPCSTR text);                        // 23
    virtual int SetTitle(int index, LPCSTR text, int block);            // 24
    virtual int GetTitle(int index, LPSTR out, int block);              // 25
    virtual int SetPerformer(int index, LPCSTR text, int block);        // 26
    virtual int GetPerformer(int index, LPSTR out, int block);          // 27
    virtual void SetCdTextBlocks(int mask);                             // 28
    virtual int GetCdTextBlocks();                                      // 29
    virtual int IsCdTextEnabled();                                      // 30
    virtual int IsCdExtra();                                            // 31
    virtual int GetPreGap(int index, int* out);                         // 32
    virtual int SetPreGap(int index, int blocks);                       // 33
    virtual int GetExtraPreGap(int index, int* out);                    // 34
    virtual int SetExtraPreGap(int index, int blocks);                  // 35
    virtual int SetPreGapInSource(int trackNumber, int flag);           // 36
    virtual int GetPreGapInSource(int trackNumber);                     // 37
    virtual int GetCatalog(int session, LPSTR out);                     // 38
    virtual int SetCatalog(int session, LPCSTR text);                   // 39
    virtual int SetFirstTrackNumber(int number);                        // 40
    virtual int GetFirstTrackNumber();                                  // 41
    virtual int SetOpenNext(int value);                                 // 42
    virtual int GetOpenNext();                                          // 43
    virtual void SetSpareValue(int value);                              // 44
    virtual int GetSpareValue();                                        // 45
    virtual int GetTrackTotalLength(int index, int* out);               // 46
    virtual int GetTotalBlocks(int* out);                               // 47
    virtual int GetDataBlocks(int* out);                                // 48
    virtual int GetLeadOutAddress(int* out);                            // 49
    virtual int GetTrackDataAddress(int index, int* out);               // 50
    virtual int GetTrackSession(int index, int* out);                   // 51
    virtual int GetSessionWriteMode(int session);                       // 52
    virtual int SetSessionWriteMode(int session, int trackAtOnce);      // 53
    virtual int SetTrackSession(int session, int index);                // 54
    virtual int GetSessionCount();                                      // 55
    virtual int GetSessionTracks(int session, int* first, int* last);   // 56
    virtual int SetFixedStart(int index, int address);                  // 57
    virtual int GetTrackStart(int index, int* out);                     // 58
    virtual void SetAudioRunOut(int flag);                              // 59
    virtual int GetAudioRunOut();                                       // 60
    virtual void SetPrepareCheck(int flag);                             // 61
    virtual void SetCleanup(int flag);                                  // 62
    virtual void SetNoRunOut(int flag);                                 // 63
    virtual void SetFreeNumbering(int flag);                            // 64
    virtual int GetFreeNumbering();                                     // 65
    virtual int IsAudioKind(int kind);                                  // 66
    virtual void SetPlaybackControl(int flag);                          // 67
    virtual void SetSoundProcessing(int on, CSoundEngine* engine, int param1, int param2,
                                    int param3);                        // 68
    virtual void SetEngineFlag(int value);                              // 69
    virtual int GetEngineFlag();                                        // 70
    virtual int IsImageCopy();                                          // 71
    virtual void SetSpareFlag(int value);                               // 72

    // The run-out blocks of a session (the layout reads them; 2 or 0).
    int GetSessionRunOut(int session) const;

private:
    bool ValidIndex(int index) const { return index >= 1 && index <= m_count; }
    TrackRecord& Rec(int index) { return m_records[index - 1]; }
    char* TextSlot(int index, bool title, int block);
    int Layout();
    int RunSoundProcessing();
    void ClearTexts();
    void RenumberSessions();

    int m_cdTextMask = 0;
    char m_discTitle1[kCdTextSize] = {};
    char m_discTitle2[kCdTextSize] = {};
    char m_discPerformer1[kCdTextSize] = {};
    char m_discPerformer2[kCdTextSize] = {};
    int m_logicalType = 1;
    WORD m_runOut[kMaxSessions + 1] = {};
    WORD m_firstTrack = 1;
    WORD m_openNext = 1;
    int m_count = 0;
    WORD m_sessionCount = 0;
    int m_spareValue = 0;
    char m_catalog[kMaxSessions + 1][kCatalogSize] = {};
    int m_trackAtOnce[kMaxSessions + 1] = {};
    int m_totalBlocks = 0;
    int m_dataBlocks = 0;
    int m_leadOut = -150;
    TrackRecord m_records[kMaxTracks];
    int m_preGapInSource[kMaxTracks + 1] = {};
    TrackListPrepareCallback m_prepareCallback = nullptr;
    void* m_prepareUser = nullptr;
    int m_noPolicy = 0;
    CTrackKindPolicy* m_policy = nullptr;
    int m_audioRunOut = 1;
    int m_prepareCheck = 1;
    int m_cleanup = 1;
    int m_noRunOut = 0;
    int m_freeNumbering = 0;
    int m_soundOn = 0;
    CSoundEngine* m_soundEngine = nullptr;
    int m_soundParams[3] = {};
    int m_engineFlag = 1;
    int m_spareFlag = 0;
};
