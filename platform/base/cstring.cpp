#include "platform/base/cstring.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>

#include "platform/base/codepage.h"

namespace plat {
namespace {

std::atomic<StringLoader> g_loader{nullptr};

bool IsResourceId(const void* p) { return p && (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }
UINT ResourceId(const void* p) { return static_cast<UINT>(reinterpret_cast<uintptr_t>(p)); }

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool IsSpace(wchar_t c) {
    return c == L' ' || (c >= 9 && c <= 13) || c == 0x3000 || c == 0xA0 || c == 0x85 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F;
}

template <class C>
bool InSet(C c, const C* set) {
    if (!set) return false;
    for (; *set; ++set)
        if (*set == c) return true;
    return false;
}

template <class C>
int Sign(int v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

int CompareNoCaseChars(const char* a, const char* b) {
    std::wstring wa = AnsiToWide(a), wb = AnsiToWide(b);
    for (auto& c : wa) c = ToLowerWide(c);
    for (auto& c : wb) c = ToLowerWide(c);
    return wa.compare(wb);
}
int CompareNoCaseChars(const wchar_t* a, const wchar_t* b) {
    for (;; ++a, ++b) {
        wchar_t ca = ToLowerWide(*a), cb = ToLowerWide(*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (!ca) return 0;
    }
}

int CollateChars(const char* a, const char* b) { return std::strcoll(a, b); }
int CollateChars(const wchar_t* a, const wchar_t* b) { return std::wcscoll(a, b); }

}  // namespace

void SetStringLoader(StringLoader loader) { g_loader.store(loader); }
StringLoader GetStringLoader() { return g_loader.load(); }

template <class C, class D>
typename CStringImpl<C, D>::StringType CStringImpl<C, D>::Convert(const YCHAR* text, size_t length) {
    if constexpr (sizeof(C) == 1)
        return WideToAnsi(std::wstring_view(text, length));
    else
        return AnsiToWide(std::string_view(text, length));
}

template <class C, class D>
void CStringImpl<C, D>::SetFromOther(const std::basic_string<YCHAR>& other) {
    m_s = Convert(other.data(), other.size());
}

template <class C, class D>
C CStringImpl<C, D>::GetAt(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_s.size()) return C();
    return m_s[static_cast<size_t>(index)];
}

template <class C, class D>
void CStringImpl<C, D>::SetAt(int index, C ch) {
    if (index < 0 || static_cast<size_t>(index) >= m_s.size()) return;
    m_s[static_cast<size_t>(index)] = ch;
}

template <class C, class D>
C* CStringImpl<C, D>::GetBuffer() {
    return m_s.data();
}

template <class C, class D>
C* CStringImpl<C, D>::GetBuffer(int minBufferLength) {
    if (minBufferLength > 0 && static_cast<size_t>(minBufferLength) > m_s.size())
        m_s.resize(static_cast<size_t>(minBufferLength), C());
    return m_s.data();
}

template <class C, class D>
C* CStringImpl<C, D>::GetBufferSetLength(int length) {
    m_s.resize(length > 0 ? static_cast<size_t>(length) : 0, C());
    return m_s.data();
}

template <class C, class D>
void CStringImpl<C, D>::ReleaseBuffer(int newLength) {
    size_t len;
    if (newLength < 0) {
        len = 0;
        while (len < m_s.size() && m_s[len] != C()) ++len;
    } else {
        len = std::min(static_cast<size_t>(newLength), m_s.size());
    }
    m_s.resize(len);
}

template <class C, class D>
void CStringImpl<C, D>::Truncate(int length) {
    if (length >= 0 && static_cast<size_t>(length) < m_s.size()) m_s.resize(static_cast<size_t>(length));
}

template <class C, class D>
void CStringImpl<C, D>::SetString(const C* text) {
    if (text)
        m_s.assign(text);
    else
        m_s.clear();
}

template <class C, class D>
void CStringImpl<C, D>::SetString(const C* text, int length) {
    if (!text || length <= 0) {
        m_s.clear();
        return;
    }
    // A string shorter than the count ends at its terminator.
    size_t n = 0;
    while (n < static_cast<size_t>(length) && text[n]) ++n;
    m_s.assign(text, n);
}

template <class C, class D>
void CStringImpl<C, D>::Append(const C* text) {
    if (text) m_s.append(text);
}

template <class C, class D>
void CStringImpl<C, D>::Append(const C* text, int length) {
    if (!text || length <= 0) return;
    size_t n = 0;
    while (n < static_cast<size_t>(length) && text[n]) ++n;
    m_s.append(text, n);
}

template <class C, class D>
void CStringImpl<C, D>::FormatV(const C* format, va_list args) {
    m_s = plat::FormatV(format, args);
}

template <class C, class D>
void CStringImpl<C, D>::AppendFormatV(const C* format, va_list args) {
    FormatAppendV(m_s, format, args);
}

template <class C, class D>
D CStringImpl<C, D>::Mid(int first) const {
    return Mid(first, GetLength());
}

template <class C, class D>
D CStringImpl<C, D>::Mid(int first, int count) const {
    int len = GetLength();
    if (first < 0) first = 0;
    if (count < 0) count = 0;
    if (first > len) first = len;
    if (count > len - first) count = len - first;
    return D(m_s.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

template <class C, class D>
D CStringImpl<C, D>::Left(int count) const {
    if (count < 0) count = 0;
    return D(m_s.substr(0, std::min(static_cast<size_t>(count), m_s.size())));
}

template <class C, class D>
D CStringImpl<C, D>::Right(int count) const {
    if (count < 0) count = 0;
    size_t n = std::min(static_cast<size_t>(count), m_s.size());
    return D(m_s.substr(m_s.size() - n));
}

template <class C, class D>
D CStringImpl<C, D>::SpanIncluding(const C* charSet) const {
    size_t n = 0;
    while (n < m_s.size() && InSet(m_s[n], charSet)) ++n;
    return Left(static_cast<int>(n));
}

template <class C, class D>
D CStringImpl<C, D>::SpanExcluding(const C* charSet) const {
    size_t n = 0;
    while (n < m_s.size() && !InSet(m_s[n], charSet)) ++n;
    return Left(static_cast<int>(n));
}

template <class C, class D>
D CStringImpl<C, D>::Tokenize(const C* tokens, int& start) const {
    const int len = GetLength();
    if (start < 0 || start >= len) {
        start = -1;
        return D();
    }
    if (!tokens || !*tokens) {
        // No separators: the rest is one token, and the next call ends the walk.
        D rest = Mid(start);
        start = len;
        return rest;
    }
    size_t pos = static_cast<size_t>(start);
    while (pos < m_s.size() && InSet(m_s[pos], tokens)) ++pos;
    if (pos >= m_s.size()) {
        start = -1;
        return D();
    }
    size_t end = pos;
    while (end < m_s.size() && !InSet(m_s[end], tokens)) ++end;
    start = static_cast<int>(end + 1);
    return D(m_s.substr(pos, end - pos));
}

template <class C, class D>
int CStringImpl<C, D>::Find(C ch, int start) const {
    if (start < 0 || start >= GetLength()) return -1;
    size_t at = m_s.find(ch, static_cast<size_t>(start));
    return at == StringType::npos ? -1 : static_cast<int>(at);
}

template <class C, class D>
int CStringImpl<C, D>::Find(const C* sub, int start) const {
    if (!sub || start < 0 || start > GetLength()) return -1;
    size_t at = m_s.find(sub, static_cast<size_t>(start));
    return at == StringType::npos ? -1 : static_cast<int>(at);
}

template <class C, class D>
int CStringImpl<C, D>::ReverseFind(C ch) const {
    size_t at = m_s.rfind(ch);
    return at == StringType::npos ? -1 : static_cast<int>(at);
}

template <class C, class D>
int CStringImpl<C, D>::FindOneOf(const C* charSet) const {
    if (!charSet) return -1;
    size_t at = m_s.find_first_of(charSet);
    return at == StringType::npos ? -1 : static_cast<int>(at);
}

template <class C, class D>
int CStringImpl<C, D>::Replace(C oldCh, C newCh) {
    int count = 0;
    if (oldCh == newCh) return static_cast<int>(std::count(m_s.begin(), m_s.end(), oldCh));
    for (auto& c : m_s)
        if (c == oldCh) {
            c = newCh;
            ++count;
        }
    return count;
}

template <class C, class D>
int CStringImpl<C, D>::Replace(const C* oldText, const C* newText) {
    if (!oldText || !*oldText) return 0;
    const StringType from(oldText), to(newText ? newText : StringType());
    StringType out;
    int count = 0;
    size_t pos = 0;
    while (true) {
        size_t at = m_s.find(from, pos);
        if (at == StringType::npos) break;
        out.append(m_s, pos, at - pos);
        out += to;
        pos = at + from.size();
        ++count;
    }
    if (count) {
        out.append(m_s, pos, StringType::npos);
        m_s.swap(out);
    }
    return count;
}

template <class C, class D>
int CStringImpl<C, D>::Remove(C ch) {
    size_t before = m_s.size();
    m_s.erase(std::remove(m_s.begin(), m_s.end(), ch), m_s.end());
    return static_cast<int>(before - m_s.size());
}

template <class C, class D>
int CStringImpl<C, D>::Insert(int index, C ch) {
    index = std::clamp(index, 0, GetLength());
    m_s.insert(static_cast<size_t>(index), 1, ch);
    return GetLength();
}

template <class C, class D>
int CStringImpl<C, D>::Insert(int index, const C* text) {
    index = std::clamp(index, 0, GetLength());
    if (text) m_s.insert(static_cast<size_t>(index), text);
    return GetLength();
}

template <class C, class D>
int CStringImpl<C, D>::Delete(int index, int count) {
    if (index < 0) index = 0;
    if (count > 0 && index < GetLength()) {
        count = std::min(count, GetLength() - index);
        m_s.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    }
    return GetLength();
}

template <class C, class D>
D& CStringImpl<C, D>::TrimLeft() {
    size_t n = 0;
    while (n < m_s.size() && IsSpace(m_s[n])) ++n;
    m_s.erase(0, n);
    return Self();
}

template <class C, class D>
D& CStringImpl<C, D>::TrimLeft(C target) {
    size_t n = 0;
    while (n < m_s.size() && m_s[n] == target) ++n;
    m_s.erase(0, n);
    return Self();
}

template <class C, class D>
D& CStringImpl<C, D>::TrimLeft(const C* targets) {
    size_t n = 0;
    while (n < m_s.size() && InSet(m_s[n], targets)) ++n;
    m_s.erase(0, n);
    return Self();
}

template <class C, class D>
D& CStringImpl<C, D>::TrimRight() {
    size_t n = m_s.size();
    while (n > 0 && IsSpace(m_s[n - 1])) --n;
    m_s.resize(n);
    return Self();
}

template <class C, class D>
D& CStringImpl<C, D>::TrimRight(C target) {
    size_t n = m_s.size();
    while (n > 0 && m_s[n - 1] == target) --n;
    m_s.resize(n);
    return Self();
}

template <class C, class D>
D& CStringImpl<C, D>::TrimRight(const C* targets) {
    size_t n = m_s.size();
    while (n > 0 && InSet(m_s[n - 1], targets)) --n;
    m_s.resize(n);
    return Self();
}

template <class C, class D>
D& CStringImpl<C, D>::Trim() {
    TrimRight();
    return TrimLeft();
}

template <class C, class D>
D& CStringImpl<C, D>::Trim(C target) {
    TrimRight(target);
    return TrimLeft(target);
}

template <class C, class D>
D& CStringImpl<C, D>::Trim(const C* targets) {
    TrimRight(targets);
    return TrimLeft(targets);
}

template <class C, class D>
D& CStringImpl<C, D>::MakeUpper() {
    if constexpr (sizeof(C) == 1) {
        if (!m_s.empty()) CharUpperBuffA(m_s.data(), static_cast<DWORD>(m_s.size()));
    } else {
        for (auto& c : m_s) c = ToUpperWide(c);
    }
    return Self();
}

template <class C, class D>
D& CStringImpl<C, D>::MakeLower() {
    if constexpr (sizeof(C) == 1) {
        if (!m_s.empty()) CharLowerBuffA(m_s.data(), static_cast<DWORD>(m_s.size()));
    } else {
        for (auto& c : m_s) c = ToLowerWide(c);
    }
    return Self();
}

template <class C, class D>
D& CStringImpl<C, D>::MakeReverse() {
    if constexpr (sizeof(C) == 1) {
        // Reverse by character so that double-byte characters stay whole.
        std::string out;
        out.reserve(m_s.size());
        const char* p = m_s.c_str();
        const char* end = p + m_s.size();
        while (p < end) {
            const char* next = CharNextA(p);
            if (next == p || next > end) next = p + 1;
            out.insert(0, p, static_cast<size_t>(next - p));
            p = next;
        }
        m_s.swap(out);
    } else {
        std::reverse(m_s.begin(), m_s.end());
    }
    return Self();
}

template <class C, class D>
int CStringImpl<C, D>::Compare(const C* other) const {
    int r = m_s.compare(other ? other : StringType());
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

template <class C, class D>
int CStringImpl<C, D>::CompareNoCase(const C* other) const {
    static const C empty[1] = {C()};
    return Sign<C>(CompareNoCaseChars(m_s.c_str(), other ? other : empty));
}

template <class C, class D>
int CStringImpl<C, D>::Collate(const C* other) const {
    static const C empty[1] = {C()};
    return Sign<C>(CollateChars(m_s.c_str(), other ? other : empty));
}

template <class C, class D>
int CStringImpl<C, D>::CollateNoCase(const C* other) const {
    D a(m_s), b(other ? StringType(other) : StringType());
    a.MakeLower();
    b.MakeLower();
    return a.Collate(b.GetString());
}

template <class C, class D>
BOOL CStringImpl<C, D>::LoadString(HINSTANCE module, UINT id) {
    StringLoader loader = g_loader.load();
    std::wstring text;
    if (!loader || !loader(module, id, text)) return FALSE;
    if constexpr (sizeof(C) == 1)
        m_s = WideToAnsi(text);
    else
        m_s = std::move(text);
    return TRUE;
}

template <class C, class D>
BOOL CStringImpl<C, D>::LoadString(UINT id) {
    return LoadString(nullptr, id);
}

template class CStringImpl<wchar_t, CString>;
template class CStringImpl<char, CStringA>;

}  // namespace plat

// ---- CString ----

CString::CString(const wchar_t* text) {
    if (plat::IsResourceId(text))
        LoadString(plat::ResourceId(text));
    else if (text)
        m_s = text;
}
CString::CString(const char* text) {
    if (plat::IsResourceId(text))
        LoadString(plat::ResourceId(text));
    else if (text)
        m_s = plat::AnsiToWide(text);
}
CString::CString(const wchar_t* text, int length) { SetString(text, length); }
CString::CString(const char* text, int length) {
    if (text && length > 0) m_s = plat::AnsiToWide(std::string_view(text, strnlen(text, static_cast<size_t>(length))));
}
CString::CString(wchar_t ch, int repeat) {
    if (repeat > 0) m_s.assign(static_cast<size_t>(repeat), ch);
}
CString::CString(char ch, int repeat) {
    if (repeat > 0) m_s.assign(static_cast<size_t>(repeat), plat::AnsiToWide(std::string_view(&ch, 1)).at(0));
}
CString::CString(const CStringA& other) : Base(plat::AnsiToWide(other.str())) {}

CString& CString::operator=(const wchar_t* text) {
    // Assigning from a pointer into this string itself is safe: assign copies first.
    if (text)
        m_s.assign(std::wstring(text));
    else
        m_s.clear();
    return *this;
}
CString& CString::operator=(const char* text) {
    m_s = text ? plat::AnsiToWide(text) : std::wstring();
    return *this;
}
CString& CString::operator=(wchar_t ch) {
    m_s.assign(1, ch);
    return *this;
}
CString& CString::operator=(char ch) { return *this = CString(ch); }
CString& CString::operator=(const CStringA& other) {
    m_s = plat::AnsiToWide(other.str());
    return *this;
}
CString& CString::operator=(const std::wstring& text) {
    m_s = text;
    return *this;
}
CString& CString::operator+=(const CString& other) {
    m_s += other.m_s;
    return *this;
}
CString& CString::operator+=(const wchar_t* text) {
    if (text) m_s += std::wstring(text);
    return *this;
}
CString& CString::operator+=(const char* text) {
    if (text) m_s += plat::AnsiToWide(text);
    return *this;
}
CString& CString::operator+=(wchar_t ch) {
    m_s += ch;
    return *this;
}
CString& CString::operator+=(char ch) { return *this += CString(ch); }
CString& CString::operator+=(const CStringA& other) {
    m_s += plat::AnsiToWide(other.str());
    return *this;
}

// ---- CStringA ----

CStringA::CStringA(const char* text) {
    if (plat::IsResourceId(text))
        LoadString(plat::ResourceId(text));
    else if (text)
        m_s = text;
}
CStringA::CStringA(const wchar_t* text) {
    if (plat::IsResourceId(text))
        LoadString(plat::ResourceId(text));
    else if (text)
        m_s = plat::WideToAnsi(text);
}
CStringA::CStringA(const char* text, int length) { SetString(text, length); }
CStringA::CStringA(const wchar_t* text, int length) {
    if (text && length > 0) m_s = plat::WideToAnsi(std::wstring_view(text, wcsnlen(text, static_cast<size_t>(length))));
}
CStringA::CStringA(char ch, int repeat) {
    if (repeat > 0) m_s.assign(static_cast<size_t>(repeat), ch);
}
CStringA::CStringA(wchar_t ch, int repeat) {
    std::string one = plat::WideToAnsi(std::wstring_view(&ch, 1));
    for (int i = 0; i < repeat; ++i) m_s += one;
}
CStringA::CStringA(const CString& other) : Base(plat::WideToAnsi(other.str())) {}

CStringA& CStringA::operator=(const char* text) {
    if (text)
        m_s.assign(std::string(text));
    else
        m_s.clear();
    return *this;
}
CStringA& CStringA::operator=(const wchar_t* text) {
    m_s = text ? plat::WideToAnsi(text) : std::string();
    return *this;
}
CStringA& CStringA::operator=(char ch) {
    m_s.assign(1, ch);
    return *this;
}
CStringA& CStringA::operator=(wchar_t ch) { return *this = CStringA(ch); }
CStringA& CStringA::operator=(const CString& other) {
    m_s = plat::WideToAnsi(other.str());
    return *this;
}
CStringA& CStringA::operator=(const std::string& text) {
    m_s = text;
    return *this;
}
CStringA& CStringA::operator+=(const CStringA& other) {
    m_s += other.m_s;
    return *this;
}
CStringA& CStringA::operator+=(const char* text) {
    if (text) m_s += std::string(text);
    return *this;
}
CStringA& CStringA::operator+=(const wchar_t* text) {
    if (text) m_s += plat::WideToAnsi(text);
    return *this;
}
CStringA& CStringA::operator+=(char ch) {
    m_s += ch;
    return *this;
}
CStringA& CStringA::operator+=(wchar_t ch) { return *this += CStringA(ch); }
CStringA& CStringA::operator+=(const CString& other) {
    m_s += plat::WideToAnsi(other.str());
    return *this;
}
