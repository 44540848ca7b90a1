/*
 * Fills in the four arrow links of a page's items, working on the centres of their display
 * rectangles. CalcAdjacent first gives each item without links the targets Best picks, then counts
 * how many links lead to each item and redirects spare ones to items that have none. The counts
 * are kept current during the repair, because each redirection changes which links can still be
 * spared. Items that already had links skip the first step, yet the repair may still redirect one
 * of theirs.
 */
#include "app/model/adjacent.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

struct Centre {
    int x, y;
};

// The best target of item c in one direction (link number), or null.
CDVDItem* Best(const std::vector<CDVDItem*>& items, std::map<CDVDItem*, Centre>& centres, CDVDItem* c, int link,
               int minX, int maxX, int minY, int maxY) {
    const int X = centres[c].x, Y = centres[c].y;
    const bool horizontal = link == DVDLINK_LEFT || link == DVDLINK_RIGHT;
    // near is the best item strictly in the link's direction, wrap the best of the rest, which
    // includes items level with c on that axis. On equal scores the earlier item of the page
    // stays.
    CDVDItem *near = nullptr, *wrap = nullptr;
    long long nearScore = 0, wrapScore = 0;
    for (CDVDItem* k : items) {
        if (k == c) continue;
        const int kx = centres[k].x, ky = centres[k].y;
        bool isNear = false;
        long long along = 0, edge = 0;
        const long long across = horizontal ? std::llabs(static_cast<long long>(Y) - ky) : std::llabs(static_cast<long long>(X) - kx);
        switch (link) {
        case DVDLINK_LEFT:
            isNear = kx < X;
            along = static_cast<long long>(X) - kx;
            // A wrap candidate is scored by its distance from the opposite edge: going left from x
            // = 100 with maxX = 500, an item at 500 in the same row scores 0 and beats one at 400,
            // which scores 100.
            edge = std::llabs(static_cast<long long>(maxX) - kx);
            break;
        case DVDLINK_RIGHT:
            isNear = kx > X;
            along = static_cast<long long>(kx) - X;
            edge = std::llabs(static_cast<long long>(minX) - kx);
            break;
        case DVDLINK_UP:
            isNear = ky < Y;
            along = static_cast<long long>(Y) - ky;
            edge = std::llabs(static_cast<long long>(maxY) - ky);
            break;
        default:
            isNear = ky > Y;
            along = static_cast<long long>(ky) - Y;
            edge = std::llabs(static_cast<long long>(minY) - ky);
            break;
        }
        if (isNear) {
            const long long score = along + 2 * across;
            if (!near || score < nearScore) {
                near = k;
                nearScore = score;
            }
        } else {
            const long long score = edge + 2 * across;
            if (!wrap || score < wrapScore) {
                wrap = k;
                wrapScore = score;
            }
        }
    }
    // With one kind missing the other is taken; an item alone on its page gets null.
    if (!near || !wrap) return near ? near : wrap;
    const Centre n = centres[near], w = centres[wrap];
    const long long along = horizontal ? std::llabs(static_cast<long long>(X) - n.x) : std::llabs(static_cast<long long>(Y) - n.y);
    const long long acrossN = horizontal ? std::llabs(static_cast<long long>(Y) - n.y) : std::llabs(static_cast<long long>(X) - n.x);
    const long long acrossW = horizontal ? std::llabs(static_cast<long long>(Y) - w.y) : std::llabs(static_cast<long long>(X) - w.x);
    // The wrap wins only when the near item's sideways offset exceeds the wrap's by more than the
    // distance along the direction. Going right from (100, 100) with the wrap in the same row, a
    // near item at (200, 300) loses (300 > 200), while one at (200, 150) stays (150 against 200).
    return acrossN + along > acrossW + 2 * along ? wrap : near;
}

}  // namespace

void CDVDAdjacentButton::CalcAdjacent() {
    const std::vector<CDVDItem*> items(m_items.begin(), m_items.end());
    std::map<CDVDItem*, Centre> centres;
    int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
    for (CDVDItem* item : items) {
        const RECT r = item->GetDisplayRect();
        const Centre c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        centres[item] = c;
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }

    for (CDVDItem* c : items) {
        bool linked = false;
        for (int link = 1; link <= 4; ++link) linked = linked || c->GetLink(link);
        if (linked) continue;
        for (int link : {DVDLINK_LEFT, DVDLINK_RIGHT, DVDLINK_UP, DVDLINK_DOWN})
            c->SetLink(Best(items, centres, c, link, minX, maxX, minY, maxY), link);
    }

    // Repair: give every item nothing leads to a link from an item whose link target is
    // reached from elsewhere too.
    std::map<CDVDItem*, int> inDegree;
    for (CDVDItem* item : items) inDegree[item] += 0;
    for (CDVDItem* item : items)
        for (int link = 1; link <= 4; ++link)
            if (CDVDItem* target = item->GetLink(link)) ++inDegree[target];
    // Two incoming links are needed, so that taking one away still leaves the target with another.
    auto spare = [&](CDVDItem* target) { return target && inDegree[target] >= 2; };

    for (CDVDItem* u : items) {
        if (inDegree[u] != 0) continue;
        const Centre uc = centres[u];
        std::vector<CButtonDistance> candidates;
        for (CDVDItem* k : items) {
            if (k == u) continue;
            const long long dx = uc.x - centres[k].x, dy = uc.y - centres[k].y;
            // The squared distance is capped at INT_MAX because CButtonDistance holds an int.
            candidates.emplace_back(k, static_cast<int>(std::min<long long>(dx * dx + dy * dy, INT_MAX)));
        }
        // The sort is stable, so equally distant candidates stay in page order.
        std::stable_sort(candidates.begin(), candidates.end());
        CDVDItem* giver = nullptr;
        int givenLink = 0;
        for (const CButtonDistance& cand : candidates) {
            CDVDItem* v = cand.m_pItem;
            const Centre vc = centres[v];
            int first, second;
            if (uc.x < vc.x) {
                first = DVDLINK_LEFT;
                second = uc.y < vc.y ? DVDLINK_DOWN : DVDLINK_UP;
            } else {
                first = DVDLINK_RIGHT;
                second = uc.y < vc.y ? DVDLINK_DOWN : DVDLINK_UP;
            }
            const int chosen = v->GetLink(first) ? first : second;
            if (spare(v->GetLink(chosen))) {
                giver = v;
                givenLink = chosen;
                break;
            }
        }
        if (!giver) {
            // The nearest candidate with any link whose target is reached from elsewhere too.
            for (const CButtonDistance& cand : candidates) {
                for (int link : {DVDLINK_LEFT, DVDLINK_RIGHT, DVDLINK_UP, DVDLINK_DOWN})
                    if (spare(cand.m_pItem->GetLink(link))) {
                        giver = cand.m_pItem;
                        givenLink = link;
                        break;
                    }
                if (giver) break;
            }
        }
        if (giver) {
            // The old target's count must drop before SetLink, because afterwards this link leads
            // to u. With its own count then at one, u cannot lose the link to a later repair.
            --inDegree[giver->GetLink(givenLink)];
            giver->SetLink(u, givenLink);
            ++inDegree[u];
        }
    }
}
