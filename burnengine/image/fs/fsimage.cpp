#include "burnengine/image/fs/fsimage.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "burnengine/image/fs/fsroutines.h"
#include "platform/kernel/fileapi.h"

namespace {

void CollectDirs(FileTreeNode* folder, bool shortOrder, std::vector<DirListItem>& dirs) {
    for (FileTreeNode* c = shortOrder ? folder->shortFirstChild : folder->firstChild; c;
         c = shortOrder ? c->shortNext : c->next) {
        if (!c->IsFolder()) continue;
        dirs.push_back(DirListItem{c, 0, 0, 0});
        CollectDirs(c, shortOrder, dirs);
    }
}

void CollectFiles(FileTreeNode* folder, DWORD folderNumber, std::vector<DirListItem>& dirs,
                  std::vector<FileListItem>& files) {
    for (FileTreeNode* c = folder->firstChild; c; c = c->next) {
        if (c->IsFolder()) {
            dirs.push_back(DirListItem{c, 0, 0, 0});
            CollectFiles(c, static_cast<DWORD>(dirs.size()), dirs, files);
        } else {
            files.push_back(FileListItem{c, folderNumber});
        }
    }
}

// Stable sort by depth after the root, then numbering and parent numbers.
void SortDirList(std::vector<DirListItem>& dirs, std::vector<DWORD>* renumber) {
    std::vector<size_t> order(dirs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin() + 1, order.end(),
                     [&](size_t a, size_t b) { return dirs[a].entry->depth < dirs[b].entry->depth; });
    std::vector<DirListItem> sorted;
    sorted.reserve(dirs.size());
    for (size_t i : order) sorted.push_back(dirs[i]);
    if (renumber) {
        renumber->assign(dirs.size() + 1, 0);
        for (size_t k = 0; k < order.size(); ++k) (*renumber)[order[k] + 1] = static_cast<DWORD>(k + 1);
    }
    dirs.swap(sorted);
    // Each directory's parent number is the number of the item holding its parent.
    std::vector<std::pair<const FileTreeNode*, DWORD>> index;
    index.reserve(dirs.size());
    for (size_t k = 0; k < dirs.size(); ++k) {
        dirs[k].number = static_cast<DWORD>(k + 1);
        index.emplace_back(dirs[k].entry, dirs[k].number);
    }
    std::sort(index.begin(), index.end());
    dirs[0].parentNumber = 1;
    for (size_t k = 1; k < dirs.size(); ++k) {
        const FileTreeNode* parent = dirs[k].entry->parent;
        auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(parent, DWORD(0)));
        dirs[k].parentNumber = static_cast<WORD>(it != index.end() && it->first == parent ? it->second : 1);
    }
}

}  // namespace

int PrepareFsLayout(CFileTree& tree, CFsBuilder& builder, FsLayoutLists& lists) {
    lists = FsLayoutLists{};
    tree.Renumber();
    FileTreeNode* root = tree.GetRoot();
    int folders = 0, files = 0;
    tree.GetCounts(&folders, &files);
    lists.dirsLong.push_back(DirListItem{root, 1, 0, 1});
    lists.dirsShort.push_back(DirListItem{root, 1, 0, 1});
    if (folders || files) {
        CollectFiles(root, 1, lists.dirsLong, lists.files);
        CollectDirs(root, true, lists.dirsShort);
        std::vector<DWORD> renumber;
        SortDirList(lists.dirsLong, &renumber);
        SortDirList(lists.dirsShort, nullptr);
        for (auto& f : lists.files) f.dirNumber = renumber[f.dirNumber];
        std::stable_sort(lists.files.begin(), lists.files.end(),
                         [](const FileListItem& a, const FileListItem& b) { return a.dirNumber < b.dirNumber; });
    }
    int rc = builder.BuildLayout();
    if (rc != 0) return rc;
    DWORD next = builder.GetDirectorySector();
    builder.AssignPrimaryDirectoryExtents(&next, lists.dirsShort.data(), static_cast<DWORD>(lists.dirsShort.size()));
    for (auto& d : lists.dirsLong) {
        d.entry->firstBlock = next;
        next += d.entry->sizeLow / 2048;
    }
    for (auto& f : lists.files) {
        if (f.entry->kind != kEntryFromDisk) continue;
        f.entry->firstBlock = f.entry->dataBlock = next;
        next += static_cast<DWORD>((static_cast<ULONGLONG>(f.entry->sizeLow) + 2047) / 2048);
    }
    return 0;
}

