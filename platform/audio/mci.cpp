// The "cdaudio" MCI device: open, close, time formats and table-of-contents status.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/mmsystem.h"
#include "platform/base/codepage.h"
#include "platform/base/text.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/fileapi.h"
#include "platform/scsi/ntddscsi.h"

namespace {

// Null means that no provider is set and the table of contents is read from a real drive.
std::atomic<plat::CdAudioProvider> gProvider{nullptr};

struct CdDevice {
    // The element text as given at open, such as "d:"; empty means the first optical drive, looked
    // up again at each read.
    std::wstring drive;
    // Empty if none was given; the string commands then find the device under the name "cdaudio".
    std::wstring alias;
    DWORD timeFormat = MCI_FORMAT_MSF;
};

// Guards gDevices and gNextId. It is not recursive, so a function holding it must not call Open,
// Close, Status or FindByName, which lock it themselves.
std::mutex gLock;
std::map<MCIDEVICEID, CdDevice> gDevices;
// Starts at 1 because FindByName returns 0 for "not found".
MCIDEVICEID gNextId = 1;

constexpr uint32_t kFramesPerSecond = 75;
// 150 frames are two seconds, so a track at logical address 0 is reported at 00:02:00.
constexpr uint32_t kLeadIn = 150;  // positions count from the start of the lead-in

// The table of contents of the optical drive at the element's letter (the first optical
// drive without one), read through the drive's device ("\\.\X:") with READ TOC/PMA/ATIP in
// its first form (track descriptors with logical addresses), as the cdaudio driver asks its
// drive; false without a drive, without a device behind it or without a disc.
bool ReadDriveToc(const std::wstring& element, plat::CdToc* toc) {
    wchar_t letter = 0;
    if (!element.empty()) {
        // Just the first character counts, so "d", "D:" and "d:\" name the same drive. Anything
        // that does not start with an ASCII letter fails.
        if (element[0] >= L'a' && element[0] <= L'z') letter = static_cast<wchar_t>(element[0] - 32);
        else if (element[0] >= L'A' && element[0] <= L'Z') letter = element[0];
        else return false;
    } else {
        // The condition on letter ends the search at the first optical drive in alphabetical
        // order.
        for (wchar_t l = L'A'; l <= L'Z' && !letter; ++l) {
            const wchar_t root[] = {l, L':', L'\\', 0};
            if (GetDriveTypeW(root) == DRIVE_CDROM) letter = l;
        }
        if (!letter) return false;
    }
    // Without a trailing backslash this path opens the drive itself; with one it would name the
    // root directory of its file system.
    const wchar_t path[] = {L'\\', L'\\', L'.', L'\\', letter, L':', 0};
    // The pass-through request needs write access as well as read access, although it only reads.
    // The share flags let other programs keep the drive open.
    HANDLE device = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return false;
    // A 4-byte header and 100 descriptors of 8 bytes: at most 99 tracks plus the lead-out, 804
    // bytes.
    uint8_t data[4 + 8 * 100] = {};
    SCSI_PASS_THROUGH_DIRECT request{};
    request.Length = sizeof(request);
    request.CdbLength = 10;
    request.DataIn = SCSI_IOCTL_DATA_IN;
    request.DataTransferLength = sizeof(data);
    request.TimeOutValue = 10;
    request.DataBuffer = data;
    // READ TOC. The bytes of the command not set here stay 0, which selects logical addresses
    // rather than minute, second and frame.
    request.Cdb[0] = 0x43;
    request.Cdb[6] = 1;  // from track 1
    // The allocation length is big-endian: 804 is 0x0324, so the two bytes are 0x03 and 0x24.
    request.Cdb[7] = sizeof(data) >> 8;
    request.Cdb[8] = sizeof(data) & 0xFF;
    DWORD returned = 0;
    // The same structure is input and output, because the driver returns ScsiStatus in it.
    const BOOL sent = DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof(request), &request,
                                      sizeof(request), &returned, nullptr);
    CloseHandle(device);
    // Both tests are needed: the call can succeed while the drive itself refused the command, for
    // instance with no disc inside.
    if (!sent || request.ScsiStatus != 0) return false;
    // The length in the header does not count its own two bytes, hence the 2. Two tracks and a
    // lead-out give 2 + 3 * 8 = 26, so 28 bytes are valid and descriptors lie at 4, 12 and 20. The
    // minimum keeps a larger claim inside the buffer.
    const size_t length = std::min<size_t>(sizeof(data), 2u + ((data[0] << 8) | data[1]));
    toc->firstTrack = data[2];
    // The caller's table may hold earlier contents, so both lists are emptied before being filled
    // in step with each other.
    toc->trackStarts.clear();
    toc->audio.clear();
    for (size_t at = 4; at + 8 <= length; at += 8) {
        const uint8_t* d = data + at;
        const uint32_t lba = (uint32_t(d[4]) << 24) | (uint32_t(d[5]) << 16) | (uint32_t(d[6]) << 8) | d[7];
        // 0xAA is the track number of the lead-out. Success is reported only here: a table that
        // ends without it would leave the last track with no end.
        if (d[2] == 0xAA) {
            toc->leadOut = lba;
            return true;
        }
        toc->trackStarts.push_back(lba);
        toc->audio.push_back((d[1] & 0x04) == 0);  // control bit 2: a data track
    }
    return false;
}

