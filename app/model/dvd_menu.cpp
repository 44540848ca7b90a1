#include "app/model/dvd_menu.h"

#include <algorithm>

CDVDMenu::CDVDMenu() { m_nKind = DVDITEM_COMMONMENU; }

CDVDMenu::~CDVDMenu() {
    for (CDVDButton* b : m_buttons) b->Delete();
}

int CDVDMenu::Store(CArchive&, CString, ProjectProgressCallback, void*) { return 0; }
int CDVDMenu::Load(CArchive&, CString, ProjectProgressCallback, void*, ProjectFormatCode) { return 0; }
int CDVDMenu::LoadDap(CArchive&, CString, ProjectProgressCallback, void*, ProjectFormatCode) { return 0; }
RECT CDVDMenu::GetBoundingRect() { return RECT{0, 0, 0, 0}; }
int CDVDMenu::Render(CDIB*) { return 0; }
void CDVDMenu::Delete() { delete this; }

CDVDButton* CDVDMenu::GetButton(int index) const {
    if (index < 0 || index >= static_cast<int>(m_buttons.size())) return nullptr;
    return m_buttons[static_cast<size_t>(index)];
}

void CDVDMenu::AddButton(CDVDButton* button) {
    if (!button) return;
    button->m_pParent = this;
    m_buttons.push_back(button);
}

void CDVDMenu::RemoveButton(CDVDButton* button) {
    auto it = std::find(m_buttons.begin(), m_buttons.end(), button);
    if (it == m_buttons.end()) return;
    m_buttons.erase(it);
    button->Delete();
}
