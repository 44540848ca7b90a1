// Questions about the selected drive and its medium, answered from the bound driver's
// records (through the proxy) and from system facts. CDriveDevice covers CD, DVD, DVD-RAM
// and HD DVD; CDvdRamDriver covers BD and the DVD-RAM file-system driver's version. Both
// hold nothing but their interface and are made on the stack for a question or a few.
//
// The track-list questions take what they need of the track list as plain values: the
// number of tracks and the kind code of track 1. CDdcdCheck answers whether a track list
// suits a double-density recorder's medium.
#pragma once

#include <string>

#include "burnengine/drive/driverproxy.h"
#include "platform/base/types.h"

class CTrackList;

// Medium profiles (MMC profile numbers).
enum : WORD {
    kProfileDvdMinusR = 0x11,
    kProfileDvdRam = 0x12,
    kProfileDvdMinusRwRestricted = 0x13,
    kProfileDvdMinusRwSequential = 0x14,
    kProfileDvdMinusRDualLayerJump = 0x16,
    kProfileDvdMinusRwDualLayer = 0x17,
    kProfileDvdPlusRw = 0x1A,
    kProfileDvdPlusR = 0x1B,
    kProfileDvdPlusRDualLayer = 0x2B,
    kProfileBdRSrm = 0x41,
    kProfileBdRRrm = 0x42,
    kProfileBdRe = 0x43,
    kProfileHdDvdRw = 0x53,
    kProfileHdDvdRwDualLayer = 0x5A,
};

class CDriveDevice {
public:
    virtual ~CDriveDevice() = default;
    virtual BOOL SupportsDvdRead(CDriverProxy* proxy);
    virtual BOOL SupportsDvdWrite(CDriverProxy* proxy);
    virtual BOOL IsDvdMedium(CDriverProxy* proxy);
    virtual BOOL IsCssMedium(CDriverProxy* proxy);
    virtual BOOL IsDvdPlusRwMedium(CDriverProxy* proxy, DWORD* lastBlock);
    virtual BOOL IsDvdRamMedium(CDriverProxy* proxy, DWORD* lastBlock, DWORD* hardProtect);
    virtual BOOL IsDvdPlusMedium(CDriverProxy* proxy);
    virtual BOOL SupportsWriteVerify(CDriverProxy* proxy);
    virtual BOOL CanWriteDvd(DWORD trackCount, CDriverProxy* proxy, BOOL dvdWanted);
    virtual BOOL IsSingleTrackLayout(DWORD trackCount, int firstTrackKind, CDriverProxy* proxy);
    virtual DWORD IsDvdRamDriverInstalled();
    // Whether a DVD-RAM file-system driver mounts the drive: 2 when the drive reads no
    // DVD-RAM (capability word +52 bit 6) or no such driver is installed (never here); else
    // 1 when the drive's letter is a removable drive, 0 otherwise. `driveInfo` is the full
    // drive-information record (ordinal 47), whose first bytes give the drive's address.
    virtual DWORD GetDvdRamMountState(const BYTE* driveInfo);
    virtual DWORD GetDvdRamMountStateOf(CDriverProxy* proxy);
    // Accepts whatever it is given: 1.
    virtual BOOL AlwaysAccept(ULONG_PTR first, ULONG_PTR second, ULONG_PTR third);
    virtual DWORD GetRamCheckLength();
    virtual DWORD GetRamCheckTimes();
    virtual DWORD GetRamCheckPercent();
    // The path of RAMCHECK.DAT and its size in 2048-byte blocks; 0 when it does not open.
    virtual DWORD GetRamCheckDataBlocks(std::string* path, DWORD* blocks);
    virtual BOOL HasOwnVolumeMark(CDriverProxy* proxy);
    virtual BOOL IsDvdRam26(CDriverProxy* proxy);
    // The track list's own answer (a pending appendable DVD-R session) comes as a value.
    virtual BOOL IsAppendableDvdMinus(BOOL trackListAppendable, CDriverProxy* proxy);
    virtual BOOL IsDvdMinusRw(BOOL trackListAppendable, CDriverProxy* proxy);
    virtual BOOL GetBca(CDriverProxy* proxy, BYTE* data, DWORD* length);
    virtual BOOL IsDvdRDualLayerJump(CDriverProxy* proxy);
    virtual BOOL IsHdDvdKind(CDriverProxy* proxy);
    virtual BOOL IsHdDvdRwMedium(CDriverProxy* proxy, DWORD* blocks);
    virtual BOOL GetAacs(CDriverProxy* proxy, BYTE* data, DWORD* length);

    // Settings for tests: the host program's folder (RAMCHECK.INI, RAMCHECK.DAT).
    void SetHostFolder(const std::string& folder) { hostFolder_ = folder; }

protected:
    std::string HostFile(const char* name) const;
    std::string hostFolder_;
};

class CDvdRamDriver {
public:
    virtual ~CDvdRamDriver() = default;
    virtual BOOL SupportsBdRead(CDriverProxy* proxy);
    virtual BOOL SupportsBdWrite(CDriverProxy* proxy);
    virtual BOOL IsSingleTrackBdLayout(DWORD trackCount, int firstTrackKind, CDriverProxy* proxy);
    virtual DWORD GetBdMountStateOf(CDriverProxy* proxy);
    // As CDriveDevice::GetDvdRamMountState for BD: 2 unless capability word +56 bit 3 is set
    // and IsDvdRamDriverVersionOk answers 1 (never here); then 1 for a removable drive
    // letter, else 0.
    virtual DWORD GetBdMountState(const BYTE* driveInfo);
    virtual BOOL IsDvdRamDriverVersionOk();
    virtual BOOL GetBdReSize(CDriverProxy* proxy, DWORD* blocks);
    virtual BOOL GetBdRNextAddress(CDriverProxy* proxy, DWORD* blocks);
    virtual BOOL IsBdMedium(CDriverProxy* proxy);
    virtual BOOL IsBdRUsable(CDriverProxy* proxy);
    virtual BOOL SupportsBdOption(CDriverProxy* proxy);
    // Accepts whatever it is given: 1.
    virtual BOOL AlwaysAccept(ULONG_PTR first, ULONG_PTR second, ULONG_PTR third);
};

// Whether a track list can go onto the medium in a double-density (DDCD) recorder.
class CDdcdCheck {
public:
    virtual ~CDdcdCheck() = default;
    // Records a value for its owner; 1.
    virtual int Attach(DWORD value);
    // Capability word A (+44) bit 0x4000000 of the full drive record.
    virtual BOOL SupportsDdcd(CDriverProxy* proxy);
    // A supporting drive's answer (ordinal 84) whether the medium is double density.
    virtual BOOL IsDdcdMedium(CDriverProxy* proxy);
    // For a list of exactly one track: *flag = 1 when its kind is 0, and 1 answered when its
    // kind is 30 or 31. Any other list answers 0 with *flag 0.
    virtual BOOL IsSingleDataTrackList(CTrackList* list, DWORD* flag);
    // 1 when the medium's double density is what is wanted; otherwise 1 only for a list of
    // at most one session without audio tracks whose every session is a single track.
    virtual BOOL CanWriteDdcd(CTrackList* list, CDriverProxy* proxy, BOOL wanted);

private:
    DWORD value_ = 0;
};

// Profile of the medium (driver ordinal 95); 0 when the driver does not answer.
WORD MediumProfile(CDriverProxy* proxy);
