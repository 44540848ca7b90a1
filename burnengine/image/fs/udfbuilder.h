// UDF 1.02 volume builder for DVD data discs and DVD-Video: the ECMA-167 descriptors with
// their tags, the ICB and directory layout, the bridge with an ISO 9660 or Joliet
// hierarchy, DVD-Video placement at the blocks the IFO files name, the double-layer
// break and the block-by-block delivery of the file data.
#pragma once

#include <vector>

#include "burnengine/image/fs/fsbuilder.h"
#include "burnengine/image/fs/sessiondrive.h"

namespace udf {
constexpr DWORD kBlock = 2048;
constexpr DWORD kPartitionStart = 257;
constexpr DWORD kDefaultIcbStart = 259;
constexpr ULONGLONG kMaxExtent = 0x3FFFF800ULL;
// Entity identifier: flags byte, 23 identifier bytes, 8-byte suffix.
void PutEntityId(BYTE* out, BYTE flags, const char* id, const BYTE* suffix, size_t suffixLength);
// Entity identifier whose suffix is the UDF revision (and, for the domain, its flags).
void PutRevisionId(BYTE* out, const char* id, WORD revision, int domainFlags = -1);
// Charspec: type 0, "OSTA Compressed Unicode".
void PutCharspec(BYTE* out);
// The descriptors every UDF builder writes the same way.
void PutLongAd(BYTE* p, DWORD length, DWORD block, WORD partition);
// The implementation identifier of this system's volumes.
void PutImplId(BYTE* p);
}  // namespace udf

// Block numbers of a title set (entry 0: the video manager), relative to VIDEO_TS.IFO.
struct DvdVideoSetLayout {
    DWORD start;
    DWORD ifoLast;
    DWORD setLast;
    DWORD menuVobStart;
    DWORD titleVobStart;
};
struct DvdVideoLayout {
    DWORD count;
    DvdVideoSetLayout sets[100];
};

// Layer-jump plan of a double-layer medium written by layer jump (all 0 when there is none).
// Blocks count from the start of the image, except the jump target, a disc address.
struct UdfJumpPlan {
    DWORD recordedEnd;      // blocks written on both layers together
    DWORD layer0End;        // first block that goes to layer 1
    DWORD jumpTarget;       // disc address where the layer-1 part begins
    DWORD padding;          // zero blocks inserted before the first file of the layer-1 part
    DWORD paddingPosition;  // block at which they are inserted
    DWORD trackValue;       // size of track 1 as the drive reports it
};

class CUdfDvdBuilder : public CFsBuilder {
public:
    CUdfDvdBuilder();
    ~CUdfDvdBuilder() override;
    CUdfDvdBuilder(const CUdfDvdBuilder&) = delete;
    CUdfDvdBuilder& operator=(const CUdfDvdBuilder&) = delete;

    // ---- CFsBuilder ----
    void SetFileTree(CFileTree* tree) override { m_tree = tree; }
    int BuildLayout() override;
    void SetMarkMode(DWORD mode) override { m_markMode = mode; }
    int BuildBridgeLayout() override { return BuildLayout(); }
    void AssignPrimaryDirectoryExtents(DWORD*, DirListItem*, DWORD) override {}
    DWORD GetDescriptorAreaSize() override { return 0; }
    DWORD GetPathTableAreaSize() override { return 0; }
    DWORD GetDirectoryAreaSize() override { return 0; }
    ULONGLONG GetFileDataSize() override { return m_fileBytes; }
    ULONGLONG GetImageSize() override { return m_imageBytes; }
    DWORD GetPathTableSector() override { return 0; }
    DWORD GetDirectorySector() override { return 0; }
    DWORD GetFileDataSector() override { return m_dataStart; }
    void SetStartSector(DWORD sector) override { m_startSource = sector; }
    int WriteVolumeDescriptors(BYTE*, const QKVolumeInfo*, FileTreeNode*, DWORD boot, DWORD) override {
        m_bootValue = boot;
        return 0;
    }
    int WritePathTables(BYTE*, DirListItem*, DirListItem*, DWORD) override { return 0; }
    int WriteDirectories(BYTE*, DirListItem*, DirListItem*, DWORD) override { return 0; }
    void BeginFileData(BuildProgressProc callback, void* user) override;
    int ReadFileData(FileDataCursor* cursor, BYTE* buffer, DWORD capacity, DWORD* filled,
                     FileListItem* files, DWORD fileCount) override;
    void EndFileData() override {}
    ULONGLONG Unused20() override { return 0; }
    int WriteUdfStructures(HANDLE file, DirListItem* listA, DirListItem* listB, DWORD dirCount,
                           FileListItem* files, DWORD fileCount, const QKVolumeInfo* volume,
                           DWORD bootValue, CDriverProxy* drive, DWORD layerFlag) override;
    DWORD GetSectorSize() override { return udf::kBlock; }
    DWORD GetSubheaderSize() override { return 0; }
    DWORD GetSectorType() override { return m_sectorType; }
    void SetSectorType(DWORD type) override;
    int HasJolietNames() override { return 0; }
    ULONGLONG BytesToSectors(ULONGLONG bytes) override { return bytes / udf::kBlock; }
    ULONGLONG SectorsToBytes(ULONGLONG count) override { return count * udf::kBlock; }
    void Reset(DWORD value, DWORD layerFlag) override;

