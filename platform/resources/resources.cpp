// Finding and loading resources from the tables in module descriptors.
//
// Each loaded module gets a cache, keyed by the module's load serial, that holds what had
// to be built from its tables: the string index, wide copies of strings (for LoadStringW's
// read-only pointer form), string blocks, bitmap files, the version image, and the HRSRC
// records handed out. The cache goes when the module is unloaded, as the module's own
// resources do on Windows.
#include "platform/resources/resources.h"

#include <atomic>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/base/codepage.h"
#include "platform/base/cstring.h"
#include "platform/base/text.h"
#include "platform/resources/resources_internal.h"

namespace plat::res {
namespace {

constexpr UINT_PTR kTypeBitmap = 2, kTypeMenu = 4, kTypeDialog = 5, kTypeString = 6,
                   kTypeAccelerator = 9, kTypeVersion = 16;

// A resource name or type as asked for: an id, or an upper-cased UTF-8 name.
struct Key {
    UINT_PTR id = 0;
    std::string name;
    bool valid = true;
};

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

Key KeyFromUtf8(std::string text) {
    Key key;
    if (text.size() > 1 && text[0] == '#') {
        UINT_PTR id = 0;
        for (size_t i = 1; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9' || id > 0xFFFF) {
                key.valid = false;
                return key;
            }
            id = id * 10 + static_cast<UINT_PTR>(text[i] - '0');
        }
        key.id = id;
        key.valid = id != 0 && id <= 0xFFFF;
        return key;
    }
    key.name = UpperAscii(std::move(text));
    key.valid = !key.name.empty();
    return key;
}

Key KeyFromA(LPCSTR text) {
    if (!text) return Key{0, {}, false};
    if (IS_INTRESOURCE(text)) return Key{reinterpret_cast<UINT_PTR>(text), {}, true};
    return KeyFromUtf8(WideToUtf8(AnsiToWide(text)));
}

Key KeyFromW(LPCWSTR text) {
    if (!text) return Key{0, {}, false};
    if (IS_INTRESOURCE(text)) return Key{reinterpret_cast<UINT_PTR>(text), {}, true};
    return KeyFromUtf8(WideToUtf8(text));
}

bool Matches(const ResName& name, const Key& key) {
    if (name.name) return !key.name.empty() && UpperAscii(name.name) == key.name;
    return key.name.empty() && name.id == key.id;
}

// The language texts are picked in: the process's user-interface language.
bool UserIsJapanese() { return PRIMARYLANGID(GetThreadUILanguage()) == LANG_JAPANESE; }

// Picks among the entries of one name by language: `language` 0 prefers the user's
// language, then neutral, then any; a given language takes that language or neutral.
template <class T>
const T* Pick(const Table<T>& table, const Key& name, WORD language, DWORD* error) {
    const T* userMatch = nullptr;
    const T* neutral = nullptr;
    const T* exact = nullptr;
    const T* any = nullptr;
    WORD user = GetThreadUILanguage();
    for (const T& entry : table) {
        if (!Matches(entry.name, name)) continue;
        if (!any) any = &entry;
        if (entry.lang == 0 && !neutral) neutral = &entry;
        if (language && entry.lang &&
            (entry.lang == language || PRIMARYLANGID(entry.lang) == PRIMARYLANGID(language)) &&
            !exact)
            exact = &entry;
        if (entry.lang && PRIMARYLANGID(entry.lang) == PRIMARYLANGID(user) && !userMatch)
            userMatch = &entry;
    }
    if (!any) {
        *error = ERROR_RESOURCE_NAME_NOT_FOUND;
        return nullptr;
    }
    if (language) {
        if (exact) return exact;
        if (neutral) return neutral;
        *error = ERROR_RESOURCE_LANG_NOT_FOUND;
        return nullptr;
    }
    return userMatch ? userMatch : neutral ? neutral : any;
}

const char* TextFor(const StringEntry& entry, bool japanese) {
    const char* first = japanese ? entry.ja : entry.en;
    const char* second = japanese ? entry.en : entry.ja;
    return first ? first : second;
}

struct Node : HRSRC__ {
    const void* data = nullptr;
    DWORD size = 0;
};

struct Cache {
    const ResourceTable* table = nullptr;
    std::string folder;
    std::string assetsDir;
    bool indexed = false;
    std::unordered_map<UINT, const StringEntry*> strings;
    std::unordered_map<uint64_t, std::wstring> wide;  // (id << 1) | japanese
    std::map<std::string, std::vector<BYTE>> blobs;
    std::map<std::string, Node> nodes;
};

std::mutex g_mutex;
std::unordered_map<uint64_t, std::unique_ptr<Cache>> g_caches;
std::set<const HRSRC__*> g_liveNodes;
std::atomic<HINSTANCE> g_resourceHandle{nullptr};

// The cache of a module's resources; null with the last error set when the module is not
// loaded or has no resources. Call with g_mutex held; `info` comes from GetModuleInfo.
Cache* CacheFor(const ModuleInfo& info) {
    if (!info.descriptor || !info.descriptor->resources) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    auto& slot = g_caches[info.serial];
    if (!slot) {
        slot = std::make_unique<Cache>();
        slot->table = info.descriptor->resources;
        slot->folder = info.folder;
        slot->assetsDir = info.descriptor->assetsDir ? info.descriptor->assetsDir : "";
    }
    return slot.get();
}

bool ModuleInfoFor(HMODULE module, ModuleInfo* info) {
    if (!GetModuleInfo(module, info)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    return true;
}

const StringEntry* FindStringEntry(Cache& cache, UINT id) {
    if (!cache.indexed) {
        for (const StringEntry& entry : cache.table->strings) cache.strings.emplace(entry.id, &entry);
        cache.indexed = true;
    }
    auto found = cache.strings.find(id);
    return found == cache.strings.end() ? nullptr : found->second;
}

// The wide text of a string; null when missing. The text lives as long as the cache.
const std::wstring* WideString(Cache& cache, UINT id, bool japanese) {
    const StringEntry* entry = FindStringEntry(cache, id);
    const char* text = entry ? TextFor(*entry, japanese) : nullptr;
    if (!text) return nullptr;
    uint64_t key = (static_cast<uint64_t>(id) << 1) | (japanese ? 1 : 0);
    auto found = cache.wide.find(key);
    if (found == cache.wide.end()) found = cache.wide.emplace(key, Utf8ToWide(text)).first;
    return &found->second;
}

bool ReadFile(const std::string& path, std::vector<BYTE>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.good() || in.eof();
}

// The BMP file image of a bitmap entry, cached.
const std::vector<BYTE>* BitmapBlob(Cache& cache, const Bitmap& bitmap) {
    std::string key = "bmp:" + std::to_string(reinterpret_cast<uintptr_t>(&bitmap));
    auto found = cache.blobs.find(key);
    if (found != cache.blobs.end()) return &found->second;
    std::vector<BYTE> bytes;
    if (bitmap.bytes) {
        bytes.assign(bitmap.bytes, bitmap.bytes + bitmap.size);
    } else if (bitmap.file && *bitmap.file) {
        std::string file = bitmap.file;
        for (char& c : file)
            if (c == '\\') c = '/';
        std::vector<std::string> candidates;
        if (file[0] == '/') {
            candidates.push_back(file);
        } else {
            candidates.push_back(cache.folder + "/assets/" + file);
            candidates.push_back(cache.folder + "/../assets/" + file);
            if (!cache.assetsDir.empty()) candidates.push_back(cache.assetsDir + "/" + file);
        }
        bool read = false;
        for (const auto& candidate : candidates)
            if ((read = ReadFile(candidate, &bytes))) break;
        if (!read) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
    } else {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return &cache.blobs.emplace(key, std::move(bytes)).first->second;
}

// Windows' string block: 16 counted UTF-16 strings, ids (block - 1) * 16 onwards.
const std::vector<BYTE>* StringBlock(Cache& cache, UINT_PTR block, bool japanese) {
    if (block == 0 || block > 4096) return nullptr;
    std::string key = "str:" + std::to_string(block) + (japanese ? ":ja" : ":en");
    auto found = cache.blobs.find(key);
    if (found != cache.blobs.end()) return &found->second;
    std::vector<BYTE> bytes;
    bool any = false;
    UINT first = static_cast<UINT>((block - 1) * 16);
    for (UINT i = 0; i < 16; ++i) {
        const StringEntry* entry = FindStringEntry(cache, first + i);
        const char* text = entry ? TextFor(*entry, japanese) : nullptr;
        std::u16string units = text ? WideToUtf16(Utf8ToWide(text)) : std::u16string();
        if (units.size() > 0xFFFF) units.resize(0xFFFF);
        any = any || entry;
        bytes.push_back(static_cast<BYTE>(units.size() & 0xFF));
        bytes.push_back(static_cast<BYTE>(units.size() >> 8));
        for (char16_t unit : units) {
            bytes.push_back(static_cast<BYTE>(unit & 0xFF));
            bytes.push_back(static_cast<BYTE>(unit >> 8));
        }
    }
    if (!any) return nullptr;
    return &cache.blobs.emplace(key, std::move(bytes)).first->second;
}

const std::vector<BYTE>* VersionBlob(Cache& cache) {
    if (!cache.table->version) return nullptr;
    // The image holds ANSI copies of the strings, so it is kept per ANSI code page.
    std::string key = "ver:" + std::to_string(GetACP());
    auto found = cache.blobs.find(key);
    if (found != cache.blobs.end()) return &found->second;
    return &cache.blobs.emplace(key, detail::BuildVersionImage(*cache.table->version))
                .first->second;
}

// One HRSRC per distinct piece of data, so a handle keeps meaning what it was found as.
HRSRC MakeNode(Cache& cache, const void* data, size_t size) {
    Node& node = cache.nodes[std::to_string(reinterpret_cast<uintptr_t>(data)) + ":" +
                             std::to_string(size)];
    node.data = data;
    node.size = static_cast<DWORD>(size);
    g_liveNodes.insert(&node);
    return &node;
}

// Finds a resource; null with the last error set.
HRSRC Find(HMODULE module, const Key& type, const Key& name, WORD language) {
    if (!type.valid || !name.valid) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    ModuleInfo info;
    if (!ModuleInfoFor(module, &info)) return nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    Cache* cache = CacheFor(info);
    if (!cache) return nullptr;
    const ResourceTable& table = *cache->table;
    DWORD error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    if (type.name.empty()) {
        switch (type.id) {
        case kTypeString: {
            if (table.strings.size() == 0) break;
            bool japanese = language ? PRIMARYLANGID(language) == LANG_JAPANESE : UserIsJapanese();
            const std::vector<BYTE>* block =
                name.name.empty() ? StringBlock(*cache, name.id, japanese) : nullptr;
            if (!block) {
                SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
                return nullptr;
            }
            return MakeNode(*cache, block->data(), block->size());
        }
        case kTypeVersion: {
            if (!table.version) break;
            if (!name.name.empty() || name.id != VS_VERSION_INFO) {
                SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
                return nullptr;
            }
            const std::vector<BYTE>* image = VersionBlob(*cache);
            return MakeNode(*cache, image->data(), image->size());
        }
        case kTypeBitmap: {
            if (table.bitmaps.size() == 0) break;
            const Bitmap* bitmap = Pick(table.bitmaps, name, language, &error);
            if (!bitmap) return SetLastError(error), nullptr;
            const std::vector<BYTE>* bytes = BitmapBlob(*cache, *bitmap);
            if (!bytes) return nullptr;
            // Windows keeps bitmaps without the 14-byte file header.
            size_t skip = bytes->size() >= 14 && (*bytes)[0] == 'B' && (*bytes)[1] == 'M' ? 14 : 0;
            return MakeNode(*cache, bytes->data() + skip, bytes->size() - skip);
        }
        case kTypeDialog: {
            if (table.dialogs.size() == 0) break;
            const Dialog* dialog = Pick(table.dialogs, name, language, &error);
            if (!dialog) return SetLastError(error), nullptr;
            return MakeNode(*cache, dialog, sizeof(Dialog));
        }
        case kTypeMenu: {
            if (table.menus.size() == 0) break;
            const Menu* menu = Pick(table.menus, name, language, &error);
            if (!menu) return SetLastError(error), nullptr;
            return MakeNode(*cache, menu, sizeof(Menu));
        }
        case kTypeAccelerator: {
            if (table.accelerators.size() == 0) break;
            const AcceleratorTable* accel = Pick(table.accelerators, name, language, &error);
            if (!accel) return SetLastError(error), nullptr;
            return MakeNode(*cache, accel->entries.rows,
                            accel->entries.count * sizeof(Accel));
        }
        default:
            break;
        }
    }
    // Raw data of RT_RCDATA or any other type.
    bool typeSeen = false;
    const RawData* best = nullptr;
    WORD user = GetThreadUILanguage();
    int bestRank = 0;
    for (const RawData& raw : table.data) {
        if (!Matches(raw.type, type)) continue;
        typeSeen = true;
        if (!Matches(raw.name, name)) continue;
        int rank = 1;  // any
        if (raw.lang == 0) rank = 2;
        if (language && raw.lang &&
            PRIMARYLANGID(raw.lang) == PRIMARYLANGID(language))
            rank = 4;
        if (!language && raw.lang && PRIMARYLANGID(raw.lang) == PRIMARYLANGID(user)) rank = 3;
        if (language && rank == 1) continue;
        if (rank > bestRank) {
            best = &raw;
            bestRank = rank;
        }
    }
    if (best) return MakeNode(*cache, best->data, best->size);
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : error);
    return nullptr;
}

const Node* LiveNode(HRSRC resource) {
    if (!resource || !g_liveNodes.count(resource)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<const Node*>(resource);
}

void DropCache(uint64_t serial) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto found = g_caches.find(serial);
    if (found == g_caches.end()) return;
    for (auto& [key, node] : found->second->nodes) g_liveNodes.erase(&node);
    g_caches.erase(found);
}

bool StringLoaderHook(HINSTANCE module, UINT id, std::wstring& text) {
    return LoadStringText(module ? module : AfxGetResourceHandle(), id, text);
}

// Installs the hooks when the library is loaded.
struct Install {
    Install() {
        AddModuleUnloadObserver(&DropCache);
        SetStringLoader(&StringLoaderHook);
    }
} g_install;

}  // namespace

bool LoadStringText(HMODULE module, UINT id, std::wstring& text) {
    ModuleInfo info;
    if (!ModuleInfoFor(module, &info)) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    Cache* cache = CacheFor(info);
    const std::wstring* found = cache ? WideString(*cache, id, UserIsJapanese()) : nullptr;
    if (!found) {
        if (cache) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    text = *found;
    return true;
}

bool UiIsJapanese() { return UserIsJapanese(); }

BOOL GetBitmapFile(HMODULE module, ResName name, const BYTE** data, DWORD* size) {
    if (!data || !size) return Fail(ERROR_INVALID_PARAMETER);
    Key key;
    if (name.name) key = KeyFromUtf8(name.name);
    else key.id = name.id;
    ModuleInfo info;
    if (!ModuleInfoFor(module, &info)) return FALSE;
    std::lock_guard<std::mutex> lock(g_mutex);
    Cache* cache = CacheFor(info);
    if (!cache) return FALSE;
    DWORD error = 0;
    const Bitmap* bitmap = Pick(cache->table->bitmaps, key, 0, &error);
    if (!bitmap) return Fail(error);
    const std::vector<BYTE>* bytes = BitmapBlob(*cache, *bitmap);
    if (!bytes) return FALSE;
    *data = bytes->data();
    *size = static_cast<DWORD>(bytes->size());
    return TRUE;
}

const Dialog* FindDialog(HMODULE module, ResName name) {
    HRSRC found = name.name ? FindResourceA(module, name.name, MAKEINTRESOURCEA(kTypeDialog))
                            : FindResourceA(module, MAKEINTRESOURCEA(name.id),
                                            MAKEINTRESOURCEA(kTypeDialog));
    if (!found) return nullptr;
    return static_cast<const Dialog*>(LockResource(LoadResource(module, found)));
}

namespace detail {

bool ModuleVersionImage(HMODULE module, std::vector<BYTE>* image) {
    ModuleInfo info;
    if (!ModuleInfoFor(module, &info)) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    Cache* cache = CacheFor(info);
    const std::vector<BYTE>* blob = cache ? VersionBlob(*cache) : nullptr;
    if (!blob) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    *image = *blob;
    return true;
}

}  // namespace detail
}  // namespace plat::res

using namespace plat::res;

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
    if (!buffer || bufferMax < 0) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    plat::ModuleInfo info;
    const std::wstring* text = nullptr;
    if (GetModuleInfo(instance, &info)) {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (Cache* cache = CacheFor(info)) text = WideString(*cache, id, UserIsJapanese());
    }
    if (!text) {
        if (bufferMax > 0) buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // The cache keeps the text while the module stays loaded.
    if (bufferMax == 0) {
        *reinterpret_cast<LPCWSTR*>(buffer) = text->c_str();
        return static_cast<int>(text->size());
    }
    size_t count = std::min(text->size(), static_cast<size_t>(bufferMax - 1));
    std::memcpy(buffer, text->data(), count * sizeof(wchar_t));
    buffer[count] = 0;
    return static_cast<int>(count);
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
    if (!buffer || bufferMax <= 0) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    std::wstring wide;
    if (!LoadStringText(instance, id, wide)) {
        buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    std::string text = plat::WideToAnsi(wide);
    size_t count = text.size();
    if (count > static_cast<size_t>(bufferMax - 1)) {
        // Cut at a character boundary of the code page.
        const char* start = text.c_str();
        const char* end = start;
        while (*end) {
            const char* next = CharNextA(end);
            if (static_cast<size_t>(next - start) > static_cast<size_t>(bufferMax - 1)) break;
            end = next;
        }
        count = static_cast<size_t>(end - start);
    }
    std::memcpy(buffer, text.data(), count);
    buffer[count] = 0;
    return static_cast<int>(count);
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    return Find(module, KeyFromA(type), KeyFromA(name), 0);
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    return Find(module, KeyFromW(type), KeyFromW(name), 0);
}

HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
    return Find(module, KeyFromA(type), KeyFromA(name), language);
}

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
    return Find(module, KeyFromW(type), KeyFromW(name), language);
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    (void)module;
    std::lock_guard<std::mutex> lock(g_mutex);
    const Node* node = LiveNode(resource);
    return node ? const_cast<void*>(node->data) : nullptr;
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    (void)module;
    std::lock_guard<std::mutex> lock(g_mutex);
    const Node* node = LiveNode(resource);
    return node ? node->size : 0;
}

