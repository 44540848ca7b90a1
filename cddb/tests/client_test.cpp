// Lookups and submissions through the library's exports against the local server: the
// exact bytes sent, the records filled, the cache written, the dialogs driven by input and
// the messages shown.
#include <cstring>

#include "cddb/tests/test_support.h"
#include "cddb/resids.h"
#include "cddb/ui.h"
#include "platform/gui/comctl/commctrl.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/test_input.h"
#include "platform/registry/privprofile.h"

namespace {

using namespace cddbtest;
namespace gt = plat::gui::test;

const std::string kExampleGet(const std::string& command) {
    return "GET /~cddb/cddb.cgi?cmd=" + command + "&hello=me+mail.example+HALVERN+ZADODI950&proto=6 HTTP/1.0\r\n\r\n";
}

// The numbers after the id are the track count, the start frame of each track and the disc length
// in seconds: the lead-out at frame 27000 gives 27000 / 75 = 360.
const std::string kQueryGet = kExampleGet("cddb+query+0c016602+2+150+14290+360");

// The line with a single dot ends the entry. Track titles count from 0 here, while the record
// keeps the album title in texts[0] and track n in texts[n], so TTITLE0 lands in texts[1].
const std::string kEntry =
    "210 rock 0c016602 CD database entry follows (until terminating `.')\r\n"
    "# xmcd\r\n#\r\nDISCID=0c016602\r\nDTITLE=Some Artist / Some Album\r\nTTITLE0=First Song\r\n"
    "TTITLE1=Second Song\r\nEXTD=\r\n.\r\n";

// Loads the text from the library's own module, so the tests compare message ids and need no
// change when a wording does. The result is widened because the message box log holds wide
// strings.
std::wstring Message(UINT id) {
    char text[600] = {};
    LoadStringA(Library::Get().module, id, text, sizeof(text));
    return plat::AnsiToWide(text);
}

// Each test scripts its replies by request number before it calls an export, then checks the
// requests the server received, the record, the cache file and the message box log. Request
// numbers start at 1 for every test and run on across several calls within one test.
class CddbClient : public ::testing::Test {
protected:
    // The server has to run before the options are written, because its URL is stored in them. The
    // message log is shared by the whole process, so it is cleared here to keep one test's boxes
    // out of the next.
    void SetUp() override {
        ASSERT_NE(Library::Get().Query, nullptr);
        folder = TestFolder("server");
        server = std::make_unique<LocalServer>(folder);
        ASSERT_GT(server->port(), 0);
        SetOptions(server->Url(), "me@mail.example");
        cache = (TestFolder("cache") / "log.db").string();
        plat::gui::ClearMessageBoxLog();
        plat::gui::SetModalIdleBound(5000);
    }
    // Runs even after a fatal assertion; if SetUp stopped before the server was made, the reset
    // does nothing.
    void TearDown() override { server.reset(); }

    std::vector<std::wstring> Messages() {
        std::vector<std::wstring> out;
        for (const auto& m : plat::gui::MessageBoxLog()) out.push_back(m.text);
        return out;
    }
    std::string CacheValue(const char* section, const char* key) {
        char value[400] = {};
        GetPrivateProfileStringA(section, key, "<none>", value, sizeof(value), cache.c_str());
        return value;
    }