bool ReadToc(const CdDevice& device, plat::CdToc* toc) {
    // Loaded once, so a provider replaced by another thread cannot change between the test and the
    // call.
    plat::CdAudioProvider provider = gProvider.load();
    if (!(provider ? provider(device.drive, toc) : ReadDriveToc(device.drive, toc))) return false;
    // Status relies on this: at least one track exists, and the whole-disc length, lead-out minus
    // first start, cannot wrap below zero. The empty test must stay first, since front() needs an
    // element.
    return !toc->trackStarts.empty() && toc->leadOut > toc->trackStarts.front();
}

// A frame count in the device's time format. Lengths use MSF where the format is TMSF,
// as the cdaudio driver does.
DWORD_PTR Encode(uint32_t frames, DWORD format, int track, bool isLength) {
    // A minute is 4500 frames. For 10000 frames: m = 2, s = 133 % 60 = 13 and f = 10000 % 75 = 25,
    // so 02:13:25.
    const uint32_t m = frames / (60 * kFramesPerSecond), s = (frames / kFramesPerSecond) % 60, f = frames % kFramesPerSecond;
    switch (format) {
        // Multiplied in 64 bits, because from 4294968 frames on the product no longer fits 32.
        // 10000 frames give 133333 ms, rounded down.
        case MCI_FORMAT_MILLISECONDS: return static_cast<DWORD_PTR>(static_cast<uint64_t>(frames) * 1000 / kFramesPerSecond);
        case MCI_FORMAT_FRAMES: return frames;
        case MCI_FORMAT_TMSF:
            // A position carries its track number; a length has none and falls through to the MSF
            // form.
            if (!isLength) return MCI_MAKE_TMSF(track, m, s, f);
            [[fallthrough]];
        default: return MCI_MAKE_MSF(m, s, f);
    }
}

