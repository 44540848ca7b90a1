// The movie setting dialog: the transitions it offers and binds, own audio and its file,
// fades against the trimmed length, the display setting during playback, field order, keys.
#include <fstream>

#include "platform/base/codepage.h"

#include "app/movie/editor/tests/setting_test_support.h"
#include "platform/gui/shell/commdlg.h"

namespace {

using namespace settingtest;

// One second in units of 100 nanoseconds, as DirectShow counts time; twelve seconds are
// 120,000,000.
constexpr int64_t kSecond = 10'000'000;

// Flags of the six transition types as the editing services report them.
CMovieSettingDialog::TransitionQuery Installed(std::array<BOOL, 6> set)
{
    // The lambda holds its own copy of the flags, so it can still be called after this function
    // has returned.
    return [set](BOOL flags[6]) {
        for (int i = 0; i < 6; ++i) flags[i] = set[size_t(i)];
        return TRUE;
    };
}

TEST_F(SettingTest, TheComboOffersTheInstalledTransitionsAndBindsTheStoredOne)
{
    struct Case {
        const char* name;
        // Flags and effect numbers are not the same index. The first flag brings effects 0 and 1,
        // the next four bring effects 2 to 5 and the last brings none: {0, 1, 0, 1, 1, 0} offers
        // 2, 4 and 5.
        std::array<BOOL, 6> flags;
        std::vector<int> offered;
        int stored;    // the title's effect before binding
        // This is a position in the offered list, not an effect number: effect 3 among {0, 1, 3}
        // is item 2.
        int selected;  // the selected item after binding (-1: none)
        int after;     // the title's effect after binding
    } cases[] = {
        {"everything installed", {1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5}, 4, 4, 4},
        {"the sixth type is never offered", {0, 0, 0, 0, 0, 1}, {}, 3, -1, 3},
        {"no fade class: the next offered comes first", {0, 1, 0, 1, 1, 0}, {2, 4, 5}, 0, 0, 2},
        {"a stored effect not offered is replaced", {1, 0, 1, 0, 0, 0}, {0, 1, 3}, 5, 0, 0},
        {"an offered effect stays", {1, 0, 1, 0, 0, 0}, {0, 1, 3}, 3, 2, 3},
        {"nothing registered: the effect stays", {0, 0, 0, 0, 0, 0}, {}, 2, -1, 2},
    };
    const fs::path movie = Movie("combo.avi", 2);
    REQUIRE_MOVIE(movie);
    CDVDChapterMenu* title = AddTitle(movie);
    ASSERT_NE(title, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list of transitions is fixed by the query given to Open, so each case needs a new
        // dialog. The first pass has no window to destroy.
        if (dlg_.m_hWnd) dlg_.DestroyWindow();
        Open(Installed(c.flags));
        EXPECT_EQ(dlg_.GetTransitionValues(), c.offered);
        // The effect must be stored before Bind, which reads it and may overwrite it. With {0, 1,
        // 3} offered, a stored 5 becomes 0, the first one offered; with nothing offered it is left
        // alone.
        MovieDat(title)->m_nTransition = c.stored;
        Bind(title);
        EXPECT_EQ(dlg_.m_cmbTransition.GetCurSel(), c.selected);
        EXPECT_EQ(MovieDat(title)->m_nTransition, c.after);
        // The combo is usable only if it has something to offer.
        EXPECT_EQ(dlg_.m_cmbTransition.IsWindowEnabled() != FALSE, !c.offered.empty());
    }
    // The editing services' own answer: every type is installed, so all six items are offered.
    dlg_.DestroyWindow();
    Open();
    EXPECT_EQ(dlg_.GetTransitionValues(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    const CString texts[] = {Text(IDS_MSET_FADE).c_str(), Text(IDS_MSET_FLASH).c_str(), Text(IDS_MSET_PIXELATE).c_str(),
                             Text(IDS_MSET_SLIDE).c_str(), Text(IDS_MSET_STRETCH).c_str(),
                             Text(IDS_MSET_RANDOM_BARS).c_str()};
    // The items must stand in the order of the effect numbers, because the title stores the number
    // that belongs to the chosen position.
    for (int i = 0; i < 6; ++i) {
        CString text;
        dlg_.m_cmbTransition.GetLBText(i, text);
        EXPECT_EQ(text, texts[i]) << i;
    }
    if (plat::IsJapaneseLocale()) {
        // The loop above compares texts looked up by their ids; this literal also pins what one of
        // them says.
        EXPECT_EQ(texts[0], CString(L"フェード"));
    }
}

TEST_F(SettingTest, ChoosingATransitionRebuildsThePreviewOnlyWithAFade)
{
    // Five flags are enough for all six effects here, so item numbers and effect numbers coincide
    // below.
    Open(Installed({1, 1, 1, 1, 1, 0}));
    const fs::path movie = Movie("setting.avi", 12);
    REQUIRE_MOVIE(movie);
    CDVDChapterMenu* title = BoundTitle(movie);
    ASSERT_NE(title, nullptr);
    CMovieDat* dat = MovieDat(title);
    auto choose = [&](int item) {
        // SetCurSel does not notify the parent, so the CBN_SELCHANGE that a user's choice would
        // cause is sent by hand.
        dlg_.m_cmbTransition.SetCurSel(item);
        dlg_.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MSET_TRANSITION, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(dlg_.m_cmbTransition.m_hWnd));
        Pump();
    };
    // The message counts below start from here; without this they would include what opening and
    // binding sent.
    Forget();
    manager_->SetModified(FALSE);
    choose(3);
    EXPECT_EQ(dat->m_nTransition, 3);
    EXPECT_EQ(Got(UWM_TL_CREATE), 0u) << "neither fade is on: the effect is only stored";
    EXPECT_EQ(root_.sent.size(), 0u);

    // The flag is set in the title's data behind the dialog's back. No toggle is pressed, so the
    // one rebuild counted below comes from the choice, and the handler has to look at the data
    // rather than at the button.
    dat->m_bFadeOut = 1;
    choose(5);
    EXPECT_EQ(dat->m_nTransition, 5);
    EXPECT_EQ(Got(UWM_TL_CREATE), 1u);
}

TEST_F(SettingTest, OwnAudioAndItsFile)
{
    Open();
    const fs::path movie = Movie("setting.avi", 2);
    REQUIRE_MOVIE(movie);
    CDVDChapterMenu* title = BoundTitle(movie);
    ASSERT_NE(title, nullptr);
    CDVDChapterMenu* first = title->GetFirstPage();
    // A newly added title has own audio off, and with it the name box and the browse button are
    // disabled.
    EXPECT_FALSE(dlg_.m_btnOwnAudio.GetToggle());
    EXPECT_FALSE(dlg_.m_edtAudioFile.IsWindowEnabled());
    EXPECT_FALSE(dlg_.m_btnAudioFile.IsWindowEnabled());

    // Without an audio file the preview stays as it is.
    Forget();
    manager_->SetModified(FALSE);
    Toggle(dlg_.m_btnOwnAudio);
    EXPECT_EQ(first->m_bOwnAudio, 1);
    EXPECT_TRUE(dlg_.m_edtAudioFile.IsWindowEnabled());
    EXPECT_TRUE(dlg_.m_btnAudioFile.IsWindowEnabled());
    EXPECT_TRUE(dlg_.m_stcFileName.IsWindowEnabled());
    EXPECT_EQ(Got(UWM_TL_CREATE), 0u);
    // The switch reports to the main window even without a file. The check is fatal because the
    // next line reads the first message.
    ASSERT_EQ(Got(UWM_DVDSTANDARD_OR_NEED_ENC), 1u);
    EXPECT_EQ(root_.Of(UWM_DVDSTANDARD_OR_NEED_ENC)[0].wParam, 1u);
    EXPECT_TRUE(manager_->IsModified());

    // The filter of the file dialog, exactly, in the user's language.
    const CString patterns = L"(*.wav; *.wave; *.aif; *.aiff; *.mp3; *.mp2)|*.wav; *.wave; *.aif; *.aiff; *.mp3; *.mp2|";
    EXPECT_EQ(CMovieSettingDialog::AudioFileFilter(),
              (plat::IsJapaneseLocale() ? CString(L"音楽ファイル ") : CString(L"Music files ")) + patterns +
                  (plat::IsJapaneseLocale() ? L"全てのファイル (*.*)|*.*||" : L"All files (*.*)|*.*||"));

    // A sound file is taken: its name shows, the preview is rebuilt.
    const fs::path tone = dir_ / "tone.wav";
    // One second of a 440 Hz stereo tone at 48 kHz. The test needs ffmpeg on the path: a failed
    // command gives a nonzero result and ends the test here.
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -ac 2 '" +
                           tone.string() + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    Forget();
    // The answer has to be in place before the click, because the click opens the file dialog and
    // waits for its result.
    plat::gui::ScriptFileDialogAnswer({W(tone).GetString()});
    Click(dlg_.m_btnAudioFile);
    // The title stores the whole path, while the edit box shows just the file name.
    EXPECT_EQ(title->GetMusicFilePath(), W(tone));
    CString shown;
    dlg_.m_edtAudioFile.GetWindowText(shown);
    EXPECT_EQ(shown, CString(L"tone.wav"));
    EXPECT_EQ(Got(UWM_TL_CREATE), 1u);
    EXPECT_EQ(Got(UWM_DVDSTANDARD_OR_NEED_ENC), 1u);
    EXPECT_EQ(Got(UWM_UPDATE_WINDOW), 1u);

    // A file that is not sound is refused; the title keeps its audio.
    const fs::path text = dir_ / "notes.mp3";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the dialog reads it. The name ends in .mp3 and fits the filter; only the content can
    // give the file away.
    std::ofstream(text) << "not a sound file";
    // Kept to show that the loaded sound itself survives the refusal, not just its path.
    const int64_t length = first->m_music.GetDuration();
    Forget();
    plat::gui::ScriptFileDialogAnswer({W(text).GetString()});
    // Must exist before the click: it answers the error box with OK, which would otherwise wait
    // for a user, and keeps the text for the check below.
    ScriptedBoxes boxes({IDOK});
    Click(dlg_.m_btnAudioFile);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], Text(IDS_MSET_INVALID_FILE));
    EXPECT_EQ(title->GetMusicFilePath(), W(tone));
    EXPECT_EQ(first->m_music.GetDuration(), length);
    dlg_.m_edtAudioFile.GetWindowText(shown);
    EXPECT_EQ(shown, CString(L"tone.wav"));
    EXPECT_TRUE(root_.sent.empty()) << "nothing is rebuilt or redrawn";

