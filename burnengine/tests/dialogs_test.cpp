// The library's windows rendered headless and driven with posted input, coloured from a test
// skin file: the wait-for-disc dialog over the emulated recorder (it does not appear when the
// disc is in, closes by itself once a disc is inserted, answers Cancel with 0, and reports a
// missing disc after the drive became ready), the supported-drive list, the about box, the
// MPEG-check window, the progress windows by kind and the yes/no prompt; the skin file's
// values and defaults. Pictures go to DVDSUITE_PNG_DIR (else the working folder).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "burnengine/api/lasterror.h"
#include "burnengine/api/libdialogs.h"
#include "burnengine/api/mediumaccess.h"
#include "burnengine/drive/devicebus.h"
#include "burnengine/drive/driverregistry.h"
#include "burnengine/drive/skincolours.h"
#include "burnengine/image/track/wavetrack.h"
#include "burnengine/write/keystate.h"
#include "testing/fixtures/emu_library.h"
#include "platform/gui/comctl/commctrl.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/test_input.h"
#include "platform/gui/user/winuser.h"
#include "platform/kernel/module.h"

namespace {

using emulib::EmuLibrary;
using emulib::WriteText;
namespace stdfs = std::filesystem;

std::string PngPath(const std::string& name) {
    const char* env = std::getenv("DVDSUITE_PNG_DIR");
    return (env ? std::string(env) : stdfs::current_path().string()) + "/burnengine_" + name + ".png";
}

COLORREF Rgb(uint32_t pixel) {  // 0x00RRGGBB of the surface as a COLORREF
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

std::string ItemText(HWND window, int id) {
    char text[512] = {};
    GetDlgItemTextA(window, id, text, sizeof text);
    return text;
}

// Runs `step` when the modal loop is idle, again and again until it answers true or the
// deadline passes; a step that never holds lets the loop run into its idle bound. The
// deadline only bounds a failing test: it is generous, as a loaded machine (or a sanitized
// build) may take many seconds over the dialog's re-checks and the prompts between them.
// A poller never outlives the wait it watches (StopPolling, by the next Poll, Wait and the
// fixture's TearDown), so a step never runs after the test whose locals it uses returned.
struct Poller {
    std::function<bool()> step;
    std::chrono::steady_clock::time_point until;
    bool stopped = false;
};
std::shared_ptr<Poller> g_poller;
void StopPolling();
void Turn(const std::shared_ptr<Poller>& p) {
    if (p->stopped || p->step() || std::chrono::steady_clock::now() > p->until) return;
    plat::gui::RunWhenIdle([p] { Turn(p); });
}
void Poll(std::function<bool()> step, int deadlineMs = 120000) {
    StopPolling();  // the wait the previous one watched is over
    auto p = std::make_shared<Poller>(
        Poller{std::move(step), std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs)});
    g_poller = p;
    plat::gui::RunWhenIdle([p] { Turn(p); });
}
void StopPolling() {
    if (g_poller) g_poller->stopped = true;
    g_poller.reset();
}

constexpr COLORREF kSkinBk = RGB(200, 225, 255);
constexpr COLORREF kSkinHigh = RGB(255, 236, 190);

class LibWindows : public EmuLibrary {
protected:
    void SetUp() override {
        EmuLibrary::SetUp();
        skin_ = emulib::TestRoot() + "/skin";
        WriteText(skin_ + "/REVORIVE9.INI",
                  "[Color define]\nBkColorR=200\nBkColorG=225\nBkColorB=255\nHighColorR=255\nHighColorG=236\n"
                  "HighColorB=190\nTextColorR=20\nTextColorG=30\nTextColorB=120\n");
        CSkinColours::SetSkinFolder(skin_);
        CDiscWaitDialog::SetCheckInterval(100);
        plat::gui::SetModalIdleBound(10000);
        caller_ = GetModuleHandleA(nullptr);
    }
    void TearDown() override {
        StopPolling();
        CSkinColours::SetSkinFolder("");
        CDiscWaitDialog::SetCheckInterval(3000);
        EmuLibrary::TearDown();
    }
    int Wait(DWORD requirement, DWORD* minimum = nullptr) {
        CDiscWaitDialog dialog;
        const int rc =
            dialog.Run(caller_, nullptr, minimum, requirement, handle_->writer, "ディスクを入れてください。", nullptr);
        StopPolling();
        return rc;
    }
    std::string skin_;
    HMODULE caller_ = nullptr;
};

TEST_F(LibWindows, WaitForDiscClosesOnInsertAndAnswersCancel) {
    // The disc is already in: nothing is shown.
    drive_->LoadBlank(emurec::MediumKind::CdR);
    bool shown = false;
    plat::gui::RunWhenIdle([&] { shown = true; });
    EXPECT_EQ(Wait(0x1), 1);
    EXPECT_FALSE(shown);

    // An empty drive: the dialog shows in the skin's colours and closes by itself once a
    // disc is inserted.
    drive_->RemoveMedium();
    HWND seen = nullptr;
    Poll([&] {
        seen = GetActiveWindow();
        if (!seen || ItemText(seen, IDC_DRIVE_NAME).empty()) return false;
        plat::gui::test::SaveWindowPng(seen, PngPath("wait_for_disc"));
        EXPECT_NE(ItemText(seen, IDC_DRIVE_NAME).find("AD-5910A"), std::string::npos);
        EXPECT_EQ(ItemText(seen, IDC_WAIT_MESSAGE), "ディスクを入れてください。");
        EXPECT_EQ(Rgb(plat::gui::test::ClientPixel(seen, 2, 2)), kSkinBk) << "dialog background from the skin";
        drive_->LoadBlank(emurec::MediumKind::CdR);
        return true;
    });
    // Only the insert ends the wait with 1 (cancel and the headless idle bound give 0).
    EXPECT_EQ(Wait(0x1), 1) << "closed by the insert";
    EXPECT_NE(seen, nullptr);

    // Cancel ends it with 0.
    drive_->RemoveMedium();
    Poll([&] {
        HWND w = GetActiveWindow();
        if (!w || ItemText(w, IDC_DRIVE_NAME).empty()) return false;
        PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
        return true;
    });
    EXPECT_EQ(Wait(0x1), 0);

    // A disc that does not suit (free blocks asked beyond what it has) keeps the dialog
    // open with the reason in the status line, in red.
    drive_->LoadBlank(emurec::MediumKind::CdR);
    DWORD minimum = 10000000;
    Poll([&] {
        HWND w = GetActiveWindow();
        // The drive may still be taking the disc in ("becoming ready") at the first checks.
        const std::string text = w ? ItemText(w, IDC_WAIT_STATUS) : "";
        if (text.empty() || text == "ドライブの準備をしています...") return false;
        EXPECT_EQ(text, "ディスクの空き容量が足りません。");
        plat::gui::test::SaveWindowPng(w, PngPath("wait_for_disc_status"));
        PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
        return true;
    });
    EXPECT_EQ(Wait(0x1, &minimum), 0);
    drive_->LoadBlank(emurec::MediumKind::CdR);
    minimum = 1000;
    EXPECT_EQ(Wait(0x1, &minimum), 1);
    EXPECT_GT(minimum, 300000u) << "the free blocks are written back";
}

TEST_F(LibWindows, WaitForDiscReportsAMissingDiscAfterTheDriveBecameReady) {
    drive_->RemoveMedium();
    // The silent first check asks twice; the dialog's first check then meets a drive that
    // is becoming ready (both of its asks), later ones an empty drive.
    drive_->GetScript().AddFailure(0x00, 3, {2, 0x04, 0x01}, 2);
    std::string status;
    Poll([&] {
        HWND w = GetActiveWindow();
        if (!w) return false;
        const std::string text = ItemText(w, IDC_WAIT_STATUS);
        if (text.empty() || text == "ドライブの準備をしています...") return false;
        status = text;
        PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
        return true;
    });
    EXPECT_EQ(Wait(0x1), 0);
    EXPECT_EQ(status, "ディスクが入っていません。");
}

// A rewritable disc that already holds data, where a blank one is asked for: the dialog
// offers to blank it, blanks it behind its progress window once the user agrees, and then
// finds the disc suitable.
TEST_F(LibWindows, WaitForDiscOffersToBlankARewritableDisc) {
    {
        using namespace rectest;
        drive_->LoadBlank(emurec::MediumKind::CdRw);
        Host h{*drive_};
        h.SetWriteParams(1, 8, 4, 3);
        ASSERT_TRUE(h.Write10(0, 300, Pattern(0, 300, 2048)).Good());
        ASSERT_TRUE(h.Sync().Good());
        ASSERT_TRUE(h.Close(2).Good());
    }
    const DriveCaps caps = ReadDriveCaps(handle_->writer);
    if (!(caps.b & 0x1) && !(caps.c & 0x40)) GTEST_SKIP() << "the drive model offers no blanking";
    bool asked = false;
    Poll([&] {
        HWND w = GetActiveWindow();
        if (!w || !GetDlgItem(w, IDC_PROMPT_TEXT)) return false;
        asked = true;
        PostMessageW(w, WM_COMMAND, IDYES, 0);
        return true;
    });
    EXPECT_EQ(Wait(0x2), 1);
    EXPECT_TRUE(asked);
    SffMediaInfo3 media{};
    ASSERT_EQ(ReadMediaInfo3(handle_->writer, &media), 0);
    EXPECT_EQ(media.recordedTrackCount, 0) << "blanked";
}

// The drive's answers about CD-RW it cannot write, laid over the emulated drive's own: extra
// capability bits in word A, the ATIP disc class and the Ultra Speed CD-RW answer. The eject
// is watched too: the dialog ejects a disc it refuses right after saying why in its status
// line, and its next check clears that line, so the line is read when the eject comes.
struct CdrwAnswers {
    void* driveInfo = nullptr;
    void* eject = nullptr;
    DWORD extraA = 0;
    BYTE discClass = 0;
    DWORD ultraSpeed = 1;
    std::string statusAtEject;
} g_cdrw;
const std::string kCdrwUnsuited = "このドライブではこのCD-RWに書き込めません。";
int CdrwDriveInfo(void* context, BYTE* record) {
    const int rc = reinterpret_cast<int (*)(void*, BYTE*)>(g_cdrw.driveInfo)(context, record);
    DWORD a = 0, b = 0;
    std::memcpy(&a, record + 44, 4);
    std::memcpy(&b, record + 48, 4);
    a |= g_cdrw.extraA;
    b |= 0x1;  // the blank offer needs a drive that blanks
    std::memcpy(record + 44, &a, 4);
    std::memcpy(record + 48, &b, 4);
    return rc;
}
int CdrwAtip(void*, DWORD length, BYTE* buffer) {
    std::memset(buffer, 0, length);
    if (length > 16) buffer[16] = static_cast<BYTE>(0x30 | g_cdrw.discClass);
    return 0;
}
DWORD CdrwUltraSpeed(void*) { return g_cdrw.ultraSpeed; }
int CdrwEject(void* context) {
    if (HWND w = GetActiveWindow()) {
        g_cdrw.statusAtEject = ItemText(w, IDC_WAIT_STATUS);
        if (g_cdrw.statusAtEject == kCdrwUnsuited) {
            RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            plat::gui::test::SaveWindowPng(w, PngPath("wait_for_disc_cdrw_unsuited"));
        }
    }
    return reinterpret_cast<int (*)(void*)>(g_cdrw.eject)(context);
}

// A rewritable CD that holds data where a blank disc is asked for: a disc this drive cannot
// write (ATIP disc class above 5 on a drive that checks it, or Ultra Speed CD-RW on a drive
// that cannot write it) is not offered for blanking; the status line says why instead.
TEST_F(LibWindows, WaitForDiscRefusesToOfferACdrwTheDriveCannotWrite) {
    auto loadWrittenCdrw = [&] {
        using namespace rectest;
        drive_->LoadBlank(emurec::MediumKind::CdRw);
        Host h{*drive_};
        h.SetWriteParams(1, 8, 4, 3);
        ASSERT_TRUE(h.Write10(0, 300, Pattern(0, 300, 2048)).Good());
        ASSERT_TRUE(h.Sync().Good());
        ASSERT_TRUE(h.Close(2).Good());
    };
    CDriverProxy* proxy = handle_->writer;
    g_cdrw.driveInfo = proxy->Entry(47);
    ASSERT_NE(g_cdrw.driveInfo, nullptr);
    g_cdrw.eject = proxy->Entry(22);
    ASSERT_NE(g_cdrw.eject, nullptr);
    void* atip = proxy->Entry(77);
    void* ultra = proxy->Entry(158);
    proxy->SetEntry(47, reinterpret_cast<void*>(&CdrwDriveInfo));
    proxy->SetEntry(77, reinterpret_cast<void*>(&CdrwAtip));
    proxy->SetEntry(158, reinterpret_cast<void*>(&CdrwUltraSpeed));
    proxy->SetEntry(22, reinterpret_cast<void*>(&CdrwEject));
    struct Case {
        DWORD extraA;
        BYTE discClass;
        DWORD ultraSpeed;
        bool offered;
    } cases[] = {
        {0x4, 6, 1, false},   // disc class 6 on a drive that checks the ATIP
        {0x4, 5, 1, true},    // disc class 5 suits
        {0x0, 7, 1, true},    // a drive that does not check the ATIP
        {0x10, 0, 0, false},  // Ultra Speed CD-RW the drive cannot write
        {0x10, 0, 1, true},   // ... or can
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "A " << c.extraA << " class " << int(c.discClass) << " US "
                                        << c.ultraSpeed);
        g_cdrw.extraA = c.extraA;
        g_cdrw.discClass = c.discClass;
        g_cdrw.ultraSpeed = c.ultraSpeed;
        g_cdrw.statusAtEject.clear();
        loadWrittenCdrw();
        bool prompted = false;
        std::string status;
        Poll([&] {
            HWND w = GetActiveWindow();
            if (!w) return false;
            if (GetDlgItem(w, IDC_PROMPT_TEXT)) {
                prompted = true;
                PostMessageW(w, WM_COMMAND, IDNO, 0);
                return false;
            }
            if (!GetDlgItem(w, IDC_WAIT_STATUS)) return false;
            if (!g_cdrw.statusAtEject.empty()) {
                status = g_cdrw.statusAtEject;  // refused and ejected
            } else {
                status = ItemText(w, IDC_WAIT_STATUS);
                if (status.empty() || !prompted) return false;
            }
            PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
            return true;
        });
        EXPECT_EQ(Wait(0x2), 0);
        EXPECT_EQ(prompted, c.offered);
        if (!c.offered) {
            EXPECT_EQ(status, kCdrwUnsuited);
        }
    }
    proxy->SetEntry(47, g_cdrw.driveInfo);
    proxy->SetEntry(77, atip);
    proxy->SetEntry(158, ultra);
    proxy->SetEntry(22, g_cdrw.eject);
}

