// The music page's audio-CD side on the real recording library, the CDDB client and an emulated
// reader (registered in process) holding an audio CD made from sox tones: the table of contents
// read through the "cdaudio" device against the disc id libdiscid computes from the same
// offsets (a disc ending in a data track too), a CDDB hit on the local server filling the rows
// and a miss giving the fallback names, disc arrival and removal, and ripping into WAV files
// whose samples are the tones written to the disc. PNGs for a person to look at.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/frame/drive_manager.h"
#include "app/frame/sys_settings.h"
#include "app/wizard/ez_cd_titles.h"
#include "app/wizard/ez_music_page.h"
#include "app/wizard/tests/wizard_test_support.h"
#include "cddb/tests/test_support.h"
#include "platform/com/com.h"
#include "platform/scsi/drives.h"
#include "testing/fixtures/recorder_session.h"
#include "testing/recorder/setup.h"

using namespace wiztest;
namespace fs = std::filesystem;

namespace {

constexpr int kTracks = 12;

// Track t (from 0) holds 100 + 7t sectors of a sine tone.
int Sectors(int t) { return 100 + 7 * t; }

// The freedb disc id of a table of contents (start frames of the tracks, then the lead-out).
std::string FreedbId(const std::vector<int>& frames)
{
    const int n = static_cast<int>(frames.size()) - 1;
    unsigned sum = 0;
    for (int i = 0; i < n; ++i)
        for (int s = frames[i] / 75; s > 0; s /= 10) sum += s % 10;
    const unsigned id = ((sum % 0xFF) << 24) | (static_cast<unsigned>(frames[n] / 75 - frames[0] / 75) << 8) |
                        static_cast<unsigned>(n);
    char text[16];
    std::snprintf(text, sizeof text, "%08x", id);
    return text;
}

std::vector<int> TocFrames(const QKCDDBToc& toc)
{
    std::vector<int> frames;
    for (int i = 0; i <= toc.trackCount; ++i)
        frames.push_back((toc.entries[i].minutes * 60 + toc.entries[i].seconds) * 75 + toc.entries[i].frames);
    return frames;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sample bytes of a RIFF WAVE file's data chunk.
std::string WaveData(const std::string& path)
{
    const std::string bytes = ReadBytes(path);
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = static_cast<uint8_t>(bytes[at + 4]) | static_cast<uint8_t>(bytes[at + 5]) << 8 |
                              static_cast<uint8_t>(bytes[at + 6]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 7])) << 24;
        if (bytes.compare(at, 4, "data") == 0) return bytes.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return {};
}

std::string g_ripFolder;
BOOL ScriptedFolder(CWnd*, const CString&, CString& folder)
{
    if (g_ripFolder.empty()) return FALSE;
    folder = CString(plat::ToWindowsPath(g_ripFolder).c_str()) + L"\\";
    return TRUE;
}

class WizardMusicCd : public WizardTest {
protected:
    bool UsesStandIn() const override { return false; }

