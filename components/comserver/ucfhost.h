// Codec plug-ins: finding them in a folder, loading them (from an expanded copy when the file
// is LZ-compressed) and unloading them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/comserver/ucf.h"
#include "platform/base/types.h"

struct UcfCodecModule {
    HMODULE module = nullptr;
    UcfGetCodecInfoFn getCodecInfo = nullptr;
    UcfInitCodecFn initCodec = nullptr;
    UcfOtherFn resetCodec = nullptr;
    UcfCloseCodecFn closeCodec = nullptr;
    UcfProcessFrameFn processFrame = nullptr;
    UcfOtherFn putCodecHeader = nullptr;
    UcfOtherFn setQuality = nullptr;
    UcfOtherFn getCodecHeader = nullptr;
    UcfAskFormatFn askFormat = nullptr;
    UcfOtherFn getFormats = nullptr;
    UcfOtherFn getFrameSizes = nullptr;
    UcfOtherFn setCodecSettings = nullptr;
    UcfOtherFn setCodecSettingsEx = nullptr;
    UcfOtherFn getCodecSettingsEx = nullptr;
    UcfOtherFn getMotion = nullptr;
    std::string expandedCopy;  // the temporary file the module was loaded from, if any
};

// At most this many fitting names are kept by a folder scan.
constexpr size_t kUcfMaxScanNames = 80;
// At most this many expanded bytes are taken from a compressed plug-in.
constexpr size_t kUcfMaxExpandedBytes = 500000;

// The folder's plug-in files (by the platform's module naming) whose UCF_GetCodecInfo reports
// the selectors (2 accepts any) and an identifier that fits `codecId`, in the order the
// folder lists them. Every plug-in file is loaded and unloaded once.
std::vector<std::string> UcfScanCodecFolder(const std::string& folder, uint32_t selector1, uint32_t selector2,
                                            uint32_t codecId);

// When the file starts with 'S', expands it with the LZ functions into a new owner-only
// temporary file (prefix "$$$") in a private folder and names it in `temporary`; otherwise
// leaves `temporary` empty. False when the expansion fails (the plug-in is not used).
bool UcfExpandIfCompressed(const std::string& path, std::string* temporary);

// Deletes an expanded copy and its private folder.
void UcfDeleteExpandedCopy(const std::string& temporary);

// Loads the plug-in at `path` with all its entry points. False when it cannot be loaded or
// lacks UCF_GetCodecInfo, UCF_InitCodec, UCF_AskFormat, UCF_ProcessFrame or UCF_CloseCodec.
bool UcfLoadCodec(const std::string& path, UcfCodecModule* codec);
// Unloads the module and deletes its expanded copy.
void UcfUnloadCodec(UcfCodecModule* codec);

// The folder with a separator appended unless it ends in one.
std::string UcfFolderPrefix(const std::string& folder);