    std::filesystem::path folder;
    std::unique_ptr<LocalServer> server;
    std::string cache;
    QKCDDBToc toc = ExampleToc();
    // Starts as all zeros; tests that must prove the library writes or clears it fill it first.
    QKCDDBResult result{};
};

TEST_F(CddbClient, ExactMatchIsReadRecordedAndCached) {
    server->Reply(1, HttpReply("200 rock 0c016602 Some Artist / Some Album\r\n"));
    server->Reply(2, HttpReply(kEntry));
    // Fills the record with non-zero bytes, so the zeros found below must have been written by the
    // library.
    std::memset(&result, 0x5A, sizeof(result));
    ASSERT_EQ(Library::Get().Query(nullptr, &toc, &result, kCddbFlagServer, cache.c_str()), 1);
    EXPECT_EQ(server->Request(1), kQueryGet);
    EXPECT_EQ(server->Request(2), kExampleGet("cddb+read+rock+0c016602"));
    EXPECT_EQ(result.trackCount, 2);
    EXPECT_EQ(result.doubleByte, 0);
    // DTITLE is split at the slash: the artist keeps the space before it, the title loses the
    // space after it.
    EXPECT_STREQ(result.artist, "Some Artist ");
    EXPECT_STREQ(result.texts[0], "Some Album");
    EXPECT_STREQ(result.texts[1], "First Song");
    EXPECT_STREQ(result.texts[2], "Second Song");
    // With two tracks, the text after the last title must be empty rather than left with the
    // filler.
    EXPECT_EQ(result.texts[3][0], 0);
    EXPECT_EQ(std::string(result.reserved, 3), std::string(3, '\0'));
    // The cache section is the id without leading zeros, keys in order.
    const std::string ini = ReadFile(cache);
    EXPECT_NE(ini.find("[c016602]"), std::string::npos);
    EXPECT_LT(ini.find("numtracks=2"), ini.find("artist=Some Artist"));
    EXPECT_LT(ini.find("artist="), ini.find("title=Some Album"));
    EXPECT_LT(ini.find("title="), ini.find("0=First Song"));
    // Cache keys count tracks from 0, so key "1" is the second track, which is texts[2] in the
    // record.
    EXPECT_EQ(CacheValue("c016602", "1"), "Second Song");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(CddbClient, NoMatchEndsWithoutARead) {
    server->Reply(1, HttpReply("202 No match for disc ID 0c016602.\r\n"));
    EXPECT_EQ(Library::Get().Query(nullptr, &toc, &result, kCddbFlagServer, cache.c_str()), 0);
    EXPECT_EQ(server->Request(1), kQueryGet);
    // A missing request can only be shown by waiting: this gives a wrongly sent read time to reach
    // the server before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(server->HasRequest(2));
    EXPECT_FALSE(std::filesystem::exists(cache));
    EXPECT_TRUE(Messages().empty());
}

// The three lines differ in category and id, so the read request alone shows which match was
// taken.
const std::string kThreeMatches = HttpReply(
    "211 Found inexact matches, list follows (until terminating `.')\r\n"
    "rock 0c016602 Band One / First\r\nmisc 0c016699 Band Two / Second\r\njazz 0c0166aa Band Three / Third\r\n.\r\n");

TEST_F(CddbClient, ListOfMatchesShowsEveryMatchAndReadsTheChosenOne) {
    server->Reply(1, kThreeMatches);
    server->Reply(2, HttpReply(kEntry));
    std::vector<std::wstring> shown;
    int selected = -1;
    // Must be queued before Query, which does not return while its dialog is open; the lambda runs
    // from inside that wait. Capturing locals by reference is fine because Query returns before
    // they go out of scope.
    plat::gui::RunWhenIdle([&] {
        HWND dlg = GetActiveWindow();
        HWND list = GetDlgItem(dlg, IDC_CDDB_MATCHLIST);
        const int n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            wchar_t text[200] = {};
            SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            shown.push_back(text);
        }
        selected = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
        gt::SaveWindowPng(dlg, CDDB_PNG_DIR "/dialog384_matches.png");
        // A double-click on the second entry reads that entry.
        RECT item{};
        // The rectangle of row 1 is in client coordinates of the list, while the simulated mouse
        // works on the screen, hence the conversion of its centre.
        SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
        POINT p{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
        ClientToScreen(list, &p);
        gt::DoubleClick(p.x, p.y);
    });
    ASSERT_EQ(Library::Get().Query(nullptr, &toc, &result, kCddbFlagServer, cache.c_str()), 1);
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"Band One / First", L"Band Two / Second", L"Band Three / Third"}));
    // The first match is preselected, so OK works without a click.
    EXPECT_EQ(selected, 0);
    // The read uses the category and id of the chosen line, not the id computed from the disc.
    EXPECT_EQ(server->Request(2), kExampleGet("cddb+read+misc+0c016699"));
    EXPECT_STREQ(result.texts[0], "Some Album");
}

