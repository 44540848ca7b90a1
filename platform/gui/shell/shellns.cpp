// Item ID lists, special folders, shell folders over the drives and the file system, file
// information with the system image list, and shortcuts.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/settings.h"
#include "platform/base/text.h"
#include "platform/gui/comctl/comctl_internal.h"
#include "platform/gui/shell/shlobj.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/path.h"
#include "platform/kernel/system.h"
#include "platform/resources/resources.h"

namespace {

using plat::res::UiText;

// ---- Items -----------------------------------------------------------------------------

enum : BYTE { kKindComputer = 'M', kKindDrive = 'D', kKindName = 'N' };

// One step of an ID list in decoded form. In the list itself an item is a two-byte size, low byte
// first, that counts the whole item, then the kind byte, then the text in UTF-8 without a
// terminator. Encode writes this layout and Decode reads it. My Computer carries no text.
struct Item {
    BYTE kind;
    std::wstring text;  // drive: "C"; name: the file name
};

// Walks the items up to the zero size that ends a list. Null gives an empty vector, which the
// functions below read as the desktop. The list must be properly ended, since nothing else tells
// the walk where to stop.
std::vector<Item> Decode(PCUIDLIST_RELATIVE pidl) {
    std::vector<Item> out;
    if (!pidl) return out;
    const auto* p = reinterpret_cast<const BYTE*>(pidl);
    for (;;) {
        // The size is put together from single bytes because items follow each other without
        // padding and may start at an odd address.
        USHORT cb = static_cast<USHORT>(p[0] | (p[1] << 8));
        if (cb == 0) break;
        // Size and kind alone take three bytes, so a smaller size cannot be an item. Stopping here
        // also keeps cb - 3 from going below zero.
        if (cb < 3) break;
        Item it{p[2], plat::Utf8ToWide(std::string(reinterpret_cast<const char*>(p + 3), cb - 3))};
        out.push_back(it);
        p += cb;
    }
    return out;
}

// Collects the bytes in a vector, since the length is known only after the conversion to UTF-8,
// then copies them into one block that the caller frees with ILFree. No items give just the two
// closing zeros, which is the desktop's list. Null means that memory ran out.
PIDLIST_RELATIVE Encode(const std::vector<Item>& items) {
    std::vector<BYTE> bytes;
    for (const auto& it : items) {
        std::string u = plat::WideToUtf8(it.text);
        // Drive "C" has size 3 + 1 = 4 and becomes the bytes 04 00 44 43, where 44 is the kind 'D'
        // and 43 the letter.
        USHORT cb = static_cast<USHORT>(3 + u.size());
        bytes.push_back(static_cast<BYTE>(cb & 0xFF));
        bytes.push_back(static_cast<BYTE>(cb >> 8));
        bytes.push_back(it.kind);
        bytes.insert(bytes.end(), u.begin(), u.end());
    }
    // The zero size that ends the list; Decode, ILGetSize and ILGetNext stop at it.
    bytes.push_back(0);
    bytes.push_back(0);
    auto* out = static_cast<BYTE*>(CoTaskMemAlloc(bytes.size()));
    if (!out) return nullptr;
    std::memcpy(out, bytes.data(), bytes.size());
    return reinterpret_cast<PIDLIST_RELATIVE>(out);
}

// ---- Special folders ------------------------------------------------------------------

std::string HomeDir() {
    const char* h = std::getenv("HOME");
    // An unset or empty HOME falls back to the root, so that paths built on it stay absolute.
    return h && *h ? h : "/";
}

// An XDG user folder from the environment or user-dirs.dirs, else $HOME/<fallback>.
std::string XdgUserDir(const char* key, const char* fallback) {
    // The environment wins over the file, and an empty value counts as unset.
    if (const char* v = std::getenv(key); v && *v) return v;
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    std::string file = (cfg && *cfg ? std::string(cfg) : HomeDir() + "/.config") + "/user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // The key must begin the line and be followed at once by '=', so comment lines and longer
        // keys with the same beginning are passed over.
        if (line.rfind(std::string(key) + "=", 0) != 0) continue;
        std::string v = line.substr(std::strlen(key) + 1);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // With HOME=/home/user, the line XDG_MUSIC_DIR="$HOME/Music" first loses its quotes, then
        // the five characters of $HOME, and gives /home/user/Music.
        if (v.rfind("$HOME", 0) == 0) v = HomeDir() + v.substr(5);
        // A relative value is passed over and the search goes on; the fallback serves when no line
        // gives an absolute path.
        if (!v.empty() && v[0] == '/') return v;
    }
    return HomeDir() + "/" + fallback;
}

std::string XdgBase(const char* key, const char* fallback) {
    // Unlike the user folders, these are not looked up in user-dirs.dirs: the environment or the
    // fallback decides.
    if (const char* v = std::getenv(key); v && *v) return v;
    return HomeDir() + "/" + fallback;
}

// The file-system folder of a special folder, or "" for virtual ones.
std::string SpecialNative(int csidl) {
    // The folder number is in the low byte. Flags such as CSIDL_FLAG_CREATE sit above it and have
    // to be masked off, or a flagged number would match no case.
    switch (csidl & 0xFF) {
        case CSIDL_DESKTOP:
        case CSIDL_DESKTOPDIRECTORY: return XdgUserDir("XDG_DESKTOP_DIR", "Desktop");
        case CSIDL_PERSONAL: return XdgUserDir("XDG_DOCUMENTS_DIR", "Documents");
        case CSIDL_MYMUSIC: return XdgUserDir("XDG_MUSIC_DIR", "Music");
        case CSIDL_MYVIDEO: return XdgUserDir("XDG_VIDEOS_DIR", "Videos");
        case CSIDL_MYPICTURES: return XdgUserDir("XDG_PICTURES_DIR", "Pictures");
        case CSIDL_TEMPLATES: return XdgUserDir("XDG_TEMPLATES_DIR", "Templates");
        case CSIDL_PROFILE: return HomeDir();
        case CSIDL_APPDATA: return XdgBase("XDG_CONFIG_HOME", ".config");
        case CSIDL_LOCAL_APPDATA: return XdgBase("XDG_DATA_HOME", ".local/share");
        case CSIDL_COMMON_APPDATA: return plat::SettingsPath("ProgramData");
        case CSIDL_COMMON_DOCUMENTS: return plat::SettingsPath("Public Documents");
        case CSIDL_PROGRAM_FILES: return plat::SettingsPath("Program Files");
        case CSIDL_FONTS: return "/usr/share/fonts";
        case CSIDL_PROGRAMS: return XdgBase("XDG_DATA_HOME", ".local/share") + "/applications";
        case CSIDL_STARTMENU: return XdgBase("XDG_DATA_HOME", ".local/share") + "/applications";
        case CSIDL_STARTUP: return XdgBase("XDG_CONFIG_HOME", ".config") + "/autostart";
        case CSIDL_RECENT: return XdgBase("XDG_DATA_HOME", ".local/share") + "/dvdsuite/Recent";
        case CSIDL_SENDTO: return XdgBase("XDG_DATA_HOME", ".local/share") + "/dvdsuite/SendTo";
        case CSIDL_FAVORITES: return XdgBase("XDG_DATA_HOME", ".local/share") + "/dvdsuite/Favorites";
        default: return "";
    }
}

