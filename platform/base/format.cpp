#include "platform/base/format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/base/codepage.h"

namespace plat {
namespace {

enum class Size { None, Char, Short, Long, LongLong, LongDouble, Int32, Int64, Ptr, Wide };

struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = -1;
    int precision = -1;
    Size size = Size::None;
    char conv = 0;
};

template <class C>
void AppendAscii(std::basic_string<C>& out, const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) out += static_cast<C>(static_cast<unsigned char>(text[i]));
}

// Lays a converted field out to its width.
template <class C>
void Pad(std::basic_string<C>& out, const std::basic_string<C>& field, const Spec& s) {
    size_t width = s.width > 0 ? static_cast<size_t>(s.width) : 0;
    if (field.size() >= width) {
        out += field;
        return;
    }
    size_t fill = width - field.size();
    if (s.left) {
        out += field;
        out.append(fill, static_cast<C>(' '));
    } else {
        // The Microsoft runtime pads strings and characters with zeros under the '0' flag.
        out.append(fill, static_cast<C>(s.zero ? '0' : ' '));
        out += field;
    }
}

// Numbers go through the C library with the resolved flags, width and precision.
std::string BuildSpec(const Spec& s, const char* lengthMod, char conv) {
    std::string f = "%";
    if (s.left) f += '-';
    if (s.plus) f += '+';
    if (s.space) f += ' ';
    if (s.alt) f += '#';
    if (s.zero) f += '0';
    if (s.width >= 0) f += std::to_string(s.width);
    if (s.precision >= 0) f += '.' + std::to_string(s.precision);
    f += lengthMod;
    f += conv;
    return f;
}

template <class... A>
std::string CFormat(const std::string& spec, A... value) {
    char small[128];
    int n = std::snprintf(small, sizeof(small), spec.c_str(), value...);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof(small)) return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value...);
    big.resize(static_cast<size_t>(n));
    return big;
}

template <class C>
std::basic_string<C> WidenOrNarrow(const char* narrow, size_t n);
template <>
std::basic_string<char> WidenOrNarrow<char>(const char* narrow, size_t n) {
    return std::string(narrow, n);
}
template <>
std::basic_string<wchar_t> WidenOrNarrow<wchar_t>(const char* narrow, size_t n) {
    return AnsiToWide(std::string_view(narrow, n));
}

template <class C>
std::basic_string<C> FromWide(const wchar_t* wide, size_t n);
template <>
std::basic_string<wchar_t> FromWide<wchar_t>(const wchar_t* wide, size_t n) {
    return std::wstring(wide, n);
}
template <>
std::basic_string<char> FromWide<char>(const wchar_t* wide, size_t n) {
    return WideToAnsi(std::wstring_view(wide, n));
}

size_t BoundedLength(const char* s, int precision) {
    return precision >= 0 ? strnlen(s, static_cast<size_t>(precision)) : std::strlen(s);
}
size_t BoundedLength(const wchar_t* s, int precision) {
    return precision >= 0 ? wcsnlen(s, static_cast<size_t>(precision)) : std::wcslen(s);
}

// Where the formatter takes its arguments from: a C va_list, read by the conversion's
// declared type, or the typed array of the template helpers, read by each value's own type.
template <class C>
class VaSource {
public:
    explicit VaSource(va_list args) { va_copy(ap_, args); }
    ~VaSource() { va_end(ap_); }
    int Int() { return va_arg(ap_, int); }
    long long Signed(Size size) {
        switch (size) {
            case Size::LongLong:
            case Size::Int64: return va_arg(ap_, long long);
            case Size::Ptr: return static_cast<long long>(va_arg(ap_, intptr_t));
            case Size::Short: return static_cast<short>(va_arg(ap_, int));
            case Size::Char: return static_cast<signed char>(va_arg(ap_, int));
            default: return va_arg(ap_, int);  // %ld: LONG is 32 bits
        }
    }
    unsigned long long Unsigned(Size size) {
        switch (size) {
            case Size::LongLong:
            case Size::Int64: return va_arg(ap_, unsigned long long);
            case Size::Ptr: return static_cast<unsigned long long>(va_arg(ap_, uintptr_t));
            case Size::Short: return static_cast<unsigned short>(va_arg(ap_, unsigned));
            case Size::Char: return static_cast<unsigned char>(va_arg(ap_, unsigned));
            default: return va_arg(ap_, unsigned);
        }
    }
    bool Float(bool isLong, double& d, long double& ld) {
        if (isLong)
            ld = va_arg(ap_, long double);
        else
            d = va_arg(ap_, double);
        return isLong;
    }
    const void* Pointer() { return va_arg(ap_, const void*); }
    int Char() { return va_arg(ap_, int); }
    std::basic_string<C> String(bool wideArg, int precision) {
        if (wideArg) {
            const wchar_t* w = va_arg(ap_, const wchar_t*);
            if (!w) w = L"(null)";
            return FromWide<C>(w, BoundedLength(w, precision));
        }
        const char* a = va_arg(ap_, const char*);
        if (!a) a = "(null)";
        return WidenOrNarrow<C>(a, BoundedLength(a, precision));
    }

private:
    va_list ap_;
};

