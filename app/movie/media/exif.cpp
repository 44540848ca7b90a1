// CExif (see exif.h).
#include "app/movie/media/exif.h"

#include <cstring>
#include <ctime>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/imaging/gdiplus.h"
#include "platform/kernel/fileapi.h"

namespace {

constexpr Gdiplus::PROPID kShootingDateTag = 0x9003;
// "YYYY:MM:DD HH:MM:SS" and its terminating zero.
constexpr int kDateTimeBytes = 20;
// Counted without the terminating zero. The cap also bounds every part at 20 characters, which is
// why 21-character output buffers are enough for the unchecked copies in SplitDateTime.
constexpr size_t kMaxTextChars = 20;

// Splits at ':' and ' ', skipping empty parts.
template <class Char>
std::vector<std::basic_string<Char>> SplitParts(const std::basic_string<Char>& text) {
    // "2004:05:06 07:08:09" gives six parts, and a space-padded "2004:05: 6" still gives "6" as
    // its third part.
    std::vector<std::basic_string<Char>> parts;
    std::basic_string<Char> part;
    for (Char c : text) {
        if (c == Char(':') || c == Char(' ')) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    // The last part has no separator after it, so it is added here.
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// The decimal digits at the start of `part`; false when it does not start with one (a sign
// or other text) or the number is absurdly long.
bool ParseNumber(const std::string& part, int* value) {
    int v = 0;
    size_t digits = 0;
    for (char c : part) {
        if (c < '0' || c > '9') break;
        // Nine digits give at most 999999999, which an int holds, so the multiplication cannot
        // overflow.
        if (++digits > 9) return false;
        v = v * 10 + (c - '0');
    }
    // Text after the digits is ignored: "09Z" gives 9, while "-9" has no leading digit and fails.
    if (digits == 0) return false;
    *value = v;
    return true;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

int CExif::ReadShootingDate(LPCWSTR path, BYTE* buffer, int size) {
    if (!path) return 0;
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    std::unique_ptr<Gdiplus::Image> image(new (std::nothrow) Gdiplus::Image(path, FALSE));
    if (!image) return -1;
    const UINT itemSize = image->GetPropertyItemSize(kShootingDateTag);
    if (itemSize == 0) return 0;
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[itemSize]);
    if (!block) return -1;
    // The item's value pointer refers into this same block, so the block must live until the bytes
    // are copied.
    auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(block.get());
    if (image->GetPropertyItem(kShootingDateTag, itemSize, item) == Gdiplus::Ok && buffer && size > 0) {
        size_t n = item->length;
        if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
        if (item->value && n) std::memcpy(buffer, item->value, n);
    }
    // This is the item's full size, not the number of bytes copied, so it can exceed `size`.
    return static_cast<int>(itemSize);
}

BOOL CExif::GetShootingTime(LPCWSTR path, __int64* time) {
    if (!path || !time) return FALSE;
    // One byte more than is passed on, and zeroed, so the text is terminated even if all 20 bytes
    // read are non-zero.
    char text[kDateTimeBytes + 1] = {};
    if (ReadShootingDate(path, reinterpret_cast<BYTE*>(text), kDateTimeBytes) <= 0) return FALSE;
    const auto parts = SplitParts(std::string(text));
    if (parts.size() < 6) return FALSE;
    int v[6];
    for (int i = 0; i < 6; ++i)
        if (!ParseNumber(parts[static_cast<size_t>(i)], &v[i])) return FALSE;
    const int year = v[0], month = v[1], day = v[2], hour = v[3], minute = v[4], second = v[5];
    static constexpr int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The hour, minute and second need no lower check because ParseNumber accepts no sign.
    if (year <= 1900 || month < 1 || month > 12 || hour > 23 || minute >= 60 || second > 59) return FALSE;
    if (day < 1 || day > kMonthDays[month - 1]) return FALSE;
    // The table allows 29 days in every February; this narrows it, so 2000-02-29 passes and
    // 2100-02-29 fails.
    if (month == 2 && day == 29 && !IsLeapYear(year)) return FALSE;

    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Noon in July in a zone one hour ahead of UTC becomes 11:00 UTC, whether or not summer time
    // was in force.
    tm.tm_isdst = 0;  // standard time
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return FALSE;
    *time = static_cast<__int64>(t);
    return TRUE;
}

bool CExif::SplitDateTime(LPCSTR text, LPWSTR year, LPWSTR month, LPWSTR day, LPWSTR hour, LPWSTR minute,
                          LPWSTR second) {
    std::wstring wide;
    if (text && *text) {
        const int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);  // with the zero
        // `needed` is 0 when the conversion fails and counts the zero otherwise: the usual
        // 19-character text gives 20.
        if (needed >= 2 && static_cast<size_t>(needed - 1) <= kMaxTextChars) {
            std::vector<wchar_t> buffer(static_cast<size_t>(needed));
            if (MultiByteToWideChar(CP_ACP, 0, text, -1, buffer.data(), needed) == needed)
                wide.assign(buffer.data());
        }
    }
    if (wide.empty()) return false;
    const auto parts = SplitParts(wide);
    LPWSTR outputs[6] = {year, month, day, hour, minute, second};
    // Parts after the sixth are dropped. A text of separators alone writes nothing yet still
    // returns true.
    for (size_t i = 0; i < 6 && i < parts.size(); ++i)
        if (outputs[i]) std::wcscpy(outputs[i], parts[i].c_str());
    return true;
}
