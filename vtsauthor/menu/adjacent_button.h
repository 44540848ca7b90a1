// The arrow-key neighbours of the buttons of one menu page: a nearest-button search for every
// button the script gave no neighbour, then a repair that gives unreachable buttons a link.
#pragma once

#include <map>
#include <vector>

#include "vtsauthor/authoring/object_base.h"

namespace vtsauthor {

// One (button, distance) pair; pairs order by distance alone.
class CButtonDistance {
public:
    CButtonDistance(CDVDButton* b, int d) : button(b), distance(d) {}
    virtual ~CButtonDistance() = default;
    bool operator<(const CButtonDistance& other) const { return distance < other.distance; }

    CDVDButton* button;
    int distance;
};

class CDVDAdjacentButton {
public:
    CDVDAdjacentButton() = default;
    virtual ~CDVDAdjacentButton() = default;

    // Buttons in the page's order.
    void AddButton(CDVDButton* button) { m_buttons.push_back(button); }
    // Fills the neighbour slots of the listed buttons.
    void Compute();

private:
    struct Centre {
        int x, y;
    };
    CDVDButton* Search(const CDVDButton* from, int direction) const;
    void Repair(CDVDButton* target);
    bool Redirect(CDVDButton* owner, int direction, CDVDButton* target);

    std::vector<CDVDButton*> m_buttons;
    std::map<const CDVDButton*, Centre> m_centres;
    int m_minX = 0, m_maxX = 0, m_minY = 0, m_maxY = 0;
    std::map<const CDVDButton*, int> m_inDegree;
};

}  // namespace vtsauthor
