// CPcmResampler: converts interleaved PCM (8-bit unsigned or 16-bit signed little-endian,
// mono or stereo) between sample rates, channel counts and sample sizes. Rates change by a
// natural cubic spline through four neighbouring frames; equal rates copy or remap frames.
#pragma once

#include "platform/audio/mmsystem.h"
#include "platform/base/types.h"

class CPcmResampler {
public:
    CPcmResampler();
    virtual ~CPcmResampler();

    // Forgets both formats; every conversion fails until SetFormats succeeds.
    void Clear();
    // Takes both formats (plain PCM, 1+ channels, a rate, 8 or 16 bits each) and works out
    // the block unit. FALSE leaves the converter cleared.
    BOOL SetFormats(const WAVEFORMATEX& in, const WAVEFORMATEX& out);
    BOOL IsSetUp() const { return m_setUp; }
    // Smallest whole number of input frames that maps to a whole number of output frames
    // (times four when below four).
    DWORD BlockUnit() const { return m_blockUnit; }
    const WAVEFORMATEX& InputFormat() const { return m_in; }
    const WAVEFORMATEX& OutputFormat() const { return m_out; }
    DWORD InputFrameSize() const { return static_cast<DWORD>(m_in.wBitsPerSample) * m_in.nChannels / 8; }
    DWORD OutputFrameSize() const { return static_cast<DWORD>(m_out.wBitsPerSample) * m_out.nChannels / 8; }

    // Converts the frames of src (*length bytes). On return *length is the output size in
    // bytes. With consumed, the last block unit and the odd frames past whole units are
    // held back (unless fewer than two units are present) and *consumed tells how many
    // input bytes were used; maxOutBytes (0: no limit) then caps the output at whole
    // units that fit. Without dst only the size is reported.
    BOOL Convert(const BYTE* src, BYTE* dst, DWORD* length, DWORD* consumed = nullptr, DWORD maxOutBytes = 0);

    // The natural cubic spline through (x0 + k, y[k]), k = 0..3, evaluated at p.
    static double SplineValue(const double y[4], double x0, double p);

private:
    double ReadValue(const BYTE* frame, int channel) const;
    double ChannelValue(const BYTE* frame, int outChannel) const;
    void WriteValue(BYTE* frame, int channel, double value) const;

    bool m_setUp = false;
    WAVEFORMATEX m_in{};
    WAVEFORMATEX m_out{};
    DWORD m_blockUnit = 0;
};
