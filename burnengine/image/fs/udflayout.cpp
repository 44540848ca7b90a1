// Sizing, ICB placement, the metadata pass and the data pass of the UDF 1.02 builder.
#include <algorithm>
#include <cstring>
#include <vector>

#include "burnengine/image/fs/fsdiag.h"
#include "burnengine/image/fs/udfbuilder.h"
#include "platform/base/wintime.h"
#include "platform/kernel/fileapi.h"

using namespace udf;

namespace {
void SetWork32(FileTreeNode* n, size_t at, DWORD v) { std::memcpy(n->builderWork + at, &v, 4); }
void SetWork64(FileTreeNode* n, size_t at, ULONGLONG v) { std::memcpy(n->builderWork + at, &v, 8); }
int MaxDepth(const FileTreeNode* folder, int depth) {
    int best = depth;
    for (const FileTreeNode* c = folder->firstChild; c; c = c->next)
        if (c->IsFolder()) best = std::max(best, MaxDepth(c, depth + 1));
    return best;
}
}  // namespace

void CUdfDvdBuilder::ClearSizes() {
    m_metaBytes = m_fileBytes = m_imageBytes = 0;
    m_isoStart = m_dataStart = m_dirDataStart = 0;
}

void CUdfDvdBuilder::SumTreeSizes(FileTreeNode* folder) {
    for (FileTreeNode* c = folder->firstChild; c; c = c->next) {
        if (c->IsFolder()) SumTreeSizes(c);
        else if (c->kind != kEntryEarlierSession) m_fileBytes += FileBlocks(c) * kBlock;
    }
    const DWORD bytes = GetDirectorySize(folder->firstChild);
    SetWork32(folder, 16, bytes);
    m_metaBytes += (static_cast<ULONGLONG>(bytes) + kBlock - 1) / kBlock * kBlock;
}

int CUdfDvdBuilder::BuildLayout() {
    ClearSizes();
    if (!m_tree) return fs::kErrNotFound;
    FileTreeNode* root = m_tree->GetRoot();
    m_tree->GetCounts(&m_folders, &m_files);
    // The DVD-Video test comes first: it decides whether names are upper-cased.
    int count = 0;
    ScanDvdVideoFolders(root->firstChild, &count, &m_dvdFolder);
    m_dvdCount = count;
    SumTreeSizes(root);
    m_dirDataStart = m_icbStart + static_cast<DWORD>(m_folders + m_files) + 1;
    m_metaBytes += static_cast<ULONGLONG>(m_dirDataStart) * kBlock;
    m_dataStart = static_cast<DWORD>(m_metaBytes / kBlock);
    m_fileBytes += kBlock;
    m_imageBytes = m_metaBytes + m_fileBytes;
    int rc = AddBridgeArea();
    if (rc != 0) return rc;
    if (m_dvdCount) {
        const ULONGLONG gap = static_cast<ULONGLONG>(GetDvdVideoGapBlocks()) * kBlock;
        m_fileBytes += gap;
        m_imageBytes += gap;
    }
    // A DVD recorder fills a reserved track up to whole 16-block ECC blocks, and a reader
    // looks for the closing anchor on the last block of what was recorded: the volume ends
    // on an ECC-block boundary so that its anchor is that last block. Unrounded (an empty
    // tree: 262 blocks, the anchor at 261), the recorded disc ends in zero blocks after the
    // anchor, and udfinfo finds none but the one at 256.
    constexpr ULONGLONG kEccBytes = 16ull * kBlock;
    m_imageBytes = (m_imageBytes + kEccBytes - 1) / kEccBytes * kEccBytes;
    m_fileBytes = m_imageBytes - m_metaBytes;
    if (m_jumpMode && m_jump.recordedEnd) {
        // A layer-jump write covers the recorded end: files, padding and the anchor-filled tail.
        m_imageBytes = static_cast<ULONGLONG>(m_jump.recordedEnd) * kBlock;
        m_fileBytes = m_imageBytes > m_metaBytes ? m_imageBytes - m_metaBytes : 0;
    }
    return 0;
}

int CUdfDvdBuilder::AddBridgeArea() {
    if (m_sectorType != fs::kSectorUdfBridge || !m_bridge) return 0;
    int rc = m_bridge->BuildBridgeLayout();
    if (rc != 0) return rc;
    const ULONGLONG extra = static_cast<ULONGLONG>(m_bridge->GetPathTableAreaSize()) + m_bridge->GetDirectoryAreaSize();
    m_imageBytes += extra;
    m_metaBytes += extra;
    m_isoStart = m_dataStart;
    m_dataStart = static_cast<DWORD>(m_metaBytes / kBlock);
    return 0;
}

