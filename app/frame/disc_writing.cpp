// The drive manager's write path (an authored DVD-Video folder set, extra folders and an
// imported project's data folders to a disc or an image) and the reading-drive manager's
// track reading.
#include <string>

#include "app/dialogs/progress_dlg.h"
#include "app/frame/drive_manager.h"
#include "app/frame/sys_settings.h"
#include "app/frame/vexo_proj_file.h"
#include "app/resources/frame_ids.h"
#include "platform/base/codepage.h"
#include "platform/kernel/drivetable.h"

namespace {

// The folder that holds a file: everything before its last separator.
CString FolderOf(const CString& path) {
    int cut = -1;
    for (int i = 0; i < path.GetLength(); ++i)
        if (path[i] == L'\\' || path[i] == L'/') cut = i;
    if (cut < 0) return CString();
    return path.Left(cut == 0 ? 1 : cut);
}

constexpr ULONGLONG kBlockBytes = 2048;
// The bytes of a volume identifier (the library's record keeps them with a terminator).
constexpr size_t kVolumeLabelBytes = 32;

}  // namespace

int CDriveManager::FinishWrite(int code, DWORD track) {
    m_lib.QKDeleteTrack(m_hLib, track);
    DestroyProgress();
    return code;
}

std::string CDriveManager::VolumeLabelOf(const CString& discName) {
    CString name = discName;
    name.Trim();
    std::string label;
    // Whole characters only: each is converted alone and kept while the label stays within
    // the 32 bytes of a volume identifier.
    for (int i = 0; i < name.GetLength(); ++i) {
        const wchar_t c[2] = {name[i], 0};
        char bytes[8] = {};
        const int n = ::WideCharToMultiByte(CP_ACP, 0, c, 1, bytes, sizeof bytes, nullptr, nullptr);
        if (n <= 0) continue;
        if (label.size() + static_cast<size_t>(n) > kVolumeLabelBytes) break;
        label.append(bytes, static_cast<size_t>(n));
    }
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
}

int CDriveManager::WriteDisc(CString audioFolder, CString videoFolder, CString extraFolder,
                             CString tempFolder, CString projectFile, CString imageFile, CString discName) {
    CSysSettings* settings = CSysSettings::GetInstance();
    m_pProgress = new CProgressDlg(nullptr);
    m_pProgress->Create(nullptr, FALSE);

    QKWriteParam param{};
    param.mode = 1;
    param.flags = 0x08;
    if (m_bVerify) param.flags |= 0x01;
    if (m_bCompare) param.flags |= 0x02;
    if (settings && settings->m_bShutDown) param.flags |= 0x04;
    if (m_bHDBurn) param.flags |= 0x10;

    auto failed = [this] {
        ShowLibError();
        return FinishWrite(6, 1);
    };
    char path[MAX_PATH] = {};
    auto addFolder = [&](const CString& folder) {
        ToLibraryPath(folder, path);
        return m_lib.QKAddFile(m_hLib, "", path);
    };

    const BOOL toImage = settings && settings->m_bImageFile;
    // Disc at once is a recorder's way of writing, which the library grants only for a
    // selected recorder that offers it; an image file written with no recorder at all needs
    // no writing mode (the image's layout does not depend on it).
    const BOOL recorderMode = !toImage || m_nDriveCount > 0;
    if (!m_lib.QKAddTrack(m_hLib, 1, nullptr, nullptr)) return failed();
    if (!m_lib.QKSetLgType(m_hLib, 0) || !m_lib.QKSetPyType(m_hLib, 3) ||
        (recorderMode && !m_lib.QKSetDAOorTAO(m_hLib, 1)) ||
        !m_lib.QKSetOnTheFly(m_hLib, static_cast<DWORD>(m_bOnTheFly)))
        return failed();
    const std::string label = VolumeLabelOf(discName);
    if (!label.empty() && !m_lib.QKSetVolume(m_hLib, label.c_str())) return failed();
    if (!addFolder(audioFolder) || !addFolder(videoFolder)) return failed();
    if (settings && settings->m_nPictureBackup != 0 && !extraFolder.IsEmpty() &&
        !addFolder(extraFolder))
        return failed();

    CVexoProjFile project;
    if (!projectFile.IsEmpty() && project.Load(projectFile)) {
        int count = 0;
        if (project.GetNumberOfData(count) && count > 0) {
            for (int i = 0; i < count; ++i) {
                CString data;
                project.GetData(i, data);
                if (!addFolder(data)) return failed();
            }
        }
    }

    ToLibraryPath(tempFolder, path);
    if (!m_lib.QKSetTempFolder(m_hLib, path)) return failed();
    DWORD total = 0;
    if (!m_lib.QKGetTotalSize(m_hLib, &total)) return failed();

    if (toImage) {
        if (imageFile.IsEmpty()) return FinishWrite(7, 1);
        // The free space of the image file's own folder; the total counts 2,048-byte blocks.
        // The path's first two characters name no volume here ("/ho" of a home folder), and a
        // folder may lie on another volume than its root: the plain drive test would check
        // the wrong volume and let a write that cannot fit begin.
        ULARGE_INTEGER available{}, size{}, freeBytes{};
        const CString folder = FolderOf(imageFile);
        if (folder.IsEmpty() || !::GetDiskFreeSpaceExW(folder, &available, &size, &freeBytes) ||
            freeBytes.QuadPart < static_cast<ULONGLONG>(total) * kBlockBytes)
            return FinishWrite(4, 1);
    } else {
        ULONGLONG capacity = m_discInfo.freeBlocks;
        if (m_bHDBurn && TestDriveFeatureBit()) capacity *= 2;
        if (total > capacity) return FinishWrite(4, 1);
    }

    if (m_nSpeed == 0)
        m_lib.QKSetForceSpeed(m_hLib, 1);
    else if (m_nSpeed == 1)
        m_lib.QKSetForceSpeed(m_hLib, 0);

    if (toImage) {
        char image[MAX_PATH] = {};
        if (::WideCharToMultiByte(CP_ACP, 0, imageFile, -1, image, MAX_PATH, nullptr, nullptr) == 0)
            image[0] = 0;
        image[MAX_PATH - 1] = 0;
        if (!m_lib.QKCreateImg(m_hLib, image)) return failed();
    } else {
        // The library ignores a cancel during the write pass unless the client allows it;
        // allowed here, so the progress window's Cancel stops the write (the library then
        // reports error 16 and leaves the disc as far as it got).
        m_lib.QKSetCancelEnable(m_hLib, 1);
        const BOOL written = m_lib.QKWriteCD(m_hLib, &param);
        m_lib.QKSetCancelEnable(m_hLib, 0);
        if (!written) return failed();
    }
    return FinishWrite(0, 1);
}

