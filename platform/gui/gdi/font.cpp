// Fonts: logical fonts, the face map from Windows face names to the installed free fonts,
// FreeType faces, metrics and glyph rendering, GetGlyphOutline and font enumeration.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/base/codepage.h"
#include "platform/gui/gdi/gdi_internal.h"

namespace plat::gdi {

namespace {

// ---- Face names --------------------------------------------------------------------------

// Folds full-width ASCII and the ideographic space to ASCII and lowers the case, so that
// "ＭＳ Ｐゴシック" and "MS Pゴシック" name the same face.
std::wstring FoldFace(std::wstring_view name) {
    // The full-width step has to come before the lower-casing: U+FF2D becomes 0xFF2D - 0xFF01 +
    // 0x21 = 0x4D, "M", and only then does the last test turn it into "m". Kana and kanji pass
    // through unchanged, so a Japanese name and its romanised spelling stay different names.
    std::wstring out;
    for (wchar_t c : name) {
        if (c >= 0xFF01 && c <= 0xFF5E) c = static_cast<wchar_t>(c - 0xFF01 + 0x21);
        if (c == 0x3000) c = L' ';
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        out.push_back(c);
    }
    return out;
}

// Each list is in order of preference and ends with nullptr, which is where the loops over it
// stop. A list without the terminator would be read past its end.
const char* const kPGothic[] = {"IPAPGothic", "IPAexGothic", "IPAGothic", nullptr};
const char* const kGothic[] = {"IPAGothic", "IPAexGothic", nullptr};
const char* const kMincho[] = {"IPAMincho", "IPAexMincho", nullptr};
const char* const kPMincho[] = {"IPAPMincho", "IPAexMincho", "IPAMincho", nullptr};
const char* const kSans[] = {"Liberation Sans", "DejaVu Sans", nullptr};
const char* const kVerdana[] = {"DejaVu Sans", "Liberation Sans", nullptr};
const char* const kSerif[] = {"Liberation Serif", "DejaVu Serif", nullptr};
const char* const kMono[] = {"Liberation Mono", "DejaVu Sans Mono", nullptr};
const char* const kFallback[] = {"DejaVu Sans", nullptr};
const char* const kCjkFallback[] = {"IPAPGothic", "IPAexGothic", "IPAGothic", "DejaVu Sans", nullptr};

// `families` points at one of the null-terminated lists above. Font selection uses only that list;
// `charset` and `pitchFamily` are read when the faces are enumerated.
struct FaceMapEntry {
    const wchar_t* name;
    const char* const* families;
    BYTE charset;
    BYTE pitchFamily;
};

// The Windows faces the system asks for, with the free fonts that stand in for them.
const FaceMapEntry kFaceMap[] = {
    {L"ＭＳ Ｐゴシック", kPGothic, SHIFTJIS_CHARSET, VARIABLE_PITCH | FF_SWISS},
    {L"MS PGothic", kPGothic, SHIFTJIS_CHARSET, VARIABLE_PITCH | FF_SWISS},
    {L"ＭＳ ゴシック", kGothic, SHIFTJIS_CHARSET, FIXED_PITCH | FF_MODERN},
    {L"MS Gothic", kGothic, SHIFTJIS_CHARSET, FIXED_PITCH | FF_MODERN},
    {L"MS UI Gothic", kPGothic, SHIFTJIS_CHARSET, VARIABLE_PITCH | FF_SWISS},
    {L"ＭＳ 明朝", kMincho, SHIFTJIS_CHARSET, FIXED_PITCH | FF_ROMAN},
    {L"MS Mincho", kMincho, SHIFTJIS_CHARSET, FIXED_PITCH | FF_ROMAN},
    {L"ＭＳ Ｐ明朝", kPMincho, SHIFTJIS_CHARSET, VARIABLE_PITCH | FF_ROMAN},
    {L"MS PMincho", kPMincho, SHIFTJIS_CHARSET, VARIABLE_PITCH | FF_ROMAN},
    {L"メイリオ", kPGothic, SHIFTJIS_CHARSET, VARIABLE_PITCH | FF_SWISS},
    {L"Meiryo", kPGothic, SHIFTJIS_CHARSET, VARIABLE_PITCH | FF_SWISS},
    {L"Meiryo UI", kPGothic, SHIFTJIS_CHARSET, VARIABLE_PITCH | FF_SWISS},
    {L"MS Shell Dlg", kPGothic, SHIFTJIS_CHARSET, VARIABLE_PITCH | FF_SWISS},
    {L"System", kPGothic, SHIFTJIS_CHARSET, VARIABLE_PITCH | FF_SWISS},
    {L"Arial", kSans, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS},
    {L"Tahoma", kSans, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS},
    {L"MS Sans Serif", kSans, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS},
    {L"Microsoft Sans Serif", kSans, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS},
    {L"MS Shell Dlg 2", kSans, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS},
    {L"Segoe UI", kSans, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS},
    {L"Helvetica", kSans, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS},
    {L"Verdana", kVerdana, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS},
    {L"Times New Roman", kSerif, ANSI_CHARSET, VARIABLE_PITCH | FF_ROMAN},
    {L"MS Serif", kSerif, ANSI_CHARSET, VARIABLE_PITCH | FF_ROMAN},
    {L"Courier New", kMono, ANSI_CHARSET, FIXED_PITCH | FF_MODERN},
    {L"Courier", kMono, ANSI_CHARSET, FIXED_PITCH | FF_MODERN},
    {L"Lucida Console", kMono, ANSI_CHARSET, FIXED_PITCH | FF_MODERN},
    {L"Terminal", kMono, ANSI_CHARSET, FIXED_PITCH | FF_MODERN},
    {L"Fixedsys", kMono, ANSI_CHARSET, FIXED_PITCH | FF_MODERN},
};

// The enumerated families: the map's names in their usual spelling.
const wchar_t* const kEnumFaces[] = {L"ＭＳ Ｐゴシック", L"ＭＳ ゴシック", L"MS UI Gothic", L"ＭＳ 明朝", L"ＭＳ Ｐ明朝",
                                     L"メイリオ", L"System", L"Arial", L"Tahoma", L"Verdana", L"MS Sans Serif",
                                     L"Times New Roman", L"Courier New"};

// Both sides are folded, so the table may hold either width and either case. The result points
// into the static table and stays valid; an empty or unlisted name gives nullptr.
const FaceMapEntry* FindFace(std::wstring_view name) {
    std::wstring folded = FoldFace(name);
    for (const auto& e : kFaceMap)
        if (FoldFace(e.name) == folded) return &e;
    // The half-width spellings of the Japanese names ("MS Pゴシック") fold the same way as
    // the full-width ones, so one entry each covers both.
    return nullptr;
}

// The fontconfig families to try for a logical font.
std::vector<std::string> FamiliesFor(const LOGFONTW& lf) {
    // The result is an ordered list of candidates: callers walk it and stop at the first family
    // that works, so position decides which font wins.
    std::vector<std::string> out;
    // The name array may be full with no terminator, so its length is bounded by LF_FACESIZE.
    std::wstring_view face(lf.lfFaceName, wcsnlen(lf.lfFaceName, LF_FACESIZE));
    // For a name in the map, the charset and pitch of the request play no part in the choice.
    if (const FaceMapEntry* e = FindFace(face)) {
        for (auto f = e->families; *f; ++f) out.emplace_back(*f);
    } else {
        // An unlisted name is tried under its own name first, so an installed font can be asked
        // for directly. The substitutes chosen by style come after it.
        if (!face.empty()) out.push_back(plat::WideToCodePage(CP_UTF8, face));
        // The low two bits hold the pitch and the high four the family. Either one can mark the
        // font as fixed, and fixed is tested before roman: FIXED_PITCH | FF_ROMAN with a Japanese
        // charset picks kGothic, not kPMincho.
        bool fixed = (lf.lfPitchAndFamily & 3) == FIXED_PITCH || (lf.lfPitchAndFamily & 0xF0) == FF_MODERN;
        bool roman = (lf.lfPitchAndFamily & 0xF0) == FF_ROMAN;
        // Only ANSI_CHARSET leads to the Latin lists. Any other value, DEFAULT_CHARSET included,
        // takes the Japanese ones.
        bool latin = lf.lfCharSet == ANSI_CHARSET;
        const char* const* chain = latin ? (fixed ? kMono : roman ? kSerif : kSans)
                                         : (fixed ? kGothic : roman ? kPMincho : kPGothic);
        for (auto f = chain; *f; ++f) out.emplace_back(*f);
    }
    // The last resort for both branches. It can repeat a family already in the list, which only
    // means that the family is tried again.
    out.emplace_back(kFallback[0]);
    return out;
}

// ---- fontconfig and FreeType -----------------------------------------------------------

struct FaceFile {
    std::string path;
    // Number of the face within the file, since one file can be a collection of several fonts. It
    // goes to FT_New_Face unchanged.
    int index = 0;
    bool bold = false, italic = false;  // what the file itself provides
};

// Guards the FreeType library, the static caches in FindFile and Realize, and the faces and glyph
// cache inside each RealFont. The helpers here do not lock; the public functions take it through
// FontMutex(). It is not recursive, so a function that takes it must not be called with it held.
std::mutex g_fontLock;
FT_Library g_ft = nullptr;

// FreeType is tried again on a later call if it failed, whereas FcInit runs once and its result is
// kept. Everything that opens or looks up a font relies on this having returned true, and g_ft is
// written here, so the lock must be held.
bool EnsureLibraries() {
    if (!g_ft && FT_Init_FreeType(&g_ft) != 0) g_ft = nullptr;
    static bool fc = FcInit();
    return g_ft && fc;
}

// FcFontMatch returns the nearest font even when the family asked for is not installed, so the
// match has to be checked. A font can carry several family names, for instance in different
// languages; the loop compares each of them, ignoring case, until the index runs out.
bool SameFamily(FcPattern* match, const std::string& family) {
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0) return true;
    return false;
}

// The file of an installed family (exact family only), cached.
bool FindFile(const std::string& family, bool bold, bool italic, FaceFile* out) {
    // Failed lookups are stored too, with false in the pair, so a missing family costs one search.
    // The cache is never emptied: a font installed while the process runs is not noticed for a key
    // that has already been looked up.
    static std::map<std::tuple<std::string, bool, bool>, std::pair<bool, FaceFile>> cache;
    auto key = std::make_tuple(family, bold, italic);
    auto it = cache.find(key);
    if (it != cache.end()) {
        *out = it->second.second;
        // On a remembered miss, *out has been overwritten with an empty FaceFile, so callers must
        // look at the return value and not at the path.
        return it->second.first;
    }
    FaceFile file;
    bool found = false;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // Both substitutions have to run before FcFontMatch. The configuration rules may add alias
    // families to the pattern, another reason why the match can come back with a different family.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    if (match && SameFamily(match, family)) {
        FcChar8* path = nullptr;
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        // `path` points into storage owned by `match`, so it is copied into the std::string before
        // the pattern is destroyed below.
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(match, FC_SLANT, 0, &slant);
            file.path = reinterpret_cast<const char*>(path);
            file.index = index;
            file.bold = weight >= FC_WEIGHT_DEMIBOLD;
            file.italic = slant != FC_SLANT_ROMAN;
            found = true;
        }
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pat);
    cache[key] = {found, file};
    *out = file;
    return found;
}

