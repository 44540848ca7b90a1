#include "burnengine/drive/scsitransport.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "burnengine/drive/devaccess.h"
#include "burnengine/drive/drivehider.h"
#include "burnengine/drive/skincolours.h"
#include "drivers/core/scsicmd.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/module.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"
#include "platform/registry/privprofile.h"
#include "platform/registry/registry.h"
#include "platform/scsi/aspi.h"
#include "platform/scsi/ntddscsi.h"
#include "platform/scsi/sense.h"

namespace {

// ASPI itself has no time-out; the platform gives every command one. A request still
// pending well after it is taken as lost.
constexpr DWORD kAspiWaitMs = plat::scsi::kAspiTimeoutMs + 60 * 1000;
// How long a device-type or adapter request may stay pending.
constexpr DWORD kAspiQueryWaitMs = 10 * 1000;
constexpr int kInquiryTries = 4;
constexpr int kRecorderTries = 100;

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void CopyField(char* out, size_t size, const char* in) {
    std::memset(out, 0, size);
    std::memcpy(out, in, strnlen(in, size - 1));
}

// Waits until an ASPI request leaves the pending state, for at most `ms`.
bool WaitNotPending(volatile BYTE* status, DWORD ms) {
    for (DWORD waited = 0; *status == SS_PENDING; waited += 1) {
        if (waited >= ms) return false;
        Sleep(1);
    }
    return true;
}

void CopySense(SffCommandBlock* block, const BYTE* sense, size_t available) {
    BYTE* target = block->senseData ? block->senseData : block->senseBuffer;
    size_t n = std::min<size_t>({block->senseLength, available, sizeof(block->senseBuffer)});
    std::memcpy(target, sense, n);
    block->senseValid = 1;
}

// Fixed-format sense data of RECOVERED ERROR: the drive completed the command
// after recovering from an error of its own, so the command succeeded and its data came.
bool RecoveredError(const BYTE* sense, size_t length) {
    return length >= 3 && plat::scsi::SenseIsFixedFormat(sense) && plat::scsi::SenseKey(sense) == 1;
}

// A drive still writing out its cache answers SYNCHRONIZE CACHE with "long write in
// progress" (2/04/08); the command is sent again after a pause until the drive takes it,
// within a bound. Passed on as it came, that answer fails the drivers' track or session close
// (they take it for a failed flush) and a disc whose data is all written is left unfinished.
constexpr BYTE kOpSynchronizeCache = 0x35;
constexpr DWORD kLongWritePauseMs = 200;
constexpr DWORD kLongWriteWaitMs = 120 * 1000;

bool LongWriteInProgress(const SffCommandBlock& block) {
    const BYTE* sense = block.senseData ? block.senseData : block.senseBuffer;
    return block.senseValid && plat::scsi::SenseIs(sense, 2, 0x04, 0x08);
}

template <class Once>
DWORD WaitingOutLongWrites(SffCommandBlock* block, Once once) {
    DWORD rc = once();
    if (block->cdb[0] != kOpSynchronizeCache) return rc;
    for (DWORD waited = 0; rc == kErrCheckCondition && LongWriteInProgress(*block) && waited < kLongWriteWaitMs;
         waited += kLongWritePauseMs) {
        Sleep(kLongWritePauseMs);
        rc = once();
    }
    return rc;
}

}  // namespace

// ---- Records ------------------------------------------------------------------------------

void GetBlockEntry(const SffCommandBlock& block, QKDriveEntry* entry) {
    entry->adapter = block.adapter;
    entry->target = block.target;
    entry->lun = block.lun;
    entry->deviceNumber = block.deviceBytes[0];
    entry->deviceType = block.deviceBytes[1];
    std::memcpy(entry->vendor, block.vendorIdRaw, sizeof(entry->vendor));
    std::memcpy(entry->product, block.productIdRaw, sizeof(entry->product));
    std::memcpy(entry->revision, block.revision, sizeof(entry->revision));
}

void SetBlockEntry(SffCommandBlock* block, const QKDriveEntry& entry) {
    block->adapter = entry.adapter;
    block->target = entry.target;
    block->lun = entry.lun;
    block->deviceBytes[0] = entry.deviceNumber;
    block->deviceBytes[1] = entry.deviceType;
    std::memcpy(block->vendorIdRaw, entry.vendor, sizeof(entry.vendor));
    std::memcpy(block->productIdRaw, entry.product, sizeof(entry.product));
    std::memcpy(block->revision, entry.revision, sizeof(entry.revision));
}