    void SetUp() override
    {
        WizardTest::SetUp();
        CoInitialize(nullptr);
        const std::string missing = fixtures::MissingTools({"sox", "/usr/bin/python3"});
        std::string out;
        const bool discid = fixtures::Shell("/usr/bin/python3 -c 'import libdiscid'", &out) == 0;
        if (!missing.empty() || !discid) {
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
                FAIL() << "missing:" << missing << (discid ? "" : " python3-libdiscid");
            GTEST_SKIP() << "not installed:" << missing << (discid ? "" : " python3-libdiscid");
        }
        dir_ = Dir("cd");
        ASSERT_TRUE(MakeDisc(false)) << "the tones and the disc image";
        emurec::DriveProfile profile = emurec::DriveProfile::AllMedia();
        profile.vendor = "DVDSUITE";
        profile.product = "EMU READER";
        drive_ = std::make_shared<emurec::Drive>(profile);
        std::string error;
        ASSERT_TRUE(drive_->LoadBinCue(emurec::MediumKind::CdRom, dir_ + "/disc.cue", &error)) << error;
        plat::scsi::RegisterProvider("emu", std::make_shared<emurec::EmuProvider>(
                                                std::vector<emurec::DeviceSetup>{{"rom0", drive_}}));
        fixtures::WriteText(frametest::Root() + "/scsi.ini", "[Options]\nLinuxDevices=0\n");
        fixtures::WriteText(frametest::Root() + "/drives.ini", "[Drives]\nG=device:emu:rom0\n");
        plat::scsi::RefreshDrives();
        server_ = std::make_unique<cddbtest::LocalServer>(fs::path(Dir("server")));
        ASSERT_GT(server_->port(), 0);
        SetCddbOptions(server_->Url());
        CEZWizardMusic::SetFolderChooser(&ScriptedFolder);
        g_ripFolder.clear();
    }
    void TearDown() override
    {
        CEZWizardMusic::SetFolderChooser(nullptr);
        WizardTest::TearDown();
        server_.reset();
        plat::scsi::RegisterProvider("emu", nullptr);
        std::error_code ec;
        fs::remove(frametest::Root() + "/scsi.ini", ec);
        fs::remove(frametest::Root() + "/drives.ini", ec);
        plat::scsi::RefreshDrives();
    }
    // The server and e-mail address in the client's settings, through its own export.
    static void SetCddbOptions(const std::string& url)
    {
        HMODULE cddb = ::LoadLibraryW(L"cddbclient.dll");
        ASSERT_NE(cddb, nullptr);
        auto set = reinterpret_cast<PFN_QKCDDBSetOption>(::GetProcAddress(cddb, MAKEINTRESOURCEA(3)));
        ASSERT_NE(set, nullptr);
        QKCDDBOption o{};
        o.connect = 1;
        std::snprintf(o.email, sizeof o.email, "%s", "me@mail.example");
        std::snprintf(o.server, sizeof o.server, "%s", url.c_str());
        o.serverPort = 80;
        EXPECT_EQ(set(&o), 1);
        ::FreeLibrary(cddb);
    }
    // Twelve tones as raw CD audio in one image, with a data track after them when asked.
    bool MakeDisc(bool dataTrack)
    {
        std::string cue = "FILE \"disc.bin\" BINARY\n", out;
        std::ofstream bin(dir_ + "/disc.bin", std::ios::binary);
        int frame = 0;
        frames_.clear();
        for (int t = 0; t < kTracks; ++t) {
            const std::string raw = dir_ + "/tone" + std::to_string(t + 1) + ".raw";
            if (fixtures::Shell("sox -r 44100 -c 2 -n -t raw -b 16 -e signed-integer -L '" + raw + "' synth " +
                                    std::to_string(Sectors(t) * 588) + "s sine " + std::to_string(220 + 40 * t) +
                                    " vol 0.5",
                                &out) != 0)
                return false;
            const std::string samples = ReadBytes(raw);
            if (samples.size() != static_cast<size_t>(Sectors(t)) * 2352) return false;
            bin << samples;
            char line[96];
            std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n", t + 1, frame / 4500,
                          frame / 75 % 60, frame % 75);
            cue += line;
            frames_.push_back(frame + 150);
            frame += Sectors(t);
        }
        if (dataTrack) {
            char line[96];
            std::snprintf(line, sizeof line, "  TRACK %02d MODE1/2352\n    INDEX 01 %02d:%02d:%02d\n", kTracks + 1,
                          frame / 4500, frame / 75 % 60, frame % 75);
            cue += line;
            frames_.push_back(frame + 150);
            bin << std::string(300 * 2352, '\0');
            frame += 300;
        }
        frames_.push_back(frame + 150);
        bin.close();
        fixtures::WriteText(dir_ + "/disc.cue", cue);
        return true;
    }
    // libdiscid's freedb id of the offsets written to the image.
    std::string LibdiscidId() const
    {
        std::string offsets;
        for (size_t i = 0; i + 1 < frames_.size(); ++i) offsets += (i ? "," : "") + std::to_string(frames_[i]);
        std::string out;
        fixtures::Shell("/usr/bin/python3 -c 'import libdiscid; print(libdiscid.put(1, " +
                            std::to_string(frames_.size() - 1) + ", " + std::to_string(frames_.back()) + ", [" + offsets +
                            "]).freedb_id)'",
                        &out);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    CEZWizardMusic* OpenPage()
    {
        StartMode(EZMODE_MUSIC);
        auto* page = dynamic_cast<CEZWizardMusic*>(frame_->GetPageOfRole(EZPAGE_MUSIC));
        EXPECT_NE(page, nullptr);
        return page;
    }
    static std::vector<std::wstring> Rows(CEZWizardMusic* page)
    {
        std::vector<std::wstring> rows;
        for (int i = 0; i < page->m_lstTracks.GetItemCount(); ++i)
            rows.push_back(std::wstring(page->m_lstTracks.GetItemText(i, 0).GetString()) +
                           (page->m_lstTracks.GetCheck(i) ? L" [x]" : L" [ ]"));
        return rows;
    }
    static std::wstring WndText(CWnd& wnd)
    {
        CString text;
        wnd.GetWindowText(text);
        return text.GetString();
    }
    // A hit for the disc: the query's match, then the entry with the twelve titles.
    void ReplyHit(int first, const std::string& id)
    {
        server_->Reply(first, cddbtest::HttpReply("200 misc " + id + " Tone Artist / Tone Album\r\n"));
        std::string entry = "210 misc " + id + " CD database entry follows\r\n# xmcd\r\nDISCID=" + id +
                            "\r\nDTITLE=Tone Artist / Tone Album\r\n";
        for (int t = 0; t < kTracks; ++t) entry += "TTITLE" + std::to_string(t) + "=Tone " + std::to_string(t + 1) + "\r\n";
        server_->Reply(first + 1, cddbtest::HttpReply(entry + "EXTD=\r\n.\r\n"));
    }
    void DeviceChange(CEZWizardMusic* page, WPARAM event, char letter)
    {
        DEV_BROADCAST_VOLUME volume{};
        volume.dbcv_size = sizeof volume;
        volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
        volume.dbcv_unitmask = 1u << (letter - 'A');
        frame_->SendMessage(WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&volume));
        Pump();
        (void)page;
    }

    std::string dir_;
    std::vector<int> frames_;
    std::shared_ptr<emurec::Drive> drive_;
    std::unique_ptr<cddbtest::LocalServer> server_;
};

