// Track 1 of a Video CD: a CD-ROM XA track holding an ISO 9660 volume and the Video CD
// control files, built in memory when the write is prepared. CVcdBuilder makes a plain
// disc (INFO.VCD version 1) from the MPEG tracks of its track list; CVcdPbcBuilder copies
// the control files, the play-back-control lists and the segment play items of a prepared
// folder onto the disc.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "burnengine/image/fs/filetree.h"
#include "burnengine/image/fs/fsbuilder.h"
#include "burnengine/image/fs/isobuilder.h"
#include "burnengine/image/track/track.h"
#include "platform/base/types.h"

class CTrackList;

constexpr DWORD kVcdTrackSectors = 750;   // the plain Video CD track 1
constexpr DWORD kVcdInfoSector = 150;
constexpr DWORD kVcdEntriesSector = 151;
constexpr DWORD kVcdLotSector = 152;
constexpr DWORD kVcdLotSectors = 32;
constexpr DWORD kVcdPsdSector = 184;
constexpr DWORD kVcdItemSectors = 150;    // one segment play item
constexpr DWORD kVcdMaxItems = 1980;

enum VcdResult : int {
    VCDERR_LAYOUT = 1001,        // the play-back-control folder lacks a control file or item 1
    VCDERR_MENU_SEGMENT = 1007,  // no menu segment made; a segment item cannot be opened
    VCDERR_NO_SPACE = 1211,      // the file system does not fit in front of INFO.VCD
};

// The play-back-control record of the plain builder: the mode word switches the
// menu-segment path; the folder names where its temporary segment file goes.
struct VcdPbcRecord {
    DWORD mode;
    char folder[272];
    BYTE reserved[280];
};
static_assert(sizeof(VcdPbcRecord) == 556);

// Positions of the tracks of a disc with play-back control (track 1 included) and the
// prepared folder.
struct VcdLayoutRecord {
    DWORD words[199];  // [0] track count N; [k] start of track k; [99 + k] its length
    char folder[272];  // code-page path, NUL-terminated

    DWORD TrackCount() const { return words[0]; }
    DWORD Start(DWORD k) const { return k >= 1 && k <= 99 ? words[k] : 0; }
    DWORD Length(DWORD k) const { return k >= 1 && k <= 99 ? words[99 + k] : 0; }
};
static_assert(sizeof(VcdLayoutRecord) == 1068);
static_assert(offsetof(VcdLayoutRecord, folder) == 796);

// The menu-segment generator of the plain builder: two settings words (the first, set by
// the track list, non-zero for 625-line discs) and a generate operation that writes the menu
// still of a disc with play-back control into a file: one segment play item (150 packs of
// 2324 bytes) showing the numbers 1 ... entries. 1 when written, 0 when not.
class VcdMenuSegmentMaker {
public:
    void SetSettings(const DWORD settings[2]) { m_settings[0] = settings[0], m_settings[1] = settings[1]; }
    void GetSettings(DWORD settings[2]) const { settings[0] = m_settings[0], settings[1] = m_settings[1]; }
    void SetFirstWord(DWORD value) { m_settings[0] = value; }
    int Generate(const DWORD settings[2], LPCSTR tempPath, int entries);

private:
    DWORD m_settings[2] = {0, 0};
};

// What both track-1 builders share: the track interface values, the volume information,
// the ISO 9660 part and the control-file sectors.
class CVcdTrackBase : public CTrack {
public:
    CVcdTrackBase();
    ~CVcdTrackBase() override;

    int Open() override;
    int Close() override { return 0; }
    int GetKind(LPSTR path) override;
    DWORD GetBlockSize() override { return kBlockMode2; }
    DWORD GetDataOffset() override { return 8; }
    int GetSourceFlag() override { return 0; }
    ULONGLONG GetTempSpace() override { return 0; }
    int NeedsPostGap() override { return 1; }
    int CanVerifyByReadBack() override { return 1; }
    int CanVerifyByCommand() override { return 1; }
    int GetModeCode() override { return kModeData2; }
    int IsCached() override { return 0; }
    void SetCached(int flag) override { (void)flag; }
    int GetBridgeMarkMode() override { return 2; }

    virtual int SetTrackList(CTrackList* list);                       // 39
    virtual void SetVolumeInfo(const QKVolumeInfo* volume);           // 40
    virtual void GetVolumeInfo(QKVolumeInfo* volume);                 // 41
    virtual void SetPbcRecord(const VcdPbcRecord* record) { (void)record; }  // 42
    virtual void GetPbcRecord(VcdPbcRecord* record) { (void)record; }        // 43
    virtual int Reserved44() { return 0; }                            // 44