void DecodeInquiry(const BYTE data[36], DriveInquiryRecord* record) {
    std::memset(record, 0, sizeof(*record));
    record->qualifier = data[0] >> 5;
    record->deviceType = data[0] & 0x1F;
    record->isoVersion = data[2] >> 6;
    record->ecmaVersion = (data[2] >> 3) & 0x07;
    record->ansiVersion = data[2] & 0x07;
    record->responseFormat = data[3] & 0x0F;
    record->additionalLength = data[4];
    DWORD flags = 0;
    if (data[1] & 0x80) flags |= 0x001;
    if (data[3] & 0x80) flags |= 0x002;
    if (data[3] & 0x40) flags |= 0x004;
    if (data[7] & 0x80) flags |= 0x008;
    if (data[7] & 0x40) flags |= 0x010;
    if (data[7] & 0x20) flags |= 0x020;
    if (data[7] & 0x10) flags |= 0x040;
    if (data[7] & 0x08) flags |= 0x080;
    if (data[7] & 0x02) flags |= 0x100;
    if (data[7] & 0x01) flags |= 0x200;
    record->flags = flags;
    std::memcpy(record->vendor, data + 8, 8);
    std::memcpy(record->product, data + 16, 16);
    std::memcpy(record->revision, data + 32, 4);
}

SystemVersion ReportedSystemVersion() {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExA(&info)) return SystemVersion{VER_PLATFORM_WIN32_NT, 5, 1};
    return SystemVersion{info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion};
}

// ---- CScsiTransport -----------------------------------------------------------------------

CScsiTransport::CScsiTransport() = default;

CScsiTransport::~CScsiTransport() {
    if (aspiModule_) FreeLibrary(aspiModule_);
}

bool CScsiTransport::IsNtFamily() const { return version_.platform == VER_PLATFORM_WIN32_NT; }

DWORD CScsiTransport::Attach(SffCommandBlock* block) {
    block->reserved40 = 0;
    version_ = hasVersionOverride_ ? versionOverride_ : ReportedSystemVersion();
    win2000_ = version_.platform == VER_PLATFORM_WIN32_NT && version_.major >= 5;
    devAccess_ = LoadDevAccessLibrary(libraryModule_);
    if (!win2000_) {
        if (!aspiModule_) {
            aspiModule_ = LoadLibraryA(ModuleSibling(libraryModule_, "WNASPI32.DLL").c_str());
            if (!aspiModule_) return kErrTransport;
            getAspiSupport_ = reinterpret_cast<DWORD (*)()>(GetProcAddress(aspiModule_, "GetASPI32SupportInfo"));
            sendAspi_ = reinterpret_cast<DWORD (*)(void*)>(GetProcAddress(aspiModule_, "SendASPI32Command"));
        }
        if (!getAspiSupport_ || !sendAspi_) return kErrTransport;
        if (((getAspiSupport_() >> 8) & 0xFF) != SS_COMP) return kErrTransport;
    }
    block->transport = this;
    return 0;
}

DWORD CScsiTransport::CloseTarget(SffCommandBlock*) { return 0; }

DWORD CScsiTransport::InitCommandBlock(SffCommandBlock* block, HMODULE libraryModule) {
    libraryModule_ = libraryModule;
    if (hostFolder_.empty()) hostFolder_ = ModuleSibling(nullptr, "");
    std::memset(block, 0, sizeof(*block));
    block->senseData = block->senseBuffer;
    DWORD result = Attach(block);
    if (result == 0) block->attached |= 1;
    return result;
}

DWORD CScsiTransport::ProbeDevice(SffCommandBlock* block, const BYTE address[4]) {
    if (!(block->attached & 1)) return kErrNotAttached;
    block->adapter = address[0];
    block->target = address[1];
    block->lun = address[2];
    block->deviceBytes[0] = address[3];
    block->senseLength = 14;
    block->blockSize = 0;
    OpenTarget(block);
    DriveInquiryRecord record;
    DWORD result = Inquiry(block, &record);
    if (result != 0) {
        // The drive is dropped; what OpenTarget opened for it goes now.
        CloseTarget(block);
        return result;
    }
    block->deviceBytes[1] = record.deviceType;
    CopyField(block->vendorIdRaw, sizeof(block->vendorIdRaw), record.vendor);
    CopyField(block->productIdRaw, sizeof(block->productIdRaw), record.product);
    CopyField(block->revision, sizeof(block->revision), record.revision);
    block->attached |= 2;
    return 0;
}

DWORD CScsiTransport::ReleaseDevice(SffCommandBlock* block) {
    CloseTarget(block);
    block->attached &= ~2;
    return 0;
}

