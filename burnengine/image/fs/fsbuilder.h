// The file-system builder interface through which a data track turns its file tree into
// the sectors of a disc image, and the records that travel through it.
#pragma once

#include <cstddef>

#include "burnengine/image/fs/filetree.h"
#include "platform/base/types.h"

class CDriverProxy;

// Volume information kept by the data track (a caller-allocated record; texts are
// NUL-terminated code-page strings).
struct QKVolumeInfo {
    char systemId[34];
    char volumeId[34];
    char volumeSetId[130];
    char publisherId[130];
    char preparerId[130];
    char applicationId[130];
    char copyrightFileId[38];
    char abstractFileId[38];
    char bibliographicFileId[38];
    SYSTEMTIME creationTime;
    SYSTEMTIME modificationTime;
    SYSTEMTIME expirationTime;
    SYSTEMTIME effectiveTime;
    DWORD useTimes;  // non-zero: the four times above; 0: the local time now
    BYTE reserved[64];
};
static_assert(sizeof(QKVolumeInfo) == 836);
static_assert(offsetof(QKVolumeInfo, volumeSetId) == 68);
static_assert(offsetof(QKVolumeInfo, applicationId) == 458);
static_assert(offsetof(QKVolumeInfo, bibliographicFileId) == 664);
static_assert(offsetof(QKVolumeInfo, creationTime) == 702);
static_assert(offsetof(QKVolumeInfo, effectiveTime) == 750);
static_assert(offsetof(QKVolumeInfo, useTimes) == 768);

// One directory of a layout list, in path-table order with the root first.
struct DirListItem {
    FileTreeNode* entry;
    WORD parentNumber;  // 1-based index into the same list; the root is its own parent
    WORD reserved;
    DWORD number;
};

// One file of the layout's file list with the 1-based number of its directory.
struct FileListItem {
    FileTreeNode* entry;
    DWORD dirNumber;
};

// Where a file-data read stands; zeroed by the caller before the first read.
struct FileDataCursor {
    HANDLE file;          // open source file, or none
    DWORD index;          // next file of the file list
    DWORD delivered;      // bytes of that file already delivered
    DWORD spare;
};

// Progress report of a build (zeroed before use).
struct BuildProgress {
    DWORD word0;
    DWORD phase;          // 3 restart, 5 sorting, 6 checking, 7 file data (27 in mark mode 1)
    DWORD step;
    DWORD word3;
    DWORD word4;
    DWORD word5;
    DWORD progressSectors;
    DWORD totalSectors;
    DWORD word8;
    DWORD word9;
    const char* name;     // the current item's name
    DWORD words[6];
};
typedef void (*BuildProgressProc)(const BuildProgress* progress, void* user);

class CFsBuilder {
public:
    virtual ~CFsBuilder() = default;
    virtual void SetFileTree(CFileTree* tree) = 0;
    virtual int BuildLayout() = 0;
    virtual void SetMarkMode(DWORD mode) = 0;
    virtual int BuildBridgeLayout() = 0;
    virtual void AssignPrimaryDirectoryExtents(DWORD* runningSector, DirListItem* list, DWORD count) = 0;
    virtual DWORD GetDescriptorAreaSize() = 0;
    virtual DWORD GetPathTableAreaSize() = 0;
    virtual DWORD GetDirectoryAreaSize() = 0;
    virtual ULONGLONG GetFileDataSize() = 0;
    virtual ULONGLONG GetImageSize() = 0;
    virtual DWORD GetPathTableSector() = 0;
    virtual DWORD GetDirectorySector() = 0;
    virtual DWORD GetFileDataSector() = 0;
    virtual void SetStartSector(DWORD sector) = 0;
    virtual int WriteVolumeDescriptors(BYTE* buffer, const QKVolumeInfo* volume, FileTreeNode* root,
                                       DWORD bootValue, DWORD volumeSizeOverride) = 0;
    virtual int WritePathTables(BYTE* buffer, DirListItem* listA, DirListItem* listB, DWORD count) = 0;
    virtual int WriteDirectories(BYTE* buffer, DirListItem* listA, DirListItem* listB, DWORD count) = 0;
    virtual void BeginFileData(BuildProgressProc callback, void* user) = 0;
    virtual int ReadFileData(FileDataCursor* cursor, BYTE* buffer, DWORD capacity, DWORD* filled,
                             FileListItem* files, DWORD fileCount) = 0;
    virtual void EndFileData() = 0;
    virtual ULONGLONG Unused20() = 0;
    virtual int WriteUdfStructures(HANDLE file, DirListItem* listA, DirListItem* listB, DWORD dirCount,
                                   FileListItem* files, DWORD fileCount, const QKVolumeInfo* volume,
                                   DWORD bootValue, CDriverProxy* drive, DWORD layerFlag) = 0;
    virtual DWORD GetSectorSize() = 0;
    virtual DWORD GetSubheaderSize() = 0;
    virtual DWORD GetSectorType() = 0;
    virtual void SetSectorType(DWORD type) = 0;
    virtual int HasJolietNames() = 0;
    virtual ULONGLONG BytesToSectors(ULONGLONG bytes) = 0;
    virtual ULONGLONG SectorsToBytes(ULONGLONG count) = 0;
    virtual void Reset(DWORD value, DWORD layerFlag) = 0;
};
