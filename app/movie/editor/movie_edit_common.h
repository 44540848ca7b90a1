#pragma once
// Figures shared by the movie editing mode's windows: where its windows stand and the rules of
// chapter and trim placement, in 100-ns units.
#include <cstdint>

namespace movie_edit {

// The editors fill the editor window's work area; the side panes stand beside them.
constexpr int kEditorWidth = 710;
constexpr int kEditorHeight = 697;
constexpr int kPaneX = 730;
constexpr int kPaneY = 68;
constexpr int kPaneWidth = 274;
constexpr int kPaneHeight = 558;

constexpr int64_t kChapterSpacing = 4'000'000;      // 0.4 s between a chapter and the in point
constexpr int64_t kChapterEndDistance = 10'000'000; // 1 s before the out point
constexpr int64_t kFadeMinimum = 100'000'000;       // fades need 10 s of trimmed length
constexpr int kMaxChapters = 99;

// True when a trimmed length allows fades.
bool FadesAllowed(int64_t trimmedLength);

}  // namespace movie_edit
