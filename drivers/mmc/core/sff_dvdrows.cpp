// The DVD recorders' parameter tables of the model builds: per recorder (product and drive
// type) the DVD write speeds it offers per medium family and the read size of its SET
// STREAMING request, the table of the type-103 recorders (searched by product alone), and the
// rows by drive type that serve a recorder without a row of its own.
#include <iterator>

#include "drivers/mmc/core/sff_dvdwrite.h"

namespace {

using L = SffDvdSpeedList;
// A value-initialised list has count 0 and zeroed speeds. Rows use it where the recorder has no
// speeds for that medium family, so code reading a list must accept an empty one and must not take
// its first entry for granted.
constexpr L kNone{};

// The six lists of a row: A DVD-R writing, B DVD-RW writing, C DVD-R/RW offered to the
// caller, D DVD+R writing, E DVD+RW writing, F DVD+R/RW offered to the caller.
struct Speeds {
    // The position alone tells which list is which: index 0 is A and index 5 is F. Row() copies
    // index by index and the fallback rows are written in the same order, so reordering here means
    // reordering every set and every fallback row. In the named sets the leading number of a list
    // equals the number of speeds written after it, and it must be changed by hand when a speed is
    // added or dropped.
    L lists[6];
};

// kRnPm: a recorder writing DVD-R up to n x and DVD+R up to m x (P2: 2.4x), with the DVD-RW
// and DVD+RW speeds of its generation; the offered lists join the writing lists. The DVD+
// 2.4x rate is 3320 unless the suffix gives the one the family reports (3324, 3330, 3340).
// The named sets are recorders whose speeds follow no such ladder.
constexpr Speeds kR0P2{kNone, kNone, kNone, L{1, {3320}}, L{1, {3320}}, L{1, {3320}}};
// With no DVD-R and no DVD-RW speeds, the offered list C stays empty too. 5540 is four times the
// single speed 1385, so D, E and F all end at 4x.
constexpr Speeds kR0P4{kNone, kNone, kNone, L{2, {3320, 5540}}, L{2, {3320, 5540}}, L{2, {3320, 5540}}};
// DVD+RW stops at 5540 here while DVD+R reaches 11080. F joins D and E and so equals D, which
// means that a speed taken from F, such as 8310, need not be one that list E holds for DVD+RW.
constexpr Speeds kR0P8{
    kNone, kNone, kNone,
    L{4, {3320, 5540, 8310, 11080}}, L{2, {3320, 5540}}, L{4, {3320, 5540, 8310, 11080}}};
// This is the one set with a DVD-R speed but no DVD-RW speed, so C holds only what A holds. Only
// the type 73 rows use it.
constexpr Speeds kR1P0{L{1, {1385}}, kNone, L{1, {1385}}, kNone, kNone, kNone};
// DVD-RW trails DVD-R by one step here: 1385 against 2770. C is the union of both lists, with the
// shared 1385 written once.
constexpr Speeds kR2P0{L{2, {1385, 2770}}, L{1, {1385}}, L{2, {1385, 2770}}, kNone, kNone, kNone};
// The DVD-R side equals kR2P0, and the plus side holds the single 2.4x rate for DVD+R and DVD+RW
// alike. Both rows of type 145 use it.
constexpr Speeds kR2P2{
    L{2, {1385, 2770}}, L{1, {1385}}, L{2, {1385, 2770}},
    L{1, {3320}}, L{1, {3320}}, L{1, {3320}}};
// DVD-R gains 5540 and DVD-RW gains 2770 over kR2P0. The fallback row of type 136 carries the same
// lists with a smaller read size, so an edit here does not reach that row.
constexpr Speeds kR4P0{
    L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}},
    kNone, kNone, kNone};
// kR4P0 with the 2.4x rate added on the plus side. It serves several rows of type 134, next to
// rows of the same type that use slower and faster sets, so the drive type alone does not settle
// the speeds.
constexpr Speeds kR4P2{
    L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}},
    L{1, {3320}}, L{1, {3320}}, L{1, {3320}}};
// Both sides reach 5540, yet DVD-RW stops at 2770 while DVD+RW goes as far as DVD+R. Rows of types
// 159, 161, 162 and 163 share this set, so a change for one of them changes them all.
constexpr Speeds kR4P4{
    L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}},
    L{2, {3320, 5540}}, L{2, {3320, 5540}}, L{2, {3320, 5540}}};
// The two halves are far apart: DVD-R ends at 5540 (4x) while DVD+R ends at 22160 (16x). DVD+RW
// takes the 8x ladder that goes with the faster plus writers, not the 4x one of kR4P4. A single
// row of type 167 uses it.
constexpr Speeds kR4P16{
    L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}},
    L{6, {3320, 5540, 8310, 11080, 16620, 22160}},
    L{4, {3320, 5540, 8310, 11080}},
    L{6, {3320, 5540, 8310, 11080, 16620, 22160}}};
// From here on list A starts at 2770, while B still holds 1385. C therefore has one entry more
// than A: joining {2770, 5540, 8310, 11080} with {1385, 2770, 5540} gives the five speeds 1385,
// 2770, 5540, 8310 and 11080. A caller can thus pick 1385 from C although A does not hold it for
// DVD-R.
constexpr Speeds kR8P8{
    L{4, {2770, 5540, 8310, 11080}}, L{3, {1385, 2770, 5540}}, L{5, {1385, 2770, 5540, 8310, 11080}},
    L{4, {3320, 5540, 8310, 11080}}, L{2, {3320, 5540}}, L{4, {3320, 5540, 8310, 11080}}};
// The minus side is that of kR8P8. On the plus side DVD+R gains 16620 (12 times 1385) and DVD+RW
// rises from 5540 to 11080, so the two sets differ in E as well as in D and F.
constexpr Speeds kR8P12{
    L{4, {2770, 5540, 8310, 11080}}, L{3, {1385, 2770, 5540}}, L{5, {1385, 2770, 5540, 8310, 11080}},
    L{5, {3320, 5540, 8310, 11080, 16620}},
    L{4, {3320, 5540, 8310, 11080}},
    L{5, {3320, 5540, 8310, 11080, 16620}}};
// One step above kR8P12: only D and F change, each gaining 22160, which is 16 times 1385. The rows
// of type 168 and some of type 167 use it.
constexpr Speeds kR8P16{
    L{4, {2770, 5540, 8310, 11080}}, L{3, {1385, 2770, 5540}}, L{5, {1385, 2770, 5540, 8310, 11080}},
    L{6, {3320, 5540, 8310, 11080, 16620, 22160}},
    L{4, {3320, 5540, 8310, 11080}},
    L{6, {3320, 5540, 8310, 11080, 16620, 22160}}};
// DVD-RW rises to 8310 (6x) with this generation, and DVD+RW stays at 11080 (8x). Those two
// ceilings hold up to kR22P22 as well, so the faster sets differ from this one only in A, C, D and
// F.
constexpr Speeds kR16P16{
    L{6, {2770, 5540, 8310, 11080, 16620, 22160}},
    L{4, {1385, 2770, 5540, 8310}},
    L{7, {1385, 2770, 5540, 8310, 11080, 16620, 22160}},
    L{6, {3320, 5540, 8310, 11080, 16620, 22160}},
    L{4, {3320, 5540, 8310, 11080}},
    L{6, {3320, 5540, 8310, 11080, 16620, 22160}}};
// Adds 24930, 18 times 1385, at the end of the two write-once lists and of both offered lists. The
// step from 22160 is half the one before it, because the ladder goes from 16x to 18x after going
// from 12x to 16x.
constexpr Speeds kR18P18{
    L{7, {2770, 5540, 8310, 11080, 16620, 22160, 24930}},
    L{4, {1385, 2770, 5540, 8310}},
    L{8, {1385, 2770, 5540, 8310, 11080, 16620, 22160, 24930}},
    L{7, {3320, 5540, 8310, 11080, 16620, 22160, 24930}},
    L{4, {3320, 5540, 8310, 11080}},
    L{7, {3320, 5540, 8310, 11080, 16620, 22160, 24930}}};
