// CDriveManager: the program's only holder of a recording-library handle. The recorder
// manager lists the recorders, keeps the selected one and its writing options, checks and
// blanks discs, locks and ejects the tray, writes an authored disc or image and turns the
// library's callbacks into a progress window. CDriveManagerRom, its reading-drive twin, reads
// audio-CD tracks into files through the library's reading-drive calls.
//
// The library ("burnengine.dll", libburnengine.so beside the program) is loaded by each
// manager and its operations are bound by export ordinal.
#pragma once

#include <string>

#include "burnengine/api/qkapi.h"
#include "platform/base/cstring.h"
#include "platform/base/types.h"
#include "platform/kernel/module.h"

class CProgressDlg;

// One audio-CD track to read.
struct DRIVEENTRY {
    int nTrack;
    char szTitle[MAX_PATH];
    char szPath[MAX_PATH];
    BYTE bDone;
};

// The library's operations the managers use, bound by ordinal.
struct CBurnLibrary {
    HMODULE module = nullptr;
    BOOL (*QKOpen)(QKLibHandle**) = nullptr;                                          // 2
    BOOL (*QKClose)(QKLibHandle*) = nullptr;                                          // 3
    DWORD (*QKGetDLLVersion)() = nullptr;                                             // 4
    BOOL (*QKIsATAPISupport)(QKLibHandle*, DWORD*) = nullptr;                         // 5
    BOOL (*QKGetBusCount)(QKLibHandle*, DWORD*) = nullptr;                            // 6
    BOOL (*QKSearch)(QKLibHandle*, const QKSearchFilter*) = nullptr;                  // 8
    BOOL (*QKGetDriveCount)(QKLibHandle*, DWORD*) = nullptr;                          // 9
    BOOL (*QKSelectDrive)(QKLibHandle*, DWORD) = nullptr;                             // 10
    BOOL (*QKGetDriveInq)(QKLibHandle*, DWORD, QKDriveInq*) = nullptr;                // 12
    BOOL (*QKGetDriveInfo)(QKLibHandle*, QKDriveInfo*) = nullptr;                     // 13
    BOOL (*QKGetDiscInfo)(QKLibHandle*, QKDiscInfo*) = nullptr;                       // 14
    BOOL (*QKGetTrackInfo)(QKLibHandle*, DWORD, QKTrackInfo*) = nullptr;              // 15
    BOOL (*QKReady)(QKLibHandle*) = nullptr;                                          // 18
    BOOL (*QKWriteCD)(QKLibHandle*, QKWriteParam*) = nullptr;                         // 19
    BOOL (*QKErase)(QKLibHandle*, DWORD) = nullptr;                                   // 20
    BOOL (*QKEject)(QKLibHandle*) = nullptr;                                          // 21
    BOOL (*QKDiscLock)(QKLibHandle*, DWORD) = nullptr;                                // 22
    BOOL (*QKReadCD)(QKLibHandle*, DWORD, DWORD, LPCSTR, DWORD, DWORD) = nullptr;     // 23
    DWORD (*QKGetDLLLastError)(QKLibHandle*, DWORD*, LPSTR, LPSTR) = nullptr;         // 32
    BOOL (*QKAddTrack)(QKLibHandle*, DWORD, LPCSTR, HWND) = nullptr;                  // 33
    BOOL (*QKDeleteTrack)(QKLibHandle*, DWORD) = nullptr;                             // 34
    BOOL (*QKGetTotalSize)(QKLibHandle*, DWORD*) = nullptr;                           // 38
    BOOL (*QKSetDAOorTAO)(QKLibHandle*, DWORD) = nullptr;                             // 40
    BOOL (*QKSetOnTheFly)(QKLibHandle*, DWORD) = nullptr;                             // 61
    BOOL (*QKSetVolume)(QKLibHandle*, LPCSTR) = nullptr;                              // 63
    BOOL (*QKAddFile)(QKLibHandle*, LPCSTR, LPCSTR) = nullptr;                        // 65
    BOOL (*QKSetLgType)(QKLibHandle*, DWORD) = nullptr;                               // 74
    BOOL (*QKSetPyType)(QKLibHandle*, DWORD) = nullptr;                               // 76
    BOOL (*QKCreateImg)(QKLibHandle*, LPCSTR) = nullptr;                              // 77
    BOOL (*QKCDROMEnable)(QKLibHandle*, DWORD, DWORD) = nullptr;                      // 88
    BOOL (*QKSetCallBackFunc)(QKLibHandle*, QKCallBackFunc, ULONG_PTR) = nullptr;     // 90
    BOOL (*QKSearchROM)(QKLibHandle*, const QKSearchFilter*) = nullptr;               // 91
    BOOL (*QKGetDriveCountROM)(QKLibHandle*, DWORD*) = nullptr;                       // 92
    BOOL (*QKSelectDriveROM)(QKLibHandle*, DWORD) = nullptr;                          // 93
    BOOL (*QKGetDriveInqROM)(QKLibHandle*, DWORD, QKDriveInq*) = nullptr;             // 95
    BOOL (*QKGetDriveInfoROM)(QKLibHandle*, QKDriveInfo*) = nullptr;                  // 96
    BOOL (*QKGetTrackInfoROM)(QKLibHandle*, DWORD, QKTrackInfo*) = nullptr;           // 98
    BOOL (*QKReadCDROM)(QKLibHandle*, DWORD, DWORD, LPCSTR, DWORD, DWORD) = nullptr;  // 103
    BOOL (*QKSetTempFolder)(QKLibHandle*, LPCSTR) = nullptr;                          // 120
    BOOL (*QKIsDVD)(QKLibHandle*, DWORD*, WORD*) = nullptr;                           // 130
    BOOL (*QKSetForceSpeed)(QKLibHandle*, DWORD) = nullptr;                           // 132
    BOOL (*QKSetGeneralScan)(QKLibHandle*, DWORD) = nullptr;                          // 134
    BOOL (*QKGetL0Capacity)(QKLibHandle*, DWORD*) = nullptr;                          // 160
    BOOL (*QKSetRamScan)(QKLibHandle*, DWORD) = nullptr;                              // 161
    BOOL (*QKSetCancelEnable)(QKLibHandle*, DWORD) = nullptr;                         // 170
    BOOL (*QKSetDVDVideoLayerMode)(QKLibHandle*, DWORD) = nullptr;                    // 192