    // With a file, switching own audio rebuilds the preview; a cancelled choice redraws.
    Forget();
    // The same switch that caused no rebuild earlier does so now, because the title has an audio
    // file to leave out or bring in.
    Toggle(dlg_.m_btnOwnAudio);
    EXPECT_EQ(first->m_bOwnAudio, 0);
    EXPECT_FALSE(dlg_.m_edtAudioFile.IsWindowEnabled());
    EXPECT_EQ(Got(UWM_TL_CREATE), 1u);
    // Own audio goes back on so that the browse button is enabled again; the messages this causes
    // are dropped before the cancelled choice is tested.
    Toggle(dlg_.m_btnOwnAudio);
    Forget();
    // An empty list stands for a cancelled dialog. Cancelling still asks for one redraw, unlike
    // the refused file above, which sent nothing.
    plat::gui::ScriptFileDialogAnswer({});
    Click(dlg_.m_btnAudioFile);
    EXPECT_EQ(Got(UWM_UPDATE_WINDOW), 1u);
    EXPECT_EQ(Got(UWM_TL_CREATE), 0u);
    EXPECT_EQ(title->GetMusicFilePath(), W(tone));
}

TEST_F(SettingTest, FadesNeedTenSecondsOfTrimmedLength)
{
    Open();
    const fs::path movie = Movie("setting.avi", 12);
    REQUIRE_MOVIE(movie);
    CDVDChapterMenu* title = BoundTitle(movie);
    ASSERT_NE(title, nullptr);
    CMovieDat* dat = MovieDat(title);
    struct Case {
        const char* name;
        // Trim points in units of 100 nanoseconds. Their difference decides: 110,000,000 -
        // 10,000,000 is exactly ten seconds and allowed, one unit less is 99,999,999 and not.
        int64_t in, out;
        bool allowed;
    } cases[] = {
        {"exactly ten seconds", 1 * kSecond, 11 * kSecond, true},
        {"one unit less", 1 * kSecond, 11 * kSecond - 1, false},
        {"the whole twelve seconds", 0, 12 * kSecond, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dat->SetTrimRangeRaw(c.in, c.out);
        // Set again for each case, since the case before may have ended with both flags cleared.
        dat->m_bFadeIn = 1;
        dat->m_bFadeOut = 1;
        // Binding shows the flags and enables the toggles by the length.
        Bind(title);
        EXPECT_EQ(dlg_.m_btnFadeIn.IsWindowEnabled() != FALSE, c.allowed);
        EXPECT_EQ(dlg_.m_btnFadeOut.IsWindowEnabled() != FALSE, c.allowed);
        // Binding alone only disables the toggles of a title that is too short; they still show
        // the stored flags as pressed.
        EXPECT_TRUE(dlg_.m_btnFadeIn.GetToggle());
        // After a trim change the toggles are evaluated again.
        dlg_.UpdateFadeButtons();
        // For a title that is too short, UpdateFadeButtons clears the stored flags as well as the
        // buttons. A fade lost this way is gone from the data, not merely hidden.
        EXPECT_EQ(dat->m_bFadeIn, c.allowed ? 1 : 0);
        EXPECT_EQ(dat->m_bFadeOut, c.allowed ? 1 : 0);
        EXPECT_EQ(dlg_.m_btnFadeIn.GetToggle(), c.allowed ? 1 : 0);
        EXPECT_EQ(dlg_.m_btnFadeOut.GetToggle(), c.allowed ? 1 : 0);
        EXPECT_EQ(dlg_.m_btnFadeIn.IsWindowEnabled() != FALSE, c.allowed);
        // Enabling the settings after playback must not override the length rule: a fade that is
        // too long for the title stays disabled.
        dlg_.EnableForPlayback(TRUE);
        EXPECT_EQ(dlg_.m_btnFadeOut.IsWindowEnabled() != FALSE, c.allowed);
    }

    // A fade toggle stores both and tells the edit dialog.
    dat->SetTrimRangeRaw(0, 12 * kSecond);
    dat->m_bFadeIn = dat->m_bFadeOut = 0;
    Bind(title);
    Forget();
    manager_->SetModified(FALSE);
    Toggle(dlg_.m_btnFadeOut);
    EXPECT_EQ(dat->m_bFadeOut, 1);
    // The untouched fade keeps its value, and only the message of the toggled one is sent.
    EXPECT_EQ(dat->m_bFadeIn, 0);
    EXPECT_EQ(Got(UWM_MOVIE_FADE_OUT), 1u);
    EXPECT_EQ(Got(UWM_MOVIE_FADE_IN), 0u);
    EXPECT_EQ(Got(UWM_TL_CREATE), 1u);
    EXPECT_TRUE(manager_->IsModified());
    Toggle(dlg_.m_btnFadeIn);
    EXPECT_EQ(dat->m_bFadeIn, 1);
    // The messages were not forgotten in between, but this one was counted as 0 above, so the 1
    // belongs to the second toggle.
    EXPECT_EQ(Got(UWM_MOVIE_FADE_IN), 1u);
}

TEST_F(SettingTest, PlaybackDisablesTheSettingsButTheDisplaySettingAppliesAndPlays)
{
    Open();
    const fs::path movie = Movie("setting.avi", 12);
    REQUIRE_MOVIE(movie);
    CDVDChapterMenu* title = BoundTitle(movie);
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(StartPreview(title));
    CMovieDat* dat = MovieDat(title);
    // The timer must be playing before the title is bound, because this part checks that Bind
    // itself takes the playing state into account.
    ASSERT_TRUE(timer_->Run());
    ASSERT_EQ(timer_->GetState(), CMovieTimer::STATE_PLAYING);
    // Bound while playing: the settings are disabled, the display group is not.
    Bind(title);
    for (CWnd* w : std::initializer_list<CWnd*>{&dlg_.m_btnOwnAudio, &dlg_.m_btnAudioFile, &dlg_.m_cmbTransition,
                                                &dlg_.m_btnFieldOrder, &dlg_.m_btnFadeIn, &dlg_.m_btnFadeOut,
                                                &dlg_.m_stcFadeIn, &dlg_.m_stcEffectBox, &dlg_.m_lstFilters,
                                                &dlg_.m_btnFilterSettings})
        EXPECT_FALSE(w->IsWindowEnabled()) << w->GetDlgCtrlID();
    for (CGroupButton& b : dlg_.m_btnDisplay) EXPECT_TRUE(b.IsWindowEnabled());

    // The handlers of the disabled settings do nothing while the movie plays.
    Forget();
    Toggle(dlg_.m_btnOwnAudio);
    // Both the stored flag and the button's look have to stay off; a button left pressed would no
    // longer agree with the title.
    EXPECT_EQ(title->GetFirstPage()->m_bOwnAudio, 0);
    EXPECT_FALSE(dlg_.m_btnOwnAudio.GetToggle());
    EXPECT_TRUE(root_.sent.empty());

    int64_t before = 0;
    // Read just before the click, so that the wait below can tell whether the preview moves on
    // after the setting has changed.
    ASSERT_TRUE(dat->QueryCurrentPosition(&before));
    manager_->SetModified(FALSE);
    Click(dlg_.m_btnDisplay[3]);
    // The button's index is the stored value: the button at index 3 gives 3, both in the running
    // preview's data and in the project's.
    EXPECT_EQ(dat->GetDisplaySetting(), 3);
    EXPECT_EQ(title->GetFirstPage()->m_edit.displayMode, 3) << "the project keeps the setting";
    EXPECT_EQ(Got(UWM_UPDATE_WINDOW), 1u);
    EXPECT_TRUE(manager_->IsModified());
    EXPECT_EQ(timer_->GetState(), CMovieTimer::STATE_PLAYING);
    // The preview runs on: its position moves.
    int64_t after = before;
    // Waits only as long as needed, at most 50 rounds of 20 ms, about one second. Pump lets the
    // window messages through in the meantime.
    for (int i = 0; i < 50 && after <= before; ++i) {
        ::Sleep(20);
        Pump();
        dat->QueryCurrentPosition(&after);
    }
    EXPECT_GT(after, before);

    // Stopped, the settings come back.
    ASSERT_TRUE(timer_->Stop());
    // TRUE stands for not playing, that is, for settings that may be changed. The test makes this
    // call itself after stopping the timer.
    dlg_.EnableForPlayback(TRUE);
    EXPECT_TRUE(dlg_.m_btnOwnAudio.IsWindowEnabled());
    EXPECT_TRUE(dlg_.m_cmbTransition.IsWindowEnabled());
    EXPECT_TRUE(dlg_.m_lstFilters.IsWindowEnabled());
    EXPECT_TRUE(dlg_.m_stcFadeIn.IsWindowEnabled());
}

TEST_F(SettingTest, FieldOrderAndTheHiddenControls)
{
    Open();
    const fs::path movie = Movie("setting.avi", 2);
    REQUIRE_MOVIE(movie);
    CDVDChapterMenu* title = BoundTitle(movie);
    ASSERT_NE(title, nullptr);
    CMovieDat* dat = MovieDat(title);
    // These two controls exist but are not shown; the first still works, as the end of the test
    // shows.
    EXPECT_FALSE(dlg_.m_chkFitToAudio.IsWindowVisible());
    EXPECT_FALSE(dlg_.m_btnHidden.IsWindowVisible());
    // The starting order is taken from the movie and not assumed. It is 0 or 1, so 1 - start is
    // the other one, and toggling twice leads back.
    const int start = dat->m_nFieldOrder;
    EXPECT_EQ(dlg_.m_btnFieldOrder.GetToggle(), start);
    manager_->SetModified(FALSE);
    Toggle(dlg_.m_btnFieldOrder);
    EXPECT_EQ(dat->m_nFieldOrder, 1 - start);
    EXPECT_EQ(dlg_.m_btnFieldOrder.GetToggle(), 1 - start);
    // The order is written to the movie's data and to the project's edit record; both must change
    // together.
    EXPECT_EQ(title->GetFirstPage()->m_edit.fieldOrder, 1 - start);
    EXPECT_TRUE(manager_->IsModified());
    Toggle(dlg_.m_btnFieldOrder);
    EXPECT_EQ(dat->m_nFieldOrder, start);

    // The panel's own faces load at the sizes of their places.
    const struct {
        // Each row covers consecutive resource ids: a first id and a count of 5 take in first to
        // first + 4. Renumbering the resources would break the run.
        UINT first, count;
        int w, h;
    } faces[] = {{IDB_MSET_FIELD_TOP, 5, 58, 16},
                 {IDB_MSET_DISPLAY_FIRST, 17, 43, 43},
                 {IDB_MSET_FILTER_UP_FIRST, 12, 23, 23}};
    for (const auto& f : faces) {
        for (UINT id = f.first; id < f.first + f.count; ++id) {
            // Declared inside the loop so that every bitmap is released before the next is loaded;
            // LoadBitmap needs an object with nothing attached.
            CBitmap bitmap;
            ASSERT_TRUE(bitmap.LoadBitmap(id)) << id;
            BITMAP bm{};
            bitmap.GetBitmap(&bm);
            EXPECT_EQ(bm.bmWidth, f.w) << id;
            EXPECT_EQ(bm.bmHeight, f.h) << id;
        }
    }
    RECT place{};
    dlg_.m_btnFieldOrder.GetWindowRect(&place);
    // The control is as wide as its face, 58 for the field order and 43 for the display buttons,
    // so the picture is neither cut nor surrounded by a gap.
    EXPECT_EQ(place.right - place.left, 58);
    dlg_.m_btnDisplay[2].GetWindowRect(&place);
    EXPECT_EQ(place.right - place.left, 43);

    // The tool tips of the file button, the display group and the filter buttons.
    EXPECT_EQ(dlg_.m_toolTip.GetToolCount(), 8);
    const struct {
        CWnd* control;
        UINT text;
    } tips[] = {{&dlg_.m_btnAudioFile, IDS_MSET_TIP_BROWSE},       {&dlg_.m_btnDisplay[0], IDS_MSET_TIP_CROP},
                {&dlg_.m_btnDisplay[1], IDS_MSET_TIP_LETTERBOX},   {&dlg_.m_btnDisplay[2], IDS_MSET_TIP_NO_LETTERBOX},
                {&dlg_.m_btnDisplay[3], IDS_MSET_TIP_STRETCH},     {&dlg_.m_btnFilterUp, IDS_MSET_TIP_UP},
                {&dlg_.m_btnFilterDown, IDS_MSET_TIP_DOWN},        {&dlg_.m_btnFilterSettings, IDS_MSET_TIP_FILTER_SETTINGS}};
    for (const auto& tip : tips) {
        CString text;
        dlg_.m_toolTip.GetText(text, tip.control);
        EXPECT_EQ(std::wstring(text.GetString()), Text(tip.text)) << tip.text;
    }

    // The box is hidden, yet its handler is still connected and stores the checked state in the
    // movie's data.
    dlg_.m_chkFitToAudio.SetCheck(BST_CHECKED);
    Click(dlg_.m_chkFitToAudio);
    EXPECT_EQ(dat->m_bFitToAudio, 1);

    viewtest::SavePng(host_.m_hWnd, "setting_dialog.png");
}

// A window that records the key and non-client press messages it receives.
class CInputRecorder : public CWnd {
public:
    BOOL CreateChild(CWnd* parent, const RECT& rect)
    {
        LPCWSTR cls = AfxRegisterWndClass(0, nullptr, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        return CreateEx(0, cls, L"recorder", WS_CHILD | WS_VISIBLE, rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, parent->m_hWnd, nullptr);
    }
    struct Input {
        UINT message;
        WPARAM wParam;
    };
    // Keys and presses share one list, so their order is kept and an empty list rules out both
    // kinds.
    std::vector<Input> got;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Everything recorded is also swallowed. For the press this matters most, because the
        // default handling of a caption press would start a modal move loop.
        if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_NCLBUTTONDOWN) {
            got.push_back({message, wParam});
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

TEST_F(SettingTest, ArrowsGoToTheEditorAndAPressDragsTheMainWindow)
{
    // The editor (the dialog's parent) inside the main window (its grandparent), over the
    // fixture's windows.
    CInputRecorder frame, editor;
    ASSERT_TRUE(frame.CreateChild(&root_, RECT{0, 0, 990, 700}));
    ASSERT_TRUE(editor.CreateChild(&frame, RECT{0, 0, 990, 700}));
    // Created directly and not through Open, so that the recorder is the dialog's parent.
    ASSERT_TRUE(dlg_.Create(&editor));
    dlg_.MoveWindow(700, 58, 274, 558);
    dlg_.ShowWindow(SW_SHOW);
    Pump();
    // A combo box moves its own selection with the arrow keys, so the panel has to catch them
    // before the focused control does.
    for (CWnd* focus : std::initializer_list<CWnd*>{&dlg_.m_cmbTransition, &dlg_.m_lstFilters}) {
        SCOPED_TRACE(focus->GetDlgCtrlID());
        for (UINT key : {VK_LEFT, VK_RIGHT}) {
            // Cleared for each key, so that exactly one press and one release are expected every
            // time.
            editor.got.clear();
            focus->SetFocus();
            viewtest::Key(key);
            ASSERT_EQ(editor.got.size(), 2u);
            EXPECT_EQ(editor.got[0].message, static_cast<UINT>(WM_KEYDOWN));
            EXPECT_EQ(editor.got[1].message, static_cast<UINT>(WM_KEYUP));
            EXPECT_EQ(editor.got[0].wParam, key);
            EXPECT_EQ(editor.got[1].wParam, key);
        }
    }
    // Return, Escape and Space are swallowed.
    for (UINT key : {VK_RETURN, VK_ESCAPE, VK_SPACE}) {
        // The message is addressed to the combo box, not to the dialog: the panel must swallow
        // these keys for its child controls as well.
        MSG msg{dlg_.m_cmbTransition.m_hWnd, WM_KEYDOWN, key, 0, 0, {}};
        EXPECT_TRUE(dlg_.PreTranslateMessage(&msg)) << key;
    }
    // None of the arrows went past the editor to the main window. The list is therefore still
    // empty, and the single entry expected below is the press.
    EXPECT_TRUE(frame.got.empty());
    // A press on the panel's background drags the main window.
    const POINT p = viewtest::ToScreen(dlg_.m_hWnd, 8, 300);
    plat::gui::test::Click(p.x, p.y);
    Pump();
    ASSERT_EQ(frame.got.size(), 1u);
    EXPECT_EQ(frame.got[0].message, static_cast<UINT>(WM_NCLBUTTONDOWN));
    EXPECT_EQ(frame.got[0].wParam, static_cast<WPARAM>(HTCAPTION));
    // The dialog belongs to the fixture and outlives the two local windows, so it is destroyed
    // while its parent still exists.
    dlg_.DestroyWindow();
}

}  // namespace