// Adds 27700 (20x) to A, C, D and F. Each of those lists keeps the lower steps, so its count grows
// by one: A goes from 7 to 8 and C from 8 to 9.
constexpr Speeds kR20P20{
    L{8, {2770, 5540, 8310, 11080, 16620, 22160, 24930, 27700}},
    L{4, {1385, 2770, 5540, 8310}},
    L{9, {1385, 2770, 5540, 8310, 11080, 16620, 22160, 24930, 27700}},
    L{8, {3320, 5540, 8310, 11080, 16620, 22160, 24930, 27700}},
    L{4, {3320, 5540, 8310, 11080}},
    L{8, {3320, 5540, 8310, 11080, 16620, 22160, 24930, 27700}}};
// Adds 30470 (22x) in the same way. C now holds ten speeds: the nine of A plus 1385, which comes
// from the DVD-RW list.
constexpr Speeds kR22P22{
    L{9, {2770, 5540, 8310, 11080, 16620, 22160, 24930, 27700, 30470}},
    L{4, {1385, 2770, 5540, 8310}},
    L{10, {1385, 2770, 5540, 8310, 11080, 16620, 22160, 24930, 27700, 30470}},
    L{9, {3320, 5540, 8310, 11080, 16620, 22160, 24930, 27700, 30470}},
    L{4, {3320, 5540, 8310, 11080}},
    L{9, {3320, 5540, 8310, 11080, 16620, 22160, 24930, 27700, 30470}}};
// This set changes more than the top speed. Besides 33240 (24x) it brings in 4155 (3x), in the
// rewritable lists too, so B and E grow from four entries to five. C, with twelve entries, is the
// longest list in the tables, and the array inside SffDvdSpeedList has to hold at least that many;
// a smaller one would make this initialiser fail to compile.
constexpr Speeds kR24P24{
    L{11, {2770, 4155, 5540, 8310, 11080, 16620, 22160, 24930, 27700, 30470, 33240}},
    L{5, {1385, 2770, 4155, 5540, 8310}},
    L{12, {1385, 2770, 4155, 5540, 8310, 11080, 16620, 22160, 24930, 27700, 30470, 33240}},
    L{11, {3320, 4155, 5540, 8310, 11080, 16620, 22160, 24930, 27700, 30470, 33240}},
    L{5, {3320, 4155, 5540, 8310, 11080}},
    L{11, {3320, 4155, 5540, 8310, 11080, 16620, 22160, 24930, 27700, 30470, 33240}}};
// 3324 is 2.4 times 1385, where the plain sets carry the slightly lower 3320. All other entries
// equal kR4P4, so a correction there has to be repeated here by hand. The row of type 153 uses
// this set.
constexpr Speeds kR4P4_3324{
    L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}},
    L{2, {3324, 5540}}, L{2, {3324, 5540}}, L{2, {3324, 5540}}};
// kR8P8 with 3324 in D, E and F. The minus lists never hold the 2.4x rate, so the suffix leaves A,
// B and C untouched.
constexpr Speeds kR8P8_3324{
    L{4, {2770, 5540, 8310, 11080}}, L{3, {1385, 2770, 5540}}, L{5, {1385, 2770, 5540, 8310, 11080}},
    L{4, {3324, 5540, 8310, 11080}}, L{2, {3324, 5540}}, L{4, {3324, 5540, 8310, 11080}}};
// kR16P16 with 3324 as the lowest plus speed. It stands beside kR8P8_3324 in type 157, where the
// rows choose between the two by product.
constexpr Speeds kR16P16_3324{
    L{6, {2770, 5540, 8310, 11080, 16620, 22160}},
    L{4, {1385, 2770, 5540, 8310}},
    L{7, {1385, 2770, 5540, 8310, 11080, 16620, 22160}},
    L{6, {3324, 5540, 8310, 11080, 16620, 22160}},
    L{4, {3324, 5540, 8310, 11080}},
    L{6, {3324, 5540, 8310, 11080, 16620, 22160}}};
// Same ladder as kR4P4, but the plus lists start at 3330. The sets with this suffix serve only
// rows of types 141 and 147.
constexpr Speeds kR4P4_3330{
    L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}},
    L{2, {3330, 5540}}, L{2, {3330, 5540}}, L{2, {3330, 5540}}};
// Used by both 3330 types, 141 and 147. Its DVD+RW list ends at 5540, as in kR8P8; the longer list
// that ends at 11080 comes only with the next set.
constexpr Speeds kR8P8_3330{
    L{4, {2770, 5540, 8310, 11080}}, L{3, {1385, 2770, 5540}}, L{5, {1385, 2770, 5540, 8310, 11080}},
    L{4, {3330, 5540, 8310, 11080}}, L{2, {3330, 5540}}, L{4, {3330, 5540, 8310, 11080}}};
// kR16P16 with 3330. Against kR8P8_3330, the rewritable ceilings move too: B from 5540 to 8310 and
// E from 5540 to 11080.
constexpr Speeds kR16P16_3330{
    L{6, {2770, 5540, 8310, 11080, 16620, 22160}},
    L{4, {1385, 2770, 5540, 8310}},
    L{7, {1385, 2770, 5540, 8310, 11080, 16620, 22160}},
    L{6, {3330, 5540, 8310, 11080, 16620, 22160}},
    L{4, {3330, 5540, 8310, 11080}},
    L{6, {3330, 5540, 8310, 11080, 16620, 22160}}};
// Appends 24930 to A, C, D and F of kR16P16_3330; B and E stay as they are. Two rows of type 141
// use it.
constexpr Speeds kR18P18_3330{
    L{7, {2770, 5540, 8310, 11080, 16620, 22160, 24930}},
    L{4, {1385, 2770, 5540, 8310}},
    L{8, {1385, 2770, 5540, 8310, 11080, 16620, 22160, 24930}},
    L{7, {3330, 5540, 8310, 11080, 16620, 22160, 24930}},
    L{4, {3330, 5540, 8310, 11080}},
    L{7, {3330, 5540, 8310, 11080, 16620, 22160, 24930}}};
// The fastest set with 3330, ending at 27700. When a type 141 recorder needs a higher speed, a new
// set is needed; raising this one would also raise the rows that already use it.
constexpr Speeds kR20P20_3330{
    L{8, {2770, 5540, 8310, 11080, 16620, 22160, 24930, 27700}},
    L{4, {1385, 2770, 5540, 8310}},
    L{9, {1385, 2770, 5540, 8310, 11080, 16620, 22160, 24930, 27700}},
    L{8, {3330, 5540, 8310, 11080, 16620, 22160, 24930, 27700}},
    L{4, {3330, 5540, 8310, 11080}},
    L{8, {3330, 5540, 8310, 11080, 16620, 22160, 24930, 27700}}};
// The plus-only counterpart of kR0P4 for type 160. With A, B and C empty, no DVD-R or DVD-RW speed
// is offered for these rows.
constexpr Speeds kR0P4_3340{kNone, kNone, kNone, L{2, {3340, 5540}}, L{2, {3340, 5540}}, L{2, {3340, 5540}}};
// kR4P4 with 3340. Rows of types 146 and 160 share it, as they share most of the sets with this
// suffix.
constexpr Speeds kR4P4_3340{
    L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}},
    L{2, {3340, 5540}}, L{2, {3340, 5540}}, L{2, {3340, 5540}}};
