/*
 * Reads a template's settings through its getters and hands them to the menu, which spreads them
 * over its pages. ApplyMenuTemplateLayout carries the positions; ApplyMenuTemplateStyle carries
 * texts, colours and background and ends by calling ApplyMenuTemplatePictures. The style does not
 * set the template's positions, so a caller that wants the full template must apply both. The
 * functions share one numbering: text 0 is the title (a music entry's song name), object 1 the
 * return arrow and, for a music entry, objects 2 and 0 the left and right arrows.
 */
#include "app/model/menu_template_style.h"

#include "app/model/template_manager.h"
#include "app/model/titles.h"

void ApplyMenuTemplateLayout(CDVDMenu* menu, CRootTemplate* root)
{
    if (!menu || !root) return;
    // Each point is read whole before it is passed on: the order in which a call's arguments
    // are evaluated is unspecified, so "GetPos(pt).x, pt.y" could pass the y of the point
    // read before.
    using PointQuery = POINT& (CRootTemplate::*)(POINT&) const;
    // The query fills a local point that is returned by value, so the results stay independent of
    // one another; a query that writes nothing yields 0, 0.
    auto at = [root](PointQuery query) {
        POINT pt{};
        (root->*query)(pt);
        return pt;
    };
    // A music entry is laid out with four texts and page arrows, so this branch returns before the
    // title and button code.
    if (menu->GetKind() == DVDITEM_MUSICENTRY) {
        const POINT name = at(&CRootTemplate::GetMusicNamePos), artist = at(&CRootTemplate::GetArtistNamePos),
                    length = at(&CRootTemplate::GetMusicLengthPos), memo = at(&CRootTemplate::GetMemoPos),
                    left = at(&CRootTemplate::GetLeftArrowPos), right = at(&CRootTemplate::GetRightArrowPos),
                    back = at(&CRootTemplate::GetMusicReturnPos);
        menu->SetTextPositionAllPages(0, name.x, name.y, root->GetMusicNameBaseTextPos());
        menu->SetTextPositionAllPages(1, artist.x, artist.y, root->GetArtistNameBaseTextPos());
        menu->SetTextPositionAllPages(2, length.x, length.y, root->GetMusicLengthBaseTextPos());
        menu->SetTextPositionAllPages(3, memo.x, memo.y, root->GetMemoBaseTextPos());
        menu->MoveObjectAllPages(2, left.x, left.y);
        menu->MoveObjectAllPages(0, right.x, right.y);
        menu->MoveObjectAllPages(1, back.x, back.y);
        return;
    }
    const POINT title = at(&CRootTemplate::GetMenuTitlePos);
    menu->SetTextPositionAllPages(0, title.x, title.y, root->GetMenuTitleBasePos());
    const int capacity = menu->GetCapacity();
    // The menu takes a separate arrangement for each number of buttons, stored under count - 1.
    // With a capacity of 3 the loops visit six places: one for a single button, two for a pair and
    // three for three buttons, the last group stored under 2. A place for which the template gives
    // no position is not touched.
    for (int count = 1; count <= capacity; ++count)
        for (int index = 0; index < count; ++index) {
            POINT button{};
            if (root->GetButtonPos(button, index, count))
                menu->SetButtonPositionsAllPages(button.x, button.y, index, count - 1);
        }
    const POINT caption = at(&CRootTemplate::GetButtonTitlePos);
    menu->ApplyButtonStyleAllPages(caption.x, caption.y, root->GetButtonTitleBasePos());
    RECT content{};
    root->GetContentRect(content);
    menu->ApplyButtonRectAllPages(content.left, content.top, content.right, content.bottom);
    const POINT back = at(&CRootTemplate::GetReturnPos);
    menu->MoveObjectAllPages(1, back.x, back.y);
}

void ApplyMenuTemplatePictures(CDVDMenu* menu, CRootTemplate* root)
{
    if (!menu || !root) return;
    const int kind = menu->GetKind();
    // The getters within one call each get a buffer of their own, because they may run in any
    // order and must not overwrite one another's path. The buffers are reused from one call to the
    // next.
    CString a, b, c;
    menu->SetFrameImagesAllPages(root->GetShapeMaskPath(c), root->GetFramePath(a), root->GetFrameMaskPath(b));
    menu->SetActionColorAllPages(root->GetActionColor(), root->GetSelectMaskPath(a));
    menu->SetSelectColorAllPages(root->GetSelectColor(), root->GetSelectMaskPath(a));
    menu->SetArrowImagesAllPages(1, root->GetReturnPath(a), root->GetReturnMaskPath(b), root->GetReturnSelectMaskPath(c));
    for (int decoration : {3, 4}) menu->MoveObjectAllPages(decoration, 0, 0);
    // Must come after the general return arrow above: a music entry replaces the pictures of
    // object 1 with its own.
    if (kind == DVDITEM_MUSICENTRY) {
        menu->SetArrowImagesAllPages(2, root->GetLeftArrowPath(a), root->GetLeftArrowMaskPath(b),
                                     root->GetLeftArrowSelectMaskPath(c));
        menu->SetArrowImagesAllPages(0, root->GetRightArrowPath(a), root->GetRightArrowMaskPath(b),
                                     root->GetRightArrowSelectMaskPath(c));
        menu->SetArrowImagesAllPages(1, root->GetEntryReturnPath(a), root->GetEntryReturnMaskPath(b),
                                     root->GetEntryReturnSelectMaskPath(c));
    }
}

BOOL ApplyMenuTemplateStyle(CDVDMenu* menu, CRootTemplate* root, BOOL redraw)
{
    if (!menu || !root) return FALSE;
    const int kind = menu->GetKind();
    const bool named = kind != DVDITEM_MUSICENTRY && kind != DVDITEM_MOVIE_SINGLE && kind != DVDITEM_MOVIE_CHAPTERS;
    CString name;
    root->GetTemplateName(name);

    menu->SetMovieMenuAllPages(root->IsMovieMenu());
    // An unmarked title follows the template's name (and stays unmarked).
    BOOL titled = FALSE;
    // The mark on the first page decides for the whole chain, since the name is then written to
    // all pages.
    if (!menu->GetFirstPageOfChain()->m_textValues[0] && named) {
        menu->SetTextAllPages(0, name, TRUE, 0);
        titled = TRUE;
    }
    LOGFONTW font{};
    menu->SetTextAttributesAllPages(0, root->GetMenuTitleFont(font), redraw);
    menu->SetTextColorAllPages(0, root->GetMenuTitleColor(), redraw);
    menu->SetTextAlignmentAllPages(0, root->GetMenuTitleAlignment(), redraw);
    menu->SetTextShadowAllPages(0, root->GetMenuTitleShadow(), TRUE);
    // A menu without a parent keeps its name even if the user never chose one. The function's
    // result reports only the title, not this name.
    if (!menu->m_bUserNamed && menu->GetParent() && named) menu->SetName(name, TRUE, 0);

    menu->ApplyTextAttributesChain(root->GetButtonTitleFont(font), redraw);
    menu->ApplyTextColorChain(root->GetButtonTitleColor(), redraw);
    menu->ApplyTextAlignmentChain(root->GetButtonTitleAlignment(), redraw);
    menu->ApplyTextShadowChain(root->GetButtonTitleShadow(), TRUE);

    CString background;
    menu->SetBackgroundImageAllPages(root->GetBackgroundPath(background));
    ApplyMenuTemplatePictures(menu, root);
    return titled;
}