// Every third failed check in a row clears the status line: a drive that stays "becoming
// ready" shows its message at the first two checks, not at the third, and again at the
// fourth. The test runs the checks itself (the dialog's own timer is too slow to come).
TEST_F(LibWindows, WaitForDiscClearsTheStatusLineAtEveryThirdFailedCheck) {
    drive_->RemoveMedium();
    drive_->GetScript().AddFailure(0x00, 1, {2, 0x04, 0x01}, 1000);
    CDiscWaitDialog::SetCheckInterval(60000);
    CDiscWaitDialog dialog;
    std::vector<std::string> seen;
    Poll([&] {
        HWND w = GetActiveWindow();
        if (!w || ItemText(w, IDC_DRIVE_NAME).empty()) return false;
        for (int i = 0; i < 4; ++i) {
            dialog.CheckDisc(w);
            seen.push_back(ItemText(w, IDC_WAIT_STATUS));
        }
        PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
        return true;
    });
    EXPECT_EQ(dialog.Run(caller_, nullptr, nullptr, 0x1, handle_->writer, "", nullptr), 0);
    StopPolling();
    const std::string ready = "ドライブの準備をしています...";
    EXPECT_EQ(seen, (std::vector<std::string>{ready, ready, "", ready}));
}

// The dialog ejects a disc it refuses right after saying why; the status line is read then.
struct RefusalWatch {
    void* eject = nullptr;
    std::string status;
} g_refusal;
int RefusingEject(void* context) {
    if (HWND w = GetActiveWindow()) g_refusal.status = ItemText(w, IDC_WAIT_STATUS);
    return reinterpret_cast<int (*)(void*)>(g_refusal.eject)(context);
}

