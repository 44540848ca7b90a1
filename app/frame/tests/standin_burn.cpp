// The stand-in recording library: every operation the drive managers bind, at its ordinal.
#include "app/frame/tests/standin_burn.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/kernel/module_descriptor.h"

namespace {

StandInState g_state;
QKLibHandle* const kHandle = reinterpret_cast<QKLibHandle*>(0x5A5A);

std::string Text(const char* s) { return s ? s : "(null)"; }

void Log(const char* name, const std::string& args = "") {
    g_state.trace.push_back(std::string(name) + "(" + args + ")");
}

std::string Num(DWORD v) { return std::to_string(v); }

// FALSE (with the scripted error) when the script makes this operation fail.
BOOL Result(const char* name) {
    if (g_state.script.failAt == name) {
        g_state.lastError = g_state.script.failError;
        return FALSE;
    }
    return TRUE;
}

// Sends the scripted events; FALSE with error 16 when event 5 is answered non-zero (for a
// write pass only while cancelling is enabled).
BOOL RunEvents(bool writePass = false) {
    for (const auto& [event, value] : g_state.script.events) {
        if (!g_state.callback) break;
        const int answer = g_state.callback(event, value, g_state.user, 0);
        if (event == 5) {
            g_state.answers.push_back(answer);
            if (answer && (!writePass || g_state.cancelEnable)) {
                g_state.callback(2, 0, g_state.user, 0);
                g_state.lastError = 16;
                return FALSE;
            }
        }
    }
    return TRUE;
}

void FillInquiry(DWORD number, QKDriveInq* inq) {
    const StandInDrive& d = g_state.script.drives[number - 1];
    inq->letterIndex = d.letter;
    std::snprintf(inq->vendor, sizeof inq->vendor, "%s", d.vendor);
    std::snprintf(inq->product, sizeof inq->product, "%s", d.product);
    std::snprintf(inq->revision, sizeof inq->revision, "%s", d.revision);
}

}  // namespace

