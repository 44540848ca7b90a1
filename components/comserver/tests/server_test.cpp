// The server module: its entry points answer for the classes of its table and only those.
#include <gtest/gtest.h>

#include "platform/com/com.h"
#include "platform/kernel/module.h"

// Any identifier outside the module's class table will do here.
DEFINE_GUID(CLSID_NotServedHere, 0x1b2c3d4e, 0x0001, 0x0002, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);

TEST(ComserverModuleTest, EntryPoints) {
    HMODULE module = LoadLibraryA(COMSERVER_PATH);
    ASSERT_NE(module, nullptr);
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
    // Stops the test before a missing export could be called through a null pointer.
    ASSERT_TRUE(getClassObject && canUnload);
    // Starts non-null so that the null check below proves the failed call cleared it.
    void* factory = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(CLSID_NotServedHere, IID_IClassFactory, &factory), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);
    // The null out-pointer is reported even though the class is not served either.
    EXPECT_EQ(getClassObject(CLSID_NotServedHere, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(canUnload(), S_OK);
    FreeLibrary(module);
}
