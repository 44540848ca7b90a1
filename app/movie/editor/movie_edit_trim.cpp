#include "app/movie/editor/movie_edit_dlg.h"
// Trim and chapter editing of the movie edit dialog.
