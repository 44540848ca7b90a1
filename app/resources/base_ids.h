// Resource ids of the base folder.
#pragma once

// The program's name, the caption of the framework's message boxes.
#define IDS_APP_TITLE 13101
