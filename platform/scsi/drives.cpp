#include "platform/scsi/drives.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/base/errors.h"
#include "platform/base/settings.h"
#include "platform/kernel/drivetable.h"
#include "platform/scsi/linux_provider.h"

namespace plat::scsi {
namespace {

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string TrimBlank(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

bool SameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

struct IniEntry {
    std::string section;
    std::string key;
    std::string value;
};

// A plain INI reader: [Section] lines, key=value lines, ';' and '#' comments.
std::vector<IniEntry> ParseIni(const std::string& text) {
    std::vector<IniEntry> entries;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        line = TrimBlank(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            size_t close = line.find(']');
            section = TrimBlank(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        entries.push_back({section, TrimBlank(line.substr(0, eq)), TrimBlank(line.substr(eq + 1))});
    }
    return entries;
}

struct TableLine {
    char letter;
    bool device;
    std::string provider;
    std::string id;
};

// The drive table's letters, and a text that changes whenever they do.
std::vector<TableLine> DriveTable(std::string& signature) {
    std::vector<TableLine> lines;
    for (const auto& d : plat::ReadDriveTable()) {
        if (d.letter < L'A' || d.letter > L'Z') continue;
        TableLine line{static_cast<char>(d.letter), !d.isFolder, d.provider, d.deviceId};
        lines.push_back(line);
        signature += line.letter;
        signature += (line.device ? "device:" + line.provider + ":" + line.id : "folder:" + d.folder) + '\n';
    }
    return lines;
}

struct Plugin {
    std::string key;  // "path|config" it was made from
    std::shared_ptr<Provider> provider;
};

struct State {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<Provider>> registered;
    std::shared_ptr<Provider> linux;
    std::map<std::string, Plugin> plugins;  // by name in scsi.ini
    unsigned generation = 0;

    bool valid = false;
    std::string signature;
    std::vector<OpticalDrive> drives;
    std::vector<OpticalDrive> all;  // hidden devices included, with the letters they keep
    std::set<std::pair<std::string, std::string>> hidden;  // (provider, id) of hidden devices
    std::map<char, std::shared_ptr<Device>> open;
    std::vector<std::string> problems;
};

State& TheState() {
    static State* state = new State;
    return *state;
}

// Loads a plug-in provider. Plug-ins stay loaded for the life of the process: the
// provider objects and the devices they made run code from them.
std::shared_ptr<Provider> LoadPlugin(const std::string& path, const std::string& config,
                                     std::string& problem) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        problem = "cannot load " + path + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    auto create = reinterpret_cast<CreateScsiProviderFn>(dlsym(module, "CreateScsiProvider"));
    if (!create) {
        problem = path + " does not export CreateScsiProvider";
        return nullptr;
    }
    Provider* provider = create(config.c_str());
    if (!provider) {
        problem = path + ": CreateScsiProvider refused its configuration";
        return nullptr;
    }
    return std::shared_ptr<Provider>(provider);
}

struct NamedProvider {
    std::string name;
    std::shared_ptr<Provider> provider;
};

// Set while this thread discovers drives: a provider that asks for the drive list from
// inside its Enumerate (through the drive table, say) gets an empty one instead of
// waiting for itself.
thread_local bool t_discovering = false;

void Discover(State& s, const std::vector<TableLine>& lines, const std::string& scsiIni) {
    struct Flag {
        Flag() { t_discovering = true; }
        ~Flag() { t_discovering = false; }
    } flag;
    s.drives.clear();
    s.open.clear();
    s.problems.clear();

    bool linuxDevices = true;
    std::vector<NamedProvider> plugins;
    std::map<std::string, Plugin> keep;
    for (const auto& entry : ParseIni(scsiIni)) {
        if (SameNoCase(entry.section, "Options") && SameNoCase(entry.key, "LinuxDevices")) {
            linuxDevices = entry.value != "0";
        } else if (SameNoCase(entry.section, "Providers") && !entry.key.empty()) {
            size_t bar = entry.value.find('|');
            std::string path = TrimBlank(entry.value.substr(0, bar));
            std::string config = bar == std::string::npos ? std::string() : entry.value.substr(bar + 1);
            if (!path.empty() && path[0] != '/') path = plat::SettingsRoot() + "/" + path;
            std::string key = path + "|" + config;
            auto found = s.plugins.find(entry.key);
            std::shared_ptr<Provider> provider;
            if (found != s.plugins.end() && found->second.key == key) {
                provider = found->second.provider;
            } else {
                std::string problem;
                provider = LoadPlugin(path, config, problem);
                if (!provider) s.problems.push_back(entry.key + ": " + problem);
            }
            if (provider) {
                keep[entry.key] = Plugin{key, provider};
                plugins.push_back({entry.key, provider});
            }
        }
    }
    s.plugins = std::move(keep);

    // Every provider by name, in the order their devices take letters.
    std::vector<NamedProvider> order;
    if (linuxDevices) {
        if (!s.linux) s.linux = std::make_shared<LinuxProvider>();
        order.push_back({"linux", s.linux});
    }
    for (auto& p : plugins) order.push_back(p);
    for (auto& [name, provider] : s.registered) {
        bool shadowed = std::any_of(order.begin(), order.end(),
                                    [&n = name](const NamedProvider& p) { return p.name == n; });
        if (!shadowed) order.push_back({name, provider});
    }
    auto providerNamed = [&](const std::string& name) -> std::shared_ptr<Provider> {
        for (auto& p : order)
            if (SameNoCase(p.name, name)) return p.provider;
        return nullptr;
    };

    std::set<char> taken = {'A', 'B', 'C'};
    std::set<std::pair<std::string, std::string>> named;  // (provider, id) given a letter
    std::vector<OpticalDrive> found;
    std::map<std::string, std::vector<DeviceInfo>> listed;
    auto devicesOf = [&](const NamedProvider& p) -> const std::vector<DeviceInfo>& {
        auto it = listed.find(p.name);
        if (it == listed.end()) it = listed.emplace(p.name, p.provider->Enumerate()).first;
        return it->second;
    };
    for (const auto& line : lines) taken.insert(line.letter);
    for (const auto& line : lines) {
        if (!line.device) continue;
        auto provider = providerNamed(line.provider);
        if (!provider) {
            s.problems.push_back(std::string(1, line.letter) + ": no provider named " + line.provider);
            continue;
        }
        std::string name;
        for (auto& p : order)
            if (p.provider == provider) name = p.name;
        OpticalDrive drive;
        drive.letter = line.letter;
        drive.provider = name;
        bool known = false;
        for (const auto& info : devicesOf({name, provider})) {
            if (info.id == line.id) {
                drive.info = info;
                known = true;
                break;
            }
        }
        if (!known) {
            s.problems.push_back(std::string(1, line.letter) + ": " + name + " has no device " + line.id);
            continue;
        }
        named.insert({name, line.id});
        found.push_back(drive);
    }
    char next = 'D';
    auto freeLetter = [&]() -> char {
        while (next <= 'Z' && taken.count(next)) ++next;
        if (next > 'Z') return 0;
        taken.insert(next);
        return next;
    };
    for (auto& p : order) {
        for (const auto& info : devicesOf(p)) {
            if (named.count({p.name, info.id})) continue;
            char letter = freeLetter();
            if (!letter) break;
            OpticalDrive drive;
            drive.letter = letter;
            drive.provider = p.name;
            drive.info = info;
            found.push_back(drive);
        }
    }
    std::sort(found.begin(), found.end(),
              [](const OpticalDrive& a, const OpticalDrive& b) { return a.letter < b.letter; });
    // A hidden device keeps its letter, so the others do not move while it is away.
    s.all = found;
    found.erase(std::remove_if(found.begin(), found.end(),
                               [&](const OpticalDrive& d) { return s.hidden.count({d.provider, d.info.id}) != 0; }),
                found.end());
    for (size_t i = 0; i < found.size(); ++i) found[i].number = static_cast<uint8_t>(i);
    s.drives = std::move(found);
    s.valid = true;
}

// Rediscovers when the configuration changed; call with the lock held.
void Refresh(State& s) {
    std::string root = plat::SettingsRoot();
    std::string driveTable;
    std::vector<TableLine> lines = DriveTable(driveTable);
    // scsi.ini is read again only when its file changed.
    std::string iniPath = plat::SettingsPath("scsi.ini");
    struct stat st{};
    std::string iniStamp = "none";
    if (stat(iniPath.c_str(), &st) == 0)
        iniStamp = std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) + ':' +
                   std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec);
    std::string signature = root + '\0' + driveTable + '\0' + iniStamp + '\0' + std::to_string(s.generation);
    if (s.valid && signature == s.signature) return;
    s.signature = signature;
    Discover(s, lines, ReadWholeFile(iniPath));
}

}  // namespace

