// CD-Text: validation and measurement of the track list's texts, the packs of each
// language block with their CRCs and size information, the 6-bit lead-in form handed to
// the driver, the INI form, filling from file names, and reading the texts back from a
// disc's raw CD-Text.
//
// Block 1 holds single-byte (English) text, block 2 double-byte text in code page 932
// (Japanese). A pack is 18 bytes: type, track, sequence number, character position with
// the block number and the double-byte bit, 12 text bytes and a CRC.
#pragma once

#include "platform/base/types.h"

class CTrackList;

constexpr int kCdTextPackSize = 18;
constexpr int kCdTextLeadInPackSize = 24;
constexpr int kCdTextMaxPacksPerBlock = 250;

class CCdText {
public:
    virtual ~CCdText() = default;

    virtual int GetWideLength(LPCSTR text);                                        // 0
    virtual void MakeDoubleByte(LPCSTR text, LPSTR out);                           // 1
    virtual int IsSingleByteText(LPCSTR text);                                     // 2
    virtual void ExtractDoubleByte(LPCSTR text, LPSTR out);                        // 3
    virtual void ExtractSingleByte(LPCSTR text, LPSTR out);                        // 4
    virtual int ValidateTitles(CTrackList* list, int block);                       // 5
    virtual int ValidatePerformers(CTrackList* list, int block);                   // 6
    virtual int GetPackCount(CTrackList* list, int block);                         // 7
    virtual int GetTitleBytes(CTrackList* list, int block, BYTE* buffer);          // 8
    virtual int GetPerformerBytes(CTrackList* list, int block, BYTE* buffer);      // 9
    virtual void SetCrcs(BYTE* packs, int count);                                  // 10
    virtual int BuildBlockPacks(CTrackList* list, BYTE* out, int block, int blockNumber);  // 11
    virtual void SetPackHeader(BYTE* out, int type, int track, int sequence, int position,
                               int blockNumber, int block);                        // 12
    virtual int BuildLeadIn(CTrackList* list, BYTE* out);                          // 13
    virtual int GetLanguageCount(const BYTE* raw, DWORD size);                     // 14
    virtual int GetLanguageCode(int n, const BYTE* raw, DWORD size);               // 15
    virtual int GetTrackRange(int* first, int* last, const BYTE* raw, DWORD size); // 16
    virtual int GetAlbumTitle(LPSTR out, int block, const BYTE* raw, DWORD size);  // 17
    virtual int GetAlbumPerformer(LPSTR out, int block, const BYTE* raw, DWORD size);  // 18
    virtual int GetTitle(LPSTR out, int block, int track, const BYTE* raw, DWORD size);  // 19
    virtual int GetPerformer(LPSTR out, int block, int track, const BYTE* raw, DWORD size);  // 20
    virtual int HasText(CTrackList* list);                                         // 21
    virtual int ExportIni(CTrackList* list, LPCSTR path);                          // 22
    virtual int ImportIni(CTrackList* list, LPCSTR path);                          // 23
    virtual int FillFromFileNames(CTrackList* list);                               // 24
    virtual int FillFromTags(CTrackList* list, int track);                         // 25

    // The packs of every block of the mask in 18-byte form, CRCs set (what BuildLeadIn
    // converts). Returns the pack count; `out` holds (count of block 1 + block 2) × 18 bytes.
    int BuildPacks(CTrackList* list, BYTE* out);
    // The CRC of one pack's first 16 bytes.
    static WORD PackCrc(const BYTE* pack);
};

// The CD-Text step of a disc-at-once write: 0 when the texts may be written, else the
// public error (13 titles, 14 performers, 12 more than 250 packs in a block).
int CheckCdTextForWrite(CTrackList* list);
