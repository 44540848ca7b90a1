// DirectX Diagnostics: a provider whose "DxDiag_SystemInfo" container reports DirectX 9.0c
// and the Windows version this layer reports.
#pragma once

#include "platform/com/oleauto.h"

DEFINE_GUID(CLSID_DxDiagProvider, 0xA65B8071, 0x3BFE, 0x4213, 0x9A, 0x5B, 0x49, 0x1D, 0xA4, 0x46, 0x1C, 0xA7);
DEFINE_GUID(IID_IDxDiagProvider, 0x9C6B4CB0, 0x23F8, 0x49CC, 0xA3, 0xED, 0x45, 0xA5, 0x50, 0x00, 0xA6, 0xD2);
DEFINE_GUID(IID_IDxDiagContainer, 0x7D0F462F, 0x4064, 0x4862, 0xBC, 0x7F, 0x93, 0x3E, 0x50, 0x58, 0xC1, 0x0F);

#define DXDIAG_DX9_SDK_VERSION 111

struct DXDIAG_INIT_PARAMS {
    DWORD dwSize;
    DWORD dwDxDiagHeaderVersion;
    BOOL bAllowWHQLChecks;
    LPVOID pReserved;
};

struct IDxDiagContainer : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT GetNumberOfChildContainers(DWORD* count) = 0;
    virtual HRESULT EnumChildContainerNames(DWORD index, LPWSTR name, DWORD nameChars) = 0;
    // Takes a name or a dotted path of names ("DxDiag_SystemInfo").
    virtual HRESULT GetChildContainer(LPCWSTR name, IDxDiagContainer** container) = 0;
    virtual HRESULT GetNumberOfProps(DWORD* count) = 0;
    virtual HRESULT EnumPropNames(DWORD index, LPWSTR name, DWORD nameChars) = 0;
    virtual HRESULT GetProp(LPCWSTR name, VARIANT* value) = 0;
};
PLAT_INTERFACE_IID(IDxDiagContainer, IID_IDxDiagContainer)

struct IDxDiagProvider : IUnknown {
    typedef IUnknown BaseInterface;
    // dwSize must be 16 (the record's size in a 32-bit build) or sizeof(DXDIAG_INIT_PARAMS),
    // and the header version DXDIAG_DX9_SDK_VERSION.
    virtual HRESULT Initialize(DXDIAG_INIT_PARAMS* params) = 0;
    virtual HRESULT GetRootContainer(IDxDiagContainer** root) = 0;
};
PLAT_INTERFACE_IID(IDxDiagProvider, IID_IDxDiagProvider)
