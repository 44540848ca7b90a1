// Slide shows in project files: the record round trip with IMAGE and TBNAIL files, missing
// pictures, the slide limit by format code, older font records, and .dap records.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "app/model/tests/slide_support.h"
#include "app/resources/resource_ids.h"
#include "platform/kernel/archive.h"
#include "platform/kernel/path.h"
#include "testing/crafted_files.h"

namespace {

using namespace slidetest;

// Stores slide shows to archive files, reads them back into new shows and checks what survives,
// what is refused and what the user is told. Records come either from a show's own Store or from
// bytes the tests write by hand in older layouts. Both go to disk through Written and come back
// through Loaded, which picks Load or LoadDap. Pictures and record files sit in dir_, while
// project_ is the folder passed to Store and Load, where the IMAGE and TBNAIL files belong. The
// title counter and the count of held thumbnail bytes are static, so tests reset the first and
// measure the second against a baseline where it matters.
class SlideStoreTest : public ModelFolderTest {
protected:
    void SetUp() override {
        // The base fixture goes first because project_ is built under its dir_. The IMAGE and
        // TBNAIL folders are not made here: Store creates them, and a test that plants its own
        // thumbnails has to make TBNAIL itself.
        ModelFolderTest::SetUp();
        project_ = dir_ / "proj";
        fs::create_directories(project_);
    }
    // Stores through `fn` into a file; answers its path.
    template <class Fn>
    fs::path Written(const char* name, Fn fn) {
        modeltest::WriteArchiveFile(dir_ / name, fn);
        return dir_ / name;
    }
    // Loads a show from a file written by Store (kind first) or by a test writer (no kind).
    int Loaded(const fs::path& p, CDVDSlide& show, int format, bool kindFirst, bool dap = false) {
        // The archive is declared after the file it reads from, so it is destroyed before it.
        CFile file(W(p), CFile::modeRead);
        CArchive ar(&file, CArchive::load);
        // Store writes the item kind ahead of the record but Load starts after it, so the kind has
        // to be consumed here. WriteRecord and the .dap writers leave it out; passing the wrong
        // flag would shift the following fields by one LONG.
        if (kindFirst) {
            int kind = -1;
            ar >> kind;
            EXPECT_EQ(kind, DVDITEM_SLIDE);
        }
        // Three outcomes stay distinct: 1 for loaded, 0 for a record refused by the loader, and -1
        // for an exception. A row expecting 0 therefore fails if the loader throws instead of
        // refusing. The exception arrives by pointer and has to be released with Delete.
        try {
            return dap ? show.LoadDap(ar, W(project_), nullptr, nullptr, format)
                       : show.Load(ar, W(project_), nullptr, nullptr, format);
        } catch (CException* e) {
            e->Delete();
            return -1;
        }
    }
    fs::path project_;
};

TEST_F(SlideStoreTest, RoundTripKeepsSlidesCaptionsAndThumbnails) {
    const CString a = Picture("a.bmp", 64, 48, 0x000000FF), b = Picture("b.bmp", 80, 60, 0x0000FF00),
                  c = Picture("c.bmp", 40, 30, 0x00FF0000);
    // With the counter at 0 the next AssignNumber gives 1, and that number appears in the file
    // names checked below, such as SLIDE1_00.tmp.
    CDVDItemManager::TitleCounter = 0;
    CDVDSlide show;
    show.Create(nullptr, 0, 0);
    show.AssignNumber();
    ASSERT_EQ(show.GetNumber(), 1);
    for (const CString& p : {a, b, c}) ASSERT_GE(show.AddSlide(p.GetString()), 0);
    ASSERT_TRUE(show.SetMovieSlideShow(TRUE));
    show.SlideTime = 4;
    show.MusicOn = 1;
    show.SetBGMFile(L"/music/missing.mp2");
    show.m_music.SetVolume(7);
    show.SetName(L"Summer", FALSE, 1);
    // The SetSelected calls below act on the selected slide, so this selection decides that the
    // caption lands on slide 1. It is also the current slide expected after loading.
    show.SelectSlide(1, TRUE);
    LOGFONTW font{};
    font.lfHeight = -20;
    font.lfWeight = 700;
    std::wcscpy(font.lfFaceName, L"Sans");
    show.SetSelectedCaptionFont(font, TRUE);
    show.SetSelectedCaptionColor(0x00123456, TRUE);
    show.SetSelectedCaptionShadow(1, TRUE);
    show.SetSelectedCaptionAlignment(2, TRUE);
    // The third argument comes back as the kind of the caption info, the first two as the anchor
    // point: 10, 20 and 8 are read back separately below.
    show.SetSelectedCaptionAnchor(10, 20, 8);
    show.SetSelectedCaptionText(L"Beach", FALSE);
    show.GetSlide(2)->m_nFitMode = 3;
    ASSERT_EQ(show.SetButtonImageFromSlide(2), 1);
    EXPECT_EQ(show.m_music.PlayLength, 0) << "a new show plays the whole music";
    const fs::path file = Written("show.bin", [&](CArchive& ar) {
        EXPECT_EQ(show.Store(ar, W(project_), nullptr, nullptr), 1);
    });
    // Slide files carry the title number and a two-digit index counted from 0, so three slides
    // give 00 to 02. The button picture gets a file of its own under IMAGE.
    for (const char* name : {"TBNAIL/SLIDE1_00.tmp", "TBNAIL/SLIDE1_01.tmp", "TBNAIL/SLIDE1_02.tmp",
                             "IMAGE/SLIDE1_BUTTON.BMP"})
        EXPECT_TRUE(fs::exists(project_ / name)) << name;
    EXPECT_EQ(show.GetSlide(0)->ThumbnailFile, W(project_) + L"\\TBNAIL\\SLIDE1_00.tmp");

    // The second show is not given a number here. The SLIDE1 thumbnail path expected from it comes
    // from the record.
    CDVDSlide back;
    back.Create(nullptr, 0, 0);
    ASSERT_EQ(Loaded(file, back, 9, true), 1);
    ASSERT_EQ(back.SlideCount, 3u);
    EXPECT_EQ(back.MovieMode, 1);
    EXPECT_EQ(back.SlideTime, 4);
    // The length was 0 before storing and is 4 after loading, equal to SlideTime, so this value
    // does not survive the round trip unchanged.
    EXPECT_EQ(back.m_music.PlayLength, 4) << "a loaded show's music lasts the slide time";
    EXPECT_EQ(back.MusicOn, 1);
    EXPECT_EQ(back.GetMusicFilePath(), CString(L"/music/missing.mp2"));
    EXPECT_EQ(back.m_music.Volume, 7);
    EXPECT_EQ(back.GetCaption()->m_strText, CString(L"Summer"));
    EXPECT_EQ(back.m_bUserNamed, 1);
    EXPECT_EQ(back.CurrentSlide, 1);
    EXPECT_EQ(back.GetButtonPictureSlide(), 2);
    EXPECT_EQ(back.m_strPicturePath, c);
    const CSlideItem* s = back.GetSlide(1);
    EXPECT_EQ(s->GetPicturePath(), b);
    const DVDTEXTINFO info = s->GetCaptionInfo();
    EXPECT_EQ(info.text, CString(L"Beach"));
    EXPECT_EQ(CString(info.font.lfFaceName), CString(L"Sans"));
    EXPECT_EQ(info.font.lfHeight, -20);
    EXPECT_EQ(info.font.lfWeight, 700);
    EXPECT_EQ(info.colour, 0x00123456u);
    EXPECT_EQ(info.shadow, 1);
    EXPECT_EQ(info.alignment, 2);
    EXPECT_EQ(info.kind, 8);
    EXPECT_EQ(s->GetCaptionAnchor().x, 10);
    EXPECT_EQ(s->GetCaptionAnchor().y, 20);
    EXPECT_EQ(back.GetSlide(2)->m_nFitMode, 3);
    // Thumbnails come from TBNAIL; every slide has a fresh temporary file of its own.
    EXPECT_EQ(back.GetSlide(0)->ThumbnailFile, W(project_) + L"\\TBNAIL\\SLIDE1_00.tmp");
    EXPECT_NE(back.GetSlide(0)->GetThumbnail(), nullptr);
    // Both shows are alive and name the same TBNAIL file, so a shared temporary file would let one
    // show disturb the other's thumbnail.
    EXPECT_NE(back.GetSlide(0)->TempThumbnailFile, show.GetSlide(0)->TempThumbnailFile);
}

TEST_F(SlideStoreTest, MissingSecondOfThreePicturesIsLeftOut) {
    const CString a = Picture("a.bmp", 64, 48, 0x000000FF), b = Picture("b.bmp", 64, 48, 0x0000FF00),
                  c = Picture("c.bmp", 64, 48, 0x00FF0000);
    CDVDItemManager::TitleCounter = 0;
    CDVDSlide show;
    show.Create(nullptr, 0, 0);
    show.AssignNumber();
    for (const CString& p : {a, b, c}) ASSERT_GE(show.AddSlide(p.GetString()), 0);
    show.SelectSlide(2, TRUE);
    // The button picture is taken from the slide that is about to vanish, while the selection is
    // on the slide after it. The two references must be corrected in different ways on loading.
    ASSERT_EQ(show.SetButtonImageFromSlide(1), 1);
    const fs::path file = Written("show.bin", [&](CArchive& ar) { show.Store(ar, W(project_), nullptr, nullptr); });
    // The picture is deleted after storing, so the record still lists three slides and names a
    // file that is gone.
    fs::remove(dir_ / "b.bmp");
    CDVDSlide back;
    back.Create(nullptr, 0, 0);
    // A missing picture does not fail the load: the result is still 1, with one slide fewer.
    ASSERT_EQ(Loaded(file, back, 9, true), 1);
    ASSERT_EQ(back.SlideCount, 2u);
    EXPECT_EQ(back.GetSlide(1)->GetPicturePath(), c);
    // Leaving out slide 1 moves c from index 2 to index 1, and the current slide follows it from 2
    // to 1. The button picture pointed at the lost slide itself, so it becomes -1 and its path is
    // emptied.
    EXPECT_EQ(back.CurrentSlide, 1);
    EXPECT_EQ(back.GetButtonPictureSlide(), -1);
    EXPECT_TRUE(back.m_strPicturePath.IsEmpty());
    ASSERT_EQ(Messages().size(), 1u);
    const std::wstring m = Messages()[0];
    EXPECT_NE(m.find(std::wstring(b.GetString())), std::wstring::npos);
    // The message puts the reason on a new line after the path, so the line break is searched for
    // together with the text.
    EXPECT_NE(m.find(L"\r\n" + std::wstring(ModelString(IDS_SLIDE_NOT_ADDED).GetString())), std::wstring::npos);
}

// A show loads and saves back to the same bytes, with a current slide and with none (-1).
TEST_F(SlideStoreTest, LoadThenStoreGivesTheSameBytes) {
    const CString a = Picture("a.bmp", 64, 48, 0x000000FF), b = Picture("b.bmp", 64, 48, 0x0000FF00);
    struct Row {
        const char* what;
        int current;  // -1: none
    } rows[] = {{"no current slide", -1}, {"the second slide current", 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CDVDItemManager::TitleCounter = 0;
        CDVDSlide show;
        show.Create(nullptr, 0, 0);
        show.AssignNumber();
        for (const CString& p : {a, b}) ASSERT_GE(show.AddSlide(p.GetString()), 0);
        // Both rows start from an empty selection, because the selection is part of the record and
        // would otherwise depend on what adding slides left selected.
        show.DeselectAllSlides();
        if (r.current >= 0) {
            show.SelectSlide(r.current, TRUE);
        } else {
            // The field is set directly so that the record really holds -1 and the loader has to
            // keep it instead of falling back to slide 0.
            show.CurrentSlide = -1;
        }
        const fs::path first = Written("first.bin", [&](CArchive& ar) { show.Store(ar, W(project_), nullptr, nullptr); });
        CDVDSlide back;
        back.Create(nullptr, 0, 0);
        CDVDItemManager::TitleCounter = 0;  // the same title number names the same files
        // The number goes into the thumbnail paths that Store writes, so a different one would
        // change the second record even if loading lost nothing.
        back.AssignNumber();
        ASSERT_EQ(Loaded(first, back, 9, true), 1);
        EXPECT_EQ(back.CurrentSlide, r.current);
        const fs::path second = Written("second.bin", [&](CArchive& ar) { back.Store(ar, W(project_), nullptr, nullptr); });
        // Binary mode keeps the bytes as they are on disk, with no line end translation.
        auto bytes = [](const fs::path& p) {
            std::ifstream in(p, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        // The comparison is made inside EXPECT_TRUE so that a failure prints the short note and
        // not two whole binary records.
        EXPECT_TRUE(bytes(first) == bytes(second)) << "the record changed";
    }
}

// A record as the given format code lays it out (without the kind), every slide the same picture.
void WriteRecord(CArchive& ar, int format, int count, int movie, const CString& picture, int selected = 0,
                 const CString& thumbnail = L"none.tmp") {
    // The slide count leads the record in every code written here. The movie flag follows it from
    // code 8 on, so older records have no place for it and load as plain shows.
    ar << static_cast<LONG>(count);
    if (format >= 8) ar << static_cast<LONG>(movie);
    ar << static_cast<LONG>(0) << static_cast<LONG>(selected);
    // At most four indexes are written whatever count was announced. With selected = 2 the list is
    // 0, 1 and complete; with 1000000 the record promises a million indexes and holds four, which
    // tests that the loader does not believe the count.
    for (int i = 0; i < std::min(selected, 4); ++i) ar << static_cast<LONG>(i);
    ar << static_cast<LONG>(-1) << static_cast<LONG>(3) << CString() << static_cast<LONG>(0) << CString(L"Show")
       << static_cast<LONG>(0) << CString() << static_cast<LONG>(0) << static_cast<LONG>(0);
    for (int i = 0; i < count; ++i) {
        ar << thumbnail << picture << static_cast<LONG>(2) << static_cast<LONG>(1) << CString(L"text");
        // The font is written member by member: five LONGs make 20 bytes, the eight byte-sized
        // members 8 more, and the face name follows. A 32-byte narrow face gives 60 bytes in all,
        // 32 WORDs give 92.
        for (LONG v : {-24L, 0L, 0L, 0L, 400L}) ar << v;
        const BYTE bytes[8] = {0, 0, 0, 128, 0, 0, 0, 0};
        ar.Write(bytes, 8);
        if (format == 9) {
            // Characters go out as WORDs because the record holds two bytes for each, while
            // wchar_t is wider on some platforms. The array is zero-filled after the name, so all
            // 32 places have defined values.
            const wchar_t face[32] = L"Gothic";
            for (wchar_t ch : face) ar << static_cast<WORD>(ch);
        } else {
            char face[32] = "Old Face";
            ar.Write(face, 32);
        }
        ar << static_cast<DWORD>(0x00FFFFFF) << static_cast<LONG>(0) << static_cast<LONG>(0) << static_cast<LONG>(320)
           << static_cast<LONG>(73) << static_cast<LONG>(3);
    }
}

TEST_F(SlideStoreTest, SlideLimitsAndFontsByFormatCode) {
    const CString picture = Picture("p.bmp", 32, 24, 0x00808080);
    struct Row {
        const char* name;
        int format, count, movie, selected;
        int result;
        const wchar_t* face;
    } rows[] = {
        {"code 7, 100 slides", 7, 100, 0, 0, 0, nullptr},
        {"code 7, 99 slides", 7, 99, 0, 0, 1, L"Old Face"},
        {"code 9, movie show of 100", 9, 100, 1, 0, 1, L"Gothic"},
        {"code 9, plain show of 100", 9, 100, 0, 0, 0, nullptr},
        {"code 8 converts 60-byte fonts", 8, 2, 0, 2, 1, L"Old Face"},
        {"code 3", 3, 1, 0, 0, 1, L"Old Face"},
        {"a selection larger than the file", 9, 2, 0, 1000000, 0, nullptr},
    };
    // The rows bracket the limit: a plain show passes with 99 slides and is refused with 100,
    // while a movie show of 100 loads under code 9. The same picture serves for all slides, so the
    // count alone makes the difference.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path file =
            Written("record.bin", [&](CArchive& ar) { WriteRecord(ar, r.format, r.count, r.movie, picture, r.selected); });
        CDVDSlide show;
        show.Create(nullptr, 0, 0);
        ASSERT_EQ(Loaded(file, show, r.format, false), r.result);
        // Refused rows have no face name and are checked for their result alone.
        if (!r.result) continue;
        EXPECT_EQ(show.SlideCount, static_cast<uint32_t>(r.count));
        EXPECT_EQ(show.MovieMode, r.movie);
        // Narrow faces of the older codes must arrive as wide text. The height lies before the
        // face in the record, so it also shows that the font was read from the right place.
        EXPECT_EQ(CString(show.GetSlide(0)->GetCaptionFont().lfFaceName), CString(r.face));
        EXPECT_EQ(show.GetSlide(0)->GetCaptionFont().lfHeight, -24);
        EXPECT_EQ(show.GetSlide(0)->m_nFitMode, 2);
        EXPECT_EQ(show.GetSlide(0)->CaptionEdited, 0);  // not taken from the file
    }
}

// Thumbnail files are read only when they are what the program writes: a record naming a
// 1-bit 2800 x 2800 BMP (under 1 MB, 31 MB a copy in memory) for each of 99 slides loads
// all 99 slides without reading it, tells once, and the strip makes the thumbnails again
// from the pictures. A file that is no BMP is refused the same way.
TEST_F(SlideStoreTest, ThumbnailsLargerThanTheProgramWritesAreRefusedAndTheSlidesStay) {
    const CString picture = Picture("p.bmp", 32, 24, 0x00808080);
    fs::create_directories(project_ / "TBNAIL");
    const crafted::Bytes big = crafted::OneBitBmp(2800, 2800);
    // The stream is a temporary, closed at the end of the statement, so the whole file is on disk
    // before a show is loaded.
    std::ofstream(project_ / "TBNAIL" / "big.tmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(big.data()), static_cast<std::streamsize>(big.size()));
    std::ofstream(project_ / "TBNAIL" / "text.tmp", std::ios::binary) << "not a picture";
    for (const char* name : {"big.tmp", "text.tmp"}) {
        SCOPED_TRACE(name);
        // The owner keeps its events for the whole test, so without clearing, the second name
        // would find the first one's message as well.
        owner_.events.clear();
        // The byte count covers all slides alive in the process, so the check below uses the
        // growth from this point and not the total.
        const size_t held = CSlideItem::HeldThumbnailBytes();
        const fs::path file = Written("record.bin", [&](CArchive& ar) { WriteRecord(ar, 9, 99, 0, picture, 0, W(name)); });
        CDVDSlide show;
        show.Create(nullptr, 0, 0);
        ASSERT_EQ(Loaded(file, show, 9, false), 1);
        ASSERT_EQ(show.SlideCount, 99u);
        // The current slide's thumbnail is made anew from its picture at once; no other is read.
        for (int i = 1; i < 99; ++i) EXPECT_EQ(show.GetSlide(i)->GetThumbnail(), nullptr) << i;
        // The allowance of 256 KB leaves room for the current slide's new thumbnail, while a
        // single copy of the big picture would exceed it many times over.
        EXPECT_LT(CSlideItem::HeldThumbnailBytes() - held, 256u * 1024);
        // All 99 slides name the same bad file, yet the user sees one message and not 99.
        ASSERT_EQ(Messages().size(), 1u);
        const std::wstring path = plat::DisplayPath((W(project_) + L"\\TBNAIL\\" + W(name)).GetString());
        EXPECT_EQ(Messages()[0], path + L"\r\n" + std::wstring(ModelString(IDS_MODEL_INVALID_FILE).GetString()));
        EXPECT_EQ(show.RefreshMissingSlides(), 1);
        for (int i = 0; i < 99; ++i) {
            const CDIB* made = show.GetSlide(i)->GetThumbnail();
            ASSERT_NE(made, nullptr) << i;
            EXPECT_LE(made->GetWidth(), kLargestThumbnailSide);
            EXPECT_LE(made->GetHeight(), kLargestThumbnailSide);
        }
    }
}

// The thumbnails a project's slides hold together stay within their budget: beyond it a
// thumbnail is not read (nothing is told), and is made from its picture when shown.
TEST_F(SlideStoreTest, ThumbnailsBeyondTheBudgetAreLeftToBeMadeAgain) {
    const CString picture = Picture("p.bmp", 32, 24, 0x00808080);
    fs::create_directories(project_ / "TBNAIL");
    CDIB largest;
    largest.CreateFilled(kLargestThumbnailSide, kLargestThumbnailSide, 0x00404040);
    ASSERT_TRUE(largest.SaveBMP(W(project_ / "TBNAIL" / "t.tmp")));
    // A thumbnail in memory takes four bytes a pixel, which is the size the budget is counted in.
    const size_t each = 4u * kLargestThumbnailSide * kLargestThumbnailSide;
    // If N thumbnails of the largest size fit the budget, the record asks for N + 20, so some must
    // stay unread whatever the constants are. The record is marked as a movie show because such a
    // count may pass the limit for plain shows.
    const int count = static_cast<int>(kThumbnailBudgetBytes / each) + 20;
    const fs::path file = Written("record.bin", [&](CArchive& ar) { WriteRecord(ar, 9, count, 1, picture, 0, L"t.tmp"); });
    CDVDSlide show;
    show.Create(nullptr, 0, 0);
    ASSERT_EQ(Loaded(file, show, 9, false), 1);
    ASSERT_EQ(show.SlideCount, static_cast<uint32_t>(count));
    EXPECT_LE(CSlideItem::HeldThumbnailBytes(), kThumbnailBudgetBytes);
    int read = 0;
    for (int i = 0; i < count; ++i) read += show.GetSlide(i)->GetThumbnail() ? 1 : 0;
    // With count = N + 20 the two bounds accept from N - 19 to N + 19 thumbnails read. The lower
    // one catches a loader that gives up early, the upper one a loader that ignores the budget.
    EXPECT_GT(read, count - 40);
    EXPECT_LT(read, count);
    // A slide whose thumbnail was not read still keeps the file name from its record.
    EXPECT_NE(show.GetSlide(count - 1)->ThumbnailFile.Find(L"t.tmp"), -1);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SlideStoreTest, DapRecordsWithAndWithoutMusic) {
    const CString picture = Picture("p.bmp", 32, 24, 0x00808080);
    // Written straight into the project folder, because the record names the button picture
    // without a folder and the loader is expected to complete it with project_.
    Picture("proj/button.bmp", 32, 24, 0x00808080);
    struct Row {
        int format, count;
        // The 120-slide row must load although the show is a plain one: the limit of 99 seen with
        // project records does not apply here. Code 3 is refused, though Load accepts that code.
        int result;
    } rows[] = {{0, 3, 1}, {1, 3, 1}, {1, 120, 1}, {3, 1, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "code " << r.format << ", " << r.count << " slides");
        const fs::path file = Written("old.bin", [&](CArchive& ar) {
            ar << CString(L"button.bmp") << CString(L"Old show") << static_cast<LONG>(6);
            // The music switch and path exist in code 1 alone. In a code 0 record the slide count
            // comes right after the slide time, and the loaded show must have music off and an
            // empty path.
            if (r.format == 1) ar << static_cast<LONG>(1) << CString(L"/music/old.mp2");
            ar << static_cast<LONG>(r.count) << static_cast<LONG>(-1);
            for (int i = 0; i < r.count; ++i) ar << picture << CString(L"unused");
        });
        CDVDSlide show;
        show.Create(nullptr, 0, 0);
        ASSERT_EQ(Loaded(file, show, r.format, false, true), r.result);
        if (!r.result) continue;
        EXPECT_EQ(show.SlideCount, static_cast<uint32_t>(r.count));
        EXPECT_EQ(show.MovieMode, 0);
        EXPECT_EQ(show.SlideTime, 6);
        EXPECT_EQ(show.m_music.PlayLength, 0) << "an old archive's show plays the whole music";
        EXPECT_EQ(show.MusicOn, r.format == 1 ? 1 : 0);
        EXPECT_EQ(show.GetMusicFilePath(), CString(r.format == 1 ? L"/music/old.mp2" : L""));
        EXPECT_EQ(show.GetCaption()->m_strText, CString(L"Old show"));
        EXPECT_EQ(show.m_strPicturePath, W(project_) + L"\\button.bmp");
        EXPECT_EQ(show.CurrentSlide, 0);
        const CSlideItem* s = show.GetSlide(r.count - 1);
        // The caption is the picture's file name without its extension, p for p.bmp, and the
        // second string stored with each picture is ignored. The record has no fields for anchor
        // or fit mode, so the values below are the loader's defaults.
        EXPECT_EQ(s->GetCaptionInfo().text, CString(L"p"));
        EXPECT_EQ(s->GetCaptionAnchorMode(), 3);
        EXPECT_EQ(s->GetCaptionAnchor().y, 73);
        EXPECT_EQ(s->m_nFitMode, 1);
    }
}

// An old archive's project: a root page whose one child is a slide show of kind 2.
TEST_F(SlideStoreTest, DapProjectCarriesItsSlideShow) {
    const CString picture = Picture("p.bmp", 32, 24, 0x00808080);
    const fs::path dap = Written("old.dap", [&](CArchive& ar) {
        // The same 60-byte font layout with a narrow face name as in the older slide records; the
        // page carries two of them, each followed by a colour.
        auto oldFont = [&ar]() {
            for (LONG v : {-20L, 0L, 0L, 0L, 400L}) ar << v;
            const BYTE bytes[8] = {};
            ar.Write(bytes, 8);
            char face[32] = "Gothic";
            ar.Write(face, 32);
        };
        ar << CString(L"1, 5, 0, 0") << CString(L"1") << CString(L"1") << CString(L"extra");
        ar << CString(L"Old") << CString(L"") << CString(L"") << LONG(3) << LONG(DVDITEM_COMMONMENU);
        // The test makes neither none.bmp nor the music file named further down, and the project
        // must open all the same.
        ar << LONG(4) << LONG(1) << CString(L"Root") << CString(L"Root") << CString(L"none.bmp") << CString(L"");
        oldFont();
        ar << DWORD(0xFF);
        oldFont();
        ar << DWORD(0xFF00) << LONG(0) << LONG(1) << LONG(0) << CString(L"") << LONG(1);
        // After the kind comes a slide show record with music, laid out like the code 1 rows of
        // the test before: button picture, name, slide time, music switch and path, slide count
        // and -1, then two strings for each slide.
        ar << LONG(2) << CString(L"") << CString(L"Holiday") << LONG(4) << LONG(1) << CString(L"/music/old.mp2")
           << LONG(2) << LONG(-1);
        for (int i = 0; i < 2; ++i) ar << picture << CString(L"unused");
    });
    ASSERT_EQ(manager_->OpenProjectFile(W(dap), nullptr, nullptr), 1);
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    ASSERT_EQ(root->GetButtonCount(), 1);
    // The page hands out its children as general items, so the cast is what proves that kind 2
    // became a slide show; it gives null for another type.
    auto* show = dynamic_cast<CDVDSlide*>(root->GetButton(0));
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->SlideCount, 2u);
    EXPECT_EQ(show->SlideTime, 4);
    EXPECT_EQ(show->GetCaption()->m_strText, CString(L"Holiday"));
    EXPECT_EQ(manager_->Validate(1), 0);
}

}  // namespace
