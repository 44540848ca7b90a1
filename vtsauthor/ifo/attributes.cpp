#include "vtsauthor/ifo/attributes.h"

#include <cstring>

WORD VideoAttributeWord(const CMediaParam& m) {
    BYTE b0 = static_cast<BYTE>((m.videoCoding == 2 ? 1 : 0) << 6 | (m.tvSystem & 3) << 4);
    b0 |= m.aspect == 1 ? (3 << 2 | 0) : (0 << 2 | 3);
    const BYTE b1 = static_cast<BYTE>((m.pictureSize & 7) << 3);
    return static_cast<WORD>(b0 << 8 | b1);
}

int AudioAttributeWord(const CMediaParam& m, uint64_t* word) {
    BYTE mode = 0, quant = 0;
    switch (m.audioCoding) {
        case 0: break;
        case 1: mode = 4, quant = m.quantization & 3; break;
        case 2: mode = 0, quant = 3; break;
        case 3: mode = 2, quant = 0; break;
        default:
            if (word) *word = 0;
            return 0;
    }
    const BYTE b0 = static_cast<BYTE>(mode << 5);
    BYTE b1 = static_cast<BYTE>(quant << 6 | (m.sampleRate & 3) << 4);
    if (m.audioCoding != 0) b1 |= m.channels & 7;
    if (word) *word = uint64_t(b0) << 56 | uint64_t(b1) << 48;
    return 1;
}

int FillVtsiManagementTable(CVTSI* vtsi, const VtsiMatInput& in) {
    if (!vtsi || !in.media) return 0;
    const CMediaParam& media = *in.media;
    CVTSI_MAT& mat = vtsi->mat;
    mat.Reset();
    std::memcpy(mat.identifier, "DVDVIDEO-VTS", 12);
    const int ptt = vtsi->pttSrpt.GetSectorCount(), pgcit = vtsi->pgcit.GetSectorCount();
    const int menuUt = vtsi->menuPgciUt.GetSectorCount(), tmapt = vtsi->tmapt.GetSectorCount();
    const int cAdt = vtsi->cAdt.GetSectorCount(), vobu = vtsi->vobuAdmap.GetSectorCount();
    const int n = 1 + ptt + pgcit + menuUt + tmapt + cAdt + vobu;
    mat.vtsLastSector = static_cast<DWORD>(in.vobSectors + 2 * n - 1);
    mat.ifoLastSector = static_cast<DWORD>(n - 1);
    mat.version = media.tvSystem == 1 && media.audioCoding == 2 ? 0x0011 : 0x0010;
    mat.category = 0;
    mat.matEndAddress = 0x7FF;
    mat.menuVobSector = 0;
    mat.titleVobSector = static_cast<DWORD>(n);
    mat.pttSrptSector = 1;
    mat.pgcitSector = mat.pttSrptSector + ptt;
    mat.menuPgciUtSector = mat.pgcitSector + pgcit;
    mat.tmaptSector = mat.menuPgciUtSector + menuUt;
    mat.menuCAdtSector = 0;
    mat.menuVobuAdmapSector = 0;
    mat.cAdtSector = mat.tmaptSector + tmapt;
    mat.vobuAdmapSector = mat.cAdtSector + cAdt;

    VtsAttributeArea& a = mat.attributes;
    a.video = VideoAttributeWord(media);
    const bool audio = media.audioCoding != 0 || in.musicTitle;
    a.audioCount = audio ? 1 : 0;
    if (audio && !AudioAttributeWord(media, &a.audio[0])) return 0;
    if (!audio && media.audioCoding > 3) return 0;
    a.subpictureCount = in.subpicture ? 1 : 0;
    a.subpicture[0] = 0;  // coding mode 0: two-bit run-length
    return 1;
}

int MediaFromAnalysis(const CAnalyzeVOB& analysis, bool audio, int discTvSystem, int mpegChannelLimit,
                      bool fullHeightAt720, CMediaParam* media) {
    int coding = 0, width = 0, height = 0, aspect = 0, tv = 0;
    analysis.GetVideo(&coding, &width, &height, &aspect, &tv);
    int aCoding = 0, quant = 0, rate = 0, channels = 0;
    if (audio) analysis.GetAudio(&aCoding, &quant, &rate, &channels);

    CMediaParam& m = *media;
    m.videoCoding = static_cast<BYTE>(coding);
    m.audioCoding = static_cast<BYTE>(aCoding);
    if (coding != 1 && coding != 2) return 0;
    if (aCoding < 0 || aCoding > 3) return 0;
    int size;
    if (width == 720) size = 0;
    else if (width == 704) size = 1;
    else if (width == 352 && (height == 480 || height == 576)) size = 2;
    else if (width == 352 && (height == 240 || height == 288)) size = 3;
    else return 0;
    const bool full = height == (tv == 0 ? 480 : 576), half = height == (tv == 0 ? 240 : 288);
    if ((tv != 0 && tv != 1) || !(full || half)) return 0;
    if (fullHeightAt720 && size <= 1 && !full) return 0;
    m.pictureSize = static_cast<BYTE>(size);
    if (aspect != 0 && aspect != 1) return 0;
    m.aspect = static_cast<BYTE>(aspect);
    m.tvSystem = static_cast<BYTE>(tv);
    m.frameRate = tv == 0 ? 3 : 1;
    if (discTvSystem != tv) return 0;

    switch (aCoding) {
        case 1:  // linear PCM
            if (quant < 0 || quant > 2 || rate < 0 || rate > 1 || channels < 0 || channels > 7) return 0;
            m.quantization = static_cast<BYTE>(quant);
            m.sampleRate = static_cast<BYTE>(rate);
            m.channels = static_cast<BYTE>(channels);
            break;
        case 2:  // AC-3
            m.quantization = 3;
            if (rate != 0 || channels < 0 || channels > 7) return 0;
            m.sampleRate = 0;
            m.channels = static_cast<BYTE>(channels);
            break;
        case 3:  // MPEG-1 audio
            m.quantization = 0;
            if (rate != 0 || channels < 0 || channels > mpegChannelLimit) return 0;
            m.sampleRate = 0;
            m.channels = static_cast<BYTE>(channels);
            break;
        default: break;
    }
    return 1;
}
