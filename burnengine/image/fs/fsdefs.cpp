#include "burnengine/image/fs/fsdefs.h"

#include <cstring>

#include "platform/base/codepage.h"

namespace fs {

size_t AnsiCharBytes(const char* p) {
    if (!p || !*p) return 0;
    // A byte below 0x80 is one character in every code page the layer uses (932 and UTF-8),
    // which the names of most trees are made of: no look-up of the code page for it.
    if (static_cast<unsigned char>(*p) < 0x80) return 1;
    const char* next = CharNextA(p);
    return next > p ? static_cast<size_t>(next - p) : 1;
}

void ToUpperSbcs(char* text, size_t length) {
    if (!text) return;
    size_t i = 0;
    while (i < length && text[i]) {
        size_t n = AnsiCharBytes(text + i);
        if (n == 1 && text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
        i += n;
    }
}

std::string UpperSbcs(const std::string& text) {
    std::string out = text;
    ToUpperSbcs(out.data(), out.size());
    return out;
}

int EndsWithSbcs(const char* text, const char* suffix) {
    if (!text || !suffix) return 0;
    size_t tl = std::strlen(text), sl = std::strlen(suffix);
    if (tl < sl) return 0;
    // The suffix must start on a character boundary of the text.
    size_t at = tl - sl, i = 0;
    while (i < at) i += AnsiCharBytes(text + i);
    if (i != at) return 0;
    return std::memcmp(text + at, suffix, sl) == 0 ? 1 : 0;
}

}  // namespace fs
