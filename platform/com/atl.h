// ATL-style smart holders: CComPtr, CComQIPtr, CComBSTR and CComVariant.
#pragma once

#include <memory>

#include "platform/com/oleauto.h"

template <class T>
class CComPtr {
public:
    CComPtr() : p(nullptr) {}
    CComPtr(T* lp) : p(lp) {
        if (p) p->AddRef();
    }
    CComPtr(const CComPtr& other) : CComPtr(other.p) {}
    CComPtr(CComPtr&& other) noexcept : p(other.p) { other.p = nullptr; }
    ~CComPtr() {
        if (p) p->Release();
    }
    CComPtr& operator=(T* lp) {
        if (lp) lp->AddRef();
        if (p) p->Release();
        p = lp;
        return *this;
    }
    CComPtr& operator=(const CComPtr& other) { return *this = other.p; }
    CComPtr& operator=(CComPtr&& other) noexcept {
        if (this != &other) {
            if (p) p->Release();
            p = other.p;
            other.p = nullptr;
        }
        return *this;
    }
    operator T*() const { return p; }
    T& operator*() const { return *p; }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    bool operator!() const { return p == nullptr; }
    bool operator==(T* other) const { return p == other; }

    void Release() {
        T* old = p;
        if (old) {
            p = nullptr;
            old->Release();
        }
    }
    void Attach(T* lp) {
        if (p) p->Release();
        p = lp;
    }
    T* Detach() {
        T* old = p;
        p = nullptr;
        return old;
    }
    HRESULT CopyTo(T** pp) const {
        if (!pp) return E_POINTER;
        *pp = p;
        if (p) p->AddRef();
        return S_OK;
    }
    HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) {
        return ::CoCreateInstance(clsid, outer, context, __uuidof(T), reinterpret_cast<void**>(&p));
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp) const {
        return p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
    }

    T* p;
};

template <class T>
class CComQIPtr : public CComPtr<T> {
public:
    CComQIPtr() {}
    CComQIPtr(T* lp) : CComPtr<T>(lp) {}
    CComQIPtr(IUnknown* lp) {
        if (lp) lp->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&this->p));
    }
    CComQIPtr& operator=(IUnknown* lp) {
        T* next = nullptr;
        if (lp) lp->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&next));
        this->Attach(next);
        return *this;
    }
};

class CComBSTR {
public:
    CComBSTR() : m_str(nullptr) {}
    CComBSTR(const OLECHAR* text) : m_str(text ? SysAllocString(text) : nullptr) {}
    CComBSTR(int length, const OLECHAR* text) : m_str(SysAllocStringLen(text, length)) {}
    CComBSTR(const CComBSTR& other) : m_str(other.Copy()) {}
    CComBSTR(CComBSTR&& other) noexcept : m_str(other.m_str) { other.m_str = nullptr; }
    ~CComBSTR() { SysFreeString(m_str); }
    CComBSTR& operator=(const OLECHAR* text) {
        BSTR next = text ? SysAllocString(text) : nullptr;
        SysFreeString(m_str);
        m_str = next;
        return *this;
    }
    CComBSTR& operator=(const CComBSTR& other) {
        if (this != std::addressof(other)) {
            BSTR next = other.Copy();
            SysFreeString(m_str);
            m_str = next;
        }
        return *this;
    }
    CComBSTR& operator=(CComBSTR&& other) noexcept {
        if (this != std::addressof(other)) {
            SysFreeString(m_str);
            m_str = other.m_str;
            other.m_str = nullptr;
        }
        return *this;
    }
    operator BSTR() const { return m_str; }
    BSTR* operator&() { return &m_str; }
    bool operator!() const { return m_str == nullptr; }
    unsigned int Length() const { return SysStringLen(m_str); }
    BSTR Copy() const { return m_str ? SysAllocStringLen(m_str, SysStringLen(m_str)) : nullptr; }
    HRESULT CopyTo(BSTR* out) const {
        if (!out) return E_POINTER;
        *out = Copy();
        return (*out || !m_str) ? S_OK : E_OUTOFMEMORY;
    }
    void Attach(BSTR s) {
        SysFreeString(m_str);
        m_str = s;
    }
    BSTR Detach() {
        BSTR s = m_str;
        m_str = nullptr;
        return s;
    }
    void Empty() {
        SysFreeString(m_str);
        m_str = nullptr;
    }
    HRESULT Append(const OLECHAR* text, int length);
    HRESULT Append(const OLECHAR* text);
    CComBSTR& operator+=(const OLECHAR* text) {
        Append(text);
        return *this;
    }
    bool operator==(const OLECHAR* text) const;
    bool operator!=(const OLECHAR* text) const { return !(*this == text); }

    BSTR m_str;
};

class CComVariant : public VARIANT {
public:
    CComVariant() { VariantInit(this); }
    CComVariant(const VARIANT& other) {
        VariantInit(this);
        VariantCopy(this, &other);
    }
    CComVariant(const CComVariant& other) : CComVariant(static_cast<const VARIANT&>(other)) {}
    CComVariant(const OLECHAR* text) {
        VariantInit(this);
        vt = VT_BSTR;
        bstrVal = SysAllocString(text ? text : L"");
    }
    CComVariant(bool value) {
        VariantInit(this);
        vt = VT_BOOL;
        boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    }
    CComVariant(int value, VARTYPE type = VT_I4) {
        VariantInit(this);
        vt = type;
        if (type == VT_I2) iVal = static_cast<SHORT>(value);
        else lVal = value;
    }
    CComVariant(unsigned int value) {
        VariantInit(this);
        vt = VT_UI4;
        ulVal = value;
    }
    CComVariant(LONGLONG value) {
        VariantInit(this);
        vt = VT_I8;
        llVal = value;
    }
    CComVariant(float value) {
        VariantInit(this);
        vt = VT_R4;
        fltVal = value;
    }
    CComVariant(double value) {
        VariantInit(this);
        vt = VT_R8;
        dblVal = value;
    }
    CComVariant(IUnknown* unknown) {
        VariantInit(this);
        vt = VT_UNKNOWN;
        punkVal = unknown;
        if (punkVal) punkVal->AddRef();
    }
    CComVariant(IDispatch* dispatch) {
        VariantInit(this);
        vt = VT_DISPATCH;
        pdispVal = dispatch;
        if (pdispVal) pdispVal->AddRef();
    }
    ~CComVariant() { VariantClear(this); }
    CComVariant& operator=(const CComVariant& other) {
        if (this != &other) VariantCopy(this, &other);
        return *this;
    }
    CComVariant& operator=(const VARIANT& other) {
        if (this != &other) VariantCopy(this, &other);
        return *this;
    }
    HRESULT Clear() { return VariantClear(this); }
    HRESULT Copy(const VARIANT* src) { return VariantCopy(this, src); }
    HRESULT ChangeType(VARTYPE type, const VARIANT* src = nullptr) {
        return VariantChangeType(this, src ? src : this, 0, type);
    }
    HRESULT Detach(VARIANT* dest) {
        if (!dest) return E_POINTER;
        VariantClear(dest);
        *dest = *static_cast<VARIANT*>(this);
        vt = VT_EMPTY;
        return S_OK;
    }
};
