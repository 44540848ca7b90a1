// The one printf-style formatter of the platform layer, with Microsoft's conventions:
// in a wide format "%s" and "%c" take wide arguments and "%S"/"%hs"/"%hc" narrow ones;
// in a narrow format "%s" is narrow and "%S"/"%ls"/"%ws" wide. "%I64d", "%I32d", "%Id"
// (pointer-sized), "%lld", "%zd" are understood; "%ld" is 32 bits as on Windows. Narrow
// strings inside a wide result (and the reverse) convert through the ANSI code page.
// "%n" writes nothing (the Microsoft runtime refuses it too).
//
// The template helpers (plat::Format, CString::Format, sprintf_s, ...) know each
// argument's type: a CString may be handed straight to Format as MFC code does, and a
// string of the other character type converts instead of being misread.
#pragma once

#include <cstdarg>
#include <string>
#include <type_traits>

namespace plat {

void FormatAppendV(std::wstring& out, const wchar_t* format, va_list args);
void FormatAppendV(std::string& out, const char* format, va_list args);
std::wstring FormatV(const wchar_t* format, va_list args);
std::string FormatV(const char* format, va_list args);

// One argument of the typed formatter. The template helpers below record each argument
// with its real type, so a string given for "%s" prints correctly whichever character
// type it has, a missing argument prints as 0 or "(null)", and nothing is read past
// the arguments that were passed.
struct FormatValue {
    enum Kind { None, Signed, Unsigned, Double, LongDouble, Narrow, Wide, Pointer } kind = None;
    long long i = 0;
    unsigned long long u = 0;
    double d = 0;
    long double ld = 0;
    const char* narrow = nullptr;
    const wchar_t* wide = nullptr;
    const void* pointer = nullptr;
};

void FormatTypedAppend(std::wstring& out, const wchar_t* format, const FormatValue* args, size_t count);
void FormatTypedAppend(std::string& out, const char* format, const FormatValue* args, size_t count);

template <class T>
inline FormatValue MakeFormatValue(const T& value) {
    FormatValue v;
    using U = std::decay_t<T>;
    if constexpr (requires { value.GetString(); }) {
        return MakeFormatValue(value.GetString());
    } else if constexpr (requires { value.c_str(); }) {
        return MakeFormatValue(value.c_str());
    } else if constexpr (std::is_array_v<T>) {
        return MakeFormatValue(static_cast<const std::remove_extent_t<T>*>(value));
    } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*> ||
                         std::is_same_v<U, const unsigned char*> || std::is_same_v<U, unsigned char*> ||
                         std::is_same_v<U, const signed char*> || std::is_same_v<U, signed char*>) {
        v.kind = FormatValue::Narrow;
        v.narrow = reinterpret_cast<const char*>(value);
    } else if constexpr (std::is_same_v<U, const wchar_t*> || std::is_same_v<U, wchar_t*>) {
        v.kind = FormatValue::Wide;
        v.wide = value;
    } else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) {
        v.kind = FormatValue::Pointer;
        v.pointer = reinterpret_cast<const void*>(value);
    } else if constexpr (std::is_enum_v<U>) {
        return MakeFormatValue(static_cast<std::underlying_type_t<U>>(value));
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
        v.kind = FormatValue::Signed;
        v.i = static_cast<long long>(value);
    } else if constexpr (std::is_integral_v<U>) {
        v.kind = FormatValue::Unsigned;
        v.u = static_cast<unsigned long long>(value);
    } else if constexpr (std::is_same_v<U, long double>) {
        v.kind = FormatValue::LongDouble;
        v.ld = value;
    } else if constexpr (std::is_floating_point_v<U>) {
        v.kind = FormatValue::Double;
        v.d = static_cast<double>(value);
    } else {
        static_assert(std::is_pointer_v<U>, "only numbers, pointers and strings can be formatted");
    }
    return v;
}

template <class C, class... A>
inline std::basic_string<C> Format(const C* format, const A&... args) {
    std::basic_string<C> out;
    if constexpr (sizeof...(A) == 0) {
        FormatTypedAppend(out, format, nullptr, 0);
    } else {
        const FormatValue values[] = {MakeFormatValue(args)...};
        FormatTypedAppend(out, format, values, sizeof...(A));
    }
    return out;
}

template <class C, class... A>
inline void AppendFormat(std::basic_string<C>& out, const C* format, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        FormatTypedAppend(out, format, nullptr, 0);
    } else {
        const FormatValue values[] = {MakeFormatValue(args)...};
        FormatTypedAppend(out, format, values, sizeof...(A));
    }
}

}  // namespace plat