void RegisterProvider(const std::string& name, std::shared_ptr<Provider> provider) {
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    if (provider)
        s.registered[name] = std::move(provider);
    else
        s.registered.erase(name);
    ++s.generation;
}

void SetLinuxProvider(std::shared_ptr<Provider> provider) {
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.linux = std::move(provider);
    ++s.generation;
}

std::vector<OpticalDrive> Drives() {
    if (t_discovering) return {};
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    Refresh(s);
    return s.drives;
}

void RefreshDrives() {
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.valid = false;
}

std::vector<SetupDevice> SetupDevices() {
    if (t_discovering) return {};
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    Refresh(s);
    std::vector<SetupDevice> devices;
    for (const auto& d : s.all) {
        SetupDevice device;
        device.drive = d;
        device.enabled = s.hidden.count({d.provider, d.info.id}) == 0;
        std::string model = d.info.vendor + (d.info.vendor.empty() ? "" : " ") + d.info.product;
        device.description = d.info.bus == BusType::Virtual ? "Virtual CD/DVD drive (" + model + ")"
                                                            : "CD/DVD drive (" + model + ")";
        device.location = "Bus Number " + std::to_string(d.info.pathId) + ", Target ID " +
                          std::to_string(d.info.targetId) + ", LUN " + std::to_string(d.info.lun);
        devices.push_back(device);
    }
    return devices;
}

