#include "vtsauthor/authoring/menu.h"

#include <cstring>

#include "vtsauthor/authoring/manager.h"
#include "vtsauthor/media/media_file.h"

namespace vtsauthor {

void CDVDMenu::Reset() {
    m_picture.clear();
    m_bgm.clear();
    m_mask.clear();
    m_vob.clear();
    std::memset(m_selection, 0, sizeof m_selection);
    std::memset(m_action, 0, sizeof m_action);
    m_buttons.clear();
    m_vobId = m_cellId = m_vobSize = 0;
    m_manager = nullptr;
}

int CDVDMenu::SetPictureAndMask(const std::wstring& picture, const std::wstring& mask) {
    if (picture.empty() || mask.empty()) return 0;
    m_picture = picture;
    m_mask = mask;
    return 1;
}

int CDVDMenu::SetBGMFile(const std::wstring& path) {
    m_bgm = path;
    return 1;
}

CDVDButton* CDVDMenu::AddButton() {
    if (GetButtonCount() >= kMaxButtons) {
        if (m_manager) m_manager->SetError(DVD_ERR_OVER_MAX_BUTTON, this);
        return nullptr;
    }
    auto button = std::make_unique<CDVDButton>();
    button->SetOwner(this);
    m_buttons.push_back(std::move(button));
    return m_buttons.back().get();
}

CDVDButton* CDVDMenu::GetButton(int index) const {
    return index >= 0 && index < GetButtonCount() ? m_buttons[index].get() : nullptr;
}

int CDVDMenu::GetButtonIndex(const CDVDButton* button) const {
    if (!button) return -1;
    for (int i = 0; i < GetButtonCount(); ++i)
        if (m_buttons[i].get() == button) return i;
    return -1;
}

int CDVDMenu::SetColor(const BYTE* colour, int selection, int set) {
    if (!colour || set < 1 || set > 3) return 0;
    DWORD value;
    std::memcpy(&value, colour, 4);
    (selection ? m_selection : m_action)[set - 1] = value;
    return 1;
}

int CDVDMenu::GetColor(BYTE* colour, int selection, int set) const {
    if (!colour || set < 1 || set > 3) return 0;
    DWORD value = (selection ? m_selection : m_action)[set - 1];
    std::memcpy(colour, &value, 4);
    return 1;
}

void CDVDMenu::ComputeAdjacentButtons() {
    // The neighbour search for buttons without any neighbour comes with menu authoring.
}

int CDVDMenu::Author(int, int, MenuPercentProc) { return 0; }

int CDVDMenu::Validate() {
    for (const auto& b : m_buttons)
        if (b->GetOwner() != this || !b->CheckNeighbours()) return 0;
    if (m_picture.empty() || m_mask.empty()) return 0;
    ComputeAdjacentButtons();
    return 1;
}

int CDVDMenu::BuildVOB(wchar_t*) { return 0; }

int CDVDMenu::DeleteOutputs() {
    if (!m_vob.empty()) {
        vts::DeleteMediaFile(m_vob.c_str());
        m_vob.clear();
    }
    return 1;
}

}  // namespace vtsauthor

int CDVDNormalMenu::Author(int vobId, int cellId, MenuPercentProc progress) {
    (void)progress;
    if (cellId < 1 || cellId > 99) return 0;
    m_vobId = vobId;
    m_cellId = cellId;
    // Menu VOB multiplexing is not available yet: authoring a menu fails.
    if (m_manager) m_manager->SetError(DVD_ERR_CREATE_MENUVOB, this);
    return 0;
}
