// The batch-capture segments of the time list (see dv_segments.h).
#include "app/capture/dv_segments.h"

#include "app/capture/time_code.h"

DWORD PackTimeCell(const CString& cell)
{
    int fields[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const int pos = 1 + 5 * i;
        int value = 0;
        for (int k = pos; k < pos + 2 && k < cell.GetLength() && cell[k] >= L'0' && cell[k] <= L'9'; ++k)
            value = value * 10 + (cell[k] - L'0');
        fields[i] = value;
    }
    return CTimeCode::Pack(fields[0], fields[1], fields[2], fields[3]);
}

void BuildCaptureSegments(const CTimeListCtrl& list, int captureMode, int tvSystem, CCaptureSegmentList& segments)
{
    CTimeCode code;
    code.SetFrameRate(tvSystem);
    const int rows = list.GetItemCount();
    for (int row = 0; row < rows; ++row) {
        const DWORD start = PackTimeCell(list.GetItemText(row, 1));
        const DWORD second = PackTimeCell(list.GetItemText(row, 2));
        CaptureSegment segment{};
        segment.dwIn = start;
        segment.dwOut = captureMode == 2 ? code.Add(start, second) : second;
        segments.Add(segment);
    }
}