// Most rows of type 160 that do not reach 16x or more use this set, so an edit here has a wide
// reach. The values are those of kR8P8 with 3340 in place of 3320.
constexpr Speeds kR8P8_3340{
    L{4, {2770, 5540, 8310, 11080}}, L{3, {1385, 2770, 5540}}, L{5, {1385, 2770, 5540, 8310, 11080}},
    L{4, {3340, 5540, 8310, 11080}}, L{2, {3340, 5540}}, L{4, {3340, 5540, 8310, 11080}}};
// There is no plain kR12P12 to compare this with. It sits between the 8x and 16x sets: DVD-R and
// DVD+R end at 16620, but the rewritable lists are already those of the 16x set, with DVD-RW up to
// 8310 and DVD+RW up to 11080. One row of type 146 uses it.
constexpr Speeds kR12P12_3340{
    L{5, {2770, 5540, 8310, 11080, 16620}},
    L{4, {1385, 2770, 5540, 8310}},
    L{6, {1385, 2770, 5540, 8310, 11080, 16620}},
    L{5, {3340, 5540, 8310, 11080, 16620}},
    L{4, {3340, 5540, 8310, 11080}},
    L{5, {3340, 5540, 8310, 11080, 16620}}};
// kR16P16 with 3340. Only rows of type 146 use this one; type 160 goes from the 8x set straight to
// the 18x set.
constexpr Speeds kR16P16_3340{
    L{6, {2770, 5540, 8310, 11080, 16620, 22160}},
    L{4, {1385, 2770, 5540, 8310}},
    L{7, {1385, 2770, 5540, 8310, 11080, 16620, 22160}},
    L{6, {3340, 5540, 8310, 11080, 16620, 22160}},
    L{4, {3340, 5540, 8310, 11080}},
    L{6, {3340, 5540, 8310, 11080, 16620, 22160}}};
// Adds 24930 to the 16x set for rows of types 146 and 160. The seven speeds of A plus the 1385 of
// B make the eight of C.
constexpr Speeds kR18P18_3340{
    L{7, {2770, 5540, 8310, 11080, 16620, 22160, 24930}},
    L{4, {1385, 2770, 5540, 8310}},
    L{8, {1385, 2770, 5540, 8310, 11080, 16620, 22160, 24930}},
    L{7, {3340, 5540, 8310, 11080, 16620, 22160, 24930}},
    L{4, {3340, 5540, 8310, 11080}},
    L{7, {3340, 5540, 8310, 11080, 16620, 22160, 24930}}};
// Ends at 27700 for the write-once media, while the rewritable lists stay at 8310 and 11080. A
// request above those must therefore not be assumed to fit a rewritable disc merely because C or F
// lists it.
constexpr Speeds kR20P20_3340{
    L{8, {2770, 5540, 8310, 11080, 16620, 22160, 24930, 27700}},
    L{4, {1385, 2770, 5540, 8310}},
    L{9, {1385, 2770, 5540, 8310, 11080, 16620, 22160, 24930, 27700}},
    L{8, {3340, 5540, 8310, 11080, 16620, 22160, 24930, 27700}},
    L{4, {3340, 5540, 8310, 11080}},
    L{8, {3340, 5540, 8310, 11080, 16620, 22160, 24930, 27700}}};
// Adds 30470 to the 20x set. The count is nine in A, D and F but ten in C, since only C takes 1385
// over from the DVD-RW list.
constexpr Speeds kR22P22_3340{
    L{9, {2770, 5540, 8310, 11080, 16620, 22160, 24930, 27700, 30470}},
    L{4, {1385, 2770, 5540, 8310}},
    L{10, {1385, 2770, 5540, 8310, 11080, 16620, 22160, 24930, 27700, 30470}},
    L{9, {3340, 5540, 8310, 11080, 16620, 22160, 24930, 27700, 30470}},
    L{4, {3340, 5540, 8310, 11080}},
    L{9, {3340, 5540, 8310, 11080, 16620, 22160, 24930, 27700, 30470}}};
// As in kR24P24, the 4155 step appears along with 33240, so this is not simply the 22x set with
// one more speed. On the plus side 4155 follows 3340, which keeps the lists in rising order.
constexpr Speeds kR24P24_3340{
    L{11, {2770, 4155, 5540, 8310, 11080, 16620, 22160, 24930, 27700, 30470, 33240}},
    L{5, {1385, 2770, 4155, 5540, 8310}},
    L{12, {1385, 2770, 4155, 5540, 8310, 11080, 16620, 22160, 24930, 27700, 30470, 33240}},
    L{11, {3340, 4155, 5540, 8310, 11080, 16620, 22160, 24930, 27700, 30470, 33240}},
    L{5, {3340, 4155, 5540, 8310, 11080}},
    L{11, {3340, 4155, 5540, 8310, 11080, 16620, 22160, 24930, 27700, 30470, 33240}}};
// DVD+R goes from 5540 straight to 11080, with no 8310 between them, which is why the DVD+R list
// has three entries where kR8P8 has four. The minus side is that of kR4P4.
constexpr Speeds kGsa4081b{
    L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}},
    L{3, {3320, 5540, 11080}}, L{2, {3320, 5540}}, L{3, {3320, 5540, 11080}}};
// 4570 is an extra step between 2770 or 3340 and 5540, and it is missing only from the DVD-RW
// list. DVD+RW has the same five speeds as DVD+R, so D, E and F are equal. C joins the five of A
// with the 1385 of B and holds six.
constexpr Speeds kUj892as{
    L{5, {2770, 4570, 5540, 8310, 11080}},
    L{4, {1385, 2770, 5540, 8310}},
    L{6, {1385, 2770, 4570, 5540, 8310, 11080}},
    L{5, {3340, 4570, 5540, 8310, 11080}},
    L{5, {3340, 4570, 5540, 8310, 11080}},
    L{5, {3340, 4570, 5540, 8310, 11080}}};
// DVD-R has the single speed 2770, so the 1385 in C comes from the DVD-RW list alone. The upper
// DVD+R speed is 5520 here, not the 5540 of the ladder sets; keep the two apart, for the fallback
// rows use both as well.
constexpr Speeds kNd1200a{
    L{1, {2770}}, L{2, {1385, 2770}}, L{2, {1385, 2770}},
    L{2, {3320, 5520}}, L{1, {3320}}, L{2, {3320, 5520}}};
// kNd1200a with 5540 added for DVD-R, and so also in C. The plus side is the same, which leaves
// 5540 on the minus lists beside 5520 on the plus lists.
constexpr Speeds kNd1300a{
    L{2, {2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}},
    L{2, {3320, 5520}}, L{1, {3320}}, L{2, {3320, 5520}}};
// The plus half of kNd1200a and kNd1300a without any DVD-R or DVD-RW speed. The three sets share
// D, E and F by repetition, so a change to one has to be made in all three.
constexpr Speeds kNdPlus{kNone, kNone, kNone, L{2, {3320, 5520}}, L{1, {3320}}, L{2, {3320, 5520}}};
// The one named set in which F differs from D. DVD+RW has 4570, which DVD+R lacks, and DVD+R has
// 2770, 8310 and 11080, which DVD+RW lacks; joining them gives the six speeds of F. DVD-RW starts
// at 2770, so nothing adds 1385 to C, and C equals A.
constexpr Speeds kHd1100a{
    L{4, {2770, 5540, 8310, 11080}}, L{2, {2770, 5540}}, L{4, {2770, 5540, 8310, 11080}},
    L{5, {2770, 3340, 5540, 8310, 11080}},
    L{3, {3340, 4570, 5540}},
    L{6, {2770, 3340, 4570, 5540, 8310, 11080}}};

