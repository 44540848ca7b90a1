#include "app/ui/ui_util.h"

#include <gtest/gtest.h>

TEST(ParseHexW, ReadsLastEightCharactersWithNonDigitsAsZero)
{
    struct Case { const WCHAR* text; DWORD expected; };
    const Case cases[] = {
        {L"", 0},
        {L"0", 0},
        {L"1A", 0x1A},
        {L"ff", 0xFF},
        {L"DeadBeef", 0xDEADBEEF},
        {L"123456789", 0x23456789},   // nine digits: the leftmost is ignored
        {L"1G3", 0x103},              // 'G' is a zero digit in its place
        {L"zzzzzzzz12345678", 0x12345678},
        {L"x1", 0x01},
        {L"\x0141" L"1", 0xA1},       // U+0141: its low byte 0x41 is the digit A
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseHexW(c.text), c.expected) << "text index " << (&c - cases);
        EXPECT_EQ(ParseHexNumber(c.text), c.expected);
    }
    EXPECT_EQ(ParseHexW(nullptr), 0u);
}