// Whatever the requirement bits ask, a DVD-RAM that a file system written in place already
// uses (UDF 1.50 or 2.0x, FAT32, made by the outside tools) is refused with 15607; a UDF 1.02
// volume (as a DVD-Video disc carries) suits.
TEST_F(LibWindows, WaitForDiscRefusesADvdRamInUseByAFileSystem) {
    std::string missing;
    for (const char* tool : {"mkudffs", "mkfs.vfat"})
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) missing += std::string(" ") + tool;
    if (!missing.empty()) {
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "missing:" << missing;
        GTEST_SKIP() << "not installed:" << missing;
    }
    CDriverProxy* proxy = handle_->writer;
    g_refusal.eject = proxy->Entry(22);
    ASSERT_NE(g_refusal.eject, nullptr);
    proxy->SetEntry(22, reinterpret_cast<void*>(&RefusingEject));
    const std::string udf = "mkudffs --media-type=dvdram --blocksize=2048 --label=RAM --udfrev=";
    const struct {
        const char* name;
        std::string make;
        bool refused;
    } cases[] = {
        {"UDF 2.01", udf + "0x0201", true},
        {"UDF 1.50", udf + "0x0150", true},
        {"UDF 1.02", udf + "0x0102", false},
        {"FAT32", "mkfs.vfat -F 32 -n RAM", true},
    };
    const std::string image = emulib::TestRoot() + "/ram.img";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stdfs::remove(image);
        { std::ofstream(image, std::ios::binary).seekp(40 * 1024 * 1024 - 1) << '\0'; }
        ASSERT_EQ(std::system((c.make + " " + image + " >/dev/null 2>&1").c_str()), 0);
        ASSERT_TRUE(drive_->LoadImage(emurec::MediumKind::DvdRam, image));
        g_refusal.status.clear();
        Poll([&] {
            if (g_refusal.status.empty()) return false;
            PostMessageW(GetActiveWindow(), WM_COMMAND, IDCANCEL, 0);
            return true;
        });
        EXPECT_EQ(Wait(0x40), c.refused ? 0 : 1);
        EXPECT_EQ(g_refusal.status, c.refused ? "このディスクは使用できません。" : "");
    }
    proxy->SetEntry(22, g_refusal.eject);
}

