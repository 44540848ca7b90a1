#include "burnengine/drive/driverregistry.h"

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>

#include "burnengine/drive/devaccess.h"
#include "drivers/core/utility.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/module.h"
#include "platform/registry/privprofile.h"
#include "platform/resources/resources.h"

namespace {

typedef int (*FakeGetCountFn)();
typedef int (*FakeGetDriveFn)(int row, unsigned char* out, const unsigned char* loaded, unsigned count);

std::string DriverString(HMODULE module, UINT id) {
    char text[512] = {};
    if (LoadStringA(module, id, text, sizeof(text)) <= 0) return std::string();
    return text;
}

// Copies at most `limit` characters and terminates.
void CopyField(char* field, const std::string& text, size_t limit) {
    size_t n = text.size() < limit ? text.size() : limit;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// A decimal string; 0 when it is not a number.
int32_t Decimal(const std::string& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }

std::string ProfileString(const std::string& file, const char* section, const char* key) {
    char value[256] = {};
    GetPrivateProfileStringA(section, key, "", value, sizeof(value), file.c_str());
    return value;
}

}  // namespace

CDriverRegistry::CDriverRegistry(HMODULE libraryModule, BOOL readingMode)
    : libraryModule_(libraryModule), readingMode_(readingMode) {
    char marker[256] = {};
    if (LoadStringA(libraryModule, 1, marker, sizeof(marker)) > 0) marker_ = marker;
    char folder[MAX_PATH * 2] = {};
    drvcore::GetModuleFolder(libraryModule, folder, sizeof(folder));
    folder_ = folder;
}

CDriverRegistry::~CDriverRegistry() {
    if (boundModule_) FreeLibrary(boundModule_);
    delete proxy_;
    delete bus_;
    delete[] models_;
}

DWORD CDriverRegistry::SetHostFolder(const std::string& folder) {
    hostFolder_ = folder;
    return bus_ ? AttachBus() : 0;
}

DWORD CDriverRegistry::SetSystemVersion(const SystemVersion& version) {
    version_ = version;
    hasVersion_ = true;
    return bus_ ? AttachBus() : 0;
}

DWORD CDriverRegistry::AttachBus() {
    if (!hostFolder_.empty()) bus_->SetHostFolder(hostFolder_);
    if (hasVersion_) bus_->SetSystemVersion(version_);
    matchCount_ = 0;
    return bus_->ChooseTransport(libraryModule_);
}

// ---- Model table ----------------------------------------------------------------------------

DWORD CDriverRegistry::EnumerateDrivers() {
    delete[] models_;
    delete proxy_;
    delete bus_;
    models_ = new (std::nothrow) DriveModelRecord[kMaxDriveModels];
    bus_ = new (std::nothrow) CDeviceBus;
    proxy_ = new (std::nothrow) CDriverProxy;
    if (!models_ || !bus_ || !proxy_) {
        delete[] models_;
        delete bus_;
        delete proxy_;
        models_ = nullptr;
        bus_ = nullptr;
        proxy_ = nullptr;
        return kErrRegistryMemory;
    }
    std::memset(static_cast<void*>(models_), 0, sizeof(DriveModelRecord) * kMaxDriveModels);
    modelCount_ = 0;
    boundModel_ = 0;

    DWORD result = AttachBus();
    if (result != 0) return result;

    if (!readingMode_) {
        const std::string proof = folder_ + "VLPROOF.INI";
        if (!ProfileString(proof, "BURN-PROOF", "NumDev").empty()) {
            LoadProofList();
            return 0;
        }
    }

    WIN32_FIND_DATAA found = {};
    HANDLE find = FindFirstFileA((folder_ + "*.drv").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            LoadDriverModels(found.cFileName);  // a driver that fails is skipped
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    LoadPhantomDrives();
    if (modelCount_ < kMaxDriveModels) AppendGenericModel();
    return 0;
}

void CDriverRegistry::AppendGenericModel() {
    DriveModelRecord& record = models_[modelCount_];
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    // The generic MMC driver is a plug-in like the others.
    CopyField(record.driverPath, folder_ + "mmccommon.drv", sizeof(record.driverPath) - 1);
    record.caps3 = kCapsGenericModel;
    ++modelCount_;
}

DWORD CDriverRegistry::LoadDriverModels(const char* fileName) {
    if (!models_) return kErrRegistryMemory;
    if (modelCount_ >= kMaxDriveModels) return kErrRegistryRange;
    const std::string path = folder_ + (fileName ? fileName : "");
    DriveModelRecord* record = &models_[modelCount_];
    if (path.size() >= sizeof(record->driverPath)) return kErrDriverLoad;
    HMODULE driver = LoadLibraryA(path.c_str());
    if (!driver) return kErrDriverLoad;

    DWORD result = 0;
    const std::string firstVendor = DriverString(driver, 10);
    const std::string driverMarker = DriverString(driver, 1);
    if (!DriverString(driver, 2).empty()) result = kErrDriverRejected;
    else if (readingMode_ ? !firstVendor.empty() : firstVendor.empty()) result = kErrDriverRejected;
    else if (driverMarker.compare(0, marker_.size(), marker_) != 0 || driverMarker.size() < marker_.size())
        result = kErrDriverRejected;

    if (result == 0) {
        const int32_t extraRows = Decimal(DriverString(driver, 9));
        const int32_t driverClass = Decimal(DriverString(driver, 5));
        if (readingMode_) {
            std::memset(static_cast<void*>(record), 0, sizeof(*record));
            CopyField(record->driverPath, path, sizeof(record->driverPath) - 1);
            ++modelCount_;
        } else {
            for (int32_t i = 0; i <= extraRows && modelCount_ < kMaxDriveModels; ++i) {
                DriveModelRecord& row = models_[modelCount_];
                std::memset(static_cast<void*>(&row), 0, sizeof(row));
                const UINT base = static_cast<UINT>(10 * i + 10);
                CopyField(row.driverPath, path, sizeof(row.driverPath) - 1);
                CopyField(row.vendor, DriverString(driver, base), 8);
                CopyField(row.product, DriverString(driver, base + 1), 16);
                row.caps1 = Decimal(DriverString(driver, base + 2));
                row.caps2 = Decimal(DriverString(driver, base + 3));
                row.caps3 = Decimal(DriverString(driver, base + 4));
                row.caps4 = Decimal(DriverString(driver, base + 5));
                // The extra text joins the media text within its 48 bytes.
                CopyField(row.media, DriverString(driver, base + 6) + DriverString(driver, base + 7), 47);
                row.driverClass = driverClass;
                ++modelCount_;
            }
        }
    }
    FreeLibrary(driver);
    return result;
}

void CDriverRegistry::LoadPhantomDrives() {
    if (!models_) return;
    // Loaded by its full path beside the library: the process's current folder stays as
    // the host program set it.
    HMODULE phantom = LoadLibraryA((folder_ + "phantomdrive.drv").c_str());
    if (!phantom) return;
    auto getCount = reinterpret_cast<FakeGetCountFn>(GetProcAddress(phantom, "FakeGetCount"));
    auto getDrive = reinterpret_cast<FakeGetDriveFn>(GetProcAddress(phantom, "FakeGetDrive"));
    if (getCount && getDrive) {
        const DWORD loaded = modelCount_;
        const int count = getCount();
        for (int i = 0; i < count && modelCount_ < kMaxDriveModels; ++i) {
            DriveModelRecord record;
            std::memset(static_cast<void*>(&record), 0, sizeof(record));
            if (getDrive(i, reinterpret_cast<unsigned char*>(&record), reinterpret_cast<const unsigned char*>(models_),
                         loaded) != 1)
                continue;
            record.driverPath[sizeof(record.driverPath) - 1] = '\0';
            record.vendor[sizeof(record.vendor) - 1] = '\0';
            record.product[sizeof(record.product) - 1] = '\0';
            record.media[sizeof(record.media) - 1] = '\0';
            models_[modelCount_++] = record;
        }
    }
    FreeLibrary(phantom);
}

void CDriverRegistry::LoadProofList() {
    if (!models_) return;
    const std::string file = folder_ + "VLPROOF.INI";
    const int count = Decimal(ProfileString(file, "BURN-PROOF", "NumDev"));
    modelCount_ = 0;
    char key[32];
    for (int n = 0; n < count && modelCount_ < kMaxDriveModels; ++n) {
        DriveModelRecord& record = models_[modelCount_];
        std::memset(static_cast<void*>(&record), 0, sizeof(record));
        std::snprintf(key, sizeof(key), "Type%d", n);
        const bool scsi = !ProfileString(file, "BURN-PROOF", key).empty();
        CopyField(record.driverPath, folder_ + (scsi ? "VLSCSI.DLL" : "VLATAPI.DLL"), sizeof(record.driverPath) - 1);
        std::snprintf(key, sizeof(key), "Vender%d", n);
        CopyField(record.vendor, ProfileString(file, "BURN-PROOF", key), 8);
        std::snprintf(key, sizeof(key), "Product%d", n);
        CopyField(record.product, ProfileString(file, "BURN-PROOF", key), 16);
        ++modelCount_;
    }
}

DWORD CDriverRegistry::GetModel(DWORD n, DriveModelRecord* out) const {
    if (n < 1 || n > modelCount_ || !models_ || !out) return kErrRegistryRange;
    *out = models_[n - 1];
    return 0;
}

DWORD CDriverRegistry::BindDriver(DWORD model) {
    if (model < 1 || model > modelCount_ || !models_ || !proxy_) return kErrRegistryRange;
    if (boundModule_) {
        proxy_->BindModule(nullptr);
        FreeLibrary(boundModule_);
        boundModule_ = nullptr;
        boundModel_ = 0;
    }
    HMODULE module = LoadLibraryA(models_[model - 1].driverPath);
    if (!module) return kErrDriverLoad;
    boundModule_ = module;
    boundModel_ = model;
    proxy_->BindModule(module);
    return 0;
}

DWORD CDriverRegistry::MatchedModel(DWORD device) const {
    if (device < 1 || device > matchCount_) return 0;
    return matchList_[device - 1];
}

// ---- Devices ----------------------------------------------------------------------------------

int CDriverRegistry::DeviceFilter(const QKDriveEntry* entry, int pass, void* data) {
    if (!entry || !data) return 0;
    return static_cast<CDriverRegistry*>(data)->Filter(*entry, pass);
}

int CDriverRegistry::Filter(const QKDriveEntry& entry, int pass) {
    if (matchCount_ >= kMaxBusDevices) return 0;
    DWORD served = 0;
    if (readingMode_) {
        if (modelCount_ == 0) return 0;
        bool keep = entry.deviceType == 5;
        for (const std::string& prefix : ramProducts_)
            if (!keep && std::strncmp(entry.product, prefix.c_str(), prefix.size()) == 0) keep = true;
        if (!keep) return 0;
        served = 1;
    } else if (pass == 0) {
        for (DWORD i = 0; i < modelCount_ && !served; ++i) {
            const DriveModelRecord& model = models_[i];
            if (model.caps3 & kCapsGenericModel) continue;
            if (fixedPacket_ && (model.driverClass != 1 || !(model.caps3 & kCapsFixedPacket))) continue;
            const size_t length = strnlen(model.product, sizeof(model.product));
            if (std::strncmp(entry.product, model.product, length) == 0) served = i + 1;
        }
    } else {
        for (DWORD i = 0; i < modelCount_ && !served; ++i)
            if (models_[i].caps3 & kCapsGenericModel) served = i + 1;
    }
    if (!served) return 0;
    matchList_[matchCount_++] = served;
    return 1;
}

DWORD CDriverRegistry::SearchDevices(int lunMode, DWORD adapterMask, const BYTE* address) {
    if (!bus_) return 0;
    ramProducts_.clear();
    if (readingMode_) {
        std::string host = hostFolder_;
        if (host.empty()) {
            char folder[MAX_PATH * 2] = {};
            drvcore::GetModuleFolder(nullptr, folder, sizeof(folder));
            host = folder;
        }
        const std::string file = host + "RAMSRC.INI";
        const int count = Decimal(ProfileString(file, "DVDRAM", "NumDev"));
        char key[32];
        // NumDev is an outside value: the prefixes read stop at 256 rather than at a count
        // that could keep the search reading keys for ever.
        for (int n = 0; n < count && n < 256; ++n) {
            std::snprintf(key, sizeof(key), "Product%d", n);
            std::string product = ProfileString(file, "DVDRAM", key);
            if (!product.empty()) ramProducts_.push_back(product);
        }
    }
    deviceless_ = false;
    matchCount_ = 0;
    bus_->SetDeviceFilter(&CDriverRegistry::DeviceFilter, this);
    DWORD kept = bus_->Scan(lunMode, adapterMask, address, removableScan_, recorderTest_, fixedPacket_);
    if (matchCount_ > kept) matchCount_ = kept;
    return kept;
}

DWORD CDriverRegistry::SelectedNumber() const {
    if (deviceless_) return devicelessNumber_;
    return bus_ ? bus_->SelectedNumber() : 0;
}

DWORD CDriverRegistry::GetEntry(DWORD n, QKDriveEntry* entry) const {
    if (!bus_ || !entry) return kErrRegistryRange;
    return bus_->GetEntry(n, entry);
}

DWORD CDriverRegistry::SelectDevice(DWORD n, CDriverProxy** proxy) {
    if (proxy) *proxy = nullptr;
    if (!bus_ || !proxy_) return kErrRegistryRange;
    if (n > 0 && n > bus_->DeviceCount()) {
        proxy_->SetDeviceless(1);
        SffCommandBlock* block = &proxy_->Context()->command;
        block->adapter = static_cast<BYTE>(n);
        block->target = 255;
        block->lun = 255;
        block->senseData = block->senseBuffer;
        proxy_->Reset();
        deviceless_ = true;
        devicelessNumber_ = n;
        if (proxy) *proxy = proxy_;
        return 0;
    }
    deviceless_ = false;
    devicelessNumber_ = 0;
    proxy_->SetDeviceless(0);
    if (n > 0) {
        const DWORD previous = boundModel_;
        const DWORD model = MatchedModel(n);
        DWORD result = BindDriver(model);
        if (result != 0) result = BindDriver(model);
        if (result != 0) {
            if (previous) BindDriver(previous);
            return result;
        }
    }
    DWORD result = bus_->Select(n);
    if (result != 0) return result;
    if (n == 0) return 0;
    proxy_->SetCommandBlock(*bus_->CommandBlock());
    proxy_->Open();
    proxy_->ClearLastError();
    if (proxy) *proxy = proxy_;
    return 0;
}
