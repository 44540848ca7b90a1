// CVexoProjFile: the INI-style project file of the family's other authoring product, read
// to take its picture groups, movies and data folders over. Integer keys go through the
// in-memory profile (Load first: it also remembers the path); text keys are read with the
// platform's private-profile reader on that path.
#pragma once

#include "app/base/private_profile.h"
#include "platform/base/cstring.h"
#include "platform/base/types.h"

class CVexoProjFile : public CPrivateProfile {
public:
    CVexoProjFile() = default;
    ~CVexoProjFile() override = default;

    // TRUE when the file declares picture groups or, failing that, movies.
    BOOL IsProjectFile();
    // "General"/"GRUOP_MAX": TRUE when not 0.
    BOOL GetGroupMax(int& count);
    BOOL IsProjectOverwriting();
    // "generic"/"numberofdata": TRUE when not 0.
    BOOL GetNumberOfData(int& count);
    BOOL GetProjectFolderName(CString& name);
    // "generic"/"movies": FALSE when 0; otherwise the menu title (empty when missing).
    BOOL GetMovies(int& count, CString& menuTitle);
    // Group N (from 1): picture count, title (required), time and thumbnail (default 1) and
    // the first music file when the group names any (then required).
    BOOL ReadGroup(int group, int& pictures, CString& title, int& time, CString& music,
                   int& thumbnail);
    BOOL GetImagePath(int group, int picture, CString& path);
    // Movie M (from 0): path (required) and title.
    BOOL GetMovie(int movie, CString& path, CString& title);
    // The in and out points: 0 when the key is missing or empty, else the number of fields
    // parsed (1 for a number, 0 for text), with the value 0 unless a number was parsed.
    int GetInPoint(int movie, ULONGLONG& value);
    int GetOutPoint(int movie, ULONGLONG& value);
    BOOL GetData(int data, CString& path);
    // A text key through the private-profile reader, at most 519 characters kept (size
    // limits it further when smaller); TRUE for a non-empty value.
    BOOL GetProfileText(LPCWSTR section, LPCWSTR key, CString& text, int size = 520);

private:
    int GetPoint(int movie, LPCWSTR key, ULONGLONG& value);
};