int CUdfDvdBuilder::MaxTreeDepth(const FileTreeNode* root) { return MaxDepth(root, 0); }

void CUdfDvdBuilder::NumberEntries(FileTreeNode* first, DWORD* counter) {
    for (FileTreeNode* n = first; n; n = n->next) {
        SetWork32(n, 0, (*counter)++);
        if (n->IsFolder()) NumberEntries(n->firstChild, counter);
    }
}

void CUdfDvdBuilder::AssignDirectoryBlocks(FileTreeNode* first, DWORD* counter) {
    for (FileTreeNode* n = first; n; n = n->next) {
        if (!n->IsFolder()) continue;
        SetWork32(n, 4, *counter);
        *counter += (DirBytes(n) + kBlock - 1) / kBlock;
        AssignDirectoryBlocks(n->firstChild, counter);
    }
}

void CUdfDvdBuilder::AssignLevelLocations(FileTreeNode* entry, DWORD* counter, int depth) {
    if (depth == 0) {
        SetWork32(entry, 0, (*counter)++);
        if (entry->parent) SetWork64(entry, 8, m_uniqueCounter++);
        else SetWork64(entry, 8, 0);
        if (entry->IsFolder() || !entry->parent) {
            SetWork32(entry, 4, *counter);
            *counter += (DirBytes(entry) + kBlock - 1) / kBlock;
        }
        return;
    }
    for (FileTreeNode* c = entry->firstChild; c; c = c->next) {
        if (depth == 1 || c->IsFolder()) AssignLevelLocations(c, counter, depth - 1);
    }
}

void CUdfDvdBuilder::AssignDirectoryExtents(DirListItem* list, DWORD count, DWORD* next) {
    for (DWORD i = 0; i < count; ++i) {
        list[i].entry->firstBlock = *next;
        *next += list[i].entry->sizeLow / kBlock;
    }
}

void CUdfDvdBuilder::AssignIcbs(DirListItem* listA, DirListItem* listB, DWORD dirCount) {
    FileTreeNode* root = m_tree->GetRoot();
    DWORD running = m_icbStart;
    m_uniqueCounter = 16;
    const int maxDepth = MaxDepth(root, 0) + 1;
    for (int d = 0; d <= maxDepth; ++d) AssignLevelLocations(root, &running, d);
    if (m_sectorType == fs::kSectorUdfBridge && m_bridge && listA) {
        running = m_isoStart + m_bridge->GetPathTableAreaSize() / kBlock;
        m_bridge->AssignPrimaryDirectoryExtents(&running, listB, dirCount);
        AssignDirectoryExtents(listA, dirCount, &running);
    } else {
        for (DWORD i = 0; listA && i < dirCount; ++i) listA[i].entry->firstBlock = DirDataBlock(listA[i].entry);
    }
}

int CUdfDvdBuilder::AssignLocations(DirListItem* listA, DirListItem* listB, DWORD dirCount, FileListItem* files,
                                    DWORD count) {
    AssignIcbs(listA, listB, dirCount);
    DWORD next = m_dataStart;
    LayoutFiles(files, count, &next);
    return MakeJumpPlan(files, count, next);
}

DWORD CUdfDvdBuilder::PlaceFiles(FileListItem* files, DWORD count, DWORD next, bool) {
    for (DWORD i = 0; i < count; ++i) {
        FileTreeNode* n = files[i].entry;
        if (!n || n->kind == kEntryEarlierSession) continue;
        n->firstBlock = n->dataBlock = next;
        next += static_cast<DWORD>(FileBlocks(n));
    }
    return next;
}

int CUdfDvdBuilder::WriteBlocks(HANDLE file, const BYTE* buffer, DWORD blocks, DWORD* counter) {
    DWORD wrote = 0;
    if (!WriteFile(file, buffer, blocks * kBlock, &wrote, nullptr) || wrote != blocks * kBlock) return fs::kErrWrite;
    *counter += blocks;
    return 0;
}

int CUdfDvdBuilder::WriteZeroBlocks(HANDLE file, DWORD upTo, DWORD* counter) {
    static const BYTE zero[kBlock] = {};
    while (*counter < upTo) {
        int rc = WriteBlocks(file, zero, 1, counter);
        if (rc != 0) return rc;
    }
    return 0;
}

