/*
 * Builds the scene the movie editing tests run in and takes it down again. SetUp puts a project, a
 * child window that logs registered messages and a settings source in place; AddTitle then hangs
 * movie data, owned by the fixture, on the first page of a new title. That page keeps a bare
 * pointer, so ReleaseMovies has to run while the titles still exist, from TearDown or from the
 * project's tree release callback. Message boxes are answered by idle tasks queued before the
 * action that shows them.
 */
#include "app/movie/editor/tests/movie_edit_fixture.h"

#include "app/model/titles.h"
#include "app/movie/timeline/moviedat.h"
#include "platform/kernel/module.h"
#include "testing/server_call.h"

namespace movieedit_test {

namespace {

#ifdef COMSERVER_PATH
// Registers ("DllRegisterServer") or unregisters the media detector the model probes with.
HRESULT CallServer(const char* name) { return testing_support::CallServerExport(COMSERVER_PATH, name); }
#endif

}  // namespace

// The path goes to the shell in single quotes, so it must not contain one itself. The -y option
// lets ffmpeg overwrite an earlier file of the same name instead of stopping to ask.
bool MakeMovie(const fs::path& path, double seconds)
{
    const std::string length = std::to_string(seconds);
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -t " +
        length + " -c:v mjpeg -q:v 5 -c:a pcm_s16le -ac 2 '" + path.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && fs::exists(path);
}

ScriptedBoxes::ScriptedBoxes(std::vector<int> answers) : m_texts(std::make_shared<std::vector<std::wstring>>())
{
    for (int answer : answers) {
        // Each task holds its own share of the text list, so a task that runs after the
        // ScriptedBoxes object is gone still has a list to write to.
        auto texts = m_texts;
        plat::gui::RunWhenIdle([texts, answer] {
            HWND box = ::GetActiveWindow();
            if (auto* dlg = dynamic_cast<CMessageDlg*>(CWnd::FromHandlePermanent(box))) {
                // The text is read before WM_COMMAND goes out, because the command ends the box.
                texts->push_back(std::wstring((dlg->*(&viewtest::PeekBox::m_strText)).GetString()));
                ::SendMessageW(box, WM_COMMAND, answer, 0);
            }
        });
    }
}

std::vector<std::wstring> BoxesDuring(const std::function<void()>& action, std::vector<int> answers)
{
    const size_t expected = answers.size();
    ScriptedBoxes boxes(std::move(answers));
    action();
    // A copy, taken before the filler boxes add their "(spent)" texts to the shared list. With two
    // answers and one box shown, the loop below shows one filler and the caller still gets one
    // text.
    std::vector<std::wstring> texts = boxes.Texts();
    for (size_t shown = texts.size(); shown < expected; ++shown) ShowMessageDlg(L"(spent)", MB_OK);
    return texts;
}

BOOL CRecorderWnd::CreateChild(CWnd* parent, const RECT& rect)
{
    LPCWSTR cls = AfxRegisterWndClass(CS_DBLCLKS, nullptr, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    return CreateEx(0, cls, L"root", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top, parent->m_hWnd, nullptr);
}

std::vector<Sent> CRecorderWnd::Of(UINT message) const
{
    std::vector<Sent> out;
    for (const Sent& s : sent)
        if (s.message == message) out.push_back(s);
    return out;
}

LRESULT CRecorderWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The range RegisterWindowMessage hands out. These messages are logged and answered with 0
    // without reaching CWnd.
    if (message >= 0xC000 && message <= 0xFFFF) {
        sent.push_back(Sent{message, wParam, lParam, {}});
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void MovieEditTest::SetUp()
{
    viewtest::ProjectTest::SetUp();
#ifdef COMSERVER_PATH
    ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
#endif
    host_.MoveWindow(0, 0, 1010, 720);
    CDVDItemManager::AddTreeReleaseCallback(&MovieEditTest::OnTreeRelease, this);
    // The editor removes the chapter named in "Delete Item From Menu" from its page and
    // deletes it before the send returns, and marks the title modified.
    host_.onSent = [](const Sent& s) {
        if (s.message != UWM_DELETE_ITEM_FROM_MENU || !s.wParam || !s.lParam) return;
        auto* page = dynamic_cast<CDVDMenu*>(reinterpret_cast<CDVDItem*>(s.wParam));
        auto* chapter = reinterpret_cast<CDVDButton*>(s.lParam);
        if (!page) return;
        CDVDMenu* first = page->GetFirstPageOfChain();
        first->RemoveButton(chapter);
        if (CDVDItemManager* manager = CDVDItemManager::GetInstance()) {
            manager->RecalcTotalSize();
            manager->SetModified(TRUE);
        }
    };
    ASSERT_TRUE(root_.CreateChild(&host_, RECT{10, 10, 1000, 710}));
    // The movie layer's work files go to the test's folder, under the project's TV system.
    const std::wstring work = W(dir_).GetString();
    // The lambda owns its copy of the folder name, and the source it replaces is kept so that
    // TearDown can put it back.
    auto previous = CBaseTimeline::SetSettingsSource([work] {
        TimelineSettings s;
        s.tvStandard = CTVStandard::NTSC;
        s.workFolder = work;
        return s;
    });
    m_restoreSettings = [previous] { CBaseTimeline::SetSettingsSource(previous); };
}

void MovieEditTest::OnTreeRelease(void* test) { static_cast<MovieEditTest*>(test)->ReleaseMovies(); }

void MovieEditTest::ReleaseMovies()
{
    for (auto& [title, dat] : m_movies) {
        dat->ClosePreview();
        // The page may have been given other data since; only a pointer to the data about to be
        // freed is cleared.
        if (title->GetFirstPage()->m_pMovieDat == dat.get()) title->GetFirstPage()->m_pMovieDat = nullptr;
    }
    m_movies.clear();
}

void MovieEditTest::TearDown()
{
    // Goes first, while the project still holds the titles. A failed ASSERT in SetUp still leads
    // here, which is why the window and the restore function are tested before use.
    ReleaseMovies();
    CDVDItemManager::RemoveTreeReleaseCallback(&MovieEditTest::OnTreeRelease, this);
    if (root_.m_hWnd) root_.DestroyWindow();
    if (m_restoreSettings) m_restoreSettings();
    viewtest::ProjectTest::TearDown();
#ifdef COMSERVER_PATH
    CallServer("DllUnregisterServer");
#endif
}

fs::path MovieEditTest::Movie(const std::string& name, double seconds)
{
    const fs::path path = dir_ / name;
    if (!MakeMovie(path, seconds)) return {};
    return path;
}

CDVDChapterMenu* MovieEditTest::AddTitle(const fs::path& movie)
{
    if (!manager_ || !manager_->GetTitleRoot()) return nullptr;
    CDVDChapterMenu* title = manager_->GetTitleRoot()->AddMovieTitle(W(movie), TRUE, nullptr, nullptr);
    if (!title) return nullptr;
    auto dat = std::make_unique<CMovieDat>();
    dat->SetSourceFile(W(movie));
    title->GetFirstPage()->m_pMovieDat = dat.get();
    m_movies.emplace_back(title, std::move(dat));
    return title;
}

CMovieDat* MovieEditTest::MovieDat(CDVDChapterMenu* title) const
{
    return title ? title->GetFirstPage()->m_pMovieDat : nullptr;
}

}  // namespace movieedit_test
