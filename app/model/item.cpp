/*
 * Holds the single project manager and the base behaviour items share. Items pick up the manager
 * and their parent's secret-tree flag in Init, so the manager must exist before they are
 * initialised. The functions at the end convert canvas coordinates to disc coordinates and fall
 * back to default settings without a manager.
 */
#include "app/model/item.h"

CDVDItemManager* CDVDItemManager::s_pInstance = nullptr;
int CDVDItemManager::MenuCounter = 0;
int CDVDItemManager::TitleCounter = 0;
int CDVDItemManager::ItemNumberCounter = 0;
int CDVDItemManager::MediaProgressCounter = 0;
CDVDItemManager::LayerCapacitySource CDVDItemManager::s_pLayerCapacity = nullptr;

CDVDItemManager* CDVDItemManager::GetInstance() { return s_pInstance; }

CDVDItemManager* CDVDItemManager::GetInstance(IModelOwner* owner, const CProjectSettings& settings) {
    if (!s_pInstance) {
        // The pointer is set before Create runs, so items initialised during it find the manager.
        // With an existing manager, both arguments are ignored.
        s_pInstance = new CDVDItemManager;
        s_pInstance->m_settings = settings;
        s_pInstance->Create(owner);
    }
    return s_pInstance;
}

void CDVDItemManager::ReleaseInstance() {
    delete s_pInstance;
    s_pInstance = nullptr;
}

void CDVDItem::ItemCommand(int, int) {}

RECT CDVDItem::GetDisplayRect() { return RECT{0, 0, 0, 0}; }

int CDVDItem::Init(CDVDItem* parent) {
    m_pManager = CDVDItemManager::GetInstance();
    m_pParent = parent;
    // Copied once: a later change on the parent does not reach this item.
    if (parent) SecretTree = parent->SecretTree;
    return 1;
}

int CDVDItem::SetLink(CDVDItem* target, int link) {
    if (link < 1 || link > 4) return 0;
    // Null passes this test, which is how ClearLinks empties a link. The link is one-way; the
    // target is left unchanged.
    if (target && target->m_pParent != m_pParent) return 0;
    m_pLinks[link - 1] = target;
    return 1;
}

CDVDItem* CDVDItem::GetLink(int link) const { return link >= 1 && link <= 4 ? m_pLinks[link - 1] : nullptr; }

void CDVDItem::ClearLinks() {
    for (int link = 1; link <= 4; ++link) SetLink(nullptr, link);
}

int CanvasToDisc(int v, double factor) {
    int r = static_cast<int>(factor * v);
    // With factor 1.125, 3 gives 3, which divides back to 2, so the result becomes 4; 8 gives 9,
    // which divides back to 8 and stays.
    if (static_cast<int>(r / factor) != v) ++r;
    return r;
}

RECT CanvasRectToDisc(const RECT& r, CTVStandard standard) {
    const double across = standard.CanvasScaleAcross(), down = standard.CanvasScaleDown();
    return RECT{CanvasToDisc(r.left, across), CanvasToDisc(r.top, down), CanvasToDisc(r.right, across),
                CanvasToDisc(r.bottom, down)};
}

const CProjectSettings& ProjectSettings() {
    static const CProjectSettings defaults;
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    // The reference points into the manager, so it must not outlive it.
    return manager ? manager->GetSettings() : defaults;
}

CTVStandard ProjectTVStandard() { return ProjectSettings().tvStandard; }
