#include "app/wizard/ez_cd_titles.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "app/dialogs/message_dlg.h"
#include "app/frame/drive_manager.h"
#include "app/frame/sys_settings.h"
#include "app/resources/resource_ids.h"
#include "app/wizard/ez_music_page.h"
#include "platform/audio/mmsystem.h"
#include "platform/base/codepage.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/module.h"
#include "platform/kernel/system.h"

wchar_t DriveLetterFromMask(DWORD unitMask)
{
    int bit = 0;
    for (; bit < 26; ++bit) {
        if (unitMask & 1) break;
        unitMask >>= 1;
    }
    return static_cast<wchar_t>(L'A' + bit);
}

namespace {

void StoreMsf(QKCDDBTocEntry* entry, DWORD_PTR msf)
{
    entry->minutes = MCI_MSF_MINUTE(msf);
    entry->seconds = MCI_MSF_SECOND(msf);
    entry->frames = MCI_MSF_FRAME(msf);
}

MCIERROR Status(MCIDEVICEID device, DWORD flags, DWORD item, DWORD track, DWORD_PTR* value)
{
    MCI_STATUS_PARMS status{};
    status.dwItem = item;
    status.dwTrack = track;
    const MCIERROR rc = mciSendCommandW(device, MCI_STATUS, flags, reinterpret_cast<DWORD_PTR>(&status));
    *value = status.dwReturn;
    return rc;
}

// Text of the user's code page as a wide string.
CString CdTextFromCodePage(const char* text)
{
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) return CString();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    return CString(wide.c_str());
}

}  // namespace

int ReadCdToc(QKCDDBToc* toc, const CString& drive)
{
    MCI_OPEN_PARMSW open{};
    open.lpstrDeviceType = L"cdaudio";
    open.lpstrElementName = drive.GetString();
    if (mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)) != 0) return 0;
    const MCIDEVICEID device = open.wDeviceID;
    auto fail = [device] {
        mciSendCommandW(device, MCI_CLOSE, 0, 0);
        return 0;
    };
    MCI_SET_PARMS set{};
    set.dwTimeFormat = MCI_FORMAT_MSF;
    if (mciSendCommandW(device, MCI_SET, MCI_SET_TIME_FORMAT, reinterpret_cast<DWORD_PTR>(&set)) != 0) return fail();
    DWORD_PTR value = 0;
    if (Status(device, MCI_STATUS_ITEM, MCI_STATUS_NUMBER_OF_TRACKS, 0, &value) != 0) return fail();
    const int n = static_cast<int>(value);
    if (n < 1 || n > kCddbMaxTracks) return fail();
    toc->trackCount = n;
    // Every track's start is entered, data tracks too: the disc id and the lead-out the
    // client derives from the table need the disc's real layout.
    for (int t = 1; t <= n; ++t) {
        if (Status(device, MCI_STATUS_ITEM | MCI_TRACK, MCI_STATUS_POSITION, static_cast<DWORD>(t), &value) != 0)
            return fail();
        StoreMsf(&toc->entries[t - 1], value);
    }
    if (Status(device, MCI_STATUS_ITEM | MCI_TRACK, MCI_STATUS_LENGTH, static_cast<DWORD>(n), &value) != 0)
        return fail();
    // The device gives the last track one frame short: the lead-out is its start, its length
    // and one frame.
    const QKCDDBTocEntry& last = toc->entries[n - 1];
    const int leadOut = ((MCI_MSF_SECOND(value) + (MCI_MSF_MINUTE(value) + last.minutes) * 60 + last.seconds) * 75) +
                        MCI_MSF_FRAME(value) + last.frames + 1;
    toc->entries[n].minutes = leadOut / 4500;
    toc->entries[n].seconds = leadOut / 75 % 60;
    toc->entries[n].frames = leadOut % 75;
    mciSendCommandW(device, MCI_CLOSE, 0, 0);
    return n + 1;
}

// ---- The music page's audio-CD side ----------------------------------------------------------

CString CEZWizardMusic::CddbCacheFile()
{
    CString folder = CSysSettings::GetInstance()->m_strRippingFolder;
    const int slash = std::max(folder.ReverseFind(L'\\'), folder.ReverseFind(L'/'));
    folder = slash < 0 ? CString() : folder.Left(slash);
    return folder + L"\\log.db";
}

void* CEZWizardMusic::CddbProc(int ordinal)
{
    if (!m_hCddb) m_hCddb = ::LoadLibraryW(L"cddbclient.dll");
    if (!m_hCddb) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(m_hCddb, MAKEINTRESOURCEA(ordinal)));
}

void CEZWizardMusic::OnSettings()
{
    if (auto dialog = reinterpret_cast<PFN_QKCDDBOptionDlg>(CddbProc(4))) dialog(m_hWnd);
}

void CEZWizardMusic::FillDriveList()
{
    m_pRom = CDriveManagerRom::GetInstance(nullptr);
    m_cmbDrive.ResetContent();
    int k = 0;
    for (wchar_t letter = L'A'; letter <= L'Z' && m_pRom; ++letter) {
        const wchar_t root[] = {letter, L':', L'\\', 0};
        if (::GetDriveTypeW(root) != DRIVE_CDROM) continue;
        const CString name = m_pRom->GetDriveName(k++);
        if (name.IsEmpty()) break;
        const int index = m_cmbDrive.AddString(name);
        m_cmbDrive.SetItemData(index, letter);
    }
    if (m_cmbDrive.GetCount() > 0) {
        CDriveManager* recorders = CSysSettings::GetInstance()->m_pDriveManager;
        int index = recorders ? recorders->GetSelectedDrive() : 0;
        // The recorders' choice may name a drive this list does not hold.
        if (index < 0 || index >= m_cmbDrive.GetCount()) index = 0;
        m_cmbDrive.SetCurSel(index);
        m_pRom->SelectDrive(index);
    }
}