BOOL CScsiTransport::IsRecorder(SffCommandBlock* block, BOOL fixedPacket) {
    if (block->scsiBus == 1) return FALSE;
    BYTE reply[256];
    DWORD result = kErrTransport;
    for (int i = 0; i < kRecorderTries; ++i) {
        std::memset(reply, 0, sizeof(reply));
        result = ScsiModeSense10(block, 0x2A, 40, reply);
        if (result == 0) break;
        if (i + 1 < kRecorderTries) Sleep(100);
    }
    if (result != 0) return FALSE;
    BYTE write = reply[11];
    if (!(write & 0x13)) return FALSE;
    if (fixedPacket && !(write & 0x02)) return FALSE;
    return TRUE;
}

DWORD CScsiTransport::Inquiry(SffCommandBlock* block, DriveInquiryRecord* record) {
    BYTE data[36] = {};
    if (!CachedInquiry(*block, data)) {
        DWORD result = 0;
        for (int i = 0; i < kInquiryTries; ++i) {
            std::memset(data, 0, sizeof(data));
            ScsiCmdSetupData(block, &g_ScsiCommandTable[kCmdInquiry], data, sizeof(data));
            block->cdb[4] = sizeof(data);
            if (block->scsiBus != 1) block->cdbLength = 12;
            result = ScsiCmdExecute(block);
            if (result == 0) break;
            if (i + 1 < kInquiryTries) Sleep(100);
        }
        if (result != 0) return result;
    }
    DecodeInquiry(data, record);

    // The host program may give the drive another identity.
    std::string ini = hostFolder_ + "Inquiry.ini";
    struct Override {
        const char* key;
        char* field;
        size_t width;
    } overrides[] = {{"VenderID", record->vendor, 8}, {"ProductID", record->product, 16}, {"Revision", record->revision, 4}};
    for (const auto& o : overrides) {
        char value[256] = {};
        GetPrivateProfileStringA("Inquiry", o.key, "", value, sizeof(value), ini.c_str());
        if (!value[0]) continue;
        std::memset(o.field, ' ', o.width);
        std::memcpy(o.field, value, std::min(std::strlen(value), o.width));
        o.field[o.width] = '\0';
    }
    return 0;
}

BYTE CScsiTransport::GetDeviceType(BYTE adapter, BYTE target, BYTE lun) {
    if (win2000_) return 5;
    if (!sendAspi_) return 0x1F;
    SRB_GDEVBlock request = {};
    request.SRB_Cmd = SC_GET_DEV_TYPE;
    request.SRB_HaId = adapter;
    request.SRB_Target = target;
    request.SRB_Lun = lun;
    sendAspi_(&request);
    if (!WaitNotPending(&request.SRB_Status, kAspiQueryWaitMs) || request.SRB_Status != SS_COMP) return 0x1F;
    return request.SRB_DeviceType;
}

std::string CScsiTransport::AdapterName(BYTE adapter) {
    if (!sendAspi_) return std::string();
    SRB_HAInquiry request = {};
    request.SRB_Cmd = SC_HA_INQUIRY;
    request.SRB_HaId = adapter;
    sendAspi_(&request);
    if (!WaitNotPending(&request.SRB_Status, kAspiQueryWaitMs) || request.SRB_Status != SS_COMP) return std::string();
    std::string name(reinterpret_cast<const char*>(request.HA_Identifier),
                     strnlen(reinterpret_cast<const char*>(request.HA_Identifier), sizeof(request.HA_Identifier)));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

BOOL CScsiTransport::IsUsableAdapter(BYTE adapter) {
    if (win2000_) return TRUE;
    return StartsWith(AdapterName(adapter), "ZUVUZURE") ? FALSE : TRUE;
}

BOOL CScsiTransport::IsNotUsbFlash(const char* product) {
    return product && std::strncmp(product, "USB Flash", 9) == 0 ? FALSE : TRUE;
}

DWORD CScsiTransport::GetTargetCount(SffCommandBlock*, DWORD* count) {
    *count = win2000_ ? 0 : 7;
    return 0;
}

DWORD CScsiTransport::AdapterInquiry(SffCommandBlock* block, AdapterInfo* info) {
    std::memset(info, 0, sizeof(*info));
    if (win2000_) {
        bool service = devAccess_ && devAccess_->isDriverService && devAccess_->isDriverService() != 0;
        const char* key = service ? "SYSTEM\\CurrentControlSet\\Services\\cdrvldrv\\Enum\\"
                                  : "SYSTEM\\CurrentControlSet\\Services\\cdrvlvsd\\Enum\\";
        long count = -1;
        HKEY handle = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) == ERROR_SUCCESS) {
            BYTE value[64] = {};
            DWORD type = 0, size = sizeof(value) - 1;
            if (RegQueryValueExA(handle, "Count", nullptr, &type, value, &size) == ERROR_SUCCESS) {
                if (type == REG_DWORD && size >= 4) {
                    DWORD v;
                    std::memcpy(&v, value, 4);
                    count = static_cast<long>(v);
                } else if (type == REG_SZ) {
                    count = std::strtol(reinterpret_cast<const char*>(value), nullptr, 10);
                }
            }
            RegCloseKey(handle);
        }
        // No kernel driver keeps that enumeration key here: the library's own device list
        // says how many devices it serves.
        if (count < 0) count = devAccess_ && devAccess_->deviceList ? [&] {
            BYTE records[32 * 4];
            return static_cast<long>(std::clamp(devAccess_->deviceList(records, 32), 0, 32));
        }() : 0;
        info->highestAdapter = static_cast<int>(std::min<long>(count, 32)) - 1;
        return 0;
    }
    if (!sendAspi_) return kErrAdapterInquiry;
    SRB_HAInquiry request = {};
    request.SRB_Cmd = SC_HA_INQUIRY;
    request.SRB_HaId = block ? block->adapter : 0;
    sendAspi_(&request);
    if (!WaitNotPending(&request.SRB_Status, kAspiQueryWaitMs) || request.SRB_Status != SS_COMP)
        return kErrAdapterInquiry;
    info->highestAdapter = static_cast<int>(request.HA_Count) - 1;
    std::memcpy(info->managerId, request.HA_ManagerId, 16);
    std::memcpy(info->identifier, request.HA_Identifier, 16);
    std::memcpy(info->unique, request.HA_Unique, 16);
    return 0;
}

