// Resource ids of the movie folder.
#pragma once

// Progress text of a slide-show preview build: (slide number, slide count).
#define IDS_SLIDE_BUILD_PROGRESS 31613
