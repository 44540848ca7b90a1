// The data track: a file tree composed by the caller, laid out by one of its file-system
// builders (ISO 9660, Joliet, UDF 1.02 for DVD, UDF 2.50 for BD), built into temporary
// image files (split near 675000 sectors) or delivered on the fly, with the import of an
// earlier session for multisession discs.
#pragma once

#include <string>
#include <vector>

#include "burnengine/image/fs/discreader.h"
#include "burnengine/image/fs/fsimage.h"
#include "burnengine/image/fs/isobuilder.h"
#include "burnengine/image/fs/jolietbuilder.h"
#include "burnengine/image/fs/sessiondrive.h"
#include "burnengine/image/fs/udfbdbuilder.h"
#include "burnengine/image/fs/udfbuilder.h"
#include "burnengine/image/track/track.h"

// (event, text 1, text 2, flag, value, user value) -> non-zero cancels where it may.
typedef int (*DataFileEventProc)(int event, const char* text1, const char* text2, int flag, int value,
                                 void* user);
typedef int (*DataCancelProc)(int event, void* user);
// Turns the write's driver proxy into the drive operations the data track uses (the
// library installs it; without it Prepare runs as without a drive).
typedef CSessionDrive* (*DataTrackDriveResolver)(CDriverProxy* proxy);

enum : int {
    DATAERR_SESSION_MISMATCH = 1225,
    DATAERR_NAME_EXISTS = 1237,
    DATAERR_SOURCE_MISSING = 1203,
    DATAERR_TOO_MANY_SPLIT = 40,
};

class CDataTrack : public CTrack {
public:
    CDataTrack();
    ~CDataTrack() override;
    CDataTrack(const CDataTrack&) = delete;
    CDataTrack& operator=(const CDataTrack&) = delete;

    static void SetDriveResolver(DataTrackDriveResolver resolver);

    // ---- CTrack ----
    int Prepare(CDriverProxy* drive) override;
    int Open() override;
    int Read(BYTE* buffer, DWORD blocks, DWORD* blocksRead) override;
    int Close() override;
    int Cleanup(int reserved) override;
    int GetKind(LPSTR path) override;
    DWORD GetBlockCount() override;
    DWORD GetBlockSize() override { return m_current->GetSectorSize(); }
    DWORD GetDataOffset() override { return m_current->GetSubheaderSize(); }
    int GetSourceFlag() override { return 1; }
    ULONGLONG GetTempSpace() override;
    int NeedsPostGap() override { return 1; }
    int CanVerifyByReadBack() override { return 1; }
    int CanVerifyByCommand() override { return 1; }
    int GetModeCode() override { return m_current->GetSectorType() == fs::kSectorXaForm1 ? 17 : 16; }
    int IsCached() override { return m_cached; }
    void SetCached(int flag) override { m_cached = flag; }
    void SetBridgeMarkMode(int mode) override;
    int GetBridgeMarkMode() override;
    int InspectDrive(CDriverProxy*) override { return 0; }
    // A reserve size in front of a UDF volume (sector types 38 and 39): the ICB start of the
    // UDF builder in use moves behind it, and the blocks at the image's start become
    // deferred blocks, read back from the image through the builder.
    void SetReserveSize(int size) override;
    int GetReserveSize() override;
    int GetDeferredBlockCount() override;
    int QueryDeferred() override { return GetDeferredBlockCount() != 0 ? 1 : 0; }
    int OpenDeferred() override;
    int ReadDeferred(DWORD* start, BYTE* buffer, DWORD maxBlocks, DWORD* blocks) override;
    int CloseDeferred() override;
    int GetCloseFlag() override { return m_closeFlag; }
    // The UDF 2.50 metadata, read again for the write engine (UDF 2.50 layouts only).
    int GetMetadataBlockCount() override;
    int OpenMetadata() override;
    int ReadMetadata(DWORD start, BYTE* buffer, DWORD count, DWORD* read) override;
    int CloseMetadata() override;
    int SetMetadataOption(int option) override;