TEST_F(LibWindows, SupportedDriveListAndAboutBox) {
    HWND list = nullptr;
    Poll([&] {
        HWND w = GetActiveWindow();
        if (!w || !GetDlgItem(w, IDC_DRIVE_LIST)) return false;
        list = w;
        plat::gui::test::SaveWindowPng(w, PngPath("supported_drives"));
        // Every model of the drivers but the generic one and hidden ones, one row each.
        HWND lv = GetDlgItem(w, IDC_DRIVE_LIST);
        CDriverRegistry* registry = handle_->writerRegistry;
        int listed = 0;
        for (DWORD m = 0; m < registry->ModelCount(); ++m)
            if (!(registry->Models()[m].caps3 & 0x400) && registry->Models()[m].caps4 == 0) ++listed;
        EXPECT_EQ(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), listed);
        EXPECT_EQ(ItemText(w, IDC_ROW_COUNT), std::to_string(listed));
        // Selecting the emulated drive's model shows its details.
        int row = -1;
        for (int r = 0; r < listed && row < 0; ++r) {
            wchar_t text[64] = {};
            LVITEMW item{};
            item.iSubItem = 1;
            item.pszText = text;
            item.cchTextMax = 64;
            SendMessageW(lv, LVM_GETITEMTEXTW, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
            if (std::wstring(text) == L"DVD RW AD-5910A") row = r;
        }
        EXPECT_GE(row, 0) << "the emulated drive's model is listed";
        if (row < 0) row = 0;
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
        EXPECT_EQ(ItemText(w, IDC_MODEL_NAME), "Optiarc   DVD RW AD-5910A");
        EXPECT_EQ(ItemText(w, IDC_VALUE_FIRST), "ATAPI CD-RW");
        EXPECT_EQ(ItemText(w, IDC_VALUE_FIRST + 1), "24x");
        EXPECT_EQ(ItemText(w, IDC_VALUE_FIRST + 3), "YES");
        EXPECT_EQ(ItemText(w, IDC_VALUE_FIRST + 7), "mmcdrive3.drv");
        PostMessageW(w, WM_COMMAND, IDOK, 0);
        return true;
    });
    EXPECT_TRUE(QKSupportNameDsp(handle_, nullptr));
    EXPECT_NE(list, nullptr);
    EXPECT_FALSE(QKSupportNameDsp(nullptr, nullptr));

    HWND about = nullptr;
    Poll([&] {
        HWND w = GetActiveWindow();
        if (!w || !GetDlgItem(w, IDC_ABOUT_TEXT)) return false;
        about = w;
        RECT rc;
        GetWindowRect(w, &rc);
        EXPECT_EQ(rc.right - rc.left, 459);
        EXPECT_EQ(rc.bottom - rc.top, 311);
        plat::gui::test::SaveWindowPng(w, PngPath("about"));
        plat::gui::test::Click(rc.left + 100, rc.top + 50);
        return true;
    });
    EXPECT_TRUE(QKAboutLibDlg(nullptr));
    EXPECT_NE(about, nullptr) << "a click closes it";
}

