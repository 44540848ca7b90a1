// The navigation command words the library emits. Each is returned as the two 32-bit
// halves a C_navi_cmd keeps: `high` is bytes 0-3, `low` bytes 4-7.
#pragma once

#include "platform/base/types.h"
#include "vtsauthor/ifo/ifo_tables.h"

struct NaviWord {
    DWORD high;
    DWORD low;
    bool operator==(const NaviWord&) const = default;
};

namespace navi {
// GPRM r = v.
inline NaviWord SetGprm(int r, WORD v) { return {0x71000000u | (r & 0xF), DWORD(v) << 16}; }
// GPRM 15 = GPRM s.
inline NaviWord CopyGprmTo15(int s) { return {0x6100000Fu, DWORD(s & 0xF) << 16}; }
// GPRM 15 = GPRM 15 x 1024.
inline NaviWord MultiplyGprm15By1024() { return {0x7500000Fu, 0x04000000u}; }
inline NaviWord SetHighlightButton1() { return {0x56000000u, 0x04000000u}; }
inline NaviWord SetHighlightFromGprm15() { return {0x46000000u, 0x000F0000u}; }
// If GPRM r != k go to line L.
inline NaviWord IfGprmNotEqualGoto(int r, WORD k, BYTE line) { return {0x00B10000u | (r & 0xF), DWORD(k) << 16 | line}; }
inline NaviWord JumpTitle(BYTE t) { return {0x30020000u, DWORD(t) << 16}; }
inline NaviWord LinkPgc(WORD p) { return {0x20040000u, p & 0x7FFFu}; }
// GPRM 2 = 1, then link to PGC p.
inline NaviWord SetGprm2To1LinkPgc(WORD p) { return {0x71040002u, 0x00010000u | (p & 0x7FFFu)}; }
// GPRM 6 = k, then link to PGC p.
inline NaviWord SetGprm6LinkPgc(WORD k, WORD p) { return {0x71040006u, DWORD(k) << 16 | (p & 0x7FFFu)}; }
// If GPRM 5 == k link to PGC p.
inline NaviWord IfGprm5LinkPgc(WORD k, WORD p) { return {0x20A40005u, DWORD(k) << 16 | (p & 0x7FFFu)}; }
// If GPRM 15 == compare link to part of title `target`.
inline NaviWord IfGprm15LinkPtt(WORD compare, BYTE target) { return {0x20A5000Fu, DWORD(compare) << 16 | target}; }
inline NaviWord LinkCell1() { return {0x20070000u, 0x00000001u}; }
// Link sub-instruction n: 5 top program, 6 next program, 7 previous program, 9 top of PGC,
// 10 next PGC, 11 previous PGC, 13 tail of PGC.
inline NaviWord LinkSub(BYTE n) { return {0x20010000u, n}; }
inline NaviWord JumpVmgTitleMenu() { return {0x30060000u, 0x00420000u}; }
inline NaviWord JumpVmgPgc(WORD p) { return {0x30060000u | (p & 0x7FFFu), 0x00C00000u}; }
// Call video manager PGC p, resume at cell 1.
inline NaviWord CallVmgPgc(WORD p) { return {0x30080000u | (p & 0x7FFFu), 0x01C00000u}; }
// Call the title set's root menu, resume at cell 1.
inline NaviWord CallRootMenu() { return {0x30080000u, 0x01830000u}; }
}  // namespace navi

inline int AddNaviCmd(CPGCI* pgc, const NaviWord& w, int list) { return AddNaviCmd(pgc, w.low, w.high, list); }
