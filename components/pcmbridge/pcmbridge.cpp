// pcmbridge.ax: the in-process server of the audio wrapper filter, with its registration
// data for the filter registry.
#include "components/pcmbridge/filter.h"
#include "platform/kernel/module.h"

namespace {

// Describes the filter for registration, one PCM input and one PCM output, and ties its class
// identifier to CreateInstance. The exported entry points work from g_Templates and g_cTemplates.
const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};

const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPinTypes},
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPinTypes},
};

const AMOVIESETUP_FILTER kFilter = {&CLSID_AudioConverterFilter, L"HALVERN Audio Wrapper Filter", 0x00600001, 2, kPins,
                                    GUID_NULL};

// Looks up the module by this function's own address, which yields the server and not the host
// program. A length of 4096 means a cut path and returns null.
const wchar_t* ServerPath() {
    static wchar_t path[4096];
    DWORD n = GetModuleFileNameW(plat::ModuleOfAddress(reinterpret_cast<const void*>(&ServerPath)), path, 4096);
    return n > 0 && n < 4096 ? path : nullptr;
}

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"HALVERN Audio Wrapper Filter", &CLSID_AudioConverterFilter, CAudioConverterFilter::CreateInstance, nullptr,
     &kFilter},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

PLAT_MEDIA_SERVER_EXPORTS(ServerPath)
