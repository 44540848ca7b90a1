// Shared pieces of the medium, track-list and reading exports: the driver records read by
// offset, the readiness loop, the selected-drive switch of the ROM twins.
#pragma once

#include <cstring>

#include "burnengine/api/handle.h"
#include "burnengine/image/fs/sessiondrive.h"
#include "drivers/core/sff_records.h"
#include "platform/base/types.h"

class CDriverProxy;

// The driver's medium record (ordinal 48), read with request 3.
int ReadMediaInfo3(CDriverProxy* proxy, SffMediaInfo3* record);
// The driver's track record (ordinal 49) of a track with a request byte.
int ReadTrackInfo3(CDriverProxy* proxy, DWORD track, BYTE request, SffTrackInfo3* record);
// The capability words of the drive record (ordinal 47): A, B, C, D and the speed mask.
struct DriveCaps {
    DWORD speedMask = 0, a = 0, b = 0, c = 0, d = 0;
};
DriveCaps ReadDriveCaps(CDriverProxy* proxy);

// Whether the medium in the drive is packet-written: only for drives that report it (word B
// bit 0x100000); the driver's packet answer (ordinal 64 on CD, 131 on a DVD with tracks),
// confirmed by the file system found at the start of the disc: none readable counts as
// packet-written, plain ISO 9660 does not, UDF only when written in packets (and not on
// HD DVD-RW).
// A UDF volume while Ctrl and 5 are held is taken as not packet-written (after a message
// box saying so).
BOOL IsPacketWrittenDisc(CDriverProxy* proxy);
// 39 when the last track of the disc carries UDF (alone or as a bridge), else 0 (also for a
// disc without tracks or whose file system is not readable).
DWORD DetectPacketFileSystem(CDriverProxy* proxy);
// True when track 1 of the disc carries a file system that a DVD-RAM driver writes in place:
// UDF (alone or as a bridge) of revision 1.50 or 2.00/2.01, or FAT32. False when none is
// found or the track cannot be read.
bool CarriesRewritableFileSystem(CDriverProxy* proxy);

// The readiness loop of QKReady on the handle's writer: up to 20 tests 20 ms apart.
bool WaitDriveReady(CDriverProxy* proxy);

// Runs an export body on the selected reader as if it were the writer, and puts the writer
// back whatever the body does.
class ReaderAsWriter {
public:
    explicit ReaderAsWriter(QKLibHandle* handle) : handle_(handle), saved_(handle ? handle->writer : nullptr) {
        if (handle_) handle_->writer = handle_->reader;
    }
    ~ReaderAsWriter() {
        if (handle_) {
            handle_->writer = saved_;
            handle_->readerLast = 1;
        }
    }
    ReaderAsWriter(const ReaderAsWriter&) = delete;
    ReaderAsWriter& operator=(const ReaderAsWriter&) = delete;

private:
    QKLibHandle* handle_;
    CDriverProxy* saved_;
};

// The 44-byte RIFF/WAVE header of PCM data, and the 54-byte AIFF header of 44,100 Hz
// 16-bit stereo samples (FORM size with the pad byte of an odd data size).
void FillWaveHeader(BYTE* header, DWORD dataSize, WORD channels, DWORD rate, WORD bits);
void FillAiffHeader(BYTE* header, DWORD dataSize);

// The drive operations of the data track and the earlier-session reader over a driver proxy
// (track records with request 15, the extended read, sessions, first writable address, tray
// lock, layer capacity, profile).
class CProxySessionDrive : public CSessionDrive {
public:
    explicit CProxySessionDrive(CDriverProxy* proxy);
    int GetTrackInfo(int track, SessionTrackInfo* info) override;
    int ReadSectors(int phase, DWORD sector, WORD count, BYTE* buffer, WORD sectorSize, int modeCode) override;
    int GetSessionCount(DWORD* sessions) override;
    int GetFirstWritableAddress(DWORD* sector) override;
    int LockDisc(int on) override;
    int GetLayerCapacity(DWORD* blocks) override;
    int GetMediumProfile(WORD* profile, DWORD* tracks) override;
    int GetLayerCapabilities(DWORD* wordA, DWORD* wordC) override;
    void ClearLastError() override;

private:
    CDriverProxy* m_proxy;
};