    // ---- own operations ----
    int PrepareWithDrive(CSessionDrive* drive);
    int BuildImage(const char* path, int onTheFly, int restart, CSessionDrive* drive, int layer);
    int PrepareLayout();
    int CheckSources();
    int CheckFreeSpace(const char* path, ULONGLONG bytes);
    int ScanFolder(const char* folder, int depth);
    int AddFile(const char* destination, const char* source);
    int DeleteFile(const char* path);
    int MoveFile(const char* destination, const char* source);
    int CreateFolder(const char* destination, const char* name, int created);
    int Rename(const char* folder, const char* oldName, const char* newName);
    // Removes every entry at the level limit or deeper (the root's children are level 1).
    int TrimDepth(int limit);
    // Removes every entry of the sibling list that starts at `first` (at `level`) and of the
    // lists below it whose level is the limit or more.
    void RemoveBelowLevel(FileTreeNode* first, int level, int limit);
    int Relayout();
    // Imports session `session` of the disc (the second argument is not used).
    int LoadSession(int session, DWORD unused, CSessionDrive* drive, BYTE* descriptor2048);
    int UnloadSession();
    int GetSessionInfo(DWORD* session, DWORD* start, DWORD* length, WORD* a, WORD* b);
    int CheckEarlierSession(CSessionDrive* drive, DWORD* start);
    // Adds every entry of the reader's tree below `folder` ("" the root) at the same path of
    // this tree, folders with their contents; each is announced with event 6.
    int ImportFolder(const char* folder, CDiscFsReader* reader);
    // Removes every entry of the earlier session below `folder` ("" the root), folders once
    // they are empty; each is announced with event 8.
    int RemoveImported(const char* folder);

    DWORD GetStoredValue() const { return m_stored; }
    void SetStoredValue(DWORD v) { m_stored = v; }
    const char* GetTempFolder() const { return m_tempFolder; }
    void SetTempFolder(const char* folder) { m_tempFolder = folder; }
    int GetOnTheFly() const { return m_onTheFly; }
    void SetOnTheFly(int flag) { m_onTheFly = flag; }
    void SetProgressCallback(BuildProgressProc proc, void* user) { m_progress = proc, m_progressUser = user; }
    void SetCancelCallback(DataCancelProc proc, void* user) { m_cancel = proc, m_cancelUser = user; }
    void SetFileEventCallback(DataFileEventProc proc, void* user) { m_event = proc, m_eventUser = user; }
    void SetReplaceCallback(FileTreeReplaceProc proc, void* user) { m_tree.SetReplaceCallback(proc, user); }
    void SetVolumeInfo(const QKVolumeInfo* info);
    void GetVolumeInfo(QKVolumeInfo* info) const;
    int SetLogicalType(int joliet);
    int GetLogicalType() const;
    // 0 and 30 choose ISO 9660 sectors; 38 (UDF) and 39 (UDF with an ISO 9660 or Joliet
    // bridge) choose the UDF builder picked by SelectUdfBuilder (1299 without one).
    int SetSectorType(DWORD type);
    void SetBootValue(DWORD v) { m_boot = v; }
    DWORD GetBootValue() const { return m_boot; }
    int SelectUdfBuilder(int bd);
    // Also the real-time mode of the UDF 2.50 builder.
    void SetCloseFlag(int flag) {
        m_closeFlag = flag;
        m_udfBdBuilder.SetRealTimeMode(flag);
    }
    // Requests of the UDF 2.50 layout: metadata bitmap, unallocated space bitmap, and the
    // physical partition's access type (1 read-only, 4 overwritable).
    void SetMetadataBitmapRequest(int on) { m_udfBdBuilder.SetMetadataBitmapRequest(on); }
    void SetSpaceBitmapRequest(int on) { m_udfBdBuilder.SetSpaceBitmapRequest(on); }
    void SetAccessTypeRequest(DWORD type) { m_udfBdBuilder.SetAccessTypeRequest(type); }
    int HasLargeFiles();
    // Dual-layer options the write hands over before it prepares the track: the layer write
    // flag (the caller asked for layer-break handling on a DVD-R DL) and the DVD-Video layer
    // mode (1 single layer, 2 double layer), which is also the break setting of both UDF
    // builders (1 = do not ask the drive for the layer-0 capacity, 2 = force a break at it).
    void SetLayerBreakFlag(int flag) { m_layerWrite = flag ? 1 : 0; }
    int GetLayerBreakFlag() const { return m_layerWrite; }
    void SetBreakSetting(DWORD mode) {
        m_breakSetting = mode;
        m_udfDvdBuilder.SetBreakSetting(mode);
        m_udfBdBuilder.SetBreakSetting(mode);
    }
    DWORD GetBreakSetting() const { return m_breakSetting; }
    // Bit 0x100 of the caller's custom flags: the write sends the disc-structure setting of
    // a DVD-R/RW written disc at once (the write engine reads it back).
    void SetCustomFlag(int flag) { m_customFlag = flag ? 1 : 0; }
    int GetCustomFlag() const { return m_customFlag; }
    // Whether a build for this drive talks to it about the layer break: a DVD-R DL whose
    // drive sets the break (word A bit 0x800) when the layer write flag is on or the break is
    // forced (mode 2); a DVD+R DL whose drive writes it (word C bit 0x20000000).
    int DoubleLayerFor(CSessionDrive* drive);

