#include <gtest/gtest.h>

#include <cmath>

#include "platform/base/text.h"
#include "platform/com/atl.h"

namespace {

struct Conversion {
    CComVariant from;
    VARTYPE to;
    HRESULT expected;
    const wchar_t* asText;  // the result converted to a string, when it succeeds
};

TEST(Variant, ChangeTypeTable) {
    const Conversion cases[] = {
        {CComVariant(L"42"), VT_I4, S_OK, L"42"},
        {CComVariant(L"  -17 "), VT_I2, S_OK, L"-17"},
        {CComVariant(L"4294967295"), VT_UI4, S_OK, L"4294967295"},
        {CComVariant(L"4294967296"), VT_UI4, DISP_E_OVERFLOW, nullptr},
        {CComVariant(L"-1"), VT_UI4, DISP_E_OVERFLOW, nullptr},
        {CComVariant(L"40000"), VT_I2, DISP_E_OVERFLOW, nullptr},
        {CComVariant(L"9223372036854775807"), VT_I8, S_OK, L"9223372036854775807"},
        {CComVariant(L"2.5"), VT_I4, S_OK, L"2"},    // halves round to even
        {CComVariant(L"3.5"), VT_I4, S_OK, L"4"},
        {CComVariant(L"1.25"), VT_R8, S_OK, L"1.25"},
        {CComVariant(L"1e3"), VT_R4, S_OK, L"1000"},
        {CComVariant(L"abc"), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {CComVariant(L"12abc"), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {CComVariant(L""), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {CComVariant(L"nan"), VT_R8, DISP_E_TYPEMISMATCH, nullptr},
        {CComVariant(L"True"), VT_BOOL, S_OK, L"-1"},
        {CComVariant(L"false"), VT_BOOL, S_OK, L"0"},
        {CComVariant(L"7"), VT_BOOL, S_OK, L"-1"},
        {CComVariant(L"maybe"), VT_BOOL, DISP_E_TYPEMISMATCH, nullptr},
        {CComVariant(123), VT_BSTR, S_OK, L"123"},
        {CComVariant(0.1), VT_BSTR, S_OK, L"0.1"},
        {CComVariant(true), VT_I4, S_OK, L"-1"},
        {CComVariant(1.0e10), VT_I4, DISP_E_OVERFLOW, nullptr},
        {CComVariant(1.0e300), VT_R4, DISP_E_OVERFLOW, nullptr},
        {CComVariant(static_cast<unsigned int>(4000000000u)), VT_I8, S_OK, L"4000000000"},
        {CComVariant(), VT_I4, S_OK, L"0"},
        {CComVariant(), VT_BSTR, S_OK, L""},
        {CComVariant(L"5"), VT_UNKNOWN, DISP_E_TYPEMISMATCH, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "vt " << c.from.vt << " -> " << c.to);
        CComVariant out(L"untouched");
        HRESULT hr = VariantChangeType(&out, &c.from, 0, c.to);
        EXPECT_EQ(hr, c.expected);
        if (FAILED(hr)) {
            // A failed conversion leaves the destination as it was.
            ASSERT_EQ(out.vt, VT_BSTR);
            EXPECT_STREQ(out.bstrVal, L"untouched");
            continue;
        }
        EXPECT_EQ(out.vt, c.to);
        CComVariant text;
        ASSERT_EQ(VariantChangeType(&text, &out, 0, VT_BSTR), S_OK);
        EXPECT_STREQ(text.bstrVal, c.asText);
    }
}

TEST(Variant, InPlaceBoolTextAndBadTypes) {
    CComVariant v(L"  12 ");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 12);

    CComVariant b(true), text;
    ASSERT_EQ(VariantChangeType(&text, &b, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
    EXPECT_STREQ(text.bstrVal, L"True");

    VARIANT bad;
    VariantInit(&bad);
    bad.vt = 0x7F;
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
    CComVariant out;
    EXPECT_EQ(VariantChangeType(&out, &v, 0, 0x7F), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantChangeType(nullptr, &v, 0, VT_I4), E_INVALIDARG);
}

TEST(Variant, CopyOwnsStringsAndReferences) {
    CComVariant a(L"text");
    CComVariant b = a;
    EXPECT_NE(a.bstrVal, b.bstrVal);
    EXPECT_STREQ(b.bstrVal, L"text");
    a.Clear();
    EXPECT_EQ(a.vt, VT_EMPTY);
    EXPECT_STREQ(b.bstrVal, L"text");

    VARIANT raw;
    VariantInit(&raw);
    EXPECT_EQ(b.Detach(&raw), S_OK);
    EXPECT_EQ(b.vt, VT_EMPTY);
    EXPECT_EQ(raw.vt, VT_BSTR);
    VariantClear(&raw);
}

}  // namespace
