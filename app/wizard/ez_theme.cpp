// The wizard frame's theme application: which template serves which object kind, and the two
// halves that push a template into a menu, its layout (positions) and its style (pictures,
// fonts, colours, default names).
#include "app/model/template_manager.h"
#include "app/model/titles.h"
#include "app/wizard/ez_base_dlg.h"

IEZTemplateSource* CEZWizardBaseDlg::ThemeSource() const
{
    return dynamic_cast<IEZTemplateSource*>(m_pRole[EZPAGE_THEME]);
}

IEZTemplateSource* CEZWizardBaseDlg::MusicThemeSource() const
{
    return dynamic_cast<IEZTemplateSource*>(m_pRole[EZPAGE_MUSIC_THEME]);
}

void CEZWizardBaseDlg::ApplyTheme(CDVDItem* object, CRootTemplate* second)
{
    if (!object) return;
    CRootTemplate* root = nullptr;
    BOOL layoutOnly = second != nullptr;
    switch (object->GetKind()) {
        case DVDITEM_COMMONMENU:
            if (IEZTemplateSource* source = ThemeSource()) {
                root = source->GetRootTemplate();
                source->SelectTemplateKind(TEMPLATE_KIND_MENU);
            }
            break;
        case DVDITEM_MUSICMENU:
        case DVDITEM_MUSICENTRY:
            if (IEZTemplateSource* source = MusicThemeSource()) {
                root = source->GetRootTemplate();
                source->SelectTemplateKind(object->GetKind() == DVDITEM_MUSICMENU ? TEMPLATE_KIND_MUSICMENU
                                                                                  : TEMPLATE_KIND_MUSICENTRY);
            } else {
                root = second;
            }
            break;
        case DVDITEM_MOVIE_CHAPTERS:
        case DVDITEM_CHAPTER:
            if (IEZTemplateSource* source = ThemeSource()) {
                root = source->GetRootTemplate();
                source->SelectTemplateKind(TEMPLATE_KIND_MENU);
            }
            layoutOnly = TRUE;
            break;
        default:
            return;  // slide shows, one-chapter movie titles, ...: no template
    }
    auto* menu = dynamic_cast<CDVDMenu*>(object);
    if (!root || !menu) return;
    menu->SetTemplateAllPages(root->m_nCurTemplateIndex, root->GetCurrentPatternNumber());
    ApplyTemplateLayout(menu, root);
    if (layoutOnly) return;
    ApplyTemplateStyle(menu, root);
    for (CDVDMenu* page = menu->GetFirstPageOfChain(); page; page = page->GetNextPage())
        for (int i = 0; i < page->GetButtonCount(); ++i) ApplyTheme(page->GetButton(i), second);
}

void CEZWizardBaseDlg::ApplyRootTheme() { ApplyTheme(m_pRootMenu, nullptr); }

void CEZWizardBaseDlg::ApplyRootMenuTheme()
{
    if (!m_pRootMenu || m_pRootMenu->GetKind() != DVDITEM_COMMONMENU) return;
    IEZTemplateSource* source = ThemeSource();
    if (!source) return;
    CRootTemplate* root = source->GetRootTemplate();
    source->SelectTemplateKind(TEMPLATE_KIND_MENU);
    if (!root) return;
    m_pRootMenu->SetTemplateAllPages(root->m_nCurTemplateIndex, root->GetCurrentPatternNumber());
    ApplyTemplateLayout(m_pRootMenu, root);
    ApplyTemplateStyle(m_pRootMenu, root);
}

void CEZWizardBaseDlg::ApplyMusicTheme(CDVDMenu* menu, BOOL layoutOnly)
{
    if (!menu) return;
    IEZTemplateSource* source = MusicThemeSource();
    CRootTemplate* root = source ? source->GetRootTemplate() : nullptr;
    if (!root) return;
    menu->SetTemplateAllPages(root->m_nCurTemplateIndex, root->GetCurrentPatternNumber());
    ApplyTemplateLayout(menu, root);
    if (!layoutOnly) ApplyTemplateStyle(menu, root);
}