MCIERROR Status(MCIDEVICEID id, DWORD flags, MCI_STATUS_PARMS* p) {
    if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
    if (!(flags & MCI_STATUS_ITEM)) return MCIERR_MISSING_PARAMETER;
    CdDevice device;
    {
        // The device is copied so that the lock is free during the disc read, which can take
        // seconds. Closing the device meanwhile does not disturb this call.
        std::lock_guard<std::mutex> guard(gLock);
        auto it = gDevices.find(id);
        if (it == gDevices.end()) return MCIERR_INVALID_DEVICE_ID;
        device = it->second;
    }
    // Answered before the table is read, since it needs neither a drive nor a disc.
    if (p->dwItem == MCI_STATUS_TIME_FORMAT) {
        p->dwReturn = device.timeFormat;
        return 0;
    }
    plat::CdToc toc;
    const bool present = ReadToc(device, &toc);
    // For these three items a missing disc is an answer and not an error, so they come before the
    // test of present.
    switch (p->dwItem) {
        case MCI_STATUS_MEDIA_PRESENT: p->dwReturn = present ? TRUE : FALSE; return 0;
        case MCI_STATUS_READY: p->dwReturn = present ? TRUE : FALSE; return 0;
        case MCI_STATUS_MODE: p->dwReturn = present ? MCI_MODE_STOP : MCI_MODE_OPEN; return 0;
        default: break;
    }
    if (!present) return MCIERR_DEVICE_NOT_READY;
    const int tracks = static_cast<int>(toc.trackStarts.size());
    // The first track need not be 1: with firstTrack 3 and two tracks, last is 4.
    const int last = toc.firstTrack + tracks - 1;
    // 0 stands for the whole disc in the cases below.
    int track = 0;
    if (flags & MCI_TRACK) {
        track = static_cast<int>(p->dwTrack);
        if (track < toc.firstTrack || track > last) return MCIERR_OUTOFRANGE;
    }
    // Converts a track number into a list index; the range check above has to come first.
    auto start = [&](int t) { return toc.trackStarts[t - toc.firstTrack]; };
    // A track ends where the next one starts, and the last one at the lead-out.
    auto end = [&](int t) { return t == last ? toc.leadOut : start(t + 1); };
    switch (p->dwItem) {
        case MCI_STATUS_NUMBER_OF_TRACKS: p->dwReturn = static_cast<DWORD_PTR>(tracks); return 0;
        // Nothing is played through this device, so the current track stays the first one.
        case MCI_STATUS_CURRENT_TRACK: p->dwReturn = static_cast<DWORD_PTR>(toc.firstTrack); return 0;
        // With tracks 1 and 2 starting at 0 and 10000 and the lead-out at 25000, track 1 has 10000
        // frames, track 2 has 14999, and the whole disc has 25000, without the one-frame
        // deduction.
        case MCI_STATUS_LENGTH:
            // As the cdaudio driver does, the last track's length is one frame short of the
            // lead-out (readers of the table add that frame back).
            p->dwReturn = track ? Encode(end(track) - start(track) - (track == last ? 1 : 0), device.timeFormat, track, true)
                                : Encode(toc.leadOut - start(toc.firstTrack), device.timeFormat, 0, true);
            return 0;
        case MCI_STATUS_POSITION:
            // Positions add the lead-in, lengths do not, because it cancels out in a difference.
            if (track) p->dwReturn = Encode(start(track) + kLeadIn, device.timeFormat, track, false);
            else p->dwReturn = Encode(start(toc.firstTrack) + kLeadIn, device.timeFormat, toc.firstTrack, false);
            return 0;
        case MCI_CDA_STATUS_TYPE_TRACK: {
            if (!track) return MCIERR_MISSING_PARAMETER;
            const size_t index = static_cast<size_t>(track - toc.firstTrack);
            // An empty list counts every track as audio, so a provider may leave it out. In a
            // filled list, a track beyond its end counts as not audio.
            const bool audio = toc.audio.empty() || (index < toc.audio.size() && toc.audio[index]);
            p->dwReturn = audio ? MCI_CDA_TRACK_AUDIO : MCI_CDA_TRACK_OTHER;
            return 0;
        }
        default: return MCIERR_UNSUPPORTED_FUNCTION;
    }
}

MCIERROR Open(const std::wstring& type, const std::wstring* element, const std::wstring* alias, MCIDEVICEID* id) {
    if (plat::CompareNoCaseAscii(type, L"cdaudio") != 0) return MCIERR_INVALID_DEVICE_NAME;
    CdDevice device;
    // The drive is not checked here; a wrong letter shows up later as a device that is not ready.
    if (element) device.drive = *element;
    if (alias) device.alias = *alias;
    // Held from the alias check to the insertion, so that two threads cannot both open the same
    // alias. On failure *id is left unchanged.
    std::lock_guard<std::mutex> guard(gLock);
    for (const auto& [existing, d] : gDevices)
        if (alias && plat::CompareNoCaseAscii(d.alias, *alias) == 0) return MCIERR_BASE + 33;  // duplicate alias
    *id = gNextId++;
    gDevices[*id] = device;
    return 0;
}

MCIERROR Close(MCIDEVICEID id) {
    std::lock_guard<std::mutex> guard(gLock);
    // Closing all devices succeeds even if none is open, whereas a single unknown id is an error.
    if (id == MCI_ALL_DEVICE_ID) {
        gDevices.clear();
        return 0;
    }
    return gDevices.erase(id) ? 0 : MCIERR_INVALID_DEVICE_ID;
}

