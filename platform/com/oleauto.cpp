#include "platform/com/oleauto.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <limits>
#include <string>

#include "platform/base/text.h"
#include "platform/com/atl.h"

// ---- BSTR ----
// Layout: [uint32 byte count][characters][terminator]; the BSTR points at the characters.

namespace {

uint32_t* Prefix(BSTR s) { return reinterpret_cast<uint32_t*>(s) - 1; }

BSTR AllocBytes(const void* data, UINT bytes) {
    if (bytes > 0x7FFFFFF0u) return nullptr;
    const size_t total = sizeof(uint32_t) + bytes + sizeof(OLECHAR) * 2;
    auto* block = static_cast<uint32_t*>(std::malloc(total));
    if (!block) return nullptr;
    block[0] = bytes;
    auto* chars = reinterpret_cast<char*>(block + 1);
    if (data) std::memcpy(chars, data, bytes);
    else std::memset(chars, 0, bytes);
    std::memset(chars + bytes, 0, sizeof(OLECHAR) * 2);
    return reinterpret_cast<BSTR>(block + 1);
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz) return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(wcslen(psz)));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    if (ui > 0x7FFFFFF0u / sizeof(OLECHAR)) return nullptr;
    return AllocBytes(strIn, static_cast<UINT>(ui * sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(const char* psz, UINT len) { return AllocBytes(psz, len); }

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
    if (!pbstr) return FALSE;
    // The source may lie inside the old string, so allocate before freeing.
    BSTR next = SysAllocStringLen(psz, len);
    if (!next) return FALSE;
    SysFreeString(*pbstr);
    *pbstr = next;
    return TRUE;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (!pbstr) return FALSE;
    if (!psz) {
        SysFreeString(*pbstr);
        *pbstr = nullptr;
        return TRUE;
    }
    return SysReAllocStringLen(pbstr, psz, static_cast<UINT>(wcslen(psz)));
}

void SysFreeString(BSTR s) {
    if (s) std::free(Prefix(s));
}

UINT SysStringByteLen(BSTR s) { return s ? *Prefix(s) : 0; }
UINT SysStringLen(BSTR s) { return s ? *Prefix(s) / sizeof(OLECHAR) : 0; }

// ---- CComBSTR ----

HRESULT CComBSTR::Append(const OLECHAR* text, int length) {
    if (length < 0 || (length > 0 && !text)) return E_INVALIDARG;
    const UINT old = Length();
    BSTR next = SysAllocStringLen(nullptr, old + static_cast<UINT>(length));
    if (!next) return E_OUTOFMEMORY;
    if (old) std::memcpy(next, m_str, old * sizeof(OLECHAR));
    if (length) std::memcpy(next + old, text, static_cast<size_t>(length) * sizeof(OLECHAR));
    SysFreeString(m_str);
    m_str = next;
    return S_OK;
}

HRESULT CComBSTR::Append(const OLECHAR* text) {
    return text ? Append(text, static_cast<int>(wcslen(text))) : S_OK;
}

bool CComBSTR::operator==(const OLECHAR* text) const {
    if (!m_str || !text) return (!m_str || !*m_str) && (!text || !*text);
    return wcscmp(m_str, text) == 0;
}

// ---- VARIANT ----

void VariantInit(VARIANTARG* v) {
    if (!v) return;
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->llVal = 0;
}

namespace {

bool IsSupportedType(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
        case VT_DATE: case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN:
        case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT:
        case VT_UINT:
            return true;
        default:
            return false;
    }
}

}  // namespace

HRESULT VariantClear(VARIANTARG* v) {
    if (!v) return E_INVALIDARG;
    if (!(v->vt & VT_BYREF)) {
        switch (v->vt) {
            case VT_BSTR:
                SysFreeString(v->bstrVal);
                break;
            case VT_UNKNOWN:
                if (v->punkVal) v->punkVal->Release();
                break;
            case VT_DISPATCH:
                if (v->pdispVal) v->pdispVal->Release();
                break;
            default:
                if (!IsSupportedType(v->vt)) return DISP_E_BADVARTYPE;
        }
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (dest == src) return S_OK;
    if (!(src->vt & VT_BYREF) && !IsSupportedType(src->vt)) return DISP_E_BADVARTYPE;
    VARIANT copy = *src;
    if (src->vt == VT_BSTR && src->bstrVal) {
        copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
        src->punkVal->AddRef();
    }
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) {
        VARIANT undo = copy;
        VariantClear(&undo);
        return hr;
    }
    *dest = copy;
    return S_OK;
}

