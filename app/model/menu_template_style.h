// A template pushed into a menu: its layout (text, button and arrow positions) and its style
// (pictures, fonts, colours, the default title and name). The editor and the wizard apply
// templates the same way; they differ only in when the menu's pages are redrawn.
#pragma once

#include "platform/base/types.h"

class CDVDMenu;
class CRootTemplate;

// Positions of the template's texts, buttons and arrows on every page of the menu's chain.
void ApplyMenuTemplateLayout(CDVDMenu* menu, CRootTemplate* root);

// The template's button frames, highlight colours and arrows (the return arrow; a music entry's
// page arrows) on every page of the menu's chain; the hidden decorations go to the corner.
void ApplyMenuTemplatePictures(CDVDMenu* menu, CRootTemplate* root);

// The template's movie-menu mark, fonts, colours, alignments, shadows, background and the
// pictures above on every page of the menu's chain. A menu title never set by the user takes
// the template's name, as does the name of a sub-menu never named by the user (music entries
// and movie titles keep theirs). `redraw` says whether the title's and the buttons' font,
// colour and alignment redraw the pages at once (the shadow, set last of each, always does).
// TRUE when the title took the name.
BOOL ApplyMenuTemplateStyle(CDVDMenu* menu, CRootTemplate* root, BOOL redraw);