TEST_F(WizardMusicCd, TableOfContentsGivesLibdiscidsId)
{
    for (bool data : {false, true}) {
        SCOPED_TRACE(data ? "ending in a data track" : "audio only");
        if (data) {
            ASSERT_TRUE(MakeDisc(true));
            std::string error;
            ASSERT_TRUE(drive_->LoadBinCue(emurec::MediumKind::CdRom, dir_ + "/disc.cue", &error)) << error;
        }
        QKCDDBToc toc{};
        const int n = kTracks + (data ? 1 : 0);
        ASSERT_EQ(ReadCdToc(&toc, L"G:"), n + 1);
        EXPECT_EQ(toc.trackCount, n);
        EXPECT_EQ(TocFrames(toc), frames_);
        const std::string expected = LibdiscidId();
        ASSERT_EQ(expected.size(), 8u) << expected;
        EXPECT_EQ(FreedbId(TocFrames(toc)), expected);
    }
    QKCDDBToc none{};
    EXPECT_EQ(ReadCdToc(&none, L"H:"), 0) << "no drive there";
}

TEST_F(WizardMusicCd, HitsMissesArrivalsAndRemovals)
{
    const std::string id = FreedbId(frames_);
    ReplyHit(1, id);
    CEZWizardMusic* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->m_cmbDrive.GetCount(), 1);
    CString name;
    page->m_cmbDrive.GetLBText(0, name);
    EXPECT_EQ(name, CString(L"(G): DVDSUITE EMU READER       1.00"));
    EXPECT_EQ(page->m_cmbDrive.GetItemData(0), static_cast<DWORD_PTR>(L'G'));
    // Entering the page read the disc: a hit fills the album, the artist and twelve checked rows.
    std::vector<std::wstring> hit;
    for (int t = 1; t <= kTracks; ++t) {
        wchar_t row[40];
        std::swprintf(row, 40, L"%02d_Tone %d [x]", t, t);
        hit.push_back(row);
    }
    EXPECT_EQ(Rows(page), hit);
    EXPECT_EQ(WndText(page->m_edtAlbum), L"Tone Album");
    EXPECT_EQ(WndText(page->m_edtArtist), L"Tone Artist ") << "as the client gives it";
    EXPECT_NE(server_->Request(1).find("cddb+query+" + id), std::string::npos);
    // The client keeps what it found in log.db beside the ripping folder.
    const CString cache = CEZWizardMusic::CddbCacheFile();
    EXPECT_EQ(cache.Right(7), CString(L"\\log.db"));
    EXPECT_TRUE(fs::exists(plat::ToNativePath(cache.GetString()))) << CStringA(cache).GetString();
    EXPECT_EQ(cache.Left(cache.GetLength() - 6) + L"Ripping", CSysSettings::GetInstance()->m_strRippingFolder);
    SaveWindow(main_.m_hWnd, "wizard_music_cd_hit.png");

    // Removing a disc of another drive changes nothing; removing this one empties the page.
    DeviceChange(page, DBT_DEVICEREMOVECOMPLETE, 'H');
    EXPECT_EQ(Rows(page).size(), static_cast<size_t>(kTracks));
    DeviceChange(page, DBT_DEVICEREMOVECOMPLETE, 'G');
    EXPECT_TRUE(Rows(page).empty());
    EXPECT_EQ(WndText(page->m_edtAlbum), L"");
    EXPECT_EQ(WndText(page->m_edtArtist), L"");

    // A disc arriving in another drive is not read; in this one it is, and a miss gives the
    // fallback names.
    server_->Reply(3, cddbtest::HttpReply("202 No match for disc ID " + id + ".\r\n"));
    DeviceChange(page, DBT_DEVICEARRIVAL, 'H');
    EXPECT_TRUE(Rows(page).empty());
    EXPECT_FALSE(server_->HasRequest(3));
    DeviceChange(page, DBT_DEVICEARRIVAL, 'G');
    std::vector<std::wstring> miss;
    for (int t = 1; t <= kTracks; ++t) {
        wchar_t row[40];
        std::swprintf(row, 40, L"トラック%02d [x]", t);
        miss.push_back(row);
    }
    EXPECT_EQ(Rows(page), miss);
    EXPECT_EQ(WndText(page->m_edtAlbum), L"未登録アルバム");
    EXPECT_EQ(WndText(page->m_edtArtist), L"未登録アーティスト");
    EXPECT_EQ(page->m_cmbDrive.GetCurSel(), 0);
    SaveWindow(main_.m_hWnd, "wizard_music_cd_miss.png");

    // A row's edited title is taken when it is not empty; an empty or cancelled edit keeps it.
    const struct {
        const wchar_t* text;
        LRESULT taken;
    } edits[] = {{L"New title", TRUE}, {L"", FALSE}, {nullptr, FALSE}};
    for (const auto& e : edits) {
        NMLVDISPINFOW info{};
        info.hdr.hwndFrom = page->m_lstTracks.m_hWnd;
        info.hdr.idFrom = IDC_EZMU_TRACKS;
        info.hdr.code = LVN_ENDLABELEDITW;
        info.item.iItem = 0;
        info.item.pszText = const_cast<LPWSTR>(e.text);
        EXPECT_EQ(page->SendMessage(WM_NOTIFY, IDC_EZMU_TRACKS, reinterpret_cast<LPARAM>(&info)), e.taken)
            << (e.text ? "text" : "cancelled");
    }

    // With the disc gone the query button tells so.
    drive_->LoadBlank(emurec::MediumKind::None);
    {
        BoxAnswers boxes({IDOK});
        ClickItem(page->m_hWnd, IDC_EZMU_QUERY);
        Pump();
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(boxes.Texts()[0], L"ドライブ " + std::wstring(name.GetString()) + L"\nに音楽ＣＤが挿入されていません。");
    }
    EXPECT_TRUE(Rows(page).empty());
    EXPECT_TRUE(frame_->m_btnBack.IsWindowEnabled()) << "the frame's buttons are given back";
}

