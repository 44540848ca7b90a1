// The device-access service's client controller as the drive layer uses it: the interface
// exported by "devservicectl.dll" (CreateQkSvcCtrl / DeleteQkSvcCtrl), and the loader that
// finds the controller library beside the recording library.
//
// The interface itself is the controller library's own (service/qksvcctrl.h): both sides
// compile from that one header.
#pragma once

#include "platform/base/types.h"
#include "service/qksvcctrl.h"

// A loaded controller with the module it came from.
struct ServiceCtrlHandle {
    HMODULE module = nullptr;
    IQkSvcCtrl* controller = nullptr;
    DeleteQkSvcCtrlFunc destroy = nullptr;
    // devservicecompat installed under the controller's name (told by its version
    // information): its slot 8 is IsComaptible, the time-out is slot 9 and it has no
    // SendCdbEx.
    bool compat = false;
};

// 1 only when the controller library loads from the recording library's folder, exports
// both functions, gives a controller and that controller reports the service running.
BOOL IsDevServiceRunning(HMODULE libraryModule);
// Loads the controller library and creates a controller; false (nothing kept loaded)
// without either export or without a controller.
bool LoadServiceCtrl(HMODULE libraryModule, ServiceCtrlHandle* out);
// Deletes the controller (when there is one) and unloads its library.
void UnloadServiceCtrl(ServiceCtrlHandle* handle);