// Common to the A and W entry points and to the string form. The wide flag matters for MCI_OPEN
// alone, as the other parameter blocks used here hold no text.
MCIERROR Command(MCIDEVICEID id, UINT message, DWORD_PTR flags, DWORD_PTR param, bool wide) {
    switch (message) {
        case MCI_OPEN: {
            if (!param) return MCIERR_NULL_PARAMETER_BLOCK;
            // With this flag the type field holds a number and not a string pointer, so it must be
            // refused before the field is read as text.
            if (flags & MCI_OPEN_TYPE_ID) return MCIERR_INVALID_DEVICE_NAME;
            if (!(flags & MCI_OPEN_TYPE)) return MCIERR_MISSING_PARAMETER;
            std::wstring type, element, alias;
            MCIDEVICEID* out;
            if (wide) {
                auto* p = reinterpret_cast<MCI_OPEN_PARMSW*>(param);
                if (!p->lpstrDeviceType) return MCIERR_MISSING_PARAMETER;
                type = p->lpstrDeviceType;
                // The optional pointers are read only if their flag is set; without it the caller
                // may have left them uninitialised.
                if ((flags & MCI_OPEN_ELEMENT) && p->lpstrElementName) element = p->lpstrElementName;
                if ((flags & MCI_OPEN_ALIAS) && p->lpstrAlias) alias = p->lpstrAlias;
                // Points into the caller's block, so Open delivers the new id there directly.
                out = &p->wDeviceID;
            } else {
                auto* p = reinterpret_cast<MCI_OPEN_PARMSA*>(param);
                if (!p->lpstrDeviceType) return MCIERR_MISSING_PARAMETER;
                type = plat::AnsiToWide(p->lpstrDeviceType);
                if ((flags & MCI_OPEN_ELEMENT) && p->lpstrElementName) element = plat::AnsiToWide(p->lpstrElementName);
                if ((flags & MCI_OPEN_ALIAS) && p->lpstrAlias) alias = plat::AnsiToWide(p->lpstrAlias);
                out = &p->wDeviceID;
            }
            // An empty string is passed on as null, so it counts as not given and several devices
            // may be open without an alias.
            return Open(type, element.empty() ? nullptr : &element, alias.empty() ? nullptr : &alias, out);
        }
        case MCI_CLOSE: return Close(id);
        case MCI_SET: {
            auto* p = reinterpret_cast<MCI_SET_PARMS*>(param);
            if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
            std::lock_guard<std::mutex> guard(gLock);
            auto it = gDevices.find(id);
            if (it == gDevices.end()) return MCIERR_INVALID_DEVICE_ID;
            if (flags & MCI_SET_TIME_FORMAT) {
                const DWORD f = p->dwTimeFormat;
                // Tested before storing, so a refused format leaves the old one in force. Without
                // MCI_SET_TIME_FORMAT the call changes nothing and returns 0.
                if (f != MCI_FORMAT_MILLISECONDS && f != MCI_FORMAT_MSF && f != MCI_FORMAT_FRAMES && f != MCI_FORMAT_TMSF)
                    return MCIERR_BAD_TIME_FORMAT;
                it->second.timeFormat = f;
            }
            return 0;
        }
        case MCI_STATUS: return Status(id, static_cast<DWORD>(flags), reinterpret_cast<MCI_STATUS_PARMS*>(param));
        case MCI_PLAY:
        case MCI_STOP: {
            std::lock_guard<std::mutex> guard(gLock);
            // The id is checked first, so an unknown device and a known one that cannot play give
            // different errors.
            if (!gDevices.count(id)) return MCIERR_INVALID_DEVICE_ID;
            return MCIERR_DEVICE_NOT_READY;  // no audio is played from the drive here
        }
        default: return MCIERR_UNRECOGNIZED_COMMAND;
    }
}

// ---- The string form ----

MCIDEVICEID FindByName(const std::wstring& name) {
    std::lock_guard<std::mutex> guard(gLock);
    // The map is ordered by id, so of several devices without an alias "cdaudio" finds the one
    // opened first.
    for (const auto& [id, d] : gDevices)
        if (plat::CompareNoCaseAscii(d.alias.empty() ? std::wstring(L"cdaudio") : d.alias, name) == 0) return id;
    return 0;
}

