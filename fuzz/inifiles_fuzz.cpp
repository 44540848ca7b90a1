// The INI-shaped files a user or another program may hand over, and the CDDB settings'
// strings: the first byte picks the reader, the rest is the file or the text.
//   0 CD-Text import (EN and JP sections) into a three-track list
//   1 the CDDB cache (a disc's section read back, and a lookup by its TOC)
//   2 the CDDB server URL, proxy server and e-mail address strings
//   3 Support.ini, the host's list of supported drivers
//   4 REVORIVE9.INI, the library windows' skin colours and customisation texts
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "burnengine/api/supportini.h"
#include "burnengine/drive/skincolours.h"
#include "burnengine/image/cdtext/cdtext.h"
#include "burnengine/image/track/tracklist.h"
#include "burnengine/image/track/wavetrack.h"
#include "cddb/cddb_internal.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    CSkinColours::SetSkinFolder(fuzz::Root());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 5) {
    case 0: {
        const std::string path = fuzz::WriteInput(body, length, "cdtext.ini");
        CTrackList list;
        for (int i = 0; i < 3; ++i) list.InsertTrack(0, new CWaveTrack);
        CCdText cd;
        if (cd.ImportIni(&list, path.c_str())) {
            char text[kCdTextSize];
            for (int block = 1; block <= 2; ++block)
                for (int t = 0; t <= 3; ++t) list.GetTitle(t, text, block), list.GetPerformer(t, text, block);
            cd.ValidateTitles(&list, 1);
            cd.ValidatePerformers(&list, 2);
        }
        break;
    }
    case 1: {
        const std::string path = fuzz::WriteInput(body, length, "cddb.ini");
        auto result = std::make_unique<QKCDDBResult>();
        for (DWORD id : {0x7a0a3c09u, 0u, 0xFFFFFFFFu}) cddb::ReadCddbCache(path.c_str(), id, result.get());
        QKCDDBToc toc{};
        toc.trackCount = 2;
        toc.entries[0] = {2, 0, 0};
        toc.entries[1] = {30, 3, 10};
        toc.entries[2] = {12, 7, 40};
        cddb::LookupCddbCache(toc, result.get(), path.c_str());
        break;
    }
    case 2: {
        const std::string text(reinterpret_cast<const char*>(body), length);
        cddb::CddbUrl url;
        cddb::ParseServerUrl(text.c_str(), &url);
        DWORD address = 0;
        int port = 0;
        cddb::ParseProxyServer(text.c_str(), &address, &port);
        std::string user, host;
        cddb::SplitEmailAddress(text.c_str(), &user, &host);
        cddb::IsValidEmailAddress(text.c_str());
        break;
    }
    case 3: {
        const std::string path = fuzz::WriteInput(body, length, "Support.ini");
        QKSupportedName* names = nullptr;
        DWORD count = 0;
        ReadSupportIni(path, &names, &count);
        if ((count == 0) != (names == nullptr)) __builtin_trap();
        for (DWORD i = 0; i < count; ++i) SupportedNameMatches(names[i], "DVD RW AD-5190A");
        delete[] names;
        break;
    }
    default: {
        fuzz::WriteInput(body, length, "REVORIVE9.INI");
        CSkinColours skin;
        int l, t, r, b;
        skin.GetAboutRect(&l, &t, &r, &b);
        for (LPCSTR s : {skin.GetCompanyLink(), skin.GetCompanyMenu(), skin.GetCompanyPopupString(),
                         skin.GetCompanyStatusString(), skin.GetAboutString()})
            if (s && std::strlen(s) > 4096) __builtin_trap();
        break;
    }
    }
    return 0;
}