    // ---- own operations ----
    void SetBridgeBuilder(CFsBuilder* builder) { m_bridge = builder; }
    CFsBuilder* GetBridgeBuilder() const { return m_bridge; }
    // The drive asked about the layer break during WriteUdfStructures (none for an image).
    void SetLayerDrive(CSessionDrive* drive) { m_drive = drive; }
    void SetIcbStart(DWORD block) { m_icbStart = block < udf::kDefaultIcbStart ? udf::kDefaultIcbStart : block; }
    void SetDomainFlagsSwitch(int on) { m_domainFlagsZero = on; }
    void SetBreakSetting(DWORD value) { m_breakSetting = value; }
    DWORD GetSessionOffset() const { return m_icbStart == m_normalIcbStart ? m_startSource : 0; }
    DWORD GetIcbStart() const { return m_icbStart; }
    DWORD GetNormalIcbStart() const { return m_normalIcbStart; }
    // The blocks by which a reserve size was rounded up before the ICB start was put behind
    // it (UDF 2.50 only; 0 for UDF 1.02).
    void SetReservePadding(DWORD blocks) { m_reservePadding = blocks; }
    DWORD GetReservePadding() const { return m_reservePadding; }
    // The blocks at the start of the image written after the data when a reserve size moved
    // the ICB start: 0 at the normal ICB start, else the builder's full count (259 for UDF
    // 1.02, 288 for UDF 2.50) less the reserve padding.
    DWORD GetDeferredBlockCount() const {
        if (m_icbStart == m_normalIcbStart) return 0;
        return m_deferredFull > m_reservePadding ? m_deferredFull - m_reservePadding : 0;
    }
    int OpenDeferredBlocks(const char* imagePath);
    int ReadDeferredBlocks(DWORD* firstBlock, BYTE* buffer, DWORD count, DWORD* read);
    int CloseDeferredBlocks();

    // Encodings.
    static int GetCompressionId(const char* text);
    static int ToCs0(const char* text, BYTE* destination, int compressionId);
    static BYTE ToDString(const char* text, BYTE* field, int longField);
    static void MakeTimestamp(const FILETIME* fileTime, const SYSTEMTIME* calendar, BYTE* out);
    static void MakeVolumeSetPrefix(const SYSTEMTIME& time, char* out9);
    // Version 0 takes the builder's own descriptor version (2 here, 3 for UDF 2.50).
    void MakeTag(BYTE* descriptor, WORD identifier, DWORD length, DWORD location, WORD version = 0) const;
    void MakeAnchor(BYTE* buffer, DWORD mainBlocks, DWORD mainLocation, DWORD reserveBlocks,
                    DWORD reserveLocation, DWORD tagLocation, WORD version = 0) const;
    static int ParseAnchor(const BYTE* descriptor, DWORD* mainBlocks, DWORD* mainLocation, DWORD* reserveBlocks,
                           DWORD* reserveLocation, DWORD* version, DWORD expectedLocation);
    DWORD GetDirectorySize(const FileTreeNode* firstChild) const;
    static DWORD GetLinkCount(const FileTreeNode* firstChild);
    // Descriptor makers (a zeroed 2048-byte block each); the length is returned.
    DWORD MakeVolumeStructureDescriptor(BYTE* out, const char* id) const;
    DWORD MakePrimaryVolumeDescriptor(BYTE* out, DWORD location) const;
    DWORD MakeImplementationUseDescriptor(BYTE* out, DWORD location) const;
    DWORD MakePartitionDescriptor(BYTE* out, DWORD location) const;
    DWORD MakeLogicalVolumeDescriptor(BYTE* out, DWORD location) const;
    DWORD MakeUnallocatedSpaceDescriptor(BYTE* out, DWORD location) const;
    DWORD MakeTerminatingDescriptor(BYTE* out, DWORD location) const;
    DWORD MakeIntegrityDescriptor(BYTE* out, DWORD location) const;
    DWORD MakeFileSetDescriptor(BYTE* out, DWORD location) const;
    virtual DWORD MakeFileEntry(BYTE* out, FileTreeNode* entry, DWORD tagLocation) const;
    virtual DWORD MakeExtendedAttributes(BYTE* out, DWORD tagLocation) const;
    // Writes the folder's identifiers into a zeroed buffer of whole blocks.
    void MakeDirectoryData(BYTE* buffer, FileTreeNode* folder, DWORD firstBlock);

