// ISO 9660 builder (with El Torito floppy-emulation boot and the CD-ROM XA form) and the
// shared machinery of the Joliet builder, which adds a second, UCS-2 hierarchy.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "burnengine/image/fs/fsbuilder.h"

class CIsoBuilder : public CFsBuilder {
public:
    CIsoBuilder();

    void SetFileTree(CFileTree* tree) override { m_tree = tree; }
    int BuildLayout() override;
    void SetMarkMode(DWORD mode) override { m_markMode = mode; }
    int BuildBridgeLayout() override;
    void AssignPrimaryDirectoryExtents(DWORD* runningSector, DirListItem* list, DWORD count) override;
    DWORD GetDescriptorAreaSize() override;
    DWORD GetPathTableAreaSize() override;
    DWORD GetDirectoryAreaSize() override;
    ULONGLONG GetFileDataSize() override;
    ULONGLONG GetImageSize() override;
    DWORD GetPathTableSector() override { return m_ptSector[0]; }
    DWORD GetDirectorySector() override { return m_dirSector[0]; }
    DWORD GetFileDataSector() override { return m_dataSector; }
    void SetStartSector(DWORD sector) override { m_start = sector; }
    int WriteVolumeDescriptors(BYTE* buffer, const QKVolumeInfo* volume, FileTreeNode* root,
                               DWORD bootValue, DWORD volumeSizeOverride) override;
    int WritePathTables(BYTE* buffer, DirListItem* listA, DirListItem* listB, DWORD count) override;
    int WriteDirectories(BYTE* buffer, DirListItem* listA, DirListItem* listB, DWORD count) override;
    void BeginFileData(BuildProgressProc callback, void* user) override;
    int ReadFileData(FileDataCursor* cursor, BYTE* buffer, DWORD capacity, DWORD* filled,
                     FileListItem* files, DWORD fileCount) override;
    void EndFileData() override {}
    ULONGLONG Unused20() override { return 0; }
    int WriteUdfStructures(HANDLE, DirListItem*, DirListItem*, DWORD, FileListItem*, DWORD,
                           const QKVolumeInfo*, DWORD, CDriverProxy*, DWORD) override {
        return 0;
    }
    DWORD GetSectorSize() override { return m_sectorType != 0 ? 2336 : 2048; }
    DWORD GetSubheaderSize() override { return m_sectorType != 0 ? 8 : 0; }
    DWORD GetSectorType() override { return m_sectorType; }
    void SetSectorType(DWORD type) override { m_sectorType = type; }
    int HasJolietNames() override { return 0; }
    ULONGLONG BytesToSectors(ULONGLONG bytes) override { return bytes / GetSectorSize(); }
    ULONGLONG SectorsToBytes(ULONGLONG count) override { return count * GetSectorSize(); }
    void Reset(DWORD, DWORD) override {}

    void SetXaFileNumber(BYTE number) { m_xaFileNumber = number; }
    // The boot catalogue entry of the current layout (its data is built here, in memory,
    // never read from or written to the entry's source file), or none.
    const FileTreeNode* GetBootCatalogNode() const { return m_bootCatalog; }
    // The name an entry bears in the primary (or, with joliet, the Joliet) hierarchy of
    // the current layout, without the ";1" of files; Joliet names as UCS-2 big-endian.
    std::string GetWrittenName(const FileTreeNode* node, bool joliet) const;

protected:
    enum View { kViewLong = 0, kViewShort = 1, kViewJoliet = 2 };
    explicit CIsoBuilder(bool joliet);

    int Layout(bool bridge);
    View PrimaryView() const { return m_joliet ? kViewShort : kViewLong; }
    static FileTreeNode* FirstChild(View v, const FileTreeNode* n) {
        return v == kViewShort ? n->shortFirstChild : n->firstChild;
    }
    static FileTreeNode* Next(View v, const FileTreeNode* n) { return v == kViewShort ? n->shortNext : n->next; }
    static DWORD DirExtent(View v, const FileTreeNode* n) { return v == kViewShort ? n->primaryExtent : n->firstBlock; }
    static DWORD DirSize(View v, const FileTreeNode* n) { return v == kViewShort ? n->primarySize : n->sizeLow; }
    bool Included(const FileTreeNode* n) const { return !(m_markMode == 1 && (n->attributes & kAttrMarked)); }
    std::string DefaultName(View v, const FileTreeNode* n) const;
    std::string Name(View v, const FileTreeNode* n) const;
    size_t NameLimit(View v, bool file) const;
    void FitNames(View v, const FileTreeNode* dir);
    int SizeDirectory(View v, int h, FileTreeNode* dir, bool countData);
    size_t WriteRecord(BYTE* area, size_t pos, const std::string& name, DWORD extent, DWORD size,
                       const FileTreeNode* node) const;
    void WriteDirectoryExtent(View v, BYTE* area, const FileTreeNode* dir, const FileTreeNode* parent) const;
    void WritePathTable(View v, int h, BYTE* buffer, const DirListItem* list, DWORD count) const;
    void WritePrimaryDescriptor(BYTE* s, const QKVolumeInfo* volume, const FileTreeNode* root,
                                DWORD volumeSize) const;
    void WriteJolietDescriptor(BYTE* s, const QKVolumeInfo* volume, const FileTreeNode* root,
                               DWORD volumeSize) const;
    void WriteBootRecord(BYTE* s) const;
    void MakeBootCatalog(BYTE* out) const;
    DWORD FileExtent(const FileTreeNode* n) const;
    int ToOutputForm(BYTE* buffer, DWORD sectors, const std::vector<BYTE>& flags, DWORD areaClass);

    bool m_joliet;
    CFileTree* m_tree = nullptr;
    DWORD m_markMode = 0;
    BYTE m_xaFileNumber = 0;
    DWORD m_start = 0;
    DWORD m_sectorType = 0;
    bool m_bridge = false;
    DWORD m_descBytes = 3 * 2048;
    DWORD m_ptBytes[2] = {0, 0};   // one table, unrounded: primary, Joliet
    DWORD m_ptArea[2] = {0, 0};    // both tables, each rounded up to 2048
    DWORD m_dirArea[2] = {0, 0};
    ULONGLONG m_fileData = 0;
    ULONGLONG m_image = 0;
    DWORD m_ptSector[2] = {0, 0};
    DWORD m_dirSector[2] = {0, 0};
    DWORD m_dataSector = 0;
    BuildProgressProc m_progressProc = nullptr;
    void* m_progressUser = nullptr;
    DWORD m_progress = 0;
    FileTreeNode* m_bootImage = nullptr;
    FileTreeNode* m_bootCatalog = nullptr;
    // Names that had to be shortened to fit their hierarchy, by view.
    std::unordered_map<const FileTreeNode*, std::string> m_fitted[3];
};