bool CScsiTransport::KeepProbed(SffCommandBlock* block, DeviceFilterFunc filter, void* filterData, BOOL recorderTest,
                                BOOL fixedPacket, bool passZeroOnly) {
    QKDriveEntry entry;
    GetBlockEntry(*block, &entry);
    if (!filter || filter(&entry, 0, filterData)) return true;
    if (passZeroOnly || !recorderTest || !IsNotUsbFlash(entry.product)) return false;
    if (!IsRecorder(block, fixedPacket)) return false;
    filter(&entry, 1, filterData);
    return true;
}

DWORD CScsiTransport::EnumDevices(SffCommandBlock* block, QKDriveEntry* list, DWORD* count, int lunMode,
                                  DWORD adapterMask, const BYTE* address, PreProbeFunc preProbe,
                                  DeviceFilterFunc filter, void* filterData, BOOL /*removableScan*/,
                                  BOOL recorderTest, BOOL fixedPacket) {
    if (!(block->attached & 1)) return kErrNotAttached;
    const DWORD capacity = *count;
    DWORD kept = 0;
    *count = 0;
    auto append = [&]() {
        GetBlockEntry(*block, &list[kept]);
        ++kept;
    };

    if (WalksLetters()) {
        for (char letter = 'C'; letter <= 'Z' && kept < capacity; ++letter) {
            char root[] = "A:\\";
            root[0] = letter;
            if (GetDriveTypeA(root) != DRIVE_CDROM) continue;
            if (address && address[2] != static_cast<BYTE>(letter)) continue;
            const BYTE probe[4] = {0, 0, static_cast<BYTE>(letter), 0};
            if (ProbeDevice(block, probe) == 0) {
                if (preProbe) preProbe(probe);
                if (KeepProbed(block, filter, filterData, recorderTest, fixedPacket, false)) append();
            }
            ReleaseDevice(block);
        }
    } else {
        AdapterInfo info;
        DWORD result = AdapterInquiry(block, &info);
        if (result != 0) {
            std::memset(&block->adapter, 0, sizeof(QKDriveEntry));
            return result;
        }
        for (int adapter = 0; adapter <= info.highestAdapter && kept < capacity; ++adapter) {
            bool named = adapter < 32 ? ((adapterMask >> adapter) & 1) != 0 : false;
            if (!address && !named) continue;
            if (!IsUsableAdapter(static_cast<BYTE>(adapter))) continue;
            DWORD targets = 0;
            block->adapter = static_cast<BYTE>(adapter);
            GetTargetCount(block, &targets);
            for (DWORD target = 0; target <= targets && kept < capacity; ++target) {
                for (int lun = 0; lun <= (lunMode == 1 ? 7 : 0) && kept < capacity; ++lun) {
                    if (address && (address[0] != adapter || address[1] != target || address[2] != lun)) continue;
                    // Reading drives and recorders only: no DVD-RAM file-system driver that
                    // would make disks (type 0) of interest exists on this system.
                    BYTE type = GetDeviceType(static_cast<BYTE>(adapter), static_cast<BYTE>(target),
                                              static_cast<BYTE>(lun));
                    if (type != 4 && type != 5) continue;
                    const BYTE probe[4] = {static_cast<BYTE>(adapter), static_cast<BYTE>(target),
                                           static_cast<BYTE>(lun), 0xFF};
                    if (preProbe) preProbe(probe);
                    if (ProbeDevice(block, probe) == 0) {
                        if (KeepProbed(block, filter, filterData, recorderTest, fixedPacket, false)) append();
                    }
                    ReleaseDevice(block);
                }
            }
        }
    }
    // The removable-drive scan applies on Windows 2000 with a DVD-RAM file-system driver
    // only; no such driver exists on this system.
    std::memset(&block->adapter, 0, sizeof(QKDriveEntry));
    *count = kept;
    return 0;
}

