// The wrapper of the outside sound engine "QKSndEng.dll" (normalising, silence cutting and
// noise reduction of audio tracks before a write). The engine is not part of this system:
// loading it fails where it is absent, and every call-through then answers 0.
#pragma once

#include "platform/base/types.h"
#include "platform/kernel/module.h"

class CSoundEngine {
public:
    CSoundEngine() = default;
    ~CSoundEngine();
    CSoundEngine(const CSoundEngine&) = delete;
    CSoundEngine& operator=(const CSoundEngine&) = delete;

    // Binds the sixteen functions by name; when one is missing the library is unloaded and
    // the engine counts as not loaded. TRUE when loaded.
    BOOL Load(LPCSTR libraryPath);
    // Loads "QKSndEng.dll" from the folder of the module.
    BOOL LoadBeside(HMODULE module);
    void Unload();
    BOOL IsLoaded() const { return m_library != nullptr; }

    int QKSndEngOpen(int param, int reserved);
    int QKSndEngClose();
    int QKSndEngGetNumFile();
    LPCSTR QKSndEngGetFile(int index);
    int QKSndEngNmlzExecute(LPCSTR* paths, int count, int p1, int p2, int p3, int p4, int p5,
                            int p6, int p7, int p8);
    int QKSndEngSndCutExecute(LPCSTR* paths, int count, int p1, int p2, int p3, int p4);
    int QKSndEngNmlz(LPCSTR source, LPCSTR destination, int level);
    int QKSndEngNzRd(LPCSTR source, LPCSTR destination, int level);
    int QKSndEngSndCut(LPCSTR source, LPCSTR destination, int level);
    int QKSndEngShowSaveDlg(HWND parent);
    int QKSndEngSetTmpDir(LPCSTR folder);
    int QKSndEngSetMusicDir(LPCSTR folder);
    int QKSndEngGetMusicDir(LPSTR folder, int size);
    int QKSndEngIsNmlz();
    int QKSndEngIsNzRd();
    int QKSndEngIsSndCut();

    static constexpr const char* kLibraryName = "QKSndEng.dll";

private:
    HMODULE m_library = nullptr;
    FARPROC m_functions[16] = {};
};