namespace {

// A value on its way between two types: an integer, a real, or text.
struct Value {
    enum Kind { Integer, Unsigned, Real, Text, Empty } kind = Empty;
    long long i = 0;
    unsigned long long u = 0;
    double r = 0;
    std::wstring text;
};

HRESULT ParseText(const std::wstring& raw, VARTYPE target, Value* out) {
    // Trim spaces the way a user typing a number would leave them.
    size_t b = 0, e = raw.size();
    while (b < e && iswspace(raw[b])) ++b;
    while (e > b && iswspace(raw[e - 1])) --e;
    std::wstring s = raw.substr(b, e - b);
    if (s.empty()) return DISP_E_TYPEMISMATCH;
    if (target == VT_BOOL) {
        if (plat::CompareNoCaseAscii(s, L"true") == 0) {
            out->kind = Value::Integer;
            out->i = -1;
            return S_OK;
        }
        if (plat::CompareNoCaseAscii(s, L"false") == 0) {
            out->kind = Value::Integer;
            out->i = 0;
            return S_OK;
        }
    }
    std::string narrow = plat::WideToUtf8(s);
    const char* begin = narrow.c_str();
    char* end = nullptr;
    errno = 0;
    if (target == VT_R4 || target == VT_R8 || target == VT_DATE || target == VT_CY) {
        // Only decimal notation; "inf", "nan" and hex floats are not numbers here.
        for (char c : narrow)
            if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
                  c == 'e' || c == 'E'))
                return DISP_E_TYPEMISMATCH;
        double d = std::strtod(begin, &end);
        if (end == begin || *end) return DISP_E_TYPEMISMATCH;
        if (errno == ERANGE && std::isinf(d)) return DISP_E_OVERFLOW;
        out->kind = Value::Real;
        out->r = d;
        return S_OK;
    }
    // Integers: a decimal number; a fraction is rounded as a real would be.
    bool digitsOnly = true;
    for (size_t k = 0; k < narrow.size(); ++k) {
        char c = narrow[k];
        if (!(std::isdigit(static_cast<unsigned char>(c)) || (k == 0 && (c == '-' || c == '+'))))
            digitsOnly = false;
    }
    if (digitsOnly) {
        if (narrow[0] == '-') {
            long long v = std::strtoll(begin, &end, 10);
            if (end == begin || *end) return DISP_E_TYPEMISMATCH;
            if (errno == ERANGE) return DISP_E_OVERFLOW;
            out->kind = Value::Integer;
            out->i = v;
        } else {
            unsigned long long v = std::strtoull(begin, &end, 10);
            if (end == begin || *end) return DISP_E_TYPEMISMATCH;
            if (errno == ERANGE) return DISP_E_OVERFLOW;
            out->kind = Value::Unsigned;
            out->u = v;
        }
        return S_OK;
    }
    Value real;
    HRESULT hr = ParseText(s, VT_R8, &real);
    if (FAILED(hr)) return hr;
    *out = real;
    return S_OK;
}

