#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/base/collections.h"
#include "platform/base/geometry.h"

namespace {

TEST(CArray, GrowInsertRemove) {
    CDWordArray a;
    a.SetSize(3, 16);
    EXPECT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a[2], 0u);  // new elements are zero
    EXPECT_EQ(a.Add(7), 3);
    a.SetAtGrow(6, 9);
    EXPECT_EQ(a.GetCount(), 7);
    EXPECT_EQ(a.GetUpperBound(), 6);
    EXPECT_EQ(a[5], 0u);
    a.InsertAt(0, 1, 2);
    a.InsertAt(20, 5);  // past the end: grows first
    EXPECT_EQ(a.GetSize(), 21);
    EXPECT_EQ(a[20], 5u);
    a.RemoveAt(9, 100);  // count is clamped to what is there
    EXPECT_EQ(a.GetSize(), 9);
    a.RemoveAt(-1);
    a.RemoveAt(50);
    EXPECT_EQ(a.GetSize(), 9);
    EXPECT_EQ(a[0], 1u);
    EXPECT_EQ(a[1], 1u);
    EXPECT_EQ(a[5], 7u);
    EXPECT_EQ(a[8], 9u);
    EXPECT_EQ(a.GetAt(99), 0u);  // out of range reads a default element
    a.SetAt(99, 4);
    EXPECT_EQ(a.GetSize(), 9);

    // Adding an element of the array itself survives the reallocation.
    CStringArray s;
    s.Add(L"first");
    for (int i = 0; i < 100; ++i) s.Add(s[0]);
    EXPECT_EQ(s.GetSize(), 101);
    EXPECT_EQ(s[100], L"first");
    s.Append(s);
    EXPECT_EQ(s.GetSize(), 202);
    CStringArray copy;
    copy.Copy(s);
    copy.InsertAt(1, &s);
    EXPECT_EQ(copy.GetSize(), 404);
    s.RemoveAll();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetData(), nullptr);
}

TEST(CList, WalkInsertFindRemove) {
    CStringList list;
    POSITION b = list.AddTail(L"b");
    list.AddHead(L"a");
    POSITION d = list.AddTail(L"d");
    list.InsertBefore(d, L"c");
    list.InsertAfter(d, L"e");
    EXPECT_EQ(list.GetCount(), 5);
    std::wstring forward, backward;
    for (POSITION p = list.GetHeadPosition(); p;) forward += list.GetNext(p).GetString();
    for (POSITION p = list.GetTailPosition(); p;) backward += list.GetPrev(p).GetString();
    EXPECT_EQ(forward, L"abcde");
    EXPECT_EQ(backward, L"edcba");
    EXPECT_EQ(list.Find(L"d"), d);
    EXPECT_EQ(list.Find(L"b", b), nullptr);  // search starts after b
    EXPECT_EQ(list.GetAt(list.FindIndex(2)), L"c");
    EXPECT_EQ(list.FindIndex(5), nullptr);
    list.RemoveAt(b);
    list.SetAt(d, L"D");
    EXPECT_EQ(list.RemoveHead(), L"a");
    EXPECT_EQ(list.RemoveTail(), L"e");
    EXPECT_EQ(list.GetHead(), L"c");
    EXPECT_EQ(list.GetTail(), L"D");
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.RemoveHead(), L"");  // empty list: a default value, no crash
    list.RemoveAt(nullptr);
    POSITION none = nullptr;
    EXPECT_EQ(list.GetNext(none), L"");

    CPtrList ptrs;
    int x = 0;
    ptrs.AddTail(&x);
    ptrs.AddTail(&ptrs);  // AddTail of itself copies what was there
    CPtrList more;
    more.AddTail(&x);
    ptrs.AddHead(&more);
    EXPECT_EQ(ptrs.GetCount(), 3);
    EXPECT_EQ(ptrs.GetHead(), &x);
}

