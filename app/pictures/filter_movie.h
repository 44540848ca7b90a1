// IFilterMovie: what the image-filter preview tool and the filter list need of a movie title
// and its edit data. The movie editing folder implements it over the title and its CMovieDat;
// tests implement it over frames of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "pixel/filterinfo.h"
#include "platform/base/types.h"

class IFilterMovie {
public:
    virtual ~IFilterMovie() = default;

    // The preview frame size; FALSE (or a zero size) while the movie has no preview graph.
    virtual BOOL GetGrabSize(SIZE* size) = 0;
    // The timeline's frame duration and current position, 100-ns units.
    virtual BOOL GetFrameDuration(int64_t* duration) = 0;
    virtual BOOL QueryCurrentPosition(int64_t* position) = 0;
    // Grabs `count` frames of width × height ending at the current position, oldest first,
    // as 32-bit RGB pixels (bytes B, G, R, X), top row first.
    virtual BOOL GrabFrames(uint8_t* const* frames, int count, int width, int height) = 0;
    // Empties the movie's stage chain; rebuilds it from the enabled entries in list order.
    virtual void ClearFilterChain() = 0;
    virtual void RebuildFilterChain() = 0;
    // The movie's ordered filter list.
    virtual std::vector<CDigitalFilter*>* GetFilterList() = 0;
    // TRUE while the movie plays (its play timer's state is 1).
    virtual BOOL IsPlaying() = 0;
    // Marks the movie title modified.
    virtual void SetModified() = 0;
};