// Turns a folder number into a Windows path, or "" when the folder is virtual or not there. It is
// created first if create is set or the number itself carries CSIDL_FLAG_CREATE.
std::wstring SpecialPath(int csidl, bool create) {
    int base = csidl & 0xFF;
    // These two come as Windows paths already, so they skip the native lookup and the conversion
    // at the end.
    if (base == CSIDL_WINDOWS || base == CSIDL_SYSTEM) {
        wchar_t buf[MAX_PATH] = {};
        UINT n = base == CSIDL_WINDOWS ? GetWindowsDirectoryW(buf, MAX_PATH) : GetSystemDirectoryW(buf, MAX_PATH);
        // The calls return the length of the path, 0 on failure, or the size needed when the
        // buffer is too small; in the last two cases buf is not usable.
        return n && n < MAX_PATH ? std::wstring(buf) : L"";
    }
    std::string native = SpecialNative(csidl);
    if (native.empty()) return L"";
    std::error_code ec;
    // An error here is not examined, because the directory test on the next line decides in either
    // case.
    if (create || (csidl & CSIDL_FLAG_CREATE)) std::filesystem::create_directories(native, ec);
    if (!std::filesystem::is_directory(native, ec)) return L"";
    return plat::ToWindowsPath(native);
}

// ---- Paths <-> items ------------------------------------------------------------------

std::vector<Item> ItemsOfPath(const std::wstring& path) {
    std::wstring full = plat::FullWindowsPath(path);
    // A path without a drive letter has no place below My Computer and gives no items;
    // ILCreateFromPathW turns that into null.
    if (full.size() < 2 || full[1] != L':') return {};
    // The letter is stored in upper case, so "c:\x" and "C:\x" start with the same bytes;
    // ILIsEqual compares bytes.
    std::vector<Item> items{{kKindComputer, L""}, {kKindDrive, std::wstring(1, static_cast<wchar_t>(towupper(full[0])))}};
    std::wstring part;
    // Starts behind "C:\" and runs one step past the end, so the last name is pushed without
    // needing a closing backslash. "C:\Video\a.mpg" gives My Computer, drive C, "Video" and
    // "a.mpg"; "C:\" gives the first two.
    for (size_t i = 3; i <= full.size(); ++i) {
        if (i == full.size() || full[i] == L'\\') {
            // Empty parts, from a doubled or trailing backslash, are dropped.
            if (!part.empty()) items.push_back({kKindName, part});
            part.clear();
        } else {
            part += full[i];
        }
    }
    return items;
}

// The Windows path of absolute items; "" when they name no file-system object.
std::wstring PathOfItems(const std::vector<Item>& items) {
    // The empty list is the desktop, whose path is that of the desktop directory.
    if (items.empty()) return SpecialPath(CSIDL_DESKTOPDIRECTORY, false);
    std::wstring path;
    size_t i = 0;
    // A list that begins with a name hangs below the desktop, as the files Children lists there
    // do. Here i stays 0, so the loop appends this first name as well.
    if (items[0].kind == kKindName) {
        path = SpecialPath(CSIDL_DESKTOPDIRECTORY, false);
    } else if (items[0].kind == kKindComputer) {
        // My Computer by itself has no path, and what follows it must be a drive.
        if (items.size() < 2 || items[1].kind != kKindDrive) return L"";
        path = items[1].text + L":";
        i = 2;
        // A bare drive needs the closing backslash, "C:\". With more items the loop puts it in, as
        // in "C:\Video".
        if (items.size() == 2) return path + L"\\";
    } else {
        return L"";
    }
    for (; i < items.size(); ++i) {
        // From here on the items must be names; a drive or My Computer further down makes no path.
        if (items[i].kind != kKindName) return L"";
        path += L"\\" + items[i].text;
    }
    return path;
}

std::wstring Lower(std::wstring s) {
    // Case is folded character by character, for comparing and sorting; texts shown to the user do
    // not pass through here.
    for (auto& c : s) c = static_cast<wchar_t>(towlower(static_cast<wint_t>(c)));
    return s;
}
std::wstring Extension(const std::wstring& name) {
    // The result keeps its dot and is in lower case, like the entries of kTypes: "Movie.MPG" gives
    // ".mpg". A name without a dot gives "".
    size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? L"" : Lower(name.substr(dot));
}

std::wstring DriveName(wchar_t letter) {
    std::wstring root = std::wstring(1, letter) + L":\\";
    UINT type = GetDriveTypeW(root.c_str());
    std::wstring kind = type == DRIVE_CDROM       ? UiText(L"DVD ドライブ", L"DVD Drive")
                        : type == DRIVE_REMOVABLE ? UiText(L"リムーバブル ディスク", L"Removable Disk")
                                                  : UiText(L"ローカル ディスク", L"Local Disk");
    // A drive that stands for a folder of this system is named by that folder, the path the
    // user knows; the letter stays the platform's own name for it inside.
    const std::wstring shown = plat::DisplayPath(root);
    // A shown path must begin with '/' to replace the letter: "Local Disk (/home/user)" as against
    // "Local Disk (C:)".
    if (!shown.empty() && shown[0] == L'/') return kind + L" (" + shown + L")";
    return kind + L" (" + std::wstring(1, letter) + L":)";
}

// One known file type. TypeOf compares ext with the lowered result of Extension, so an entry must
// be written in lower case with its dot, or it will not be found.
struct TypeInfo {
    const wchar_t* ext;
    const wchar_t* name;    // English
    const wchar_t* nameJa;  // Japanese
    plat::gui::SystemIcon icon;
};
const TypeInfo kTypes[] = {
    {L".mpg", L"MPEG Video", L"MPEG ビデオ", plat::gui::kIconVideo},
    {L".mpeg", L"MPEG Video", L"MPEG ビデオ", plat::gui::kIconVideo},
    {L".m2v", L"MPEG Video", L"MPEG ビデオ", plat::gui::kIconVideo},
    {L".vob", L"DVD Video Object", L"DVD ビデオ オブジェクト", plat::gui::kIconVideo},
    {L".avi", L"AVI Video", L"AVI ビデオ", plat::gui::kIconVideo},
    {L".wmv", L"Windows Media Video", L"Windows Media ビデオ", plat::gui::kIconVideo},
    {L".mp4", L"MP4 Video", L"MP4 ビデオ", plat::gui::kIconVideo},
    {L".wav", L"Wave Sound", L"WAVE サウンド", plat::gui::kIconAudio},
    {L".mp3", L"MP3 Audio", L"MP3 オーディオ", plat::gui::kIconAudio},
    {L".wma", L"Windows Media Audio", L"Windows Media オーディオ", plat::gui::kIconAudio},
    {L".jpg", L"JPEG Image", L"JPEG イメージ", plat::gui::kIconPicture},
    {L".jpeg", L"JPEG Image", L"JPEG イメージ", plat::gui::kIconPicture},
    {L".bmp", L"Bitmap Image", L"ビットマップ イメージ", plat::gui::kIconPicture},
    {L".png", L"PNG Image", L"PNG イメージ", plat::gui::kIconPicture},
    {L".gif", L"GIF Image", L"GIF イメージ", plat::gui::kIconPicture},
    {L".lnk", L"Shortcut", L"ショートカット", plat::gui::kIconShortcut},
    {L".txt", L"Text Document", L"テキスト ドキュメント", plat::gui::kIconFile},
};

// The result points into the static table, so it stays valid and must not be freed. Null means the
// extension is not listed.
const TypeInfo* TypeOf(const std::wstring& name) {
    std::wstring ext = Extension(name);
    for (const auto& t : kTypes)
        if (ext == t.ext) return &t;
    return nullptr;
}

// Decides from the text and the folder flag alone, without the disk, so SHGetFileInfoW can use it
// for names that do not exist. A type outside the table is named by its extension: "disc.iso"
// gives "ISO File", and "README" plain "File".
std::wstring TypeName(const std::wstring& name, bool folder) {
    if (folder) return UiText(L"ファイル フォルダー", L"File Folder");
    if (const TypeInfo* t = TypeOf(name)) return UiText(t->nameJa, t->name);
    std::wstring ext = Extension(name);
    if (ext.empty()) return UiText(L"ファイル", L"File");
    std::wstring up;
    for (wchar_t c : ext.substr(1)) up += static_cast<wchar_t>(towupper(static_cast<wint_t>(c)));
    return up + UiText(L" ファイル", L" File");
}

