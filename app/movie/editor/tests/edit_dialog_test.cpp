// The movie edit dialog: layout, playback commands, stepping, the slider and the time code.
#include "app/movie/editor/movie_edit_dlg.h"
#include "app/movie/editor/tests/movie_edit_fixture.h"
#include "app/movie/timeline/moviedat.h"

namespace {

using namespace movieedit_test;

TEST_F(MovieEditTest, FixtureTitleHasItsMovie)
{
    const fs::path movie = Movie("fixture.avi", 2);
    REQUIRE_MOVIE(movie);
    CDVDChapterMenu* title = AddTitle(movie);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(MovieDat(title), nullptr);
    int64_t duration = 0;
    ASSERT_TRUE(MovieDat(title)->GetDuration(&duration));
    EXPECT_NEAR(static_cast<double>(duration), 20'000'000.0, 400'000.0);
}

}  // namespace
