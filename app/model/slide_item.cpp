#include "app/model/slide_item.h"

#include <ctime>
#include <random>

#include "app/base/multi_util.h"
#include "platform/kernel/fileapi.h"

int CSlideItem::Set(SlideItemRecord r) {
    m_strPath = r.picturePath;
    m_caption = r.caption;
    m_nAnchorX = r.anchorX;
    m_nAnchorY = r.anchorY;
    TempThumbnailFile = r.tempThumbnailPath;
    m_nFitMode = r.fitMode;
    return 1;
}

int CSlideItem::SetThumbnail(const CDIB* picture, const CDIB* frame) {
    if (!picture || !frame || !picture->IsValid() || !frame->IsValid()) return 0;
    CDIB made;
    if (!frame->CopyTo(&made)) return 0;
    made.Paste(picture, nullptr, kThumbnailPictureX, kThumbnailPictureY);
    return made.CopyTo(&m_thumbnail) ? 1 : 0;
}

void CSlideItem::DrawThumbnail(HDC dc, const RECT& d, const RECT& s) const {
    if (m_thumbnail.IsValid()) m_thumbnail.Draw(dc, d.left, d.top, d.right, d.bottom, s.left, s.top, s.right, s.bottom);
}

int CSlideItem::SaveThumbnail() {
    if (!m_thumbnail.IsValid() || TempThumbnailFile.IsEmpty()) return 0;
    return m_thumbnail.SaveBMP(TempThumbnailFile) ? 1 : 0;
}

int CSlideItem::EnsureThumbnail() {
    if (m_thumbnail.IsValid()) return 1;
    return !TempThumbnailFile.IsEmpty() && m_thumbnail.Load(TempThumbnailFile) ? 1 : 0;
}

int CSlideItem::ExportThumbnail(const CString& path) {
    int written = 0;
    if (m_thumbnail.IsValid()) {
        written = m_thumbnail.SaveBMP(path) ? 1 : 0;
    } else {
        CDIB scratch;
        if (!TempThumbnailFile.IsEmpty() && scratch.Load(TempThumbnailFile)) written = scratch.SaveBMP(path) ? 1 : 0;
    }
    if (written) ThumbnailFile = path;
    return written;
}

int CSlideItem::ImportThumbnail(const CString& path) {
    if (path.IsEmpty() || !m_thumbnail.Load(path)) return 0;
    ThumbnailFile = path;
    return 1;
}

void CSlideItem::Delete() {
    if (!TempThumbnailFile.IsEmpty() && N_MultiUtil::PathExists(TempThumbnailFile)) ::DeleteFileW(TempThumbnailFile);
    delete this;
}

CString MakeSlideTempThumbnailPath(const CString& workFolder) {
    CString folder = workFolder;
    folder.TrimRight(L"\\/");
    if (folder.IsEmpty()) return CString();
    static std::random_device device;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const unsigned long long part = (static_cast<unsigned long long>(device()) << 32) ^ device();
        CString path;
        path.Format(L"%ls\\Tmp%lld_%016llx.tmp", folder.GetString(), static_cast<long long>(std::time(nullptr)), part);
        // Taking the name by creating the file: two slides never share one.
        HANDLE h = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h);
            return path;
        }
        if (!N_MultiUtil::PathExists(folder)) break;
    }
    return CString();
}