// Runs at compile time, so the tables hold finished constants and nothing is built at start-up.
// The default read size, 65535, is the largest 16-bit value and holds for all rows of the main
// table. In the type-103 table the rows with kNd1200a, kNd1300a or kNdPlus pass 13800 instead.
constexpr SffDvdParamRow Row(const char* product, DWORD driveType, const Speeds& speeds,
                             DWORD readSize = 65535) {
    // Zeroing the whole row first is what terminates the product, because the copy below never
    // writes a closing zero itself. It also gives a defined value to any field that is not set
    // here.
    SffDvdParamRow row{};
    // Copies until the text ends or one byte is left, so the last byte of the field stays zero. A
    // longer product would be cut without any error; check the length when adding one. Blanks are
    // copied like other characters: "DVD-RAM UJ-820S " keeps its final blank as the sixteenth
    // character.
    for (size_t i = 0; product[i] && i + 1 < sizeof(row.product); ++i) row.product[i] = product[i];
    // The same number stands in every row of a group, and for several types, such as 134, also in
    // the fallback table. It must match the group the row is placed in.
    row.driveType = driveType;
    // Set for each row built here, and written as a literal 1 in the fallback rows too, so no row
    // of the three tables turns it off.
    row.streaming = 1;
    // Kept apart from the speeds, since recorders with the same lists can need different sizes:
    // type 73 has the same speeds in the main and fallback tables, but 65535 here against 8280
    // there.
    row.readSize = readSize;
    // Copies the lists by value, so a row keeps no link to the Speeds set it came from. The 6 has
    // to match the array in Speeds and the one in the row; an index past either end would stop the
    // compile-time evaluation with an error.
    for (int l = 0; l < 6; ++l) row.lists[l] = speeds.lists[l];
    // Returned by value into the table's array. An empty list arrives as count 0, the same as in
    // the set, so a missing medium family stays recognisable in the finished row.
    return row;
}

