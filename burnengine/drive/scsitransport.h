// The transports that carry command blocks from the library and the drive drivers to the
// drives. Drivers know a transport only as the SffTransport in the command block (its
// ExecuteCommand); the library uses the other operations to attach a block, find drives,
// probe and release them and decide their command form.
//
//   CAspiTransport      before Windows 2000 through ASPI ("WNASPI32.DLL"); from Windows 2000
//                       on through the device-access service's controller, drives named by
//                       letter.
//   CFilterDrvTransport before Windows 2000 through ASPI; from Windows 2000 on through the
//                       outside device-access library ("cdrvlvsd.dll"), drives named by its
//                       device number or by letter.
//
// Outside modules are loaded by full path from the recording library's folder.
#pragma once

#include <string>

#include "burnengine/drive/servicectl.h"
#include "drivers/core/sff_context.h"
#include "platform/base/types.h"

struct SRB_ExecSCSICmd;
struct DevAccessLibrary;

// Internal codes of the drive layer.
inline constexpr DWORD kErrNotAttached = 1001;    // block not attached, or no such device number
inline constexpr DWORD kErrOutOfMemory = 1002;
inline constexpr DWORD kErrTransport = 1101;      // transport failure
inline constexpr DWORD kErrCheckCondition = 1102; // check condition, sense data in the block
inline constexpr DWORD kErrAdapterInquiry = 1105;

// A drive's address and identity: bytes 1 to 36 of the command block, and the element of
// the device list.
struct QKDriveEntry {
    BYTE adapter;
    BYTE target;
    BYTE lun;           // or the drive letter when above 64
    BYTE deviceNumber;  // in the device-access library; 255 when none
    BYTE deviceType;    // INQUIRY peripheral device type
    char vendor[9];
    char product[17];
    char revision[5];
};
static_assert(sizeof(QKDriveEntry) == 36);

void GetBlockEntry(const SffCommandBlock& block, QKDriveEntry* entry);
void SetBlockEntry(SffCommandBlock* block, const QKDriveEntry& entry);

// The decoded INQUIRY data, 44 bytes.
struct DriveInquiryRecord {
    BYTE qualifier;
    BYTE deviceType;
    BYTE isoVersion;
    BYTE ecmaVersion;
    BYTE ansiVersion;
    BYTE responseFormat;
    BYTE additionalLength;
    BYTE reserved7;
    DWORD flags;  // bit 0 removable ... bit 9 SftRe
    char vendor[9];
    char product[17];
    char revision[5];
    BYTE reserved43;
};
static_assert(sizeof(DriveInquiryRecord) == 44);

// Decodes 36 bytes of standard INQUIRY data.
void DecodeInquiry(const BYTE data[36], DriveInquiryRecord* record);

// What the ASPI host-adapter inquiry tells of an adapter.
struct AdapterInfo {
    int highestAdapter;  // number of adapters - 1
    char managerId[17];
    char identifier[17];  // "the adapter name", compared as a prefix
    BYTE unique[16];
};

// The Windows version a transport works for.
struct SystemVersion {
    DWORD platform;  // VER_PLATFORM_WIN32_WINDOWS or VER_PLATFORM_WIN32_NT
    DWORD major;
    DWORD minor;
};
SystemVersion ReportedSystemVersion();

// The registry's device filter: 1 keeps the drive. Pass 0 matches by name; pass 1 follows a
// successful recorder test.
typedef int (*DeviceFilterFunc)(const QKDriveEntry* entry, int pass, void* data);
// Called with a drive's 4-byte address before (ASPI bus walk) or after (letter walk) it is
// probed.
typedef void (*PreProbeFunc)(const BYTE address[4]);

class CScsiTransport : public SffTransport {
public:
    CScsiTransport();
    ~CScsiTransport() override;
    CScsiTransport(const CScsiTransport&) = delete;
    CScsiTransport& operator=(const CScsiTransport&) = delete;

    // 1. Zeroes the block's word at +40, takes the system's version, loads ASPI before
    //    Windows 2000, stores the transport into the block. 0 or 1101.
    virtual DWORD Attach(SffCommandBlock* block);
    // 2. Command form, USB and special-adapter flags, the drive's path for commands.
    virtual DWORD OpenTarget(SffCommandBlock* block) = 0;
    // 3.
    virtual DWORD CloseTarget(SffCommandBlock* block);
    // 4. Remembers the library module, zero-fills the block, attaches it (state bit 0).
    virtual DWORD InitCommandBlock(SffCommandBlock* block, HMODULE libraryModule);
    // 5. The bus scan. `count` holds the list's capacity on entry and the kept drives on
    //    return. 1001 when the block is not attached.
    virtual DWORD EnumDevices(SffCommandBlock* block, QKDriveEntry* list, DWORD* count, int lunMode,
                              DWORD adapterMask, const BYTE* address, PreProbeFunc preProbe,
                              DeviceFilterFunc filter, void* filterData, BOOL removableScan, BOOL recorderTest,
                              BOOL fixedPacket);
    // 6. Opens and identifies the drive at a 4-byte address (adapter, target, LUN or letter,
    //    device number); state bit 1.
    virtual DWORD ProbeDevice(SffCommandBlock* block, const BYTE address[4]);
    // 7.
    virtual DWORD ReleaseDevice(SffCommandBlock* block);
    // 8. 1 when a drive of ATAPI form reports writing abilities in page 2Ah.
    virtual BOOL IsRecorder(SffCommandBlock* block, BOOL fixedPacket);
    // 9. INQUIRY, then the overrides of "Inquiry.ini" in the host program's folder.
    virtual DWORD Inquiry(SffCommandBlock* block, DriveInquiryRecord* record);
    // 10.
    virtual BYTE GetDeviceType(BYTE adapter, BYTE target, BYTE lun);
    // 11. 0 for an adapter named "ZUVUZURE...".
    virtual BOOL IsUsableAdapter(BYTE adapter);
    // 12. 0 for a product beginning with "USB Flash".
    virtual BOOL IsNotUsbFlash(const char* product);
    // 13. The highest target id to scan.
    virtual DWORD GetTargetCount(SffCommandBlock* block, DWORD* count);
    // 14. Adapter information of the block's adapter (and the highest adapter number).
    virtual DWORD AdapterInquiry(SffCommandBlock* block, AdapterInfo* info);
    // 15. Runs the block's command and waits for it: 0, 1101 or 1102. A command the drive
    //     completed with RECOVERED ERROR sense succeeded; a SYNCHRONIZE CACHE answered with
    //     "long write in progress" is sent again until the drive takes it (for two minutes
    //     at most).
    DWORD ExecuteCommand(SffCommandBlock* block) override = 0;