LPVOID LockResource(HGLOBAL data) { return data; }

BOOL FreeResource(HGLOBAL data) {
    (void)data;
    return FALSE;  // resources live as long as their module, as on Windows
}

LANGID GetUserDefaultLangID() {
    return plat::IsJapaneseLocale() ? MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN)
                                    : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}
LCID GetUserDefaultLCID() { return MAKELCID(GetUserDefaultLangID(), SORT_DEFAULT); }
LANGID GetSystemDefaultLangID() { return GetUserDefaultLangID(); }
LCID GetSystemDefaultLCID() { return GetUserDefaultLCID(); }
LCID GetThreadLocale() { return GetUserDefaultLCID(); }
LANGID GetUserDefaultUILanguage() { return GetUserDefaultLangID(); }

namespace {
// The language the process named for its user interface; 0 = the user's.
std::atomic<LANGID> g_uiLanguage{0};

// A language the layer knows by its name: Japanese and English, with or without a region.
LANGID LanguageOfName(std::wstring_view name) {
    auto starts = [&](std::wstring_view prefix) {
        return name.size() >= prefix.size() && name.substr(0, prefix.size()) == prefix &&
               (name.size() == prefix.size() || name[prefix.size()] == L'-');
    };
    if (starts(L"ja")) return MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN);
    if (starts(L"en")) return MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    return 0;
}

