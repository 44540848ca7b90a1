// MFC's string classes: CString (always wide) and CStringA (ANSI code page).
// Narrow text given to a CString, and wide text given to a CStringA, converts through the
// ANSI code page. Positions and counts are in characters of the string's own type.
// Format follows Microsoft's printf conventions (see format.h), and a CString or CStringA
// may be passed straight to Format as MFC code does.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/base/format.h"
#include "platform/base/types.h"

namespace plat {

// Loads a string resource. The resources library installs the loader; until then
// CString::LoadString fails. A null module means the current resource module.
using StringLoader = bool (*)(HINSTANCE module, UINT id, std::wstring& text);
void SetStringLoader(StringLoader loader);
StringLoader GetStringLoader();

// The implementation both string classes share. C is the string's character type, D the
// class itself (returned by Mid, Left, ...).
template <class C, class D>
class CStringImpl {
public:
    using XCHAR = C;
    using PXSTR = C*;
    using PCXSTR = const C*;
    using YCHAR = std::conditional_t<sizeof(C) == 1, wchar_t, char>;
    using PCYSTR = const YCHAR*;
    using StringType = std::basic_string<C>;

    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    PCXSTR GetString() const { return m_s.c_str(); }
    operator PCXSTR() const { return m_s.c_str(); }
    // Out-of-range positions read as the terminator instead of touching other memory.
    C GetAt(int index) const;
    void SetAt(int index, C ch);
    template <class I, std::enable_if_t<std::is_integral_v<I>, int> = 0>
    C operator[](I index) const {
        return GetAt(static_cast<int>(index));
    }

    // Direct access to the characters. GetBuffer(n) makes room for n characters plus the
    // terminator; ReleaseBuffer(-1) takes the length up to the first terminator.
    PXSTR GetBuffer();
    PXSTR GetBuffer(int minBufferLength);
    PXSTR GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);
    void ReleaseBufferSetLength(int newLength) { ReleaseBuffer(newLength); }
    PXSTR LockBuffer() { return GetBuffer(); }
    void UnlockBuffer() {}
    void FreeExtra() { m_s.shrink_to_fit(); }
    int GetAllocLength() const { return static_cast<int>(m_s.capacity()); }
    void Preallocate(int length) {
        if (length > 0) m_s.reserve(static_cast<size_t>(length));
    }
    void Truncate(int length);
    void SetString(PCXSTR text);
    void SetString(PCXSTR text, int length);
    void Append(PCXSTR text);
    void Append(PCXSTR text, int length);
    void AppendChar(C ch) { m_s += ch; }

    // printf-style formatting (Microsoft conventions); Format(id, ...) takes the format
    // from a string resource.
    template <class... A>
    void Format(PCXSTR format, const A&... args) {
        m_s = plat::Format(format, args...);
    }
    template <class... A>
    void Format(PCYSTR format, const A&... args) {
        // A format in the other character type formats by its own conventions.
        SetFromOther(plat::Format(format, args...));
    }
    template <class... A>
    BOOL Format(UINT formatId, const A&... args) {
        D format;
        if (!format.LoadString(formatId)) return FALSE;
        m_s = plat::Format(format.GetString(), args...);
        return TRUE;
    }
    template <class... A>
    void AppendFormat(PCXSTR format, const A&... args) {
        m_s += plat::Format(format, args...);
    }
    void FormatV(PCXSTR format, va_list args);
    void AppendFormatV(PCXSTR format, va_list args);

    D Mid(int first) const;
    D Mid(int first, int count) const;
    D Left(int count) const;
    D Right(int count) const;
    D SpanIncluding(PCXSTR charSet) const;
    D SpanExcluding(PCXSTR charSet) const;
    // Returns the next token at or after `start` and moves `start` past it; at the end
    // returns an empty string and sets `start` to -1.
    D Tokenize(PCXSTR tokens, int& start) const;

    int Find(C ch, int start = 0) const;
    int Find(PCXSTR sub, int start = 0) const;
    int ReverseFind(C ch) const;
    int FindOneOf(PCXSTR charSet) const;

    int Replace(C oldCh, C newCh);
    int Replace(PCXSTR oldText, PCXSTR newText);
    int Remove(C ch);
    int Insert(int index, C ch);
    int Insert(int index, PCXSTR text);
    int Delete(int index, int count = 1);

    D& Trim();
    D& Trim(C target);
    D& Trim(PCXSTR targets);
    D& TrimLeft();
    D& TrimLeft(C target);
    D& TrimLeft(PCXSTR targets);
    D& TrimRight();
    D& TrimRight(C target);
    D& TrimRight(PCXSTR targets);

    D& MakeUpper();
    D& MakeLower();
    D& MakeReverse();

    // Comparisons return <0, 0 or >0. Collate follows the process locale.
    int Compare(PCXSTR other) const;
    int CompareNoCase(PCXSTR other) const;
    int Collate(PCXSTR other) const;
    int CollateNoCase(PCXSTR other) const;

    BOOL LoadString(UINT id);
    BOOL LoadString(HINSTANCE module, UINT id);

    const StringType& str() const { return m_s; }

    friend D operator+(const D& a, const D& b) { return D(a.m_s + b.m_s); }
    friend D operator+(const D& a, PCXSTR b) { return D(a.m_s + (b ? b : StringType())); }
    friend D operator+(PCXSTR a, const D& b) { return D((a ? a : StringType()) + b.m_s); }
    friend D operator+(const D& a, C b) { return D(a.m_s + b); }
    friend D operator+(C a, const D& b) { return D(a + b.m_s); }
    friend D operator+(const D& a, PCYSTR b) { return a + D(b); }
    friend D operator+(PCYSTR a, const D& b) { return D(a) + b; }

