// Stored options and their defaults, the settings dialog, the cache flags of a lookup, the
// e-mail gate and the small exports.
#include <cstring>
#include <functional>

#include "cddb/tests/test_support.h"
#include "cddb/resids.h"
#include "platform/gui/comctl/commctrl.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/shell/shellapi.h"
#include "platform/gui/user/test_input.h"
#include "platform/registry/privprofile.h"

namespace {

using namespace cddbtest;
namespace gt = plat::gui::test;

// Loads a string from the library's own resources, so a test compares a box with the text the
// library would show and holds no wording itself. The buffer starts zeroed, so an id without a
// string gives an empty result.
std::wstring Message(UINT id) {
    char text[600] = {};
    LoadStringA(Library::Get().module, id, text, sizeof(text));
    return plat::AnsiToWide(text);
}

// Creates the key if it is absent, then stores the value as REG_SZ. The size passed includes the
// terminating zero, hence strlen + 1.
void SetText(HKEY root, const char* path, const char* name, const char* value) {
    HKEY key = nullptr;
    RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(std::strlen(value) + 1));
    RegCloseKey(key);
}

// The whole options key as text, to compare before and after.
std::string OptionsSnapshot() {
    // Starting from a zeroed record keeps the bytes behind the strings equal from one snapshot to
    // the next, so two snapshots can be compared as raw bytes.
    QKCDDBOption o{};
    if (!cddb::LoadCddbOptions(&o)) return "<missing>";
    return std::string(reinterpret_cast<const char*>(&o), sizeof(o));
}

// The tests call the loaded library through Library::Get() and look at its effects from outside:
// the registry, the message box log and the returned records. Some helpers use the same code
// linked into the test instead; both sides meet in the registry.
class CddbOptions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Library::Get().module, nullptr);
        // Both trees must go before each test. The first holds the stored options, the second the
        // system proxy and mail settings from which missing options are filled, so leftovers would
        // change the expected defaults.
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\HALVERN");
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft");
        // Messages() reads this log, and tests compare it with an exact list, so boxes of an
        // earlier test must not remain in it.
        plat::gui::ClearMessageBoxLog();
        plat::gui::SetModalIdleBound(5000);
    }
    std::vector<std::wstring> Messages() {
        std::vector<std::wstring> out;
        for (const auto& m : plat::gui::MessageBoxLog()) out.push_back(m.text);
        return out;
    }
};

TEST_F(CddbOptions, FirstCallWritesDefaultsFromTheSystemSettings) {
    const char* inet = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    SetText(HKEY_CURRENT_USER, inet, "ProxyServer", "10.1.2.3:8080");
    SetDword("unused", 0);  // a key without the six values counts as missing
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, inet, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    DWORD on = 1;
    RegSetValueExA(key, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), 4);
    RegCloseKey(key);
    // The value names a subkey of Accounts, and the e-mail address is taken from there, so both
    // entries are needed to get a default address.
    SetText(HKEY_CURRENT_USER, "Software\\Microsoft\\Internet Account Manager", "Default Mail Account", "00000001");
    SetText(HKEY_CURRENT_USER, "Software\\Microsoft\\Internet Account Manager\\Accounts\\00000001",
            "SMTP Email Address", "user@mail.example");

    EXPECT_EQ(Library::Get().Type(), 2);
    QKCDDBOption o{};
    ASSERT_EQ(Library::Get().GetOption(&o), 1);
    // The proxy address and port are filled in although the connect mode stays 0, even with
    // ProxyEnable set to 1.
    EXPECT_EQ(o.connect, 0);
    EXPECT_EQ(o.proxy, 0x0A010203u);
    EXPECT_EQ(o.port, 8080);
    EXPECT_STREQ(o.email, "user@mail.example");
    EXPECT_STREQ(o.server, "http://gnudb.gnudb.org:80/~cddb/cddb.cgi");
    EXPECT_EQ(o.serverPort, 80);
}