// Display name, type, icon and attributes of absolute items.
struct ItemInfo {
    // display is the text for the user. parsing names the object for code: its path, or the class
    // ID in the case of My Computer.
    std::wstring display, parsing, type;
    int icon = plat::gui::kIconFile;
    ULONG attributes = 0;
};

// Collects what Folder and SHGetFileInfoW report, going by the last item; an empty list is the
// desktop. Nothing is cached: drives and names are looked up on each call, so the answer follows
// the disk and costs a query.
ItemInfo InfoOf(const std::vector<Item>& items) {
    ItemInfo info;
    if (items.empty()) {
        info.display = UiText(L"デスクトップ", L"Desktop");
        info.parsing = PathOfItems(items);
        info.type = UiText(L"システム フォルダー", L"System Folder");
        info.icon = plat::gui::kIconDesktop;
        info.attributes =
            SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_HASSUBFOLDER | SFGAO_FILESYSTEM | SFGAO_HASPROPSHEET;
        return info;
    }
    const Item& last = items.back();
    if (last.kind == kKindComputer) {
        info.display = UiText(L"マイ コンピューター", L"My Computer");
        // My Computer has no path, so its class ID stands in. ParseDisplayName accepts this same
        // text on the desktop, and the two must stay alike for a name to lead back to its item.
        info.parsing = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
        info.type = UiText(L"システム フォルダー", L"System Folder");
        info.icon = plat::gui::kIconComputer;
        info.attributes = SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_HASSUBFOLDER | SFGAO_HASPROPSHEET;
        return info;
    }
    std::wstring path = PathOfItems(items);
    info.parsing = path;
    if (last.kind == kKindDrive) {
        wchar_t letter = last.text.empty() ? L'C' : last.text[0];
        info.display = DriveName(letter);
        // This one test sets the type, the icon and, below, the removable flag, so the three
        // agree.
        bool cd = GetDriveTypeW((std::wstring(1, letter) + L":\\").c_str()) == DRIVE_CDROM;
        info.type = cd ? UiText(L"CD ドライブ", L"CD Drive") : UiText(L"ローカル ディスク", L"Local Disk");
        info.icon = cd ? plat::gui::kIconCdDrive : plat::gui::kIconDrive;
        info.attributes = SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_FILESYSTEM | SFGAO_HASSUBFOLDER |
                          SFGAO_DROPTARGET | SFGAO_HASPROPSHEET | (cd ? SFGAO_REMOVABLE : 0);
        return info;
    }
    info.display = last.text;
    DWORD a = GetFileAttributesW(path.c_str());
    // A name that is not on the disk still gets an answer: it is described as a file, without the
    // property sheet, read-only and hidden flags.
    bool exists = a != INVALID_FILE_ATTRIBUTES;
    bool folder = exists && (a & FILE_ATTRIBUTE_DIRECTORY);
    info.type = TypeName(last.text, folder);
    info.attributes = SFGAO_FILESYSTEM | SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANRENAME | SFGAO_CANDELETE |
                      SFGAO_CANLINK;
    if (folder) {
        info.icon = plat::gui::kIconFolder;
        info.attributes |= SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_DROPTARGET;
        std::error_code ec;
        // One subfolder is enough to set the flag, by which a folder tree knows that the node can
        // be opened, so the search stops at the first. The error_code forms make an unreadable
        // folder end the loop instead of throwing.
        for (auto it = std::filesystem::directory_iterator(plat::ToNativePath(path), ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            if (it->is_directory(ec)) {
                info.attributes |= SFGAO_HASSUBFOLDER;
                break;
            }
    } else {
        info.icon = TypeOf(last.text) ? TypeOf(last.text)->icon : plat::gui::kIconFile;
        info.attributes |= SFGAO_STREAM;
        // A shortcut is told by its extension; the file is not opened here.
        if (Extension(last.text) == L".lnk") info.attributes |= SFGAO_LINK;
    }
    // Every existing file and folder has a property sheet, as in the shell.
    if (exists) info.attributes |= SFGAO_HASPROPSHEET;
    if (exists && (a & FILE_ATTRIBUTE_READONLY)) info.attributes |= SFGAO_READONLY;
    if (exists && (a & FILE_ATTRIBUTE_HIDDEN)) info.attributes |= SFGAO_HIDDEN;
    return info;
}

// The children of a folder's absolute items, as single items.
std::vector<Item> Children(const std::vector<Item>& folder, DWORD flags) {
    std::vector<Item> out;
    bool wantFolders = flags & SHCONTF_FOLDERS, wantFiles = flags & SHCONTF_NONFOLDERS;
    if (!folder.empty() && folder.back().kind == kKindComputer) {
        // Drives count as folders, so a request for files alone finds nothing under My Computer.
        if (!wantFolders) return out;
        wchar_t buf[128] = {};
        DWORD n = GetLogicalDriveStringsW(128, buf);
        // The roots follow each other, each with its own null: after "C:\" at 0 the next begins at
        // 3 + 1 = 4, and an empty one ends the list. Twenty-six roots of four characters and the
        // final null take 105, so 128 is enough.
        for (DWORD i = 0; i < n && buf[i]; i += static_cast<DWORD>(wcslen(buf + i)) + 1)
            out.push_back({kKindDrive, std::wstring(1, buf[i])});
        return out;
    }
    // The desktop puts My Computer ahead of what the desktop directory holds. It is a folder, so a
    // request for files leaves it out.
    if (folder.empty() && wantFolders) out.push_back({kKindComputer, L""});
    std::wstring path = PathOfItems(folder);
    if (path.empty()) return out;
    // A drive path has its backslash already: "C:\" becomes "C:\*", and "C:\Video" becomes
    // "C:\Video\*".
    std::wstring pattern = path + (path.back() == L'\\' ? L"*" : L"\\*");
    WIN32_FIND_DATAW fd{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return out;
    std::vector<Item> dirs, files;
    do {
        std::wstring name = fd.cFileName;
        // The entries for the folder itself and its parent must go, or a walk down the tree would
        // never end.
        if (name == L"." || name == L"..") continue;
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) && !(flags & SHCONTF_INCLUDEHIDDEN)) continue;
        bool dir = fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        if (dir && wantFolders) dirs.push_back({kKindName, name});
        if (!dir && wantFiles) files.push_back({kKindName, name});
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    // Folders and files are sorted separately and then joined, which puts folders first. Case is
    // ignored; CompareIDs orders names the same way.
    auto byName = [](const Item& a, const Item& b) { return Lower(a.text) < Lower(b.text); };
    std::sort(dirs.begin(), dirs.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    out.insert(out.end(), dirs.begin(), dirs.end());
    out.insert(out.end(), files.begin(), files.end());
    return out;
}

// Hands the text over in a block of its own, which then belongs to the receiver. StrRetToStrW and
// StrRetToBufW free it as they convert.
HRESULT SetStrRet(STRRET* sr, const std::wstring& text) {
    if (!sr) return E_POINTER;
    sr->uType = STRRET_WSTR;
    auto* s = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!s) return E_OUTOFMEMORY;
    std::memcpy(s, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    sr->pOleStr = s;
    return S_OK;
}

// ---- COM objects ----------------------------------------------------------------------

class Malloc : public plat::ComObject<IMalloc> {
public:
    // The calls go to the task allocator that Encode and ILClone also use, so a list made by them
    // can be released through Free here.
    void* Alloc(SIZE_T cb) override { return CoTaskMemAlloc(cb); }
    void* Realloc(void* pv, SIZE_T cb) override { return CoTaskMemRealloc(pv, cb); }
    void Free(void* pv) override { CoTaskMemFree(pv); }
    SIZE_T GetSize(void*) override { return static_cast<SIZE_T>(-1); }
    // In this interface -1 is the answer for a block whose origin cannot be told.
    int DidAlloc(void*) override { return -1; }
    void HeapMinimize() override {}
};

// Goes through a list of items fixed when it is made. Children has read the folder by then, so
// later changes on the disk do not show up in a running enumeration.
class IdEnum : public plat::SnapshotEnum<IdEnum, IEnumIDList, Item, PITEMID_CHILD> {
public:
    explicit IdEnum(std::vector<Item> items, size_t at = 0) : SnapshotEnum(std::move(items), at) {}
    // Items are encoded as they are handed out: the caller receives a one-item list of its own and
    // frees it.
    static PITEMID_CHILD Give(const Item& item) { return Encode({item}); }
};

// A folder is just its absolute item list, and the empty list makes it the desktop. The methods
// join self_ with the caller's relative list in Combined and pass the result to InfoOf,
// PathOfItems or Children. No handle is kept open, and lists passed in remain the caller's.
class Folder : public plat::ComObject<IShellFolder> {
public:
    explicit Folder(std::vector<Item> self) : self_(std::move(self)) {}

    HRESULT ParseDisplayName(HWND, IUnknown*, LPWSTR name, ULONG* eaten, PIDLIST_RELATIVE* pidl,
                             ULONG* attributes) override {
        if (!name || !pidl) return E_INVALIDARG;
        *pidl = nullptr;
        // On the desktop the text may be My Computer's class ID or a path with a drive letter.
        // Other text is taken as a name below this folder's own path.
        std::wstring text = name;
        std::vector<Item> rel;
        if (self_.empty() && text == L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}") {
            rel = {{kKindComputer, L""}};
        } else if (self_.empty() && text.size() >= 2 && text[1] == L':') {
            // self_ is empty here, so relative and absolute lists are the same, and the answer
            // runs from My Computer downwards.
            rel = ItemsOfPath(text);
        } else {
            std::wstring base = PathOfItems(self_);
            if (base.empty()) return E_INVALIDARG;
            // The joined path is parsed from the top, and the items this folder already has are
            // cut off the front. For the folder My Computer, C, "Video", the name "a.mpg" parses
            // to four items, of which the fourth is returned.
            std::vector<Item> abs = ItemsOfPath(base + L"\\" + text);
            // If the full path turns out shorter than this folder's own, no relative list can
            // express it.
            if (abs.size() < self_.size()) return E_INVALIDARG;
            rel.assign(abs.begin() + static_cast<long>(self_.size()), abs.end());
        }
        std::vector<Item> abs = self_;
        abs.insert(abs.end(), rel.begin(), rel.end());
        std::wstring p = PathOfItems(abs);
        // A last item that is a name must exist on the disk; a drive or My Computer is taken as it
        // stands. *pidl is still null here, so the caller has nothing to free.
        if (!rel.empty() && rel.back().kind == kKindName && GetFileAttributesW(p.c_str()) == INVALID_FILE_ATTRIBUTES)
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        *pidl = Encode(rel);
        // The text is parsed as a whole or not at all, so a success has used its full length.
        if (eaten) *eaten = static_cast<ULONG>(text.size());
        // attributes brings in the bits asked about; &= clears those that do not hold and adds no
        // others.
        if (attributes) *attributes &= InfoOf(abs).attributes;
        return S_OK;
    }
    HRESULT EnumObjects(HWND, DWORD flags, IEnumIDList** pp) override {
        // The caller releases the enumerator. An empty folder also succeeds, with an enumerator
        // that has no items.
        if (!pp) return E_POINTER;
        *pp = new IdEnum(Children(self_, flags));
        return S_OK;
    }
    HRESULT BindToObject(PCUIDLIST_RELATIVE pidl, IUnknown*, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        std::vector<Item> abs = Combined(pidl);
        // The flag is read from the disk for a name, so a folder that is gone is refused just like
        // a file.
        if (!(InfoOf(abs).attributes & SFGAO_FOLDER)) return E_INVALIDARG;
        auto* f = new Folder(abs);
        // On success the caller gets a reference of its own, and the Release below gives up the
        // one from new. On failure that Release is the last one and deletes the object.
        HRESULT hr = f->QueryInterface(riid, ppv);
        f->Release();
        return hr;
    }
    HRESULT BindToStorage(PCUIDLIST_RELATIVE, IUnknown*, REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CompareIDs(LPARAM, PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b) override {
        std::vector<Item> x = Combined(a), y = Combined(b);
        ItemInfo ix = InfoOf(x), iy = InfoOf(y);
        bool fx = ix.attributes & SFGAO_FOLDER, fy = iy.attributes & SFGAO_FOLDER;
        // A folder comes before a file; two of the same sort are compared by display name without
        // regard to case.
        int c = fx != fy ? (fx ? -1 : 1) : Lower(ix.display).compare(Lower(iy.display));
        // The order travels in the low 16 bits of a success code. -1 becomes 0xFFFF, which the
        // caller casts back to short to get the sign.
        return MAKE_HRESULT(0, 0, static_cast<USHORT>(static_cast<short>(c < 0 ? -1 : c > 0 ? 1 : 0)));
    }
    HRESULT CreateViewObject(HWND, REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetAttributesOf(UINT count, PCUITEMID_CHILD_ARRAY* pidls, ULONG* inOut) override {
        if (!inOut) return E_POINTER;
        ULONG want = *inOut;
        // A bit survives when it was asked for and each item has it. Asking a file and a folder
        // for SFGAO_FOLDER | SFGAO_FILESYSTEM leaves SFGAO_FILESYSTEM.
        ULONG result = want;
        for (UINT i = 0; i < count; ++i) result &= InfoOf(Combined(pidls ? pidls[i] : nullptr)).attributes;
        // With no items, the question is about this folder itself.
        if (count == 0) result &= InfoOf(self_).attributes;
        *inOut = result;
        return S_OK;
    }
    HRESULT GetUIObjectOf(HWND, UINT, PCUITEMID_CHILD_ARRAY*, REFIID, UINT*, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetDisplayNameOf(PCUITEMID_CHILD pidl, DWORD flags, STRRET* name) override {
        ItemInfo info = InfoOf(Combined(pidl));
        if (flags & SHGDN_FORPARSING) {
            std::wstring text = info.parsing;
            // Within the folder, the part after the last backslash is enough: "C:\Video\a.mpg"
            // gives "a.mpg". "C:\" has nothing after it and stays whole, as does My Computer's
            // class ID, which has no backslash.
            if ((flags & SHGDN_INFOLDER) && !text.empty()) {
                size_t slash = text.find_last_of(L'\\');
                if (slash != std::wstring::npos && slash + 1 < text.size()) text = text.substr(slash + 1);
            }
            return SetStrRet(name, text);
        }
        return SetStrRet(name, info.display);
    }
    HRESULT SetNameOf(HWND, PCUITEMID_CHILD pidl, LPCWSTR newName, DWORD, PITEMID_CHILD* out) override {
        std::vector<Item> abs = Combined(pidl);
        std::wstring from = PathOfItems(abs);
        // Drives and My Computer are refused, as their text is not a file name that could be
        // changed.
        if (from.empty() || !newName || abs.back().kind != kKindName) return E_INVALIDARG;
        // Keeps the folder with its backslash and swaps the name: "C:\Video\a.mpg" and "b.mpg"
        // give "C:\Video\b.mpg". The old extension is not carried over, so newName must include
        // one if it is wanted.
        std::wstring to = from.substr(0, from.find_last_of(L'\\') + 1) + newName;
        if (!MoveFileW(from.c_str(), to.c_str())) return HRESULT_FROM_WIN32(GetLastError());
        // The caller's old list names a file that is gone after the move, so it gets the new
        // one-item list, which it has to free.
        if (out) *out = Encode({{kKindName, newName}});
        return S_OK;
    }

private:
    std::vector<Item> Combined(PCUIDLIST_RELATIVE pidl) const {
        // Works on a copy, so self_ stays as it is. A null or empty list adds nothing and thus
        // means this folder.
        std::vector<Item> abs = self_;
        for (auto& it : Decode(pidl)) abs.push_back(it);
        return abs;
    }
    // Absolute items of this folder, set at construction and not changed afterwards.
    std::vector<Item> self_;
};

}  // namespace

// ---- Item ID list functions -------------------------------------------------------------

HRESULT SHGetMalloc(IMalloc** malloc) {
    if (!malloc) return E_POINTER;
    *malloc = new Malloc();
    return S_OK;
}

// The closing zero size is included, so ILClone can copy this many bytes and have a complete list.
// My Computer followed by drive C is 3 + 4 + 2 = 9 bytes, an empty list 2, and null 0.
UINT ILGetSize(PCUIDLIST_RELATIVE pidl) {
    if (!pidl) return 0;
    const auto* p = reinterpret_cast<const BYTE*>(pidl);
    UINT size = 0;
    for (;;) {
        USHORT cb = static_cast<USHORT>(p[size] | (p[size + 1] << 8));
        if (cb == 0) return size + 2;
        size += cb;
    }
}

// Steps over one item by its size and returns a pointer into the same list. The end marker is not
// returned: after the last item comes null, so a loop can simply run until then.
PIDLIST_RELATIVE ILGetNext(PCUIDLIST_RELATIVE pidl) {
    if (!pidl || pidl->mkid.cb == 0) return nullptr;
    auto* next = reinterpret_cast<const BYTE*>(pidl) + pidl->mkid.cb;
    return next[0] == 0 && next[1] == 0 ? nullptr : reinterpret_cast<PIDLIST_RELATIVE>(const_cast<BYTE*>(next));
}

// Returns a pointer into the caller's list, not a copy, so it must not be freed by itself. For an
// empty list this is the list itself, standing at its end marker.
PITEMID_CHILD ILFindLastID(PCUIDLIST_RELATIVE pidl) {
    if (!pidl) return nullptr;
    PCUIDLIST_RELATIVE last = pidl;
    for (PCUIDLIST_RELATIVE p = pidl; p; p = ILGetNext(p)) last = p;
    return const_cast<PITEMID_CHILD>(last);
}

// Shortens the list in place by writing the end marker over the last item's size. The block is not
// resized and is still freed from its start. With My Computer and drive C, the marker goes to byte
// 3 and My Computer remains.
BOOL ILRemoveLastID(PIDLIST_RELATIVE pidl) {
    if (!pidl || pidl->mkid.cb == 0) return FALSE;
    PITEMID_CHILD last = ILFindLastID(pidl);
    auto* p = reinterpret_cast<BYTE*>(last);
    p[0] = p[1] = 0;
    return TRUE;
}

// Copies the bytes without decoding them. The caller frees the copy; null comes back for a null
// list or when memory runs out.
PIDLIST_RELATIVE ILClone(PCUIDLIST_RELATIVE pidl) {
    if (!pidl) return nullptr;
    UINT n = ILGetSize(pidl);
    auto* out = static_cast<BYTE*>(CoTaskMemAlloc(n));
    if (out) std::memcpy(out, pidl, n);
    return reinterpret_cast<PIDLIST_RELATIVE>(out);
}

// Joining the decoded items and encoding them once leaves no end marker in the middle. The inputs
// are unchanged, and a null list counts as empty.
PIDLIST_ABSOLUTE ILCombine(PCIDLIST_ABSOLUTE a, PCUIDLIST_RELATIVE b) {
    std::vector<Item> items = Decode(a);
    for (auto& it : Decode(b)) items.push_back(it);
    return Encode(items);
}

BOOL ILIsEqual(PCIDLIST_ABSOLUTE a, PCIDLIST_ABSOLUTE b) {
    // Two nulls are equal, but null does not equal the desktop's empty list.
    if (!a || !b) return a == b;
    UINT n = ILGetSize(a);
    // The sizes must agree before memcmp may read n bytes from both. The comparison is exact, so
    // names that differ in case differ here.
    return n == ILGetSize(b) && std::memcmp(a, b, n) == 0;
}

BOOL ILIsEmpty(PCUIDLIST_RELATIVE pidl) { return !pidl || pidl->mkid.cb == 0; }

void ILFree(PIDLIST_RELATIVE pidl) { CoTaskMemFree(pidl); }

PIDLIST_ABSOLUTE ILCreateFromPathW(LPCWSTR path) {
    if (!path) return nullptr;
    std::vector<Item> items = ItemsOfPath(path);
    if (items.empty()) return nullptr;
    // More than two items means that a name follows the drive, and then the path must exist. A
    // bare drive is not checked, so it gets its list even without a disc inside.
    if (items.size() > 2 && GetFileAttributesW(PathOfItems(items).c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
    return Encode(items);
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR path) {
    if (!path) return FALSE;
    // Cleared before the list is looked at, so a failed call leaves an empty text rather than old
    // contents. The buffer must hold MAX_PATH characters.
    path[0] = 0;
    if (!pidl) return FALSE;
    std::wstring p = PathOfItems(Decode(pidl));
    // MAX_PATH, 260, counts the terminator, so 259 characters are the most that fit.
    if (p.empty() || p.size() >= MAX_PATH) return FALSE;
    std::memcpy(path, p.c_str(), (p.size() + 1) * sizeof(wchar_t));
    return TRUE;
}

BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE pidl, LPSTR path) {
    wchar_t w[MAX_PATH];
    if (!path || !SHGetPathFromIDListW(pidl, w)) {
        if (path) path[0] = 0;
        return FALSE;
    }
    std::string a = plat::PathWideToAnsi(w);
    // One wide character may take several bytes, so a path that fitted in w has to be measured
    // again after the conversion.
    if (a.size() >= MAX_PATH) return FALSE;
    std::memcpy(path, a.c_str(), a.size() + 1);
    return TRUE;
}

HRESULT SHParseDisplayName(LPCWSTR name, IUnknown*, PIDLIST_ABSOLUTE* pidl, ULONG sfgaoIn, ULONG* sfgaoOut) {
    // A temporary desktop folder does the parsing, so the name may be My Computer's class ID, a
    // path with a drive letter or a name on the desktop.
    IShellFolder* desktop = nullptr;
    SHGetDesktopFolder(&desktop);
    ULONG attrs = sfgaoIn;
    // ParseDisplayName takes a writable string, so the constant name is copied first.
    std::wstring copy = name ? name : L"";
    HRESULT hr = desktop->ParseDisplayName(nullptr, nullptr, copy.data(), nullptr, pidl, &attrs);
    // attrs went in as the bits asked for and comes back as those that hold; after a failure the
    // caller sees 0.
    if (sfgaoOut) *sfgaoOut = SUCCEEDED(hr) ? attrs : 0;
    desktop->Release();
    return hr;
}

HRESULT SHGetSpecialFolderLocation(HWND, int csidl, PIDLIST_ABSOLUTE* pidl) {
    if (!pidl) return E_INVALIDARG;
    *pidl = nullptr;
    int base = csidl & 0xFF;
    // The desktop and My Computer are written down as lists directly. The desktop would otherwise
    // come out as its directory, and My Computer has no path to begin with.
    if (base == CSIDL_DESKTOP) {
        *pidl = Encode({});
        return S_OK;
    }
    if (base == CSIDL_DRIVES) {
        *pidl = Encode({{kKindComputer, L""}});
        return S_OK;
    }
    // Although create is false, SpecialPath still makes the folder when csidl carries
    // CSIDL_FLAG_CREATE.
    std::wstring path = SpecialPath(csidl, false);
    if (path.empty()) return E_FAIL;
    *pidl = Encode(ItemsOfPath(path));
    return *pidl ? S_OK : E_OUTOFMEMORY;
}

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR path, int csidl, BOOL create) {
    if (!path) return FALSE;
    // The result is "" for a virtual folder and for one that is missing and could not be or was
    // not to be created; the caller then gets an empty text and FALSE.
    std::wstring p = SpecialPath(csidl, create != FALSE);
    if (p.empty() || p.size() >= MAX_PATH) {
        path[0] = 0;
        return FALSE;
    }
    std::memcpy(path, p.c_str(), (p.size() + 1) * sizeof(wchar_t));
    return TRUE;
}

BOOL SHGetSpecialFolderPathA(HWND hwnd, LPSTR path, int csidl, BOOL create) {
    wchar_t w[MAX_PATH];
    if (!path || !SHGetSpecialFolderPathW(hwnd, w, csidl, create)) return FALSE;
    std::string a = plat::PathWideToAnsi(w);
    // Measured in bytes after the conversion, since the wide length says nothing certain about it.
    if (a.size() >= MAX_PATH) return FALSE;
    std::memcpy(path, a.c_str(), a.size() + 1);
    return TRUE;
}

HRESULT SHGetFolderPathW(HWND hwnd, int csidl, HANDLE, DWORD, LPWSTR path) {
    // Here the wish to create comes as a flag inside csidl and is turned into the separate
    // argument of the older call.
    return SHGetSpecialFolderPathW(hwnd, path, csidl, (csidl & CSIDL_FLAG_CREATE) != 0)
               ? S_OK
               : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

// The empty item list is what makes the new Folder the desktop. The caller releases it.
HRESULT SHGetDesktopFolder(IShellFolder** folder) {
    if (!folder) return E_POINTER;
    *folder = new Folder({});
    return S_OK;
}

HRESULT SHBindToParent(PCIDLIST_ABSOLUTE pidl, REFIID riid, void** ppv, PCUITEMID_CHILD* last) {
    if (!pidl || !ppv) return E_INVALIDARG;
    std::vector<Item> items = Decode(pidl);
    // The desktop has no parent, and pop_back needs an item to remove.
    if (items.empty()) return E_INVALIDARG;
    items.pop_back();
    auto* f = new Folder(items);
    HRESULT hr = f->QueryInterface(riid, ppv);
    f->Release();
    // This points into pidl: it is valid as long as pidl is and must not be freed.
    if (last) *last = ILFindLastID(pidl);
    return hr;
}

// Converts through StrRetToStrW, so an allocated string in the STRRET is used up even if buffer is
// null.
HRESULT StrRetToBufW(STRRET* sr, PCUITEMID_CHILD pidl, LPWSTR buffer, UINT count) {
    LPWSTR s = nullptr;
    HRESULT hr = StrRetToStrW(sr, pidl, &s);
    if (FAILED(hr)) return hr;
    if (buffer && count) {
        // A text that does not fit is cut and still ended with a null: with count 4, "Video"
        // becomes "Vid", and the call returns S_OK all the same.
        size_t n = std::min<size_t>(wcslen(s), count - 1);
        std::memcpy(buffer, s, n * sizeof(wchar_t));
        buffer[n] = 0;
    }
    CoTaskMemFree(s);
    return S_OK;
}

HRESULT StrRetToStrW(STRRET* sr, PCUITEMID_CHILD pidl, LPWSTR* out) {
    if (!sr || !out) return E_INVALIDARG;
    std::wstring text;
    switch (sr->uType) {
        case STRRET_WSTR:
            text = sr->pOleStr ? sr->pOleStr : L"";
            // The text has been copied, so the original is freed. Clearing the pointer makes a
            // second call on the same STRRET yield an empty text instead of freeing the block
            // twice.
            CoTaskMemFree(sr->pOleStr);
            sr->pOleStr = nullptr;
            break;
        // strnlen keeps the read inside the array in case the text fills it without a terminator.
        case STRRET_CSTR: text = plat::AnsiToWide(std::string(sr->cStr, strnlen(sr->cStr, sizeof(sr->cStr)))); break;
        case STRRET_OFFSET:
            // In this form the text lies inside the item list, uOffset bytes from its start, so
            // pidl is needed.
            text = plat::AnsiToWide(reinterpret_cast<const char*>(pidl) + sr->uOffset);
            break;
        default: return E_INVALIDARG;
    }
    *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!*out) return E_OUTOFMEMORY;
    std::memcpy(*out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return S_OK;
}

// ---- The system image list and file information ------------------------------------------

namespace {

// Draws one built-in icon of `s` pixels at (x, 0).
void DrawIcon(HDC dc, int index, int x, int s) {
    // Edges are fractions of the icon size, cut to whole pixels: 0.06 and 0.94 give 1 and 30 at 32
    // pixels, 0 and 15 at 16. x is added after the cut, so a shape comes out the same in each cell
    // of the strip.
    auto rect = [&](double l, double t, double r, double b, COLORREF fill, COLORREF edge) {
        RECT rc{x + static_cast<int>(l * s), static_cast<int>(t * s), x + static_cast<int>(r * s), static_cast<int>(b * s)};
        HBRUSH f = CreateSolidBrush(fill), e = CreateSolidBrush(edge);
        FillRect(dc, &rc, f);
        // The frame comes second because it is drawn over the outermost pixels of the fill.
        FrameRect(dc, &rc, e);
        DeleteObject(f);
        DeleteObject(e);
    };
    const COLORREF ink = RGB(64, 64, 64);
    switch (index) {
        case plat::gui::kIconFolder:
        case plat::gui::kIconFolderOpen:
            rect(0.06, 0.19, 0.45, 0.32, RGB(230, 190, 80), RGB(150, 110, 30));
            rect(0.06, 0.28, 0.94, 0.85, RGB(250, 210, 100), RGB(150, 110, 30));
            // The open folder is the closed one with a lighter front sheet laid over it, so this
            // has to be drawn last.
            if (index == plat::gui::kIconFolderOpen) rect(0.16, 0.42, 0.98, 0.85, RGB(255, 230, 150), RGB(150, 110, 30));
            break;
        case plat::gui::kIconDrive:
            rect(0.06, 0.38, 0.94, 0.75, RGB(200, 200, 205), ink);
            rect(0.70, 0.52, 0.82, 0.62, RGB(60, 200, 60), RGB(30, 120, 30));
            break;
        case plat::gui::kIconCdDrive: {
            rect(0.06, 0.50, 0.94, 0.80, RGB(200, 200, 205), ink);
            HBRUSH disc = CreateSolidBrush(RGB(215, 220, 235));
            HGDIOBJ old = SelectObject(dc, disc);
            // At 32 pixels the disc spans 6 to 25 across and 1 to 19 down. The drive body begins
            // at 16, so the disc, drawn after it, covers its upper edge.
            Ellipse(dc, x + s / 5, 1, x + s * 4 / 5, s * 3 / 5);
            // The brush has to be out of the DC before it is deleted.
            SelectObject(dc, old);
            DeleteObject(disc);
            break;
        }
        case plat::gui::kIconComputer:
            rect(0.12, 0.12, 0.88, 0.65, RGB(70, 110, 190), ink);
            rect(0.35, 0.65, 0.65, 0.78, RGB(190, 190, 190), ink);
            rect(0.18, 0.78, 0.82, 0.90, RGB(210, 210, 210), ink);
            break;
        case plat::gui::kIconDesktop:
            rect(0.06, 0.12, 0.94, 0.80, RGB(40, 140, 140), ink);
            rect(0.15, 0.22, 0.35, 0.40, RGB(250, 210, 100), ink);
            break;
        case plat::gui::kIconDocuments:
            rect(0.06, 0.28, 0.94, 0.85, RGB(250, 210, 100), RGB(150, 110, 30));
            rect(0.30, 0.10, 0.70, 0.60, RGB(255, 255, 255), ink);
            break;
        default: {
            // A page, with a mark for the kind of file.
            rect(0.19, 0.06, 0.81, 0.94, RGB(255, 255, 255), ink);
            // The colour of the mark tells the kinds apart; an index without a colour of its own
            // gets grey.
            COLORREF mark = index == plat::gui::kIconVideo     ? RGB(60, 120, 200)
                            : index == plat::gui::kIconAudio   ? RGB(220, 140, 40)
                            : index == plat::gui::kIconPicture ? RGB(80, 170, 90)
                            : index == plat::gui::kIconShortcut ? RGB(200, 60, 60)
                                                                : RGB(180, 180, 180);
            rect(0.31, 0.35, 0.69, 0.72, mark, mark);
            break;
        }
    }
}

// Draws the icons side by side on one strip, which the image list cuts into squares. Icon i stands
// at x = i * size, so the index in the list equals the SystemIcon value that ItemInfo holds.
HIMAGELIST BuildSystemImageList(int size) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    int n = plat::gui::kIconCount;
    // Made from the screen DC, because a new memory DC holds a monochrome bitmap and one
    // compatible with it would have no colours.
    HBITMAP bm = CreateCompatibleBitmap(screen, size * n, size);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bm);
    RECT all{0, 0, size * n, size};
    // Magenta marks the background, which ImageList_AddMasked makes transparent. A shape in
    // DrawIcon must therefore not use this colour.
    HBRUSH key = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(dc, &all, key);
    DeleteObject(key);
    for (int i = 0; i < n; ++i) DrawIcon(dc, i, i * size, size);
    // The bitmap must be out of the DC before ImageList_AddMasked works with it.
    SelectObject(dc, old);
    DeleteDC(dc);
    HIMAGELIST il = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, n, 0);
    ImageList_AddMasked(il, bm, RGB(255, 0, 255));
    // The image list has its own copy of the pixels by now.
    DeleteObject(bm);
    return il;
}

}  // namespace

namespace plat::gui {
// Both lists are built together on the first call, 32 pixels at index 0 and 16 at index 1, and
// then shared by the whole process. Callers have the handle on loan and must not destroy it.
HIMAGELIST SystemImageList(bool small) {
    static std::once_flag once;
    static HIMAGELIST lists[2] = {};
    std::call_once(once, [] {
        lists[0] = BuildSystemImageList(32);
        lists[1] = BuildSystemImageList(16);
    });
    return lists[small ? 1 : 0];
}
}  // namespace plat::gui

// Returns 0 on failure, the image list when SHGFI_SYSICONINDEX is set and 1 otherwise. info may be
// null, which leaves the return value as the answer; if given, it must be at least the full
// structure in size.
DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* info, UINT size, UINT flags) {
    if (!path || (info && size < sizeof(SHFILEINFOW))) return 0;
    std::vector<Item> items;
    if (flags & SHGFI_PIDL) {
        // With this flag the path argument is really an item list.
        items = Decode(reinterpret_cast<PCIDLIST_ABSOLUTE>(path));
    } else {
        items = ItemsOfPath(path);
        // An empty path with the given attributes only asks for the system image list.
        if (items.empty() && !*path && (flags & SHGFI_USEFILEATTRIBUTES) && (flags & SHGFI_SYSICONINDEX))
            return reinterpret_cast<DWORD_PTR>(plat::gui::SystemImageList((flags & SHGFI_SMALLICON) != 0));
        if (items.empty()) return 0;
        // With SHGFI_USEFILEATTRIBUTES the name need not exist, as the caller says what it is. A
        // bare drive has two items and is not checked either.
        if (!(flags & SHGFI_USEFILEATTRIBUTES) && items.size() > 2 &&
            GetFileAttributesW(PathOfItems(items).c_str()) == INVALID_FILE_ATTRIBUTES)
            return 0;
    }
    ItemInfo ii = InfoOf(items);
    // InfoOf took the type and icon from the disk; for a name, the caller's attributes replace
    // them. "x.mpg" with FILE_ATTRIBUTE_DIRECTORY thus gets the type and icon of a folder.
    if ((flags & SHGFI_USEFILEATTRIBUTES) && !items.empty() && items.back().kind == kKindName) {
        bool folder = fileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        ii.type = TypeName(items.back().text, folder);
        ii.icon = folder ? plat::gui::kIconFolder
                         : (TypeOf(items.back().text) ? TypeOf(items.back().text)->icon : plat::gui::kIconFile);
    }
    // Has to come after the block above, which may just have set the folder icon.
    if ((flags & SHGFI_OPENICON) && ii.icon == plat::gui::kIconFolder) ii.icon = plat::gui::kIconFolderOpen;
    if (info) {
        // iIcon is an index into the list from SystemImageList. Fields whose flag is not set keep
        // what the caller had in them.
        if (flags & (SHGFI_ICON | SHGFI_SYSICONINDEX | SHGFI_ICONLOCATION)) info->iIcon = ii.icon;
        if (flags & SHGFI_ICON) info->hIcon = nullptr;
        if (flags & SHGFI_ATTRIBUTES) info->dwAttributes = ii.attributes;
        if (flags & SHGFI_DISPLAYNAME) plat::gui::comctl::CopyText(ii.display, info->szDisplayName, MAX_PATH);
        if (flags & SHGFI_TYPENAME) plat::gui::comctl::CopyText(ii.type, info->szTypeName, 80);
    }
    if (flags & SHGFI_SYSICONINDEX)
        return reinterpret_cast<DWORD_PTR>(plat::gui::SystemImageList((flags & SHGFI_SMALLICON) != 0));
    return 1;
}

// ---- Shortcuts ---------------------------------------------------------------------------

namespace {

// The file: a first line naming the format, then "key=value" lines in UTF-8.
const char kLinkMagic[] = "DVDSUITE-SHORTCUT 1";

// Holds a shortcut in memory, and Load and Save move it from and to a small text file. IShellLinkW
// and IPersistFile work on the same fields, so a caller sets the target through one and saves
// through the other. Setters mark the object dirty; a successful Load or Save clears that.
class ShellLink : public plat::ComObject<IShellLinkW, IPersistFile> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return plat::ComObject<IShellLinkW, IPersistFile>::QueryInterface(riid, ppv);
    }
    HRESULT GetPath(LPWSTR file, int cch, WIN32_FIND_DATAW* fd, DWORD) override {
        if (!file || cch <= 0) return E_INVALIDARG;
        plat::gui::comctl::CopyText(target_, file, cch);
        if (fd) {
            *fd = WIN32_FIND_DATAW{};
            // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole
            // target is taken as the name.
            std::wstring name = target_.substr(target_.find_last_of(L'\\') + 1);
            plat::gui::comctl::CopyText(name, fd->cFileName, MAX_PATH);
            fd->dwFileAttributes = GetFileAttributesW(target_.c_str());
        }
        // S_FALSE is a success code, so a caller that needs a target must look for S_OK itself.
        return target_.empty() ? S_FALSE : S_OK;
    }
    HRESULT GetIDList(PIDLIST_ABSOLUTE* pidl) override {
        if (!pidl) return E_POINTER;
        *pidl = target_.empty() ? nullptr : Encode(ItemsOfPath(target_));
        return *pidl ? S_OK : S_FALSE;
    }
    HRESULT SetIDList(PCIDLIST_ABSOLUTE pidl) override {
        // The list is turned into a path and just the path is stored, so items without one, such
        // as My Computer, are refused.
        std::wstring p = PathOfItems(Decode(pidl));
        if (p.empty()) return E_INVALIDARG;
        return SetPath(p.c_str());
    }
    HRESULT GetDescription(LPWSTR s, int cch) override { return Get(description_, s, cch); }
    HRESULT SetDescription(LPCWSTR s) override { return Set(description_, s); }
    HRESULT GetWorkingDirectory(LPWSTR s, int cch) override { return Get(workDir_, s, cch); }
    HRESULT SetWorkingDirectory(LPCWSTR s) override { return Set(workDir_, s); }
    HRESULT GetArguments(LPWSTR s, int cch) override { return Get(arguments_, s, cch); }
    HRESULT SetArguments(LPCWSTR s) override { return Set(arguments_, s); }
    HRESULT GetHotkey(WORD* k) override {
        if (!k) return E_POINTER;
        *k = hotkey_;
        return S_OK;
    }
    HRESULT SetHotkey(WORD k) override {
        hotkey_ = k;
        dirty_ = true;
        return S_OK;
    }
    HRESULT GetShowCmd(int* s) override {
        if (!s) return E_POINTER;
        *s = show_;
        return S_OK;
    }
    HRESULT SetShowCmd(int s) override {
        show_ = s;
        dirty_ = true;
        return S_OK;
    }
    HRESULT GetIconLocation(LPWSTR p, int cch, int* index) override {
        if (index) *index = iconIndex_;
        return Get(iconPath_, p, cch);
    }
    HRESULT SetIconLocation(LPCWSTR p, int index) override {
        iconIndex_ = index;
        // Set marks the object dirty, which covers the index too.
        return Set(iconPath_, p);
    }
    HRESULT SetRelativePath(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT Resolve(HWND, DWORD) override {
        // Reports whether the target is there and changes nothing. S_FALSE stands for an empty or
        // missing target.
        return !target_.empty() && GetFileAttributesW(target_.c_str()) != INVALID_FILE_ATTRIBUTES ? S_OK : S_FALSE;
    }
    HRESULT SetPath(LPCWSTR file) override {
        if (!file) return E_INVALIDARG;
        // A relative path is made full now, so the shortcut does not depend on the current folder
        // of whoever opens it. If that gives nothing, the text is kept as it was passed.
        std::wstring full = plat::FullWindowsPath(file);
        target_ = full.empty() ? std::wstring(file) : full;
        dirty_ = true;
        return S_OK;
    }

    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = CLSID_ShellLink;
        return S_OK;
    }
    HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
    HRESULT Load(LPCOLESTR fileName, DWORD) override {
        if (!fileName) return E_INVALIDARG;
        std::ifstream in(plat::ToNativePath(std::wstring_view(fileName)), std::ios::binary);
        if (!in) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        std::string line;
        // The beginning of the line is compared, so a carriage return after it does no harm. No
        // field has been changed yet when a file is refused here.
        if (!std::getline(in, line) || line.rfind(kLinkMagic, 0) != 0) return E_FAIL;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The first '=' splits the line, so a value may contain more of them:
            // "Arguments=/mode=2" has the value "/mode=2". Lines without one are passed over, and
            // so are unknown keys.
            size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string key = line.substr(0, eq);
            std::wstring value = plat::Utf8ToWide(line.substr(eq + 1));
            if (key == "Target") target_ = value;
            else if (key == "Arguments") arguments_ = value;
            else if (key == "WorkingDirectory") workDir_ = value;
            else if (key == "Description") description_ = value;
            else if (key == "IconLocation") iconPath_ = value;
            else if (key == "IconIndex") iconIndex_ = static_cast<int>(std::wcstol(value.c_str(), nullptr, 10));
            else if (key == "ShowCmd") show_ = static_cast<int>(std::wcstol(value.c_str(), nullptr, 10));
            else if (key == "Hotkey") hotkey_ = static_cast<WORD>(std::wcstol(value.c_str(), nullptr, 10));
        }
        // From now on Save without a name writes back to this file.
        file_ = fileName;
        dirty_ = false;
        return S_OK;
    }
    HRESULT Save(LPCOLESTR fileName, BOOL remember) override {
        // A null name means the file last loaded or remembered; if there is none, there is nowhere
        // to write.
        std::wstring name = fileName ? fileName : file_;
        if (name.empty()) return E_INVALIDARG;
        // The text is put together and the path converted before the file is opened, because
        // opening it empties a file that already exists.
        std::ostringstream out;
        // A value with a break in it would spill into a line of its own, which Load could take for
        // another key.
        auto put = [&](const char* key, const std::wstring& v) {
            // Line breaks cannot be stored; they end the value.
            std::wstring clean = v.substr(0, v.find_first_of(L"\r\n"));
            out << key << '=' << plat::WideToUtf8(clean) << '\n';
        };
        out << kLinkMagic << '\n';
        // These keys must match the ones Load looks for, or the value is lost on the way back.
        put("Target", target_);
        put("Arguments", arguments_);
        put("WorkingDirectory", workDir_);
        put("Description", description_);
        put("IconLocation", iconPath_);
        out << "IconIndex=" << iconIndex_ << "\nShowCmd=" << show_ << "\nHotkey=" << hotkey_ << '\n';
        std::string native = plat::ToNativePath(std::wstring_view(name));
        if (native.empty()) return HRESULT_FROM_WIN32(GetLastError());
        std::ofstream f(native, std::ios::binary | std::ios::trunc);
        f << out.str();
        if (!f.good()) return E_FAIL;
        // Without remember this is the saving of a copy, and a later Save without a name still
        // goes to the earlier file.
        if (remember) file_ = name;
        dirty_ = false;
        return S_OK;
    }
    HRESULT SaveCompleted(LPCOLESTR) override { return S_OK; }
    HRESULT GetCurFile(LPOLESTR* fileName) override {
        if (!fileName) return E_POINTER;
        *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc((file_.size() + 1) * sizeof(wchar_t)));
        if (!*fileName) return E_OUTOFMEMORY;
        std::memcpy(*fileName, file_.c_str(), (file_.size() + 1) * sizeof(wchar_t));
        // With S_FALSE there is no file yet, but an empty string was still allocated and the
        // caller has to free it.
        return file_.empty() ? S_FALSE : S_OK;
    }

