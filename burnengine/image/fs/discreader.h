// The reader of an earlier session or a disc image: tells which file system the start of
// a track or an image carries (ISO 9660, CD-ROM XA, CD-I, UDF, bridge, FAT32) in any of the
// four sector forms, describes the volume as an ISO 9660 primary descriptor would, and
// imports the file tree (kind 1 entries that keep their extents on the disc).
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "burnengine/image/fs/filetree.h"
#include "burnengine/image/fs/sessiondrive.h"
#include "platform/base/types.h"

// Where to look: a track of the disc in a drive, or an image file (one file, or the parts
// of a split image read as one).
struct DiscFsSource {
    DWORD kind;                 // 0 drive track, 1 image file
    DWORD track;                // drive: track number
    const char* imagePath;      // image: the file
    CSessionDrive* drive;       // drive: the drive
    const char* const* parts;   // image: part paths of a split image (imagePath unused)
    DWORD partCount;
};

// File-system record filled by DetectFileSystem (40 bytes).
struct DiscFsRecord {
    DWORD fsCode;        // 0/1 ISO, 30/31 XA, 32/33 CD-I, 38/40 UDF, 39/41 bridge, 42/43 FAT32
    DWORD sectorFormat;  // 16 Mode 1, 17 Mode 2 Form 1
    DWORD joliet;
    DWORD sectorSize;    // 2048, 2336 or 2352
    DWORD start;
    DWORD length;
    DWORD headerBytes;   // 0, 8, 16 or 24
    DWORD boot;
    DWORD password;
    DWORD udfRevision;   // 0 1.02, 1 1.50, 2 2.00/2.01, 3 2.50, 4 2.60, 255 other or none
};
static_assert(sizeof(DiscFsRecord) == 40);

enum : int {
    kErrNoFileSystem = 1214,
    kErrImportCancelled = 1255,
};

// Answers 0 to stop a tree import.
typedef int (*DiscReaderCancelProc)(int event, void* user);

class CDiscFsReader {
public:
    CDiscFsReader();
    ~CDiscFsReader();
    CDiscFsReader(const CDiscFsReader&) = delete;
    CDiscFsReader& operator=(const CDiscFsReader&) = delete;

    int DetectFileSystem(const DiscFsSource* source, DiscFsRecord* record);
    int ReadVolumeInfo(const DiscFsSource* source, BYTE* descriptor2048);
    int ReadTree(const DiscFsSource* source, BYTE* descriptor2048, DWORD* startSector);
    void SetCancelCallback(DiscReaderCancelProc proc, void* user) {
        m_cancel = proc;
        m_cancelUser = user;
    }
    // Absolute sectors reduced to their 2048 user bytes.
    int ReadSectors(DWORD sector, DWORD count, BYTE* buffer);

    CFileTree& Tree() { return m_tree; }
    const DiscFsRecord& Record() const { return m_record; }

    // Bounds that keep a damaged image from driving the import: a directory larger than
    // this is refused, and folders nest at most this deep.
    static constexpr DWORD kMaxDirectoryBytes = 16u << 20;
    static constexpr int kMaxDepth = 64;
    // Directory data read by one import is bounded by this many times the volume's size:
    // each directory of a sound volume is its own region of it, so only directories laid
    // over one another (each met once, but each reading the shared region again) reach it.
    static constexpr ULONGLONG kDirectoryReadFactor = 2;
    // Charges a directory's bytes to the import; false once the import has read more
    // directory data than the volume can hold.
    bool ChargeDirectoryRead(ULONGLONG bytes);

private:
    int Open(const DiscFsSource* source);
    void Close();
    int ReadRaw(DWORD sector, DWORD count, BYTE* buffer);
    int Detect(const DiscFsSource* source, DiscFsRecord* record);
    int Classify(DiscFsRecord* record);
    int ReadUdfRevision(DiscFsRecord* record);
    int UdfVolumeInfo(BYTE* out);
    int ImportIso(BYTE* descriptor);
    int WalkIso(DWORD extent, DWORD size, int depth, bool joliet, std::unordered_set<DWORD>& visited);
    int ImportUdf();
    bool Cancelled();
    void ResetDirectoryBudget();

    struct Part {
        HANDLE file;
        ULONGLONG bytes;
    };
    std::vector<Part> m_parts;
    ULONGLONG m_imageBytes = 0;
    const DiscFsSource* m_source = nullptr;
    bool m_driveOpen = false;
    DiscFsRecord m_record{};
    DiscReaderCancelProc m_cancel = nullptr;
    void* m_cancelUser = nullptr;
    ULONGLONG m_directoryBytesLeft = 0;
    CFileTree m_tree;
};
