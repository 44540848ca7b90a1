// The wizard frame's theme application: which template serves which object kind; the model
// pushes a template's layout and style into a menu, redrawing its pages as it goes.
#include "app/model/menu_template_style.h"
#include "app/model/template_manager.h"
#include "app/model/titles.h"
#include "app/wizard/ez_base_dlg.h"

// Null when no page fills the role or when that page does not implement IEZTemplateSource, so
// callers test the result.
IEZTemplateSource* CEZWizardBaseDlg::ThemeSource() const
{
    return dynamic_cast<IEZTemplateSource*>(m_pRole[EZPAGE_THEME]);
}

IEZTemplateSource* CEZWizardBaseDlg::MusicThemeSource() const
{
    return dynamic_cast<IEZTemplateSource*>(m_pRole[EZPAGE_MUSIC_THEME]);
}

// Works down the menu tree by calling itself for the buttons. A non-null `second` limits the call
// to the layout and stands in as the template for music objects when there is no music theme page;
// such a call returns before the buttons are reached.
void CEZWizardBaseDlg::ApplyTheme(CDVDItem* object, CRootTemplate* second)
{
    // Also covers a null button handed in by the loop below.
    if (!object) return;
    CRootTemplate* root = nullptr;
    BOOL layoutOnly = second != nullptr;
    switch (object->GetKind()) {
        case DVDITEM_COMMONMENU:
            if (IEZTemplateSource* source = ThemeSource()) {
                root = source->GetRootTemplate();
                // The kind is selected before the template index and pattern number are read from
                // root further down.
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
            // Chapter menus take the layout alone; their style and their buttons are left as they
            // are.
            layoutOnly = TRUE;
            break;
        default:
            return;  // slide shows, one-chapter movie titles, ...: no template
    }
    // The kind alone does not prove that the object is a menu. A button that is no CDVDMenu ends
    // the recursion here, or earlier in the default case.
    auto* menu = dynamic_cast<CDVDMenu*>(object);
    if (!root || !menu) return;
    menu->SetTemplateAllPages(root->m_nCurTemplateIndex, root->GetCurrentPatternNumber());
    ApplyMenuTemplateLayout(menu, root);
    if (layoutOnly) return;
    ApplyMenuTemplateStyle(menu, root, TRUE);
    // Covers the whole page chain whichever page was passed in. For a common menu this reaches its
    // music menus, and through them the music entries that are menus.
    for (CDVDMenu* page = menu->GetFirstPageOfChain(); page; page = page->GetNextPage())
        for (int i = 0; i < page->GetButtonCount(); ++i) ApplyTheme(page->GetButton(i), second);
}

// Themes the root menu and what hangs below it, unlike ApplyRootMenuTheme, which stops at the root
// menu itself. A null root menu is handled by ApplyTheme.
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
    ApplyMenuTemplateLayout(m_pRootMenu, root);
    ApplyMenuTemplateStyle(m_pRootMenu, root, TRUE);
}

// Themes this one menu without visiting its buttons, and leaves the template kind of the source
// unchanged.
void CEZWizardBaseDlg::ApplyMusicTheme(CDVDMenu* menu, BOOL layoutOnly)
{
    if (!menu) return;
    IEZTemplateSource* source = MusicThemeSource();
    CRootTemplate* root = source ? source->GetRootTemplate() : nullptr;
    if (!root) return;
    menu->SetTemplateAllPages(root->m_nCurTemplateIndex, root->GetCurrentPatternNumber());
    ApplyMenuTemplateLayout(menu, root);
    if (!layoutOnly) ApplyMenuTemplateStyle(menu, root, TRUE);
}

LRESULT CEZWizardBaseDlg::OnMusicTemplateChanged(WPARAM, LPARAM)
{
    if (!m_pRootMenu) return 0;
    for (CDVDMenu* page = m_pRootMenu->GetFirstPageOfChain(); page; page = page->GetNextPage())
        for (int i = 0; i < page->GetButtonCount(); ++i) {
            CDVDButton* button = page->GetButton(i);
            // Other buttons of the root menu do not follow the music template and are skipped. The
            // test also guards against a null button.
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