    // Loads the library and binds every operation; FALSE (and nothing held) when the
    // library is missing or lacks one of them.
    BOOL Bind(LPCWSTR name);
    void Unbind();
};

class CDriveManager {
public:
    static constexpr int kMaxDriveNames = 30;
    static constexpr int kStatusTexts = 18;

    // The singleton, created and opened on first use; status 0, or 1 (a new device needs a
    // restart), 2 (no ATAPI access) or 3 (the access query failed). Null when the library
    // cannot be used (status 0 when it would not open or load at all).
    static CDriveManager* GetInstance(int* status);
    static void Release();

    // The library the managers load; null restores "burnengine.dll". Tests bind a small test
    // library exporting the same ordinals; the program always loads the recording library.
    static void SetLibraryName(LPCWSTR name);
    // Called with every library event before the manager handles it (tests drive the
    // progress window from here); returns the previous observer.
    typedef void (*EventObserver)(CDriveManager* manager, WORD event, DWORD value);
    static EventObserver SetEventObserver(EventObserver observer);

    virtual ~CDriveManager();

    virtual void SelectDrive(int index);
    CString GetDriveName(int index) const;
    UINT GetDriveCount() const { return m_nDriveCount; }
    int GetSelectedDrive() const { return m_nSelectedDrive; }
    BOOL HasDVDWriter();
    BOOL TestDriveFeatureBit();
    // 0 blank, 2 no disc or not ready, 3 written, 5 written rewritable, 6 query failed.
    int CheckDisc();
    BOOL EraseDisc();
    BOOL LockDisc(BOOL lock);
    BOOL Eject();
    BOOL EnableCDROM(BOOL flag);
    BOOL IsDVDMedia(DWORD* isDvd, WORD* profile);
    BOOL SetSingleLayerMode();
    BOOL SetDualLayerMode();
    BOOL GetL0Capacity(DWORD* blocks);
    DWORD ShowLibError();
    // The last error number with its detail and texts; text and advice (each may be null)
    // take at most 512 characters with the terminating NUL.
    DWORD GetLibError(DWORD* detail, LPWSTR text, LPWSTR advice);