TEST_F(LibWindows, ModelessWindowsAndThePrompt) {
    const UINT autoPlay = RegisterWindowMessageA("QueryCancelAutoPlay");
    CMpegCheckWindow check;
    ASSERT_TRUE(check.Show(nullptr, LibraryModule()));
    check.SetPercent(40, 100);
    plat::gui::test::PumpMessages();
    EXPECT_EQ(SendDlgItemMessageW(check.Handle(), IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0), 40);
    EXPECT_EQ(SendMessageW(check.Handle(), autoPlay, 0, 0), 1) << "AutoPlay is told to stay quiet";
    plat::gui::test::SaveWindowPng(check.Handle(), PngPath("mpeg_check"));
    check.Close();
    EXPECT_EQ(check.Handle(), nullptr);

    for (int kind = 0; kind <= 4; ++kind) {
        SCOPED_TRACE(kind);
        CProgressWindow progress;
        ASSERT_TRUE(progress.Create(nullptr, caller_, kind, 0));
        progress.SetText("ディスクを書き込んでいます...");
        progress.SetText("トラック 2", TRUE);
        progress.SetPercent(65);
        progress.EnableCancel(TRUE);
        plat::gui::test::PumpMessages();
        if (kind == 4) {
            EXPECT_EQ(ItemText(progress.Handle(), IDC_PROGRESS_PERCENT), "65%");
        }
        EXPECT_EQ(Rgb(plat::gui::test::ClientPixel(progress.Handle(), 1, 1)), kSkinBk);
        RECT fr;
        GetWindowRect(GetDlgItem(progress.Handle(), IDC_PROGRESS_TEXT), &fr);
        RECT wr;
        GetWindowRect(progress.Handle(), &wr);
        POINT inside{fr.right - 3, fr.top + 1};
        ScreenToClient(progress.Handle(), &inside);
        EXPECT_EQ(Rgb(plat::gui::test::ClientPixel(progress.Handle(), inside.x, inside.y)), kSkinHigh)
            << "texts on the highlight colour";
        EXPECT_EQ(SendMessageW(progress.Handle(), autoPlay, 0, 0), 1);
        plat::gui::test::SaveWindowPng(progress.Handle(), PngPath("progress_" + std::to_string(kind)));
        PostMessageW(progress.Handle(), WM_COMMAND, IDC_PROGRESS_CANCEL, 0);
        plat::gui::test::PumpMessages();
        EXPECT_TRUE(progress.IsCancelled());
        progress.Close();
    }

    Poll([&] {
        HWND w = GetActiveWindow();
        if (!w || !GetDlgItem(w, IDC_PROMPT_TEXT)) return false;
        EXPECT_EQ(Rgb(plat::gui::test::ClientPixel(w, 2, 2)), RGB(255, 255, 196));
        plat::gui::test::SaveWindowPng(w, PngPath("yes_no"));
        PostMessageW(w, WM_COMMAND, IDYES, 0);
        return true;
    });
    EXPECT_EQ(AskYesNo(nullptr, caller_), IDYES);
    Poll([&] {
        HWND w = GetActiveWindow();
        if (!w || !GetDlgItem(w, IDC_PROMPT_TEXT)) return false;
        PostMessageW(w, WM_COMMAND, IDNO, 0);
        return true;
    });
    EXPECT_EQ(AskYesNo(nullptr, caller_), IDNO);
}

