/*
 * Loads the burning library by ordinal, opens a handle on it and runs drive selection, disc
 * checks, erasing and error reports through that handle. GetInstance creates one writing and one
 * reading manager, and Release closes each before deleting it. Shared code such as EnumerateDrives
 * reaches the library through the Lib calls, which the reading manager routes to the ROM
 * functions. While the library works it calls back into OnLibraryEvent, which moves the progress
 * window and answers 1 to ask for a stop. Most queries name no drive, so SelectDrive has to come
 * first.
 */
#include "app/frame/drive_manager.h"

#include <cstring>

#include "app/dialogs/drive_detection_dlg.h"
#include "app/dialogs/progress_dlg.h"
#include "app/resources/frame_ids.h"
#include "platform/base/codepage.h"
#include "platform/gui/afx/afxwin.h"
#include "platform/kernel/path.h"

// Null until GetInstance succeeds. A failed Open sets the pointer back to null, so the next
// GetInstance call tries afresh.
CDriveManager* CDriveManager::s_pInstance = nullptr;
CDriveManagerRom* CDriveManagerRom::s_pRomInstance = nullptr;

namespace {

// Read when a manager opens, so a name set later affects only managers created afterwards. An
// empty name selects burnengine.dll.
CString g_libraryName;
CDriveManager::EventObserver g_observer = nullptr;

// Indexed by the status number that event 8 carries, so the order is fixed. A 0 entry loads no
// string and leaves that status with an empty caption.
const UINT kStatusIds[CDriveManager::kStatusTexts] = {
    0,
    IDS_FRAME_STATUS_TEST_SESSION,
    IDS_FRAME_STATUS_TEST_TRACK,
    IDS_FRAME_STATUS_TEST_SESSION_END,
    IDS_FRAME_STATUS_WRITE_SESSION,
    IDS_FRAME_STATUS_WRITE_TRACK,
    IDS_FRAME_STATUS_WRITE_SESSION_END,
    IDS_FRAME_STATUS_RECOVERY,
    IDS_FRAME_STATUS_ERASE,
    IDS_FRAME_STATUS_RIPPING,
    0,
    0,
    0,
    0,
    0,
    IDS_FRAME_STATUS_IMAGE,
    IDS_FRAME_STATUS_VERIFY,
    IDS_FRAME_STATUS_COMPARE,
};

// Statuses whose caption change redraws the window at once.
bool RedrawsCaption(int status) {
    switch (status) {
        case 0:
        case 2:
        case 5:
        case 7:
        case 8:
            return true;
        default:
            return status >= 11 && status <= 17;
    }
}

// F is deduced from the member, so nothing checks that the export really has that signature. A
// wrong ordinal that exists would bind without complaint and go wrong only when called.
template <class F>
bool BindOrdinal(HMODULE module, WORD ordinal, F& target) {
    target = reinterpret_cast<F>(::GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
    return target != nullptr;
}

CString FromAnsi(const char* text) {
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    // The length includes the terminator: "ABC" gives 4, an empty text gives 1 and a failed
    // conversion 0. The last two both end as an empty string.
    if (length <= 1) return CString();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    return CString(wide.c_str());
}

}  // namespace

// ---- the library ---------------------------------------------------------------------------

BOOL CBurnLibrary::Bind(LPCWSTR name) {
    Unbind();
    module = ::LoadLibraryW(name);
    if (!module) return FALSE;
    // One missing ordinal rejects the whole library, which is why the other methods call these
    // pointers without testing them.
    const bool bound =
        BindOrdinal(module, 2, QKOpen) && BindOrdinal(module, 3, QKClose) &&
        BindOrdinal(module, 4, QKGetDLLVersion) && BindOrdinal(module, 5, QKIsATAPISupport) &&
        BindOrdinal(module, 6, QKGetBusCount) && BindOrdinal(module, 8, QKSearch) &&
        BindOrdinal(module, 9, QKGetDriveCount) && BindOrdinal(module, 10, QKSelectDrive) &&
        BindOrdinal(module, 12, QKGetDriveInq) && BindOrdinal(module, 13, QKGetDriveInfo) &&
        BindOrdinal(module, 14, QKGetDiscInfo) && BindOrdinal(module, 15, QKGetTrackInfo) &&
        BindOrdinal(module, 18, QKReady) && BindOrdinal(module, 19, QKWriteCD) &&
        BindOrdinal(module, 20, QKErase) && BindOrdinal(module, 21, QKEject) &&
        BindOrdinal(module, 22, QKDiscLock) && BindOrdinal(module, 23, QKReadCD) &&
        BindOrdinal(module, 32, QKGetDLLLastError) && BindOrdinal(module, 33, QKAddTrack) &&
        BindOrdinal(module, 34, QKDeleteTrack) && BindOrdinal(module, 38, QKGetTotalSize) &&
        BindOrdinal(module, 40, QKSetDAOorTAO) && BindOrdinal(module, 61, QKSetOnTheFly) &&
        BindOrdinal(module, 63, QKSetVolume) &&
        BindOrdinal(module, 65, QKAddFile) && BindOrdinal(module, 74, QKSetLgType) &&
        BindOrdinal(module, 76, QKSetPyType) && BindOrdinal(module, 77, QKCreateImg) &&
        BindOrdinal(module, 88, QKCDROMEnable) && BindOrdinal(module, 90, QKSetCallBackFunc) &&
        BindOrdinal(module, 91, QKSearchROM) && BindOrdinal(module, 92, QKGetDriveCountROM) &&
        BindOrdinal(module, 93, QKSelectDriveROM) && BindOrdinal(module, 95, QKGetDriveInqROM) &&
        BindOrdinal(module, 96, QKGetDriveInfoROM) && BindOrdinal(module, 98, QKGetTrackInfoROM) &&
        BindOrdinal(module, 103, QKReadCDROM) && BindOrdinal(module, 120, QKSetTempFolder) &&
        BindOrdinal(module, 130, QKIsDVD) && BindOrdinal(module, 132, QKSetForceSpeed) &&
        BindOrdinal(module, 134, QKSetGeneralScan) && BindOrdinal(module, 160, QKGetL0Capacity) &&
        BindOrdinal(module, 161, QKSetRamScan) && BindOrdinal(module, 170, QKSetCancelEnable) &&
        BindOrdinal(module, 192, QKSetDVDVideoLayerMode);
    if (!bound) {
        Unbind();
        return FALSE;
    }
    return TRUE;
}

// The function pointers are cleared together with the module, since they would otherwise point
// into unloaded code. A second call finds no module and frees nothing.
void CBurnLibrary::Unbind() {
    if (module) ::FreeLibrary(module);
    *this = CBurnLibrary();
}

// ---- creation and release ------------------------------------------------------------------

void CDriveManager::SetLibraryName(LPCWSTR name) { g_libraryName = name ? name : L""; }

// Hands back the earlier observer so that the caller can restore it. The one observer serves both
// managers and learns from its first argument which of them is reporting.
CDriveManager::EventObserver CDriveManager::SetEventObserver(EventObserver observer) {
    EventObserver previous = g_observer;
    g_observer = observer;
    return previous;
}

CDriveManager::CDriveManager() {
    for (int i = 0; i < kStatusTexts; ++i)
        if (kStatusIds[i]) m_strStatus[i].LoadString(kStatusIds[i]);
}

// The library handle is not closed here. Close has to run first, as in GetInstance and Release,
// because unloading takes the closing function away.
CDriveManager::~CDriveManager() {
    DestroyProgress();
    m_lib.Unbind();
}

// Status 1 means the library reported an added device, 2 no ATAPI support and 3 that the support
// query failed. A library that cannot be loaded, or fails to open for another reason, leaves 0, so
// success must be judged by the return value. A failure after QKOpen leaves the handle for Close.
BOOL CDriveManager::Open(int* status) {
    int result = 0;
    const BOOL opened = [&] {
        if (!m_lib.Bind(g_libraryName.IsEmpty() ? L"burnengine.dll" : g_libraryName.GetString()))
            return FALSE;
        if (!m_lib.QKOpen(&m_hLib)) {
            m_hLib = nullptr;
            // No handle exists after a failed open, so the error is asked for with a null one.
            if (m_lib.QKGetDLLLastError(nullptr, nullptr, nullptr, nullptr) == QKERR_DEVICE_ADDED)
                result = 1;
            return FALSE;
        }
        m_lib.QKSetGeneralScan(m_hLib, 1);
        m_lib.QKSetRamScan(m_hLib, 0);
        DWORD supported = 0;
        if (!m_lib.QKIsATAPISupport(m_hLib, &supported)) {
            result = 3;
            return FALSE;
        }
        if (supported == 0) {
            result = 2;
            return FALSE;
        }
        // The library keeps this object's address as the user value, and LibraryCallback turns it
        // back into the manager. The object must therefore outlive the handle.
        m_lib.QKSetCallBackFunc(m_hLib, &CDriveManager::LibraryCallback,
                                reinterpret_cast<ULONG_PTR>(this));
        EnumerateDrives();
        return TRUE;
    }();
    if (status) *status = result;
    return opened;
}

// Does nothing without a handle, so it may follow an Open that failed early. The module stays
// loaded until the destructor runs.
void CDriveManager::Close() {
    if (m_hLib) {
        m_lib.QKCDROMEnable(m_hLib, 255, 0);
        m_lib.QKClose(m_hLib);
        m_hLib = nullptr;
    }
}

CDriveManager* CDriveManager::GetInstance(int* status) {
    if (s_pInstance) {
        if (status) *status = 0;
        return s_pInstance;
    }
    s_pInstance = new CDriveManager;
    if (!s_pInstance->Open(status)) {
        // A library opened before a refused step is closed again: deleting the manager alone
        // would leave the library's handle, and the drives it hides, behind.
        s_pInstance->Close();
        delete s_pInstance;
        s_pInstance = nullptr;
    }
    return s_pInstance;
}

// Pointers obtained earlier from GetInstance are invalid after this; the next GetInstance builds a
// new manager and searches for drives again.
void CDriveManager::Release() {
    if (!s_pInstance) return;
    s_pInstance->Close();
    delete s_pInstance;
    s_pInstance = nullptr;
}

// The reading manager lives beside the writing one with its own handle. Windows counts library
// loads, so releasing one manager does not unload the DLL under the other.
CDriveManagerRom* CDriveManagerRom::GetInstance(int* status) {
    if (s_pRomInstance) {
        if (status) *status = 0;
        return s_pRomInstance;
    }
    s_pRomInstance = new CDriveManagerRom;
    if (!s_pRomInstance->Open(status)) {
        s_pRomInstance->Close();
        delete s_pRomInstance;
        s_pRomInstance = nullptr;
    }
    return s_pRomInstance;
}

void CDriveManagerRom::Release() {
    if (!s_pRomInstance) return;
    s_pRomInstance->Close();
    delete s_pRomInstance;
    s_pRomInstance = nullptr;
}

CDriveManagerRom::~CDriveManagerRom() = default;

// ---- the twins' library calls --------------------------------------------------------------

BOOL CDriveManager::LibSearch(const QKSearchFilter* filter) {
    return m_lib.QKSearch(m_hLib, filter);
}
BOOL CDriveManager::LibGetDriveCount(DWORD* count) { return m_lib.QKGetDriveCount(m_hLib, count); }
BOOL CDriveManager::LibSelectDrive(DWORD number) { return m_lib.QKSelectDrive(m_hLib, number); }
BOOL CDriveManager::LibGetDriveInq(DWORD number, QKDriveInq* inquiry) {
    return m_lib.QKGetDriveInq(m_hLib, number, inquiry);
}
BOOL CDriveManager::LibGetDriveInfo(QKDriveInfo* info) {
    return m_lib.QKGetDriveInfo(m_hLib, info);
}

BOOL CDriveManagerRom::LibSearch(const QKSearchFilter* filter) {
    return m_lib.QKSearchROM(m_hLib, filter);
}
BOOL CDriveManagerRom::LibGetDriveCount(DWORD* count) {
    return m_lib.QKGetDriveCountROM(m_hLib, count);
}
BOOL CDriveManagerRom::LibSelectDrive(DWORD number) {
    return m_lib.QKSelectDriveROM(m_hLib, number);
}
BOOL CDriveManagerRom::LibGetDriveInq(DWORD number, QKDriveInq* inquiry) {
    return m_lib.QKGetDriveInqROM(m_hLib, number, inquiry);
}
BOOL CDriveManagerRom::LibGetDriveInfo(QKDriveInfo* info) {
    return m_lib.QKGetDriveInfoROM(m_hLib, info);
}

// ---- drives --------------------------------------------------------------------------------

void CDriveManager::EnumerateDrives() {
    DWORD buses = 0;
    m_lib.QKGetBusCount(m_hLib, &buses);
    QKSearchFilter filter{};
    // One bit for each bus: 3 buses give (1 << 3) - 1 = 7. Shifting a 32-bit value by 32 is
    // undefined, hence the separate case for 32 or more.
    filter.adapterMask = buses >= 32 ? 0xFFFFFFFFu : ((1u << buses) - 1u);
    filter.addressOnly = 0;
    LibSearch(&filter);
    DWORD count = 0;
    LibGetDriveCount(&count);
    m_nDriveCount = count;
    // Each drive must be selected before its information is read. The last drive stays selected
    // when the loop ends.
    for (UINT n = 0; n < m_nDriveCount; ++n) {
        SelectDrive(static_cast<int>(n));
        // A failed query must not list the previous drive's texts: start from a clear record.
        QKDriveInfo info{};
        LibGetDriveInfo(&info);
        const LONG letter = info.inquiry.letterIndex;
        CString name;
        name.Format(L"(%c): %s %s %s", static_cast<wchar_t>(L'A' + letter),
                    FromAnsi(info.inquiry.vendor).GetString(),
                    FromAnsi(info.inquiry.product).GetString(),
                    FromAnsi(info.inquiry.revision).GetString());
        // Drives beyond the array are still counted and can be selected, but GetDriveName returns
        // an empty string for them.
        if (n < static_cast<UINT>(kMaxDriveNames)) m_strDriveName[n] = name;
        // Either of the two bits is enough to raise the notice, unless ShouldShow declines it for
        // this drive.
        if (info.flags & 0x08010000u) {
            CString notice;
            notice.LoadString(IDS_FRAME_UNSUPPORTED_DRIVE);
            notice += L"\r";
            notice += name;
            NDriveDitection dialog;
            if (dialog.ShouldShow(static_cast<int>(n))) {
                dialog.SetMessage(notice);
                dialog.DoModal();
            }
        }
    }
}

// Indexes here start at 0 and the library's drive numbers at 1, so index 0 selects drive 1. The
// first QKCDROMEnable call needs the old letter, so it must run before m_nCurrentLetter is
// replaced.
void CDriveManager::SelectDrive(int index) {
    m_lib.QKCDROMEnable(m_hLib, static_cast<DWORD>(m_nCurrentLetter), 0);
    LibSelectDrive(static_cast<DWORD>(index + 1));
    QKDriveInq inquiry{};
    LibGetDriveInq(static_cast<DWORD>(index + 1), &inquiry);
    m_nCurrentLetter = inquiry.letterIndex;
    m_nSelectedDrive = index;
    m_lib.QKCDROMEnable(m_hLib, static_cast<DWORD>(m_nCurrentLetter), 1);
    // The new drive starts out unlocked; a caller that wants the disc locked must call LockDisc
    // after selecting.
    m_lib.QKDiscLock(m_hLib, 0);
}

CString CDriveManager::GetDriveName(int index) const {
    if (index < 0 || index >= static_cast<int>(m_nDriveCount) || index >= kMaxDriveNames)
        return CString();
    return m_strDriveName[index];
}

// Changes the selection: the first matching drive stays selected, or the last one tried if none
// matches. A caller that relies on an earlier choice has to select it again.
BOOL CDriveManager::HasDVDWriter() {
    for (UINT n = 0; n < m_nDriveCount; ++n) {
        SelectDrive(static_cast<int>(n));
        QKDriveInfo info{};
        LibGetDriveInfo(&info);
        if (info.flags & 0x243C0000u) return TRUE;
    }
    return FALSE;
}

// A failed query leaves the cleared record and so gives FALSE. WriteDisc doubles the free blocks
// only when this bit and m_bHDBurn are both set.
BOOL CDriveManager::TestDriveFeatureBit() {
    QKDriveInfo info{};
    m_lib.QKGetDriveInfo(m_hLib, &info);
    return (info.flags & 0x8000u) != 0;
}

// Returns 0 for a disc without sessions or tracks, 2 when the drive is not ready, 3 for a used
// disc, 5 for a used but rewritable one, and 6 after a failed query whose error was shown. It also
// fills m_discInfo, whose freeBlocks WriteDisc compares with the project's size without asking the
// library again.
int CDriveManager::CheckDisc() {
    if (!m_lib.QKReady(m_hLib)) return 2;
    m_discInfo.size = 48;
    if (!m_lib.QKGetDiscInfo(m_hLib, &m_discInfo)) {
        ShowLibError();
        return 6;
    }
    // Only the low 16 bits of each count matter: 0x00010000 is taken as zero, 0x00010001 as one.
    if ((m_discInfo.sessionCount & 0xFFFF) != 0 || (m_discInfo.trackCount & 0xFFFF) != 0)
        return m_discInfo.rewritable ? 5 : 3;
    return 0;
}

// The window must exist before QKErase, since the callbacks look for it in m_pProgress. The disc
// is queried again so that m_discInfo describes the erased state; FALSE can therefore also mean
// that the erase worked and this query failed.
BOOL CDriveManager::EraseDisc() {
    m_pProgress = new CProgressDlg(nullptr);
    m_pProgress->Create(nullptr, FALSE);
    BOOL result = m_lib.QKErase(m_hLib, 1);
    if (result) result = m_lib.QKGetDiscInfo(m_hLib, &m_discInfo);
    DestroyProgress();
    return result;
}

BOOL CDriveManager::LockDisc(BOOL lock) { return m_lib.QKDiscLock(m_hLib, lock ? 1 : 0); }

// A locked drive would refuse to open, so the lock goes first. Its result is ignored and the eject
// is tried regardless.
BOOL CDriveManager::Eject() {
    LockDisc(FALSE);
    return m_lib.QKEject(m_hLib);
}

BOOL CDriveManager::EnableCDROM(BOOL flag) {
    return m_lib.QKCDROMEnable(m_hLib, static_cast<DWORD>(m_nCurrentLetter), flag ? 1 : 0);
}

BOOL CDriveManager::IsDVDMedia(DWORD* isDvd, WORD* profile) {
    return m_lib.QKIsDVD(m_hLib, isDvd, profile);
}
BOOL CDriveManager::SetSingleLayerMode() { return m_lib.QKSetDVDVideoLayerMode(m_hLib, 1); }
BOOL CDriveManager::SetDualLayerMode() { return m_lib.QKSetDVDVideoLayerMode(m_hLib, 2); }
BOOL CDriveManager::GetL0Capacity(DWORD* blocks) { return m_lib.QKGetL0Capacity(m_hLib, blocks); }

// ---- errors --------------------------------------------------------------------------------

DWORD CDriveManager::ShowLibError() {
    char text[1045] = {};
    char advice[1045] = {};
    DWORD detail = 0;
    const DWORD error = m_lib.QKGetDLLLastError(m_hLib, &detail, text, advice);
    // With no error recorded no box appears, so callers can use this after a failed call without
    // checking first.
    if (error == 0) return 0;
    CString format, number, adviceTitle, message;
    format.LoadString(IDS_FRAME_DRIVE_ERROR_NO);
    number.Format(format.GetString(), static_cast<unsigned long>(detail));
    adviceTitle.LoadString(IDS_FRAME_DRIVE_ERROR_ADVICE);
    message.Format(L"%s\n%s\n\n%s\n%s", FromAnsi(text).GetString(), number.GetString(),
                   adviceTitle.GetString(), FromAnsi(advice).GetString());
    ::MessageBoxW(nullptr, message, nullptr, MB_OK | MB_ICONERROR);
    return error;
}

// Shows nothing, unlike ShowLibError. Each pointer may be null, but a text buffer that is passed
// must hold 512 wide characters.
DWORD CDriveManager::GetLibError(DWORD* detail, LPWSTR text, LPWSTR advice) {
    // The library writes up to 511 bytes and a NUL into each text.
    char textA[512] = {};
    char adviceA[512] = {};
    DWORD number = 0;
    const DWORD error = m_lib.QKGetDLLLastError(m_hLib, &number, textA, adviceA);
    if (detail) *detail = number;
    if (text) ::MultiByteToWideChar(CP_ACP, 0, textA, -1, text, 512);
    if (advice) ::MultiByteToWideChar(CP_ACP, 0, adviceA, -1, advice, 512);
    return error;
}

// ---- progress ------------------------------------------------------------------------------

int CDriveManager::LibraryCallback(WORD event, DWORD value, ULONG_PTR user, ULONG_PTR) {
    auto* self = reinterpret_cast<CDriveManager*>(user);
    return self ? self->OnLibraryEvent(event, value) : 0;
}

// Returning 1 asks the library to stop, and only a progress step (event 5) can lead to it.
int CDriveManager::OnLibraryEvent(WORD event, DWORD value) {
    if (g_observer) g_observer(this, event, value);
    int result = 0;
    CProgressDlg* window = m_pProgress;
    switch (event) {
        case 1:
        case 3:
            if (window) window->ShowWindow(SW_SHOW);
            break;
        case 2:
        case 4:
            // During a batch of tracks the window belongs to RipTracks and stays up between one
            // track and the next.
            if (window && !m_bReading) window->ShowWindow(SW_HIDE);
            break;
        case 5:
            if (window) {
                // The value counts in tenths of a percent: 505 gives position 50. In a batch it
                // moves the sub-bar, while RipTracks moves the main one.
                const int pos = static_cast<int>(value / 10);
                const BOOL going =
                    m_bReading ? window->StepSubAndPump(pos) : window->StepAndPump(pos);
                if (!going) result = 1;
            }
            break;
        case 6:
            if (window) window->ShowCancelButton(TRUE);
            break;
        case 7:
            if (window) window->ShowCancelButton(FALSE);
            break;
        case 8: {
            // The status sits in the high word: 0x00050000 is status 5. Numbers past the table are
            // dropped before they can index it.
            const int status = HIWORD(value);
            if (!window || status >= kStatusTexts) break;
            // In a batch the sub-caption names the current track, and the main caption keeps the
            // text RipTracks gave it.
            if (status == 9 && m_bReading)
                window->SetSubCaption(m_strSubCaption);
            else
                window->SetCaption(m_strStatus[status], RedrawsCaption(status) ? TRUE : FALSE);
            break;
        }
        default:
            break;
    }
    // Reflects the latest event only; the next one that does not ask for a stop resets it.
    m_bCancel = result ? TRUE : FALSE;
    return result;
}

// Clearing the pointer matters: later events then find no window, and ReadTrack takes a non-null
// pointer for a caller's window.
void CDriveManager::DestroyProgress() {
    if (!m_pProgress) return;
    if (m_pProgress->m_hWnd) m_pProgress->DestroyWindow();
    delete m_pProgress;
    m_pProgress = nullptr;
}

// The buffer must hold MAX_PATH bytes. An empty path or a failed conversion gives an empty string.
void CDriveManager::ToLibraryPath(const CString& path, char* out) {
    out[0] = 0;
    if (path.IsEmpty()) return;
    wchar_t shortPath[MAX_PATH + 1] = {};
    const DWORD length = ::GetShortPathNameW(path, shortPath, MAX_PATH);
    // GetShortPathNameW returns 0 on failure and the needed size when the buffer is too small;
    // both cases fall back to the path as given.
    const wchar_t* source = (length > 0 && length < MAX_PATH) ? shortPath : path.GetString();
    // The conversion also fails when the bytes do not fit. The buffer is then emptied, as a
    // cut-off path could name a different file.
    if (::WideCharToMultiByte(CP_ACP, 0, source, -1, out, MAX_PATH, nullptr, nullptr) == 0)
        out[0] = 0;
    out[MAX_PATH - 1] = 0;
}
