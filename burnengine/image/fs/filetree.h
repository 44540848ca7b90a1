// The file tree of a data track: every file and folder that goes on the disc, under the
// names it will bear there, each folder's children kept in two sorted orders (long name
// and 8.3 short name), with the layout limits, duplicate rules and running counts that
// the data track and the file-system builders rely on.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "burnengine/image/fs/fsdefs.h"
#include "platform/base/types.h"
#include "platform/kernel/fileapi.h"

namespace fs {
struct FolderIndex;
}

// Entry kinds.
enum : DWORD {
    kEntryFromDisk = 0,       // added from the computer's file system
    kEntryEarlierSession = 1, // read from an earlier session; its extent is on the disc
    kEntryGenerated = 2,      // no source on the computer (created folders, built files)
    kEntryForm2Elsewhere = 3, // Mode 2 Form 2 file stored in another track
};

constexpr DWORD kFileTreeNodeTag = 3;
constexpr DWORD kAttrDirectory = 0x10;
constexpr DWORD kAttrHidden = 0x02;
constexpr DWORD kAttrMarked = 0x10000;
constexpr int kMaxTreePath = 240;
constexpr int kMaxTreeFolders = 32767;

// One file or folder. Lives only in memory: the field order is the tree's record with
// natural pointer sizes; the same record is the caller's input and output copy of an
// entry (link fields ignored on input).
struct FileTreeNode {
    DWORD tag;               // always 3
    DWORD kind;              // kEntry...
    WORD depth;              // set by Renumber (root 0, its children 1)
    WORD reserved;
    DWORD number;            // set by Renumber, depth-first pre-order from 1
    DWORD firstBlock;        // directory extent or file data, set by the layout
    DWORD attributes;        // Windows attribute bits plus kAttrMarked
    FILETIME lastWrite;      // local time
    DWORD sizeLow;           // folders: the directory size stored by the builders
    char* name;              // name on the disc (owned)
    char* sourcePath;        // source on the computer (owned)
    DWORD builderWork44[2];
    DWORD timesChanged;
    DWORD attributesChanged;
    // Work area of the ISO 9660 and UDF builders.
    DWORD primaryExtent;     // Joliet layout: the directory's extent in the primary hierarchy
    DWORD primarySize;       // Joliet layout: the directory's size in the primary hierarchy
    BYTE builderWork[76];
    DWORD dataBlock;         // where the data lies on the disc
    DWORD builderWork148;
    char shortName[16];      // 8.3, upper case, NUL-terminated
    FileTreeNode* shortParent;
    FileTreeNode* shortNext;
    FileTreeNode* shortFirstChild;
    FileTreeNode* parent;
    FileTreeNode* next;
    FileTreeNode* firstChild;
    DWORD sizeHigh;
    DWORD builderWork196;
    DWORD extraLength;
    BYTE* extra;             // owned
    DWORD builderWork208;
    // The tree's own lookup index of a folder's children (never copied with an entry).
    fs::FolderIndex* index;

    ULONGLONG Size() const { return (static_cast<ULONGLONG>(sizeHigh) << 32) | sizeLow; }
    void SetSize(ULONGLONG size) {
        sizeLow = static_cast<DWORD>(size);
        sizeHigh = static_cast<DWORD>(size >> 32);
    }
    bool IsFolder() const { return (attributes & kAttrDirectory) != 0; }
};

// The folder path of the entry, the entry already present and the incoming one.
struct FileTreeReplaceQuery {
    char folderPath[272];
    const FileTreeNode* existing;
    const FileTreeNode* incoming;
};
// Answers 0 to keep the existing file, non-zero to replace it.
typedef int (*FileTreeReplaceProc)(const FileTreeReplaceQuery* query, void* user);

class CFileTree {
public:
    CFileTree();
    virtual ~CFileTree();
    CFileTree(const CFileTree&) = delete;
    CFileTree& operator=(const CFileTree&) = delete;