// Own names with internal linkage: the real library may be loaded in the same process.
namespace {

StandInState* StandInStateOf() { return &g_state; }

BOOL StandIn_QKOpen(QKLibHandle** h) {
    Log("QKOpen");
    if (g_state.script.openError) {
        g_state.lastError = g_state.script.openError;
        *h = nullptr;
        return FALSE;
    }
    *h = kHandle;
    return TRUE;
}
BOOL StandIn_QKClose(QKLibHandle*) {
    Log("QKClose");
    return TRUE;
}
DWORD StandIn_QKGetDLLVersion() { return 0x90054; }
BOOL StandIn_QKIsATAPISupport(QKLibHandle*, DWORD* s) {
    Log("QKIsATAPISupport");
    if (g_state.script.atapiCallFails) return FALSE;
    *s = g_state.script.atapiSupported;
    return TRUE;
}
BOOL StandIn_QKGetBusCount(QKLibHandle*, DWORD* c) {
    Log("QKGetBusCount");
    *c = 3;
    return TRUE;
}
BOOL StandIn_QKSearch(QKLibHandle*, const QKSearchFilter* f) {
    Log("QKSearch", f ? Num(f->adapterMask) + "," + Num(f->addressOnly) : "null");
    return TRUE;
}
BOOL StandIn_QKGetDriveCount(QKLibHandle*, DWORD* c) {
    *c = static_cast<DWORD>(g_state.script.drives.size());
    return TRUE;
}
BOOL StandIn_QKSelectDrive(QKLibHandle*, DWORD n) {
    Log("QKSelectDrive", Num(n));
    if (n == 0 || n > g_state.script.drives.size()) return FALSE;
    g_state.selected = n;
    return TRUE;
}
BOOL StandIn_QKGetDriveInq(QKLibHandle*, DWORD n, QKDriveInq* inq) {
    if (n == 0 || n > g_state.script.drives.size()) return FALSE;
    FillInquiry(n, inq);
    return TRUE;
}
BOOL StandIn_QKGetDriveInfo(QKLibHandle*, QKDriveInfo* info) {
    if (g_state.selected == 0 || g_state.script.drives[g_state.selected - 1].infoFails)
        return FALSE;
    FillInquiry(g_state.selected, &info->inquiry);
    info->flags = g_state.script.drives[g_state.selected - 1].flags;
    return TRUE;
}
BOOL StandIn_QKGetDiscInfo(QKLibHandle*, QKDiscInfo* info) {
    Log("QKGetDiscInfo", Num(info->size));
    if (!Result("QKGetDiscInfo")) return FALSE;
    const DWORD size = info->size;
    *info = g_state.script.disc;
    info->size = size;
    return TRUE;
}
BOOL StandIn_QKGetTrackInfo(QKLibHandle*, DWORD, QKTrackInfo*) { return FALSE; }
BOOL StandIn_QKReady(QKLibHandle*) {
    Log("QKReady");
    return g_state.script.ready;
}
BOOL StandIn_QKWriteCD(QKLibHandle*, QKWriteParam* p) {
    Log("QKWriteCD");
    g_state.lastParam = *p;
    if (!Result("QKWriteCD")) return FALSE;
    return RunEvents(true);
}
BOOL StandIn_QKErase(QKLibHandle*, DWORD mode) {
    Log("QKErase", Num(mode));
    if (!Result("QKErase")) return FALSE;
    return RunEvents();
}
BOOL StandIn_QKEject(QKLibHandle*) {
    Log("QKEject");
    return TRUE;
}
BOOL StandIn_QKDiscLock(QKLibHandle*, DWORD l) {
    Log("QKDiscLock", Num(l));
    return TRUE;
}
BOOL StandIn_QKReadCD(QKLibHandle*, DWORD, DWORD, LPCSTR, DWORD, DWORD) { return FALSE; }
DWORD StandIn_QKGetDLLLastError(QKLibHandle*, DWORD* detail, LPSTR text, LPSTR advice) {
    if (detail) *detail = g_state.script.failDetail;
    // As the real library: up to 511 bytes and a NUL into each buffer.
    if (text) std::snprintf(text, 512, "%s", g_state.script.failText.c_str());
    if (advice) std::snprintf(advice, 512, "%s", g_state.script.failAdvice.c_str());
    return g_state.lastError;
}
BOOL StandIn_QKAddTrack(QKLibHandle*, DWORD n, LPCSTR source, HWND) {
    Log("QKAddTrack", Num(n) + "," + Text(source));
    return Result("QKAddTrack");
}
BOOL StandIn_QKDeleteTrack(QKLibHandle*, DWORD n) {
    Log("QKDeleteTrack", Num(n));
    return TRUE;
}
BOOL StandIn_QKGetTotalSize(QKLibHandle*, DWORD* size) {
    Log("QKGetTotalSize");
    *size = g_state.script.totalSize;
    return Result("QKGetTotalSize");
}
BOOL StandIn_QKSetDAOorTAO(QKLibHandle*, DWORD v) {
    Log("QKSetDAOorTAO", Num(v));
    // As in the library: disc at once needs a selected recorder (else wrong usage, 1).
    if (v == 1 && g_state.selected == 0) {
        g_state.lastError = 1;
        return FALSE;
    }
    return Result("QKSetDAOorTAO");
}
BOOL StandIn_QKSetOnTheFly(QKLibHandle*, DWORD v) {
    Log("QKSetOnTheFly", Num(v));
    return Result("QKSetOnTheFly");
}
BOOL StandIn_QKAddFile(QKLibHandle*, LPCSTR dest, LPCSTR source) {
    Log("QKAddFile", Text(dest) + "," + Text(source));
    if (!source || !*source) {
        g_state.lastError = 7;
        return FALSE;
    }
    return Result("QKAddFile");
}
BOOL StandIn_QKSetVolume(QKLibHandle*, LPCSTR label) {
    Log("QKSetVolume", Text(label));
    return Result("QKSetVolume");
}
BOOL StandIn_QKSetLgType(QKLibHandle*, DWORD v) {
    Log("QKSetLgType", Num(v));
    return Result("QKSetLgType");
}
BOOL StandIn_QKSetPyType(QKLibHandle*, DWORD v) {
    Log("QKSetPyType", Num(v));
    return Result("QKSetPyType");
}
BOOL StandIn_QKCreateImg(QKLibHandle*, LPCSTR path) {
    Log("QKCreateImg", Text(path));
    if (!Result("QKCreateImg")) return FALSE;
    return RunEvents();
}
BOOL StandIn_QKCDROMEnable(QKLibHandle*, DWORD letter, DWORD flag) {
    Log("QKCDROMEnable", Num(letter) + "," + Num(flag));
    return TRUE;
}
BOOL StandIn_QKSetCallBackFunc(QKLibHandle*, QKCallBackFunc f, ULONG_PTR user) {
    Log("QKSetCallBackFunc");
    g_state.callback = f;
    g_state.user = user;
    return TRUE;
}
BOOL StandIn_QKSearchROM(QKLibHandle* h, const QKSearchFilter* f) { return StandIn_QKSearch(h, f); }
BOOL StandIn_QKGetDriveCountROM(QKLibHandle* h, DWORD* c) { return StandIn_QKGetDriveCount(h, c); }
BOOL StandIn_QKSelectDriveROM(QKLibHandle* h, DWORD n) { return StandIn_QKSelectDrive(h, n); }
BOOL StandIn_QKGetDriveInqROM(QKLibHandle* h, DWORD n, QKDriveInq* inq) {
    return StandIn_QKGetDriveInq(h, n, inq);
}
BOOL StandIn_QKGetDriveInfoROM(QKLibHandle* h, QKDriveInfo* info) {
    return StandIn_QKGetDriveInfo(h, info);
}
BOOL StandIn_QKGetTrackInfoROM(QKLibHandle*, DWORD n, QKTrackInfo* info) {
    Log("QKGetTrackInfoROM", Num(n));
    if (g_state.script.trackInfoFails) return FALSE;
    *info = g_state.script.track;
    info->start = n * 1000;
    return TRUE;
}
BOOL StandIn_QKReadCDROM(QKLibHandle*, DWORD first, DWORD count, LPCSTR path, DWORD order,
                         DWORD speed) {
    Log("QKReadCDROM",
        Num(first) + "," + Num(count) + "," + Text(path) + "," + Num(order) + "," + Num(speed));
    const auto& fails = g_state.script.readFailsForTrackStart;
    if (std::find(fails.begin(), fails.end(), first) != fails.end()) {
        g_state.lastError = 10;
        return FALSE;
    }
    return RunEvents();
}
BOOL StandIn_QKSetTempFolder(QKLibHandle*, LPCSTR f) {
    Log("QKSetTempFolder", Text(f));
    return Result("QKSetTempFolder");
}
BOOL StandIn_QKIsDVD(QKLibHandle*, DWORD* d, WORD* p) {
    *d = g_state.script.isDvd;
    if (p) *p = g_state.script.profile;
    return TRUE;
}
BOOL StandIn_QKSetCancelEnable(QKLibHandle*, DWORD on) {
    Log("QKSetCancelEnable", Num(on));
    g_state.cancelEnable = on;
    return TRUE;
}
BOOL StandIn_QKSetForceSpeed(QKLibHandle*, DWORD v) {
    Log("QKSetForceSpeed", Num(v));
    return TRUE;
}
BOOL StandIn_QKSetGeneralScan(QKLibHandle*, DWORD v) {
    Log("QKSetGeneralScan", Num(v));
    return TRUE;
}
BOOL StandIn_QKGetL0Capacity(QKLibHandle*, DWORD* b) {
    *b = 0;
    return TRUE;
}
BOOL StandIn_QKSetRamScan(QKLibHandle* h, DWORD v) {
    Log("QKSetRamScan", std::string(h ? "handle," : "null,") + Num(v));
    return h != nullptr;
}
BOOL StandIn_QKSetDVDVideoLayerMode(QKLibHandle*, DWORD v) {
    Log("QKSetDVDVideoLayerMode", Num(v));
    return TRUE;
}

}  // namespace

