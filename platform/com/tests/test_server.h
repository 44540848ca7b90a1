// The interface of the tests' in-process server: a dual calculator.
#pragma once

#include "platform/com/oleauto.h"

DEFINE_GUID(CLSID_TestCalc, 0x3E0A8A10, 0x7C1B, 0x4D2E, 0x9F, 0x30, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66);
DEFINE_GUID(IID_ITestCalc, 0x3E0A8A11, 0x7C1B, 0x4D2E, 0x9F, 0x30, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66);
// The component category the server's registration files its class under, through the
// category manager (a COM object, so registering needs an initialised thread).
DEFINE_GUID(CATID_TestCalculators, 0x3E0A8A14, 0x7C1B, 0x4D2E, 0x9F, 0x30, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66);

struct ITestCalc : IDispatch {
    typedef IDispatch BaseInterface;
    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;     // dispatch id 1
    virtual HRESULT get_Name(BSTR* name) = 0;               // dispatch id 2
    virtual HRESULT put_Name(BSTR name) = 0;
};
PLAT_INTERFACE_IID(ITestCalc, IID_ITestCalc)
