// Arrow-key navigation of a menu page: CDVDAdjacentButton computes the up, down, left and
// right links of every item of one page from the items' positions so that every item can be
// reached and the arrows wrap around the page edges.
#pragma once

#include <list>

#include "app/model/item.h"

// One candidate of the repair step: an item and its squared distance from the item that
// nothing leads to.
class CButtonDistance {
public:
    CButtonDistance(CDVDItem* item, int distance) : m_pItem(item), m_nDistance(distance) {}
    virtual ~CButtonDistance() = default;
    bool operator<(const CButtonDistance& other) const { return m_nDistance < other.m_nDistance; }

    CDVDItem* m_pItem;
    int m_nDistance;
};

class CDVDAdjacentButton {
public:
    CDVDAdjacentButton() = default;
    virtual ~CDVDAdjacentButton() { m_items.clear(); }

    // Computes and stores the links of every item of the list that has none yet, then gives
    // each item nothing leads to a link from a near item that can spare one.
    void CalcAdjacent();

    // The items of one page, in page order; filled by the caller, not owned.
    std::list<CDVDItem*> m_items;
};