// ---- Command form and adapter flags -------------------------------------------------------

int CScsiTransport::SkinSetting(const char* key) const {
    return CSkinColours::ReadGeneralFlagIn(hostFolder_, key);
}

void CScsiTransport::SetBridgeFlags(SffCommandBlock* block) {
    if (win2000_) {
        char letter = DriveLetterOf(*block);
        block->externalBridge = letter && GetStorageBusType(letter) == BusTypeUsb ? 1 : 0;
        block->bridgeController = 0;
        return;
    }
    std::string name = AdapterName(block->adapter);
    block->externalBridge =
        StartsWith(name, "kmusbmsd") || StartsWith(name, "USBMPHLP") || StartsWith(name, "TPPIOSTB") ? 1 : 0;
    block->bridgeController = StartsWith(name, "m5229") || StartsWith(name, "ultra66") ? 1 : 0;
}

DWORD CScsiTransport::ModeSenseForm(SffCommandBlock* block) {
    BYTE reply[4] = {};
    ScsiCmdSetupData(block, &g_ScsiCommandTable[kCmdModeSense6], reply, sizeof(reply));
    block->cdb[2] = 0x3F;
    block->cdb[4] = sizeof(reply);
    block->cdbLength = 6;
    DWORD result = ScsiCmdExecute(block);
    const BYTE* sense = block->senseData ? block->senseData : block->senseBuffer;
    if (result == kErrCheckCondition && plat::scsi::SenseKey(sense) == 5) return 0;
    return 1;
}

void CScsiTransport::SetFormFromAdapter(SffCommandBlock* block) {
    static const char* const kAtapiAdapters[] = {"ESDI_506", "ideatapi", "m5229",    "siside",   "PIIXIDE", "pi100e",
                                                 "viadsk",   "usbmpd",   "duoata",   "csa64xx",  "atakmini",
                                                 "spd2wdm",  "ultra66",  "isd200mp", "atamini",  "USBMPHLP",
                                                 "MEIUSBPT"};
    std::string name = AdapterName(block->adapter);
    bool atapi = false;
    for (const char* prefix : kAtapiAdapters) atapi = atapi || StartsWith(name, prefix);
    std::string lower = Lower(name);
    atapi = atapi || StartsWithNoCase(name, "intelata");
    atapi = atapi || (name.size() > 3 && lower.compare(lower.size() - 3, 3, "ide") == 0);
    atapi = atapi || lower.find("atapi") != std::string::npos;
    block->scsiBus = atapi ? 0 : ModeSenseForm(block);
}

// ---- Execution through ASPI-format requests -----------------------------------------------

void CScsiTransport::ClearStatus(SffCommandBlock* block) {
    block->status = 0;
    block->statusExtra = 0;
    block->adapterStatus = 0;
    block->senseValid = 0;
}

void CScsiTransport::BuildRequest(const SffCommandBlock& block, SRB_ExecSCSICmd* request) const {
    std::memset(request, 0, sizeof(*request));
    request->SRB_Cmd = SC_EXEC_SCSI_CMD;
    request->SRB_HaId = block.adapter;
    request->SRB_Target = block.target;
    request->SRB_Lun = block.lun;
    bool in = block.direction == kSffDirIn || block.direction == kSffDirIn2;
    request->SRB_Flags = in ? SRB_DIR_IN : SRB_DIR_OUT;
    if (block.direction != kSffDirNone) {
        request->SRB_BufLen = block.byteCount;
        request->SRB_BufPointer = static_cast<BYTE*>(block.data);
    }
    request->SRB_SenseLen = static_cast<BYTE>(std::min<size_t>(block.senseLength, sizeof(request->SenseArea)));
    request->SRB_CDBLen = static_cast<BYTE>(std::min<size_t>(block.cdbLength, sizeof(block.cdb)));
    std::memcpy(request->CDBByte, block.cdb, request->SRB_CDBLen);
    if (block.lun >= 1 && block.lun <= 64) request->CDBByte[1] |= static_cast<BYTE>((block.lun & 0x07) << 5);
}