bool SetVirtualDeviceEnabled(const std::string& provider, const std::string& id, bool enabled) {
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    Refresh(s);
    auto it = std::find_if(s.all.begin(), s.all.end(),
                           [&](const OpticalDrive& d) { return d.provider == provider && d.info.id == id; });
    if (it == s.all.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (it->info.bus != BusType::Virtual) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (enabled) {
        s.hidden.erase({provider, id});
    } else {
        s.hidden.insert({provider, id});
        s.open.erase(it->letter);
    }
    s.valid = false;
    return true;
}

bool FindDrive(char letter, OpticalDrive* drive) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const auto& d : Drives()) {
        if (d.letter == letter) {
            if (drive) *drive = d;
            return true;
        }
    }
    return false;
}

bool FindDriveByNumber(unsigned number, OpticalDrive* drive) {
    auto drives = Drives();
    if (number >= drives.size()) return false;
    if (drive) *drive = drives[number];
    return true;
}

namespace {

// Opens (or returns the already open device of) the drive at a letter; call with the lock
// held after Refresh.
std::shared_ptr<Device> OpenLocked(State& s, char letter) {
    auto cached = s.open.find(letter);
    if (cached != s.open.end()) return cached->second;
    const OpticalDrive* drive = nullptr;
    for (const auto& d : s.drives)
        if (d.letter == letter) drive = &d;
    if (!drive) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::shared_ptr<Provider> provider;
    if (drive->provider == "linux" && s.linux) provider = s.linux;
    auto plugin = s.plugins.find(drive->provider);
    if (!provider && plugin != s.plugins.end()) provider = plugin->second.provider;
    auto reg = s.registered.find(drive->provider);
    if (!provider && reg != s.registered.end()) provider = reg->second;
    if (!provider) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    errno = 0;
    auto device = provider->Open(drive->info.id);
    if (!device) {
        SetLastError(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    s.open[letter] = device;
    return device;
}

}  // namespace

std::shared_ptr<Device> OpenDrive(char letter) {
    if (t_discovering) {
        SetLastError(ERROR_NOT_READY);
        return nullptr;
    }
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    Refresh(s);
    return OpenLocked(s, letter);
}

std::shared_ptr<Device> OpenDriveByNumber(unsigned number, bool* exists) {
    if (exists) *exists = false;
    if (t_discovering) {
        SetLastError(ERROR_NOT_READY);
        return nullptr;
    }
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    Refresh(s);
    if (number >= s.drives.size()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (exists) *exists = true;
    return OpenLocked(s, s.drives[number].letter);
}

std::vector<std::string> DiscoveryProblems() {
    if (t_discovering) return {};
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    Refresh(s);
    return s.problems;
}

}  // namespace plat::scsi
