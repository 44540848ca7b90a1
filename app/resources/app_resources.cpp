// The resource table of authorstudio. Each sub-folder of the program keeps its rows in its
// own include files (<folder>_strings.inc, _bitmaps.inc, _dialogs.inc, _menus.inc), so the
// tables stay one per module while the folders never edit one another's rows.
//
// Dialogs and menus whose control or item tables are needed go above their rows, in a
// <folder>_tables.inc of the folder (included first) when the folder has any.
#include "app/resources/resource_ids.h"
#include "platform/resources/resource_table.h"

#if __has_include("app/resources/base_tables.inc")
#include "app/resources/base_tables.inc"
#endif
#if __has_include("app/resources/pictures_tables.inc")
#include "app/resources/pictures_tables.inc"
#endif
#if __has_include("app/resources/ui_tables.inc")
#include "app/resources/ui_tables.inc"
#endif
#if __has_include("app/resources/dialogs_tables.inc")
#include "app/resources/dialogs_tables.inc"
#endif
#if __has_include("app/resources/frame_tables.inc")
#include "app/resources/frame_tables.inc"
#endif
#if __has_include("app/resources/model_tables.inc")
#include "app/resources/model_tables.inc"
#endif
#if __has_include("app/resources/movie_tables.inc")
#include "app/resources/movie_tables.inc"
#endif
#if __has_include("app/resources/workflow_tables.inc")
#include "app/resources/workflow_tables.inc"
#endif
#if __has_include("app/resources/capture_tables.inc")
#include "app/resources/capture_tables.inc"
#endif
#if __has_include("app/resources/editor_tables.inc")
#include "app/resources/editor_tables.inc"
#endif
#if __has_include("app/resources/wizard_tables.inc")
#include "app/resources/wizard_tables.inc"
#endif
#if __has_include("app/resources/main_tables.inc")
#include "app/resources/main_tables.inc"
#endif

namespace {
using namespace plat::res;

// Every array starts with one empty row that the table skips, so a folder with no rows yet
// leaves a valid array behind.
template <class T, size_t N>
constexpr Table<T> RowsAfterFirst(const T (&rows)[N]) {
    Table<T> table;
    // The table borrows the caller's array instead of copying it, so the array must live as long
    // as the table is used; the arrays passed in below are namespace-scope constants and last for
    // the whole run. When the placeholder is the only row, this points one past the end, which may
    // be formed but not read.
    table.rows = rows + 1;
    // N is deduced from the array and includes the placeholder: three real rows give N = 4 and a
    // count of 3. N is at least 1, so the subtraction can't wrap.
    table.count = N - 1;
    return table;
}


// The includes are pasted between the braces, so each file may hold only initializer rows, each
// ending in a comma. Several id names can share one number: 13589 has a name in the dialogs,
// model, movie and wizard headers, yet its row belongs to the ui folder. Adding a row under
// another of those names would enter the number twice.
constexpr StringEntry kStrings[] = {
    {0, nullptr},
#include "app/resources/base_strings.inc"
#include "app/resources/pictures_strings.inc"
#include "app/resources/ui_strings.inc"
#include "app/resources/dialogs_strings.inc"
#include "app/resources/frame_strings.inc"
#include "app/resources/model_strings.inc"
#include "app/resources/movie_strings.inc"
#include "app/resources/workflow_strings.inc"
#include "app/resources/capture_strings.inc"
#include "app/resources/editor_strings.inc"
#include "app/resources/wizard_strings.inc"
#include "app/resources/main_strings.inc"
};

// Some bitmap ids are computed from a first id, so their numbers must stay consecutive. For the
// movie setting dialog's display group, setting 2 in its hover state is 28610 + 4 * 2 + 3 = 28621,
// and the last face, 28625, sits just below the mask at 28626.
constexpr Bitmap kBitmaps[] = {
    {0, nullptr},
#include "app/resources/base_bitmaps.inc"
#include "app/resources/pictures_bitmaps.inc"
#include "app/resources/ui_bitmaps.inc"
#include "app/resources/dialogs_bitmaps.inc"
#include "app/resources/frame_bitmaps.inc"
#include "app/resources/model_bitmaps.inc"
#include "app/resources/movie_bitmaps.inc"
#include "app/resources/workflow_bitmaps.inc"
#include "app/resources/capture_bitmaps.inc"
#include "app/resources/editor_bitmaps.inc"
#include "app/resources/wizard_bitmaps.inc"
#include "app/resources/main_bitmaps.inc"
};

// Control ids are unique only within their own template: 10728 is a button in the capture window,
// the wizard frame and the music page alike.
constexpr Dialog kDialogs[] = {
    {0, 0, 0, {0, 0, 0, 0}, nullptr, 0, nullptr, {}},
#include "app/resources/base_dialogs.inc"
#include "app/resources/pictures_dialogs.inc"
#include "app/resources/ui_dialogs.inc"
#include "app/resources/dialogs_dialogs.inc"
#include "app/resources/frame_dialogs.inc"
#include "app/resources/model_dialogs.inc"
#include "app/resources/movie_dialogs.inc"
#include "app/resources/workflow_dialogs.inc"
#include "app/resources/capture_dialogs.inc"
#include "app/resources/editor_dialogs.inc"
#include "app/resources/wizard_dialogs.inc"
#include "app/resources/main_dialogs.inc"
};

constexpr Menu kMenus[] = {
    {0, {}},
#include "app/resources/base_menus.inc"
#include "app/resources/pictures_menus.inc"
#include "app/resources/ui_menus.inc"
#include "app/resources/dialogs_menus.inc"
#include "app/resources/frame_menus.inc"
#include "app/resources/model_menus.inc"
#include "app/resources/movie_menus.inc"
#include "app/resources/workflow_menus.inc"
#include "app/resources/capture_menus.inc"
#include "app/resources/editor_menus.inc"
#include "app/resources/wizard_menus.inc"
#include "app/resources/main_menus.inc"
};

// The version is written out four times, as numbers and as text, and nothing derives one from
// another, so change them together. Designated initializers must also follow the order in which
// the struct declares its fields.
constexpr VersionInfo kVersion = {
    .fileVersion = {2, 3, 0, 0},
    .productVersion = {2, 3, 0, 0},
    .companyName = "HALVERN",
    .fileDescription = "authorstudio",
    .fileVersionText = "2, 3, 0, 0",
    .internalName = "authorstudio",
    .originalFilename = "authorstudio",
    .productName = "Vell's Menuwright2",
    .productVersionText = "2, 3, 0, 0",
    .fileType = 1,
};
}  // namespace

// This has to follow the complete arrays, because their sizes are deduced here; new rows then need
// no edit at this point.
DVDSUITE_RESOURCES(.strings = RowsAfterFirst(kStrings), .bitmaps = RowsAfterFirst(kBitmaps),
                   .dialogs = RowsAfterFirst(kDialogs), .menus = RowsAfterFirst(kMenus),
                   .version = &kVersion);