// The main table, grouped by drive type; blanks inside the products belong to them.
constexpr SffDvdParamRow kMainRows[] = {
    // Type 73.
    Row("DVD-RAM DZ-MV7", 73, kR1P0),
    Row("DVD-RAM LMXK1931", 73, kR1P0),
    Row("DVD-RAM LMXK1987", 73, kR1P0),
    Row("DVD-CAMERA M5795", 73, kR1P0),
    // Type 102.
    Row("DVDRW SDW-041   ", 102, kR0P2),
    Row("DVDRW SDW-042   ", 102, kR0P2),
    // Type 123.
    Row("DVD+RW SDVD6004", 123, kR0P2),
    // Type 125.
    Row("DV-W24E         ", 125, kR2P0),
    Row("DV-W24EW        ", 125, kR2P0),
    Row("DV-W24EP        ", 125, kR2P0),
    Row("DV-W24ES        ", 125, kR2P0),
    // Type 134.
    Row("DVD-RAM UJ-820S ", 134, kR2P0),
    Row("DVD-RAM UJ-820 ", 134, kR2P0),
    Row("UJ-820 ", 134, kR2P0),
    Row("UJ-820 DVD/CDRW", 134, kR2P0),
    Row("UJ-820D", 134, kR2P0),
    Row("UJ-820D DVD/CDRW", 134, kR2P0),
    Row("UJ-820P", 134, kR2P0),
    Row("UJ-820P DVD/CDRW", 134, kR2P0),
    Row("DVD-RAM UJ-822S ", 134, kR2P0),
    Row("DVD-RAM UJ-822 ", 134, kR2P0),
    Row("DVD-RAM UJ-822c", 134, kR2P0),
    Row("UJ-822 ", 134, kR2P0),
    Row("UJ-822D", 134, kR2P0),
    Row("UJ-822P", 134, kR2P0),
    Row("DVD-RAM UJ-825S ", 134, kR4P2),
    Row("DVD-RAM LF-P667 ", 134, kR2P0),
    Row("DVD-RAM UJ-812  ", 134, kR2P0),
    Row("UJ-812  ", 134, kR2P0),
    Row("UJ-813  ", 134, kR2P0),
    Row("DVD-RAM UJ-825  ", 134, kR4P2),
    Row("UJ-825          ", 134, kR4P2),
    Row("UJ-825D         ", 134, kR4P2),
    Row("DVD-R   UJ-825  ", 134, kR4P2),
    Row("DVD-RAM LF-P767", 134, kR4P2),
    Row("DVD-RAM LF-P867", 134, kR4P2),
    Row("DVD-RAM MLT05", 134, kR4P2),
    Row("DVD-RAM UJ-832S ", 134, kR4P2),
    Row("UJ-832D", 134, kR4P2),
    Row("DVD-RAM UJ-840S ", 134, kR8P8),
    Row("DVD-RAM UJ-841S ", 134, kR8P8),
    Row("DVD-RAM UJ-842S ", 134, kR8P8),
    Row("DVD-RAM UJ-852S ", 134, kR8P8),
    Row("DVD-RAM UJ862PS", 134, kR8P8),
    Row("DVD-RAM UJ862BJ", 134, kR8P8),
    Row("BD-CMB UJ-110", 134, kR8P8),
    Row("BD-CMB UJ130AS", 134, kR8P8),
    Row("BD-CMB UJ135AS", 134, kR8P8),
    Row("BD-CMB UJ145AS", 134, kR8P8),
    Row("BD-CMB UJ140AS", 134, kR8P8),
    Row("DVD-RAM UJ-840Se", 134, kR8P8),
    Row("UJ-840D", 134, kR8P8),
    Row("DVD-R___UJ-845_", 134, kR8P8),
    Row("DVD-R   UJ-845 ", 134, kR8P8),
    Row("DVD-RAM UJ-845S", 134, kR8P8),
    Row("DVD-RAM UJ-845A", 134, kR8P8),
    Row("DVD-RAM UJ-831S", 134, kR8P8),
    Row("UJ-831D", 134, kR8P8),
    Row("UJ-831P", 134, kR8P8),
    Row("DVD-RAM UJ-830S", 134, kR0P8),
    Row("DVD-RAM UJ-830 ", 134, kR0P8),
    Row("DVD-RAM UJ-830c ", 134, kR0P8),
    Row("DVD-RAM UJ-830cc", 134, kR0P8),
    Row("UJ-830 ", 134, kR0P8),
    Row("UJ-830D", 134, kR0P8),
    Row("UJ-830P", 134, kR0P8),
    Row("DVD-R   UJ-846", 134, kR8P8),
    Row("DVD-RAM UJ-846", 134, kR8P8),
    Row("DVD-RAM UJ-850S", 134, kR8P8),
    Row("DVD-RAM UJ870PS", 134, kR8P8),
    Row("DVD-RAM UJ870BJ", 134, kR8P8),
    Row("DVD-RAM UJ-860S", 134, kR8P8),
    Row("DVD-RAM UJ-844S", 134, kR8P8),
    Row("DVD-RAM UJ-85JA", 134, kR8P8),
    Row("DVD-RAM UJ-85JS", 134, kR8P8),
    Row("DVD-R   UJ-85J", 134, kR8P8),
    Row("UJ-857F", 134, kR8P8),
    Row("DVD-RAM UJ-851S", 134, kR8P8),
    Row("DVD-RAM UJ-850c", 134, kR8P8),
    Row("DVD-RAM UJ-852c", 134, kR8P8),
    Row("DVD-RAM UJ-855A", 134, kR8P8),
    Row("DVD-RAM UJ-870S", 134, kR8P8),
    Row("DVD-RAM UJ-875 ", 134, kR8P8),
    Row("DVD-RAM UJ875AS", 134, kR8P8),
    Row("DVD-RAM LSXK0325", 134, kR2P0),
    Row("DVD-RAM VW-BN1-1", 134, kR2P0),
    Row("DVD-RAM CAM-DD4", 134, kR2P0),
    Row("DVD-RAM UJ880AS", 134, kUj892as),
    Row("DVD-RAM UJ890AS", 134, kUj892as),
    Row("DVD-RAM UJ8A0AS", 134, kUj892as),
    Row("DVD-RAM UJ892AS", 134, kUj892as),
    // Type 136.
    Row("ODD-DVD SD-R5272", 136, kR4P0),
    // Type 141.
    Row("DVD-RW  DVR-107D", 141, kR8P8_3330),
    Row("DVD-RW  DVR-108", 141, kR16P16_3330),
    Row("DVD-RW  DVR-109", 141, kR16P16_3330),
    Row("DVD-RW  DVR-110", 141, kR16P16_3330),
    Row("DVD-RW  DVR-111", 141, kR18P18_3330),
    Row("DVD-RW  DVR-112", 141, kR18P18_3330),
    Row("DVD-RW  DVR-115", 141, kR20P20_3330),
    Row("DVD-RW  DVR-116", 141, kR20P20_3330),
    // Type 145.
    Row("DVDRW DDW-081   ", 145, kR2P2),
    Row("DVDRW DDW-061   ", 145, kR2P2),
    // Type 146.
    Row("DVDR   PX-704A", 146, kR4P4_3340),
    Row("DVDR   PX-712A", 146, kR12P12_3340),
    Row("DVDR   PX-716A", 146, kR16P16_3340),
    Row("DVDR   PX-755A", 146, kR16P16_3340),
    Row("DVDR   PX-750A", 146, kR16P16_3340),
    Row("DVDR   PX-751A", 146, kR16P16_3340),
    Row("DVDR   PX-740A", 146, kR16P16_3340),
    Row("DVDR   PX-760A", 146, kR18P18_3340),
    Row("DVDR   PX-800A", 146, kR18P18_3340),
    Row("DVDR   PX-810UF", 146, kR20P20_3340),
    Row("DVDR   PX-830SA", 146, kR20P20_3340),
    Row("iHES208   2", 146, kR20P20_3340),
    Row("iHES108   2", 146, kR20P20_3340),
    Row("iHAS524   B", 146, kR24P24_3340),
    Row("iHAS122   8", 146, kR22P22_3340),
    Row("DVD A  DH16ABLH", 146, kR16P16_3340),
    Row("DVD A  DH16AAS", 146, kR16P16_3340),
    Row("DVD A  DH22A9P", 146, kR22P22_3340),
    Row("DVD A  DH20A4P", 146, kR20P20_3340),
    // Type 147.
    Row("DVD-RW DVR-K12AS", 147, kR4P4_3330),
    Row("DVD-RW DVR-K13AS", 147, kR4P4_3330),
    Row("DVD-RW  DVR-K13", 147, kR4P4_3330),
    Row("DVD-RW  DVR-K14", 147, kR8P8_3330),
    Row("DVD-RW  DVR-K15", 147, kR8P8_3330),
    Row("DVD-RW  DVR-K16", 147, kR8P8_3330),
    // Type 152.
    Row("DVDRAM GSA-4081B", 152, kGsa4081b),
    Row("DVDRAM GSA-4082N", 152, kR8P8),
    Row("DVDRAM_GSA-4082N", 152, kR8P8),
    Row("DVDRAM GMA-4082N", 152, kR8P8),
    Row("DVDRRW GWA-4082N", 152, kR8P8),
    Row("DVDRRW GWA-4083B", 152, kR8P8),
    Row("DVDRAM GSA-H10N", 152, kR16P16),
    Row("DVDRAM GSA-U10N", 152, kR8P8),
    Row("DVDRAM_GSA-H10N", 152, kR16P16),
    Row("DVDRAM GSA-H12N", 152, kR18P18),
    Row("DVDRAM_GSA-T10N", 152, kR8P8),
    Row("DVDRAM GSA-T40N", 152, kR8P8),
    Row("DVDRAM_GSA-T50N", 152, kR8P8),
    Row("DVDRAM GSA-H40N", 152, kR18P18),
    Row("DVDRAM_GSA-H40N", 152, kR18P18),
    Row("DVD-RW GSA-H41N", 152, kR18P18),
    Row("DVDRAM GSA-H42N", 152, kR18P18),
    Row("DVDRAM_GSA-H60N", 152, kR18P18),
    Row("DVDRAM GSA-H62N", 152, kR18P18),
    Row("DVD-RAM GSA-H70N", 152, kR20P20),
    Row("DVDRAM GH20NS10", 152, kR20P20),
    Row("DVD-RAM GH22NS30", 152, kR22P22),
    Row("DVDRAM GH22NS50", 152, kR22P22),
    Row("DVDRAM GH22NS40", 152, kR22P22),
    Row("DVDRAM GH24NS50", 152, kR24P24),
    Row("DVDRAM_GSA-T20N", 152, kR8P8),
    Row("DVD-RAM GSA-H30N", 152, kR18P18),
    Row("DVDRAM_GH10N", 152, kR20P20),
    Row("DVD-RAM_GA11N", 152, kR8P8),
    Row("BDDVDRW CT10N", 152, kR8P8),
    Row("DVDRAM GSA-U20N", 152, kR8P8),
    Row("DVDRAM GT10N", 152, kR8P8),
    Row("DVDRAM GU10N", 152, kR8P8),
    Row("DVDRAM GT20N", 152, kR8P8),
    Row("DVDRAM GT30N", 152, kR8P8),
    Row("DVDRAM GS30N", 152, kR8P8),
    Row("DVDRAM GU40N", 152, kR8P8),
    Row("DVDRW  GS31N", 152, kR8P8),
    Row("DVD-RAM GH40L", 152, kR16P16),
    Row("DVD-RAM GH40N", 152, kR16P16),
    Row("DVD-RAM GH60L", 152, kR18P18),
    Row("DVD+-RW GSA-H31N", 152, kR18P18),
    Row("DVDRAM GSA-4160B", 152, kR16P16),
    Row("DVDRRW GWA-4161B", 152, kR16P16),
    Row("DVDRAM GSA-4163B", 152, kR16P16),
    Row("DVDRAM_GSA-4163B", 152, kR16P16),
    Row("DVDRAM_GSA-4165B", 152, kR16P16),
    Row("DVDRAM GSA-4165B", 152, kR16P16),
    Row("DVDRAM GSA-4167B", 152, kR16P16),
    Row("DVDRAM_GSA-4167B", 152, kR16P16),
    Row("DVDRAM GSA-4168B", 152, kR16P16),
    Row("DVDRAM GSA-4120B", 152, kR8P12),
    Row("DVDRRW GWA-4121B", 152, kR8P12),
    // Type 153.
    Row("CRD-BPDV4", 153, kR4P4_3324),
    // Type 157.
    Row("DV-W58G         ", 157, kR8P8_3324),
    Row("DVDRW LDW-811S  ", 157, kR8P8_3324),
    Row("DVDRW LDW-812S  ", 157, kR8P8_3324),
    Row("DVDRW SOHW-812S ", 157, kR8P8_3324),
    Row("DVD RW DW-U18A  ", 157, kR8P8_3324),
    Row("DVD RW DRU-700A ", 157, kR8P8_3324),
    Row("DVD RW DRU-800A ", 157, kR16P16_3324),
    Row("DVD RW DW-G110A ", 157, kR16P16_3324),
    Row("DVD RW DW-G120A ", 157, kR16P16_3324),
    Row("DVD+-RW DW-D56A ", 157, kR8P8_3324),
    Row("DV-W58G-A       ", 157, kR8P8_3324),
    // Type 158.
    Row("IDE1108         ", 158, kR8P8),
    Row("IDE1008         ", 158, kR8P8),
    Row("IDE 16X        ", 158, kR16P16),
    // Type 159.
    Row("DVDRW SDW-431S  ", 159, kR4P4),
    Row("DVD+RW SDW-421S ", 159, kR0P4),
    Row("DVDRW SOSW-852S ", 159, kR8P8),
    Row("DVDRW SSM-8515S ", 159, kR8P8),
    Row("DVDRW SOHW-1673S", 159, kR16P16),
    Row("DVDRW SOHW-1693S", 159, kR16P16),
    Row("DVDRW SOHW-1633S", 159, kR16P16),
    Row("DV-W516GA", 159, kR16P16),
    Row("DV-W516GB", 159, kR16P16),
    Row("DV-W516E", 159, kR16P16),
    // Type 160.
    Row("DVD+RW ND-5000A", 160, kR0P4_3340),
    Row("DVD+RW ND-5100A", 160, kR0P4_3340),
    Row("DVD_RW ND-5200A", 160, kR4P4_3340),
    Row("DVD_RW ND-5300A", 160, kR4P4_3340),
    Row("DVD_RW ND-5500A", 160, kR8P8_3340),
    Row("DVD+RW ND-6100A", 160, kR0P4_3340),
    Row("DVD+RW ND-6050A", 160, kR0P4_3340),
    Row("DVD+-RW ND-6500A", 160, kR8P8_3340),
    Row("DVD+-RW ND-6450A", 160, kR8P8_3340),
    Row("DVD_RW ND-6650A", 160, kR8P8_3340),
    Row("DVD+-RW ND-6650A", 160, kR8P8_3340),
    Row("DVD_RW ND-6750A", 160, kR8P8_3340),
    Row("DVD_RW ND-7550A", 160, kR8P8_3340),
    Row("DVD RW AD-5170A", 160, kR18P18_3340),
    Row("DVD RW AD-7170A", 160, kR18P18_3340),
    Row("DVD RW AD-7530A", 160, kR8P8_3340),
    Row("DVD RW AD-7700S", 160, kR8P8_3340),
    Row("DVD RW AD-5700S", 160, kR8P8_3340),
    Row("BD-ROM BC-5510S", 160, kR8P8_3340),
    Row("BD-ROM SUR-061I", 160, kR8P8_3340),
    Row("DVD RW SDW-089I", 160, kR8P8_3340),
    Row("DVD RW TDW-082E", 160, kR8P8_3340),
    Row("DVD-RW  DVR-118", 160, kR20P20_3340),
    Row("DVD RW AD-5170S", 160, kR18P18_3340),
    Row("DVD RW AD-7170S", 160, kR18P18_3340),
    Row("DVD RW AD-5540A", 160, kR8P8_3340),
    Row("DVD RW AD-7540A", 160, kR8P8_3340),
    Row("DVD RW AD-7560A", 160, kR8P8_3340),
    Row("DVD RW AD-7640A", 160, kR8P8_3340),
    Row("DVD RW AD-7670A", 160, kR8P8_3340),
    Row("DVD RW AD-7670S", 160, kR8P8_3340),
    Row("DVD RW AD-5670A", 160, kR8P8_3340),
    Row("DVD RW AD-5910A", 160, kR22P22_3340),
    Row("DVD RW AD-7910A", 160, kR22P22_3340),
    Row("DVD RW AD-5630A", 160, kR20P20_3340),
    Row("DVD RW AD-7630A", 160, kR20P20_3340),
    Row("DVD RW AD-5570A", 160, kR20P20_3340),
    Row("DVD RW AD-7570A", 160, kR20P20_3340),
    Row("DVD RW AD-5200A", 160, kR20P20_3340),
    Row("DVD RW AD-7200A", 160, kR20P20_3340),
    Row("DVD-RAM AD-7200A", 160, kR20P20_3340),
    Row("DVD RW AD-5590A", 160, kR22P22_3340),
    Row("DVD RW AD-7590A", 160, kR22P22_3340),
    Row("DVD RW AD-5190A", 160, kR20P20_3340),
    Row("DVD RW AD-7190A", 160, kR20P20_3340),
    Row("DVD RW AD-7580A", 160, kR8P8_3340),
    Row("DVD RW AD-7585H", 160, kR8P8_3340),
    Row("DVD RW AD-7920S", 160, kR24P24_3340),
    Row("DVD RW AD-5920S", 160, kR24P24_3340),
    Row("DVD RW AD-7240S", 160, kR24P24_3340),
    Row("DVD RW AD-5260S", 160, kR24P24_3340),
    Row("DVD RW AD-7260S", 160, kR24P24_3340),
    Row("DVD+-RW AD-7230S", 160, kR24P24_3340),
    Row("DVD RW AD-5240S", 160, kR24P24_3340),
    Row("DVD RW AD-7230S", 160, kR24P24_3340),
    Row("DVD RW AD-5230S", 160, kR24P24_3340),
    // Type 161.
    Row("DVD-RW GWA-4040N", 161, kR4P4),
    Row("DVDRAM GSA-4080N", 161, kR8P8),
    Row("DVDRAM GMA-4080N", 161, kR8P8),
    Row("DVDRAM_GSA-4080N", 161, kR8P8),
    // Type 162.
    Row("DVD-RAM SW-9588", 162, kR8P8),
    Row("DVD-RAM SW-9588A", 162, kR8P8),
    Row("DVD-RAM SW-9590A", 162, kR8P8),
    Row("DVD-RAM SW-9590", 162, kR8P8),
    Row("DVD-RAM SW-9587", 162, kR8P8),
    Row("DVD-RAM SW-9586S", 162, kR8P8),
    Row("DVD-RAM SW-9586 ", 162, kR8P8),
    Row("DVD-RAM SW-9585", 162, kR8P8),
    Row("DVD-RAM SW-9584", 162, kR8P8),
    Row("SW-9584D", 162, kR8P8),
    Row("DVD-RAM SW-9574", 162, kR4P4),
    Row("DVD-RAM SW-9576S", 162, kR4P4),
    Row("DVD-RAM LF-M860", 162, kR4P4),
    // Type 163.
    Row("ODD-DVD SD-R6352", 163, kR4P4),
    Row("ODD-DVD SD-R6372", 163, kR4P4),
    // Type 164.
    Row("DV-W28EA      ", 164, kR8P8),
    Row("DV-W28EB      ", 164, kR8P8),
    Row("BD-C26SS-A    ", 164, kR8P8),
    Row("DV-W28EAD     ", 164, kR8P8),
    Row("DV-W28EAW     ", 164, kR8P8),
    Row("DV-W28EAWD    ", 164, kR8P8),
    Row("DV-W28E       ", 164, kR8P8),
    Row("DV-W28EW      ", 164, kR8P8),
    Row("DV-W28EP      ", 164, kR8P8),
    Row("DV-W28SL      ", 164, kR8P8),
    Row("DV-W28SLD     ", 164, kR8P8),
    Row("DV-W28SLW     ", 164, kR8P8),
    Row("DV-W28EC        ", 164, kR8P8),
    Row("DV-W28E-R", 164, kR8P8),
    Row("DV-W28S-V", 164, kR8P8),
    Row("DV-W28U-V ", 164, kR8P8),
    Row("DV-W28U-VF", 164, kR8P8),
    Row("DV-W28SS-R", 164, kR8P8),
    Row("DV-W28SS-V", 164, kR8P8),
    Row("DV-W28ECW       ", 164, kR8P8),
    Row("DV-W5000E", 164, kR8P8),
    Row("DV-W5000S", 164, kR8P8),
    // Type 165.
    Row("DVD-RAM UJ-835S", 165, kR8P8),
    Row("DVD-RAM DZ-GBX3", 165, kR2P0),
    // Type 166.
    Row("CD/DVDW TS-L632C", 166, kR8P8),
    Row("CD/DVDW TS-L632A", 166, kR8P8),
    Row("CD/DVDW TS-L632B", 166, kR8P8),
    Row("CD/DVDW TS-L632D", 166, kR8P8),
    Row("CD/DVDW TSL632BN", 166, kR8P8),
    Row("CD/DVDW TSL632BF", 166, kR8P8),
    Row("CD/DVDW TS-L532A", 166, kR8P8),
    Row("CD/DVDW TS-L532L", 166, kR8P8),
    Row("CD/DVDW TS-L532U", 166, kR8P8),
    Row("CD/DVDW TS-H552A", 166, kR16P16),
    Row("CD/DVDW SDR5372V", 166, kR16P16),
    Row("CD/DVDW TS-H552C", 166, kR16P16),
    Row("CD/DVDW TS-H552B", 166, kR16P16),
    Row("CD/DVDW TS-H652D", 166, kR18P18),
    Row("CD/DVDW TS-U632A", 166, kR8P8),
    Row("CDDVDW SH-S223C", 166, kR22P22),
    Row("DVD+-RW TS-H653F", 166, kR18P18),
    Row("DVD+-RW TS-H653F", 166, kR18P18),
    Row("CDDVDW TS-H653R", 166, kR20P20),
    Row("DVDW/HD TS-L802A", 166, kR8P8),
    Row("CDDVDW TS-L633C", 166, kR8P8),
    Row("DVD/HDW SD-L902A", 166, kR8P8),
    Row("DVD/HDW SD-H903A", 166, kR8P8),
    Row("DVD/HDW SD-L912A", 166, kR8P8),
    // Type 167.
    Row("DVD DD 2X16X4X16", 167, kR4P16),
    Row("DVD DD DW1620", 167, kR8P16),
    Row("DVD DL DW1600", 167, kR8P16),
    Row("DVD8631", 167, kR8P8),
    Row("DVD8851", 167, kR8P8),
    Row("DVD LS DW1655", 167, kR8P8),
    // Type 168.
    Row("DUW1608/ARR", 168, kR8P16),
    Row("16X8 DVD DUAL", 168, kR8P16),
    Row("DVD RW ISU8484G", 168, kR8P16),
    Row("DUW1608/12X", 168, kR8P16),
};