LRESULT CEZWizardBaseDlg::OnMusicTemplateChanged(WPARAM, LPARAM)
{
    if (!m_pRootMenu) return 0;
    for (CDVDMenu* page = m_pRootMenu->GetFirstPageOfChain(); page; page = page->GetNextPage())
        for (int i = 0; i < page->GetButtonCount(); ++i) {
            CDVDButton* button = page->GetButton(i);
            if (button && button->GetKind() == DVDITEM_MUSICMENU)
                ApplyMusicTheme(dynamic_cast<CDVDMenu*>(button), FALSE);
        }
    return 0;
}

LRESULT CEZWizardBaseDlg::OnRootTemplateChanged(WPARAM, LPARAM)
{
    ApplyRootMenuTheme();
    return 1;
}

void CEZWizardBaseDlg::ApplyTemplateLayout(CDVDMenu* menu, CRootTemplate* root)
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
    for (int n = 1; n <= capacity; ++n)
        for (int j = 0; j < n; ++j) {
            POINT button{};
            if (root->GetButtonPos(button, j, n)) menu->SetButtonPositionsAllPages(button.x, button.y, j, n - 1);
        }
    menu->ApplyButtonStyleAllPages(root->GetButtonTitlePos(pt).x, pt.y, root->GetButtonTitleBasePos());
    RECT content{};
    root->GetContentRect(content);
    menu->ApplyButtonRectAllPages(content.left, content.top, content.right, content.bottom);
    menu->MoveObjectAllPages(1, root->GetReturnPos(pt).x, pt.y);
}

void CEZWizardBaseDlg::ApplyTemplateStyle(CDVDMenu* menu, CRootTemplate* root)
{
    if (!menu || !root) return;
    const int kind = menu->GetKind();
    const bool namedKind = kind != DVDITEM_MUSICENTRY && kind != DVDITEM_MOVIE_SINGLE && kind != DVDITEM_MOVIE_CHAPTERS;
    CString name;
    root->GetTemplateName(name);

    menu->SetMovieMenuAllPages(root->IsMovieMenu());
    // An unmarked title follows the template's name (and stays unmarked).
    if (!menu->GetFirstPageOfChain()->m_textValues[0] && namedKind) menu->SetTextAllPages(0, name, TRUE, 0);
    LOGFONTW font{};
    menu->SetTextAttributesAllPages(0, root->GetMenuTitleFont(font), TRUE);
    menu->SetTextColorAllPages(0, root->GetMenuTitleColor(), TRUE);
    menu->SetTextAlignmentAllPages(0, root->GetMenuTitleAlignment(), TRUE);
    menu->SetTextShadowAllPages(0, root->GetMenuTitleShadow(), TRUE);
    if (!menu->m_bUserNamed && menu->GetParent() && namedKind) menu->SetName(name, TRUE, 0);

    menu->ApplyTextAttributesChain(root->GetButtonTitleFont(font), TRUE);
    menu->ApplyTextColorChain(root->GetButtonTitleColor(), TRUE);
    menu->ApplyTextAlignmentChain(root->GetButtonTitleAlignment(), TRUE);
    menu->ApplyTextShadowChain(root->GetButtonTitleShadow(), TRUE);

    CString a, b, c;
    menu->SetBackgroundImageAllPages(root->GetBackgroundPath(a));
    menu->SetFrameImagesAllPages(root->GetShapeMaskPath(c), root->GetFramePath(a), root->GetFrameMaskPath(b));
    menu->SetActionColorAllPages(root->GetActionColor(), root->GetSelectMaskPath(a));
    menu->SetSelectColorAllPages(root->GetSelectColor(), root->GetSelectMaskPath(a));
    menu->SetArrowImagesAllPages(1, root->GetReturnPath(a), root->GetReturnMaskPath(b), root->GetReturnSelectMaskPath(c));
    for (int object : {3, 4}) menu->MoveObjectAllPages(object, 0, 0);
    if (kind == DVDITEM_MUSICENTRY) {
        menu->SetArrowImagesAllPages(2, root->GetLeftArrowPath(a), root->GetLeftArrowMaskPath(b),
                                     root->GetLeftArrowSelectMaskPath(c));
        menu->SetArrowImagesAllPages(0, root->GetRightArrowPath(a), root->GetRightArrowMaskPath(b),
                                     root->GetRightArrowSelectMaskPath(c));
        menu->SetArrowImagesAllPages(1, root->GetEntryReturnPath(a), root->GetEntryReturnMaskPath(b),
                                     root->GetEntryReturnSelectMaskPath(c));
    }
}
