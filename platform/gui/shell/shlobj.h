// The shell namespace as far as the program uses it: item ID lists, the desktop folder and
// IShellFolder over the drives and the file system, special folders (mapped to the XDG
// user folders, the settings root and the drive table), file information with a built-in
// system image list, and shortcuts (IShellLink/IPersistFile in a small text format of
// this system's own).
//
// An absolute item ID list: the desktop is the empty list; "My Computer" is one item;
// a path "X:\a\b" is [My Computer][X:][a][b]; a file on the desktop folder itself is one
// name item. Items are a 2-byte size, a kind byte and UTF-8 text.
#pragma once

#include <string>

#include "platform/com/com.h"
#include "platform/com/objidl.h"
#include "platform/gui/comctl/commctrl.h"
#include "platform/kernel/fileapi.h"

#pragma pack(push, 1)
struct SHITEMID {
    USHORT cb;
    BYTE abID[1];
};
struct ITEMIDLIST {
    SHITEMID mkid;
};
#pragma pack(pop)
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef ITEMIDLIST* PIDLIST_ABSOLUTE;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;
typedef ITEMIDLIST* PIDLIST_RELATIVE;
typedef const ITEMIDLIST* PCUIDLIST_RELATIVE;
typedef const ITEMIDLIST* PCUITEMID_CHILD;
typedef ITEMIDLIST* PITEMID_CHILD;
typedef const ITEMIDLIST* PCUITEMID_CHILD_ARRAY;

// ---- Special folders -----------------------------------------------------------------

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_FAVORITES 0x0006
#define CSIDL_STARTUP 0x0007
#define CSIDL_RECENT 0x0008
#define CSIDL_SENDTO 0x0009
#define CSIDL_STARTMENU 0x000b
#define CSIDL_MYMUSIC 0x000d
#define CSIDL_MYVIDEO 0x000e
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_DRIVES 0x0011
#define CSIDL_FONTS 0x0014
#define CSIDL_TEMPLATES 0x0015
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_MYPICTURES 0x0027
#define CSIDL_PROFILE 0x0028
#define CSIDL_COMMON_DOCUMENTS 0x002e
#define CSIDL_FLAG_CREATE 0x8000
#define SHGFP_TYPE_CURRENT 0

DEFINE_GUID(IID_IMalloc, 0x00000002, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IShellFolder, 0x000214E6, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IEnumIDList, 0x000214F2, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IShellLinkW, 0x000214F9, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPersistFile, 0x0000010B, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(CLSID_ShellLink, 0x00021401, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IMalloc : IUnknown {
    typedef IUnknown BaseInterface;
    virtual void* Alloc(SIZE_T cb) = 0;
    virtual void* Realloc(void* pv, SIZE_T cb) = 0;
    virtual void Free(void* pv) = 0;
    virtual SIZE_T GetSize(void* pv) = 0;
    virtual int DidAlloc(void* pv) = 0;
    virtual void HeapMinimize() = 0;
};
typedef IMalloc* LPMALLOC;
PLAT_INTERFACE_IID(IMalloc, IID_IMalloc)

// ---- Item ID lists -----------------------------------------------------------------------

HRESULT SHGetMalloc(IMalloc** malloc);
UINT ILGetSize(PCUIDLIST_RELATIVE pidl);  // bytes including the terminator
PIDLIST_RELATIVE ILGetNext(PCUIDLIST_RELATIVE pidl);
PITEMID_CHILD ILFindLastID(PCUIDLIST_RELATIVE pidl);
BOOL ILRemoveLastID(PIDLIST_RELATIVE pidl);
PIDLIST_RELATIVE ILClone(PCUIDLIST_RELATIVE pidl);
PIDLIST_ABSOLUTE ILCombine(PCIDLIST_ABSOLUTE a, PCUIDLIST_RELATIVE b);
BOOL ILIsEqual(PCIDLIST_ABSOLUTE a, PCIDLIST_ABSOLUTE b);
BOOL ILIsEmpty(PCUIDLIST_RELATIVE pidl);
void ILFree(PIDLIST_RELATIVE pidl);
PIDLIST_ABSOLUTE ILCreateFromPathW(LPCWSTR path);
inline PIDLIST_ABSOLUTE ILCreateFromPath(LPCWSTR p) { return ILCreateFromPathW(p); }
// The file-system path of a list (FALSE for My Computer and other non-file items).
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR path);
BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE pidl, LPSTR path);
inline BOOL SHGetPathFromIDList(PCIDLIST_ABSOLUTE p, LPWSTR s) { return SHGetPathFromIDListW(p, s); }
inline BOOL SHGetPathFromIDList(PCIDLIST_ABSOLUTE p, LPSTR s) { return SHGetPathFromIDListA(p, s); }
HRESULT SHParseDisplayName(LPCWSTR name, IUnknown* bindContext, PIDLIST_ABSOLUTE* pidl, ULONG sfgaoIn, ULONG* sfgaoOut);