TEST(SkinColours, FileValuesDefaultsAndSwitches) {
    const std::string folder = emulib::TestRoot() + "/skin_values";
    stdfs::remove_all(folder);
    CSkinColours::SetSkinFolder(folder);
    struct Case {
        const char* what;
        const char* file;  // null: no file
        COLORREF bk, text, high, progFrame;
        int companyCustum;
        const char* aboutString;
        int section;
    } cases[] = {
        {"no file", nullptr, RGB(235, 235, 240), RGB(59, 68, 89), RGB(240, 251, 255), RGB(33, 25, 94), 0, "", 0},
        {"values, and a component above 255 keeps its low 8 bits",
         "[Color define]\nBkColorR=256\nBkColorG=10\nBkColorB=511\nProgFrameColorG=1\n"
         "[General]\nCompanyCustum=1\nAboutString=Made here\n[Switch]\nQuiet=3\n",
         RGB(0, 10, 255), RGB(59, 68, 89), RGB(240, 251, 255), RGB(33, 1, 94), 1, "Made here", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stdfs::remove_all(folder);
        if (c.file) WriteText(folder + "/REVORIVE9.INI", c.file);
        CSkinColours skin;
        EXPECT_EQ(skin.GetBkColor(), c.bk);
        EXPECT_EQ(skin.GetTextColor(), c.text);
        EXPECT_EQ(skin.GetHighColor(), c.high);
        EXPECT_EQ(skin.GetProgFrameColor(), c.progFrame);
        EXPECT_EQ(skin.GetToolTextHitColor(), RGB(46, 172, 230));
        EXPECT_EQ(skin.GetCompanyCustum(), c.companyCustum);
        EXPECT_STREQ(skin.GetAboutString(), c.aboutString);
        EXPECT_EQ(CSkinColours::ReadSectionFlag("Quiet"), c.section);
        EXPECT_EQ(CSkinColours::ReadSectionFlag(nullptr), 0);
    }
    // The fourteen drawing hooks draw nothing: eleven answer 1, the background, frame and
    // progress-bar hooks 0 so their callers paint for themselves.
    {
        CSkinColours skin;
        RECT r{0, 0, 10, 10};
        const struct {
            const char* hook;
            int answer, expected;
        } hooks[] = {
            {"DrawBackground", skin.DrawBackground(nullptr, &r), 0},
            {"DrawFrame", skin.DrawFrame(nullptr, &r), 0},
            {"DrawProgress", skin.DrawProgress(nullptr, &r, 50), 0},
            {"DrawItem", skin.DrawItem(nullptr, nullptr), 1},
            {"DrawButton", skin.DrawButton(nullptr, &r, 0), 1},
            {"DrawCheckBox", skin.DrawCheckBox(nullptr, &r, 0), 1},
            {"DrawCaption", skin.DrawCaption(nullptr, &r, ""), 1},
            {"DrawLabel", skin.DrawLabel(nullptr, &r, ""), 1},
            {"DrawListItem", skin.DrawListItem(nullptr, &r, 0), 1},
            {"DrawHeader", skin.DrawHeader(nullptr, &r, 0), 1},
            {"DrawMenuItem", skin.DrawMenuItem(nullptr, &r, nullptr), 1},
            {"DrawScrollBar", skin.DrawScrollBar(nullptr, &r, 0), 1},
            {"DrawTab", skin.DrawTab(nullptr, &r, 0), 1},
            {"DrawToolTip", skin.DrawToolTip(nullptr, &r, ""), 1},
        };
        for (const auto& h : hooks) EXPECT_EQ(h.answer, h.expected) << h.hook;
    }
    WriteText(folder + "/REVORIVE9.INI", "[General]\nUseDeviceInq=1\n");
    EXPECT_EQ(CSkinColours::ReadGeneralFlag(nullptr, "UseDeviceInq"), 1);
    EXPECT_EQ(CSkinColours::ReadGeneralFlag(nullptr, "UseCDRVLDRV"), 0);
    CSkinColours::SetSkinFolder("");
    stdfs::remove_all(folder);
}

// ---- The audio track that copies a track of a CD asks for its source disc -------------------

// The emulated drive as the source drive of such a track: its track records and audio come
// through the bound driver, which the wait-for-disc dialog watches.
class ProxySourceDrive : public CCddaSourceDrive {
public:
    explicit ProxySourceDrive(CDriverProxy* proxy) : proxy_(proxy) {}
    int SetAudioMode(int) override { return 0; }
    int AudioRead(int phase, DWORD start, DWORD blocks, BYTE* buffer) override {
        return proxy_->Call(26, static_cast<DWORD>(phase), start, static_cast<WORD>(blocks), buffer);
    }
    int GetTrackInfo(int track, BYTE* status, DWORD* start, DWORD* length) override {
        SffTrackInfo3 record{};
        const int rc = ReadTrackInfo3(proxy_, static_cast<DWORD>(track), 15, &record);
        if (rc != 0) return rc;
        *status = record.dataMode;
        *start = record.trackStart;
        *length = record.trackLength;
        return 0;
    }
    CDriverProxy* GetProxy() override { return proxy_; }

private:
    CDriverProxy* proxy_;
};

class OneReader : public CReadingDriveRegistry {
public:
    explicit OneReader(CDriverProxy* proxy) : drive(proxy) {}
    int GetDriveCount() override { return 1; }
    LPCSTR GetDriveDescription(int) override { return "(F:) Optiarc DVD RW AD-5910A"; }
    CCddaSourceDrive* GetDrive(int index) override { return index == 1 ? &drive : nullptr; }
    ProxySourceDrive drive;
};

// What the wait-for-disc dialog's status line said each time it opened the tray (its next
// check clears the line), with a picture of the first time each text was seen.
struct TrayWatch {
    void* eject = nullptr;
    std::vector<std::string> statusAtEject;
    int pictures = 0;
} g_tray;
int WatchedEject(void* context) {
    if (HWND w = GetActiveWindow()) {
        const std::string status = ItemText(w, IDC_WAIT_STATUS);
        if (std::find(g_tray.statusAtEject.begin(), g_tray.statusAtEject.end(), status) == g_tray.statusAtEject.end()) {
            RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            plat::gui::test::SaveWindowPng(w, PngPath("source_disc_" + std::to_string(g_tray.pictures++)));
        }
        g_tray.statusAtEject.push_back(status);
    }
    return reinterpret_cast<int (*)(void*)>(g_tray.eject)(context);
}

// The marker of track 2 of the emulated audio CD (750 blocks in, 450 long).
std::vector<BYTE> Track2Marker() {
    std::vector<BYTE> marker(44, 0);
    std::memcpy(marker.data(), "RIFF", 4);
    std::memcpy(marker.data() + 8, "CDDAfmt ", 8);
    plat::PutLe16(marker.data() + 22, 2);
    plat::PutLe32(marker.data() + 24, 0x1234);
    plat::PutLe32(marker.data() + 28, 750);
    plat::PutLe32(marker.data() + 32, 450);
    return marker;
}

TEST_F(LibWindows, AudioTrackAsksForItsSourceDiscThroughTheWaitDialog) {
    const std::string temp = emulib::TestRoot() + "/cdda";
    stdfs::create_directories(temp);
    OneReader readers(handle_->writer);
    CCddaFileTrack track;
    ASSERT_EQ(track.InitFromMarker("F:\\Track02.cda", Track2Marker().data()), 0);
    track.SetDriveRegistry(&readers);
    track.SetTempFolder(WinPath(temp).c_str());
    track.SetPromptNumber(3);
    track.SetPrompt(caller_, nullptr, 1, &ShowWaitForDiscDialog);
    CDriverProxy* proxy = handle_->writer;
    g_tray = TrayWatch{};
    g_tray.eject = proxy->Entry(22);
    ASSERT_NE(g_tray.eject, nullptr);
    proxy->SetEntry(22, reinterpret_cast<void*>(&WatchedEject));
    auto extracted = [&] {
        std::string path = track.GetSourcePath();
        for (char& ch : path)
            if (ch == '\\') ch = '/';
        if (path.size() > 2 && path[1] == ':') path = path.substr(2);
        return rectest::ReadFile(path);
    };

    // The source disc is in: no dialog, and the track copies its audio.
    WriteAudioCd();
    bool shown = false;
    plat::gui::RunWhenIdle([&] { shown = true; });
    ASSERT_EQ(track.Prepare(nullptr), 0);
    EXPECT_FALSE(shown);
    std::vector<uint8_t> audio = extracted();
    ASSERT_EQ(audio.size(), 450u * 2352);
    EXPECT_EQ(std::vector<uint8_t>(audio.begin(), audio.begin() + 2352), rectest::Pattern(750, 1, 2352));
    track.Cleanup(0);

    // Another disc: the dialog asks for the source disc, says why this one is not it and
    // opens the tray; giving up cancels the track.
    drive_->LoadBlank(emurec::MediumKind::CdR);
    std::string message;
    Poll([&] {
        HWND w = GetActiveWindow();
        if (!w || g_tray.statusAtEject.empty()) return false;
        message = ItemText(w, IDC_WAIT_MESSAGE);
        PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
        return true;
    });
    EXPECT_EQ(track.Prepare(nullptr), TRACKERR_CANCELLED);
    EXPECT_EQ(message, "ドライブ F: に元のディスク (3) を入れてください。");
    ASSERT_FALSE(g_tray.statusAtEject.empty());
    EXPECT_EQ(g_tray.statusAtEject[0], "元のディスクではありません。");

    // An empty drive that was becoming ready: on the fourth check without a disc the status
    // line says so and the tray opens; once the source disc is loaded the dialog closes by
    // itself and the track copies.
    drive_->RemoveMedium();
    drive_->GetScript().AddFailure(0x00, 3, {2, 0x04, 0x01}, 2);
    g_tray.statusAtEject.clear();
    Poll([&] {
        if (g_tray.statusAtEject.empty()) return false;
        EXPECT_EQ(g_tray.statusAtEject[0], "ディスクが入っていません。");
        WriteAudioCd();
        return true;
    });
    EXPECT_EQ(track.Prepare(nullptr), 0) << "OK once the disc is in";
    EXPECT_EQ(extracted().size(), 450u * 2352);
    track.Cleanup(0);
    proxy->SetEntry(22, g_tray.eject);
}

// ---- Keys held for developers' checks ----------------------------------------------------------

// The keys a test holds ('^' for Ctrl), read by the library instead of the keyboard.
std::string g_held;
bool HeldKey(int key) {
    if (key == kKeyControl) return g_held.find('^') != std::string::npos;
    return key > 0 && key < 128 && g_held.find(static_cast<char>(key)) != std::string::npos;
}
class HoldKeys {
public:
    explicit HoldKeys(const char* keys) {
        g_held = keys;
        SetDiagnosticKeySource(&HeldKey);
    }
    ~HoldKeys() {
        SetDiagnosticKeySource(nullptr);
        g_held.clear();
    }
};

// The one message box shown since the log was cleared, as "caption: text" ("" for none).
std::wstring OnlyBox() {
    const std::vector<plat::gui::MessageBoxRecord> log = plat::gui::MessageBoxLog();
    if (log.empty()) return L"";
    EXPECT_EQ(log.size(), 1u);
    return log.back().caption + L": " + log.back().text;
}

// D and C held while the bus scans: a message box names the transport.
TEST_F(LibWindows, DAndCHeldDuringAScanNameTheTransport) {
    struct Case {
        const char* filterDriver;
        const char* keys;
        const wchar_t* box;
    } cases[] = {
        {"1", "DC", L"Check: DRV I/F"},
        {"0", "DC", L"Check: SPTI I/F"},
        {"1", "D", L""},
        {"0", "C", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filterDriver) + " " + c.keys);
        WriteText(host_ + "/REVORIVE9.INI", std::string("[General]\nUseCDRVLDRV=") + c.filterDriver + "\n");
        CDeviceBus bus;
        bus.SetHostFolder(WinPath(host_) + "\\");
        bus.ChooseTransport(LibraryModule());
        plat::gui::ClearMessageBoxLog();
        {
            HoldKeys held(c.keys);
            bus.Scan(0, 0xFFFF, nullptr, FALSE, FALSE, FALSE);
        }
        EXPECT_EQ(OnlyBox(), c.box);
    }
}