// An opened face plus the styles that were asked for but which the face lacks; Get() imitates
// those when it renders. Copying this struct copies only the FT_Face pointer and nothing here
// frees it: the RealFont that holds it does.
struct FaceInst {
    FT_Face face = nullptr;
    bool synthBold = false, synthItalic = false;
    std::string family;
};

// Writes *out only on success, so a caller can try one family after another with the same FaceInst
// and test `face` at the end. EnsureLibraries() must have succeeded first, because g_ft is used
// unchecked.
bool OpenFace(const std::string& family, bool bold, bool italic, FaceInst* out) {
    FaceFile file;
    if (!FindFile(family, bold, italic, &file)) return false;
    FT_Face face;
    if (FT_New_Face(g_ft, file.path.c_str(), file.index, &face) != 0) return false;
    // Glyphs are rendered from outlines at arbitrary pixel sizes, so a face with bitmaps only is
    // of no use and is closed again.
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return false;
    }
    // Trust the face's own style over what fontconfig reports: its synthetic rules may
    // claim a bold weight for a regular file.
    out->face = face;
    // Asking for bold and getting a regular file sets this flag; asking for bold and getting a
    // bold file leaves it false, so the glyphs are not thickened twice.
    out->synthBold = bold && !(face->style_flags & FT_STYLE_FLAG_BOLD);
    out->synthItalic = italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
    out->family = family;
    return true;
}


}  // namespace

