#include "app/ui/ui_util.h"

#include <cwchar>

DWORD ParseHexW(const WCHAR* text)
{
    if (text == nullptr)
        return 0;
    size_t len = wcslen(text);
    size_t count = len < 8 ? len : 8;
    DWORD value = 0;
    for (size_t i = 0; i < count; ++i) {
        // i counts from the last character (lowest four bits) leftwards.
        unsigned char c = static_cast<unsigned char>(text[len - 1 - i] & 0xFF);
        DWORD digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        value |= digit << (4 * i);
    }
    return value;
}

DWORD ParseHexNumber(const WCHAR* text)
{
    return ParseHexW(text);
}
