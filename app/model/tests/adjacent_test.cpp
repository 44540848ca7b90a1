#include "app/model/adjacent.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// An item whose display rectangle is a 2 × 2 square around a given centre.
class Spot : public CDVDItem {
public:
    Spot(CDVDItem* page, int x, int y) : x_(x), y_(y) { Init(page); }
    int Store(CArchive&, CString, ProjectProgressCallback, void*) override { return 1; }
    int Load(CArchive&, CString, ProjectProgressCallback, void*, ProjectFormatCode) override { return 1; }
    int LoadDap(CArchive&, CString, ProjectProgressCallback, void*, ProjectFormatCode) override { return 1; }
    void ResetReturnTarget() override {}
    void ResolveReturnTarget() override {}
    RECT GetDisplayRect() override { return RECT{x_ - 1, y_ - 1, x_ + 1, y_ + 1}; }
    RECT GetBoundingRect() override { return GetDisplayRect(); }
    int Render(CDIB*) override { return 0; }
    void Delete() override { delete this; }

private:
    int x_, y_;
};

// One page of spots named by letters, in list order; pre-links "A3B" set A's link 3 to B
// before the calculation. `expected` lists "A1B" for A's link 1 = B, "A1-" for null.
struct Case {
    const char* what;
    std::vector<std::pair<int, int>> centres;
    std::vector<std::string> preLinks;
    std::vector<std::string> expected;
};

void Check(const Case& c) {
    Spot page(nullptr, 0, 0);
    std::vector<std::unique_ptr<Spot>> spots;
    for (const auto& centre : c.centres) spots.push_back(std::make_unique<Spot>(&page, centre.first, centre.second));
    auto at = [&](char name) -> CDVDItem* { return name == '-' ? nullptr : spots[name - 'A'].get(); };
    for (const std::string& link : c.preLinks) at(link[0])->SetLink(at(link[2]), link[1] - '0');
    CDVDAdjacentButton calc;
    for (auto& s : spots) calc.m_items.push_back(s.get());
    calc.CalcAdjacent();
    for (const std::string& e : c.expected)
        EXPECT_EQ(at(e[0])->GetLink(e[1] - '0'), at(e[2])) << c.what << ": " << e;
}

TEST(AdjacentTest, EdgeCases) {
    const Case cases[] = {
        {"one item", {{100, 100}}, {}, {"A1-", "A2-", "A3-", "A4-"}},
        {"two on a row: near one way, wrapped the others",
         {{100, 100}, {300, 100}},
         {},
         {"A4B", "A3B", "A1B", "A2B", "B3A", "B4A", "B1A", "B2A"}},
        {"three on a row wrap at the ends",
         {{100, 100}, {300, 100}, {500, 100}},
         {},
         {"A3C", "C4A", "B3A", "B4C", "A4B", "C3B"}},
        {"a column", {{100, 100}, {100, 200}, {100, 300}}, {}, {"A2B", "B1A", "B2C", "A1C", "C2A"}},
        {"equal scores: the earlier item wins",
         {{100, 100}, {50, 90}, {50, 110}},
         {},
         {"A3B"}},
        {"equal scores in the other order",
         {{100, 100}, {50, 110}, {50, 90}},
         {},
         {"A3B"}},
        {"a near item far off the row loses to a wrap on it",
         // Left of A: B lies 10 to the left but 100 up; C lies on A's row at the right edge.
         {{100, 200}, {90, 100}, {500, 200}},
         {},
         {"A3C"}},
        {"a near item close to the row wins",
         {{100, 200}, {40, 230}, {500, 200}},
         {},
         {"A3B"}},
        {"an item with a link keeps its links and is not recomputed",
         {{100, 100}, {300, 100}},
         {"A1B"},
         {"A1B", "A2-", "A3-", "A4-", "B3A"}},
        {"repair: an item nothing leads to gets the nearest spare link",
         // A and B lead only to each other; C's own links lead away. B, nearest to C, turns its
         // right link (to A, reached four times) towards C.
         {{0, 0}, {100, 0}, {200, 0}},
         {"A1B", "A2B", "A3B", "A4B", "B1A", "B2A", "B3A", "B4A"},
         {"B4C", "B1A", "B2A", "B3A", "A4B", "C3B", "C4A"}},
    };
    for (const Case& c : cases) Check(c);
}

TEST(AdjacentTest, RepairNeverStrandsAnotherItem) {
    // A grid with a stray item; after the calculation every item is reached.
    Spot page(nullptr, 0, 0);
    std::vector<std::unique_ptr<Spot>> spots;
    const int centres[][2] = {{100, 100}, {300, 100}, {500, 100}, {100, 300}, {300, 300}, {500, 300}, {305, 200},
                              {620, 460}};
    for (const auto& c : centres) spots.push_back(std::make_unique<Spot>(&page, c[0], c[1]));
    CDVDAdjacentButton calc;
    for (auto& s : spots) calc.m_items.push_back(s.get());
    calc.CalcAdjacent();
    std::map<CDVDItem*, int> in;
    for (auto& s : spots)
        for (int l = 1; l <= 4; ++l)
            if (CDVDItem* t = s->GetLink(l)) ++in[t];
    for (auto& s : spots) EXPECT_GE(in[s.get()], 1);
}

}  // namespace