    // DVD-Video.
    int FindDvdVideo() const { return m_dvdCount; }
    static int CompareName(const char* name, const char* pattern);
    static int ClassifyDvdVideoName(const char* name, int* kind, int* titleSet, int* part);
    int ReadVideoManagerLayout(FileTreeNode* firstChild, DvdVideoLayout* out) const;
    int ScanDvdVideoFolders(FileTreeNode* firstChild, int* count, FileTreeNode** folder);
    void SortDvdVideoFiles(FileListItem* destination, std::vector<FileListItem>& source, DWORD* matched) const;
    void PlaceDvdVideoFiles(FileListItem* files, DWORD count, DWORD* base) const;
    DWORD GetDvdVideoGapBlocks() const;
    static DWORD ReadCellStarts(const char* path, DWORD ifoBlock, std::vector<DWORD>* out);
    void CollectBreakCandidates(FileListItem* files, DWORD count);
    // Frees the candidates' array; the count becomes 0.
    void FreeBreakCandidates() { std::vector<DWORD>().swap(m_candidates); }
    const DWORD* GetBreakCandidates(DWORD* count) const {
        *count = static_cast<DWORD>(m_candidates.size());
        return m_candidates.data();
    }
    DWORD GetLayerBreakPadding() const { return m_padding; }

    // Layer jump: the plan is made at layout time from the drive given to WriteUdfStructures
    // (a layer-jump build without a drive fails with fs::kErrNotFound).
    void SetJumpMode(int on) { m_jumpMode = on != 0; }
    int GetJumpMode() const { return m_jumpMode ? 1 : 0; }
    const UdfJumpPlan& GetJumpPlan() const { return m_jump; }
    const FileTreeNode* GetJumpStraddler() const { return m_straddler; }
    void PlanJumpLayout(FileListItem* files, DWORD count, DWORD end, DWORD jumpValue, int blank);
    void PlanJumpLayoutUdf(FileListItem* files, DWORD count, DWORD end, DWORD jumpValue, int blank);
    const DvdVideoLayout& GetDvdVideoLayout() const { return m_dvd; }

    // Depth-first numbering of a sibling list and everything below it, from *counter on: every
    // entry's file-entry block (NumberEntries), or every folder's first directory-data block,
    // the counter growing by its directory data in whole blocks (AssignDirectoryBlocks). The
    // layout itself places them level by level (AssignLevelLocations).
    void NumberEntries(FileTreeNode* first, DWORD* counter);
    void AssignDirectoryBlocks(FileTreeNode* first, DWORD* counter);

    // A value the data track keeps here; the builder does not read it.
    void SetTrackValue(DWORD value) { m_trackValue = value; }
    DWORD GetTrackValue() const { return m_trackValue; }