TEST_F(CddbClient, ListOfMatchesOkTakesTheFirstAndCancelEndsWithNothingCached) {
    server->Reply(1, kThreeMatches);
    server->Reply(2, HttpReply(kEntry));
    // OK without touching the list takes the preselected row 0.
    plat::gui::RunWhenIdle([] { SendMessageW(GetActiveWindow(), WM_COMMAND, IDOK, 0); });
    ASSERT_EQ(Library::Get().Query(nullptr, &toc, &result, kCddbFlagServer, cache.c_str()), 1);
    EXPECT_EQ(server->Request(2), kExampleGet("cddb+read+rock+0c016602"));

    // The first lookup wrote the cache; without this removal the last check on the file could not
    // tell whether the cancelled one wrote it too.
    std::filesystem::remove(cache);
    // Requests 1 and 2 belong to the first lookup, so the second query is number 3 and a read
    // after it would be number 4.
    server->Reply(3, kThreeMatches);
    plat::gui::RunWhenIdle([] { SendMessageW(GetActiveWindow(), WM_COMMAND, IDCANCEL, 0); });
    EXPECT_EQ(Library::Get().Query(nullptr, &toc, &result, kCddbFlagServer, cache.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(server->HasRequest(4));
    EXPECT_FALSE(std::filesystem::exists(cache));
    QKCDDBResult zero{};
    // The first lookup filled this record, so all-zero bytes prove that a cancelled one clears it
    // rather than leaving old titles behind.
    EXPECT_EQ(std::memcmp(&result, &zero, sizeof(zero)), 0);
}

TEST_F(CddbClient, NonAsciiTitleTurnsTheRecordDoubleByte) {
    Locale locale("ja_JP.UTF-8");
    server->Reply(1, HttpReply("200 rock 0c016602 x\r\n"));
    // The escaped bytes are the two characters 日本 in UTF-8. They are the only non-ASCII text in
    // the entry.
    server->Reply(2, HttpReply("210 rock 0c016602\r\nDTITLE=AB / CD\r\nTTITLE0=\xE6\x97\xA5\xE6\x9C\xAC\r\n"
                               "TTITLE1=Song\r\n.\r\n"));
    ASSERT_EQ(Library::Get().Query(nullptr, &toc, &result, kCddbFlagServer, cache.c_str()), 1);
    EXPECT_EQ(result.doubleByte, 1);
    // One such title changes the whole record: the ASCII letters of the artist, album and other
    // track become full-width forms in code page 932, and so does the space kept before the slash.
    EXPECT_EQ(std::string(result.artist), plat::WideToCodePage(932, L"ＡＢ　"));
    EXPECT_EQ(std::string(result.texts[0]), plat::WideToCodePage(932, L"ＣＤ"));
    EXPECT_EQ(std::string(result.texts[1]), plat::WideToCodePage(932, L"日本"));
    EXPECT_EQ(std::string(result.texts[2]), plat::WideToCodePage(932, L"Ｓｏｎｇ"));
}

TEST_F(CddbClient, SilentServerFailsAfterTheReceiveLimit) {
    // The limit is in milliseconds. The check below allows 5 seconds, far more than 300 ms, so a
    // slow machine does not fail the test while a lookup that ignores the limit does.
    SetDword("ReceiveTimeout", 300);
    server->Silent(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Library::Get().Query(nullptr, &toc, &result, kCddbFlagServer, cache.c_str()), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(Messages(), std::vector<std::wstring>{Message(IDS_CDDB_ERR_CONNECT)});
    EXPECT_FALSE(std::filesystem::exists(cache));
}

TEST_F(CddbClient, UnreachableServerShowsTheConnectionMessage) {
    SetOptions("http://127.0.0.1:1/~cddb/cddb.cgi", "me@mail.example");
    EXPECT_EQ(Library::Get().Query(nullptr, &toc, &result, kCddbFlagServer, cache.c_str()), 0);
    // A scheme other than http ends in the same message as a refused connection. The log is not
    // cleared between the two calls, so it must hold the message twice.
    SetOptions("ftp://127.0.0.1/x", "me@mail.example");
    EXPECT_EQ(Library::Get().Query(nullptr, &toc, &result, kCddbFlagServer, cache.c_str()), 0);
    EXPECT_EQ(Messages(), (std::vector<std::wstring>{Message(IDS_CDDB_ERR_CONNECT), Message(IDS_CDDB_ERR_CONNECT)}));
}

TEST_F(CddbClient, LookupBehindTheProgressWindow) {
    server->Reply(1, HttpReply("200 rock 0c016602 x\r\n"));
    server->Reply(2, HttpReply(kEntry));
    // With the progress flag the call still returns only when the lookup is done, so the record
    // and the cache can be checked at once.
    ASSERT_EQ(Library::Get().Query(nullptr, &toc, &result, kCddbFlagServer | kCddbFlagProgress, cache.c_str()), 1);
    EXPECT_STREQ(result.texts[2], "Second Song");
    EXPECT_EQ(CacheValue("c016602", "numtracks"), "2");
}

TEST_F(CddbClient, ListOfMatchesOnTheWorkerThreadBehindTheProgressWindow) {
    server->Reply(1, kThreeMatches);
    server->Reply(2, HttpReply(kEntry));
    HWND owner = nullptr;
    plat::gui::RunWhenIdle([&] {
        HWND dlg = GetActiveWindow();
        // The owner has to be read while the dialog exists, as a closed window can no longer be
        // asked.
        owner = GetWindow(dlg, GW_OWNER);
        // LB_SETCURSEL sends no notification to the dialog, so this also shows that the selection
        // is read when OK arrives. Row 2 is the jazz entry.
        SendDlgItemMessageW(dlg, IDC_CDDB_MATCHLIST, LB_SETCURSEL, 2, 0);
        SendMessageW(dlg, WM_COMMAND, IDOK, 0);
    });
    ASSERT_EQ(Library::Get().Query(nullptr, &toc, &result, kCddbFlagServer | kCddbFlagProgress, cache.c_str()), 1);
    EXPECT_EQ(server->Request(2), kExampleGet("cddb+read+jazz+0c0166aa"));
    EXPECT_NE(owner, nullptr);  // the progress window owns the list
}

TEST_F(CddbClient, ProgressWindowFitsItsAnimationAndDisablesItsOwner) {
    HWND owner = CreateWindowExW(0, L"Static", L"", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    cddb::CddbProgressWindow progress;
    ASSERT_NE(progress.Show(owner, IDR_CDDB_ANIM_QUERY), nullptr);
    // Lets messages run so that the window is laid out and the clip is playing before it is
    // measured.
    gt::PumpFor(250);
    EXPECT_FALSE(IsWindowEnabled(owner));
    RECT rc{};
    GetWindowRect(progress.hwnd, &rc);
    const int edgeX = GetSystemMetrics(SM_CXEDGE), edgeY = GetSystemMetrics(SM_CYEDGE);
    HWND anim = GetDlgItem(progress.hwnd, IDC_CDDB_ANIMATION);
    RECT client{};
    GetClientRect(anim, &client);
    // The client area takes the 96 by 96 pixels of the clip, whatever size the dialog template
    // gave the control.
    EXPECT_EQ(client.right, 96);
    EXPECT_EQ(client.bottom, 96);
    // The window is the clip plus one system edge on each side.
    EXPECT_EQ(rc.right - rc.left, 96 + 2 * edgeX);
    EXPECT_EQ(rc.bottom - rc.top, 96 + 2 * edgeY);
    // The owner lies at 100, 100 and is 400 by 300, so its centre is 100 + 200 = 300 across and
    // 100 + 150 = 250 down.
    EXPECT_EQ((rc.left + rc.right) / 2, 300);
    EXPECT_EQ((rc.top + rc.bottom) / 2, 250);
    EXPECT_TRUE(SendMessageW(anim, ACM_ISPLAYING, 0, 0));
    gt::SaveWindowPng(progress.hwnd, CDDB_PNG_DIR "/dialog106_progress.png");
    // Closing must enable the owner again; it is checked before the owner is destroyed.
    progress.Close();
    EXPECT_TRUE(IsWindowEnabled(owner));
    DestroyWindow(owner);
}

// ---- Submission ------------------------------------------------------------------------------

const std::string kCategories = HttpReply("210 OK, category list follows (until terminating `.')\r\n"
                                          "blues\r\nclassical\r\ncountry\r\nrock\r\n.\r\n");

TEST_F(CddbClient, SubmissionSendsTheEntryInUtf8AndCachesIt) {
    Locale locale("ja_JP.UTF-8");
    server->Reply(1, kCategories);
    server->Reply(2, HttpReply("200 OK, submission has been sent.\r\n"));
    QKCDDBResult titles = ExampleTitles();
    const std::string japanese = plat::WideToCodePage(932, L"曲");
    // Replaces the title of track 2 with text in code page 932, the encoding in which the record
    // holds it. It must go out as UTF-8 but reach the cache unchanged.
    std::strcpy(titles.texts[2], japanese.c_str());
    std::vector<std::wstring> categories;
    plat::gui::RunWhenIdle([&] {
        HWND dlg = GetActiveWindow();
        HWND combo = GetDlgItem(dlg, IDC_CDDB_CATEGORY);
        const int n = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            wchar_t text[100] = {};
            SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            categories.push_back(text);
        }
        // Index 3 is rock, as the box keeps the server's order; choosing something other than the
        // first entry shows that the selection is used.
        SendMessageW(combo, CB_SETCURSEL, 3, 0);
        gt::SaveWindowPng(dlg, CDDB_PNG_DIR "/dialog386_submit.png");
        SendMessageW(dlg, WM_COMMAND, IDOK, 0);
    });
    ASSERT_EQ(Library::Get().Submit(nullptr, &toc, &titles, 0, cache.c_str()), 1);
    EXPECT_EQ(categories, (std::vector<std::wstring>{L"blues", L"classical", L"country", L"rock"}));
    EXPECT_EQ(server->Request(1), kExampleGet("cddb+lscat"));
    const std::string post = server->Request(2);
    // Skips the four bytes of the empty line that separates header and body.
    const std::string body = post.substr(post.find("\r\n\r\n") + 4);
    // The header gives the disc id without leading zeros, the body with all eight digits. The path
    // differs from that of the lookups: submit.cgi takes the place of cddb.cgi. The expected
    // length comes from the body received, so it counts bytes after the conversion to UTF-8.
    EXPECT_EQ(post.substr(0, post.find("\r\n\r\n") + 4),
              "POST /~cddb/submit.cgi HTTP/1.0\r\nCategory: rock\r\nDiscid: c016602\r\n"
              "User-Email: me@mail.example\r\nSubmit-Mode: submit\r\nCharset: UTF-8\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n");
    EXPECT_NE(body.find("\r\nDISCID=0c016602\r\n"), std::string::npos);
    EXPECT_NE(body.find("\r\nTTITLE1=\xE6\x9B\xB2\r\n"), std::string::npos);  // 曲 in UTF-8
    // Twelve bytes are exactly "PLAYORDER=" and its CRLF, so nothing may follow this line.
    EXPECT_EQ(body.substr(body.size() - 12), "PLAYORDER=\r\n");
    EXPECT_EQ(CacheValue("c016602", "title"), "Album");
    EXPECT_EQ(CacheValue("c016602", "1"), japanese);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(CddbClient, SubmissionFailuresShowTheirMessageAndCacheNothing) {
    struct Case {
        std::string reply;  // empty: the server closes without a word
        UINT message;
    } cases[] = {
        {HttpReply("500 Invalid header\r\n"), IDS_CDDB_ERR_SUBMIT},
        {HttpReply("401 Permission denied\r\n"), IDS_CDDB_ERR_CONNECT},
        {"", IDS_CDDB_ERR_CONNECT},
    };
    // Every case uses two requests, the category list and then the POST: 1 and 2, 3 and 4, 5 and
    // 6. After the second increment n is the number of the POST.
    int n = 0;
    for (const Case& c : cases) {
        server->Reply(++n, kCategories);
        ++n;
        if (!c.reply.empty()) server->Reply(n, c.reply);
        // Each case must show exactly one message, so those of the case before are dropped.
        plat::gui::ClearMessageBoxLog();
        plat::gui::RunWhenIdle([] { SendMessageW(GetActiveWindow(), WM_COMMAND, IDOK, 0); });
        const QKCDDBResult titles = ExampleTitles();
        EXPECT_EQ(Library::Get().Submit(nullptr, &toc, &titles, 0, cache.c_str()), 0) << n;
        EXPECT_EQ(Messages(), std::vector<std::wstring>{Message(c.message)}) << n;
        EXPECT_TRUE(server->Request(n).starts_with("POST ")) << n;
        EXPECT_FALSE(std::filesystem::exists(cache)) << n;
    }
}

TEST_F(CddbClient, SubmitDialogClosesWhenTheCategoriesDoNotCome) {
    // Without a category list the dialog closes by itself, so no input is queued here. The call
    // returns 0 with no message and sends no POST.
    server->Reply(1, HttpReply("500 Unrecognized command\r\n"));
    const QKCDDBResult titles = ExampleTitles();
    EXPECT_EQ(Library::Get().Submit(nullptr, &toc, &titles, 0, cache.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(server->HasRequest(2));
    EXPECT_TRUE(Messages().empty());
}

// A table of contents that gives no disc id (no tracks) is judged only when the titles are
// sent: the e-mail gate comes first and says what is wrong with the address; with a good
// address the submit dialog opens, and confirming it ends with 2 and caches nothing.
TEST_F(CddbClient, SubmissionAsksForTheAddressBeforeItJudgesTheTableOfContents) {
    QKCDDBToc empty = toc;
    empty.trackCount = 0;
    const QKCDDBResult titles = ExampleTitles();
    // An address without '@' fails the check.
    SetOptions(server->Url(), "no-address");
    EXPECT_EQ(Library::Get().Submit(nullptr, &empty, &titles, 0, cache.c_str()), 0);
    EXPECT_EQ(Messages(), std::vector<std::wstring>{Message(IDS_CDDB_BAD_EMAIL)});

    SetOptions(server->Url(), "me@mail.example");
    plat::gui::ClearMessageBoxLog();
    // The reply is still number 1: the refused call above ended before it sent anything to the
    // server.
    server->Reply(1, kCategories);
    bool opened = false;
    plat::gui::RunWhenIdle([&] {
        HWND dlg = GetActiveWindow();
        // The category box identifies the submit dialog, so another window that happened to be
        // active would not count.
        opened = dlg && GetDlgItem(dlg, IDC_CDDB_CATEGORY);
        SendMessageW(dlg, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(Library::Get().Submit(nullptr, &empty, &titles, 0, cache.c_str()), 2);
    EXPECT_TRUE(opened);
    EXPECT_EQ(server->Request(1), kExampleGet("cddb+lscat"));
    EXPECT_FALSE(std::filesystem::exists(cache));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(CddbClient, SubmissionBehindTheProgressWindow) {
    server->Reply(1, kCategories);
    server->Reply(2, HttpReply("200 OK\r\n"));
    plat::gui::RunWhenIdle([] { SendMessageW(GetActiveWindow(), WM_COMMAND, IDOK, 0); });
    const QKCDDBResult titles = ExampleTitles();
    EXPECT_EQ(Library::Get().Submit(nullptr, &toc, &titles, kCddbFlagProgress, cache.c_str()), 1);
    // OK without a choice sends the first category of the list.
    EXPECT_TRUE(server->Request(2).find("Category: blues\r\n") != std::string::npos);
    EXPECT_EQ(CacheValue("c016602", "artist"), "Artist");
}

}  // namespace