    // One file of track 1's volume: folder in the root ("" = root), name, size, entry
    // kind and the sector its data starts at.
    struct FileSpec {
        std::string folder;
        std::string name;
        ULONGLONG size;
        DWORD kind;
        DWORD extent;
    };
    // Starts a 2336-byte control-file sector: sub-header (data, end of record and file).
    static void StampControlSector(BYTE* sector);
    // BCD of 0..99.
    static BYTE Bcd(DWORD value) { return static_cast<BYTE>(((value / 10) % 10) << 4 | (value % 10)); }
    // Loads a segment play item file (150 packs of 2324 bytes) into 150 sectors of 2336
    // bytes with their Form 2 sub-headers; 0, 1007 when the file cannot be opened.
    static int LoadSegmentItem(const std::string& path, BYTE* sectors);

protected:
    // Lays out and writes the ISO 9660 part (descriptors at sector 16, path tables,
    // directories) of the given folders and files into the image, then empties the tree.
    int WriteFileSystem(const std::vector<std::string>& folders, const std::vector<FileSpec>& files, BYTE* image,
                        DWORD imageSectors);

    CFileTree m_tree;
    CIsoBuilder m_iso;
    QKVolumeInfo m_volume;
    DWORD m_readPosition = 0;
};

class CVcdBuilder : public CVcdTrackBase {
public:
    CVcdBuilder() = default;
    ~CVcdBuilder() override;

    int Prepare(CDriverProxy* drive) override;
    int Read(BYTE* buffer, DWORD blocks, DWORD* blocksRead) override;
    int Cleanup(int reserved) override;
    DWORD GetBlockCount() override { return kVcdTrackSectors; }

    int SetTrackList(CTrackList* list) override;
    void SetPbcRecord(const VcdPbcRecord* record) override;
    void GetPbcRecord(VcdPbcRecord* record) override;

    // Builds from a layout of tracks already written instead of the track list: starts and
    // lengths of tracks 2 to N in the record (its folder is not read) and one video standard
    // code per track (index k - 1 for track k). Used by the Video CD stream write.
    void SetWrittenLayout(const VcdLayoutRecord* layout, const BYTE* standards);

    VcdMenuSegmentMaker& MenuSegmentMaker() { return m_menuMaker; }
    // The built track image (null before Prepare or after Cleanup).
    const BYTE* GetImage() const { return m_image; }

    // The play-back-control lists of a disc with `entries` entries: PSD.VCD (a menu over
    // segment item 1, one play list per entry, an end list) and LOT.VCD's leading bytes.
    static void MakePlaybackLists(DWORD entries, std::vector<BYTE>* psd, std::vector<BYTE>* lot);

private:
    void FreeImage();

    CTrackList* m_list = nullptr;
    BYTE* m_image = nullptr;
    VcdPbcRecord m_pbc{};
    bool m_haveWritten = false;
    VcdLayoutRecord m_written{};
    BYTE m_writtenStandards[99] = {};
    VcdMenuSegmentMaker m_menuMaker;
    char m_tempFile[MAX_PATH] = {};
};

class CVcdPbcBuilder : public CVcdTrackBase {
public:
    CVcdPbcBuilder() = default;
    ~CVcdPbcBuilder() override;

    // 0 or 1001 (a control file or ITEM0001.DAT missing or empty).
    int SetVcdLayout(const VcdLayoutRecord* layout);
    int Prepare(CDriverProxy* drive) override;
    int Open() override;
    int Read(BYTE* buffer, DWORD blocks, DWORD* blocksRead) override;
    int Cleanup(int reserved) override;
    DWORD GetBlockCount() override { return m_end + kVcdItemSectors; }
    int SetTrackList(CTrackList* list) override {
        (void)list;
        return 0;
    }

    DWORD GetPsdSize() const { return m_psdSize; }
    DWORD GetItemCount() const { return m_items; }
    DWORD GetFirstSegmentSector() const { return m_firstSegment; }
    DWORD GetEnd() const { return m_end; }

private:
    std::string ControlPath(const char* name) const;
    std::string ItemPath(DWORD item) const;
    int CopyControlFile(const char* name, DWORD firstSector, DWORD sectors, bool fillFf);
    int LoadItem(DWORD item);
    void FreeImage();

    VcdLayoutRecord m_layout{};
    DWORD m_psdSize = 0;
    DWORD m_items = 0;
    DWORD m_firstSegment = 0;
    DWORD m_end = 0;
    BYTE* m_image = nullptr;
    int m_built = 0;
    DWORD m_segmentDelivered = 0;
    BYTE* m_item = nullptr;        // the loaded segment item
    DWORD m_loadedItem = 0;        // its number, 0 when none
};
