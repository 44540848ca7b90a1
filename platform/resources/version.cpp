// Version information: the VS_VERSIONINFO block built from a module's VersionInfo table,
// GetFileVersionInfo(Size) and VerQueryValue.
//
// The block is laid out as Windows lays it out, so code that walks it by hand works:
// every node is (WORD wLength, WORD wValueLength, WORD wType, UTF-16 key with terminator,
// padding to 4 bytes, value, padding to 4 bytes, children), wLength covering the node with
// its children, and children starting on 4-byte boundaries of the block:
//   VS_VERSION_INFO (value: VS_FIXEDFILEINFO)
//     StringFileInfo
//       "llllcccc" (language and code page in hex)
//         CompanyName, FileDescription, ... (text values, wValueLength in UTF-16 units
//         with the terminator)
//     VarFileInfo
//       Translation (binary value: WORD language, WORD code page)
//
// Text values are UTF-16 in the block, but WCHAR is 32 bits here, so VerQueryValueW cannot
// hand out a pointer into the tree. The image therefore carries, after the tree (at the
// next 4-byte boundary past the root's wLength), a trailer with a wide and an ANSI copy of
// every text value; VerQueryValueW/A return pointers into it. All references in the
// trailer are offsets from the start of the block, so the image can be copied.
//
// Trailer: DWORD magic "VXDS", DWORD count, count x {DWORD tree value offset, DWORD wide
// offset, DWORD wide length (characters with terminator), DWORD ANSI offset, DWORD ANSI
// length (bytes with terminator)}, then the copies.
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/text.h"
#include "platform/resources/resources_internal.h"

namespace plat::res::detail {
namespace {

constexpr DWORD kTrailerMagic = 0x53445856;  // "VXDS"
constexpr size_t kTrailerEntry = 20;

size_t Align4(size_t value) { return (value + 3) & ~static_cast<size_t>(3); }

class Writer {
public:
    std::vector<BYTE> bytes;

