#include "drivers/core/drvtext.h"

#include "platform/resources/resources.h"

DWORD LoadDriverText(const HMODULE* module, UINT id, char* buffer) {
    buffer[0] = '\0';
    // The user's language, unless the program that loaded the driver named the language of
    // its interface: its message boxes then show the driver's texts in that language.
    UINT actual = GetThreadUILanguage() == kDrvTextJapaneseLocale ? id : id + kDrvTextEnglishOffset;
    if (module && *module) LoadStringA(*module, actual, buffer, kDrvTextMaxBytes + 1);
    return 0;
}

UINT AdapterStatusTextId(DWORD adapterStatus) {
    switch (adapterStatus) {
        case kSffHaTimeout: return 5005;
        case kSffHaCommandTimeout: return 5006;
        case kSffHaMessageReject: return 5007;
        case kSffHaBusReset: return 5008;
        case kSffHaParityError: return 5009;
        case kSffHaRequestSenseFailed: return 5010;
        case kSffHaSelectionTimeout: return 5001;
        case kSffHaDataOverrun: return 5002;
        case kSffHaBusFree: return 5003;
        case kSffHaPhaseError: return 5004;
        default: return kDrvTextAdapterOther;
    }
}

DWORD GetAdapterErrorText(const HMODULE* module, const SffErrorRecord* record, char* message, char* advice) {
    char work[kDrvTextMaxBytes + 1];
    LoadDriverText(module, kDrvTextAdapterHeading, message);
    AppendString(message, "\r\n");
    LoadDriverText(module, AdapterStatusTextId(record ? record->adapterStatus : 0), work);
    AppendString(message, work);
    return LoadDriverText(module, kDrvTextAdapterAdvice, advice);
}

void AppendString(char* destination, const char* source) {
    while (*destination) ++destination;
    while ((*destination++ = *source++) != '\0') {
    }
}