    CFileTree& Tree() { return m_tree; }
    CFsBuilder* CurrentBuilder() { return m_current; }
    CUdfDvdBuilder& UdfDvdBuilder() { return m_udfDvdBuilder; }
    CJolietBuilder& JolietBuilder() { return m_joliet; }
    CUdfBdBuilder& UdfBdBuilder() { return m_udfBdBuilder; }
    FileListItem* GetFileList(DWORD* count);
    DirListItem* GetDirList(DWORD* count);
    DWORD GetSessionStart() const { return m_sessionStart; }
    // Split-file threshold in sectors (675000); tests lower it.
    void SetSplitThreshold(ULONGLONG sectors) { m_splitThreshold = sectors; }
    size_t GetSplitFileCount() const { return m_split.size(); }
    const char* GetImagePath() const { return m_imagePath; }

private:
    struct SplitFile {
        std::string path;
        HANDLE file;
        ULONGLONG sectors;
    };
    int Event(int event, const char* t1, const char* t2, int flag, int value);
    // The image's structure areas in order: volume descriptors, path tables, directories,
    // then the UDF structures (which talk to the write's drive about the layer break).
    int WriteDescriptorArea(HANDLE file);
    int WritePathTableArea(HANDLE file);
    int WriteDirectoryArea(HANDLE file);
    int WriteUdfArea(HANDLE file, CSessionDrive* drive, int layer);
    int WriteImageBytes(HANDLE file, const BYTE* data, ULONGLONG bytes);
    int WriteFileData(HANDLE file, BYTE* buffer, DWORD capacity);
    int ReadImage(BYTE* buffer, DWORD n, DWORD* out);
    int ReadOnTheFly(BYTE* buffer, DWORD n, DWORD* out);
    int ReadImageSectors(ULONGLONG position, DWORD count, BYTE* buffer);
    void CloseFiles();
    void DeleteSplitFiles();
    void AfterRemoval();
    int ImportBelow(const char* folder, CDiscFsReader* reader);
    // The current builder when it is one of the UDF builders, else none.
    CUdfDvdBuilder* CurrentUdf();
    const CUdfDvdBuilder* CurrentUdf() const;
    // The UDF 2.50 builder when it lays out the track (sector type 38 or 39), else none.
    CUdfBdBuilder* BdInUse();
    // The UDF builder in use for a UDF sector type (38 or 39), else none.
    CUdfDvdBuilder* UdfInUse();
    // The image block where the stream handed to the write engine begins (0 without a
    // reserve).
    DWORD StreamStart();
    // With a reserve in front of the UDF volume in use: the bytes of the blocks between the
    // lowest ICB start (`bdLeast` for UDF 2.50, 259 for UDF 1.02) and the one the reserve
    // sets; 0 otherwise.
    ULONGLONG ReserveBytes(DWORD bdLeast);

    CFsBuilder* m_current;
    CIsoBuilder m_iso;
    CJolietBuilder m_joliet;
    CUdfDvdBuilder m_udfDvdBuilder;
    CUdfBdBuilder m_udfBdBuilder;
    CFsBuilder* m_udfDvd = nullptr;  // UDF 1.02 slot
    CFsBuilder* m_udfInUse = nullptr;
    CFsBuilder* m_udfBd = nullptr;   // UDF 2.50 slot
    FsLayoutLists m_lists;
    QKVolumeInfo m_volume{};
    bool m_useSplit = false;
    std::vector<SplitFile> m_split;  // [0] is the image file itself
    ULONGLONG m_splitThreshold = 675000;
    char m_imagePath[270] = {};
    DWORD m_deferredRead = 0;  // deferred blocks handed out since OpenDeferred
    HANDLE m_image = INVALID_HANDLE_VALUE;
    ULONGLONG m_readPos = 0;
    ULONGLONG m_structSectors = 0;
    ULONGLONG m_structDelivered = 0;
    ULONGLONG m_delivered = 0;
    FileDataCursor m_cursor{};
    DWORD m_stored = 64;
    int m_onTheFly = 0;
    int m_reading = 0;  // which mode the open read runs in
    DataFileEventProc m_event = nullptr;
    void* m_eventUser = nullptr;
    BuildProgressProc m_progress = nullptr;
    void* m_progressUser = nullptr;
    DataCancelProc m_cancel = nullptr;
    void* m_cancelUser = nullptr;
    int m_sessionLoaded = 0;
    DWORD m_sessionNumber = 0;
    DWORD m_sessionStartValue = 0, m_sessionLength = 0;
    WORD m_sessionA = 0, m_sessionB = 0;
    BYTE m_sessionDescriptor[2048] = {};
    DWORD m_sessionStart = 0;
    const char* m_tempFolder = nullptr;
    int m_markMode = 2;
    int m_closeFlag = 0;
    int m_layer = 0;
    DWORD m_boot = 0;
    int m_cached = 0;
    int m_cancelFlag = 0;
    int m_layerWrite = 0;
    DWORD m_breakSetting = 0;
    int m_customFlag = 0;
    CFileTree m_tree;
};
