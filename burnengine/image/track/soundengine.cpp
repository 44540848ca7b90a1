#include "burnengine/image/track/soundengine.h"

#include <string>

#include "drivers/core/utility.h"
#include "platform/kernel/module.h"

namespace {

constexpr const char* kNames[16] = {
    "QKSndEngOpen",        "QKSndEngClose",       "QKSndEngGetNumFile",  "QKSndEngGetFile",
    "QKSndEngNmlzExecute", "QKSndEngSndCutExecute", "QKSndEngNmlz",      "QKSndEngNzRd",
    "QKSndEngSndCut",      "QKSndEngShowSaveDlg", "QKSndEngSetTmpDir",   "QKSndEngSetMusicDir",
    "QKSndEngGetMusicDir", "QKSndEngIsNmlz",      "QKSndEngIsNzRd",      "QKSndEngIsSndCut",
};

enum { OPEN, CLOSE, GETNUM, GETFILE, NMLZEXEC, CUTEXEC, NMLZ, NZRD, CUT, SAVEDLG, SETTMP,
       SETMUSIC, GETMUSIC, ISNMLZ, ISNZRD, ISCUT };

template <typename F>
F As(FARPROC p) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(p));
}

}  // namespace

CSoundEngine::~CSoundEngine() { Unload(); }

BOOL CSoundEngine::Load(LPCSTR libraryPath) {
    Unload();
    if (!libraryPath) return FALSE;
    HMODULE library = LoadLibraryA(libraryPath);
    if (!library) return FALSE;
    FARPROC found[16] = {};
    for (int i = 0; i < 16; ++i) {
        found[i] = GetProcAddress(library, kNames[i]);
        if (!found[i]) {
            FreeLibrary(library);
            return FALSE;
        }
    }
    m_library = library;
    for (int i = 0; i < 16; ++i) m_functions[i] = found[i];
    return TRUE;
}

BOOL CSoundEngine::LoadBeside(HMODULE module) {
    char folder[MAX_PATH] = {};
    if (!drvcore::GetModuleFolder(module, folder, sizeof(folder))) return FALSE;
    std::string path = std::string(folder) + kLibraryName;
    return Load(path.c_str());
}

void CSoundEngine::Unload() {
    if (m_library) FreeLibrary(m_library);
    m_library = nullptr;
    for (auto& f : m_functions) f = nullptr;
}

int CSoundEngine::QKSndEngOpen(int param, int reserved) {
    return m_library ? As<int (*)(int, int)>(m_functions[OPEN])(param, reserved) : 0;
}
int CSoundEngine::QKSndEngClose() {
    return m_library ? As<int (*)()>(m_functions[CLOSE])() : 0;
}
int CSoundEngine::QKSndEngGetNumFile() {
    return m_library ? As<int (*)()>(m_functions[GETNUM])() : 0;
}
LPCSTR CSoundEngine::QKSndEngGetFile(int index) {
    return m_library ? As<LPCSTR (*)(int)>(m_functions[GETFILE])(index) : nullptr;
}
int CSoundEngine::QKSndEngNmlzExecute(LPCSTR* paths, int count, int p1, int p2, int p3, int p4,
                                      int p5, int p6, int p7, int p8) {
    using F = int (*)(LPCSTR*, int, int, int, int, int, int, int, int, int);
    return m_library ? As<F>(m_functions[NMLZEXEC])(paths, count, p1, p2, p3, p4, p5, p6, p7, p8)
                     : 0;
}
int CSoundEngine::QKSndEngSndCutExecute(LPCSTR* paths, int count, int p1, int p2, int p3, int p4) {
    using F = int (*)(LPCSTR*, int, int, int, int, int);
    return m_library ? As<F>(m_functions[CUTEXEC])(paths, count, p1, p2, p3, p4) : 0;
}
int CSoundEngine::QKSndEngNmlz(LPCSTR source, LPCSTR destination, int level) {
    return m_library ? As<int (*)(LPCSTR, LPCSTR, int)>(m_functions[NMLZ])(source, destination, level)
                     : 0;
}
int CSoundEngine::QKSndEngNzRd(LPCSTR source, LPCSTR destination, int level) {
    return m_library ? As<int (*)(LPCSTR, LPCSTR, int)>(m_functions[NZRD])(source, destination, level)
                     : 0;
}
int CSoundEngine::QKSndEngSndCut(LPCSTR source, LPCSTR destination, int level) {
    return m_library ? As<int (*)(LPCSTR, LPCSTR, int)>(m_functions[CUT])(source, destination, level)
                     : 0;
}
int CSoundEngine::QKSndEngShowSaveDlg(HWND parent) {
    return m_library ? As<int (*)(HWND)>(m_functions[SAVEDLG])(parent) : 0;
}
int CSoundEngine::QKSndEngSetTmpDir(LPCSTR folder) {
    return m_library ? As<int (*)(LPCSTR)>(m_functions[SETTMP])(folder) : 0;
}
int CSoundEngine::QKSndEngSetMusicDir(LPCSTR folder) {
    return m_library ? As<int (*)(LPCSTR)>(m_functions[SETMUSIC])(folder) : 0;
}
int CSoundEngine::QKSndEngGetMusicDir(LPSTR folder, int size) {
    return m_library ? As<int (*)(LPSTR, int)>(m_functions[GETMUSIC])(folder, size) : 0;
}
int CSoundEngine::QKSndEngIsNmlz() {
    return m_library ? As<int (*)()>(m_functions[ISNMLZ])() : 0;
}
int CSoundEngine::QKSndEngIsNzRd() {
    return m_library ? As<int (*)()>(m_functions[ISNZRD])() : 0;
}
int CSoundEngine::QKSndEngIsSndCut() {
    return m_library ? As<int (*)()>(m_functions[ISCUT])() : 0;
}
