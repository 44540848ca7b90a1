#include "platform/com/dxdiag.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/atl.h"
#include "platform/com/com_internal.h"

namespace {

struct Node {
    std::wstring name;
    std::vector<std::pair<std::wstring, CComVariant>> props;
    std::vector<Node> children;
};

CComVariant Dword(DWORD v) { return CComVariant(static_cast<unsigned int>(v)); }

// The tree the provider reports. DirectX 9.0c is version 4.09.0000.0904.
Node BuildTree() {
    Node root{L"", {}, {}};
    Node system{L"DxDiag_SystemInfo", {}, {}};
    system.props = {
        {L"dwOSMajorVersion", Dword(5)},
        {L"dwOSMinorVersion", Dword(1)},
        {L"dwOSBuildNumber", Dword(2600)},
        {L"dwOSPlatformID", Dword(2)},
        {L"dwDirectXVersionMajor", Dword(9)},
        {L"dwDirectXVersionMinor", Dword(0)},
        {L"szDirectXVersionLetter", CComVariant(L"c")},
        {L"szDirectXVersionEnglish", CComVariant(L"4.09.0000.0904")},
        {L"szDirectXVersionLongEnglish", CComVariant(L"DirectX 9.0c (4.09.0000.0904)")},
        {L"szOSEnglish", CComVariant(L"Windows XP Professional (5.1, Build 2600) Service Pack 3")},
        {L"szCSDVersion", CComVariant(L"Service Pack 3")},
        {L"bDebug", CComVariant(false)},
    };
    root.children.push_back(system);
    root.children.push_back(Node{L"DxDiag_DisplayDevices", {}, {}});
    root.children.push_back(Node{L"DxDiag_DirectSound", {}, {}});
    root.children.push_back(Node{L"DxDiag_DirectShowFilters", {}, {}});
    return root;
}

HRESULT CopyName(const std::wstring& name, LPWSTR out, DWORD chars) {
    if (!out) return E_INVALIDARG;
    if (chars < name.size() + 1) return E_INVALIDARG;
    std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    return S_OK;
}

class Container : public plat::ComObject<IDxDiagContainer> {
public:
    explicit Container(Node node) : node_(std::move(node)) {}
    HRESULT GetNumberOfChildContainers(DWORD* count) override {
        if (!count) return E_INVALIDARG;
        *count = static_cast<DWORD>(node_.children.size());
        return S_OK;
    }
    HRESULT EnumChildContainerNames(DWORD index, LPWSTR name, DWORD chars) override {
        if (index >= node_.children.size()) return E_INVALIDARG;
        return CopyName(node_.children[index].name, name, chars);
    }
    HRESULT GetChildContainer(LPCWSTR name, IDxDiagContainer** out) override {
        if (!name || !out) return E_INVALIDARG;
        *out = nullptr;
        std::wstring path = name;
        const Node* node = &node_;
        while (!path.empty()) {
            size_t dot = path.find(L'.');
            std::wstring part = path.substr(0, dot);
            path = dot == std::wstring::npos ? L"" : path.substr(dot + 1);
            const Node* next = nullptr;
            for (const auto& child : node->children)
                if (child.name == part) next = &child;
            if (!next) return E_INVALIDARG;
            node = next;
        }
        if (node == &node_) return E_INVALIDARG;
        *out = new (std::nothrow) Container(*node);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetNumberOfProps(DWORD* count) override {
        if (!count) return E_INVALIDARG;
        *count = static_cast<DWORD>(node_.props.size());
        return S_OK;
    }
    HRESULT EnumPropNames(DWORD index, LPWSTR name, DWORD chars) override {
        if (index >= node_.props.size()) return E_INVALIDARG;
        return CopyName(node_.props[index].first, name, chars);
    }
    HRESULT GetProp(LPCWSTR name, VARIANT* value) override {
        if (!name || !value) return E_INVALIDARG;
        for (const auto& p : node_.props)
            if (p.first == name) return VariantCopy(value, &p.second);
        return E_INVALIDARG;
    }

private:
    Node node_;
};

class Provider : public plat::ComObject<IDxDiagProvider> {
public:
    HRESULT Initialize(DXDIAG_INIT_PARAMS* params) override {
        if (!params) return E_POINTER;
        if ((params->dwSize != 16 && params->dwSize != sizeof(DXDIAG_INIT_PARAMS)) ||
            params->dwDxDiagHeaderVersion != DXDIAG_DX9_SDK_VERSION)
            return E_INVALIDARG;
        if (initialised_) return CO_E_ALREADYINITIALIZED;
        initialised_ = true;
        return S_OK;
    }
    HRESULT GetRootContainer(IDxDiagContainer** root) override {
        if (!root) return E_POINTER;
        *root = nullptr;
        if (!initialised_) return CO_E_NOTINITIALIZED;
        *root = new (std::nothrow) Container(BuildTree());
        return *root ? S_OK : E_OUTOFMEMORY;
    }

private:
    bool initialised_ = false;
};

}  // namespace

namespace plat {
HRESULT CreateDxDiagProvider(REFIID riid, void** ppv) { return CreateComObject<Provider>(riid, ppv); }
}  // namespace plat