DWORD CScsiTransport::JudgeRequest(SffCommandBlock* block, SRB_ExecSCSICmd* request) {
    BYTE senseKey = plat::scsi::SenseKey(request->SenseArea);
    if (request->SRB_HaStat == 0 && RecoveredError(request->SenseArea, request->SRB_SenseLen)) return 0;
    if (request->SRB_TargStat != 0) {
        if (request->SRB_Status != SS_COMP || senseKey != 0) {
            CopySense(block, request->SenseArea, request->SRB_SenseLen);
            block->status = request->SRB_TargStat;
            return kErrCheckCondition;
        }
    }
    if (request->SRB_HaStat != 0) {
        block->adapterStatus = request->SRB_HaStat;
        // MODE SENSE(10) through a port that reports a short reply as an under-run: the
        // reply is good, and a drive that answered in the 6-byte layout is converted.
        if (block->cdb[0] == 0x5A && request->SRB_HaStat == HASTAT_DO_DU && IsNtFamily()) {
            BYTE* data = static_cast<BYTE*>(block->data);
            DWORD length = block->byteCount;
            if (data && length > 8 && (data[8] & 0x3F) != (block->cdb[2] & 0x3F)) {
                std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[length]);
                if (!copy) return kErrOutOfMemory;
                std::memcpy(copy.get(), data, length);
                std::memset(data, 0, length);
                data[2] = copy[1];
                std::memcpy(data + 8, copy.get() + 4, length - 8);
            }
            return 0;
        }
        return kErrTransport;
    }
    if (request->SRB_Status != SS_PENDING && request->SRB_Status != SS_COMP) {
        block->adapterStatus = request->SRB_Status;
        return kErrTransport;
    }
    if (request->SRB_Status == SS_PENDING) return kErrTransport;
    if (senseKey != 0) {
        CopySense(block, request->SenseArea, request->SRB_SenseLen);
        block->status = 2;
        return kErrCheckCondition;
    }
    return 0;
}

DWORD CScsiTransport::ExecuteAspi(SffCommandBlock* block) {
    ClearStatus(block);
    if (!sendAspi_) return kErrTransport;
    // On the heap: a request that never completes is left to the ASPI layer rather than
    // freed under it.
    auto request = std::make_unique<SRB_ExecSCSICmd>();
    BuildRequest(*block, request.get());
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!event) return kErrTransport;
    request->SRB_Flags |= SRB_EVENT_NOTIFY;
    request->SRB_PostProc = event;
    DWORD status = sendAspi_(request.get());
    // A request the layer refused never signals its event; only a pending one is waited
    // for, and not for ever.
    if (status == SS_PENDING || request->SRB_Status == SS_PENDING) {
        if (WaitForSingleObject(event, kAspiWaitMs) != WAIT_OBJECT_0) {
            SRB_Abort abort = {};
            abort.SRB_Cmd = SC_ABORT_SRB;
            abort.SRB_HaId = request->SRB_HaId;
            abort.SRB_ToAbort = request.get();
            sendAspi_(&abort);
            if (WaitForSingleObject(event, 5000) != WAIT_OBJECT_0) {
                request.release();
                block->adapterStatus = HASTAT_COMMAND_TIMEOUT;
                return kErrTransport;
            }
        }
    }
    CloseHandle(event);
    return JudgeRequest(block, request.get());
}

// ---- CAspiTransport -----------------------------------------------------------------------

CAspiTransport::~CAspiTransport() { UnloadServiceCtrl(&service_); }

DWORD CAspiTransport::Attach(SffCommandBlock* block) {
    std::memset(inquiryCache_, 0, sizeof(inquiryCache_));
    std::memset(inquiryCached_, 0, sizeof(inquiryCached_));
    return CScsiTransport::Attach(block);
}

char CAspiTransport::DriveLetterOf(const SffCommandBlock& block) {
    return block.lun > 64 ? static_cast<char>(std::toupper(block.lun)) : 0;
}

bool CAspiTransport::CachedInquiry(const SffCommandBlock& block, BYTE data[36]) {
    char letter = DriveLetterOf(block);
    if (!useDeviceInquiry_ || !win2000_ || letter < 'A' || letter > 'Z' || !inquiryCached_[letter - 'A']) return false;
    std::memcpy(data, inquiryCache_[letter - 'A'], 36);
    return true;
}