// One logical font made concrete at one pixel size. Init() must succeed before anything else is
// used: it picks the primary face and works out the metrics. Get() then renders glyphs on demand,
// going through FaceFor() to find a face for each character. The object owns its FT_Faces, so a
// copy would free them twice; it is created and shared through shared_ptr. Get() changes the faces
// and the cache, so FontMutex() must be held.
class RealFont {
public:
    LOGFONTW lf{};
    FontMetrics m;
    FaceInst primary;
    // Filled in one go by FaceFor(), which hands out references to the elements. Adding to it
    // later could move them and leave such a reference dangling.
    std::vector<FaceInst> fallbacks;
    // Kept apart from fallbacks.empty(), so that when no fallback opens, the search is not
    // repeated for each missing character.
    bool fallbacksOpened = false;
    // Size in pixels per em. A widthPx of 0 means no separate width; FreeType then uses the height
    // for both directions.
    int emPx = 12, widthPx = 0;
    bool mono = false;
    // References to the elements of an unordered_map survive rehashing, which lets Get() return a
    // reference while later calls add glyphs.
    std::unordered_map<wchar_t, Glyph> cache;

    // `primary.face` is null if Init() found no family, hence the test. Fallbacks are stored only
    // after opening successfully, so they need none.
    ~RealFont() {
        if (primary.face) FT_Done_Face(primary.face);
        for (auto& f : fallbacks) FT_Done_Face(f.face);
    }