DVDSUITE_EXPORTS(DVDSUITE_EXPORT_AS(2, "QKOpen", StandIn_QKOpen),
                 DVDSUITE_EXPORT_AS(3, "QKClose", StandIn_QKClose),
                 DVDSUITE_EXPORT_AS(4, "QKGetDLLVersion", StandIn_QKGetDLLVersion),
                 DVDSUITE_EXPORT_AS(5, "QKIsATAPISupport", StandIn_QKIsATAPISupport),
                 DVDSUITE_EXPORT_AS(6, "QKGetBusCount", StandIn_QKGetBusCount),
                 DVDSUITE_EXPORT_AS(8, "QKSearch", StandIn_QKSearch),
                 DVDSUITE_EXPORT_AS(9, "QKGetDriveCount", StandIn_QKGetDriveCount),
                 DVDSUITE_EXPORT_AS(10, "QKSelectDrive", StandIn_QKSelectDrive),
                 DVDSUITE_EXPORT_AS(12, "QKGetDriveInq", StandIn_QKGetDriveInq),
                 DVDSUITE_EXPORT_AS(13, "QKGetDriveInfo", StandIn_QKGetDriveInfo),
                 DVDSUITE_EXPORT_AS(14, "QKGetDiscInfo", StandIn_QKGetDiscInfo),
                 DVDSUITE_EXPORT_AS(15, "QKGetTrackInfo", StandIn_QKGetTrackInfo),
                 DVDSUITE_EXPORT_AS(18, "QKReady", StandIn_QKReady),
                 DVDSUITE_EXPORT_AS(19, "QKWriteCD", StandIn_QKWriteCD),
                 DVDSUITE_EXPORT_AS(20, "QKErase", StandIn_QKErase),
                 DVDSUITE_EXPORT_AS(21, "QKEject", StandIn_QKEject),
                 DVDSUITE_EXPORT_AS(22, "QKDiscLock", StandIn_QKDiscLock),
                 DVDSUITE_EXPORT_AS(23, "QKReadCD", StandIn_QKReadCD),
                 DVDSUITE_EXPORT_AS(32, "QKGetDLLLastError", StandIn_QKGetDLLLastError),
                 DVDSUITE_EXPORT_AS(33, "QKAddTrack", StandIn_QKAddTrack),
                 DVDSUITE_EXPORT_AS(34, "QKDeleteTrack", StandIn_QKDeleteTrack),
                 DVDSUITE_EXPORT_AS(38, "QKGetTotalSize", StandIn_QKGetTotalSize),
                 DVDSUITE_EXPORT_AS(40, "QKSetDAOorTAO", StandIn_QKSetDAOorTAO),
                 DVDSUITE_EXPORT_AS(61, "QKSetOnTheFly", StandIn_QKSetOnTheFly),
                 DVDSUITE_EXPORT_AS(63, "QKSetVolume", StandIn_QKSetVolume),
                 DVDSUITE_EXPORT_AS(65, "QKAddFile", StandIn_QKAddFile),
                 DVDSUITE_EXPORT_AS(74, "QKSetLgType", StandIn_QKSetLgType),
                 DVDSUITE_EXPORT_AS(76, "QKSetPyType", StandIn_QKSetPyType),
                 DVDSUITE_EXPORT_AS(77, "QKCreateImg", StandIn_QKCreateImg),
                 DVDSUITE_EXPORT_AS(88, "QKCDROMEnable", StandIn_QKCDROMEnable),
                 DVDSUITE_EXPORT_AS(90, "QKSetCallBackFunc", StandIn_QKSetCallBackFunc),
                 DVDSUITE_EXPORT_AS(91, "QKSearchROM", StandIn_QKSearchROM),
                 DVDSUITE_EXPORT_AS(92, "QKGetDriveCountROM", StandIn_QKGetDriveCountROM),
                 DVDSUITE_EXPORT_AS(93, "QKSelectDriveROM", StandIn_QKSelectDriveROM),
                 DVDSUITE_EXPORT_AS(95, "QKGetDriveInqROM", StandIn_QKGetDriveInqROM),
                 DVDSUITE_EXPORT_AS(96, "QKGetDriveInfoROM", StandIn_QKGetDriveInfoROM),
                 DVDSUITE_EXPORT_AS(98, "QKGetTrackInfoROM", StandIn_QKGetTrackInfoROM),
                 DVDSUITE_EXPORT_AS(103, "QKReadCDROM", StandIn_QKReadCDROM),
                 DVDSUITE_EXPORT_AS(120, "QKSetTempFolder", StandIn_QKSetTempFolder),
                 DVDSUITE_EXPORT_AS(130, "QKIsDVD", StandIn_QKIsDVD),
                 DVDSUITE_EXPORT_AS(132, "QKSetForceSpeed", StandIn_QKSetForceSpeed),
                 DVDSUITE_EXPORT_AS(134, "QKSetGeneralScan", StandIn_QKSetGeneralScan),
                 DVDSUITE_EXPORT_AS(160, "QKGetL0Capacity", StandIn_QKGetL0Capacity),
                 DVDSUITE_EXPORT_AS(161, "QKSetRamScan", StandIn_QKSetRamScan),
                 DVDSUITE_EXPORT_AS(170, "QKSetCancelEnable", StandIn_QKSetCancelEnable),
                 DVDSUITE_EXPORT_AS(192, "QKSetDVDVideoLayerMode", StandIn_QKSetDVDVideoLayerMode),
                 DVDSUITE_EXPORT(500, StandInStateOf));
