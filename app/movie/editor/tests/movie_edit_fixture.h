// Shared by the movie editing mode's tests: a project with an NTSC movie title made from an
// ffmpeg test movie (720 x 480 with sound), a window in the project editor's place that
// records the registered messages it receives and removes a chapter on "Delete Item From
// Menu" as the editor does, a window in the mode's root window's place that records what the
// edit dialog tells its parent, and the program's message boxes answered from a script.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/tests/views_test_support.h"

class CDVDChapterMenu;
class CMovieDat;

namespace movieedit_test {

namespace fs = std::filesystem;
using viewtest::Pump;
using viewtest::Sent;
using viewtest::Text;
using viewtest::W;

// An NTSC test movie from ffmpeg: `seconds` of 720 x 480 at 30000/1001 frames a second
// (Motion JPEG) with a 48 kHz sine tone, in AVI. False when ffmpeg is not there.
bool MakeMovie(const fs::path& path, double seconds);

// Answers the program's message boxes that the next action shows, in order, with the given
// buttons (IDOK, IDCANCEL, IDYES, IDNO) and records their texts. A box beyond the script ends
// by the headless idle bound.
class ScriptedBoxes {
public:
    explicit ScriptedBoxes(std::vector<int> answers);
    const std::vector<std::wstring>& Texts() const { return *m_texts; }

private:
    std::shared_ptr<std::vector<std::wstring>> m_texts;
};

// The texts of the message boxes `action` shows, answered in order with `answers`; answers
// left over are used up by boxes of the test's own so that none reaches a later action.
std::vector<std::wstring> BoxesDuring(const std::function<void()>& action, std::vector<int> answers = {IDOK});

// A child window that records the registered messages sent to it (the mode's root window's
// place: the edit dialog's parent).
class CRecorderWnd : public CWnd {
public:
    BOOL CreateChild(CWnd* parent, const RECT& rect);
    std::vector<Sent> Of(UINT message) const;
    std::vector<Sent> sent;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class MovieEditTest : public viewtest::ProjectTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A test movie in the test's folder; empty when ffmpeg is missing (see REQUIRE_MOVIE).
    fs::path Movie(const std::string& name, double seconds);
    // A movie title at the end of the top menu with the movie edit data the editing mode
    // works on (owned by the fixture); null when the title cannot be made.
    CDVDChapterMenu* AddTitle(const fs::path& movie);
    CMovieDat* MovieDat(CDVDChapterMenu* title) const;
    // The registered messages the editor's place received.
    std::vector<Sent> EditorGot(UINT message) const { return host_.Of(message); }

    // host_ (ProjectTest's, 1010 x 720) stands in the project editor's place; root_ is its
    // child in the mode's root window's place (the edit dialog's parent).
    CRecorderWnd root_;

private:
    // The project lets go of its tree (a new or loaded project): the titles' edit data goes.
    static void OnTreeRelease(void* test);
    void ReleaseMovies();
    std::vector<std::pair<CDVDChapterMenu*, std::unique_ptr<CMovieDat>>> m_movies;
    std::function<void()> m_restoreSettings;
};

}  // namespace movieedit_test

// A movie or a skip (a failure under CI) when ffmpeg is missing.
#define REQUIRE_MOVIE(path)                                  \
    if ((path).empty()) {                                    \
        if (std::getenv("CI")) FAIL() << "ffmpeg is needed"; \
        GTEST_SKIP() << "ffmpeg is missing";                 \
    }