    void SetSize(FT_Face face) const { FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(widthPx), static_cast<FT_UInt>(emPx)); }

    // Returns false when none of the candidate families can be opened; Realize() then discards the
    // object.
    bool Init(const LOGFONTW& logical) {
        lf = logical;
        // FaceFor() repeats this threshold for the fallbacks. The two must agree, or fallback
        // glyphs would differ in weight from the primary ones.
        bool bold = lf.lfWeight >= FW_SEMIBOLD;
        bool italic = lf.lfItalic != 0;
        for (const std::string& family : FamiliesFor(lf))
            if (OpenFace(family, bold, italic, &primary)) break;
        if (!primary.face) return false;
        FT_Face f = primary.face;
        // Used as a divisor below, so zero is replaced.
        int upem = f->units_per_EM ? f->units_per_EM : 1000;
        TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
        TT_HoriHeader* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA));
        // The OS/2 table's Windows values are preferred because a positive lfHeight is measured
        // against them. FreeType's descender is negative below the baseline, so its sign is turned
        // to match usWinDescent.
        double winAscent = os2 && os2->usWinAscent ? os2->usWinAscent : f->ascender;
        // A usWinDescent of 0 is accepted when usWinAscent is set, so that both values come from
        // the same table.
        double winDescent = os2 && (os2->usWinAscent || os2->usWinDescent) ? os2->usWinDescent : -f->descender;
        // Sizes are worked out in double and held to 2048 pixels: a font record read from a
        // file may ask for any 32-bit height or width.
        double em = 12;
        // A negative height is the em size itself: -12 gives 12. A positive one is the whole cell,
        // ascent plus descent: with 2048 units per em, ascent 1854 and descent 434, height 16
        // gives 16 * 2048 / 2288 = 14.3, so 14. Zero keeps the default of 12. The conversion to
        // double comes before the negation because the lowest 32-bit value has no positive
        // counterpart.
        if (lf.lfHeight < 0)
            em = -static_cast<double>(lf.lfHeight);
        else if (lf.lfHeight > 0)
            em = std::round(static_cast<double>(lf.lfHeight) * upem / (winAscent + winDescent));
        // The clamp comes before the cast, since converting a double that does not fit an int is
        // undefined.
        emPx = static_cast<int>(std::clamp(em, 1.0, 2048.0));
        double scale = static_cast<double>(emPx) / upem;
        double avgUnits = os2 && os2->xAvgCharWidth ? os2->xAvgCharWidth : upem / 2.0;
        widthPx = 0;
        // lfWidth asks for an average character width, while FreeType wants a horizontal em size,
        // so the em is scaled by wanted over natural width. At em 16 with a natural average of 8
        // pixels, lfWidth 6 gives 16 * 6 / 8 = 12. Zero or a negative width keeps the font's own
        // proportions.
        if (lf.lfWidth > 0) {
            double avgAtEm = avgUnits * scale;
            const double width = std::round(emPx * static_cast<double>(lf.lfWidth) / std::max(avgAtEm, 1.0));
            widthPx = static_cast<int>(std::clamp(width, 1.0, 2048.0));
        }
        // Horizontal measures use this scale and vertical ones use `scale`; they differ only when
        // a width was requested.
        double xscale = widthPx ? static_cast<double>(widthPx) / upem : scale;
        // Selects 1-bit rendering in Get(); any other quality value gives grey levels.
        mono = lf.lfQuality == NONANTIALIASED_QUALITY;
        m.ascent = static_cast<int>(std::lround(winAscent * scale));
        m.descent = static_cast<int>(std::lround(winDescent * scale));
        // Summed from the rounded parts rather than rounded on its own, so that height equals
        // ascent + descent exactly. In the example above, 12.67 and 2.97 round to 13 and 3, giving
        // 16, and the internal leading is 16 - 14 = 2.
        m.height = m.ascent + m.descent;
        m.internalLeading = std::max(0, m.height - emPx);
        double lineGap = hhea ? hhea->Line_Gap : 0;
        double hheaHeight = hhea ? hhea->Ascender - hhea->Descender : winAscent + winDescent;
        // The line gap counts only as far as the Windows cell has not already used it up. With a
        // gap of 300, a Windows height of 2300 and an hhea height of 2200, 300 - 100 = 200 units
        // remain, which at 14 / 2048 is 1.4, so 1 pixel. Without an hhea table the result is 0.
        m.externalLeading = std::max(0, static_cast<int>(std::lround((lineGap - ((winAscent + winDescent) - hheaHeight)) * scale)));
        m.aveWidth = std::max(1, static_cast<int>(std::lround(avgUnits * xscale)));
        m.maxWidth = std::max(m.aveWidth, static_cast<int>(std::lround((f->bbox.xMax - f->bbox.xMin) * xscale)));
        // A weight of 0 means "don't care" and is reported as FW_NORMAL; the bold test above
        // likewise treats it as not bold.
        m.weight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
        m.italic = italic;
        m.underline = lf.lfUnderline != 0;
        m.strikeOut = lf.lfStrikeOut != 0;
        m.fixedPitch = FT_IS_FIXED_WIDTH(f);
        // Callers that leave the charset open are told Japanese, in line with the lists
        // FamiliesFor() picks for them.
        m.charset = lf.lfCharSet == DEFAULT_CHARSET ? SHIFTJIS_CHARSET : lf.lfCharSet;
        // FreeType gives the underline position as negative below the baseline. The sign is turned
        // so that the stored distance counts downwards, and it is held to at least one pixel.
        m.underlinePos = std::max(1, static_cast<int>(std::lround(-f->underline_position * scale)));
        m.underlineThickness = std::max(1, static_cast<int>(std::lround(f->underline_thickness * scale)));
        m.strikePos = os2 && os2->yStrikeoutPosition ? static_cast<int>(std::lround(os2->yStrikeoutPosition * scale))
                                                     : m.ascent / 3;
        // Reports the name that was asked for, not the font that stands in for it. The installed
        // family's name is used only when the request had none.
        m.face.assign(lf.lfFaceName, wcsnlen(lf.lfFaceName, LF_FACESIZE));
        if (m.face.empty()) m.face = plat::CodePageToWide(CP_UTF8, primary.family);
        return true;
    }

    // The face that has a glyph for `c`: the primary one, else a fallback (a Japanese one
    // first), else the primary one's missing-glyph box.
    const FaceInst& FaceFor(wchar_t c, bool* missing) {
        *missing = false;
        // Index 0 is FreeType's answer for a character the face does not cover.
        if (FT_Get_Char_Index(primary.face, c)) return primary;
        if (!fallbacksOpened) {
            // Set before the loop, so that one attempt is made per font whatever comes of it. The
            // fallbacks are opened only when the primary face first lacks a character.
            fallbacksOpened = true;
            bool bold = lf.lfWeight >= FW_SEMIBOLD, italic = lf.lfItalic != 0;
            for (auto f = kCjkFallback; *f; ++f) {
                // The primary face has already been asked, so opening the same family again would
                // gain nothing.
                if (primary.family == *f) continue;
                FaceInst inst;
                if (OpenFace(*f, bold, italic, &inst)) fallbacks.push_back(inst);
            }
        }
        for (auto& fb : fallbacks)
            if (FT_Get_Char_Index(fb.face, c)) return fb;
        *missing = true;
        // Loading the character from this face now yields its glyph 0, the missing-glyph shape.
        return primary;
    }

    // Renders a character once and keeps the result, failures included. The reference stays valid
    // as long as the RealFont does, so callers must keep their shared_ptr while using it.
    const Glyph& Get(wchar_t c) {
        auto it = cache.find(c);
        if (it != cache.end()) return it->second;
        Glyph g;
        // Control characters get a default Glyph without any face being asked, so they never show
        // up as missing-glyph boxes.
        if (c < 0x20) return cache.emplace(c, g).first->second;
        bool missing;
        const FaceInst& fi = FaceFor(c, &missing);
        g.missing = missing;
        FT_Face face = fi.face;
        // OpenFace() leaves the size unset, so a fallback face used for the first time has none
        // yet, and loading a glyph from it would fail.
        SetSize(face);
        // The matrix is in 16.16 fixed point: 0x10000 is 1.0 and 0x3333 about 0.2. With the slant
        // on, x grows by 0.2 * y, so a point 10 pixels above the baseline moves 2 pixels to the
        // right.
        FT_Matrix shear{0x10000, fi.synthItalic ? 0x3333 : 0, 0, 0x10000};
        FT_Set_Transform(face, &shear, nullptr);
        // Embedded bitmaps are refused because the slant and the emboldening work on outlines. The
        // target flag picks hinting that suits the render mode used below.
        FT_Int32 flags = FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
        if (FT_Load_Char(face, c, flags) == 0) {
            FT_GlyphSlot slot = face->glyph;
            // Must come between loading and rendering, while the slot still holds an outline. The
            // advance is read afterwards and so takes in any widening.
            if (fi.synthBold) FT_GlyphSlot_Embolden(slot);
            if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0) {
                // The bitmap belongs to the slot and is overwritten by the next load on this face,
                // hence the copy into `cov`.
                const FT_Bitmap& bm = slot->bitmap;
                g.w = static_cast<int>(bm.width);
                g.h = static_cast<int>(bm.rows);
                g.left = slot->bitmap_left;
                g.top = slot->bitmap_top;
                // One byte per pixel, 0 to 255, rows from top to bottom without padding: pixel (x,
                // y) is at y * w + x.
                g.cov.resize(static_cast<size_t>(g.w) * g.h);
                for (int y = 0; y < g.h; ++y) {
                    // The pitch is the distance between rows in bytes. It can exceed the width,
                    // and it can be negative, so the offset is computed in a signed type.
                    const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
                    for (int x = 0; x < g.w; ++x) {
                        uint8_t v;
                        // Mono bitmaps pack eight pixels to a byte with the leftmost in the high
                        // bit: x = 10 is byte 1, mask 0x80 >> 2 = 0x20. Expanding to 0 or 255 lets
                        // later code treat both modes alike.
                        if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                            v = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                        else
                            v = row[x];
                        g.cov[static_cast<size_t>(y) * g.w + x] = v;
                    }
                }
            }
            // The advance is in 1/64 pixel and is rounded to the nearest pixel: 7.5 pixels is 480,
            // and (480 + 32) >> 6 = 8. It is set even when rendering failed, so the character
            // still takes up its space.
            g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        }
        // A transform stays with the face until it is changed, so it is taken off again once the
        // glyph is done.
        FT_Set_Transform(face, nullptr, nullptr);
        return cache.emplace(c, std::move(g)).first->second;
    }
};

