#include "app/model/menu_template_style.h"

#include "app/model/template_manager.h"
#include "app/model/titles.h"

void ApplyMenuTemplateLayout(CDVDMenu* menu, CRootTemplate* root)
{
    if (!menu || !root) return;
    POINT pt{};
    if (menu->GetKind() == DVDITEM_MUSICENTRY) {
        menu->SetTextPositionAllPages(0, root->GetMusicNamePos(pt).x, pt.y, root->GetMusicNameBaseTextPos());
        menu->SetTextPositionAllPages(1, root->GetArtistNamePos(pt).x, pt.y, root->GetArtistNameBaseTextPos());
        menu->SetTextPositionAllPages(2, root->GetMusicLengthPos(pt).x, pt.y, root->GetMusicLengthBaseTextPos());
        menu->SetTextPositionAllPages(3, root->GetMemoPos(pt).x, pt.y, root->GetMemoBaseTextPos());
        menu->MoveObjectAllPages(2, root->GetLeftArrowPos(pt).x, pt.y);
        menu->MoveObjectAllPages(0, root->GetRightArrowPos(pt).x, pt.y);
        menu->MoveObjectAllPages(1, root->GetMusicReturnPos(pt).x, pt.y);
        return;
    }
    menu->SetTextPositionAllPages(0, root->GetMenuTitlePos(pt).x, pt.y, root->GetMenuTitleBasePos());
    const int capacity = menu->GetCapacity();
    for (int count = 1; count <= capacity; ++count)
        for (int index = 0; index < count; ++index) {
            POINT button{};
            if (root->GetButtonPos(button, index, count))
                menu->SetButtonPositionsAllPages(button.x, button.y, index, count - 1);
        }
    menu->ApplyButtonStyleAllPages(root->GetButtonTitlePos(pt).x, pt.y, root->GetButtonTitleBasePos());
    RECT content{};
    root->GetContentRect(content);
    menu->ApplyButtonRectAllPages(content.left, content.top, content.right, content.bottom);
    menu->MoveObjectAllPages(1, root->GetReturnPos(pt).x, pt.y);
}

void ApplyMenuTemplatePictures(CDVDMenu* menu, CRootTemplate* root)
{
    if (!menu || !root) return;
    const int kind = menu->GetKind();
    CString a, b, c;
    menu->SetFrameImagesAllPages(root->GetShapeMaskPath(c), root->GetFramePath(a), root->GetFrameMaskPath(b));
    menu->SetActionColorAllPages(root->GetActionColor(), root->GetSelectMaskPath(a));
    menu->SetSelectColorAllPages(root->GetSelectColor(), root->GetSelectMaskPath(a));
    menu->SetArrowImagesAllPages(1, root->GetReturnPath(a), root->GetReturnMaskPath(b), root->GetReturnSelectMaskPath(c));
    for (int decoration : {3, 4}) menu->MoveObjectAllPages(decoration, 0, 0);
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
    if (!menu->GetFirstPageOfChain()->m_textValues[0] && named) {
        menu->SetTextAllPages(0, name, TRUE, 0);
        titled = TRUE;
    }
    LOGFONTW font{};
    menu->SetTextAttributesAllPages(0, root->GetMenuTitleFont(font), redraw);
    menu->SetTextColorAllPages(0, root->GetMenuTitleColor(), redraw);
    menu->SetTextAlignmentAllPages(0, root->GetMenuTitleAlignment(), redraw);
    menu->SetTextShadowAllPages(0, root->GetMenuTitleShadow(), TRUE);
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