    // Writes the folders (and an imported project's data folders) to the disc or an image:
    // 0 done, 4 not enough space, 6 library failure or a cancel confirmed in the progress
    // window (the library's error shown), 7 image without a path. The library's cancel is
    // switched on for the disc's write pass, so a cancel there stops the write. A disc name
    // becomes the volume's label (VolumeLabelOf); without one the library's stays.
    int WriteDisc(CString audioFolder, CString videoFolder, CString extraFolder, CString tempFolder,
                  CString projectFile, CString imageFile, CString discName = CString());
    // The label handed to the library for a disc name: the name without surrounding blanks,
    // in the ANSI code page, cut after whole characters to the 32 bytes a volume identifier
    // holds. Each file system makes its own identifier of it (capitals and '_' in the ISO 9660
    // descriptor, the characters themselves in UDF and Joliet).
    static std::string VolumeLabelOf(const CString& discName);
    int FinishWrite(int code, DWORD track);

    CProgressDlg* GetProgressWindow() const { return m_pProgress; }
    const CString& GetStatusText(int status) const { return m_strStatus[status]; }

    // Fields, in the library's manager order.
    CString m_strSubCaption;
    BYTE m_bReading = FALSE;
    BYTE m_bCancel = FALSE;
    QKLibHandle* m_hLib = nullptr;
    QKDiscInfo m_discInfo{};
    UINT m_nDriveCount = 0;
    CString m_strDriveName[kMaxDriveNames];
    LONG m_nCurrentLetter = 0;
    CProgressDlg* m_pProgress = nullptr;
    CString m_strStatus[kStatusTexts];
    int m_nSelectedDrive = 0;
    int m_nSpeed = 0;
    int m_bHDBurn = 0;
    int m_bOnTheFly = 1;
    int m_bVerify = 0;
    int m_bCompare = 0;

protected:
    CDriveManager();

    // The twins' differences: which search, count, select and information calls they use.
    virtual BOOL LibSearch(const QKSearchFilter* filter);
    virtual BOOL LibGetDriveCount(DWORD* count);
    virtual BOOL LibSelectDrive(DWORD number);
    virtual BOOL LibGetDriveInq(DWORD number, QKDriveInq* inquiry);
    virtual BOOL LibGetDriveInfo(QKDriveInfo* info);

    // Opens the library (creation steps 3 to 7); the status as GetInstance reports it.
    BOOL Open(int* status);
    void Close();
    void EnumerateDrives();
    int OnLibraryEvent(WORD event, DWORD value);
    static int LibraryCallback(WORD event, DWORD value, ULONG_PTR user, ULONG_PTR extra);
    void DestroyProgress();
    // A path in the short form, then in the ANSI code page (at most 259 bytes).
    static void ToLibraryPath(const CString& path, char* out);

    CBurnLibrary m_lib;

private:
    static CDriveManager* s_pInstance;
};

class CDriveManagerRom : public CDriveManager {
public:
    static CDriveManagerRom* GetInstance(int* status);
    static void Release();

    ~CDriveManagerRom() override;

    // Reads every entry, setting its done flag; 0.
    int RipTracks(DRIVEENTRY* entries, int count, CString caption);
    // 0 read, 2 the track information cannot be read, 6 the read failed (shown).
    int ReadTrack(DRIVEENTRY* entry);

protected:
    CDriveManagerRom() = default;

    BOOL LibSearch(const QKSearchFilter* filter) override;
    BOOL LibGetDriveCount(DWORD* count) override;
    BOOL LibSelectDrive(DWORD number) override;
    BOOL LibGetDriveInq(DWORD number, QKDriveInq* inquiry) override;
    BOOL LibGetDriveInfo(QKDriveInfo* info) override;

private:
    static CDriveManagerRom* s_pRomInstance;
};
