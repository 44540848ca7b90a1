// Tracks whose blocks already exist on disk: a raw file of CD sectors (CFileTrack), one disc
// image file (CImageFileTrack) and a disc image split into parts listed by a ".PSI" index
// file (CImageListTrack). The image tracks report the file system found in the image.
#pragma once

#include <string>
#include <vector>

#include "burnengine/image/fs/discreader.h"
#include "burnengine/image/fs/fsbuilder.h"
#include "burnengine/image/track/track.h"

// A file track whose blocks are read from one open file from a block position.
class CFileTrack : public CTrack {
public:
    CFileTrack() = default;
    ~CFileTrack() override;
    int Init(LPCSTR path);
    // 0 Mode 1 user data, 1 Mode 1 raw, 2 Mode 2 without sync and header, 3 Mode 2 raw,
    // 4 CD-DA.
    // A mode outside 0..4 is ignored: it would index past the table of modes.
    void SetMode(int mode) { if (mode >= 0 && mode <= 4) m_mode = mode; }
    int GetMode() const { return m_mode; }

    int Prepare(CDriverProxy* drive) override;
    int Open() override;
    int Read(BYTE* buffer, DWORD blocks, DWORD* blocksRead) override;
    int Close() override;
    int Cleanup(int) override { return 0; }
    int GetKind(LPSTR path) override;
    DWORD GetBlockCount() override;
    DWORD GetBlockSize() override;
    DWORD GetDataOffset() override;
    int GetSourceFlag() override { return 0; }
    ULONGLONG GetTempSpace() override { return 0; }
    int NeedsPostGap() override { return 1; }
    int CanVerifyByReadBack() override { return m_mode != 4; }
    int CanVerifyByCommand() override { return m_mode != 4; }
    int GetModeCode() override;
    int IsCached() override { return m_cached; }
    void SetCached(int flag) override { m_cached = flag; }

private:
    std::string m_path;
    ULONGLONG m_size = 0;
    int m_mode = 0;
    DWORD m_position = 0;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    int m_cached = 0;
};

// Volume information from an ISO 9660-shaped primary descriptor.
void VolumeInfoFromDescriptor(const BYTE* descriptor, QKVolumeInfo* info);

class CImageFileTrack : public CTrack {
public:
    ~CImageFileTrack() override;
    int Init(LPCSTR path);
    int GetVolumeInfo(QKVolumeInfo* info);
    const DiscFsRecord& GetRecord() const { return m_record; }

    int Prepare(CDriverProxy*) override { return 0; }
    int Open() override;
    int Read(BYTE* buffer, DWORD blocks, DWORD* blocksRead) override;
    int Close() override;
    int Cleanup(int) override { return 0; }
    int GetKind(LPSTR path) override;
    DWORD GetBlockCount() override { return m_record.length; }
    DWORD GetBlockSize() override { return m_record.sectorSize; }
    DWORD GetDataOffset() override { return m_record.headerBytes; }
    int GetSourceFlag() override { return 0; }
    ULONGLONG GetTempSpace() override { return 0; }
    int NeedsPostGap() override { return 1; }
    int CanVerifyByReadBack() override { return 1; }
    int CanVerifyByCommand() override { return 1; }
    int GetModeCode() override { return static_cast<int>(m_record.sectorFormat); }
    int IsCached() override { return m_cached; }
    void SetCached(int flag) override { m_cached = flag; }

private:
    std::string m_path;
    BYTE m_descriptor[2048] = {};
    DiscFsRecord m_record{};
    DWORD m_position = 0;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    int m_cached = 0;
};

class CImageListTrack : public CTrack {
public:
    ~CImageListTrack() override;
    int Init(LPCSTR indexPath);
    int GetVolumeInfo(QKVolumeInfo* info);
    const DiscFsRecord& GetRecord() const { return m_record; }

    int Prepare(CDriverProxy*) override { return 0; }
    int Open() override;
    int Read(BYTE* buffer, DWORD blocks, DWORD* blocksRead) override;
    int Close() override;
    int Cleanup(int) override { return 0; }
    int GetKind(LPSTR path) override;
    DWORD GetBlockCount() override { return m_total; }
    DWORD GetBlockSize() override { return m_record.sectorSize; }
    DWORD GetDataOffset() override { return m_record.headerBytes; }
    int GetSourceFlag() override { return 0; }
    ULONGLONG GetTempSpace() override { return 0; }
    int NeedsPostGap() override { return 1; }
    int CanVerifyByReadBack() override { return 1; }
    int CanVerifyByCommand() override { return 1; }
    int GetModeCode() override { return static_cast<int>(m_record.sectorFormat); }
    int IsCached() override { return m_cached; }
    void SetCached(int flag) override { m_cached = flag; }

private:
    struct PartEntry {
        std::string path;
        DWORD blocks;
        HANDLE file;
    };
    std::string m_path;
    BYTE m_descriptor[2048] = {};
    DiscFsRecord m_record{};
    std::vector<PartEntry> m_parts;
    DWORD m_total = 0;
    size_t m_current = 0;
    DWORD m_leftInPart = 0;
    DWORD m_delivered = 0;
    int m_cached = 0;
};