template <class C>
class TypedSource {
public:
    TypedSource(const FormatValue* args, size_t count) : args_(args), count_(count) {}
    int Int() { return static_cast<int>(Signed(Size::None)); }
    long long Signed(Size size) {
        FormatValue v = Next();
        long long x = v.kind == FormatValue::Unsigned ? static_cast<long long>(v.u)
                      : v.kind == FormatValue::Double ? static_cast<long long>(v.d)
                      : v.kind == FormatValue::LongDouble ? static_cast<long long>(v.ld)
                      : v.kind == FormatValue::Pointer ? static_cast<long long>(reinterpret_cast<intptr_t>(v.pointer))
                      : v.kind == FormatValue::Narrow ? static_cast<long long>(reinterpret_cast<intptr_t>(v.narrow))
                      : v.kind == FormatValue::Wide ? static_cast<long long>(reinterpret_cast<intptr_t>(v.wide))
                                                    : v.i;
        switch (size) {
            case Size::LongLong:
            case Size::Int64:
            case Size::Ptr: return x;
            case Size::Short: return static_cast<short>(x);
            case Size::Char: return static_cast<signed char>(x);
            default: return static_cast<int>(x);
        }
    }
    unsigned long long Unsigned(Size size) {
        unsigned long long x = static_cast<unsigned long long>(Signed(Size::Int64));
        switch (size) {
            case Size::LongLong:
            case Size::Int64:
            case Size::Ptr: return x;
            case Size::Short: return static_cast<unsigned short>(x);
            case Size::Char: return static_cast<unsigned char>(x);
            default: return static_cast<unsigned>(x);
        }
    }
    bool Float(bool isLong, double& d, long double& ld) {
        (void)isLong;
        FormatValue v = Next();
        switch (v.kind) {
            case FormatValue::LongDouble: ld = v.ld; return true;
            case FormatValue::Double: d = v.d; return false;
            case FormatValue::Unsigned: d = static_cast<double>(v.u); return false;
            default: d = static_cast<double>(v.i); return false;
        }
    }
    const void* Pointer() {
        FormatValue v = Next();
        switch (v.kind) {
            case FormatValue::Narrow: return v.narrow;
            case FormatValue::Wide: return v.wide;
            case FormatValue::Pointer: return v.pointer;
            case FormatValue::Unsigned: return reinterpret_cast<const void*>(static_cast<uintptr_t>(v.u));
            default: return reinterpret_cast<const void*>(static_cast<intptr_t>(v.i));
        }
    }
    int Char() { return Int(); }
    // The string's own type decides how it is read; the conversion only says what a
    // bare pointer holds.
    std::basic_string<C> String(bool wideArg, int precision) {
        FormatValue v = Next();
        if (v.kind == FormatValue::Wide || (v.kind == FormatValue::Pointer && wideArg && v.pointer)) {
            const wchar_t* w = v.kind == FormatValue::Wide ? v.wide : static_cast<const wchar_t*>(v.pointer);
            if (!w) w = L"(null)";
            return FromWide<C>(w, BoundedLength(w, precision));
        }
        const char* a = v.kind == FormatValue::Narrow ? v.narrow
                        : v.kind == FormatValue::Pointer ? static_cast<const char*>(v.pointer)
                                                         : nullptr;
        if (!a) a = "(null)";
        return WidenOrNarrow<C>(a, BoundedLength(a, precision));
    }

private:
    FormatValue Next() { return index_ < count_ ? args_[index_++] : FormatValue(); }

    const FormatValue* args_;
    size_t count_;
    size_t index_ = 0;
};