std::mutex& FontMutex() { return g_fontLock; }

// Turns a logical font into a shared RealFont, or nullptr if a library or every candidate family
// fails. A failure is not cached here, though FindFile() remembers the families it did not find.
std::shared_ptr<RealFont> Realize(const LOGFONTW& lfIn) {
    // The caller holds FontMutex().
    if (!EnsureLibraries()) return nullptr;
    LOGFONTW lf = lfIn;
    size_t n = wcsnlen(lf.lfFaceName, LF_FACESIZE);
    // The key below is the raw bytes of the structure. Leftovers behind the terminator would make
    // equal fonts look different and open the same face again, so they are zeroed.
    for (size_t i = n; i < LF_FACESIZE; ++i) lf.lfFaceName[i] = 0;
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    static std::map<std::string, std::shared_ptr<RealFont>> cache;
    // Every field counts: two requests that differ only in underline get separate RealFont
    // objects.
    std::string key(reinterpret_cast<const char*>(&lf), sizeof(lf));
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    auto f = std::make_shared<RealFont>();
    if (!f->Init(lf)) return nullptr;
    // Bounds the number of open faces: the 258th distinct font empties the map before it is added.
    // Fonts still in use live on through their callers' shared_ptr, which is why callers must hold
    // one and not a bare reference.
    if (cache.size() > 256) cache.clear();
    cache[key] = f;
    return f;
}

const FontMetrics& MetricsOf(RealFont& f) { return f.m; }
const Glyph& GlyphOf(RealFont& f, wchar_t ch) { return f.Get(ch); }

namespace {

// The structure starts zeroed and at most LF_FACESIZE - 1 characters are copied, so the name ends
// in a terminator even when it is cut.
LOGFONTW MakeLogFont(LONG height, LONG weight, BYTE charset, BYTE pitch, const wchar_t* face) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = charset;
    lf.lfPitchAndFamily = pitch;
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return lf;
}

}  // namespace

// The Japanese system's UI font (9 point), system font and fixed font.
LOGFONTW DefaultGuiFont() { return MakeLogFont(-12, FW_NORMAL, SHIFTJIS_CHARSET, VARIABLE_PITCH | FF_SWISS, L"MS UI Gothic"); }
// The positive 16 is a cell height, whereas the -12 above is an em size: 9 points at 96 dpi are 9
// * 96 / 72 = 12 pixels.
LOGFONTW SystemFont() { return MakeLogFont(16, FW_BOLD, SHIFTJIS_CHARSET, VARIABLE_PITCH | FF_SWISS, L"System"); }
LOGFONTW FixedFont() { return MakeLogFont(16, FW_NORMAL, SHIFTJIS_CHARSET, FIXED_PITCH | FF_MODERN, L"ＭＳ ゴシック"); }

}  // namespace plat::gdi

using namespace plat::gdi;

namespace plat::gui {

// Gives the path of the first candidate family that is installed, or an empty string if there is
// none. It takes FontMutex() itself, so the caller must not hold it. The match insists on the
// family but not the weight, so asking for bold may return a regular file.
std::string FontFileForFace(const std::wstring& face, bool bold) {
    std::lock_guard<std::mutex> g(FontMutex());
    if (!EnsureLibraries()) return {};
    LOGFONTW lf{};
    wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    // With this charset, a name that is not in the map falls back to the Japanese lists.
    lf.lfCharSet = DEFAULT_CHARSET;
    for (const std::string& family : FamiliesFor(lf)) {
        FaceFile file;
        if (FindFile(family, bold, false, &file)) return file.path;
    }
    return {};
}

}  // namespace plat::gui