HRESULT ReadValue(const VARIANT& v, VARTYPE target, Value* out) {
    switch (v.vt) {
        case VT_EMPTY: out->kind = Value::Integer; out->i = 0; return S_OK;
        case VT_I1: out->kind = Value::Integer; out->i = v.cVal; return S_OK;
        case VT_I2: out->kind = Value::Integer; out->i = v.iVal; return S_OK;
        case VT_I4: case VT_INT: case VT_ERROR: out->kind = Value::Integer; out->i = v.lVal; return S_OK;
        case VT_I8: out->kind = Value::Integer; out->i = v.llVal; return S_OK;
        case VT_UI1: out->kind = Value::Unsigned; out->u = v.bVal; return S_OK;
        case VT_UI2: out->kind = Value::Unsigned; out->u = v.uiVal; return S_OK;
        case VT_UI4: case VT_UINT: out->kind = Value::Unsigned; out->u = v.ulVal; return S_OK;
        case VT_UI8: out->kind = Value::Unsigned; out->u = v.ullVal; return S_OK;
        case VT_BOOL: out->kind = Value::Integer; out->i = v.boolVal ? -1 : 0; return S_OK;
        case VT_R4: out->kind = Value::Real; out->r = v.fltVal; return S_OK;
        case VT_R8: case VT_DATE: out->kind = Value::Real; out->r = v.dblVal; return S_OK;
        case VT_CY: out->kind = Value::Real; out->r = static_cast<double>(v.cyVal.int64) / 10000.0; return S_OK;
        case VT_BSTR:
            if (target == VT_BSTR) {
                out->kind = Value::Text;
                out->text.assign(v.bstrVal ? v.bstrVal : L"", SysStringLen(v.bstrVal));
                return S_OK;
            }
            return ParseText(std::wstring(v.bstrVal ? v.bstrVal : L"", SysStringLen(v.bstrVal)), target, out);
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

// Rounds a real to an integer as automation does: halves go to the even neighbour.
bool RealToInteger(double r, long long* out) {
    if (std::isnan(r)) return false;
    double rounded = std::nearbyint(r);
    if (rounded < -9.2233720368547758e18 || rounded >= 9.2233720368547758e18) return false;
    *out = static_cast<long long>(rounded);
    return true;
}

template <class T>
HRESULT ToSigned(const Value& v, T* out) {
    long long i = 0;
    if (v.kind == Value::Integer) i = v.i;
    else if (v.kind == Value::Unsigned) {
        if (v.u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return DISP_E_OVERFLOW;
        i = static_cast<long long>(v.u);
    } else if (v.kind == Value::Real) {
        if (!RealToInteger(v.r, &i)) return DISP_E_OVERFLOW;
    } else {
        return DISP_E_TYPEMISMATCH;
    }
    if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) return DISP_E_OVERFLOW;
    *out = static_cast<T>(i);
    return S_OK;
}

template <class T>
HRESULT ToUnsigned(const Value& v, T* out) {
    unsigned long long u = 0;
    if (v.kind == Value::Unsigned) u = v.u;
    else if (v.kind == Value::Integer) {
        if (v.i < 0) return DISP_E_OVERFLOW;
        u = static_cast<unsigned long long>(v.i);
    } else if (v.kind == Value::Real) {
        long long i = 0;
        if (!RealToInteger(v.r, &i) || i < 0) return DISP_E_OVERFLOW;
        u = static_cast<unsigned long long>(i);
    } else {
        return DISP_E_TYPEMISMATCH;
    }
    if (u > std::numeric_limits<T>::max()) return DISP_E_OVERFLOW;
    *out = static_cast<T>(u);
    return S_OK;
}

double AsReal(const Value& v) {
    if (v.kind == Value::Integer) return static_cast<double>(v.i);
    if (v.kind == Value::Unsigned) return static_cast<double>(v.u);
    return v.r;
}

std::wstring RealText(double d, int digits) {
    wchar_t buffer[64];
    swprintf(buffer, 64, L"%.*G", digits, d);
    return buffer;
}

HRESULT Convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT* out) {
    VariantInit(out);
    if (vt == VT_EMPTY) return S_OK;
    if (vt == VT_NULL) {
        out->vt = VT_NULL;
        return S_OK;
    }
    if (src.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        if (src.vt != VT_UNKNOWN && src.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
        if (!src.punkVal) {
            out->vt = vt;
            return S_OK;
        }
        void* p = nullptr;
        HRESULT hr = src.punkVal->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &p);
        if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
        out->vt = vt;
        out->byref = p;
        return S_OK;
    }
    if (src.vt == VT_UNKNOWN || src.vt == VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    Value v;
    HRESULT hr = ReadValue(src, vt, &v);
    if (FAILED(hr)) return hr;
    switch (vt) {
        case VT_I1: hr = ToSigned<CHAR>(v, &out->cVal); break;
        case VT_I2: hr = ToSigned<SHORT>(v, &out->iVal); break;
        case VT_I4: case VT_INT: case VT_ERROR: hr = ToSigned<LONG>(v, &out->lVal); break;
        case VT_I8: hr = ToSigned<LONGLONG>(v, &out->llVal); break;
        case VT_UI1: hr = ToUnsigned<BYTE>(v, &out->bVal); break;
        case VT_UI2: hr = ToUnsigned<USHORT>(v, &out->uiVal); break;
        case VT_UI4: case VT_UINT: hr = ToUnsigned<ULONG>(v, &out->ulVal); break;
        case VT_UI8: hr = ToUnsigned<ULONGLONG>(v, &out->ullVal); break;
        case VT_R4: {
            double d = AsReal(v);
            if (std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
            out->fltVal = static_cast<float>(d);
            break;
        }
        case VT_R8: case VT_DATE: out->dblVal = AsReal(v); break;
        case VT_CY: {
            double d = AsReal(v) * 10000.0;
            long long i = 0;
            if (!RealToInteger(d, &i)) return DISP_E_OVERFLOW;
            out->cyVal.int64 = i;
            break;
        }
        case VT_BOOL: out->boolVal = AsReal(v) != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
        case VT_BSTR: {
            std::wstring text;
            if (v.kind == Value::Text) text = v.text;
            else if (src.vt == VT_BOOL)
                text = (flags & VARIANT_ALPHABOOL) ? (src.boolVal ? L"True" : L"False")
                                                  : (src.boolVal ? L"-1" : L"0");
            else if (src.vt == VT_EMPTY) text.clear();
            else if (v.kind == Value::Integer) text = std::to_wstring(v.i);
            else if (v.kind == Value::Unsigned) text = std::to_wstring(v.u);
            else text = RealText(v.r, src.vt == VT_R4 ? 7 : 15);
            out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            if (!out->bstrVal) return E_OUTOFMEMORY;
            break;
        }
        default:
            return DISP_E_BADVARTYPE;
    }
    if (FAILED(hr)) return hr;
    out->vt = vt;
    return S_OK;
}

}  // namespace

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    if ((src->vt & VT_BYREF) || !IsSupportedType(src->vt)) return DISP_E_BADVARTYPE;
    if (!IsSupportedType(vt)) return DISP_E_BADVARTYPE;
    VARIANT result;
    if (src->vt == vt) {
        VariantInit(&result);
        HRESULT hr = VariantCopy(&result, src);
        if (FAILED(hr)) return hr;
    } else {
        HRESULT hr = Convert(*src, flags, vt, &result);
        if (FAILED(hr)) return hr;  // the destination is left as it was
    }
    VariantClear(dest);
    *dest = result;
    return S_OK;
}

HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID, USHORT flags, VARTYPE vt) {
    return VariantChangeType(dest, src, flags, vt);
}

