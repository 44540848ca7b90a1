// Trim and chapter editing in the movie edit dialog: where a chapter may be added (the 0.4 s
// and 1 s rules, the automatic first chapter), deleting with its confirmation, trim points
// that conflict with chapters, the trim end at the slider's end, fades cleared by a short
// range, the item image from the current frame, applying a range from another window, and
// fades kept through a project save and reload.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "app/base/registered_messages.h"
#include "app/model/titles.h"
#include "app/movie/editor/movie_item_dlg.h"
#include "app/movie/editor/tests/movie_edit_dialog_support.h"
#include "app/movie/timeline/title_encoder.h"
#include "app/resources/resource_ids.h"
#include "platform/gui/comctl/winmenu.h"

namespace {

using namespace movieedit_test;

constexpr int64_t kSecond = 10'000'000;
constexpr int64_t kSpacing = 4'000'000;

class EditTrimTest : public EditDialogFixture {
protected:
    // The dialog on a 12-second movie trimmed to start at 2 s.
    void OpenTrimmed()
    {
        const fs::path movie = Movie("trim.avi", 12);
        if (movie.empty()) return;
        ASSERT_NO_FATAL_FAILURE(Open(movie));
        SeekTo(2 * kSecond);
        EXPECT_TRUE(BoxesDuring([&] { Click(dlg_.m_btnTrimStart); }).empty());
        ASSERT_TRUE(Dat()->GetTrimRange(&in_, &out_));
        ASSERT_EQ(in_, 2 * kSecond);
    }
    // Adds a chapter at `time` through the dialog; the boxes it showed.
    std::vector<std::wstring> AddAt(int64_t time)
    {
        SeekTo(time);
        return BoxesDuring([&] { Click(dlg_.m_btnChapter); });
    }
    std::vector<int64_t> ChapterTimes()
    {
        std::vector<int64_t> times;
        for (int i = 0; i < title_->GetChapterCount(); ++i) times.push_back(title_->GetChapter(i)->m_chapterTime);
        return times;
    }
    void ClearChapters()
    {
        dlg_.RemoveAllChapters();
        ASSERT_EQ(title_->GetChapterCount(), 0);
        host_.sent.clear();
        root_.sent.clear();
    }
    int64_t in_ = 0, out_ = 0;
};

#define OPEN_TRIMMED()                           \
    ASSERT_NO_FATAL_FAILURE(OpenTrimmed());      \
    if (!title_) {                               \
        REQUIRE_MOVIE(fs::path());               \
    }

TEST_F(EditTrimTest, WhereAChapterMayBeAdded)
{
    OPEN_TRIMMED();
    const int64_t I = in_, O = out_;
    const std::wstring none;
    // Chapters made first (besides the automatic one at the in point), the new position, the
    // message (none when accepted) and the chapter times afterwards.
    const struct {
        const char* rule;
        std::vector<int64_t> before;
        int64_t at;
        UINT message;
        std::vector<int64_t> after;
    } cases[] = {
        {"less than 0.4 s after the in point", {}, I + kSpacing - 1, 31619, {}},
        {"exactly 0.4 s after the in point", {}, I + kSpacing, IDS_MEDIT_CHAPTER_SPACING, {}},
        {"one unit more: the automatic first chapter and the new one", {}, I + kSpacing + 1, 0, {I, I + kSpacing + 1}},
        {"exactly 1 s before the out point", {I + 3 * kSecond}, O - kSecond, IDS_MEDIT_CHAPTER_SPACING,
         {I, I + 3 * kSecond}},
        {"less than 1 s before the out point", {I + 3 * kSecond}, O - kSecond + 1, IDS_MEDIT_CHAPTER_NEAR_END,
         {I, I + 3 * kSecond}},
        {"between two chapters only 0.4 s counts", {I + 3 * kSecond}, I + 3 * kSecond - kSpacing - 1, 0,
         {I, I + 3 * kSecond - kSpacing - 1, I + 3 * kSecond}},
        {"0.4 s before the next chapter", {I + 3 * kSecond}, I + 3 * kSecond - kSpacing, IDS_MEDIT_CHAPTER_SPACING,
         {I, I + 3 * kSecond}},
        {"at the in point", {}, I, 31609, {}},
        {"before the in point", {I + 3 * kSecond}, I - kSecond, 31609, {I, I + 3 * kSecond}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_NO_FATAL_FAILURE(ClearChapters());
        for (int64_t t : c.before) ASSERT_TRUE(AddAt(t).empty());
        host_.sent.clear();
        root_.sent.clear();
        const auto boxes = AddAt(c.at);
        if (c.message) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], Text(c.message));
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_EQ(ChapterTimes(), c.after);
        EXPECT_EQ(dlg_.m_chapterList.GetItemCount(), static_cast<int>(c.after.size()));
        // A refused chapter on an empty title leaves no chapter and tells no view of one.
        if (c.before.empty() && c.message) {
            EXPECT_TRUE(EditorGot(UWM_ADD_ITEM_TO_MENU).empty());
        }
    }
    // The first chapter of an empty title: two chapters, two "Add Item To Menu", the
    // automatic one first, both naming the title; captions from the second chapter on.
    ASSERT_NO_FATAL_FAILURE(ClearChapters());
    ASSERT_TRUE(AddAt(I + 5 * kSecond).empty());
    const auto added = EditorGot(UWM_ADD_ITEM_TO_MENU);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].wParam, reinterpret_cast<WPARAM>(static_cast<CDVDItem*>(title_)));
    EXPECT_EQ(added[0].lParam, reinterpret_cast<LPARAM>(title_->GetChapter(0)));
    EXPECT_EQ(added[1].lParam, reinterpret_cast<LPARAM>(title_->GetChapter(1)));
    const auto captions = EditorGot(UWM_CHANGE_ITEM_TEXT);
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0].wParam, reinterpret_cast<WPARAM>(title_->GetChapter(1)));
    EXPECT_EQ(captions[0].text, L"Chapter2");
    EXPECT_EQ(root_.Of(UWM_CHECK_CHAPTER_BUTTON).size(), 1u);
    EXPECT_TRUE(manager_->IsModified());
    // The list: number, caption, start as time text.
    EXPECT_EQ(std::wstring(dlg_.m_chapterList.GetItemText(1, 0).GetString()), L"2");
    EXPECT_EQ(std::wstring(dlg_.m_chapterList.GetItemText(1, 1).GetString()), L"Chapter2");
    EXPECT_EQ(std::wstring(dlg_.m_chapterList.GetItemText(1, 2).GetString()),
              std::wstring(CMovieEditDialog::TimeText(I + 5 * kSecond, Dat()->m_frameDuration).GetString()));
    SavePng(host_.m_hWnd, "movie_edit_dialog_chapters.png");
}