TEST_F(CddbOptions, AMissingValueRewritesTheWholeKeyAndStoredValuesRoundTrip) {
    QKCDDBOption mine{};
    mine.connect = 2;
    mine.proxy = 0x7F000001;
    mine.port = 3128;
    std::strcpy(mine.email, "me@mail.example");
    std::strcpy(mine.server, "http://127.0.0.1:9/x");
    mine.serverPort = 9;
    ASSERT_EQ(Library::Get().SetOption(&mine), 1);
    QKCDDBOption back{};
    ASSERT_EQ(Library::Get().GetOption(&back), 1);
    // Compares whole records, so the bytes after the end of the strings count too. Both records
    // start zeroed for that reason.
    EXPECT_EQ(std::memcmp(&back, &mine, sizeof(mine)), 0);

    HKEY key = nullptr;
    RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\HALVERN\\cddbclient", 0, KEY_ALL_ACCESS, &key);
    // The other five values are still stored. The checks below expect defaults for them as well,
    // which shows that one missing value discards the rest instead of being filled in alone.
    RegDeleteValueA(key, "ServerPort");
    RegCloseKey(key);
    ASSERT_EQ(Library::Get().GetOption(&back), 1);
    EXPECT_EQ(back.connect, 0);
    EXPECT_STREQ(back.email, "");
    EXPECT_STREQ(back.server, "http://gnudb.gnudb.org:80/~cddb/cddb.cgi");
    EXPECT_EQ(back.serverPort, 80);
}

TEST_F(CddbOptions, SettingsDialogShowsTheOptionsAndCancelChangesNothing) {
    QKCDDBOption mine{};
    mine.connect = 1;
    mine.proxy = 0xC0A80001;
    mine.port = 8080;
    std::strcpy(mine.email, "me@mail.example");
    std::strcpy(mine.server, "http://cddb.example/~cddb/cddb.cgi");
    mine.serverPort = 80;
    Library::Get().SetOption(&mine);
    const std::string before = OptionsSnapshot();
    struct Seen {
        // The starting values are the opposite of what is expected, so the test fails if the idle
        // callback does not run.
        bool direct = false, proxyEnabled = true, portEnabled = true;
        DWORD address = 0;
        std::wstring email, server, serverPort;
    } seen;
    // OptionDlg does not return until the dialog closes, so the work on the dialog has to be
    // queued before the call. The callback then runs inside the dialog's message loop, while the
    // captured locals are still alive.
    plat::gui::RunWhenIdle([&] {
        HWND dlg = GetActiveWindow();
        seen.direct = IsDlgButtonChecked(dlg, IDC_CDDB_MODE_DIRECT) == BST_CHECKED;
        seen.proxyEnabled = IsWindowEnabled(GetDlgItem(dlg, IDC_CDDB_PROXY_ADDRESS));
        seen.portEnabled = IsWindowEnabled(GetDlgItem(dlg, IDC_CDDB_SERVER_PORT));
        // The control writes the address through the pointer passed as LPARAM. The stored
        // 0xC0A80001 is 192.168.0.1.
        SendDlgItemMessageW(dlg, IDC_CDDB_PROXY_ADDRESS, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&seen.address));
        wchar_t text[300];
        GetDlgItemTextW(dlg, IDC_CDDB_EMAIL, text, 300);
        seen.email = text;
        GetDlgItemTextW(dlg, IDC_CDDB_SERVER, text, 300);
        seen.server = text;
        GetDlgItemTextW(dlg, IDC_CDDB_SERVER_PORT, text, 300);
        seen.serverPort = text;
        // Taken before the changes below, so the picture shows the stored options.
        gt::SaveWindowPng(dlg, CDDB_PNG_DIR "/dialog105_settings.png");
        // Choosing the proxy enables its fields; then cancel.
        SendMessageW(GetDlgItem(dlg, IDC_CDDB_MODE_PROXY), BM_CLICK, 0, 0);
        // Folds a second check into the same flag. It was false in direct mode; if the field is
        // still disabled after the click it turns true, and the EXPECT_FALSE below fails for
        // either mistake.
        seen.proxyEnabled = seen.proxyEnabled || !IsWindowEnabled(GetDlgItem(dlg, IDC_CDDB_PROXY_ADDRESS));
        // Gives Cancel an edit to discard; without a change the snapshots would match even if
        // Escape saved the fields.
        SetDlgItemTextA(dlg, IDC_CDDB_EMAIL, "other@mail.example");
        gt::PressKey(VK_ESCAPE);
    });
    // The result is 1 after Cancel as well as after OK, so it does not tell whether anything was
    // saved. The snapshot comparison does.
    EXPECT_EQ(Library::Get().OptionDlg(nullptr), 1);
    EXPECT_TRUE(seen.direct);
    EXPECT_FALSE(seen.proxyEnabled);
    EXPECT_FALSE(seen.portEnabled);
    EXPECT_EQ(seen.address, 0xC0A80001u);
    EXPECT_EQ(seen.email, L"me@mail.example");
    EXPECT_EQ(seen.server, L"http://cddb.example/~cddb/cddb.cgi");
    EXPECT_EQ(seen.serverPort, L"80");
    EXPECT_EQ(OptionsSnapshot(), before);
}