HRESULT SHGetSpecialFolderLocation(HWND hwnd, int csidl, PIDLIST_ABSOLUTE* pidl);
BOOL SHGetSpecialFolderPathW(HWND hwnd, LPWSTR path, int csidl, BOOL create);
BOOL SHGetSpecialFolderPathA(HWND hwnd, LPSTR path, int csidl, BOOL create);
inline BOOL SHGetSpecialFolderPath(HWND h, LPWSTR p, int c, BOOL cr) { return SHGetSpecialFolderPathW(h, p, c, cr); }
inline BOOL SHGetSpecialFolderPath(HWND h, LPSTR p, int c, BOOL cr) { return SHGetSpecialFolderPathA(h, p, c, cr); }
HRESULT SHGetFolderPathW(HWND hwnd, int csidl, HANDLE token, DWORD flags, LPWSTR path);
inline HRESULT SHGetFolderPath(HWND h, int c, HANDLE t, DWORD f, LPWSTR p) { return SHGetFolderPathW(h, c, t, f, p); }

// ---- Shell folders -----------------------------------------------------------------------

#define SFGAO_CANCOPY 0x00000001L
#define SFGAO_CANMOVE 0x00000002L
#define SFGAO_CANLINK 0x00000004L
#define SFGAO_CANRENAME 0x00000010L
#define SFGAO_CANDELETE 0x00000020L
#define SFGAO_HASPROPSHEET 0x00000040L
#define SFGAO_DROPTARGET 0x00000100L
#define SFGAO_LINK 0x00010000L
#define SFGAO_READONLY 0x00040000L
#define SFGAO_HIDDEN 0x00080000L
#define SFGAO_STREAM 0x00400000L
#define SFGAO_REMOVABLE 0x02000000L
#define SFGAO_FILESYSANCESTOR 0x10000000L
#define SFGAO_FOLDER 0x20000000L
#define SFGAO_FILESYSTEM 0x40000000L
#define SFGAO_HASSUBFOLDER 0x80000000L

#define SHCONTF_FOLDERS 0x0020
#define SHCONTF_NONFOLDERS 0x0040
#define SHCONTF_INCLUDEHIDDEN 0x0080

#define SHGDN_NORMAL 0x0000
#define SHGDN_INFOLDER 0x0001
#define SHGDN_FOREDITING 0x1000
#define SHGDN_FORADDRESSBAR 0x4000
#define SHGDN_FORPARSING 0x8000

#define STRRET_WSTR 0x0000
#define STRRET_OFFSET 0x0001
#define STRRET_CSTR 0x0002
struct STRRET {
    UINT uType;
    union {
        LPWSTR pOleStr;
        UINT uOffset;
        char cStr[260];
    };
};
typedef STRRET* LPSTRRET;
HRESULT StrRetToBufW(STRRET* sr, PCUITEMID_CHILD pidl, LPWSTR buffer, UINT count);
HRESULT StrRetToStrW(STRRET* sr, PCUITEMID_CHILD pidl, LPWSTR* out);

struct IEnumIDList : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT Next(ULONG celt, PITEMID_CHILD* rgelt, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumIDList** ppenum) = 0;
};
typedef IEnumIDList* LPENUMIDLIST;
PLAT_INTERFACE_IID(IEnumIDList, IID_IEnumIDList)

struct IShellFolder : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT ParseDisplayName(HWND hwnd, IUnknown* bindContext, LPWSTR name, ULONG* eaten,
                                     PIDLIST_RELATIVE* pidl, ULONG* attributes) = 0;
    virtual HRESULT EnumObjects(HWND hwnd, DWORD flags, IEnumIDList** ppenum) = 0;
    virtual HRESULT BindToObject(PCUIDLIST_RELATIVE pidl, IUnknown* bindContext, REFIID riid, void** ppv) = 0;
    virtual HRESULT BindToStorage(PCUIDLIST_RELATIVE pidl, IUnknown* bindContext, REFIID riid, void** ppv) = 0;
    // HRESULT code: <0, 0, >0 as the first item sorts before, with or after the second.
    virtual HRESULT CompareIDs(LPARAM column, PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b) = 0;
    virtual HRESULT CreateViewObject(HWND owner, REFIID riid, void** ppv) = 0;
    virtual HRESULT GetAttributesOf(UINT count, PCUITEMID_CHILD_ARRAY* pidls, ULONG* inOut) = 0;
    virtual HRESULT GetUIObjectOf(HWND owner, UINT count, PCUITEMID_CHILD_ARRAY* pidls, REFIID riid, UINT* reserved,
                                  void** ppv) = 0;
    virtual HRESULT GetDisplayNameOf(PCUITEMID_CHILD pidl, DWORD flags, STRRET* name) = 0;
    virtual HRESULT SetNameOf(HWND hwnd, PCUITEMID_CHILD pidl, LPCWSTR name, DWORD flags, PITEMID_CHILD* out) = 0;
};
typedef IShellFolder* LPSHELLFOLDER;
PLAT_INTERFACE_IID(IShellFolder, IID_IShellFolder)

