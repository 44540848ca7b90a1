// The property setter: named properties whose values change over an object's time, set on
// the object through IDispatch, or read by the render engine for its own sub-objects.
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include "platform/media/timeline_internal.h"

namespace plat::media {

DEFINE_GUID(IID_IPropertySetterSelf, 0x5F4C6D52, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70,
            0xC3, 0x11);

namespace {

double NumberOf(const VARIANT& v, bool* ok) {
    VARIANT d;
    VariantInit(&d);
    *ok = SUCCEEDED(VariantChangeType(&d, const_cast<VARIANT*>(&v), 0, VT_R8));
    double r = *ok ? d.dblVal : 0;
    VariantClear(&d);
    return r;
}

class CPropertySetter : public plat::ComObject<IPropertySetter> {
public:
    ~CPropertySetter() override { ClearProps(); }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IPropertySetterSelf) {
            if (!ppv) return E_POINTER;
            *ppv = this;
            return S_OK;
        }
        return plat::ComObject<IPropertySetter>::QueryInterface(riid, ppv);
    }
    HRESULT CloneProps(IPropertySetter** pp, REFERENCE_TIME start, REFERENCE_TIME stop) override {
        if (!pp) return E_POINTER;
        auto* copy = new (std::nothrow) CPropertySetter();
        if (!copy) return E_OUTOFMEMORY;
        std::lock_guard<std::mutex> l(lock_);
        for (const PropertyCurve& c : curves_) {
            PropertyCurve n{c.name, c.dispID, {}};
            for (const auto& k : c.keys) {
                if (k.rt < start || (stop > start && k.rt > stop)) continue;
                PropertyCurve::Key key{};
                VariantInit(&key.v);
                VariantCopy(&key.v, const_cast<VARIANT*>(&k.v));
                key.rt = k.rt - start;
                key.interp = k.interp;
                n.keys.push_back(key);
            }
            copy->curves_.push_back(std::move(n));
        }
        *pp = copy;
        return S_OK;
    }
    HRESULT AddProp(DEXTER_PARAM param, DEXTER_VALUE* values) override {
        if (!param.Name || param.nValues < 1 || !values) return E_INVALIDARG;
        PropertyCurve c{std::wstring(param.Name, SysStringLen(param.Name)), param.dispID, {}};
        for (LONG i = 0; i < param.nValues; ++i) {
            if (i > 0 && values[i].rt < values[i - 1].rt) {
                for (auto& k : c.keys) VariantClear(&k.v);
                return E_INVALIDARG;
            }
            PropertyCurve::Key key{};
            VariantInit(&key.v);
            VariantCopy(&key.v, &values[i].v);
            key.rt = values[i].rt;
            key.interp = values[i].dwInterp;
            c.keys.push_back(key);
        }
        std::lock_guard<std::mutex> l(lock_);
        for (auto& old : curves_)
            if (old.name == c.name) {
                for (auto& k : old.keys) VariantClear(&k.v);
                old = std::move(c);
                return S_OK;
            }
        curves_.push_back(std::move(c));
        return S_OK;
    }
    HRESULT GetProps(LONG* count, DEXTER_PARAM** params, DEXTER_VALUE** values) override {
        if (!count || !params || !values) return E_POINTER;
        std::lock_guard<std::mutex> l(lock_);
        size_t total = 0;
        for (const auto& c : curves_) total += c.keys.size();
        *count = static_cast<LONG>(curves_.size());
        *params =
            static_cast<DEXTER_PARAM*>(CoTaskMemAlloc(sizeof(DEXTER_PARAM) * (curves_.size() + 1)));
        *values = static_cast<DEXTER_VALUE*>(CoTaskMemAlloc(sizeof(DEXTER_VALUE) * (total + 1)));
        if (!*params || !*values) {
            CoTaskMemFree(*params);
            CoTaskMemFree(*values);
            *params = nullptr;
            *values = nullptr;
            return E_OUTOFMEMORY;
        }
        size_t v = 0;
        for (size_t i = 0; i < curves_.size(); ++i) {
            const auto& c = curves_[i];
            (*params)[i].Name = SysAllocStringLen(c.name.c_str(), static_cast<UINT>(c.name.size()));
            (*params)[i].dispID = c.dispID;
            (*params)[i].nValues = static_cast<LONG>(c.keys.size());
            for (const auto& k : c.keys) {
                DEXTER_VALUE& out = (*values)[v++];
                VariantInit(&out.v);
                VariantCopy(&out.v, const_cast<VARIANT*>(&k.v));
                out.rt = k.rt;
                out.dwInterp = k.interp;
            }
        }
        return S_OK;
    }
    HRESULT FreeProps(LONG count, DEXTER_PARAM* params, DEXTER_VALUE* values) override {
        size_t v = 0;
        for (LONG i = 0; params && i < count; ++i) {
            for (LONG k = 0; values && k < params[i].nValues; ++k) VariantClear(&values[v++].v);
            SysFreeString(params[i].Name);
        }
        CoTaskMemFree(params);
        CoTaskMemFree(values);
        return S_OK;
    }
    HRESULT ClearProps() override {
        std::lock_guard<std::mutex> l(lock_);
        for (auto& c : curves_)
            for (auto& k : c.keys) VariantClear(&k.v);
        curves_.clear();
        return S_OK;
    }
    HRESULT SetProps(IUnknown* target, REFERENCE_TIME now) override {
        if (!target) return E_POINTER;
        std::vector<PropertyCurve> curves = Curves();
        HRESULT result = S_OK;
        for (const auto& c : curves) {
            VARIANT v;
            VariantInit(&v);
            double number = 0;
            if (CurveNumberAt(c, now, &number) && IsInterpolating(c, now)) {
                v.vt = VT_R8;
                v.dblVal = number;
            } else {
                const PropertyCurve::Key* last = &c.keys.front();
                for (const auto& k : c.keys)
                    if (k.rt <= now) last = &k;
                VariantCopy(&v, const_cast<VARIANT*>(&last->v));
            }
            HRESULT hr = PutProperty(target, c.name, v);
            VariantClear(&v);
            if (FAILED(hr)) result = hr;
        }
        for (auto& c : curves)
            for (auto& k : c.keys) VariantClear(&k.v);
        return result;
    }
    HRESULT PrintXMLW(WCHAR* out, int cch, int* printed, int indent) override {
        std::wstring text;
        for (const auto& c : Curves()) {
            for (const auto& k : c.keys) {
                VARIANT s;
                VariantInit(&s);
                VariantChangeType(&s, const_cast<VARIANT*>(&k.v), 0, VT_BSTR);
                text += std::wstring(static_cast<size_t>(indent < 0 ? 0 : indent), L' ') +
                        L"<PARAM NAME=\"" + c.name + L"\" TIME=\"" + std::to_wstring(k.rt) +
                        L"\" INTERP=\"" + std::to_wstring(k.interp) + L"\" VALUE=\"" +
                        (s.vt == VT_BSTR && s.bstrVal ? std::wstring(s.bstrVal) : L"") + L"\"/>\n";
                VariantClear(&s);
                VariantClear(&const_cast<VARIANT&>(k.v));
            }
        }
        if (printed) *printed = static_cast<int>(text.size());
        if (!out) return S_OK;
        if (cch <= static_cast<int>(text.size())) return E_OUTOFMEMORY;
        std::wmemcpy(out, text.c_str(), text.size() + 1);
        return S_OK;
    }