TEST_F(WizardMusicCd, RippingWritesTheTonesAndAddsTheAlbum)
{
    ReplyHit(1, FreedbId(frames_));
    CEZWizardMusic* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->m_lstTracks.GetItemCount(), kTracks);
    // Rows 2 and 3 share a title, row 4 has a colon and a question mark, rows 5 on are left out.
    page->m_lstTracks.SetItemText(2, 0, L"02_Tone 2");
    page->m_lstTracks.SetItemText(3, 0, L"04_Hello: World?");
    for (int row = 4; row < kTracks; ++row) page->m_lstTracks.SetCheck(row, FALSE);
    g_ripFolder = Dir("ripped");
    std::ofstream(g_ripFolder + "/01_Tone 1.wav") << "kept";

    // Cancelling the folder choice adds nothing.
    {
        std::string chosen;
        std::swap(chosen, g_ripFolder);
        EXPECT_FALSE(page->RipTracks());
        std::swap(chosen, g_ripFolder);
    }
    EXPECT_EQ(page->m_tree.GetRootItem(), nullptr);
    // The suggested folder was made inside the ripping folder.
    const std::string suggested =
        plat::ToNativePath((CSysSettings::GetInstance()->m_strRippingFolder + L"\\Tone Artist_Tone Album").GetString());
    EXPECT_TRUE(fs::is_directory(suggested)) << suggested;

    {
        BoxAnswers boxes({IDOK});
        ClickItem(page->m_hWnd, IDC_EZMU_RIP);
        Pump();
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(boxes.Texts()[0], Text(IDS_EZMU_RIP_DONE));
    }
    // A file already there and a title taken earlier in the run are passed over.
    const struct {
        int track;
        const char* file;
        const wchar_t* item;
    } ripped[] = {{1, "01_Tone 1 (2).wav", L"01_Tone 1"},
                  {2, "02_Tone 2.wav", L"02_Tone 2"},
                  {3, "02_Tone 2 (2).wav", L"02_Tone 2"},
                  {4, "04_Hello- World .wav", L"04_Hello: World?"}};
    HTREEITEM group = page->m_tree.GetRootItem();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(page->m_tree.GetItemText(group), CString(L"Tone Album"));
    EXPECT_EQ(page->m_tree.GetSelectedItem(), group);
    HTREEITEM item = page->m_tree.GetChildItem(group);
    for (const auto& r : ripped) {
        SCOPED_TRACE(r.file);
        const std::string wav = g_ripFolder + "/" + r.file;
        ASSERT_TRUE(fs::exists(wav));
        EXPECT_EQ(WaveData(wav), ReadBytes(dir_ + "/tone" + std::to_string(r.track) + ".raw")) << "the samples of the tone";
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(page->m_tree.GetItemText(item), CString(r.item));
        EZMusicEntry* entry = page->GetEntry(item);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(CString(plat::ToNativePath(entry->strPath.GetString()).c_str()), CString(fs::path(wav).c_str()));
        item = page->m_tree.GetNextSiblingItem(item);
    }
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(ReadBytes(g_ripFolder + "/01_Tone 1.wav"), "kept");
    for (const auto& e : fs::directory_iterator(g_ripFolder))
        EXPECT_EQ(e.path().filename().string().rfind("Track", 0), std::string::npos) << "no temporary file is left";
    EXPECT_GT(page->GetUsageRatio() + 1, 0);
    SaveWindow(main_.m_hWnd, "wizard_music_ripped.png");

    // A folder where the temporary file cannot be made ends the run with the file's error and
    // leaves no group behind.
    g_ripFolder = Dir("ripped2") + "/missing/deeper";
    {
        BoxAnswers boxes({IDOK});
        EXPECT_FALSE(page->RipTracks());
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_NE(boxes.Texts()[0].find(L"Track01.wav"), std::wstring::npos) << boxes.Texts()[0];
    }
    EXPECT_EQ(page->m_tree.GetNextSiblingItem(group), nullptr);
    g_ripFolder = Dir("ripped3");

    // With no row checked the run adds no group and still ends with its message.
    for (int row = 0; row < kTracks; ++row) page->m_lstTracks.SetCheck(row, FALSE);
    {
        BoxAnswers boxes({IDOK});
        EXPECT_TRUE(page->RipTracks());
        EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>({Text(IDS_EZMU_RIP_DONE)}));
    }
    EXPECT_EQ(page->m_tree.GetNextSiblingItem(group), nullptr);
}

}  // namespace