void CAspiTransport::RefreshInquiryCache(char letter) {
    if (letter < 'A' || letter > 'Z') return;
    int slot = letter - 'A';
    inquiryCached_[slot] = false;
    std::memset(inquiryCache_[slot], 0, sizeof(inquiryCache_[slot]));
    char path[] = "\\\\.\\A:";
    path[4] = letter;
    HANDLE device = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return;
    std::vector<BYTE> reply(4096);
    DWORD returned = 0;
    SCSI_ADDRESS address = {};
    bool found = false;
    if (DeviceIoControl(device, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &address, sizeof(address), &returned, nullptr) &&
        DeviceIoControl(device, IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0, reply.data(),
                        static_cast<DWORD>(reply.size()), &returned, nullptr)) {
        const DWORD size = std::min<DWORD>(returned, static_cast<DWORD>(reply.size()));
        const auto* info = reinterpret_cast<const SCSI_ADAPTER_BUS_INFO*>(reply.data());
        for (DWORD bus = 0; bus < info->NumberOfBuses && !found; ++bus) {
            if (offsetof(SCSI_ADAPTER_BUS_INFO, BusData) + (bus + 1) * sizeof(SCSI_BUS_DATA) > size) break;
            DWORD offset = info->BusData[bus].InquiryDataOffset;
            for (int guard = 0; offset && guard < 64; ++guard) {
                if (offset + offsetof(SCSI_INQUIRY_DATA, InquiryData) > size) break;
                const auto* unit = reinterpret_cast<const SCSI_INQUIRY_DATA*>(reply.data() + offset);
                if (unit->PathId == address.PathId && unit->TargetId == address.TargetId && unit->Lun == address.Lun) {
                    DWORD n = std::min<DWORD>({unit->InquiryDataLength, 36,
                                               size - offset - static_cast<DWORD>(offsetof(SCSI_INQUIRY_DATA, InquiryData))});
                    std::memcpy(inquiryCache_[slot], unit->InquiryData, n);
                    found = true;
                    break;
                }
                offset = unit->NextInquiryDataOffset;
            }
        }
    }
    if (!found) {
        STORAGE_PROPERTY_QUERY query = {};
        query.PropertyId = StorageDeviceProperty;
        if (DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), reply.data(),
                            static_cast<DWORD>(reply.size()), &returned, nullptr) &&
            returned >= sizeof(STORAGE_DEVICE_DESCRIPTOR)) {
            const auto* d = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(reply.data());
            BYTE* out = inquiryCache_[slot];
            out[0] = d->DeviceType;
            out[1] = d->RemovableMedia ? 0x80 : 0;
            out[3] = 0x02;
            out[4] = 31;
            auto put = [&](ULONG offset, BYTE* field, size_t width) {
                std::memset(field, ' ', width);
                if (offset == 0 || offset >= returned) return;
                const char* text = reinterpret_cast<const char*>(reply.data() + offset);
                std::memcpy(field, text, std::min(strnlen(text, returned - offset), width));
            };
            put(d->VendorIdOffset, out + 8, 8);
            put(d->ProductIdOffset, out + 16, 16);
            put(d->ProductRevisionOffset, out + 32, 4);
            found = true;
        }
    }
    inquiryCached_[slot] = found;
    CloseHandle(device);
}

DWORD CAspiTransport::OpenTarget(SffCommandBlock* block) {
    SetBridgeFlags(block);
    if (!win2000_) {
        SetFormFromAdapter(block);
        return 0;
    }
    char letter = DriveLetterOf(*block);
    int number = DevAccessNumberOfLetter(devAccess_, letter);
    block->deviceBytes[0] = number < 0 ? 255 : static_cast<BYTE>(number);
    if (service_.controller) CloseTarget(block);
    if (!LoadServiceCtrl(libraryModule_, &service_)) return 0;
    block->scsiBus = 1;
    useDeviceInquiry_ = SkinSetting("UseDeviceInq") != 0 ? TRUE : FALSE;
    if (useDeviceInquiry_) RefreshInquiryCache(letter);
    if (GetStorageBusType(letter) != BusTypeScsi) block->scsiBus = 0;
    if (service_.controller->Connect() & 0xFF) service_.controller->OpenDrive(letter);
    if (block->scsiBus == 1 && !useDeviceInquiry_) block->scsiBus = ModeSenseForm(block);
    return 0;
}

DWORD CAspiTransport::CloseTarget(SffCommandBlock*) {
    if (win2000_ && service_.controller) {
        if (service_.controller->CloseDrive()) service_.controller->Disconnect();
        UnloadServiceCtrl(&service_);
    }
    return 0;
}

DWORD CAspiTransport::ExecuteCommand(SffCommandBlock* block) {
    if (!block) return kErrTransport;
    return WaitingOutLongWrites(block, [&] { return win2000_ ? ExecuteService(block) : ExecuteAspi(block); });
}