TEST_F(CddbOptions, SettingsDialogRefusesABadAddressAndSavesOnOk) {
    bool stillOpen = false;
    plat::gui::RunWhenIdle([&] {
        HWND dlg = GetActiveWindow();
        SetDlgItemTextA(dlg, IDC_CDDB_EMAIL, "no-at-sign");
        SendMessageW(dlg, WM_COMMAND, IDOK, 0);  // the message box is answered at once
        // Checks visibility as well as existence, because a dialog ended from its own handler is
        // hidden at once but destroyed later, when its loop ends.
        stillOpen = IsWindow(dlg) && IsWindowVisible(dlg);
        SetDlgItemTextA(dlg, IDC_CDDB_EMAIL, "fixed@mail.example");
        SendMessageW(GetDlgItem(dlg, IDC_CDDB_MODE_PROXY), BM_CLICK, 0, 0);
        // 0x0A000001 is 10.0.0.1. The proxy mode chosen just before is what comes back as connect
        // 2.
        SendDlgItemMessageW(dlg, IDC_CDDB_PROXY_ADDRESS, IPM_SETADDRESS, 0, 0x0A000001);
        SetDlgItemTextA(dlg, IDC_CDDB_PROXY_PORT, "3128");
        SendMessageW(dlg, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(Library::Get().OptionDlg(nullptr), 1);
    EXPECT_TRUE(stillOpen);
    // Exactly one box: the refused address raised it, and the second OK with the corrected address
    // raised none.
    EXPECT_EQ(Messages(), std::vector<std::wstring>{Message(IDS_CDDB_BAD_EMAIL)});
    QKCDDBOption o{};
    ASSERT_EQ(Library::Get().GetOption(&o), 1);
    EXPECT_STREQ(o.email, "fixed@mail.example");
    EXPECT_EQ(o.connect, 2);
    EXPECT_EQ(o.proxy, 0x0A000001u);
    EXPECT_EQ(o.port, 3128);
}

class CddbCacheFlags : public CddbOptions {
protected:
    void SetUp() override {
        // The override replaces the base SetUp, so it is called by hand. It has to come first,
        // since it clears the options key that SetOptions fills below.
        CddbOptions::SetUp();
        server = std::make_unique<LocalServer>(TestFolder("server"));
        ASSERT_GT(server->port(), 0);
        SetOptions(server->Url(), "me@mail.example");
        // TestFolder empties the folder whenever it is called, so it is called once here and just
        // the path is kept. The file itself appears with the first write by Cache().
        cache = (TestFolder("cache") / "log.db").string();
    }
    // Writes one cached disc. The section is the disc id in hex without leading zeros, and track
    // keys count from 0 while titles count from 1: key 0 holds T1, which a lookup returns in
    // texts[1].
    void Cache(const char* section, int tracks) {
        const std::string n = std::to_string(tracks);
        WritePrivateProfileStringA(section, "numtracks", n.c_str(), cache.c_str());
        WritePrivateProfileStringA(section, "artist", "Cached Artist", cache.c_str());
        WritePrivateProfileStringA(section, "title", "Cached Title", cache.c_str());
        for (int i = 0; i < tracks; ++i)
            WritePrivateProfileStringA(section, std::to_string(i).c_str(), ("T" + std::to_string(i + 1)).c_str(),
                                       cache.c_str());
    }
    // An uncached lookup sends two requests: the query, answered with a category and id, then the
    // read of that entry. The replies are files numbered by request, so they must be written
    // before the lookup starts.
    void ServeEntry(int first) {
        server->Reply(first, HttpReply("200 rock 0c016602 x\r\n"));
        server->Reply(first + 1, HttpReply("210 rock 0c016602\r\nDTITLE=S / D\r\nTTITLE0=a\r\nTTITLE1=b\r\n.\r\n"));
    }
    std::unique_ptr<LocalServer> server;
    std::string cache;
    QKCDDBToc toc = ExampleToc();
    QKCDDBResult result{};
};

TEST_F(CddbCacheFlags, CachedDiscIsAnsweredWithoutTheServer) {
    // The example disc's id is 0c016602; the section name drops the leading zero.
    Cache("c016602", 2);
    ASSERT_EQ(Library::Get().Query(nullptr, &toc, &result, kCddbFlagCache, cache.c_str()), 1);
    EXPECT_STREQ(result.artist, "Cached Artist");
    EXPECT_STREQ(result.texts[0], "Cached Title");
    EXPECT_STREQ(result.texts[2], "T2");
    // With both flags set the cache still comes first, so a cached disc causes no request.
    ASSERT_EQ(Library::Get().Query(nullptr, &toc, &result, kCddbFlagCache | kCddbFlagServer, cache.c_str()), 1);
    // A request is recorded by another process, so its file could appear late. The pause gives it
    // time before its absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(server->HasRequest(1));
}

TEST_F(CddbCacheFlags, UncachedDiscGoesToTheServerOnlyWithFlagTwo) {
    Cache("abcdef", 2);  // another disc
    // Fills the record with a pattern, so the comparison with a zeroed one proves that the failed
    // lookup cleared it.
    std::memset(&result, 0x33, sizeof(result));
    EXPECT_EQ(Library::Get().Query(nullptr, &toc, &result, kCddbFlagCache, cache.c_str()), 0);
    QKCDDBResult zero{};
    EXPECT_EQ(std::memcmp(&result, &zero, sizeof(zero)), 0);
    EXPECT_FALSE(server->HasRequest(1));
    ServeEntry(1);
    ASSERT_EQ(Library::Get().Query(nullptr, &toc, &result, kCddbFlagCache | kCddbFlagServer, cache.c_str()), 1);
    // The request carries the id with eight digits, unlike the cache section. It is request 1
    // because the cache-only lookup sent none.
    EXPECT_TRUE(server->Request(1).starts_with("GET /~cddb/cddb.cgi?cmd=cddb+query+0c016602"));
    EXPECT_STREQ(result.texts[1], "a");
}

TEST_F(CddbCacheFlags, NinetyNineTracksFillTheLastEntryBesideTheArtist) {
    QKCDDBToc big{};
    big.trackCount = 99;
    // Runs to 99 inclusive because entry 99 is the lead-out after 99 tracks. The starts go 0:02,
    // 1:32, 2:02, 3:32 and so on, so each lies after the one before.
    for (int i = 0; i <= 99; ++i) big.entries[i] = {2 + (i % 2) * 30, i, 0};
    cddb::CddbDisc disc;
    ASSERT_TRUE(cddb::ComputeCddbDiscId(big, &disc));
    char section[16];
    std::snprintf(section, sizeof(section), "%x", static_cast<unsigned>(disc.discId));
    Cache(section, 120);  // more than the record holds: 99 are read
    ASSERT_EQ(Library::Get().Query(nullptr, &big, &result, kCddbFlagCache, cache.c_str()), 1);
    EXPECT_EQ(result.trackCount, 99);
    // T99 comes from key 98 and lands in texts[99], since texts[0] is the disc title. The artist
    // is checked as well to show that filling the last text left it whole.
    EXPECT_STREQ(result.texts[99], "T99");
    EXPECT_STREQ(result.artist, "Cached Artist");
}

TEST_F(CddbCacheFlags, EmailGateWithoutAndWithTheOfferedDialog) {
    SetOptions(server->Url(), "");
    // Without the offer flag an empty address ends the lookup with the error box alone.
    EXPECT_EQ(Library::Get().Query(nullptr, &toc, &result, kCddbFlagServer, cache.c_str()), 0);
    EXPECT_EQ(Messages(), std::vector<std::wstring>{Message(IDS_CDDB_BAD_EMAIL)});

    // Cleared so that the next comparison sees the question alone, without the error box above.
    plat::gui::ClearMessageBoxLog();
    plat::gui::ScriptMessageBoxAnswer(IDNO);
    EXPECT_EQ(Library::Get().Query(nullptr, &toc, &result, kCddbFlagServer | kCddbFlagOfferSettings, cache.c_str()), 0);
    EXPECT_EQ(Messages(), std::vector<std::wstring>{Message(IDS_CDDB_ASK_SETTINGS)});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(server->HasRequest(1));

    // Yes: the user fixes the address in the settings dialog and the lookup goes on.
    ServeEntry(1);
    // The question is answered Yes as a user would click it; then the address is fixed in
    // the settings dialog that opens.
    std::function<void()> answer = [&] {
        HWND active = GetActiveWindow();
        // The same callback serves both windows and tells them apart by the e-mail field, which
        // the question box lacks.
        if (!GetDlgItem(active, IDC_CDDB_EMAIL)) {
            SendMessageW(active, WM_COMMAND, IDYES, 0);
            // The settings dialog opens after the question has returned, so the callback queues
            // itself again to run there. It can name itself because answer is captured by
            // reference and outlives the Query call.
            plat::gui::RunWhenIdle(answer);
            return;
        }
        SetDlgItemTextA(active, IDC_CDDB_EMAIL, "fixed@mail.example");
        SendMessageW(active, WM_COMMAND, IDOK, 0);
    };
    plat::gui::RunWhenIdle(answer);
    EXPECT_EQ(Library::Get().Query(nullptr, &toc, &result, kCddbFlagServer | kCddbFlagOfferSettings, cache.c_str()), 1);
    EXPECT_TRUE(server->Request(1).find("&hello=fixed+mail.example+") != std::string::npos);
}

TEST_F(CddbOptions, SmallExports) {
    const char* names[] = {"WEP", "QKCDDBGetOption", "QKCDDBSetOption", "QKCDDBOptionDlg",
                           "QKCDDBQuery", "QKCDDBSubmit", "QKCDDBAbout", "QKCDDBType"};
    // Ordinals count from 1 and the array from 0. Library::Get() binds by ordinal, so this loop is
    // what ties the names to the same functions.
    for (int ordinal = 1; ordinal <= 8; ++ordinal)
        EXPECT_EQ(GetProcAddress(Library::Get().module, names[ordinal - 1]),
                  GetProcAddress(Library::Get().module, MAKEINTRESOURCEA(ordinal)))
            << names[ordinal - 1];
    EXPECT_EQ(GetProcAddress(Library::Get().module, MAKEINTRESOURCEA(9)), nullptr);
    EXPECT_EQ(Library::Get().WEP(0), 1);
    EXPECT_EQ(Library::Get().Type(), 2);
    std::vector<std::wstring> opened;
    // Records the request instead of opening a browser. The handler refers to the local list, so
    // it is removed again right after the call.
    plat::gui::SetShellExecuteHandler([&](const plat::gui::ShellExecuteRequest& r) {
        opened.push_back(r.verb + L" " + r.target);
        return true;
    });
    EXPECT_EQ(Library::Get().About(nullptr), 1);
    plat::gui::SetShellExecuteHandler(nullptr);
    EXPECT_EQ(opened, std::vector<std::wstring>{L"open https://gnudb.org/"});
    // Records the library cannot use are refused.
    QKCDDBResult result{};
    EXPECT_EQ(Library::Get().Query(nullptr, nullptr, &result, kCddbFlagServer, "x"), 0);
    QKCDDBToc bad = ExampleToc();
    // A table of contents without tracks gives no disc id, so it is refused even for a cache
    // lookup, which needs no server.
    bad.trackCount = 0;
    EXPECT_EQ(Library::Get().Query(nullptr, &bad, &result, kCddbFlagCache, "x"), 0);
    EXPECT_EQ(Library::Get().GetOption(nullptr), 0);
}

}  // namespace
