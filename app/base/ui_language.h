// The language the program shows: its own texts are Japanese (only some of its string
// tables and the libraries carry English twins), so one screen speaks one language only when
// the whole process speaks Japanese, the window layer's common dialogs and message boxes and
// the texts the libraries and drive drivers pick by language included. The user's locale
// still decides the code page and the formats of dates and numbers.
#pragma once

#include "platform/resources/resources.h"

// Names Japanese as the language of the process's interface; called once at start-up.
inline bool UseProgramLanguage()
{
    return SetProcessPreferredUILanguages(MUI_LANGUAGE_ID, L"0411\0", nullptr) != FALSE;
}