DWORD CAspiTransport::ExecuteService(SffCommandBlock* block) {
    ClearStatus(block);
    // The pointer the library hands out addresses the whole interface chain; SendCdbEx
    // gives the drive's status byte, which decides the outcome.
    auto* controller = static_cast<IKethServiceCtrl2*>(service_.controller);
    // A drive opened while no controller could be created has no path for its commands.
    if (!controller) return kErrTransport;
    // devservicecompat takes the time-out at slot 9 and gives no status byte.
    auto* compat = service_.compat ? static_cast<ICompatServiceCtrl*>(service_.controller) : nullptr;
    if (compat) compat->SetTimeout(255);
    else controller->SetTimeout(255);
    const bool in = block->direction == kSffDirIn || block->direction == kSffDirIn2;
    const DWORD dataLength = block->direction == kSffDirNone || !block->data ? 0 : block->byteCount;
    const BYTE cdbLength = static_cast<BYTE>(std::min<DWORD>(block->cdbLength, sizeof(block->cdb)));
    const BYTE senseLength = static_cast<BYTE>(std::min<DWORD>(block->senseLength, sizeof(block->senseBuffer)));
    if (cdbLength == 0) return kErrTransport;
    BYTE *cdb = nullptr, *sense = nullptr, *data = nullptr;
    // On success the controller keeps its lock until the SendCdbEx below.
    if (!controller->GetBufferForSendCdb(cdbLength, senseLength, dataLength, &cdb, &sense, &data)) return kErrTransport;
    std::memcpy(cdb, block->cdb, cdbLength);
    if (dataLength) {
        if (in) std::memset(data, 0, dataLength);
        else std::memcpy(data, block->data, dataLength);
    }
    if (senseLength) std::memset(sense, 0, senseLength);
    BYTE status = 0, senseReturned = 0;
    DWORD dataReturned = 0;
    if (compat) {
        if (!(compat->SendCdb(cdbLength, senseLength, dataLength, !in && dataLength, &senseReturned, &dataReturned) &
              0xFF))
            return kErrTransport;
        // Without a status byte, sense with a key other than NO SENSE means CHECK CONDITION.
        if (senseLength >= 3 && plat::scsi::SenseIsFixedFormat(sense) && plat::scsi::SenseKey(sense) != 0)
            status = 2;
    } else if (!(controller->SendCdbEx(cdbLength, senseLength, dataLength, !in && dataLength, &status,
                                       &senseReturned, &dataReturned) &
                 0xFF)) {
        return kErrTransport;
    }
    if (status == 2 && RecoveredError(sense, senseLength)) status = 0;
    if (status != 0) {
        // CHECK CONDITION, BUSY or any other status but GOOD: the command did not succeed,
        // whether or not sense data came with it.
        if (senseLength) {
            BYTE* target = block->senseData ? block->senseData : block->senseBuffer;
            std::memcpy(target, sense, senseLength);
        }
        block->senseValid = 1;
        block->status = status;
        return kErrCheckCondition;
    }
    if (in && dataLength) std::memcpy(block->data, data, dataLength);
    block->adapterStatus = 0;
    return 0;
}

// ---- CFilterDrvTransport ------------------------------------------------------------------

DWORD CFilterDrvTransport::Attach(SffCommandBlock* block) { return CScsiTransport::Attach(block); }

char CFilterDrvTransport::DriveLetterOf(const SffCommandBlock& block) {
    if (block.lun > 64) return static_cast<char>(std::toupper(block.lun));
    int letter = devAccess_ && devAccess_->driveLetter ? devAccess_->driveLetter(block.adapter) : 0;
    return static_cast<char>(std::toupper(letter));
}

DWORD CFilterDrvTransport::OpenTarget(SffCommandBlock* block) {
    SetBridgeFlags(block);
    if (!win2000_) {
        SetFormFromAdapter(block);
        return 0;
    }
    block->deviceBytes[0] = block->lun <= 64 ? block->adapter : 255;
    char letter = DriveLetterOf(*block);
    block->scsiBus = GetStorageBusType(letter) != BusTypeScsi ? 0 : ModeSenseForm(block);
    return 0;
}

DWORD CFilterDrvTransport::ExecuteCommand(SffCommandBlock* block) {
    if (!block) return kErrTransport;
    return WaitingOutLongWrites(block, [&] { return ExecuteOnce(block); });
}

DWORD CFilterDrvTransport::ExecuteOnce(SffCommandBlock* block) {
    if (!win2000_) return ExecuteAspi(block);
    ClearStatus(block);
    if (!devAccess_) return kErrTransport;
    SRB_ExecSCSICmd request;
    BuildRequest(*block, &request);
    if (block->lun <= 64) {
        if (block->target != 0 || block->lun != 0) return kErrTransport;
        if (!devAccess_->openDevice || !devAccess_->execute || !devAccess_->closeDevice) return kErrTransport;
        devAccess_->openDevice(block->adapter);
        devAccess_->execute(block->adapter, &request);
        devAccess_->closeDevice(block->adapter);
    } else {
        if (!devAccess_->executeByLetter) return kErrTransport;
        devAccess_->executeByLetter(&request);
    }
    return JudgeRequest(block, &request);
}