HRESULT SHGetDesktopFolder(IShellFolder** folder);
// The parent folder of an absolute list and the last item inside it.
HRESULT SHBindToParent(PCIDLIST_ABSOLUTE pidl, REFIID riid, void** ppv, PCUITEMID_CHILD* last);

// ---- File information --------------------------------------------------------------------

#define SHGFI_ICON 0x000000100
#define SHGFI_DISPLAYNAME 0x000000200
#define SHGFI_TYPENAME 0x000000400
#define SHGFI_ATTRIBUTES 0x000000800
#define SHGFI_ICONLOCATION 0x000001000
#define SHGFI_EXETYPE 0x000002000
#define SHGFI_SYSICONINDEX 0x000004000
#define SHGFI_LINKOVERLAY 0x000008000
#define SHGFI_SELECTED 0x000010000
#define SHGFI_LARGEICON 0x000000000
#define SHGFI_SMALLICON 0x000000001
#define SHGFI_OPENICON 0x000000002
#define SHGFI_SHELLICONSIZE 0x000000004
#define SHGFI_PIDL 0x000000008
#define SHGFI_USEFILEATTRIBUTES 0x000000010

struct SHFILEINFOW {
    HICON hIcon;
    int iIcon;
    DWORD dwAttributes;
    WCHAR szDisplayName[MAX_PATH];
    WCHAR szTypeName[80];
};
typedef SHFILEINFOW SHFILEINFO;
// With SHGFI_SYSICONINDEX returns the system image list (small with SHGFI_SMALLICON) and
// sets iIcon; hIcon stays null (icons are drawn from the image list). `path` is an item ID
// list with SHGFI_PIDL; with SHGFI_USEFILEATTRIBUTES the file need not exist.
DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* info, UINT size, UINT flags);
inline DWORD_PTR SHGetFileInfo(LPCWSTR p, DWORD a, SHFILEINFOW* i, UINT s, UINT f) { return SHGetFileInfoW(p, a, i, s, f); }

namespace plat::gui {
// The built-in image indices of the system image list.
enum SystemIcon {
    kIconFile = 0, kIconFolder, kIconFolderOpen, kIconDrive, kIconCdDrive, kIconComputer, kIconDesktop,
    kIconVideo, kIconAudio, kIconPicture, kIconShortcut, kIconDocuments, kIconCount
};
HIMAGELIST SystemImageList(bool small);
}  // namespace plat::gui

// ---- Shortcuts -----------------------------------------------------------------------------

#define SLR_NO_UI 0x0001
#define SLR_UPDATE 0x0004
#define SLGP_SHORTPATH 0x0001
#define SLGP_UNCPRIORITY 0x0002
#define SLGP_RAWPATH 0x0004

struct IShellLinkW : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT GetPath(LPWSTR file, int cch, WIN32_FIND_DATAW* fd, DWORD flags) = 0;
    virtual HRESULT GetIDList(PIDLIST_ABSOLUTE* pidl) = 0;
    virtual HRESULT SetIDList(PCIDLIST_ABSOLUTE pidl) = 0;
    virtual HRESULT GetDescription(LPWSTR name, int cch) = 0;
    virtual HRESULT SetDescription(LPCWSTR name) = 0;
    virtual HRESULT GetWorkingDirectory(LPWSTR dir, int cch) = 0;
    virtual HRESULT SetWorkingDirectory(LPCWSTR dir) = 0;
    virtual HRESULT GetArguments(LPWSTR args, int cch) = 0;
    virtual HRESULT SetArguments(LPCWSTR args) = 0;
    virtual HRESULT GetHotkey(WORD* hotkey) = 0;
    virtual HRESULT SetHotkey(WORD hotkey) = 0;
    virtual HRESULT GetShowCmd(int* show) = 0;
    virtual HRESULT SetShowCmd(int show) = 0;
    virtual HRESULT GetIconLocation(LPWSTR path, int cch, int* index) = 0;
    virtual HRESULT SetIconLocation(LPCWSTR path, int index) = 0;
    virtual HRESULT SetRelativePath(LPCWSTR path, DWORD reserved) = 0;
    // S_OK when the target exists; S_FALSE (and no change) when it does not.
    virtual HRESULT Resolve(HWND hwnd, DWORD flags) = 0;
    virtual HRESULT SetPath(LPCWSTR file) = 0;
};
typedef IShellLinkW IShellLink;
PLAT_INTERFACE_IID(IShellLinkW, IID_IShellLinkW)

struct IPersistFile : IPersist {
    typedef IPersist BaseInterface;
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(LPCOLESTR fileName, DWORD mode) = 0;
    virtual HRESULT Save(LPCOLESTR fileName, BOOL remember) = 0;
    virtual HRESULT SaveCompleted(LPCOLESTR fileName) = 0;
    virtual HRESULT GetCurFile(LPOLESTR* fileName) = 0;
};
PLAT_INTERFACE_IID(IPersistFile, IID_IPersistFile)

namespace plat::gui {
// A new shortcut object (also made by CoCreateInstance(CLSID_ShellLink)), one reference.
IShellLinkW* CreateShellLink();
}  // namespace plat::gui