    void Pad() { bytes.resize(Align4(bytes.size()), 0); }
    void Word(WORD value) {
        bytes.push_back(static_cast<BYTE>(value & 0xFF));
        bytes.push_back(static_cast<BYTE>(value >> 8));
    }
    void Dword(DWORD value) {
        Word(static_cast<WORD>(value & 0xFFFF));
        Word(static_cast<WORD>(value >> 16));
    }
    void Text(const std::u16string& text) {
        for (char16_t unit : text) Word(static_cast<WORD>(unit));
        Word(0);
    }
    void PatchWord(size_t offset, WORD value) {
        bytes[offset] = static_cast<BYTE>(value & 0xFF);
        bytes[offset + 1] = static_cast<BYTE>(value >> 8);
    }
    // Starts a node on a 4-byte boundary; returns its offset for End.
    size_t Begin(WORD valueLength, WORD type, const char16_t* key) {
        Pad();
        size_t start = bytes.size();
        Word(0);
        Word(valueLength);
        Word(type);
        Text(key);
        Pad();
        return start;
    }
    void End(size_t start) {
        size_t length = bytes.size() - start;
        PatchWord(start, static_cast<WORD>(length > 0xFFFF ? 0xFFFF : length));
    }
};

DWORD High(const VersionNumber& v) { return (static_cast<DWORD>(v.major) << 16) | v.minor; }
DWORD Low(const VersionNumber& v) { return (static_cast<DWORD>(v.build) << 16) | v.revision; }

std::u16string U16(const char* utf8) { return WideToUtf16(Utf8ToWide(utf8)); }

struct TextValue {
    size_t treeOffset;
    std::wstring wide;
};

}  // namespace

std::vector<BYTE> BuildVersionImage(const VersionInfo& version) {
    Writer w;
    std::vector<TextValue> values;

    size_t root = w.Begin(sizeof(VS_FIXEDFILEINFO), 0, u"VS_VERSION_INFO");
    for (DWORD field : {static_cast<DWORD>(VS_FFI_SIGNATURE), static_cast<DWORD>(VS_FFI_STRUCVERSION),
                        High(version.fileVersion), Low(version.fileVersion),
                        High(version.productVersion), Low(version.productVersion),
                        version.fileFlagsMask, version.fileFlags, version.fileOS,
                        version.fileType, version.fileSubtype, DWORD{0}, DWORD{0}})
        w.Dword(field);

    const std::pair<const char*, const char*> named[] = {
        {"CompanyName", version.companyName},
        {"FileDescription", version.fileDescription},
        {"FileVersion", version.fileVersionText},
        {"InternalName", version.internalName},
        {"LegalCopyright", version.legalCopyright},
        {"OriginalFilename", version.originalFilename},
        {"ProductName", version.productName},
        {"ProductVersion", version.productVersionText},
        {"Comments", version.comments},
    };
    std::vector<std::pair<const char*, const char*>> strings;
    for (const auto& entry : named)
        if (entry.second) strings.push_back(entry);
    for (const VersionString& extra : version.extra)
        if (extra.key && extra.value) strings.push_back({extra.key, extra.value});

    size_t fileInfo = w.Begin(0, 1, u"StringFileInfo");
    char tableKey[9];
    snprintf(tableKey, sizeof(tableKey), "%04x%04x", version.language, version.codePage);
    size_t table = w.Begin(0, 1, U16(tableKey).c_str());
    for (const auto& [key, value] : strings) {
        std::u16string text = U16(value);
        if (text.size() > 0x7FFF) text.resize(0x7FFF);
        size_t node = w.Begin(static_cast<WORD>(text.size() + 1), 1, U16(key).c_str());
        values.push_back({w.bytes.size(), Utf16ToWide(text)});
        w.Text(text);
        w.End(node);
    }
    w.End(table);
    w.End(fileInfo);

    size_t varInfo = w.Begin(0, 1, u"VarFileInfo");
    size_t var = w.Begin(4, 0, u"Translation");
    w.Word(version.language);
    w.Word(version.codePage);
    w.End(var);
    w.End(varInfo);
    w.End(root);

    // The trailer with the wide and ANSI copies.
    w.Pad();
    size_t trailer = w.bytes.size();
    w.Dword(kTrailerMagic);
    w.Dword(static_cast<DWORD>(values.size()));
    size_t entries = w.bytes.size();
    w.bytes.resize(entries + values.size() * kTrailerEntry, 0);
    auto put = [&](size_t offset, DWORD value) { std::memcpy(&w.bytes[offset], &value, 4); };
    for (size_t i = 0; i < values.size(); ++i) {
        size_t entry = entries + i * kTrailerEntry;
        w.Pad();
        size_t wideOffset = w.bytes.size();
        const std::wstring& wide = values[i].wide;
        w.bytes.resize(wideOffset + (wide.size() + 1) * sizeof(wchar_t), 0);
        std::memcpy(&w.bytes[wideOffset], wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
        std::string ansi = WideToAnsi(wide);
        size_t ansiOffset = w.bytes.size();
        w.bytes.insert(w.bytes.end(), ansi.begin(), ansi.end());
        w.bytes.push_back(0);
        put(entry, static_cast<DWORD>(values[i].treeOffset));
        put(entry + 4, static_cast<DWORD>(wideOffset));
        put(entry + 8, static_cast<DWORD>(wide.size() + 1));
        put(entry + 12, static_cast<DWORD>(ansiOffset));
        put(entry + 16, static_cast<DWORD>(ansi.size() + 1));
    }
    (void)trailer;
    w.Pad();
    return w.bytes;
}

namespace {

WORD ReadWord(const BYTE* base, size_t offset) {
    WORD value;
    std::memcpy(&value, base + offset, 2);
    return value;
}

DWORD ReadDword(const BYTE* base, size_t offset) {
    DWORD value;
    std::memcpy(&value, base + offset, 4);
    return value;
}

struct VersionNode {
    size_t start = 0, end = 0;
    WORD valueLength = 0, type = 0;
    std::u16string key;
    size_t value = 0, children = 0;
};

// Reads the node at `offset`, which must lie within [offset, limit).
bool ReadNode(const BYTE* base, size_t offset, size_t limit, VersionNode* node) {
    if (offset + 6 > limit) return false;
    WORD length = ReadWord(base, offset);
    if (length < 6 || offset + length > limit) return false;
    node->start = offset;
    node->end = offset + length;
    node->valueLength = ReadWord(base, offset + 2);
    node->type = ReadWord(base, offset + 4);
    node->key.clear();
    size_t at = offset + 6;
    for (;; at += 2) {
        if (at + 2 > node->end) return false;
        char16_t unit = static_cast<char16_t>(ReadWord(base, at));
        if (!unit) break;
        node->key.push_back(unit);
    }
    node->value = Align4(at + 2);
    size_t valueBytes = node->type == 1 ? node->valueLength * 2u : node->valueLength;
    if (node->value + valueBytes > node->end) {
        // A node without room for its value (some writers pad differently): no value.
        node->value = node->end;
        valueBytes = 0;
        node->valueLength = 0;
    }
    node->children = Align4(node->value + valueBytes);
    return true;
}

bool SameKey(const std::u16string& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y) return false;
    }
    return true;
}

BOOL Query(LPCVOID block, const std::wstring& subBlock, bool wide, LPVOID* buffer, PUINT length) {
    if (!block || !buffer) return plat::Fail(ERROR_INVALID_PARAMETER);
    const BYTE* base = static_cast<const BYTE*>(block);
    VersionNode node;
    if (!ReadNode(base, 0, 0xFFFF, &node)) return plat::Fail(ERROR_INVALID_DATA);
    const size_t rootEnd = node.end;

    size_t at = 0;
    while (at < subBlock.size()) {
        if (subBlock[at] == L'\\') {
            ++at;
            continue;
        }
        size_t next = subBlock.find(L'\\', at);
        std::wstring segment = subBlock.substr(at, next == std::wstring::npos ? std::wstring::npos
                                                                            : next - at);
        at = next == std::wstring::npos ? subBlock.size() : next;
        VersionNode child;
        bool found = false;
        for (size_t offset = node.children; offset < node.end;) {
            if (!ReadNode(base, offset, node.end, &child)) break;
            if (SameKey(child.key, segment)) {
                found = true;
                break;
            }
            offset = Align4(child.end);
        }
        if (!found) return plat::Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
        node = child;
    }

    if (node.type != 1 || node.valueLength == 0) {
        // Binary values (the root's VS_FIXEDFILEINFO, Translation) are handed out in place.
        if (node.valueLength == 0 && node.start == 0) return plat::Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
        *buffer = const_cast<BYTE*>(base + node.value);
        if (length) *length = node.valueLength;
        return TRUE;
    }
    // A text value: its copy in the trailer.
    size_t trailer = Align4(rootEnd);
    if (ReadDword(base, trailer) != kTrailerMagic) return plat::Fail(ERROR_INVALID_DATA);
    DWORD count = ReadDword(base, trailer + 4);
    for (DWORD i = 0; i < count && i < 0x10000; ++i) {
        size_t entry = trailer + 8 + i * kTrailerEntry;
        if (ReadDword(base, entry) != node.value) continue;
        size_t offset = ReadDword(base, entry + (wide ? 4 : 12));
        DWORD size = ReadDword(base, entry + (wide ? 8 : 16));
        *buffer = const_cast<BYTE*>(base + offset);
        if (length) *length = size;
        return TRUE;
    }
    return plat::Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
}

// The version image of a module file, loaded for the call when it is not loaded already.
bool FileVersionImage(LPCWSTR fileName, std::vector<BYTE>* image) {
    if (!fileName || !*fileName) return plat::Fail(ERROR_INVALID_PARAMETER), false;
    HMODULE module = LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        if (GetLastError() == ERROR_MOD_NOT_FOUND) SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    bool ok = ModuleVersionImage(module, image);
    DWORD error = GetLastError();
    FreeLibrary(module);
    if (!ok) SetLastError(error);
    return ok;
}

}  // namespace
}  // namespace plat::res::detail