LANGID LanguageOfId(std::wstring_view text) {
    if (text.empty() || text.size() > 4) return 0;
    unsigned value = 0;
    for (wchar_t c : text) {
        int digit = c >= L'0' && c <= L'9' ? c - L'0'
                    : c >= L'a' && c <= L'f' ? c - L'a' + 10
                    : c >= L'A' && c <= L'F' ? c - L'A' + 10 : -1;
        if (digit < 0) return 0;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return PRIMARYLANGID(value) == 0 ? 0 : static_cast<LANGID>(value);
}
}  // namespace

BOOL SetProcessPreferredUILanguages(DWORD flags, PCZZWSTR languages, PULONG count) {
    if (flags != MUI_LANGUAGE_ID && flags != MUI_LANGUAGE_NAME) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!languages || !*languages) {
        g_uiLanguage = 0;
        if (count) *count = 0;
        return TRUE;
    }
    ULONG listed = 0;
    for (const wchar_t* p = languages; *p; p += std::wcslen(p) + 1) ++listed;
    const LANGID first = flags == MUI_LANGUAGE_ID ? LanguageOfId(languages) : LanguageOfName(languages);
    if (!first) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    g_uiLanguage = first;
    if (count) *count = listed;
    return TRUE;
}

LANGID GetThreadUILanguage() {
    const LANGID named = g_uiLanguage.load();
    return named ? named : GetUserDefaultUILanguage();
}

HINSTANCE AfxGetResourceHandle() {
    HINSTANCE handle = g_resourceHandle.load();
    return handle ? handle : AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE instance) { g_resourceHandle.store(instance); }

HINSTANCE AfxGetInstanceHandle() { return GetModuleHandleA(nullptr); }
