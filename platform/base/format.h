// The one printf-style formatter of the platform layer, with Microsoft's conventions:
// in a wide format "%s" and "%c" take wide arguments and "%S"/"%hs"/"%hc" narrow ones;
// in a narrow format "%s" is narrow and "%S"/"%ls"/"%ws" wide. "%I64d", "%I32d", "%Id"
// (pointer-sized), "%lld", "%zd" are understood; "%ld" is 32 bits as on Windows. Narrow
// strings inside a wide result (and the reverse) convert through the ANSI code page.
// "%n" writes nothing (the Microsoft runtime refuses it too).
//
// CString, CStringA and std::basic_string arguments of the template helpers pass as their
// character pointers, so MFC's habit of handing a CString straight to Format works.
#pragma once

#include <cstdarg>
#include <string>
#include <type_traits>

namespace plat {

void FormatAppendV(std::wstring& out, const wchar_t* format, va_list args);
void FormatAppendV(std::string& out, const char* format, va_list args);
std::wstring FormatV(const wchar_t* format, va_list args);
std::string FormatV(const char* format, va_list args);

// Turns a string object into the pointer the C variadic formatter expects; every
// other argument passes unchanged.
template <class T>
inline auto FormatArg(const T& value) {
    if constexpr (requires { value.GetString(); }) {
        return value.GetString();
    } else if constexpr (requires { value.c_str(); }) {
        return value.c_str();
    } else {
        return value;
    }
}

namespace detail {
std::wstring FormatC(const wchar_t* format, ...);
std::string FormatC(const char* format, ...);
}  // namespace detail

template <class C, class... A>
inline std::basic_string<C> Format(const C* format, const A&... args) {
    static_assert((std::is_trivially_copyable_v<decltype(FormatArg(args))> && ...),
                  "only scalars, pointers and strings can be formatted");
    return detail::FormatC(format, FormatArg(args)...);
}

}  // namespace plat