using namespace plat::res::detail;

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
    if (handle) *handle = 0;
    std::vector<BYTE> image;
    if (!FileVersionImage(fileName, &image)) return 0;
    return static_cast<DWORD>(image.size());
}

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
    if (!fileName) {
        if (handle) *handle = 0;
        return plat::Fail(ERROR_INVALID_PARAMETER), 0;
    }
    return GetFileVersionInfoSizeW(plat::AnsiToWide(fileName).c_str(), handle);
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data) {
    (void)handle;
    if (!data) return plat::Fail(ERROR_INVALID_PARAMETER);
    std::vector<BYTE> image;
    if (!FileVersionImage(fileName, &image)) return FALSE;
    if (length < image.size()) return plat::Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(data, image.data(), image.size());
    return TRUE;
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data) {
    if (!fileName) return plat::Fail(ERROR_INVALID_PARAMETER);
    return GetFileVersionInfoW(plat::AnsiToWide(fileName).c_str(), handle, length, data);
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
    if (!subBlock) return plat::Fail(ERROR_INVALID_PARAMETER);
    return Query(block, subBlock, true, buffer, length);
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
    if (!subBlock) return plat::Fail(ERROR_INVALID_PARAMETER);
    return Query(block, plat::AnsiToWide(subBlock), false, buffer, length);
}