// The type-103 table, in search order ("DVDRW420N" stands twice; only the first serves).
constexpr SffDvdParamRow kType103Rows[] = {
    Row("DVD_RW ND-1200A ", 103, kNd1200a, 13800),
    Row("DVD_RW ND-1200AD", 103, kNd1200a, 13800),
    Row("DVD_RW ND-1050A", 103, kNd1200a, 13800),
    Row("DVD_RW ND-1300A", 103, kNd1300a, 13800),
    Row("DVDRW4216E2D-A", 103, kNd1200a, 13800),
    Row("DVD R/RW SR-W04B", 103, kNd1200a, 13800),
    Row("DVD+/-RW4B", 103, kNd1200a, 13800),
    Row("DVD+/-RW AL1300A", 103, kNd1300a, 13800),
    Row("DVDRW4216IND-A", 103, kNd1200a, 13800),
    Row("DW-7802TE", 103, kNd1300a, 13800),
    Row("DVD+RW ND-1100A", 103, kNdPlus, 13800),
    Row("DVDRW416N", 103, kNd1200a, 13800),
    Row("DVDRW4216INP-A", 103, kNd1200a, 13800),
    Row("DW-7801TE", 103, kNd1300a, 13800),
    Row("DVDRW420N", 103, kNd1300a, 13800),
    Row("DVDR   PX-504A", 103, kNd1300a, 13800),
    Row("DVD+RW MP5163AN", 103, kNdPlus, 13800),
    Row("DVD+RW ADRW-H00P", 103, kNdPlus, 13800),
    Row("DVD+RW ND-1000A", 103, kNdPlus, 13800),
    Row("DVD Writer 300n", 103, kNd1300a, 13800),
    Row("DVDRW0404N", 103, kNd1300a, 13800),
    Row("DVDRW420N", 103, kNd1300a, 13800),
    Row("DVD-RW ND-1300M", 103, kNd1300a, 13800),
    Row("DVD+RW ND-2100A ", 103, kR0P8),
    Row("DVD+RW ND-2100AD", 103, kR0P8),
    Row("DVD Writer 400n ", 103, kR8P8),
    Row("DVD_RW ND-2300A ", 103, kR8P8),
    Row("DVD_RW ND-2500A ", 103, kR8P8),
    Row("DVDRW880N", 103, kR8P8),
    Row("DVD_RW ND-2500A2", 103, kR8P8),
    Row("DVD+RW ND-3100A ", 103, kR8P8),
    Row("DVD+RW ND-3100AD", 103, kR8P8),
    Row("DVD_RW ND-3500A ", 103, kR16P16),
    Row("DVD_RW ND-3500AD", 103, kR16P16),
    Row("DVD_RW ND-3500AG", 103, kR16P16),
    Row("DVD_RW ND-3521A ", 103, kR16P16),
    Row("DVD_RW ND-3520A ", 103, kR16P16),
    Row("DVD_RW ND-3520AW", 103, kR16P16),
    Row("DVD_RW ND-3530A", 103, kR16P16),
    Row("DVD+-RW ND-3530A", 103, kR16P16),
    Row("DVD_RW ND-3540A", 103, kR16P16),
    Row("DVD_RW ND-3540B", 103, kR16P16),
    Row("DVD_RW ND-3550A", 103, kR16P16),
    Row("DVD_RW ND-3570A", 103, kR18P18),
    Row("DVD_RW ND-3650A", 103, kR16P16),
    Row("DVD_RW ND-4550A", 103, kR16P16),
    Row("DVD_RW ND-4570A", 103, kR18P18),
    Row("DVD+-RW ND-4571A", 103, kR18P18),
    Row("HDDVD HD-1100A", 103, kHd1100a),
};