template <class C, class Source>
void FormatImpl(std::basic_string<C>& out, const C* f, Source& src) {
    constexpr bool kWide = sizeof(C) != 1;
    if (!f) return;
    while (*f) {
        if (*f != static_cast<C>('%')) {
            out += *f++;
            continue;
        }
        const C* start = f++;
        if (*f == static_cast<C>('%')) {
            out += *f++;
            continue;
        }
        Spec s;
        for (;; ++f) {
            if (*f == '-') s.left = true;
            else if (*f == '+') s.plus = true;
            else if (*f == ' ') s.space = true;
            else if (*f == '#') s.alt = true;
            else if (*f == '0') s.zero = true;
            else break;
        }
        if (*f == '*') {
            int w = src.Int();
            if (w < 0) {
                s.left = true;
                w = w == INT32_MIN ? INT32_MAX : -w;
            }
            s.width = w;
            ++f;
        } else {
            while (*f >= '0' && *f <= '9') {
                int digit = static_cast<int>(*f++ - '0');
                s.width = (s.width < 0 ? 0 : s.width);
                if (s.width < 100000000) s.width = s.width * 10 + digit;
            }
        }
        if (*f == '.') {
            ++f;
            s.precision = 0;
            if (*f == '*') {
                int p = src.Int();
                s.precision = p < 0 ? -1 : p;
                ++f;
            } else {
                while (*f >= '0' && *f <= '9') {
                    int digit = static_cast<int>(*f++ - '0');
                    if (s.precision < 100000000) s.precision = s.precision * 10 + digit;
                }
            }
        }
        // Length modifiers, Microsoft's and C99's.
        if (*f == 'h') {
            ++f;
            s.size = Size::Short;
            if (*f == 'h') {
                ++f;
                s.size = Size::Char;
            }
        } else if (*f == 'l') {
            ++f;
            s.size = Size::Long;
            if (*f == 'l') {
                ++f;
                s.size = Size::LongLong;
            }
        } else if (*f == 'L') {
            ++f;
            s.size = Size::LongDouble;
        } else if (*f == 'q' || *f == 'j') {
            ++f;
            s.size = Size::LongLong;
        } else if (*f == 'z' || *f == 't') {
            ++f;
            s.size = Size::Ptr;
        } else if (*f == 'w') {
            ++f;
            s.size = Size::Wide;
        } else if (*f == 'I') {
            if (f[1] == '6' && f[2] == '4') {
                f += 3;
                s.size = Size::Int64;
            } else if (f[1] == '3' && f[2] == '2') {
                f += 3;
                s.size = Size::Int32;
            } else {
                ++f;
                s.size = Size::Ptr;
            }
        }
        const C conv = *f;
        if (!conv) {
            // A format that ends inside a conversion: keep the text as written.
            out.append(start, f);
            break;
        }
        ++f;
        std::string field;
        switch (static_cast<wchar_t>(conv)) {
            case 'd':
            case 'i': {
                long long v = src.Signed(s.size);
                field = CFormat(BuildSpec(s, "ll", 'd'), v);
                AppendAscii(out, field.data(), field.size());
                continue;
            }
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                unsigned long long v = src.Unsigned(s.size);
                field = CFormat(BuildSpec(s, "ll", static_cast<char>(conv)), v);
                AppendAscii(out, field.data(), field.size());
                continue;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A': {
                double d = 0;
                long double ld = 0;
                if (src.Float(s.size == Size::LongDouble, d, ld))
                    field = CFormat(BuildSpec(s, "L", static_cast<char>(conv)), ld);
                else
                    field = CFormat(BuildSpec(s, "", static_cast<char>(conv)), d);
                AppendAscii(out, field.data(), field.size());
                continue;
            }
            case 'p': {
                // Microsoft prints pointers as full-width upper-case hex.
                const void* p = src.Pointer();
                char buf[32];
                int n = std::snprintf(buf, sizeof(buf), "%0*llX", static_cast<int>(2 * sizeof(void*)),
                                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
                std::basic_string<C> text;
                AppendAscii(text, buf, static_cast<size_t>(n));
                Spec padding = s;
                padding.zero = false;
                Pad(out, text, padding);
                continue;
            }
            case 'n':
                (void)src.Pointer();
                continue;
            case 'c':
            case 'C': {
                // Which width the character has: 'c' is the format's own, 'C' the other.
                bool wideArg = (conv == 'c') == kWide;
                if (s.size == Size::Short) wideArg = false;
                if (s.size == Size::Long || s.size == Size::Wide) wideArg = true;
                int v = src.Char();
                std::basic_string<C> text;
                if (wideArg) {
                    wchar_t w = static_cast<wchar_t>(v);
                    text = FromWide<C>(&w, 1);
                } else {
                    char ch = static_cast<char>(v);
                    text = WidenOrNarrow<C>(&ch, 1);
                }
                Pad(out, text, s);
                continue;
            }
            case 's':
            case 'S': {
                bool wideArg = (conv == 's') == kWide;
                if (s.size == Size::Short) wideArg = false;
                if (s.size == Size::Long || s.size == Size::Wide) wideArg = true;
                std::basic_string<C> text = src.String(wideArg, s.precision);
                Pad(out, text, s);
                continue;
            }
            default:
                // Not a conversion this formatter knows: keep the text as written.
                out.append(start, f);
                continue;
        }
    }
}

}  // namespace

void FormatAppendV(std::wstring& out, const wchar_t* format, va_list args) {
    VaSource<wchar_t> src(args);
    FormatImpl(out, format, src);
}

void FormatAppendV(std::string& out, const char* format, va_list args) {
    VaSource<char> src(args);
    FormatImpl(out, format, src);
}

void FormatTypedAppend(std::wstring& out, const wchar_t* format, const FormatValue* args, size_t count) {
    TypedSource<wchar_t> src(args, count);
    FormatImpl(out, format, src);
}

void FormatTypedAppend(std::string& out, const char* format, const FormatValue* args, size_t count) {
    TypedSource<char> src(args, count);
    FormatImpl(out, format, src);
}

std::wstring FormatV(const wchar_t* format, va_list args) {
    std::wstring out;
    FormatAppendV(out, format, args);
    return out;
}

std::string FormatV(const char* format, va_list args) {
    std::string out;
    FormatAppendV(out, format, args);
    return out;
}


}  // namespace plat
