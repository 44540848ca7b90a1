// The script loader: reads AuthoringScript.ini, creates the disc objects in a manager, hands
// every section's values to its object and starts the authoring.
#pragma once

#include <memory>
#include <string>

#include "vtsauthor/authoring/manager.h"
#include "vtsauthor/authoring/private_profile.h"

class CAuthorDVD {
public:
    virtual ~CAuthorDVD() = default;

    int Author(LPCWSTR scriptPath, AuthoringProgressProc progress, LONG_PTR user);
    int LoadProject(LPCWSTR scriptPath, AuthoringProgressProc progress, LONG_PTR user);
    int CreateTitles(int count);
    int CreateMenus(int count);
    int ReadTitles(int count);
    int ReadMenus(int count);
    int Result() const { return m_result; }

private:
    int ReadSlideTitle(CDVDTitle* title, const std::wstring& section);
    int ReadChapterTitle(CDVDTitle* title, const std::wstring& section);
    int ReadMusicTitle(CDVDTitle* title, const std::wstring& section);
    int ReadCommonTitleKeys(CDVDTitle* title, const std::wstring& section);
    // A path value: present and convertible to an existing short path. `present` tells
    // whether the key was there at all.
    bool ReadPath(const std::wstring& section, const std::wstring& key, std::wstring& path, bool& present);
    bool ReadIntList(const std::wstring& section, const std::wstring& key, const wchar_t* defaultValue,
                     std::vector<long long>& values, bool& present);
    int ReadColours(const std::wstring& section,
                    int (*apply)(void* target, const BYTE* colour, int selection, int set), void* target);

    std::unique_ptr<CDVDManager> m_manager;
    vtsauthor::CPrivateProfile m_script;
    int m_result = 0;
};

int GetDefaultLayerBlockCount();