    // Work fields kept in a tree entry.
    static DWORD IcbBlock(const FileTreeNode* n);
    static DWORD DirDataBlock(const FileTreeNode* n);
    static DWORD DirBytes(const FileTreeNode* n);
    static ULONGLONG UniqueId(const FileTreeNode* n);

protected:
    // What the UDF revision changes in the shared descriptor code; the UDF 2.50 builder sets
    // its own values at construction.
    WORD m_revision = 0x0102;
    WORD m_tagVersion = 2;
    DWORD m_normalIcbStart = udf::kDefaultIcbStart;
    DWORD m_deferredFull = udf::kDefaultIcbStart;  // deferred blocks before the padding
    DWORD m_reservePadding = 0;
    // Block from which ICB addresses count (the partition start, or the start of the
    // metadata file's content) and the partition reference they carry.
    DWORD m_icbBase = udf::kPartitionStart;
    WORD m_icbPartition = 0;
    // The ICBs lie in the physical partition: tags and ICB addresses carry the session offset.
    bool m_physicalIcbs = true;
    DWORD m_reserveLocation = 48;
    // ICB address (partition-relative) of a tree entry's file entry.
    DWORD IcbAddress(const FileTreeNode* n) const {
        return IcbBlock(n) - m_icbBase + (m_physicalIcbs ? GetSessionOffset() : 0);
    }
    // The ISO 9660 or Joliet bridge: its layout after the UDF area, its volume descriptors
    // from block 16, and its path tables and directories at the bridge area.
    int AddBridgeArea();
    int WriteBridgeDescriptors(HANDLE file, const QKVolumeInfo* volume, DWORD bootValue, DWORD* counter);
    int WriteBridgeDirectories(HANDLE file, DirListItem* listA, DirListItem* listB, DWORD dirCount, DWORD* counter);
    // ICBs and directory data level by level from the ICB start; bridge directories.
    void AssignIcbs(DirListItem* listA, DirListItem* listB, DWORD dirCount);
    // The entries `depth` levels below `entry` (the entry itself at 0), in tree order: each
    // takes the running block for its file entry, and a folder (or the root) its directory
    // data right after it.
    void AssignLevelLocations(FileTreeNode* entry, DWORD* counter, int depth);
    // The bridge's directories of list A, in list order, from *next on.
    void AssignDirectoryExtents(DirListItem* list, DWORD count, DWORD* next);
    static int MaxTreeDepth(const FileTreeNode* root);

    void ClearSizes();
    void SumTreeSizes(FileTreeNode* folder);
    virtual int AssignLocations(DirListItem* listA, DirListItem* listB, DWORD dirCount, FileListItem* files,
                                DWORD count);
    void LayoutFiles(FileListItem* files, DWORD count, DWORD* next);
    int MakeJumpPlan(FileListItem* files, DWORD count, DWORD end);
    void FinishJumpPlan(DWORD layer0End, DWORD blank);
    void MoveFiles(FileListItem* files, DWORD from, DWORD count, DWORD next);
    DWORD PlaceFiles(FileListItem* files, DWORD count, DWORD next, bool dvd);
    int WriteBlocks(HANDLE file, const BYTE* buffer, DWORD blocks, DWORD* counter);
    int WriteZeroBlocks(HANDLE file, DWORD upTo, DWORD* counter);
    int WriteLevel(HANDLE file, FileTreeNode* folder, int depth, int target, DWORD* counter);
    void WriteEntryName(BYTE* out, const FileTreeNode* n, BYTE* length) const;
    ULONGLONG FileBlocks(const FileTreeNode* n) const { return (n->Size() + udf::kBlock - 1) / udf::kBlock; }
    DWORD PartitionLength() const;
    void ReportProgress(const char* name);

    CFileTree* m_tree = nullptr;
    CFsBuilder* m_bridge = nullptr;
    CSessionDrive* m_drive = nullptr;
    DWORD m_sectorType = 38;
    DWORD m_markMode = 0;
    DWORD m_bootValue = 0;
    ULONGLONG m_metaBytes = 0;
    ULONGLONG m_fileBytes = 0;
    ULONGLONG m_imageBytes = 0;
    DWORD m_isoStart = 0;
    DWORD m_dataStart = 0;
    DWORD m_dirDataStart = 0;
    const QKVolumeInfo* m_volume = nullptr;
    SYSTEMTIME m_created{};
    int m_dvdCount = 0;
    FileTreeNode* m_dvdFolder = nullptr;
    DvdVideoLayout m_dvd{};
    std::vector<FileTreeNode*> m_dvdOrder;  // DVD-Video files in placement order
    DWORD m_padding = 0;
    bool m_placed = false;
    DWORD m_startSource = 0;
    BuildProgressProc m_progress = nullptr;
    void* m_progressUser = nullptr;
    DWORD m_currentBlock = 0;
    std::vector<DWORD> m_candidates;
    DWORD m_trackValue = 0;
    DWORD m_icbStart = udf::kDefaultIcbStart;
    int m_domainFlagsZero = 0;
    DWORD m_breakSetting = 0;
    DWORD m_layerFlag = 0;
    ULONGLONG m_uniqueCounter = 16;
    int m_folders = 0;
    int m_files = 0;
    HANDLE m_deferred = INVALID_HANDLE_VALUE;
    DWORD m_deferredCounter = 0;
    bool m_jumpMode = false;
    UdfJumpPlan m_jump{};
    FileTreeNode* m_straddler = nullptr;
    bool m_jumpPadDone = false;
};
