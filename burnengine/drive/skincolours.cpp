/*
 * Reads the skin's colours, texts and switches from an INI file, with a built-in default for each
 * value that is absent. The constructor takes its values once, so an existing object doesn't
 * follow a later folder change, while the flag readers go to the file on every call. The folder
 * set by SetSkinFolder is shared by the whole process and guarded by a mutex.
 */
#include "burnengine/drive/skincolours.h"

#include <mutex>

#include "burnengine/drive/devaccess.h"
#include "platform/registry/privprofile.h"

namespace {

constexpr char kFileName[] = "REVORIVE9.INI";
constexpr char kColours[] = "Color define";
constexpr char kGeneral[] = "General";

struct ColourKey {
    const char* name;
    BYTE r, g, b;
};
// The order fixes each colour's index in colours_, and the numbers are the defaults used when the
// file lacks a channel.
constexpr ColourKey kColourKeys[15] = {
    {"BkColor", 235, 235, 240},           {"TextColor", 59, 68, 89},
    {"DarkColor", 59, 68, 89},            {"HighColor", 240, 251, 255},
    {"DaoBtnColor", 230, 230, 235},       {"CloseBtnColor", 204, 204, 207},
    {"ToolTextDisableColor", 128, 128, 128}, {"ToolTextNormalColor", 0, 0, 0},
    {"ToolTextHitColor", 46, 172, 230},   {"TextBtnDisableColor", 149, 149, 149},
    {"TextBtnNormalColor", 255, 255, 255}, {"TextBtnHitColor", 0, 0, 0},
    {"ProgColor", 228, 243, 246},         {"ProgFrameColor", 33, 25, 94},
    {"MediaBarTextColor", 59, 68, 89},
};

std::mutex g_folderLock;
std::string g_folder;

// Each channel is a key of its own, such as "BkColorR", and falls back to its default separately.
// The result has red in the low byte: 59, 68, 89 becomes 0x59443B. Masking keeps a value above 255
// out of the neighbouring channel, so 300 ends as 44.
COLORREF ReadColour(const std::string& path, const char* section, const std::string& name, BYTE r, BYTE g, BYTE b) {
    const UINT red = GetPrivateProfileIntA(section, (name + "R").c_str(), r, path.c_str());
    const UINT green = GetPrivateProfileIntA(section, (name + "G").c_str(), g, path.c_str());
    const UINT blue = GetPrivateProfileIntA(section, (name + "B").c_str(), b, path.c_str());
    return (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16;
}

}  // namespace

std::string CSkinColours::SkinPath() {
    {
        // The lock covers only the use of the shared string; the result is a separate copy, so
        // callers read the file without holding it.
        std::lock_guard lock(g_folderLock);
        if (!g_folder.empty()) return g_folder + "/" + kFileName;
    }
    return ModuleSibling(nullptr, kFileName);
}

void CSkinColours::SetSkinFolder(const std::string& folder) {
    std::lock_guard lock(g_folderLock);
    g_folder = folder;
}

CSkinColours::CSkinColours() {
    // The path is taken once, so all values come from the same file even if another thread changes
    // the folder meanwhile.
    const std::string path = SkinPath();
    for (int i = 0; i < 15; ++i) {
        const ColourKey& k = kColourKeys[i];
        colours_[i] = ReadColour(path, kColours, k.name, k.r, k.g, k.b);
    }
    const char* file = path.c_str();
    companyCustum_ = static_cast<int>(GetPrivateProfileIntA(kGeneral, "CompanyCustum", 0, file));
    GetPrivateProfileStringA(kGeneral, "CompanyLink", "", companyLink_, sizeof companyLink_, file);
    GetPrivateProfileStringA(kGeneral, "CompanyMenu", "", companyMenu_, sizeof companyMenu_, file);
    GetPrivateProfileStringA(kGeneral, "CompanyPopupString", "", companyPopup_, sizeof companyPopup_, file);
    GetPrivateProfileStringA(kGeneral, "CompanyStatusString", "", companyStatus_, sizeof companyStatus_, file);
    aboutCustum_ = static_cast<int>(GetPrivateProfileIntA(kGeneral, "AboutCustum", 0, file));
    GetPrivateProfileStringA(kGeneral, "AboutString", "", aboutString_, sizeof aboutString_, file);
    aboutText_ = ReadColour(path, kGeneral, "AboutText", 0, 0, 0);
    const char* rectKeys[4] = {"AboutRectX", "AboutRectY", "AboutRectCX", "AboutRectCY"};
    for (int i = 0; i < 4; ++i) aboutRect_[i] = static_cast<int>(GetPrivateProfileIntA(kGeneral, rectKeys[i], 0, file));
}

void CSkinColours::GetAboutRect(int* left, int* top, int* right, int* bottom) const {
    if (left) *left = aboutRect_[0];
    if (top) *top = aboutRect_[1];
    if (right) *right = aboutRect_[2];
    if (bottom) *bottom = aboutRect_[3];
}

// The set folder applies only when no module is given; a module leads to the file beside it. The
// value is returned as read, not reduced to 0 or 1.
int CSkinColours::ReadGeneralFlag(HMODULE module, const char* key) {
    std::string path;
    {
        std::lock_guard lock(g_folderLock);
        if (!g_folder.empty() && !module) path = g_folder + "/" + kFileName;
    }
    if (path.empty()) return ReadGeneralFlagIn(ModuleSibling(module, ""), key);
    return static_cast<int>(GetPrivateProfileIntA(kGeneral, key, 0, path.c_str()));
}

// The folder must end with a separator, because the file name is appended directly.
int CSkinColours::ReadGeneralFlagIn(const std::string& folder, const char* key) {
    return static_cast<int>(GetPrivateProfileIntA(kGeneral, key, 0, (folder + kFileName).c_str()));
}

int CSkinColours::ReadSectionFlag(const char* key) {
    if (!key) return 0;
    // Any nonzero value gives 1, so an entry of 5 reads as 1.
    return GetPrivateProfileIntA("Switch", key, 0, SkinPath().c_str()) != 0 ? 1 : 0;
}