    // Path modes: 0 the root (path ignored), 1 the current folder, 2 the root, 3 the
    // parent of the current folder (path ignored).
    virtual int ChangeFolder(const char* path, int mode);
    virtual int AddFromFindData(const char* sourcePath, const WIN32_FIND_DATAA* findData,
                                DWORD kind);
    virtual int AddEntry(const char* path, const FileTreeNode* entry, int mode,
                         FileTreeNode** outNode = nullptr);
    virtual int Remove(const char* path);
    virtual int RemoveChild(const char* folderPath, const char* name, int mode);
    virtual FileTreeNode* GetFirstChild(const char* path, int mode);
    virtual FileTreeNode* GetNextSibling(FileTreeNode* node);
    virtual int FindFirst(const char* folderPath, FileTreeNode* outEntry, FileTreeNode** outNode);
    virtual int FindNext(FileTreeNode* outEntry, FileTreeNode** node);
    virtual int SplitPath(const char* path, char** folder, char** name);
    virtual void FreeSplitPath(char* folder, char* name);
    virtual char* JoinPath(const char* folder, const char* name);
    virtual void FreeJoinedPath(char* path);
    virtual int Move(const char* destinationFolder, const char* sourcePath);
    virtual int Renumber();
    virtual int GetEntry(const char* path, FileTreeNode* outEntry);
    virtual FileTreeNode* FindChild(const char* folderPath, const char* name, int mode);
    virtual int SetEntry(const char* path, const FileTreeNode* entry);
    virtual int CountContents(const char* folderPath, int* folders, int* files);
    virtual void GetCountsByKind(int* folders, int* files, DWORD kind);
    virtual void GetCounts(int* folders, int* files);
    virtual FileTreeNode* GetRoot();
    virtual int GetPathLength(const FileTreeNode* node);
    virtual FileTreeNode* GetCurrentFolder();
    virtual void SetCurrentFolder(FileTreeNode* node);
    // Writes at most 272 bytes (the path is never longer than 240).
    virtual void GetPath(const FileTreeNode* node, char* out);
    virtual int IsInSubtree(const FileTreeNode* firstChild, const FileTreeNode* node);
    virtual FileTreeNode* FindByNumber(DWORD number);
    virtual int GetMaxPathLength(const char* folderPath, int* length);
    virtual int GetNumber(const char* path, DWORD* number);
    virtual void AnalyseName(const char* name, WORD* dots, WORD* baseLength,
                             WORD* extensionLength, WORD* totalLength);
    virtual void CutAtDot(char* name, int n);
    virtual int GetMaxDepth();
    virtual int CompareNames(const char* a, const char* b, int* result);
    virtual void SetAppendMode(int flag);
    virtual int SetMarked(const char* path, int on);
    virtual FileTreeNode* FindFolder(const char* path);
    virtual int HasMarkedAncestor(const FileTreeNode* node);
    virtual int IsMarked(const char* path);
    virtual int CountMarked(const FileTreeNode* firstChild);
    virtual void GetLargeFileCount(int* count);

    void SetReplaceCallback(FileTreeReplaceProc proc, void* user);
    std::string GetPathString(const FileTreeNode* node) const;

private:
    FileTreeNode* NewNode(const FileTreeNode* entry);
    void FreeNode(FileTreeNode* node);
    void FreeSubtree(FileTreeNode* node);
    void Count(const FileTreeNode* node, int delta);
    void LinkLong(FileTreeNode* folder, FileTreeNode* node);
    void UnlinkLong(FileTreeNode* folder, FileTreeNode* node);
    void LinkShort(FileTreeNode* folder, FileTreeNode* node);
    void UnlinkShort(FileTreeNode* folder, FileTreeNode* node);
    void MakeShortName(FileTreeNode* folder, FileTreeNode* node);
    bool ShortNameTaken(FileTreeNode* folder, const std::string& name) const;
    FileTreeNode* LookupChild(FileTreeNode* folder, const char* name) const;
    FileTreeNode* WalkPath(FileTreeNode* start, const char* path, bool setCurrent, int* result);
    FileTreeNode* FindEntry(const char* path);
    FileTreeNode* StartFolder(const char* path, int mode, int* result);
    void RemoveNode(FileTreeNode* node);
    int CopyInto(FileTreeNode* destination, FileTreeNode* source);
    static fs::FolderIndex& Index(FileTreeNode* folder);

    FileTreeNode m_root;
    char m_rootName[270];
    char m_rootSource[270];
    FileTreeNode* m_current;
    int m_folders = 0;
    int m_files = 0;
    int m_kind0 = 0;
    int m_kind1 = 0;
    int m_kind23 = 0;
    int m_kind0Folders = 0;
    int m_kind1Folders = 0;
    int m_kind23Folders = 0;
    int m_largeFiles = 0;
    FileTreeReplaceProc m_replaceProc = nullptr;
    void* m_replaceUser = nullptr;
    int m_appendMode = 0;
    FileTreeNode* m_lastAppended = nullptr;
};