    // The folder whose "Inquiry.ini" and "REVORIVE9.INI" apply (with trailing separator);
    // the running program's folder unless set.
    void SetHostFolder(const std::string& folder) { hostFolder_ = folder; }
    const std::string& HostFolder() const { return hostFolder_; }
    // Works as on another system from the next Attach on (for tests of the older paths).
    void SetSystemVersion(const SystemVersion& version) {
        versionOverride_ = version;
        hasVersionOverride_ = true;
    }
    BOOL IsWin2000OrLater() const { return win2000_; }
    bool IsNtFamily() const;
    HMODULE LibraryModule() const { return libraryModule_; }

protected:
    // The drive's letter for the block (upper case), 0 when it has none.
    virtual char DriveLetterOf(const SffCommandBlock& block) = 0;
    // The drive's INQUIRY data as the system keeps it, when the transport uses it.
    virtual bool CachedInquiry(const SffCommandBlock&, BYTE[36]) { return false; }
    // The walk over drive letters (Windows 2000 and later, CAspiTransport).
    virtual bool WalksLetters() const { return false; }

    // Execution through ASPI-format requests, and the judgement of their outcome.
    DWORD ExecuteAspi(SffCommandBlock* block);
    DWORD JudgeRequest(SffCommandBlock* block, SRB_ExecSCSICmd* request);
    void BuildRequest(const SffCommandBlock& block, SRB_ExecSCSICmd* request) const;
    static void ClearStatus(SffCommandBlock* block);

    // Flags every OpenTarget sets first: USB and special adapter.
    void SetBridgeFlags(SffCommandBlock* block);
    // Command form before Windows 2000, from the adapter name or the MODE SENSE test.
    void SetFormFromAdapter(SffCommandBlock* block);
    // The MODE SENSE(6) test: 1 unless the drive refuses with ILLEGAL REQUEST.
    DWORD ModeSenseForm(SffCommandBlock* block);
    // The adapter identifier of the block's adapter ("" when unknown).
    std::string AdapterName(BYTE adapter);
    // REVORIVE9.INI [General] value.
    int SkinSetting(const char* key) const;

    // Appends a probed drive to the list when the filter (or the recorder test) keeps it.
    bool KeepProbed(SffCommandBlock* block, DeviceFilterFunc filter, void* filterData, BOOL recorderTest,
                    BOOL fixedPacket, bool passZeroOnly);

    HMODULE libraryModule_ = nullptr;
    std::string hostFolder_;
    SystemVersion version_ = {};
    SystemVersion versionOverride_ = {};
    bool hasVersionOverride_ = false;
    BOOL win2000_ = FALSE;
    HMODULE aspiModule_ = nullptr;
    DWORD (*getAspiSupport_)() = nullptr;
    DWORD (*sendAspi_)(void*) = nullptr;
    const DevAccessLibrary* devAccess_ = nullptr;
};

class CAspiTransport : public CScsiTransport {
public:
    ~CAspiTransport() override;
    DWORD Attach(SffCommandBlock* block) override;
    DWORD OpenTarget(SffCommandBlock* block) override;
    DWORD CloseTarget(SffCommandBlock* block) override;
    DWORD ExecuteCommand(SffCommandBlock* block) override;

    // Whether the drive's INQUIRY data is taken from the system ("UseDeviceInq").
    BOOL UsesDeviceInquiry() const { return useDeviceInquiry_; }

protected:
    char DriveLetterOf(const SffCommandBlock& block) override;
    bool CachedInquiry(const SffCommandBlock& block, BYTE data[36]) override;
    bool WalksLetters() const override { return win2000_ != FALSE; }

private:
    DWORD ExecuteService(SffCommandBlock* block);
    void RefreshInquiryCache(char letter);

    ServiceCtrlHandle service_;
    BOOL useDeviceInquiry_ = FALSE;
    BYTE inquiryCache_[26][56] = {};
    bool inquiryCached_[26] = {};
};

class CFilterDrvTransport : public CScsiTransport {
public:
    DWORD Attach(SffCommandBlock* block) override;
    DWORD OpenTarget(SffCommandBlock* block) override;
    DWORD ExecuteCommand(SffCommandBlock* block) override;

protected:
    char DriveLetterOf(const SffCommandBlock& block) override;

private:
    DWORD ExecuteOnce(SffCommandBlock* block);
};
