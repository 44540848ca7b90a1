// UDF 2.50 volume builder for BD data discs (and DVD media when the library asks for 2.50):
// the UDF 1.02 builder's descriptor code at revision 2.50, with every file entry and
// directory inside a metadata file (metadata partition map, mirror file, optional metadata
// bitmap and unallocated space bitmap), file data described by long allocation
// descriptors, and the volume rounded up to whole 32-block units.
#pragma once

#include "burnengine/image/fs/udfbuilder.h"

namespace udf {
constexpr DWORD kBdIcbStart = 322;
constexpr DWORD kBdPartitionStart = 288;
constexpr DWORD kBdUnit = 32;
constexpr DWORD kMinMetadataBlocks = 2048;
}  // namespace udf

class CUdfBdBuilder : public CUdfDvdBuilder {
public:
    CUdfBdBuilder();
    ~CUdfBdBuilder() override;

    // ---- CFsBuilder ----
    int BuildLayout() override;
    int WriteUdfStructures(HANDLE file, DirListItem* listA, DirListItem* listB, DWORD dirCount,
                           FileListItem* files, DWORD fileCount, const QKVolumeInfo* volume,
                           DWORD bootValue, CDriverProxy* drive, DWORD layerFlag) override;

    // ---- descriptors of revision 2.50 ----
    DWORD MakeFileEntry(BYTE* out, FileTreeNode* entry, DWORD tagLocation) const override;
    DWORD MakeExtendedAttributes(BYTE* out, DWORD tagLocation) const override;
    DWORD MakeBdPartitionDescriptor(BYTE* out, DWORD location) const;
    DWORD MakeBdLogicalVolumeDescriptor(BYTE* out, DWORD location) const;
    DWORD MakeBdIntegrityDescriptor(BYTE* out, DWORD location) const;
    // File type 250 (metadata), 251 (mirror) or 252 (metadata bitmap).
    DWORD MakeMetadataFileEntry(BYTE* out, BYTE fileType, DWORD tagLocation) const;

    // ---- requests set by the data track (copied in at the start of every metadata pass) ----
    void SetMetadataBitmapRequest(int on) { m_metaBitmapRequest = on != 0; }
    void SetSpaceBitmapRequest(int on) { m_spaceBitmapRequest = on != 0; }
    void SetAccessTypeRequest(DWORD type) { m_accessRequest = type == 4 ? 4 : 1; }
    // The data track's close flag: real-time mode on rewritable media.
    void SetRealTimeMode(int on) { m_realTime = on != 0; }

    // ---- layout figures ----
    int GetDiscKind() const { return m_discKind; }  // 0 plain, 1 BDAV, 3 real-time
    DWORD GetMetadataFileBlocks() const { return m_metaFileBlocks; }
    DWORD GetUsedMetadataBlocks() const { return m_usedMetaBlocks; }
    DWORD GetMetadataContentStart() const { return m_metaContentStart; }
    DWORD GetEndPadding() const { return m_endPadding; }
    DWORD GetMetadataBitmapBlocks() const { return m_metaBitmapBlocks; }
    DWORD GetSpaceBitmapBlocks() const { return m_spaceBitmapBlocks; }
    DWORD GetAccessType() const { return m_accessType; }
    DWORD GetFreePhysicalBlocks() const { return m_freePhysical; }

    // ---- the metadata file read again for the write engine ----
    int OpenMetadataSource(const char* path);
    int ReadMetadataSource(DWORD* firstBlock, BYTE* buffer, DWORD count, DWORD* read);
    int CloseMetadataSource();
    ULONGLONG GetMetadataBytes() const {
        return m_usedMetaBlocks >= 2 ? static_cast<ULONGLONG>(m_usedMetaBlocks - 2) * udf::kBlock : 0;
    }
    void SetMetadataValue(DWORD value) { m_metadataValue = value; }

protected:
    int AssignLocations(DirListItem* listA, DirListItem* listB, DWORD dirCount, FileListItem* files,
                        DWORD count) override;

private:
    int Lay(DWORD extraSpaceBitmapBlocks);
    void DetectDiscKind();
    DWORD PartitionBlocks() const;  // image blocks − 289 + S
    DWORD MetadataFileLocation() const;
    // The unallocated space bitmap (descriptor and bits) and its count of free blocks.
    void BuildSpaceBitmap(std::vector<BYTE>& out, DWORD* freeBlocks) const;
    void BuildMetadataBitmap(std::vector<BYTE>& out) const;

    bool m_metaBitmapRequest = false, m_spaceBitmapRequest = false;
    DWORD m_accessRequest = 1;
    bool m_metaBitmap = false, m_spaceBitmap = false;
    DWORD m_accessType = 1;
    bool m_realTime = false;
    int m_discKind = 0;
    DWORD m_metaFileBlocks = 0;   // M
    DWORD m_usedMetaBlocks = 0;   // U
    DWORD m_metaContentStart = udf::kBdIcbStart - 2;
    DWORD m_metaBitmapBlocks = 0;   // B1
    DWORD m_spaceBitmapBlocks = 0;  // B2
    DWORD m_endPadding = 0;
    DWORD m_freePhysical = 0;
    FileListItem* m_fileList = nullptr;
    DWORD m_fileCount = 0;
    HANDLE m_metaSource = INVALID_HANDLE_VALUE;
    DWORD m_metaCounter = 0;
    DWORD m_metadataValue = 0;
};