// ---- Creating fonts ------------------------------------------------------------------------

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Only the description is stored. No face is looked up until the font is used through a DC, so
    // an unknown face name does not fail here.
    auto obj = std::make_shared<FontObj>();
    obj->lf = *font;
    // Other code reads this name as a C string, for example GetTextFaceW, so the terminator is
    // enforced on the stored copy.
    obj->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(Insert(obj));
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LOGFONTW w{};
    // The two structures have the same layout up to the face name; only the name needs converting.
    std::memcpy(&w, font, offsetof(LOGFONTA, lfFaceName));
    std::wstring face = plat::AnsiToWide(std::string_view(font->lfFaceName, strnlen(font->lfFaceName, LF_FACESIZE)));
    wcsncpy(w.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    return CreateFontIndirectW(&w);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    // The flags are reduced to 0 or 1 before narrowing: casting 256 straight to BYTE would give 0
    // and lose the flag.
    lf.lfItalic = static_cast<BYTE>(italic != 0);
    lf.lfUnderline = static_cast<BYTE>(underline != 0);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut != 0);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // A null face leaves the name empty, and the family is then chosen from charset and pitch.
    if (face) wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectW(&lf);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face) {
    std::wstring w = face ? plat::AnsiToWide(face) : std::wstring();
    return CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                       outPrecision, clipPrecision, quality, pitchAndFamily, face ? w.c_str() : nullptr);
}

HFONT CreatePointFontIndirectW(const LOGFONTW* font, HDC dc) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // lfHeight holds tenths of a point; the result is a character height in pixels.
    int dpi = dc && GetDeviceCaps(dc, LOGPIXELSY) ? GetDeviceCaps(dc, LOGPIXELSY) : plat::gui::GetScreenDpi();
    // Works on a copy, so the caller's structure keeps its tenths of a point.
    LOGFONTW lf = *font;
    // 720 is 72 points to the inch times ten: 90 at 96 dpi gives 90 * 96 / 720 = 12, stored as -12
    // so that it is taken as the em size. The sign of the input is dropped.
    lf.lfHeight = -static_cast<LONG>(std::lround(std::abs(font->lfHeight) * dpi / 720.0));
    return CreateFontIndirectW(&lf);
}

HFONT CreatePointFontW(int pointSize, LPCWSTR face, HDC dc) {
    LOGFONTW lf{};
    // Still tenths of a point here; CreatePointFontIndirectW does the conversion.
    lf.lfHeight = pointSize;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfWeight = FW_NORMAL;
    if (face) wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreatePointFontIndirectW(&lf, dc);
}

int AddFontResourceExW(LPCWSTR name, DWORD, PVOID) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return 1;
}

int AddFontResourceExA(LPCSTR name, DWORD flags, PVOID reserved) {
    return name ? AddFontResourceExW(L"", flags, reserved) : AddFontResourceExW(nullptr, flags, reserved);
}

BOOL RemoveFontResourceExW(LPCWSTR name, DWORD, PVOID) { return name != nullptr; }

namespace {

void FillTextMetrics(const FontMetrics& m, TEXTMETRICW* tm) {
    *tm = TEXTMETRICW{};
    tm->tmHeight = m.height;
    tm->tmAscent = m.ascent;
    tm->tmDescent = m.descent;
    tm->tmInternalLeading = m.internalLeading;
    tm->tmExternalLeading = m.externalLeading;
    tm->tmAveCharWidth = m.aveWidth;
    tm->tmMaxCharWidth = m.maxWidth;
    tm->tmWeight = m.weight;
    tm->tmOverhang = 0;
    tm->tmDigitizedAspectX = 96;
    tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = 0x30FB;
    tm->tmBreakChar = 0x20;
    tm->tmItalic = m.italic ? 255 : 0;
    tm->tmUnderlined = m.underline ? 255 : 0;
    tm->tmStruckOut = m.strikeOut ? 255 : 0;
    // The low bit is set for variable pitch (the Windows record's inverted sense).
    tm->tmPitchAndFamily = static_cast<BYTE>((m.fixedPitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE);
    tm->tmCharSet = m.charset;
}

// Must be called with FontMutex() held, because it ends in Realize(). A DC with no font selected
// uses SystemFont(). The returned shared_ptr keeps the font alive even if the cache is emptied
// meanwhile.
std::shared_ptr<RealFont> DcFont(HDC hdc) {
    auto dc = GetDc(hdc);
    if (!dc) return nullptr;
    LOGFONTW lf = dc->st.font ? dc->st.font->lf : SystemFont();
    auto f = Realize(lf);
    if (!f) SetLastError(ERROR_INVALID_HANDLE);
    return f;
}

}  // namespace

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW metrics) {
    if (!metrics) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(FontMutex());
    auto f = DcFont(hdc);
    if (!f) return FALSE;
    FillTextMetrics(MetricsOf(*f), metrics);
    return TRUE;
}

BOOL GetTextMetricsA(HDC hdc, LPTEXTMETRICA metrics) {
    TEXTMETRICW w;
    if (!metrics || !GetTextMetricsW(hdc, &w)) return FALSE;
    // The records match up to tmFirstChar, where the character fields start and their size
    // differs. From there on they are set one by one, with limits that fit a single byte.
    std::memcpy(metrics, &w, offsetof(TEXTMETRICA, tmFirstChar));
    metrics->tmFirstChar = 0x20;
    metrics->tmLastChar = 0xFC;
    metrics->tmDefaultChar = 0x1F;
    metrics->tmBreakChar = 0x20;
    metrics->tmItalic = w.tmItalic;
    metrics->tmUnderlined = w.tmUnderlined;
    metrics->tmStruckOut = w.tmStruckOut;
    metrics->tmPitchAndFamily = w.tmPitchAndFamily;
    metrics->tmCharSet = w.tmCharSet;
    return TRUE;
}

int GetTextFaceW(HDC hdc, int count, LPWSTR face) {
    auto dc = GetDc(hdc);
    if (!dc) return 0;
    // This is the name the font was created with, not the installed family standing in for it. No
    // face is needed for that, so the font lock is not taken.
    std::wstring name = dc->st.font ? std::wstring(dc->st.font->lf.lfFaceName) : L"System";
    if (!face) return static_cast<int>(name.size()) + 1;
    if (count <= 0) return 0;
    // One place is kept for the terminator, and the return value counts it: "Arial" with count 4
    // stores "Ari" and returns 4.
    size_t n = std::min<size_t>(name.size(), static_cast<size_t>(count) - 1);
    std::wmemcpy(face, name.c_str(), n);
    face[n] = 0;
    return static_cast<int>(n) + 1;
}