    // A copy of the curves (each key's value copied; the caller clears them).
    std::vector<PropertyCurve> Curves() {
        std::lock_guard<std::mutex> l(lock_);
        std::vector<PropertyCurve> copy;
        for (const auto& c : curves_) {
            PropertyCurve n{c.name, c.dispID, {}};
            for (const auto& k : c.keys) {
                PropertyCurve::Key key{};
                VariantInit(&key.v);
                VariantCopy(&key.v, const_cast<VARIANT*>(&k.v));
                key.rt = k.rt;
                key.interp = k.interp;
                n.keys.push_back(key);
            }
            copy.push_back(std::move(n));
        }
        return copy;
    }

private:
    static bool IsInterpolating(const PropertyCurve& c, REFERENCE_TIME t) {
        for (size_t i = 0; i + 1 < c.keys.size(); ++i)
            if (c.keys[i].rt <= t && t < c.keys[i + 1].rt)
                return c.keys[i + 1].interp == DEXTERF_INTERPOLATE;
        return false;
    }
    std::mutex lock_;
    std::vector<PropertyCurve> curves_;
};

}  // namespace

bool CurveNumberAt(const PropertyCurve& c, REFERENCE_TIME t, double* value) {
    if (c.keys.empty()) return false;
    bool ok = false;
    size_t last = 0;
    for (size_t i = 0; i < c.keys.size(); ++i)
        if (c.keys[i].rt <= t) last = i;
    if (t < c.keys[0].rt) {
        *value = NumberOf(c.keys[0].v, &ok);
        return ok;
    }
    double a = NumberOf(c.keys[last].v, &ok);
    if (!ok) return false;
    *value = a;
    if (last + 1 < c.keys.size() && c.keys[last + 1].interp == DEXTERF_INTERPOLATE) {
        bool okB = false;
        double b = NumberOf(c.keys[last + 1].v, &okB);
        REFERENCE_TIME span = c.keys[last + 1].rt - c.keys[last].rt;
        if (okB && span > 0)
            *value =
                a + (b - a) * static_cast<double>(t - c.keys[last].rt) / static_cast<double>(span);
    }
    return true;
}

std::vector<PropertyCurve> CurvesOf(IPropertySetter* setter) {
    if (!setter) return {};
    void* self = nullptr;
    if (FAILED(setter->QueryInterface(IID_IPropertySetterSelf, &self)) || !self) return {};
    return static_cast<CPropertySetter*>(self)->Curves();
}

HRESULT PutProperty(IUnknown* target, const std::wstring& name, const VARIANT& value) {
    IDispatch* disp = nullptr;
    HRESULT hr = target->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp));
    if (FAILED(hr)) return hr;
    DISPID id = 0;
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name.c_str())};
    hr = disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (SUCCEEDED(hr)) {
        VARIANT arg = value;
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{&arg, &named, 1, 1};
        hr = disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr,
                          nullptr, nullptr);
    }
    disp->Release();
    return hr;
}

HRESULT CreatePropertySetter(REFIID riid, void** ppv) {
    return plat::CreateComObject<CPropertySetter>(riid, ppv);
}

}  // namespace plat::media