int CUdfDvdBuilder::WriteLevel(HANDLE file, FileTreeNode* n, int depth, int target, DWORD* counter) {
    if (depth == target) {
        std::vector<BYTE> block(kBlock, 0);
        MakeFileEntry(block.data(), n, IcbBlock(n) - m_icbBase);
        int rc = WriteBlocks(file, block.data(), 1, counter);
        if (rc != 0 || !n->IsFolder()) return rc;
        const DWORD blocks = (DirBytes(n) + kBlock - 1) / kBlock;
        std::vector<BYTE> data(static_cast<size_t>(blocks) * kBlock, 0);
        MakeDirectoryData(data.data(), n, DirDataBlock(n) - m_icbBase);
        return WriteBlocks(file, data.data(), blocks, counter);
    }
    if (depth > target) return 0;
    for (FileTreeNode* c = n->firstChild; c; c = c->next) {
        if (depth + 1 != target && !c->IsFolder()) continue;
        int rc = WriteLevel(file, c, depth + 1, target, counter);
        if (rc != 0) return rc;
    }
    return 0;
}

int CUdfDvdBuilder::WriteUdfStructures(HANDLE file, DirListItem* listA, DirListItem* listB, DWORD dirCount,
                                       FileListItem* files, DWORD fileCount, const QKVolumeInfo* volume,
                                       DWORD bootValue, CDriverProxy*, DWORD layerFlag) {
    if (!m_tree) return fs::kErrNotFound;
    m_volume = volume;
    m_layerFlag = layerFlag;
    if (volume && volume->useTimes) m_created = volume->creationTime;
    else GetLocalTime(&m_created);
    m_placed = false;
    m_padding = 0;
    m_jump = {};
    m_straddler = nullptr;
    int rc = BuildLayout();
    // A No to a diagnostic box of the layout cancels the build.
    fs::ClearDiagnosticCancel();
    if (rc == 0) rc = AssignLocations(listA, listB, dirCount, files, fileCount);
    if (rc == 0 && fs::DiagnosticCancelled()) rc = fs::kErrCancelled;
    if (rc == 0 && m_dvdCount) rc = BuildLayout();
    std::vector<BYTE> work;
    if (rc == 0) {
        try {
            work.assign(6 * kBlock, 0);
        } catch (...) {
            rc = fs::kErrNoMemory;
        }
    }
    DWORD counter = 16;
    BYTE* b = work.data();
    const DWORD s = GetSessionOffset();
    if (rc == 0) rc = WriteBridgeDescriptors(file, volume, bootValue, &counter);
    if (rc == 0) {
        static const char* const kIds[3] = {"BEA01", "NSR02", "TEA01"};
        for (const char* id : kIds) {
            MakeVolumeStructureDescriptor(b, id);
            if ((rc = WriteBlocks(file, b, 1, &counter)) != 0) break;
        }
    }
    for (DWORD base : {32u, 48u}) {
        if (rc == 0) rc = WriteZeroBlocks(file, base, &counter);
        if (rc != 0) break;
        std::memset(b, 0, 6 * kBlock);
        MakePrimaryVolumeDescriptor(b, base);
        MakeImplementationUseDescriptor(b + kBlock, base + 1);
        MakePartitionDescriptor(b + 2 * kBlock, base + 2);
        MakeLogicalVolumeDescriptor(b + 3 * kBlock, base + 3);
        MakeUnallocatedSpaceDescriptor(b + 4 * kBlock, base + 4);
        MakeTerminatingDescriptor(b + 5 * kBlock, base + 5);
        rc = WriteBlocks(file, b, 6, &counter);
    }
    if (rc == 0) rc = WriteZeroBlocks(file, 64, &counter);
    if (rc == 0) {
        MakeIntegrityDescriptor(b, 64);
        MakeTerminatingDescriptor(b + kBlock, 65);
        rc = WriteBlocks(file, b, 2, &counter);
    }
    if (rc == 0) rc = WriteZeroBlocks(file, 256, &counter);
    if (rc == 0) {
        MakeAnchor(b, 16, s + 32, 16, s + 48, 256);
        MakeFileSetDescriptor(b + kBlock, 0);
        MakeTerminatingDescriptor(b + 2 * kBlock, 1);
        rc = WriteBlocks(file, b, 3, &counter);
    }
    const int maxDepth = MaxDepth(m_tree->GetRoot(), 0) + 1;
    for (int d = 0; rc == 0 && d <= maxDepth; ++d) rc = WriteLevel(file, m_tree->GetRoot(), 0, d, &counter);
    if (rc == 0) rc = WriteBridgeDirectories(file, listA, listB, dirCount, &counter);
    if (rc == 0) rc = WriteZeroBlocks(file, m_dataStart, &counter);
    // The sizes always reflect the final padding, also after a failure.
    const bool placed = m_placed;
    BuildLayout();
    m_placed = placed;
    m_volume = nullptr;
    return rc;
}

