#include "vtsauthor/menu/adjacent_button.h"

#include <algorithm>
#include <cstdlib>

namespace vtsauthor {

void CDVDAdjacentButton::Compute() {
    m_centres.clear();
    m_inDegree.clear();
    if (m_buttons.empty()) return;

    // Centres and their extents.
    for (CDVDButton* b : m_buttons) {
        const RECT r = b->GetRect();
        m_centres[b] = Centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    const Centre& first = m_centres[m_buttons.front()];
    m_minX = m_maxX = first.x;
    m_minY = m_maxY = first.y;
    for (const auto& [b, c] : m_centres) {
        m_minX = std::min(m_minX, c.x);
        m_maxX = std::max(m_maxX, c.x);
        m_minY = std::min(m_minY, c.y);
        m_maxY = std::max(m_maxY, c.y);
    }

    // Nearest neighbours of every button the script left without any.
    for (CDVDButton* b : m_buttons) {
        bool given = false;
        for (int d = CDVDButton::kUp; d <= CDVDButton::kRight; ++d) given |= b->GetNeighbour(d) != nullptr;
        if (given) continue;
        for (int d : {CDVDButton::kLeft, CDVDButton::kRight, CDVDButton::kUp, CDVDButton::kDown})
            b->SetNeighbour(Search(b, d), d);
    }

    // Reachability repair.
    for (CDVDButton* b : m_buttons) m_inDegree[b] = 0;
    for (CDVDButton* b : m_buttons)
        for (int d = CDVDButton::kUp; d <= CDVDButton::kRight; ++d)
            if (CDVDButton* n = b->GetNeighbour(d)) ++m_inDegree[n];
    for (CDVDButton* b : m_buttons)
        if (m_inDegree[b] == 0) Repair(b);
}

CDVDButton* CDVDAdjacentButton::Search(const CDVDButton* from, int direction) const {
    const Centre me = m_centres.at(from);
    const bool horizontal = direction == CDVDButton::kLeft || direction == CDVDButton::kRight;
    // Along the search axis and across it.
    auto along = [&](const Centre& c) { return horizontal ? c.x : c.y; };
    auto across = [&](const Centre& c) { return horizontal ? c.y : c.x; };
    const int X = along(me), Y = across(me);
    const bool backwards = direction == CDVDButton::kLeft || direction == CDVDButton::kUp;
    // The far edge a wrapping move comes back from.
    const int edge = horizontal ? (backwards ? m_maxX : m_minX) : (backwards ? m_maxY : m_minY);

    CDVDButton* nearButton = nullptr;
    CDVDButton* wrapButton = nullptr;
    int nearScore = 0, wrapScore = 0;
    for (CDVDButton* c : m_buttons) {
        if (c == from) continue;
        const Centre cc = m_centres.at(c);
        const int a = along(cc), x = across(cc);
        const bool inFront = backwards ? a < X : a > X;
        if (inFront) {
            const int score = std::abs(X - a) + 2 * std::abs(Y - x);
            if (!nearButton || score < nearScore) nearButton = c, nearScore = score;
        } else {
            const int score = std::abs(edge - a) + 2 * std::abs(Y - x);
            if (!wrapButton || score < wrapScore) wrapButton = c, wrapScore = score;
        }
    }
    if (!nearButton || !wrapButton) return nearButton ? nearButton : wrapButton;
    const Centre n = m_centres.at(nearButton), w = m_centres.at(wrapButton);
    const int p = std::abs(X - along(n)), q = std::abs(Y - across(n)), wd = std::abs(Y - across(w));
    return p + q > 2 * p + wd ? wrapButton : nearButton;
}

bool CDVDAdjacentButton::Redirect(CDVDButton* owner, int direction, CDVDButton* target) {
    CDVDButton* old = owner->GetNeighbour(direction);
    if (!old || m_inDegree[old] < 2) return false;
    owner->SetNeighbour(target, direction);
    --m_inDegree[old];
    ++m_inDegree[target];
    return true;
}

void CDVDAdjacentButton::Repair(CDVDButton* target) {
    const Centre me = m_centres.at(target);
    std::vector<CButtonDistance> candidates;
    for (CDVDButton* c : m_buttons) {
        if (c == target) continue;
        const Centre cc = m_centres.at(c);
        candidates.emplace_back(c, (me.x - cc.x) * (me.x - cc.x) + (me.y - cc.y) * (me.y - cc.y));
    }
    std::stable_sort(candidates.begin(), candidates.end());

    // First the slots of each candidate that face the button.
    for (const auto& t : candidates) {
        const Centre tc = m_centres.at(t.button);
        const int h = me.x < tc.x ? CDVDButton::kLeft : CDVDButton::kRight;
        const int v = me.y < tc.y ? CDVDButton::kUp : CDVDButton::kDown;
        if (t.button->GetNeighbour(h)) {
            if (Redirect(t.button, h, target)) return;
            continue;
        }
        if (t.button->GetNeighbour(v) && Redirect(t.button, v, target)) return;
    }
    // Then any slot.
    for (const auto& t : candidates)
        for (int d : {CDVDButton::kLeft, CDVDButton::kRight, CDVDButton::kUp, CDVDButton::kDown})
            if (t.button->GetNeighbour(d) && Redirect(t.button, d, target)) return;
}

}  // namespace vtsauthor
