// Shared by the strips' tests: the media detector's registration (the model probes music and
// movies through it) and generated sound files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/model/dvd_menu.h"
#include "platform/base/types.h"
#include "platform/kernel/module.h"
#include "testing/server_call.h"

namespace striptest {

#ifdef COMSERVER_PATH
// Registers ("DllRegisterServer") or unregisters the media detector.
inline HRESULT CallServer(const char* name) { return testing_support::CallServerExport(COMSERVER_PATH, name); }
#endif

// `seconds` of 16-bit PCM silence.
inline void WriteWave(const std::filesystem::path& path, int seconds, uint32_t rate = 8000, uint16_t channels = 1)
{
    const uint32_t block = 2u * channels, bytes = rate * block * static_cast<uint32_t>(seconds);
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * block);
    u16(static_cast<uint16_t>(block));
    u16(16);
    out.write("data", 4);
    u32(bytes);
    const std::vector<char> silence(bytes, 0);
    out.write(silence.data(), bytes);
}

// Carries out "Delete Item From Menu" as the editor window does: the button leaves its page.
// A last page left empty is unlinked from its chain by the model but stays alive for whoever
// still shows it; it is deleted when the test lets go (DeleteAll).
class PageRemover {
public:
    void Remove(CDVDMenu* page, CDVDButton* button)
    {
        const bool hadPrevious = page->GetPrevPage() != nullptr;
        page->RemoveButton(button);
        if (hadPrevious && !page->GetPrevPage()) orphans_.push_back(page);
    }
    void DeleteAll()
    {
        for (CDVDMenu* page : orphans_) page->Delete();
        orphans_.clear();
    }

private:
    std::vector<CDVDMenu*> orphans_;
};

}  // namespace striptest