MCIERROR StringCommand(const std::wstring& command, std::wstring* result) {
    std::wistringstream in(command);
    std::vector<std::wstring> words;
    for (std::wstring w; in >> w;) {
        std::wstring lower;
        // Lowercases ASCII letters, for the plain comparisons below. This also changes aliases and
        // drive letters, which is harmless because both are compared without regard to case.
        for (wchar_t c : w) lower += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
        words.push_back(lower);
    }
    // "wait" and "notify" may close any command.
    while (!words.empty() && (words.back() == L"wait" || words.back() == L"notify")) words.pop_back();
    if (words.size() < 2) return MCIERR_MISSING_PARAMETER;
    const std::wstring& verb = words[0];
    if (verb == L"open") {
        std::wstring type = words[1], element, alias;
        // "cdaudio!d:" splits into the type "cdaudio" and the element "d:".
        if (auto bang = type.find(L'!'); bang != std::wstring::npos) {
            element = type.substr(bang + 1);
            type = type.substr(0, bang);
        }
        // Keywords are read in pairs with their value. "shareable" has none, so it steps i back by
        // one and the += 2 then moves just one word on.
        for (size_t i = 2; i + 1 < words.size(); i += 2) {
            if (words[i] == L"alias") alias = words[i + 1];
            else if (words[i] == L"type") {
                // In "open d: type cdaudio" the first word turns out to be the element, and the
                // type follows the keyword.
                element = type;
                type = words[i + 1];
            } else if (words[i] == L"shareable") --i;
            else return MCIERR_UNRECOGNIZED_KEYWORD;
        }
        MCIDEVICEID id = 0;
        MCIERROR rc = Open(type, element.empty() ? nullptr : &element, alias.empty() ? nullptr : &alias, &id);
        // A successful open returns the device id as decimal text.
        if (rc == 0) *result = std::to_wstring(id);
        return rc;
    }
    // "all" is useful for close; set and status find no device under that id and return an
    // invalid-id error.
    MCIDEVICEID id = words[1] == L"all" ? MCI_ALL_DEVICE_ID : FindByName(words[1]);
    if (!id) return MCIERR_INVALID_DEVICE_NAME;
    if (verb == L"close") return Close(id);
    if (verb == L"set") {
        if (words.size() < 5 || words[2] != L"time" || words[3] != L"format") return MCIERR_UNRECOGNIZED_KEYWORD;
        MCI_SET_PARMS p{};
        const std::wstring& f = words[4];
        // An unknown word becomes 0xFFFF, which matches no format, so MCI_SET refuses it with
        // MCIERR_BAD_TIME_FORMAT.
        p.dwTimeFormat = f == L"msf" ? MCI_FORMAT_MSF : f == L"tmsf" ? MCI_FORMAT_TMSF
                       : (f == L"milliseconds" || f == L"ms") ? MCI_FORMAT_MILLISECONDS
                       : f == L"frames" ? MCI_FORMAT_FRAMES : 0xFFFF;
        return Command(id, MCI_SET, MCI_SET_TIME_FORMAT, reinterpret_cast<DWORD_PTR>(&p), true);
    }
    if (verb == L"status") {
        MCI_STATUS_PARMS p{};
        DWORD flags = MCI_STATUS_ITEM;
        std::vector<std::wstring> rest(words.begin() + 2, words.end());
        // Cuts a closing "track N" off, so "length track 2" leaves the item "length". In "number
        // of tracks" the last word but one is "of", so it stays whole.
        if (rest.size() >= 2 && rest[rest.size() - 2] == L"track") {
            // Text that is not a number gives 0, which the range check in Status refuses on a disc
            // whose first track is 1.
            p.dwTrack = static_cast<DWORD>(std::wcstoul(rest.back().c_str(), nullptr, 10));
            flags |= MCI_TRACK;
            rest.resize(rest.size() - 2);
        }
        std::wstring item;
        // Joined with single spaces, so the spacing in the command does not matter.
        for (const auto& w : rest) item += (item.empty() ? L"" : L" ") + w;
        if (item == L"number of tracks") p.dwItem = MCI_STATUS_NUMBER_OF_TRACKS;
        else if (item == L"length") p.dwItem = MCI_STATUS_LENGTH;
        else if (item == L"position") p.dwItem = MCI_STATUS_POSITION;
        else if (item == L"media present") p.dwItem = MCI_STATUS_MEDIA_PRESENT;
        else if (item == L"mode") p.dwItem = MCI_STATUS_MODE;
        else if (item == L"ready") p.dwItem = MCI_STATUS_READY;
        else return MCIERR_UNRECOGNIZED_KEYWORD;
        MCIERROR rc = Command(id, MCI_STATUS, flags, reinterpret_cast<DWORD_PTR>(&p), true);
        if (rc) return rc;
        // Kept if the device was closed by another thread after the status call had released the
        // lock.
        DWORD format = MCI_FORMAT_MSF;
        {
            std::lock_guard<std::mutex> guard(gLock);
            // Tested with count first, since operator[] on a missing id would add an empty device
            // to the map.
            if (gDevices.count(id)) format = gDevices[id].timeFormat;
        }
        const DWORD_PTR v = p.dwReturn;
        wchar_t text[64];
        if (p.dwItem == MCI_STATUS_MEDIA_PRESENT || p.dwItem == MCI_STATUS_READY) {
            *result = v ? L"true" : L"false";
        } else if (p.dwItem == MCI_STATUS_MODE) {
            *result = v == MCI_MODE_STOP ? L"stopped" : L"open";
        } else if (p.dwItem == MCI_STATUS_NUMBER_OF_TRACKS) {
            *result = std::to_wstring(v);
        } else if (format == MCI_FORMAT_MSF || (format == MCI_FORMAT_TMSF && p.dwItem == MCI_STATUS_LENGTH)) {
            swprintf(text, 64, L"%02u:%02u:%02u", MCI_MSF_MINUTE(v), MCI_MSF_SECOND(v), MCI_MSF_FRAME(v));
            *result = text;
        } else if (format == MCI_FORMAT_TMSF) {
            // The packed value has the track in its lowest byte, then minute, second and frame.
            swprintf(text, 64, L"%02u:%02u:%02u:%02u", static_cast<unsigned>(v & 0xFF), static_cast<unsigned>((v >> 8) & 0xFF),
                     static_cast<unsigned>((v >> 16) & 0xFF), static_cast<unsigned>((v >> 24) & 0xFF));
            *result = text;
        } else {
            *result = std::to_wstring(v);
        }
        return 0;
    }
    return MCIERR_UNRECOGNIZED_COMMAND;
}

}  // namespace

