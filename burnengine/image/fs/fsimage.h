// A compact driver of the image-building sequence: lays a file tree out with a builder,
// numbers the directory and file extents, and writes the whole image to a file. The
// data track runs the same sequence with its own temporary files and checks.
#pragma once

#include <vector>

#include "burnengine/image/fs/fsbuilder.h"

struct FsLayoutLists {
    std::vector<DirListItem> dirsLong;   // long-name order, path-table order, root first
    std::vector<DirListItem> dirsShort;  // short-name order, path-table order, root first
    std::vector<FileListItem> files;     // grouped by directory in collection order
};

// Collects and sorts the lists, runs the builder's layout and assigns every extent.
int PrepareFsLayout(CFileTree& tree, CFsBuilder& builder, FsLayoutLists& lists);

// Builds the image into `path` (created or replaced); a failed build removes the file.
int WriteFsImage(CFileTree& tree, CFsBuilder& builder, const QKVolumeInfo* volume, const char* path,
                 DWORD bufferSectors = 32);

// Adds a folder of the computer's file system, with everything below it, to the tree's
// folder `treeFolder` ("" for the root) under the name `name`.
int AddSourceFolder(CFileTree& tree, const char* treeFolder, const char* name, const char* sourceFolder);