BOOL CEZWizardMusic::ReadAudioCD()
{
    if (!m_bCdEnabled || m_bCdBusy) return TRUE;
    m_bCdBusy = TRUE;
    if (m_pFrame) m_pFrame->DisableControls();
    if (m_pRom) m_pRom->EnableCDROM(FALSE);
    CWaitCursor wait;
    m_edtAlbum.SetWindowText(L"");
    m_edtArtist.SetWindowText(L"");
    auto finish = [this](BOOL result) {
        // The buttons come back as the page they are on has them (Project only on the last).
        if (m_pFrame) {
            m_pFrame->EnableControls();
            m_pFrame->UpdateNavigation();
        }
        m_bCdBusy = FALSE;
        return result;
    };
    if (m_cmbDrive.GetCount() <= 0) return finish(FALSE);
    auto toc = std::make_unique<QKCDDBToc>();
    auto result = std::make_unique<QKCDDBResult>();
    std::memset(toc.get(), 0, sizeof(QKCDDBToc));
    std::memset(result.get(), 0, sizeof(QKCDDBResult));
    m_lstTracks.DeleteAllItems();
    CString text;
    const int selected = m_cmbDrive.GetCurSel();
    if (selected >= 0) m_cmbDrive.GetLBText(selected, text);
    if (text.GetLength() < 2) return finish(FALSE);
    const CString drive = CString(text[1]) + L":";
    const int count = ReadCdToc(toc.get(), drive);
    m_lstTracks.DeleteAllItems();
    if (count == 0) return finish(FALSE);
    const int n = count - 1;
    BOOL found = FALSE;
    if (auto query = reinterpret_cast<PFN_QKCDDBQuery>(CddbProc(5))) {
        CStringA cache(CddbCacheFile());
        found = query(m_hWnd, toc.get(), result.get(), kCddbFlagServer, cache.GetString()) != 0;
    }
    if (found) {
        m_edtAlbum.SetWindowText(CdTextFromCodePage(result->texts[0]));
        m_edtArtist.SetWindowText(CdTextFromCodePage(result->artist));
    } else {
        m_edtAlbum.SetWindowText(L"未登録アルバム");
        m_edtArtist.SetWindowText(L"未登録アーティスト");
    }
    for (int t = 1; t <= n; ++t) {
        CString row;
        if (found)
            row.Format(L"%02d_%s", t, CdTextFromCodePage(t < 100 ? result->texts[t] : "").GetString());
        else
            row.Format(L"トラック%02d", t);
        const int index = m_lstTracks.InsertItem(m_lstTracks.GetItemCount(), row);
        m_lstTracks.SetCheck(index, TRUE);
    }
    return finish(TRUE);
}

void CEZWizardMusic::QueryTitles()
{
    if (ReadAudioCD()) return;
    CString drive;
    const int selected = m_cmbDrive.GetCurSel();
    if (selected >= 0) m_cmbDrive.GetLBText(selected, drive);
    ShowMessageDlg(L"ドライブ " + drive + L"\nに音楽ＣＤが挿入されていません。", MB_OK);
}

void CEZWizardMusic::OnDriveChanged()
{
    CWaitCursor wait;
    if (m_pRom) m_pRom->SelectDrive(m_cmbDrive.GetCurSel());
    ReadAudioCD();
}

LRESULT CEZWizardMusic::OnDeviceChange(WPARAM event, LPARAM header)
{
    const auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header);
    const bool isVolume = volume && volume->dbcv_devicetype == DBT_DEVTYP_VOLUME;
    if (event == DBT_DEVICEARRIVAL) {
        if (!m_bInitialized || !isVolume) return TRUE;
        const wchar_t letter = DriveLetterFromMask(volume->dbcv_unitmask);
        const int drives = m_pRom ? static_cast<int>(m_pRom->GetDriveCount()) : 0;
        for (int i = 0; i < drives && i < m_cmbDrive.GetCount(); ++i) {
            if (static_cast<wchar_t>(m_cmbDrive.GetItemData(i)) != letter) continue;
            CWaitCursor wait;
            m_cmbDrive.SetCurSel(i);
            m_pRom->SelectDrive(i);
            ReadAudioCD();
        }
    } else if (event == DBT_DEVICEREMOVECOMPLETE) {
        OSVERSIONINFOW version{};
        version.dwOSVersionInfoSize = sizeof(version);
        if (::GetVersionExW(&version) && version.dwPlatformId == 1) return TRUE;
        if (!isVolume) return TRUE;
        const wchar_t letter = DriveLetterFromMask(volume->dbcv_unitmask);
        const int selected = m_cmbDrive.m_hWnd ? m_cmbDrive.GetCurSel() : -1;
        if (selected >= 0 && static_cast<wchar_t>(m_cmbDrive.GetItemData(selected)) == letter) {
            m_lstTracks.DeleteAllItems();
            m_edtAlbum.SetWindowText(L"");
            m_edtArtist.SetWindowText(L"");
        }
    }
    return TRUE;
}

void CEZWizardMusic::OnTrackEndLabelEdit(NMHDR* header, LRESULT* result)
{
    const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(header);
    // An empty or cancelled edit keeps the old text.
    *result = info->item.pszText && info->item.pszText[0] ? TRUE : FALSE;
}