private:
    HRESULT Get(const std::wstring& v, LPWSTR s, int cch) {
        if (!s || cch <= 0) return E_INVALIDARG;
        plat::gui::comctl::CopyText(v, s, cch);
        return S_OK;
    }
    // Null clears the field. The old value is not compared, so storing the same text again also
    // marks the object dirty.
    HRESULT Set(std::wstring& v, LPCWSTR s) {
        v = s ? s : L"";
        dirty_ = true;
        return S_OK;
    }
    // file_ is not part of the shortcut's contents: it remembers where Save writes when it is
    // given no name.
    std::wstring target_, arguments_, workDir_, description_, iconPath_, file_;
    int iconIndex_ = 0, show_ = SW_SHOWNORMAL;
    WORD hotkey_ = 0;
    bool dirty_ = false;
};

// Makes ShellLink objects for whoever asks COM for CLSID_ShellLink; the registration below puts it
// into the class table.
class LinkFactory : public plat::ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // ShellLink cannot live inside an outer object. *ppv is already null at this point, as a
        // failure requires.
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* link = new ShellLink();
        HRESULT hr = link->QueryInterface(riid, ppv);
        // Gives up the reference from new. If QueryInterface failed, it was the only one and the
        // object is deleted.
        link->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// The class leaves the process's class table when this library is unloaded (or the process
// ends): the table must not keep a factory whose code is gone.
struct RegisterLinkClass {
    // Zero means not registered, and the destructor then has nothing to revoke.
    DWORD cookie = 0;
    RegisterLinkClass() {
        auto* f = new LinkFactory();
        if (CoRegisterClassObject(CLSID_ShellLink, f, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie) != S_OK)
            cookie = 0;
        // The class table holds a reference of its own once registered, so ours is dropped. After
        // a failed registration this frees the factory.
        f->Release();
    }
    ~RegisterLinkClass() {
        if (cookie) CoRevokeClassObject(cookie);
    }
} g_registerLinkClass;

}  // namespace

namespace plat::gui {
// Makes the object directly, without the class table. The reference from new passes to the caller,
// who releases it.
IShellLinkW* CreateShellLink() { return new ShellLink(); }
}  // namespace plat::gui
