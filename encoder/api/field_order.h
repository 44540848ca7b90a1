// The field-order checker: decodes the first four seconds of a video file and tells from
// the differences between neighbouring rows of consecutive frames whether the top field is
// shown first.
#pragma once

#include "encoder/api/mpegencoder.h"

class MPEGENCODER_API CFieldOrderChecker {
public:
    CFieldOrderChecker();
    virtual ~CFieldOrderChecker();

    // 0 when the result was set (measured, or top field first by rule), 5 when the check
    // could not run (the result keeps its previous value). The callback may be null.
    long CheckFieldorder(const wchar_t* fileName, ENCODE_PROGRESS_CALLBACK callback, void* user);
    int IsTopfieldFirst();

    int m_topfieldFirst;

private:
    bool m_comInitialised;
};
