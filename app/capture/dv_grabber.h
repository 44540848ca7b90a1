// The sample grabber's callback on the DV preview branch: reads the recording date and time
// that the camcorder wrote into each DV frame and hands it to the capture graph.
#pragma once

#include <ctime>

#include "platform/media/qedit.h"

class CCaptureGraph;

// Decodes the recording date and time packs of a whole DV frame (120,000 bytes for 525-line,
// 144,000 for 625-line video). The packs are looked for in the subcode of DIF sequence 6,
// where both systems carry them, then among the subcode and video auxiliary packs of the
// frame's second half. Two-digit years 00-68 are 2000-2068, 69-99 are 1969-1999. The record
// is normalised as local time; false when the packs are missing or the date is invalid.
bool DecodeDvRecordingDate(const BYTE* frame, long length, std::tm* out);

class CGrabberCB : public ISampleGrabberCB {
public:
    CGrabberCB(CCaptureGraph* graph, BOOL pal) : m_pGraph(graph), m_bPal(pal) {}
    virtual ~CGrabberCB() = default;

    // Not reference counted: the graph owns and deletes it.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }
    HRESULT BufferCB(double sampleTime, BYTE* buffer, long length) override;

    BOOL IsPal() const { return m_bPal; }

private:
    BYTE* m_pFrame = nullptr;
    std::tm m_recordingTime{};
    CCaptureGraph* m_pGraph;
    BOOL m_bPal;
};