int CUdfDvdBuilder::WriteBridgeDescriptors(HANDLE file, const QKVolumeInfo* volume, DWORD bootValue, DWORD* counter) {
    if (m_sectorType != fs::kSectorUdfBridge || !m_bridge) return 0;
    const DWORD s = GetSessionOffset();
    m_bridge->SetStartSector(s);
    const DWORD area = m_bridge->GetDescriptorAreaSize();
    std::vector<BYTE> descriptors(area, 0);
    int rc = m_bridge->WriteVolumeDescriptors(descriptors.data(), volume, m_tree->GetRoot(), bootValue,
                                              m_dataStart + static_cast<DWORD>(m_fileBytes / kBlock) + s);
    if (rc == 0) rc = WriteBlocks(file, descriptors.data(), area / kBlock, counter);
    return rc;
}

int CUdfDvdBuilder::WriteBridgeDirectories(HANDLE file, DirListItem* listA, DirListItem* listB, DWORD dirCount,
                                      DWORD* counter) {
    if (m_sectorType != fs::kSectorUdfBridge || !m_bridge) return 0;
    int rc = WriteZeroBlocks(file, m_isoStart, counter);
    const DWORD pt = m_bridge->GetPathTableAreaSize(), dirs = m_bridge->GetDirectoryAreaSize();
    std::vector<BYTE> area(std::max(pt, dirs), 0);
    if (rc == 0) rc = m_bridge->WritePathTables(area.data(), listA, listB, dirCount);
    if (rc == 0) rc = WriteBlocks(file, area.data(), pt / kBlock, counter);
    std::fill(area.begin(), area.end(), 0);
    if (rc == 0) rc = m_bridge->WriteDirectories(area.data(), listA, listB, dirCount);
    if (rc == 0) rc = WriteBlocks(file, area.data(), dirs / kBlock, counter);
    return rc;
}

// ---- data pass ----------------------------------------------------------------------------

void CUdfDvdBuilder::BeginFileData(BuildProgressProc callback, void* user) {
    m_progress = callback;
    m_progressUser = user;
    m_currentBlock = static_cast<DWORD>((m_imageBytes - m_fileBytes) / kBlock);
    m_jumpPadDone = false;
}

void CUdfDvdBuilder::ReportProgress(const char* name) {
    if (!m_progress) return;
    BuildProgress p{};
    p.phase = 7;
    p.step = 1;
    p.progressSectors = m_currentBlock;
    p.totalSectors = static_cast<DWORD>(m_imageBytes / kBlock);
    p.name = name;
    m_progress(&p, m_progressUser);
}