// ---- IDispatch helpers ----

namespace plat {

HRESULT DispatchTable::GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const {
    if (!names || !ids) return E_INVALIDARG;
    if (count == 0) return S_OK;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (!names[0]) return DISP_E_UNKNOWNNAME;
    for (size_t m = 0; m < count_; ++m) {
        if (CompareNoCaseAscii(std::wstring_view(names[0]), std::wstring_view(members_[m].name)) == 0) {
            ids[0] = members_[m].id;
            break;
        }
    }
    if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    // Named parameters are not supported: the remaining names stay unknown.
    if (count > 1) hr = DISP_E_UNKNOWNNAME;
    return hr;
}

HRESULT DispatchTable::CollectArguments(const DISPPARAMS* params, WORD flags, VARIANT** args,
                                        UINT capacity, UINT* count) {
    if (!count) return E_INVALIDARG;
    *count = 0;
    if (!params) return S_OK;
    if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
    if (params->cNamedArgs) {
        bool putValue = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && params->cNamedArgs == 1 &&
                        params->rgdispidNamedArgs && params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
        if (!putValue) return DISP_E_NONAMEDARGS;
    }
    if (params->cArgs > capacity) return DISP_E_BADPARAMCOUNT;
    for (UINT i = 0; i < params->cArgs; ++i) args[i] = &params->rgvarg[params->cArgs - 1 - i];
    *count = params->cArgs;
    return S_OK;
}

}  // namespace plat
