/*
 * Keeps a slide's small strip picture in memory and on disk, with a running total of the bytes
 * such pictures take across all slides. The picture is composed from a frame, loaded from the
 * temporary file or imported from a project file, and each of these paths recounts it so that the
 * total stays right. The import checks a file's header and the shared budget before it reads the
 * pixels. A slide's temporary file name is claimed on disk, and that file goes when the slide is
 * deleted through its own method.
 */
#include "app/model/slide_item.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "app/base/multi_util.h"
#include "platform/kernel/fileapi.h"

namespace {

// Sum of m_countedBytes over all living slides; each slide adds and takes off only its own share.
std::atomic<size_t> g_heldThumbnailBytes{0};

uint32_t Le32At(const BYTE* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// What a thumbnail file declares, read from its first bytes alone: 1 for a BMP of at most
// kLargestThumbnailSide a side and kLargestThumbnailFile bytes (its decoded size in *bytes),
// 0 for no file, -1 for any other file.
int CheckThumbnailFile(const CString& path, size_t* bytes) {
    HANDLE h = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A file that exists but can't be opened, such as one locked by another program, counts as
    // refused rather than missing.
    if (h == INVALID_HANDLE_VALUE) return N_MultiUtil::PathExists(path) ? -1 : 0;
    BYTE head[26] = {};
    DWORD got = 0;
    LARGE_INTEGER size{};
    const bool read = ::ReadFile(h, head, sizeof head, &got, nullptr) && ::GetFileSizeEx(h, &size);
    ::CloseHandle(h);
    if (!read || got < sizeof head || size.QuadPart > kLargestThumbnailFile) return -1;
    if (!((head[0] == 'B' && head[1] == 'M') || (head[0] == 'M' && head[1] == 'B'))) return -1;
    // A BMP header keeps its width at byte 18 and its height at byte 22, both signed. A negative
    // height only marks top-down rows, so 88 by -90 passes and gives 88 * 90 * 4 = 31680 bytes.
    const long long width = static_cast<int32_t>(Le32At(head + 18));
    const long long height = std::llabs(static_cast<int32_t>(Le32At(head + 22)));
    if (width <= 0 || height <= 0 || width > kLargestThumbnailSide || height > kLargestThumbnailSide) return -1;
    *bytes = static_cast<size_t>(width * height * 4);
    return 1;
}

}  // namespace

CSlideItem::~CSlideItem() { g_heldThumbnailBytes -= m_countedBytes; }

size_t CSlideItem::HeldThumbnailBytes() { return g_heldThumbnailBytes.load(); }

// Must run after any change to m_thumbnail. It swaps the share counted last time for the present
// one, so repeated calls without a change leave the total as it was.
void CSlideItem::CountThumbnail() {
    const size_t now =
        m_thumbnail.IsValid() ? static_cast<size_t>(m_thumbnail.GetWidth()) * m_thumbnail.GetHeight() * 4 : 0;
    // Added before the old share is taken off, so a reader on another thread may briefly see too
    // much but not too little.
    g_heldThumbnailBytes += now;
    g_heldThumbnailBytes -= m_countedBytes;
    m_countedBytes = now;
}

void CSlideItem::FreeThumbnail() {
    m_thumbnail.Free();
    CountThumbnail();
}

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
    // Composed in a local copy, which leaves the caller's frame untouched and the held thumbnail
    // in place until the new one is complete.
    CDIB made;
    if (!frame->CopyTo(&made)) return 0;
    made.Paste(picture, nullptr, kThumbnailPictureX, kThumbnailPictureY);
    const int copied = made.CopyTo(&m_thumbnail) ? 1 : 0;
    CountThumbnail();
    return copied;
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
    const int loaded = !TempThumbnailFile.IsEmpty() && m_thumbnail.Load(TempThumbnailFile) ? 1 : 0;
    // Counted even after a failed load, since the count follows whatever the picture now holds.
    CountThumbnail();
    return loaded;
}

int CSlideItem::ExportThumbnail(const CString& path) {
    int written = 0;
    if (m_thumbnail.IsValid()) {
        written = m_thumbnail.SaveBMP(path) ? 1 : 0;
    } else {
        // A scratch picture keeps a freed thumbnail freed, so exporting adds nothing to the held
        // total.
        CDIB scratch;
        if (!TempThumbnailFile.IsEmpty() && scratch.Load(TempThumbnailFile)) written = scratch.SaveBMP(path) ? 1 : 0;
    }
    if (written) ThumbnailFile = path;
    return written;
}

int CSlideItem::ImportThumbnail(const CString& path) {
    if (path.IsEmpty()) return kThumbnailMissing;
    size_t bytes = 0;
    const int found = CheckThumbnailFile(path, &bytes);
    if (found <= 0) return found < 0 ? kThumbnailRefused : kThumbnailMissing;
    // This slide's own bytes are left out because the import would replace them; a sum exactly
    // equal to the budget still fits.
    if (HeldThumbnailBytes() - m_countedBytes + bytes > kThumbnailBudgetBytes) {
        ThumbnailFile = path;
        return kThumbnailLeft;
    }
    // Read as the BMP it declares to be, whatever its name.
    std::vector<BYTE> file(static_cast<size_t>(kLargestThumbnailFile) + 1);
    HANDLE h = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return kThumbnailRefused;
    DWORD got = 0;
    const BOOL read = ::ReadFile(h, file.data(), static_cast<DWORD>(file.size()), &got, nullptr);
    ::CloseHandle(h);
    constexpr size_t kFileHeader = 14;
    // The buffer is one byte longer than the limit, so a file that grew after the header check
    // shows up as too long. The picture data starts after the 14-byte file header.
    if (!read || got <= kFileHeader || got > static_cast<DWORD>(kLargestThumbnailFile) ||
        !m_thumbnail.CreateFromPackedDIBChecked(file.data() + kFileHeader, got - kFileHeader))
        return kThumbnailRefused;
    CountThumbnail();
    ThumbnailFile = path;
    return kThumbnailRead;
}

// The slide must have been created with new, and no pointer to it may be used afterwards.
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
        // Taking the name by creating the file: two slides never share one (with a number below
        // 255 beside the second, two slides added in one second could share a name, and the
        // later thumbnail would overwrite the earlier, or one slide's deletion remove both).
        HANDLE h = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h);
            return path;
        }
        // Without the folder no further name could succeed; otherwise a taken name just leads to
        // another try.
        if (!N_MultiUtil::PathExists(folder)) break;
    }
    return CString();
}
