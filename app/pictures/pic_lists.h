// Picture grouping lists of the wizard's picture page: they fill the page's tree control and
// keep, behind every tree item, the ordered list of pictures that item holds.
//  - CPicDateList groups by the day a picture was taken (years, months, days).
//  - CPicDirList groups by folder under one fixed root item "ルートメニュー".
// The page talks to the common base CPicListBase only.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"
#include "platform/gui/shell/winmem.h"

// One picture of an item: its own copy of the picture's full path.
struct PictureEntry {
    CString strPath;
};

// The item data of every tree item the lists create: the item's pictures in order. Entries
// are held by pointer so the path texts handed out by GetPictures keep their place while
// other entries come and go.
struct PictureFolderRecord {
    std::vector<std::unique_ptr<PictureEntry>> entries;
};

// Supplies the shooting time (seconds since 1970, UTC) of a picture; 0 when a time was
// delivered.
typedef int (*PicTimeCallback)(LPCWSTR path, __int64* time, int user);

// Result codes of AddPath.
enum : int {
    kPicAddHandled = 0,   // added, or a duplicate or out-of-range date skipped
    kPicAddRejected = 1,  // null path, not a picture, unreadable time, folder item not made
    kPicAddLimit = 5,     // the 99-title limit is reached; batch callers stop
};

// Paths are walked and read from drops in buffers of this many characters; a longer path is
// skipped, never cut.
constexpr int kPicPathBufferChars = 536;
// A slide-show title holds at most this many pictures, the project at most this many titles.
constexpr int kPicMaxSlidesPerTitle = 99;
constexpr int kPicMaxTitles = 99;

class CPicListBase {
public:
    explicit CPicListBase(CTreeCtrl* tree);
    CPicListBase(const CPicListBase&) = delete;
    CPicListBase& operator=(const CPicListBase&) = delete;
    // Not virtual: the owner deletes the concrete class. Records still alive (for example
    // when the tree window went first) are freed here.
    ~CPicListBase();

    virtual int Reserved0(int, int) { return 0; }
    // Appends a picture to the item's record: 0 added, 1 not added (null item, path or record,
    // or a duplicate within the item, which is reported).
    virtual int AddPicture(HTREEITEM item, LPCWSTR path);
    virtual int Reserved2(int, int, int, int) { return 0; }
    // paths null: stores the picture count in *count (1 when count is null). Otherwise fills
    // paths with the entries' path texts in record order. 1 when the item or record is null.
    virtual int GetPictures(HTREEITEM item, LPCWSTR* paths, int* count);
    virtual int AddPath(LPCWSTR path, HTREEITEM item) = 0;
    virtual int Reserved5(int, int) { return 0; }
    // Removes the picture at a zero-based index; an index past the end removes nothing.
    // 1 when the record is null, else 0.
    virtual int RemovePicture(HTREEITEM item, int index);
    virtual void DeleteAllItems() = 0;
    virtual void DeleteItem(HTREEITEM item, BOOL withFollowing, BOOL pruneParents);
    virtual void RemoveFilledLeaves();
    virtual void Reset() = 0;
    virtual void FreeItemRecord(HTREEITEM item) = 0;
    virtual BOOL CanDeleteItem(HTREEITEM item) = 0;

    // Adds the files and folders of a drop (sorted without regard to case) to an item (null:
    // the first top-level item), stopping at the title limit. Returns 0.
    int AddDroppedFiles(HDROP drop, HTREEITEM item);
    // True while more titles may be created; at the limit it says so and returns false.
    BOOL CheckTitleLimit();
    // Titles of an item, its descendants and its following siblings.
    int CountTitles(HTREEITEM item);
    BOOL HasPictureExtension(LPCWSTR path) const;

    // The item's record (null for a null item or a freed record).
    PictureFolderRecord* GetRecord(HTREEITEM item) const;
    CTreeCtrl* GetTree() const { return m_pTree; }
    const std::vector<CString>& PictureExtensions() const { return m_pictureExtensions; }

protected:
    // A new empty record set as the item's data.
    void AttachNewRecord(HTREEITEM item);
    // Frees the item's record (the shared part of FreeItemRecord).
    void FreeRecordOf(HTREEITEM item);
    // The path without trailing separators (one right after a colon stays); empty when the
    // path is too long for the list's buffers.
    static CString TrimTrailingSeparators(LPCWSTR path);
    static BOOL IsFolder(const CString& path);

    CTreeCtrl* m_pTree;
    std::vector<CString> m_pictureExtensions;
    int m_keepRoot = 0;

private:
    std::set<PictureFolderRecord*> m_records;
};

class CPicDateList : public CPicListBase {
public:
    explicit CPicDateList(CTreeCtrl* tree);
    ~CPicDateList();

    int AddPath(LPCWSTR path, HTREEITEM item) override;
    void DeleteAllItems() override;
    void Reset() override;
    void FreeItemRecord(HTREEITEM item) override;
    BOOL CanDeleteItem(HTREEITEM) override { return TRUE; }

    void SetTimeCallback(PicTimeCallback callback, int user) {
        m_timeCallback = callback;
        m_callbackUser = user;
    }
    // The day item for a date, made with its year and month as needed; null when the date
    // lies outside 1..9998 / 1..12 / 1..31.
    HTREEITEM FindOrCreateDay(int year, int month, int day);

private:
    // 1 when a file met the title limit (the walk of this folder ended), else 0.
    int AddFolderByDate(const CString& folder);

    PicTimeCallback m_timeCallback = nullptr;
    int m_callbackUser = 0;
};

class CPicDirList : public CPicListBase {
public:
    explicit CPicDirList(CTreeCtrl* tree);
    ~CPicDirList();

    int AddPath(LPCWSTR path, HTREEITEM item) override;
    void DeleteAllItems() override;
    void Reset() override;
    void FreeItemRecord(HTREEITEM item) override;
    BOOL CanDeleteItem(HTREEITEM item) override;

    int ClosedFolderImage() const { return m_closedFolderImage; }
    int OpenFolderImage() const { return m_openFolderImage; }

    // The text of a folder's item: its name without the part from its last dot on.
    static CString FolderItemText(const CString& folder);

private:
    void BuildRootAndImages(BOOL setStyle);
    // Appends an item for the folder under `parent` and walks it; null when the item could
    // not be made.
    HTREEITEM AddFolder(const CString& folder, HTREEITEM parent);

    CImageList m_folderImages;
    int m_closedFolderImage = -1;
    int m_openFolderImage = -1;
};