// Ctrl+5 held: a UDF disc (alone or as a bridge) is taken as not packet-written, with a
// message box saying so; other discs are judged as always. The driver here says the disc is
// packet-written and the drive writes packets; the start of the disc decides.
int PacketDriveInfo(void* context, BYTE* record);
int PacketAnswer(void*, WORD* packet) {
    *packet = 1;
    return 0;
}
void* g_driveInfo = nullptr;
int PacketDriveInfo(void* context, BYTE* record) {
    const int rc = reinterpret_cast<int (*)(void*, BYTE*)>(g_driveInfo)(context, record);
    plat::PutLe32(record + 48, plat::GetLe32(record + 48) | 0x100000);
    return rc;
}

TEST_F(LibWindows, ControlFiveTakesAUdfDiscAsNotPacketWritten) {
    CDriverProxy* proxy = handle_->writer;
    g_driveInfo = proxy->Entry(47);
    void* packet = proxy->Entry(64);
    proxy->SetEntry(47, reinterpret_cast<void*>(&PacketDriveInfo));
    proxy->SetEntry(64, reinterpret_cast<void*>(&PacketAnswer));
    const std::wstring forced = L"Check: 強制パケットチェックFALSE";
    struct Case {
        const char* what;
        bool iso, udf;
        BOOL packetWritten;  // keys up
        DWORD udfKind;       // DetectPacketFileSystem
        const char* keys;
        BOOL packetWithKeys;
        bool box;
    } cases[] = {
        {"UDF", false, true, FALSE, 39, "^5", FALSE, true},
        {"bridge", true, true, FALSE, 39, "^5", FALSE, true},
        {"UDF, Ctrl alone", false, true, FALSE, 39, "^", FALSE, false},
        {"UDF, 5 alone", false, true, FALSE, 39, "5", FALSE, false},
        {"ISO 9660", true, false, FALSE, 0, "^5", FALSE, false},
        {"nothing readable", false, false, TRUE, 0, "^5", TRUE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            using namespace rectest;
            drive_->LoadBlank(emurec::MediumKind::CdR);
            Host h{*drive_};
            h.SetWriteParams(1, 8, 4, 3);
            std::vector<uint8_t> data(300 * 2048, 0);
            if (c.iso) {
                std::memcpy(&data[16 * 2048], "\x01" "CD001", 6);
                std::memcpy(&data[18 * 2048], "\xFF" "CD001", 6);
            }
            if (c.udf) std::memcpy(&data[(c.iso ? 19 : 17) * 2048], "\x00" "NSR02", 6);
            ASSERT_TRUE(h.Write10(0, 300, data).Good());
            ASSERT_TRUE(h.Sync().Good());
            ASSERT_TRUE(h.Close(2).Good());
        }
        plat::gui::ClearMessageBoxLog();
        EXPECT_EQ(IsPacketWrittenDisc(proxy), c.packetWritten);
        EXPECT_EQ(DetectPacketFileSystem(proxy), c.udfKind);
        {
            HoldKeys held(c.keys);
            EXPECT_EQ(IsPacketWrittenDisc(proxy), c.packetWithKeys);
        }
        EXPECT_EQ(OnlyBox(), c.box ? forced : L"");
    }
    drive_->LoadBlank(emurec::MediumKind::CdR);
    EXPECT_EQ(DetectPacketFileSystem(proxy), 0u) << "no tracks";
    proxy->SetEntry(47, g_driveInfo);
    proxy->SetEntry(64, packet);
}

}  // namespace