TEST_F(EditTrimTest, NoHundredthChapter)
{
    OPEN_TRIMMED();
    // 99 chapters 50 ms apart from the in point, made by the model.
    for (int i = 0; i < 99; ++i) ASSERT_NE(title_->AddChapter(in_ + i * 500'000, i), nullptr) << i;
    dlg_.RefreshChapterList();
    const auto boxes = AddAt(in_ + 8 * kSecond);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(31461));
    EXPECT_EQ(title_->GetChapterCount(), 99);
    EXPECT_EQ(dlg_.m_chapterList.GetItemCount(), 99);
}

TEST_F(EditTrimTest, DeletingChapters)
{
    OPEN_TRIMMED();
    const int64_t I = in_;
    // The second of two: confirmed with OK, both go.
    ASSERT_TRUE(AddAt(I + 2 * kSecond).empty());
    SeekTo(I + 2 * kSecond);
    host_.sent.clear();
    auto boxes = BoxesDuring([&] { Click(dlg_.m_btnDelete); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(31456, 2));
    EXPECT_EQ(title_->GetChapterCount(), 0);
    EXPECT_EQ(EditorGot(UWM_DELETE_ITEM_FROM_MENU).size(), 2u);
    EXPECT_EQ(dlg_.m_chapterList.GetItemCount(), 0);

    // Three chapters: Cancel keeps them; the first cannot be deleted; between chapters nothing
    // goes but the captions and the parent are still told.
    ASSERT_TRUE(AddAt(I + 2 * kSecond).empty());
    ASSERT_TRUE(AddAt(I + 4 * kSecond).empty());
    ASSERT_EQ(ChapterTimes(), (std::vector<int64_t>{I, I + 2 * kSecond, I + 4 * kSecond}));
    SeekTo(I + 4 * kSecond);
    boxes = BoxesDuring([&] { Click(dlg_.m_btnDelete); }, {IDCANCEL});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(31456, 3));
    EXPECT_EQ(title_->GetChapterCount(), 3);
    SeekTo(I);
    boxes = BoxesDuring([&] { Click(dlg_.m_btnDelete); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(31620));
    EXPECT_EQ(title_->GetChapterCount(), 3);
    SeekTo(I + 3 * kSecond);
    host_.sent.clear();
    root_.sent.clear();
    EXPECT_TRUE(BoxesDuring([&] { Click(dlg_.m_btnDelete); }).empty());
    EXPECT_EQ(title_->GetChapterCount(), 3);
    EXPECT_EQ(EditorGot(UWM_CHANGE_ITEM_TEXT).size(), 3u);
    EXPECT_EQ(root_.Of(UWM_CHECK_CHAPTER_BUTTON).size(), 1u);

    // The third of three, confirmed: only it goes.
    SeekTo(I + 4 * kSecond);
    boxes = BoxesDuring([&] { Click(dlg_.m_btnDelete); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(ChapterTimes(), (std::vector<int64_t>{I, I + 2 * kSecond}));
    EXPECT_EQ(dlg_.m_chapterList.GetItemCount(), 2);

    // A click in the list seeks to the chapter of the selected row.
    dlg_.m_chapterList.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    dlg_.m_chapterList.SetItemState(0, 0, LVIS_SELECTED);
    NMHDR click{dlg_.m_chapterList.m_hWnd, static_cast<UINT_PTR>(CMovieEditDialog::IDC_CHAPTER_LIST),
                static_cast<UINT>(NM_CLICK)};
    dlg_.SendMessage(WM_NOTIFY, CMovieEditDialog::IDC_CHAPTER_LIST, reinterpret_cast<LPARAM>(&click));
    int64_t position = 0;
    ASSERT_TRUE(Dat()->QueryCurrentPosition(&position));
    EXPECT_EQ(position, I + 2 * kSecond);
    EXPECT_EQ(dlg_.GetDisplayTime(), I + 2 * kSecond);
}

TEST_F(EditTrimTest, TrimPointsAgainstChaptersAndFades)
{
    OPEN_TRIMMED();
    const int64_t I = in_;
    int64_t in = 0, out = 0, duration = 0;
    ASSERT_TRUE(Dat()->GetDuration(&duration));
    ASSERT_TRUE(AddAt(I + 2 * kSecond).empty());
    ASSERT_TRUE(AddAt(I + 4 * kSecond).empty());
    ASSERT_TRUE(AddAt(I + 7 * kSecond).empty());

    // A trim start past a chapter asks; No changes nothing.
    SeekTo(I + 3 * kSecond);
    auto boxes = BoxesDuring([&] { Click(dlg_.m_btnTrimStart); }, {IDNO});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(IDS_MEDIT_TRIM_CONFLICT));
    ASSERT_TRUE(Dat()->GetTrimRange(&in, &out));
    EXPECT_EQ(in, I);
    EXPECT_EQ(title_->GetChapterCount(), 4);

    // Yes: the chapter before the new start goes, the first chapter moves to it; a chapter
    // within 0.4 s inside the new range raised the question too but stays.
    SeekTo(I + 4 * kSecond - kSpacing / 2);
    boxes = BoxesDuring([&] { Click(dlg_.m_btnTrimStart); }, {IDYES});
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_TRUE(Dat()->GetTrimRange(&in, &out));
    EXPECT_EQ(in, I + 4 * kSecond - kSpacing / 2);
    EXPECT_EQ(ChapterTimes(), (std::vector<int64_t>{in, I + 4 * kSecond, I + 7 * kSecond}));
    EXPECT_EQ(title_->GetFirstPage()->m_edit.inPoint, in) << "the project's record follows";
    EXPECT_EQ(Timer()->GetCommand(), CMovieEditDialog::CMD_TRIM_START);

    // A trim point on the wrong side of the other end does nothing and says nothing.
    SeekTo(in - kSecond);
    EXPECT_TRUE(BoxesDuring([&] { Click(dlg_.m_btnTrimEnd); }).empty());
    int64_t in2 = 0, out2 = 0;
    ASSERT_TRUE(Dat()->GetTrimRange(&in2, &out2));
    EXPECT_EQ(out2, out);

    // Trim end with the slider at its end takes the full duration, not the last frame's start.
    // (The chapter kept within 0.4 s of the start asks again; Yes keeps it.)
    DropSliderAt(dlg_.m_slider.GetRangeMax());
    boxes = BoxesDuring([&] { Click(dlg_.m_btnTrimEnd); }, {IDYES});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(ChapterTimes(), (std::vector<int64_t>{in, I + 4 * kSecond, I + 7 * kSecond}));
    ASSERT_TRUE(Dat()->GetTrimRange(&in2, &out2));
    EXPECT_EQ(out2, duration);
    EXPECT_EQ(Timer()->GetCommand(), CMovieEditDialog::CMD_TRIM_END);
    EXPECT_EQ(SelEnd(), dlg_.m_slider.GetRangeMax());

    // A trimmed range under 10 s without a setting dialog clears both fades.
    Dat()->m_bFadeIn = Dat()->m_bFadeOut = 1;
    SeekTo(in + 3 * kSecond);
    boxes = BoxesDuring([&] { Click(dlg_.m_btnTrimEnd); }, {IDYES});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Dat()->m_bFadeIn, 0);
    EXPECT_EQ(Dat()->m_bFadeOut, 0);
    EXPECT_EQ(title_->GetFirstPage()->m_edit.fadeIn, 0);
    EXPECT_EQ(ChapterTimes(), (std::vector<int64_t>{in, I + 4 * kSecond}));
    ASSERT_TRUE(Dat()->GetTrimRange(&in2, &out2));
    EXPECT_EQ(out2, in + 3 * kSecond);
    // The selection shows the trim range; the labels its time texts.
    EXPECT_EQ(SelStart(), dlg_.PosToSlider(in2));
    EXPECT_EQ(SelEnd(), dlg_.PosToSlider(out2));
    EXPECT_EQ(WindowText(dlg_.m_stcValue[3]),
              std::wstring(CMovieEditDialog::TimeText(out2, Dat()->m_frameDuration).GetString()));
    EXPECT_FALSE(root_.Of(UWM_CHECK_CHAPTER_BUTTON).empty());
}

TEST_F(EditTrimTest, ItemImageFromTheCurrentFrameAndARangeFromAnotherWindow)
{
    OPEN_TRIMMED();
    SeekTo(5 * kSecond);
    Click(dlg_.m_btnSetPos);
    const CString picture = dlg_.GetItemImagePath();
    ASSERT_FALSE(picture.IsEmpty());
    EXPECT_EQ(picture, Timer()->GetSnapshotPath());
    EXPECT_EQ(title_->GetThumbnailSource(), picture);
    EXPECT_EQ(title_->m_itemImageTime, 5 * kSecond);
    EXPECT_TRUE(fs::exists(Native(picture)));
    const auto& work = title_->GetWorkFiles();
    EXPECT_NE(std::find(work.begin(), work.end(), picture), work.end());

    // Two slider positions: the trim range becomes their times, the item image the first's.
    int64_t frame = 0, in = 0, out = 0;
    ASSERT_TRUE(Dat()->GetFrameDuration(&frame));
    EXPECT_EQ(dlg_.ApplyTrimRange(30, 0, 200, 0), 1);
    ASSERT_TRUE(Dat()->GetTrimRange(&in, &out));
    EXPECT_EQ(in, 30 * frame);
    EXPECT_EQ(out, 200 * frame);
    EXPECT_EQ(title_->m_itemImageTime, 30 * frame);

    CMovieEditDialog bare;
    EXPECT_EQ(bare.ApplyTrimRange(1, 0, 2, 0), 0) << "without a movie";
}

// Where the save dialog would ask: a path the test chose, or Cancel.
CString g_framePath;
BOOL ChooseFramePath(CWnd*, const CString& filter, CString& path)
{
    if (filter != Text(IDS_MEDIT_BMP_FILTER).c_str() || g_framePath.IsEmpty()) return FALSE;
    path = g_framePath;
    return TRUE;
}

TEST_F(EditTrimTest, TheCurrentFrameSavedAsA24BitBitmapOfTheOutputSize)
{
    OPEN_TRIMMED();
    const auto old = CMovieEditDialog::SetFrameFileChooser(&ChooseFramePath);
    SeekTo(3 * kSecond);
    const fs::path frame = dir_ / "frame.bmp";
    g_framePath = W(frame);
    dlg_.SendMessage(WM_COMMAND, CMovieEditDialog::ID_SAVE_FRAME, 0);
    ASSERT_TRUE(fs::exists(frame));
    std::ifstream in(frame, std::ios::binary);
    std::vector<unsigned char> head(54);
    in.read(reinterpret_cast<char*>(head.data()), 54);
    auto le32 = [&](int at) { return head[at] | head[at + 1] << 8 | head[at + 2] << 16 | head[at + 3] << 24; };
    SIZE size{};
    ASSERT_TRUE(Dat()->GetOutputSize(&size));
    EXPECT_EQ(head[0], 'B');
    EXPECT_EQ(le32(18), size.cx);
    EXPECT_EQ(std::abs(le32(22)), size.cy);
    EXPECT_EQ(head[28] | head[29] << 8, 24) << "bits per pixel";

    // Nothing while the movie plays; nothing on Cancel.
    fs::remove(frame);
    Click(dlg_.m_btnPlay);
    ASSERT_TRUE(WaitForState(CMovieTimer::STATE_PLAYING));
    dlg_.SendMessage(WM_COMMAND, CMovieEditDialog::ID_SAVE_FRAME, 0);
    EXPECT_FALSE(fs::exists(frame));
    Click(dlg_.m_btnStop);
    g_framePath.Empty();
    dlg_.SendMessage(WM_COMMAND, CMovieEditDialog::ID_SAVE_FRAME, 0);
    EXPECT_FALSE(fs::exists(frame));

    // The context menu offers the same inside the picture, and nothing elsewhere: a choice
    // scripted before a right click beside the picture is still there for one on it.
    g_framePath = W(frame);
    plat::gui::ScriptPopupMenuChoice(CMovieEditDialog::ID_SAVE_FRAME);
    auto rightClick = [&](int x, int y) {
        POINT p{x, y};
        dlg_.ClientToScreen(&p);
        dlg_.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(dlg_.m_hWnd), MAKELPARAM(p.x, p.y));
        Pump();
    };
    rightClick(20, 600);
    EXPECT_FALSE(fs::exists(frame));
    rightClick(300, 300);
    EXPECT_TRUE(fs::exists(frame));
    CMovieEditDialog::SetFrameFileChooser(old);
}

TEST_F(EditTrimTest, TheItemDialogsSourceLabelsFollowTheTrim)
{
    OPEN_TRIMMED();
    CMovieItemDialog item;
    ASSERT_TRUE(item.Create(&host_));
    // Trimmed at 2 s: the title must be re-encoded.
    dlg_.AttachItemDialog(title_, &item);
    EXPECT_FALSE(item.m_stcCompliant.IsWindowEnabled());
    EXPECT_TRUE(item.m_stcReencode.IsWindowEnabled());
    // Taken as a compliant source, the whole movie needs no encoding: the labels turn over.
    title_->GetFirstPage()->m_streams.videoCompliant = 1;
    SeekTo(0);
    Click(dlg_.m_btnTrimStart);
    EXPECT_EQ(title_->GetFirstPage()->m_edit.inPoint, 0);
    EXPECT_TRUE(item.m_stcCompliant.IsWindowEnabled());
    EXPECT_FALSE(item.m_stcReencode.IsWindowEnabled());
    item.DestroyWindow();
}

TEST_F(EditTrimTest, FadesSurviveASaveAndReload)
{
    OPEN_TRIMMED();
    // The setting dialog sets the fades and tells the edit dialog.
    Dat()->m_bFadeIn = 1;
    Dat()->m_bFadeOut = 1;
    Dat()->m_nTransition = 3;
    dlg_.SendMessage(UWM_MOVIE_FADE_IN, 0, 0);
    EXPECT_EQ(Timer()->GetCommand(), CMovieEditDialog::CMD_FADE);
    EXPECT_EQ(title_->GetFirstPage()->m_edit.transition, 3);
    // A new transition for the set fades comes with the preview's rebuild.
    Dat()->m_nTransition = 4;
    dlg_.SendMessage(UWM_TL_CREATE, 0, 0);
    EXPECT_EQ(title_->GetFirstPage()->m_edit.transition, 4);
    Dat()->m_nTransition = 3;
    dlg_.SendMessage(UWM_MOVIE_FADE_OUT, 0, 0);
    const MovieEditValues kept = title_->GetFirstPage()->m_edit;
    EXPECT_EQ(kept.fadeIn, 1);
    EXPECT_EQ(kept.fadeOut, 1);
    EXPECT_EQ(kept.transition, 3);

    const CString file = W(dir_ / "fades.dfp");
    ASSERT_EQ(manager_->SaveProjectFile(file, nullptr, nullptr), 1);
    dlg_.SetMovie(nullptr, FALSE);
    ASSERT_EQ(manager_->OpenProjectFile(file, nullptr, nullptr), 1);
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    ASSERT_NE(root, nullptr);
    ASSERT_GE(root->GetButtonCount(), 1);
    auto* loaded = dynamic_cast<CDVDChapterMenu*>(root->GetButton(0));
    ASSERT_NE(loaded, nullptr);
    const MovieEditValues& e = loaded->GetFirstPage()->m_edit;
    EXPECT_EQ(e.fadeIn, 1);
    EXPECT_EQ(e.fadeOut, 1);
    EXPECT_EQ(e.transition, 3);
    EXPECT_EQ(e.inPoint, kept.inPoint);
    // A title encoder's own edit object takes them.
    CTitleEncoder encoder;
    CMovieDat* dat = encoder.PrepareMovieDat(loaded);
    ASSERT_NE(dat, nullptr);
    EXPECT_EQ(dat->m_bFadeIn, 1);
    EXPECT_EQ(dat->m_bFadeOut, 1);
    EXPECT_EQ(dat->m_nTransition, 3);
    encoder.ReleaseTitle(loaded);

    // A file of this version cut short in its block, or right before it, is damaged.
    for (uintmax_t cutBy : {4u, 24u}) {
        const CString cut = W(dir_ / "cut.dfp");
        fs::copy_file(Native(file), Native(cut), fs::copy_options::overwrite_existing);
        fs::resize_file(Native(cut), fs::file_size(Native(cut)) - cutBy);
        EXPECT_EQ(manager_->OpenProjectFile(cut, nullptr, nullptr), 0) << cutBy;
    }

    // An earlier program's file (its version before 2.3.1, no block) loads with the fades off.
    std::string bytes;
    {
        std::ifstream in(Native(file), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    bool renamed = false;
    for (const std::string& from : {std::string("2, 3, 1, 0U"), std::string("2\0,\0 \0003\0,\0 \0001\0", 14)}) {
        const size_t at = bytes.find(from);
        if (at == std::string::npos) continue;
        bytes[at + (from.size() == 11 ? 6 : 12)] = '0';
        renamed = true;
        break;
    }
    ASSERT_TRUE(renamed) << "the version text at the head of the file";
    bytes.resize(bytes.size() - 24);
    const CString older = W(dir_ / "older.dfp");
    {
        std::ofstream out(Native(older), std::ios::binary);
        out << bytes;
    }
    ASSERT_EQ(manager_->OpenProjectFile(older, nullptr, nullptr), 1);
    loaded = dynamic_cast<CDVDChapterMenu*>(manager_->GetTitleRoot()->GetButton(0));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetFirstPage()->m_edit.fadeIn, 0);
}

}  // namespace