TEST(CMap, LookupSetRemoveAndIterate) {
    CMapStringToString m;
    for (int i = 0; i < 200; ++i) m.SetAt(CString(std::to_wstring(i)), CString(std::to_wstring(i * i)));
    m[L"7"] = L"seven";
    EXPECT_EQ(m.GetCount(), 200);
    CString v;
    EXPECT_TRUE(m.Lookup(L"7", v));
    EXPECT_EQ(v, L"seven");
    EXPECT_TRUE(m.Lookup("12", v));  // narrow keys convert
    EXPECT_EQ(v, L"144");
    EXPECT_FALSE(m.Lookup(L"x", v));
    EXPECT_TRUE(m.RemoveKey(L"7"));
    EXPECT_FALSE(m.RemoveKey(L"7"));
    std::map<std::wstring, std::wstring> seen;
    for (POSITION p = m.GetStartPosition(); p;) {
        CString key, value;
        m.GetNextAssoc(p, key, value);
        seen[key.GetString()] = value.GetString();
    }
    EXPECT_EQ(seen.size(), 199u);
    EXPECT_EQ(seen[L"199"], L"39601");

    CMapWordToPtr w;
    int x;
    w[3] = &x;
    void* p = nullptr;
    EXPECT_TRUE(w.Lookup(3, p));
    EXPECT_EQ(p, &x);
    w.RemoveAll();
    EXPECT_TRUE(w.IsEmpty());
    EXPECT_EQ(w.GetStartPosition(), nullptr);
}

TEST(Geometry, RectOperations) {
    CRect r(10, 20, 110, 70);
    EXPECT_EQ(r.Width(), 100);
    EXPECT_EQ(r.Height(), 50);
    EXPECT_EQ(r.CenterPoint(), CPoint(60, 45));
    EXPECT_TRUE(r.PtInRect(CPoint(10, 20)));
    EXPECT_FALSE(r.PtInRect(CPoint(110, 20)));  // right edge excluded
    r.TopLeft() = CPoint(0, 0);
    EXPECT_EQ(r, CRect(0, 0, 110, 70));
    CRect o;
    EXPECT_FALSE(o.IntersectRect(CRect(0, 0, 10, 10), CRect(10, 0, 20, 10)));  // touching
    EXPECT_TRUE(o.IsRectNull());
    EXPECT_TRUE(o.IntersectRect(CRect(0, 0, 10, 10), CRect(5, 5, 20, 20)));
    EXPECT_EQ(o, CRect(5, 5, 10, 10));
    EXPECT_TRUE(o.UnionRect(CRect(0, 0, 0, 0), CRect(1, 2, 3, 4)));  // empty ones do not count
    EXPECT_EQ(o, CRect(1, 2, 3, 4));
    o.InflateRect(1, 1);
    EXPECT_EQ(o, CRect(0, 1, 4, 5));
    o.DeflateRect(0, 1, 2, 3);
    EXPECT_EQ(o, CRect(0, 2, 2, 2));
    EXPECT_TRUE(o.IsRectEmpty());
    CRect n(5, 5, 0, 0);
    n.NormalizeRect();
    EXPECT_EQ(n, CRect(0, 0, 5, 5));
    EXPECT_EQ(n + CPoint(1, 1), CRect(1, 1, 6, 6));
    EXPECT_EQ((n & CRect(3, 3, 9, 9)), CRect(3, 3, 5, 5));
    EXPECT_EQ((n | CRect(3, 3, 9, 9)), CRect(0, 0, 9, 9));
    EXPECT_EQ(CPoint(5, 5) - CPoint(2, 1), CSize(3, 4));
    EXPECT_EQ(CPoint(MAKELONG(-2, 3)), CPoint(-2, 3));
    RECT raw;
    EXPECT_FALSE(IntersectRect(nullptr, &raw, &raw));
    EXPECT_FALSE(CopyRect(&raw, nullptr));
    EXPECT_TRUE(IsRectEmpty(nullptr));
}

}  // namespace