    friend bool operator==(const D& a, const D& b) { return a.m_s == b.m_s; }
    friend bool operator==(const D& a, PCXSTR b) { return a.m_s == (b ? b : StringType()); }
    friend bool operator==(const D& a, PCYSTR b) { return a == D(b); }
    friend bool operator==(const D& a, C b) { return a.m_s.size() == 1 && a.m_s[0] == b; }
    friend bool operator<(const D& a, const D& b) { return a.m_s < b.m_s; }
    friend bool operator<(const D& a, PCXSTR b) { return a.Compare(b) < 0; }
    friend bool operator<(PCXSTR a, const D& b) { return b.Compare(a) > 0; }
    friend bool operator>(const D& a, const D& b) { return b < a; }
    friend bool operator>(const D& a, PCXSTR b) { return a.Compare(b) > 0; }
    friend bool operator>(PCXSTR a, const D& b) { return b.Compare(a) < 0; }
    friend bool operator<=(const D& a, const D& b) { return !(b < a); }
    friend bool operator<=(const D& a, PCXSTR b) { return a.Compare(b) <= 0; }
    friend bool operator<=(PCXSTR a, const D& b) { return b.Compare(a) >= 0; }
    friend bool operator>=(const D& a, const D& b) { return !(a < b); }
    friend bool operator>=(const D& a, PCXSTR b) { return a.Compare(b) >= 0; }
    friend bool operator>=(PCXSTR a, const D& b) { return b.Compare(a) <= 0; }

protected:
    CStringImpl() = default;
    explicit CStringImpl(StringType s) : m_s(std::move(s)) {}
    D& Self() { return static_cast<D&>(*this); }
    void SetFromOther(const std::basic_string<YCHAR>& other);
    static StringType Convert(const YCHAR* text, size_t length);

    StringType m_s;
};

}  // namespace plat

class CStringA;

// A wide string (wchar_t) with MFC's CString interface.
class CString : public plat::CStringImpl<wchar_t, CString> {
    using Base = plat::CStringImpl<wchar_t, CString>;

public:
    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    // A pointer whose high bits are zero is a string resource id (MAKEINTRESOURCE).
    CString(const wchar_t* text);
    CString(const char* text);
    CString(const unsigned char* text) : CString(reinterpret_cast<const char*>(text)) {}
    CString(const wchar_t* text, int length);
    CString(const char* text, int length);
    CString(wchar_t ch, int repeat = 1);
    CString(char ch, int repeat = 1);
    CString(const CStringA& other);
    CString(const std::wstring& text) : Base(text) {}
    CString(std::wstring&& text) : Base(std::move(text)) {}
    explicit CString(std::wstring_view text) : Base(std::wstring(text)) {}

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const wchar_t* text);
    CString& operator=(const char* text);
    CString& operator=(wchar_t ch);
    CString& operator=(char ch);
    CString& operator=(const CStringA& other);
    CString& operator=(const std::wstring& text);

    CString& operator+=(const CString& other);
    CString& operator+=(const wchar_t* text);
    CString& operator+=(const char* text);
    CString& operator+=(wchar_t ch);
    CString& operator+=(char ch);
    CString& operator+=(const CStringA& other);

    friend class plat::CStringImpl<wchar_t, CString>;
};

typedef CString CStringW;

// A narrow string in the ANSI code page with MFC's CStringA interface.
class CStringA : public plat::CStringImpl<char, CStringA> {
    using Base = plat::CStringImpl<char, CStringA>;

public:
    CStringA() = default;
    CStringA(const CStringA&) = default;
    CStringA(CStringA&&) noexcept = default;
    CStringA(const char* text);
    CStringA(const unsigned char* text) : CStringA(reinterpret_cast<const char*>(text)) {}
    CStringA(const wchar_t* text);
    CStringA(const char* text, int length);
    CStringA(const wchar_t* text, int length);
    CStringA(char ch, int repeat = 1);
    CStringA(wchar_t ch, int repeat = 1);
    CStringA(const CString& other);
    CStringA(const std::string& text) : Base(text) {}
    CStringA(std::string&& text) : Base(std::move(text)) {}
    explicit CStringA(std::string_view text) : Base(std::string(text)) {}

    CStringA& operator=(const CStringA&) = default;
    CStringA& operator=(CStringA&&) noexcept = default;
    CStringA& operator=(const char* text);
    CStringA& operator=(const wchar_t* text);
    CStringA& operator=(char ch);
    CStringA& operator=(wchar_t ch);
    CStringA& operator=(const CString& other);
    CStringA& operator=(const std::string& text);

    CStringA& operator+=(const CStringA& other);
    CStringA& operator+=(const char* text);
    CStringA& operator+=(const wchar_t* text);
    CStringA& operator+=(char ch);
    CStringA& operator+=(wchar_t ch);
    CStringA& operator+=(const CString& other);

    friend class plat::CStringImpl<char, CStringA>;
};

extern template class plat::CStringImpl<wchar_t, CString>;
extern template class plat::CStringImpl<char, CStringA>;

namespace std {
template <>
struct hash<CString> {
    size_t operator()(const CString& s) const noexcept { return hash<wstring>()(s.str()); }
};
template <>
struct hash<CStringA> {
    size_t operator()(const CStringA& s) const noexcept { return hash<string>()(s.str()); }
};
}  // namespace std