// The fallback table (searched by drive type alone), in table order.
#define R(type, size, a, b, c, d, e, f) {"", type, 1, size, {a, b, c, d, e, f}}
// The macro fills the row by member order: product, drive type, streaming, read size, lists. Lists
// with commas stand in parentheses, because the preprocessor would otherwise split them into
// several arguments. Each drive type appears once, so no row hides another. Values can be well
// below those of listed recorders: type 134 ends at 2770 here, while many main rows of that type
// reach 11080. Types such as 160 and 166 have no row here, so a search for them must cope with
// finding nothing.
constexpr SffDvdParamRow kFallbackRows[] = {
    R(53, 5520, (L{2, {1385, 2770}}), (L{1, {1385}}), (L{2, {1385, 2770}}), kNone, kNone, kNone),
    R(131, 5520, (L{2, {1385, 2770}}), (L{2, {1385, 2770}}), (L{2, {1385, 2770}}), kNone, kNone, kNone),
    R(147, 65535, (L{2, {1385, 2770}}), (L{2, {1385, 2770}}), (L{2, {1385, 2770}}), (L{1, {3330}}), (L{1, {3330}}),
      (L{1, {3330}})),
    R(71, 11040, kNone, kNone, kNone, (L{1, {3320}}), kNone, (L{1, {3320}})),
    R(106, 11040, kNone, kNone, kNone, (L{1, {3320}}), (L{1, {3320}}), (L{1, {3320}})),
    R(123, 11040, kNone, kNone, kNone, (L{1, {3320}}), (L{1, {3320}}), (L{1, {3320}})),
    R(156, 65535, kNone, kNone, kNone, (L{2, {3320, 5520}}), (L{1, {3320}}), (L{2, {3320, 5520}})),
    R(124, 11040, kNone, kNone, kNone, (L{2, {3320, 5520}}), (L{2, {3320, 5520}}), (L{2, {3320, 5520}})),
    R(154, 65535, kNone, kNone, kNone, (L{2, {3320, 5520}}), (L{2, {3320, 5520}}), (L{2, {3320, 5520}})),
    R(73, 8280, (L{1, {1385}}), kNone, (L{1, {1385}}), kNone, kNone, kNone),
    R(93, 8280, (L{2, {1385, 2770}}), (L{1, {1385}}), (L{2, {1385, 2770}}), kNone, kNone, kNone),
    R(138, 8280, (L{3, {1385, 2770, 5540}}), (L{1, {1385}}), (L{3, {1385, 2770, 5540}}), kNone, kNone, kNone),
    R(162, 65535, (L{3, {1385, 5540, 11080}}), (L{3, {1385, 2770, 5540}}), (L{4, {1385, 2770, 5540, 11080}}),
      (L{3, {3320, 5540, 11080}}), (L{2, {3320, 5540}}), (L{3, {3320, 5540, 11080}})),
    R(122, 8280, (L{1, {1385}}), (L{1, {1385}}), (L{1, {1385}}), kNone, kNone, kNone),
    R(134, 8280, (L{2, {1385, 2770}}), (L{1, {1385}}), (L{2, {1385, 2770}}), kNone, kNone, kNone),
    R(109, 8280, (L{2, {1385, 2770}}), (L{1, {1385}}), (L{2, {1385, 2770}}), kNone, kNone, kNone),
    R(136, 13800, (L{3, {1385, 2770, 5540}}), (L{2, {1385, 2770}}), (L{3, {1385, 2770, 5540}}), kNone, kNone, kNone),
    R(130, 13800, (L{1, {1385}}), (L{1, {1385}}), (L{1, {1385}}), kNone, kNone, kNone),
    R(139, 13800, (L{2, {1385, 2770}}), (L{1, {1385}}), (L{2, {1385, 2770}}), kNone, kNone, kNone),
    R(80, 13800, (L{2, {1385, 2770}}), (L{1, {1385}}), (L{2, {1385, 2770}}), kNone, kNone, kNone),
    R(137, 13800, (L{2, {1385, 2770}}), (L{2, {1385, 2770}}), (L{3, {1385, 2770, 5540}}), (L{2, {3320, 5540}}),
      (L{1, {3320}}), (L{2, {3320, 5540}})),
    R(152, 65535, (L{4, {1385, 2770, 5540, 11080}}), (L{3, {1385, 2770, 5540}}), (L{4, {1385, 2770, 5540, 11080}}),
      (L{3, {3320, 5540, 11080}}), (L{2, {3320, 5540}}), (L{3, {3320, 5540, 11080}})),
    R(132, 13800, (L{2, {1385, 2770}}), (L{2, {1385, 2770}}), (L{3, {1385, 2770, 5540}}), (L{2, {3320, 5520}}),
      (L{1, {3320}}), (L{2, {3320, 5520}})),
    R(110, 13800, (L{3, {1385, 2770, 5540}}), (L{2, {1385, 2770}}), (L{3, {1385, 2770, 5540}}), kNone, kNone, kNone),
    R(112, 16620, (L{3, {1385, 2770, 5540}}), (L{2, {1385, 2770}}), (L{3, {1385, 2770, 5540}}), kNone, kNone, kNone),
    R(115, 16620, (L{3, {1385, 2770, 5540}}), (L{2, {1385, 2770}}), (L{3, {1385, 2770, 5540}}), (L{1, {3320}}),
      (L{1, {3320}}), (L{1, {3320}})),
    R(155, 65535, (L{1, {1385}}), (L{1, {1385}}), (L{1, {1385}}), (L{1, {2770}}), (L{1, {2770}}), (L{1, {2770}})),
    R(133, 16620, (L{3, {1385, 2770, 5540}}), (L{2, {1385, 2770}}), (L{3, {1385, 2770, 5540}}), (L{2, {3330, 5540}}),
      (L{1, {3330}}), (L{2, {3330, 5540}})),
    R(142, 16620, (L{3, {1385, 2770, 5540}}), (L{2, {1385, 2770}}), (L{3, {1385, 2770, 5540}}), (L{2, {3330, 5540}}),
      (L{2, {3330, 5540}}), (L{2, {3330, 5540}})),
    R(125, 8280, (L{2, {1385, 2770}}), (L{1, {1385}}), (L{2, {1385, 2770}}), kNone, kNone, kNone),
    R(128, 16620, (L{3, {1385, 2770, 5540}}), (L{2, {1385, 2770}}), (L{3, {1385, 2770, 5540}}),
      (L{3, {1385, 3324, 5540}}), (L{3, {1385, 3324, 0}}), (L{3, {1385, 3324, 5540}})),
    R(144, 16620, kNone, kNone, kNone, (L{2, {3324, 5540}}), (L{1, {3324}}), (L{2, {3324, 5540}})),
    R(149, 16620, (L{3, {1385, 2770, 5540}}), (L{2, {1385, 2770}}), (L{3, {1385, 2770, 5540}}), (L{2, {3324, 5540}}),
      (L{1, {3324}}), (L{2, {3324, 5540}})),
    R(129, 16620, (L{3, {1385, 2770, 5540}}), (L{2, {1385, 2770}}), (L{3, {1385, 2770, 5540}}), (L{1, {3320}}),
      (L{1, {3320}}), (L{1, {3320}})),
    R(141, 65535, (L{3, {1385, 2770, 5540}}), (L{2, {1385, 2770}}), (L{3, {1385, 2770, 5540}}), (L{2, {3330, 5540}}),
      (L{1, {3330}}), (L{2, {3330, 5540}})),
    R(146, 65535, (L{3, {1385, 2770, 5540}}), (L{2, {1385, 2770}}), (L{3, {1385, 2770, 5540}}),
      (L{3, {3340, 5540, 11080}}), (L{2, {3340, 5540}}), (L{3, {3340, 5540, 11080}})),
    R(150, 65535, kNone, kNone, kNone, (L{4, {2770, 5540, 8310, 11080}}), (L{2, {2770, 5540}}),
      (L{4, {2770, 5540, 8310, 11080}})),
    R(151, 65535, (L{3, {1385, 2770, 5540}}), (L{3, {1385, 2770, 5540}}), (L{3, {1385, 2770, 5540}}),
      (L{4, {2770, 5540, 8310, 11080}}), (L{2, {2770, 5540}}), (L{4, {2770, 5540, 8310, 11080}})),
    R(153, 65535, (L{3, {1385, 2770, 5540}}), (L{2, {1385, 2770}}), (L{3, {1385, 2770, 5540}}),
      (L{3, {3324, 5540, 11080}}), (L{2, {3324, 5540}}), (L{3, {3324, 5540, 11080}})),
    R(157, 65535, kNone, kNone, kNone, (L{2, {3324, 5540}}), (L{2, {3324, 5540}}), (L{2, {3324, 5540}})),
    R(158, 65535, (L{3, {1385, 2770, 5540}}), (L{2, {1385, 2770}}), (L{3, {1385, 2770, 5540}}),
      (L{3, {1385, 2770, 5540}}), (L{2, {1385, 2770}}), (L{3, {1385, 2770, 5540}})),
};
#undef R

}  // namespace

// The row arrays are private to this source file, so these three objects are the way to them from
// outside. std::size takes the count from the array itself, so adding or removing a row needs no
// change here. The arrays have static storage, so the stored pointer stays valid for the whole
// run.
const SffDvdTable kSffDvdMainTable{kMainRows, std::size(kMainRows)};
// Kept apart from the main table because its search key differs. Order matters here: where a
// product stands twice, an edit to the later row has no effect on the result.
const SffDvdTable kSffDvdType103Table{kType103Rows, std::size(kType103Rows)};
// Meant as the last resort, after a search by product has found no row. Consulting it first would
// give a listed recorder the general speeds and read size of its drive type in place of its own.
const SffDvdTable kSffDvdFallbackTable{kFallbackRows, std::size(kFallbackRows)};