namespace plat {
// Setting null goes back to reading the drive. Devices already open follow at their next status
// call, because the provider is looked up each time.
void SetCdAudioProvider(CdAudioProvider provider) { gProvider = provider; }
}  // namespace plat

MCIERROR mciSendCommandA(MCIDEVICEID id, UINT message, DWORD_PTR flags, DWORD_PTR param) {
    return Command(id, message, flags, param, false);
}
MCIERROR mciSendCommandW(MCIDEVICEID id, UINT message, DWORD_PTR flags, DWORD_PTR param) {
    return Command(id, message, flags, param, true);
}

MCIERROR mciSendStringW(LPCWSTR command, LPWSTR returnString, UINT returnLength, HWND) {
    if (!command) return MCIERR_NULL_PARAMETER_BLOCK;
    std::wstring result;
    MCIERROR rc = StringCommand(command, &result);
    if (returnString && returnLength) {
        // The terminating zero needs a place too: "02:13:25" has 8 characters and needs a
        // returnLength of at least 9. On overflow the caller's buffer is not touched.
        if (rc == 0 && result.size() >= returnLength) return MCIERR_BASE + 12;  // parameter overflow
        // After an error the caller gets an empty string rather than old buffer contents.
        std::wcsncpy(returnString, rc == 0 ? result.c_str() : L"", returnLength);
        returnString[returnLength - 1] = 0;
    }
    return rc;
}

MCIERROR mciSendStringA(LPCSTR command, LPSTR returnString, UINT returnLength, HWND hwnd) {
    if (!command) return MCIERR_NULL_PARAMETER_BLOCK;
    // At least one zero character, so c_str() below reads an empty string if the wide call wrote
    // nothing.
    std::wstring result(returnLength ? returnLength : 1, L'\0');
    MCIERROR rc = mciSendStringW(plat::AnsiToWide(command).c_str(), returnLength ? result.data() : nullptr, returnLength, hwnd);
    if (returnString && returnLength) {
        std::string narrow = plat::WideToAnsi(result.c_str());
        // Checked again after the conversion, because one wide character can take more than one
        // byte in the ANSI code page.
        if (narrow.size() >= returnLength) return MCIERR_BASE + 12;
        std::memcpy(returnString, narrow.c_str(), narrow.size() + 1);
    }
    return rc;
}