int WriteFsImage(CFileTree& tree, CFsBuilder& builder, const QKVolumeInfo* volume, const char* path,
                 DWORD bufferSectors) {
    FsLayoutLists lists;
    int rc = PrepareFsLayout(tree, builder, lists);
    if (rc != 0) return rc;
    HANDLE out = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return fs::kErrCreate;
    auto put = [&](const BYTE* data, size_t n) {
        while (n) {
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(n, 1u << 30)), wrote = 0;
            if (!WriteFile(out, data, chunk, &wrote, nullptr) || wrote != chunk) return false;
            data += chunk;
            n -= chunk;
        }
        return true;
    };
    const DWORD count = static_cast<DWORD>(lists.dirsLong.size());
    std::vector<BYTE> area;
    rc = 0;
    area.assign(static_cast<size_t>(builder.SectorsToBytes(16)), 0);
    if (!put(area.data(), area.size())) rc = fs::kErrWrite;
    if (rc == 0) {
        area.assign(builder.GetDescriptorAreaSize(), 0);
        rc = builder.WriteVolumeDescriptors(area.data(), volume, tree.GetRoot(), 0, 0);
        if (rc == 0 && !put(area.data(), area.size())) rc = fs::kErrWrite;
    }
    if (rc == 0) {
        area.assign(builder.GetPathTableAreaSize(), 0);
        rc = builder.WritePathTables(area.data(), lists.dirsLong.data(), lists.dirsShort.data(), count);
        if (rc == 0 && !put(area.data(), area.size())) rc = fs::kErrWrite;
    }
    if (rc == 0) {
        area.assign(builder.GetDirectoryAreaSize(), 0);
        rc = builder.WriteDirectories(area.data(), lists.dirsLong.data(), lists.dirsShort.data(), count);
        if (rc == 0 && !put(area.data(), area.size())) rc = fs::kErrWrite;
    }
    if (rc == 0) {
        FileDataCursor cursor{};
        builder.BeginFileData(nullptr, nullptr);
        area.assign(static_cast<size_t>(builder.SectorsToBytes(bufferSectors)), 0);
        ULONGLONG delivered = 0;
        const ULONGLONG total = builder.GetFileDataSize();
        while (rc == 0 && delivered < total) {
            DWORD filled = 0;
            rc = builder.ReadFileData(&cursor, area.data(), bufferSectors, &filled, lists.files.data(),
                                      static_cast<DWORD>(lists.files.size()));
            if (rc != 0) break;
            if (filled == 0) {
                rc = fs::kErrDataSize;
                break;
            }
            delivered += builder.SectorsToBytes(filled);
            if (!put(area.data(), static_cast<size_t>(builder.SectorsToBytes(filled)))) rc = fs::kErrWrite;
        }
        builder.EndFileData();
        if (cursor.file && cursor.file != INVALID_HANDLE_VALUE) CloseHandle(cursor.file);
        if (rc == 0 && delivered != total) rc = fs::kErrDataSize;
    }
    CloseHandle(out);
    if (rc != 0) DeleteFileA(path);
    return rc;
}

int AddSourceFolder(CFileTree& tree, const char* treeFolder, const char* name, const char* sourceFolder) {
    CFsRoutines routines;
    std::string folder = sourceFolder;
    int rc = tree.ChangeFolder(treeFolder, 2);
    if (rc != 0) return rc;
    if (name && *name) {
        FileTreeNode entry{};
        entry.tag = kFileTreeNodeTag;
        entry.attributes = kAttrDirectory;
        GetSystemTimeAsFileTime(&entry.lastWrite);
        entry.name = const_cast<char*>(name);
        entry.sourcePath = const_cast<char*>(sourceFolder);
        rc = tree.AddEntry(nullptr, &entry, 1);
        if (rc != 0) return rc;
    }
    FileTreeNode* here = tree.GetCurrentFolder();
    WIN32_FIND_DATAA data;
    HANDLE h = routines.FindFirstEntryW((folder + "\\*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return 0;
    std::vector<WIN32_FIND_DATAA> entries;
    do {
        if (std::strcmp(data.cFileName, ".") && std::strcmp(data.cFileName, "..")) entries.push_back(data);
    } while (routines.FindNextEntryW(h, &data));
    FindClose(h);
    for (auto& e : entries) {
        std::string source = folder + "\\" + e.cFileName;
        tree.SetCurrentFolder(here);
        if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            std::string sub = tree.GetPathString(here);
            rc = AddSourceFolder(tree, sub.c_str(), e.cFileName, source.c_str());
        } else {
            rc = tree.AddFromFindData(source.c_str(), &e, kEntryFromDisk);
        }
        if (rc != 0) return rc;
    }
    return 0;
}