// ---- track reading -------------------------------------------------------------------------

int CDriveManagerRom::RipTracks(DRIVEENTRY* entries, int count, CString caption) {
    m_pProgress = new CProgressDlg(nullptr);
    m_pProgress->Create(nullptr, TRUE);
    m_pProgress->SetCaption(caption, FALSE);
    CString ripping;
    ripping.LoadString(IDS_FRAME_STATUS_RIPPING);
    bool cancelled = false;
    for (int i = 0; i < count; ++i) {
        DRIVEENTRY& entry = entries[i];
        // A confirmed cancel leaves its request set; a click not yet picked up by a step
        // shows in the poll.
        if (cancelled || m_pProgress->PollCancel() || m_pProgress->m_bCancelRequested) {
            cancelled = true;
            entry.bDone = FALSE;
            continue;
        }
        m_pProgress->SetPos(count > 0 ? i * 100 / count : 0);
        const int length = ::MultiByteToWideChar(CP_ACP, 0, entry.szTitle, -1, nullptr, 0);
        std::wstring title(length > 0 ? static_cast<size_t>(length) : 1u, L'\0');
        if (length > 0) ::MultiByteToWideChar(CP_ACP, 0, entry.szTitle, -1, title.data(), length);
        m_strSubCaption = ripping + L" \"" + CString(title.c_str()) + L"\"";
        entry.bDone = ReadTrack(&entry) == 0 ? TRUE : FALSE;
    }
    DestroyProgress();
    m_bReading = FALSE;
    return 0;
}

int CDriveManagerRom::ReadTrack(DRIVEENTRY* entry) {
    bool ownWindow = false;
    if (m_pProgress) {
        m_bReading = TRUE;
    } else {
        m_pProgress = new CProgressDlg(nullptr);
        m_pProgress->Create(nullptr, FALSE);
        ownWindow = true;
    }
    // A window made for this read goes on every way out, failures too: left behind it would
    // stay on screen and the next read would take it for a caller's window.
    QKTrackInfo info{};
    if (!m_lib.QKGetTrackInfoROM(m_hLib, static_cast<DWORD>(entry->nTrack), &info)) {
        if (ownWindow) DestroyProgress();
        return 2;
    }
    if (!m_lib.QKReadCDROM(m_hLib, info.start, info.length, entry->szPath, 0, 0)) {
        ShowLibError();
        if (ownWindow) DestroyProgress();
        return 6;
    }
    if (ownWindow) DestroyProgress();
    return 0;
}