int CUdfDvdBuilder::ReadFileData(FileDataCursor* cursor, BYTE* buffer, DWORD capacity, DWORD* filled,
                                 FileListItem* files, DWORD count) {
    if (!cursor || !buffer || !filled) return fs::kErrReadImage;
    std::memset(buffer, 0, static_cast<size_t>(capacity) * kBlock);
    DWORD done = 0;
    const DWORD lastBlock = static_cast<DWORD>(m_imageBytes / kBlock) - 1;
    while (done < capacity && cursor->index < count) {
        FileTreeNode* n = files[cursor->index].entry;
        if (!n || n->kind == kEntryEarlierSession || n->Size() == 0) {
            ++cursor->index;
            continue;
        }
        // Zero blocks where the layout leaves room before the file (DVD-Video gaps and the
        // layer-break padding).
        const bool jump = m_jumpMode && m_jump.recordedEnd;
        if (jump && !m_jumpPadDone && m_jump.padding && m_currentBlock >= m_jump.paddingPosition) {
            // Layer jump: the padding before the first file of the layer-1 part.
            const DWORD owed = m_jump.paddingPosition + m_jump.padding - m_currentBlock;
            const DWORD gap = std::min(owed, capacity - done);
            done += gap;
            m_currentBlock += gap;
            if (gap == owed) m_jumpPadDone = true;
            if (done == capacity) break;
        }
        if (!jump && !cursor->file && cursor->delivered == 0 && cursor->spare == 0 && m_currentBlock < n->firstBlock) {
            const DWORD gap = std::min(n->firstBlock - m_currentBlock, capacity - done);
            done += gap;
            m_currentBlock += gap;
            if (done == capacity) break;
        }
        if (!cursor->file) {
            cursor->file = CreateFileA(n->sourcePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
            if (cursor->file == INVALID_HANDLE_VALUE) {
                cursor->file = nullptr;
                return fs::kErrSourceOpen;
            }
        }
        // The delivered byte count of the current file is 64-bit: low half and spare.
        const ULONGLONG sent = (static_cast<ULONGLONG>(cursor->spare) << 32) | cursor->delivered;
        const ULONGLONG left = n->Size() - sent;
        const ULONGLONG room = static_cast<ULONGLONG>(capacity - done) * kBlock;
        const ULONGLONG want = std::min(left, room);
        BYTE* at = buffer + static_cast<size_t>(done) * kBlock;
        ULONGLONG got = 0;
        while (got < want) {
            DWORD chunk = static_cast<DWORD>(std::min<ULONGLONG>(want - got, 1u << 30)), n2 = 0;
            if (!ReadFile(cursor->file, at + got, chunk, &n2, nullptr) || n2 == 0) {
                CloseHandle(cursor->file);
                cursor->file = nullptr;
                return fs::kErrSourceRead;
            }
            got += n2;
        }
        const DWORD blocks = static_cast<DWORD>((want + kBlock - 1) / kBlock);
        done += blocks;
        m_currentBlock += blocks;
        ReportProgress(n->name);
        if (want < left) {
            const ULONGLONG now = sent + want;
            cursor->delivered = static_cast<DWORD>(now);
            cursor->spare = static_cast<DWORD>(now >> 32);
            break;
        }
        CloseHandle(cursor->file);
        cursor->file = nullptr;
        cursor->delivered = cursor->spare = 0;
        ++cursor->index;
    }
    if (m_jumpMode && m_jump.recordedEnd) {
        // Layer jump: the rest of the recorded end is anchors, each naming its own disc address.
        const DWORD s = GetSessionOffset();
        while (done < capacity && cursor->index >= count && m_currentBlock < m_jump.recordedEnd) {
            const DWORD b = m_currentBlock;
            const DWORD where = b < m_jump.layer0End ? b + s : b + m_jump.jumpTarget - m_jump.layer0End;
            MakeAnchor(buffer + static_cast<size_t>(done) * kBlock, 16, s + 32, 16, s + 48, where);
            ++done;
            ++m_currentBlock;
            ReportProgress("");
        }
    } else if (done < capacity && cursor->index >= count && m_currentBlock <= lastBlock) {
        // Whatever the layout still holds before the closing anchor is zeros.
        const DWORD gap = std::min(lastBlock - m_currentBlock, capacity - done);
        done += gap;
        m_currentBlock += gap;
        if (done < capacity && m_currentBlock == lastBlock) {
            const DWORD s = GetSessionOffset();
            MakeAnchor(buffer + static_cast<size_t>(done) * kBlock, 16, s + 32, 16, s + m_reserveLocation,
                       lastBlock + (m_physicalIcbs ? 0 : s));
            ++done;
            ++m_currentBlock;
        }
    }
    *filled = done;
    return 0;
}

// ---- deferred blocks ------------------------------------------------------------------------

int CUdfDvdBuilder::OpenDeferredBlocks(const char* path) {
    CloseDeferredBlocks();
    m_deferred = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                             nullptr);
    m_deferredCounter = 0;
    return m_deferred == INVALID_HANDLE_VALUE ? fs::kErrOpenImage : 0;
}

int CUdfDvdBuilder::ReadDeferredBlocks(DWORD* first, BYTE* buffer, DWORD count, DWORD* read) {
    if (m_deferred == INVALID_HANDLE_VALUE || !buffer) return fs::kErrReadImage;
    if (first) *first = m_deferredCounter;
    DWORD got = 0;
    if (!ReadFile(m_deferred, buffer, count * kBlock, &got, nullptr) || got != count * kBlock) return fs::kErrReadImage;
    m_deferredCounter += count;
    if (read) *read = count;
    return 0;
}

int CUdfDvdBuilder::CloseDeferredBlocks() {
    if (m_deferred != INVALID_HANDLE_VALUE) CloseHandle(m_deferred);
    m_deferred = INVALID_HANDLE_VALUE;
    return 0;
}
