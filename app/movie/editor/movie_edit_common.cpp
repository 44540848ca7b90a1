/*
 * Tells whether a trimmed length allows fades; exactly 10 s does.
 */
#include "app/movie/editor/movie_edit_common.h"

namespace movie_edit {

bool FadesAllowed(int64_t trimmedLength) { return trimmedLength >= kFadeMinimum; }

}  // namespace movie_edit