namespace {
// Fills out[0 .. last - first] from the glyphs of the characters first..last in the DC's
// font, `put` making each entry from its glyph.
template <class Out, class Put>
BOOL ForEachGlyph(HDC hdc, UINT first, UINT last, Out* out, Put put) {
    // `out` must have room for last - first + 1 entries. `put` runs with FontMutex() held, so it
    // must not call anything that takes that lock.
    if (!out || last < first) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(FontMutex());
    auto f = DcFont(hdc);
    if (!f) return FALSE;
    for (UINT c = first; c <= last; ++c) put(GlyphOf(*f, static_cast<wchar_t>(c)), out[c - first]);
    return TRUE;
}
}  // namespace

BOOL GetCharWidth32W(HDC hdc, UINT first, UINT last, INT* widths) {
    return ForEachGlyph(hdc, first, last, widths, [](const Glyph& gl, INT& w) { w = gl.advance; });
}

BOOL GetCharWidth32A(HDC hdc, UINT first, UINT last, INT* widths) {
    if (!widths || last < first || last > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Codes above 0xFF stand for a lead and a trail byte: 0x82A0 becomes the bytes 0x82, 0xA0,
    // converted together into one character.
    for (UINT c = first; c <= last; ++c) {
        char bytes[3] = {0, 0, 0};
        if (c > 0xFF) {
            bytes[0] = static_cast<char>(c >> 8);
            bytes[1] = static_cast<char>(c);
        } else {
            bytes[0] = static_cast<char>(c);
        }
        std::wstring w = plat::AnsiToWide(bytes);
        UINT wc = w.empty() ? c : static_cast<UINT>(w[0]);
        // Takes FontMutex() anew for each character, so it must not be held around this loop.
        if (!GetCharWidth32W(hdc, wc, wc, &widths[c - first])) return FALSE;
    }
    return TRUE;
}

BOOL GetCharABCWidthsW(HDC hdc, UINT first, UINT last, LPABC widths) {
    return ForEachGlyph(hdc, first, last, widths, [](const Glyph& gl, ABC& abc) {
        // A glyph without pixels, such as a space, puts its whole advance into B, so that A + B +
        // C still equals the advance.
        if (gl.w == 0) {
            abc.abcA = 0;
            abc.abcB = static_cast<UINT>(std::max(gl.advance, 0));
            abc.abcC = 0;
        } else {
            abc.abcA = gl.left;
            abc.abcB = static_cast<UINT>(gl.w);
            // C is whatever remains of the advance: left 1, width 6 and advance 8 give C = 1. It
            // turns negative when the glyph reaches past its cell, as with left 0, width 9 and
            // advance 8.
            abc.abcC = gl.advance - gl.left - gl.w;
        }
    });
}

DWORD GetGlyphOutlineW(HDC hdc, UINT ch, UINT format, LPGLYPHMETRICS metrics, DWORD size, LPVOID buffer,
                       const MAT2* matrix) {
    if (!metrics || !matrix || (format & GGO_GLYPH_INDEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return GDI_ERROR;
    }
    // The highest value a pixel can take in the output: 1 means packed bits, 4, 16 or 64 mean one
    // byte per pixel, and 0 means metrics only.
    int levels;
    switch (format) {
        case GGO_METRICS: levels = 0; break;
        case GGO_BITMAP: levels = 1; break;
        case GGO_GRAY2_BITMAP: levels = 4; break;
        case GGO_GRAY4_BITMAP: levels = 16; break;
        case GGO_GRAY8_BITMAP: levels = 64; break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return GDI_ERROR;
    }
    std::lock_guard<std::mutex> g(FontMutex());
    auto f = DcFont(hdc);
    if (!f) return GDI_ERROR;
    const Glyph& gl = GlyphOf(*f, static_cast<wchar_t>(ch));
    bool empty = gl.w == 0 || gl.h == 0;
    // A glyph with no pixels is reported as a 1 by 1 box at the origin, yet returns no bitmap
    // bytes below.
    metrics->gmBlackBoxX = empty ? 1 : static_cast<UINT>(gl.w);
    metrics->gmBlackBoxY = empty ? 1 : static_cast<UINT>(gl.h);
    metrics->gmptGlyphOrigin = POINT{empty ? 0 : gl.left, empty ? 0 : gl.top};
    metrics->gmCellIncX = static_cast<SHORT>(gl.advance);
    metrics->gmCellIncY = 0;
    if (format == GGO_METRICS) return 1;
    if (empty) return 0;
    // Rows are padded to a multiple of 4 bytes. For a width of 10, the 1-bit form needs (41 / 32)
    // * 4 = 4 bytes and the grey forms (13 / 4) * 4 = 12.
    size_t rowBytes = levels == 1 ? ((gl.w + 31) / 32) * 4 : ((gl.w + 3) / 4) * 4;
    size_t need = rowBytes * gl.h;
    // Without a buffer the call is a size query; the metrics have been filled in by then.
    if (!buffer || size == 0) return static_cast<DWORD>(need);
    if (size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return GDI_ERROR;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // The packed form only sets bits, and neither form writes the padding, so the buffer has to
    // start at zero.
    std::memset(out, 0, need);
    for (int y = 0; y < gl.h; ++y)
        for (int x = 0; x < gl.w; ++x) {
            uint32_t v = gl.cov[static_cast<size_t>(y) * gl.w + x];
            if (levels == 1) {
                if (v >= 128) out[y * rowBytes + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
            } else {
                // Scales 0..255 to 0..levels, rounding to nearest: with 4 levels, 128 gives (512 +
                // 127) / 255 = 2, and 255 gives 4.
                out[y * rowBytes + x] = static_cast<uint8_t>((v * levels + 127) / 255);
            }
        }
    return static_cast<DWORD>(need);
}

int EnumFontFamiliesExW(HDC hdc, LPLOGFONTW font, FONTENUMPROCW proc, LPARAM lParam, DWORD) {
    if (!GetDc(hdc)) return 0;
    if (!font || !proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // An empty name lists all faces. Folding lets the caller use either width and any case.
    std::wstring want = FoldFace(std::wstring_view(font->lfFaceName, wcsnlen(font->lfFaceName, LF_FACESIZE)));
    // Stays 1 when no face matches and the callback is never run.
    int result = 1;
    for (const wchar_t* name : kEnumFaces) {
        // `e` is used below without a null test, so each name in kEnumFaces must also have an
        // entry in kFaceMap.
        const FaceMapEntry* e = FindFace(name);
        if (!want.empty() && FoldFace(name) != want) continue;
        if (font->lfCharSet != DEFAULT_CHARSET && font->lfCharSet != e->charset) continue;
        ENUMLOGFONTEXW elf{};
        NEWTEXTMETRICW ntm{};
        {
            // The lock covers only this block. The callback runs outside it because it may well
            // call functions such as GetTextMetricsW, which take the same non-recursive lock and
            // would hang.
            std::lock_guard<std::mutex> g(FontMutex());
            if (!EnsureLibraries()) return 0;
            LOGFONTW lf{};
            // Metrics are reported for a fixed em of 16 pixels, whatever height the caller put in
            // `font`.
            lf.lfHeight = -16;
            lf.lfWeight = FW_NORMAL;
            lf.lfCharSet = e->charset;
            lf.lfPitchAndFamily = e->pitchFamily;
            lf.lfOutPrecision = OUT_STROKE_PRECIS;
            lf.lfClipPrecision = CLIP_STROKE_PRECIS;
            lf.lfQuality = DRAFT_QUALITY;
            wcsncpy(lf.lfFaceName, name, LF_FACESIZE - 1);
            auto f = Realize(lf);
            // A face for which no family can be opened is left out, and the listing goes on.
            if (!f) continue;
            elf.elfLogFont = lf;
            wcsncpy(elf.elfFullName, name, LF_FULLFACESIZE - 1);
            wcsncpy(elf.elfStyle, L"Regular", LF_FACESIZE - 1);
            wcsncpy(elf.elfScript, e->charset == SHIFTJIS_CHARSET ? L"日本語" : L"欧文", LF_FACESIZE - 1);
            FillTextMetrics(MetricsOf(*f), &ntm.tm);
            ntm.ntmFlags = 0x40;  // regular
            ntm.ntmSizeEM = 2048;
            ntm.ntmCellHeight = static_cast<UINT>(MetricsOf(*f).height);
            ntm.ntmAvgWidth = static_cast<UINT>(MetricsOf(*f).aveWidth);
        }
        // Both records are locals of this pass, so the callback must copy what it wants to keep.
        // The LOGFONTW is the first member of the larger record, which is what makes the cast
        // work.
        result = proc(reinterpret_cast<const LOGFONTW*>(&elf), reinterpret_cast<const TEXTMETRICW*>(&ntm),
                      TRUETYPE_FONTTYPE, lParam);
        // A zero from the callback stops the listing and becomes the return value.
        if (!result) break;
    }
    return result;
}

int EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW proc, LPARAM lParam) {
    LOGFONTW lf{};
    // DEFAULT_CHARSET switches the charset filter off, and a null family leaves the name empty, so
    // every face is offered.
    lf.lfCharSet = DEFAULT_CHARSET;
    if (family) wcsncpy(lf.lfFaceName, family, LF_FACESIZE - 1);
    return EnumFontFamiliesExW(dc, &lf, proc, lParam, 0);
}

int EnumFontFamiliesA(HDC dc, LPCSTR family, FONTENUMPROCA proc, LPARAM lParam) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Carries the ANSI callback and its own parameter through the single LPARAM. It can live on
    // the stack because the enumeration finishes before this function returns.
    struct Relay {
        FONTENUMPROCA proc;
        LPARAM lParam;
    } relay{proc, lParam};
    // Must stay without captures, since only then does it convert to a plain function pointer; its
    // state arrives through `p`.
    auto narrow = [](const LOGFONTW* lf, const TEXTMETRICW* tm, DWORD type, LPARAM p) -> int {
        const Relay* r = reinterpret_cast<const Relay*>(p);
        LOGFONTA a{};
        std::memcpy(&a, lf, offsetof(LOGFONTA, lfFaceName));
        std::string face = plat::WideToAnsi(lf->lfFaceName);
        std::strncpy(a.lfFaceName, face.c_str(), LF_FACESIZE - 1);
        TEXTMETRICA ta{};
        std::memcpy(&ta, tm, offsetof(TEXTMETRICA, tmFirstChar));
        ta.tmFirstChar = 0x20;
        ta.tmLastChar = 0xFC;
        ta.tmDefaultChar = 0x1F;
        ta.tmBreakChar = 0x20;
        ta.tmItalic = tm->tmItalic;
        ta.tmUnderlined = tm->tmUnderlined;
        ta.tmStruckOut = tm->tmStruckOut;
        ta.tmPitchAndFamily = tm->tmPitchAndFamily;
        ta.tmCharSet = tm->tmCharSet;
        // The result is handed back unchanged, so a zero from the ANSI callback stops the listing
        // as well.
        return r->proc(&a, &ta, type, r->lParam);
    };
    // Held in a local so that the pointer passed below stays valid during the call. A null family
    // is passed on as null.
    std::wstring w = family ? plat::AnsiToWide(family) : std::wstring();
    return EnumFontFamiliesW(dc, family ? w.c_str() : nullptr, narrow, reinterpret_cast<LPARAM>(&relay));
}
