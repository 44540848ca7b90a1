// Capture: the capture graph builder, file sinks, stream configuration and control, DV
// tape transport and time code, crossbars, TV tuners and analog video decoders, and the
// capture devices of this system (V4L2 devices, and simulated DV and HDV camcorders and an
// analog tuner card turned on by a setting).
#pragma once

#include "platform/media/strmif.h"

#ifndef E_PROP_ID_UNSUPPORTED
#define E_PROP_ID_UNSUPPORTED ((HRESULT)0x80070490L)
#endif

// ---- Pin categories and property sets
// ------------------------------------------------------------
#define PLAT_PINCAT_GUID(name, l) \
    DEFINE_GUID(name, l, 0x5B45, 0x11D1, 0xAC, 0xAD, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96)
PLAT_PINCAT_GUID(PIN_CATEGORY_CAPTURE, 0xFB6C4281);
PLAT_PINCAT_GUID(PIN_CATEGORY_PREVIEW, 0xFB6C4282);
PLAT_PINCAT_GUID(PIN_CATEGORY_ANALOGVIDEOIN, 0xFB6C4283);
PLAT_PINCAT_GUID(PIN_CATEGORY_VBI, 0xFB6C4284);
PLAT_PINCAT_GUID(PIN_CATEGORY_VIDEOPORT, 0xFB6C4285);
PLAT_PINCAT_GUID(PIN_CATEGORY_TIMECODE, 0xFB6C4289);
DEFINE_GUID(AMPROPSETID_Pin, 0x9B00F101, 0x1567, 0x11D1, 0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61,
            0xC5);
#define AMPROPERTY_PIN_CATEGORY 0
#define AMPROPERTY_PIN_MEDIUM 1

DEFINE_GUID(LOOK_UPSTREAM_ONLY, 0xAC798BE0, 0x98E3, 0x11D1, 0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37,
            0x61, 0xC5);
DEFINE_GUID(LOOK_DOWNSTREAM_ONLY, 0xAC798BE1, 0x98E3, 0x11D1, 0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37,
            0x61, 0xC5);

// ---- Classes -----------------------------------------------------------------------------------
DEFINE_GUID(CLSID_CaptureGraphBuilder2, 0xBF87B6E1, 0x8C27, 0x11D0, 0xB3, 0xF0, 0x00, 0xAA, 0x00,
            0x37, 0x61, 0xC5);
DEFINE_GUID(CLSID_DVSplitter, 0x4EB31670, 0x9FC6, 0x11CF, 0xAF, 0x6E, 0x00, 0xAA, 0x00, 0xB6, 0x7A,
            0x42);
DEFINE_GUID(CLSID_AviDest, 0xE2510970, 0xF137, 0x11CE, 0x8B, 0x67, 0x00, 0xAA, 0x00, 0xA3, 0xF1,
            0xA6);
DEFINE_GUID(CLSID_FileWriter, 0x8596E5F0, 0x0DA5, 0x11D0, 0xBD, 0x21, 0x00, 0xA0, 0xC9, 0x11, 0xCE,
            0x86);
// Stand-ins, on libavcodec and libavformat, for two outside filters the capture and
// slide-show code expect to find registered: an MPEG-2 encoder and program-stream
// multiplexer with three settings interfaces, and a transport-stream writer.
DEFINE_GUID(CLSID_Mpeg2EncoderMux, 0x2BE4D150, 0x6F2E, 0x4B3A, 0xB0, 0xBD, 0xE8, 0x80, 0x91, 0x72,
            0x38, 0xDC);
DEFINE_GUID(IID_IMpeg2VideoSettings, 0x2BE4D151, 0x6F2E, 0x4B3A, 0xB0, 0xBD, 0xE8, 0x80, 0x91, 0x72,
            0x38, 0xDC);
DEFINE_GUID(IID_IMpeg2AudioSettings, 0x2BE4D152, 0x6F2E, 0x4B3A, 0xB0, 0xBD, 0xE8, 0x80, 0x91, 0x72,
            0x38, 0xDC);
DEFINE_GUID(IID_IMpeg2MuxSettings, 0x2BE4D153, 0x6F2E, 0x4B3A, 0xB0, 0xBD, 0xE8, 0x80, 0x91, 0x72,
            0x38, 0xDC);
DEFINE_GUID(CLSID_MpegTsWriter, 0xE005ACD8, 0x87E4, 0x4340, 0x90, 0x48, 0xAC, 0xD1, 0x72, 0x1C,
            0x52, 0x0A);

// ---- Interface identifiers ---------------------------------------------------------------------
DEFINE_GUID(IID_ICaptureGraphBuilder2, 0x93E5A4E0, 0x2D50, 0x11D2, 0xAB, 0xFA, 0x00, 0xA0, 0xC9,
            0xC6, 0xE3, 0x8D);
DEFINE_GUID(IID_IFileSinkFilter, 0xA2104830, 0x7C70, 0x11CF, 0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3,
            0xF1, 0xA6);
DEFINE_GUID(IID_IAMStreamConfig, 0xC6E13340, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11,
            0x89, 0x56);
DEFINE_GUID(IID_IAMStreamControl, 0x36B73881, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C,
            0xEF, 0x60);
DEFINE_GUID(IID_IAMDroppedFrames, 0xC6E13344, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11,
            0x89, 0x56);
DEFINE_GUID(IID_IAMExtDevice, 0xB5730A90, 0x1A2C, 0x11CF, 0x8C, 0x23, 0x00, 0xAA, 0x00, 0x6B, 0x68,
            0x51);
DEFINE_GUID(IID_IAMExtTransport, 0xA03CD5F0, 0x3045, 0x11CF, 0x8C, 0x44, 0x00, 0xAA, 0x00, 0x6B,
            0x68, 0x51);
DEFINE_GUID(IID_IAMTimecodeReader, 0x9B496CE1, 0x811B, 0x11CF, 0x8C, 0x77, 0x00, 0xAA, 0x00, 0x6B,
            0x68, 0x51);
DEFINE_GUID(IID_IAMCrossbar, 0xC6E13380, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89,
            0x56);
DEFINE_GUID(IID_IAMTVTuner, 0x211A8766, 0x03AC, 0x11D1, 0x8D, 0x13, 0x00, 0xAA, 0x00, 0xBD, 0x83,
            0x39);
DEFINE_GUID(IID_IAMAnalogVideoDecoder, 0xC6E13350, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9,
            0x11, 0x89, 0x56);
DEFINE_GUID(IID_IKsPropertySet, 0x31EFAC30, 0x515C, 0x11D0, 0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61,
            0xBE, 0x93);

// ---- File sinks and the capture graph builder
// -----------------------------------------------------
struct IFileSinkFilter : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;
};
PLAT_INTERFACE_IID(IFileSinkFilter, IID_IFileSinkFilter)

struct ICaptureGraphBuilder2 : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT SetFiltergraph(IGraphBuilder* pfg) = 0;
    virtual HRESULT GetFiltergraph(IGraphBuilder** ppfg) = 0;
    // pType MEDIASUBTYPE_Avi makes an AVI multiplexer and a file writer; the class of a
    // registered writer (the MPEG-2 encoder stand-in) makes that filter and a file writer,
    // the transport-stream writer is its own sink.
    virtual HRESULT SetOutputFileName(const GUID* pType, LPCOLESTR lpstrFile, IBaseFilter** ppf,
                                      IFileSinkFilter** ppSink) = 0;
    // Looks for the interface on the filter, then on its pins (of the category and type
    // when given), then upstream and downstream of it. Upstream crossbars and tuners of a
    // capture device are added to the graph on the first call for that device.
    virtual HRESULT FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf,
                                  REFIID riid, void** ppint) = 0;
    virtual HRESULT RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource,
                                 IBaseFilter* pfCompressor, IBaseFilter* pfRenderer) = 0;
    virtual HRESULT ControlStream(const GUID* pCategory, const GUID* pType, IBaseFilter* pFilter,
                                  REFERENCE_TIME* pstart, REFERENCE_TIME* pstop, WORD wStartCookie,
                                  WORD wStopCookie) = 0;
    virtual HRESULT AllocCapFile(LPCOLESTR lpstr, ULONGLONG dwlSize) = 0;
    virtual HRESULT CopyCaptureFile(LPOLESTR lpwstrOld, LPOLESTR lpwstrNew, int fAllowEscAbort,
                                    void* pCallback) = 0;
    virtual HRESULT FindPin(IUnknown* pSource, PIN_DIRECTION pindir, const GUID* pCategory,
                            const GUID* pType, BOOL fUnconnected, int num, IPin** ppPin) = 0;
};
PLAT_INTERFACE_IID(ICaptureGraphBuilder2, IID_ICaptureGraphBuilder2)

// ---- Pins of capture devices
// -------------------------------------------------------------------------
struct IKsPropertySet : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData,
                        DWORD cbInstanceData, LPVOID pPropData, DWORD cbPropData) = 0;
    virtual HRESULT Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData,
                        DWORD cbInstanceData, LPVOID pPropData, DWORD cbPropData,
                        DWORD* pcbReturned) = 0;
    virtual HRESULT QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) = 0;
};
PLAT_INTERFACE_IID(IKsPropertySet, IID_IKsPropertySet)

struct VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;
    ULONG VideoStandard;
    SIZE InputSize, MinCroppingSize, MaxCroppingSize;
    int CropGranularityX, CropGranularityY, CropAlignX, CropAlignY;
    SIZE MinOutputSize, MaxOutputSize;
    int OutputGranularityX, OutputGranularityY;
    int StretchTapsX, StretchTapsY, ShrinkTapsX, ShrinkTapsY;
    LONGLONG MinFrameInterval, MaxFrameInterval;
    LONG MinBitsPerSecond, MaxBitsPerSecond;
};
struct AUDIO_STREAM_CONFIG_CAPS {
    GUID guid;
    ULONG MinimumChannels, MaximumChannels, ChannelsGranularity;
    ULONG MinimumBitsPerSample, MaximumBitsPerSample, BitsPerSampleGranularity;
    ULONG MinimumSampleFrequency, MaximumSampleFrequency, SampleFrequencyGranularity;
};

struct IAMStreamConfig : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT SetFormat(AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) = 0;
    virtual HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) = 0;
    virtual HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) = 0;
};
PLAT_INTERFACE_IID(IAMStreamConfig, IID_IAMStreamConfig)

#define AM_STREAM_INFO_START_DEFINED 0x1
#define AM_STREAM_INFO_STOP_DEFINED 0x2
#define AM_STREAM_INFO_DISCARDING 0x4
#define AM_STREAM_INFO_STOP_SEND_EXTRA 0x10
struct AM_STREAM_INFO {
    REFERENCE_TIME tStart, tStop;
    DWORD dwStartCookie, dwStopCookie;
    DWORD dwFlags;
};
#define EC_STREAM_CONTROL_STOPPED 0x1A
#define EC_STREAM_CONTROL_STARTED 0x1B
#define MAXLONGLONG 0x7FFFFFFFFFFFFFFFLL

// Per pin: samples outside [start, stop] (stream time) are dropped; passing the stop
// sends EC_STREAM_CONTROL_STOPPED with the stop cookie.
struct IAMStreamControl : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT StartAt(const REFERENCE_TIME* ptStart, DWORD dwCookie) = 0;
    virtual HRESULT StopAt(const REFERENCE_TIME* ptStop, BOOL bSendExtra, DWORD dwCookie) = 0;
    virtual HRESULT GetInfo(AM_STREAM_INFO* pInfo) = 0;
};
PLAT_INTERFACE_IID(IAMStreamControl, IID_IAMStreamControl)

struct IAMDroppedFrames : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT GetNumDropped(long* plDropped) = 0;
    virtual HRESULT GetNumNotDropped(long* plNotDropped) = 0;
    virtual HRESULT GetDroppedInfo(long lSize, long* plArray, long* plNumCopied) = 0;
    virtual HRESULT GetAverageFrameSize(long* plAverageSize) = 0;
};
PLAT_INTERFACE_IID(IAMDroppedFrames, IID_IAMDroppedFrames)

// ---- DV tape: external device, transport and time code
// ---------------------------------------------
#define ED_BASE 0x1000L
#define ED_DEVCAP_DEVICE_TYPE (ED_BASE + 7)
#define ED_DEVTYPE_VCR (ED_BASE + 8)
#define ED_DEVTYPE_CAMERA (ED_BASE + 900)
#define ED_DEVCAP_TIMECODE_READ (ED_BASE + 25)
#define ED_MODE_PLAY (ED_BASE + 200)
#define ED_MODE_STOP (ED_BASE + 201)
#define ED_MODE_FREEZE (ED_BASE + 202)
#define ED_MODE_FF (ED_BASE + 204)
#define ED_MODE_REW (ED_BASE + 205)
#define ED_MODE_STEP_FWD (ED_BASE + 208)
#define ED_MODE_STEP_REV (ED_BASE + 809)
#define ED_MODE_PLAY_FASTEST_FWD (ED_BASE + 933)
#define ED_MODE_PLAY_SLOWEST_FWD (ED_BASE + 934)
#define ED_MODE_PLAY_FASTEST_REV (ED_BASE + 935)
#define ED_MODE_PLAY_SLOWEST_REV (ED_BASE + 936)
#define ED_POWER_ON (ED_BASE + 406)
#define ED_MEDIA_PRESENT 1

struct IAMExtDevice : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT GetCapability(long Capability, long* pValue, double* pdblValue) = 0;
    virtual HRESULT get_ExternalDeviceID(LPOLESTR* ppszData) = 0;
    virtual HRESULT get_ExternalDeviceVersion(LPOLESTR* ppszData) = 0;
    virtual HRESULT put_DevicePower(long PowerMode) = 0;
    virtual HRESULT get_DevicePower(long* pPowerMode) = 0;
    virtual HRESULT Calibrate(HEVENT hEvent, long Mode, long* pStatus) = 0;
    virtual HRESULT put_DevicePort(long DevicePort) = 0;
    virtual HRESULT get_DevicePort(long* pDevicePort) = 0;
};
PLAT_INTERFACE_IID(IAMExtDevice, IID_IAMExtDevice)

struct IAMExtTransport : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT GetCapability(long Capability, long* pValue, double* pdblValue) = 0;
    virtual HRESULT put_MediaState(long State) = 0;
    virtual HRESULT get_MediaState(long* pState) = 0;
    virtual HRESULT put_LocalControl(long State) = 0;
    virtual HRESULT get_LocalControl(long* pState) = 0;
    virtual HRESULT GetStatus(long StatusItem, long* pValue) = 0;
    virtual HRESULT put_Mode(long Mode) = 0;
    virtual HRESULT get_Mode(long* pMode) = 0;
    virtual HRESULT put_Rate(double dblRate) = 0;
    virtual HRESULT get_Rate(double* pdblRate) = 0;
};
PLAT_INTERFACE_IID(IAMExtTransport, IID_IAMExtTransport)

struct TIMECODE {
    WORD wFrameRate;
    WORD wFrameFract;
    DWORD dwFrames;  // hh:mm:ss:ff packed in binary-coded decimal, one byte each
};
struct TIMECODE_SAMPLE {
    LONGLONG qwTick;
    TIMECODE timecode;
    DWORD dwUser;
    DWORD dwFlags;
};
typedef TIMECODE_SAMPLE* PTIMECODE_SAMPLE;
static_assert(sizeof(TIMECODE_SAMPLE) == 24);

struct IAMTimecodeReader : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT GetTCRMode(long Param, long* pValue) = 0;
    virtual HRESULT SetTCRMode(long Param, long Value) = 0;
    virtual HRESULT put_VITCLine(long Line) = 0;
    virtual HRESULT get_VITCLine(long* pLine) = 0;
    virtual HRESULT GetTimecode(PTIMECODE_SAMPLE pTimecodeSample) = 0;
};
PLAT_INTERFACE_IID(IAMTimecodeReader, IID_IAMTimecodeReader)

// ---- Analog inputs
// -----------------------------------------------------------------------------------
enum PhysicalConnectorType {
    PhysConn_Video_Tuner = 1,
    PhysConn_Video_Composite = 2,
    PhysConn_Video_SVideo = 3,
    PhysConn_Video_RGB = 4,
    PhysConn_Video_YRYBY = 5,
    PhysConn_Video_SerialDigital = 6,
    PhysConn_Video_ParallelDigital = 7,
    PhysConn_Video_SCSI = 8,
    PhysConn_Video_AUX = 9,
    PhysConn_Video_1394 = 10,
    PhysConn_Video_USB = 11,
    PhysConn_Video_VideoDecoder = 12,
    PhysConn_Video_VideoEncoder = 13,
    PhysConn_Audio_Tuner = 0x1000,
    PhysConn_Audio_Line = 0x1001,
    PhysConn_Audio_Mic = 0x1002,
    PhysConn_Audio_AudioDecoder = 0x1009
};

struct IAMCrossbar : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT get_PinCounts(long* OutputPinCount, long* InputPinCount) = 0;
    // S_OK when the output can take the input, S_FALSE otherwise.
    virtual HRESULT CanRoute(long OutputPinIndex, long InputPinIndex) = 0;
    virtual HRESULT Route(long OutputPinIndex, long InputPinIndex) = 0;
    virtual HRESULT get_IsRoutedTo(long OutputPinIndex, long* InputPinIndex) = 0;
    virtual HRESULT get_CrossbarPinInfo(BOOL IsInputPin, long PinIndex, long* PinIndexRelated,
                                        long* PhysicalType) = 0;
};
PLAT_INTERFACE_IID(IAMCrossbar, IID_IAMCrossbar)

enum AMTunerModeType {
    AMTUNER_MODE_DEFAULT = 0,
    AMTUNER_MODE_TV = 0x1,
    AMTUNER_MODE_FM_RADIO = 0x2
};
enum TunerInputType { TunerInputCable = 0, TunerInputAntenna = 1 };
#define AMTUNER_HASNOSIGNALSTRENGTH (-1)
#define AMTUNER_NOSIGNAL 0
#define AMTUNER_SIGNALPRESENT 1
enum AnalogVideoStandard {
    AnalogVideo_None = 0,
    AnalogVideo_NTSC_M = 0x1,
    AnalogVideo_NTSC_M_J = 0x2,
    AnalogVideo_PAL_B = 0x10,
    AnalogVideo_PAL_D = 0x20,
    AnalogVideo_PAL_I = 0x200,
    AnalogVideo_SECAM_L = 0x80000
};

struct IAMTVTuner : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT put_Channel(long lChannel, long lVideoSubChannel, long lAudioSubChannel) = 0;
    virtual HRESULT get_Channel(long* plChannel, long* plVideoSubChannel,
                                long* plAudioSubChannel) = 0;
    virtual HRESULT ChannelMinMax(long* lChannelMin, long* lChannelMax) = 0;
    virtual HRESULT put_CountryCode(long lCountryCode) = 0;
    virtual HRESULT get_CountryCode(long* plCountryCode) = 0;
    virtual HRESULT put_TuningSpace(long lTuningSpace) = 0;
    virtual HRESULT get_TuningSpace(long* plTuningSpace) = 0;
    virtual HRESULT SignalPresent(long* plSignalStrength) = 0;
    virtual HRESULT put_Mode(AMTunerModeType lMode) = 0;
    virtual HRESULT get_Mode(AMTunerModeType* plMode) = 0;
    virtual HRESULT get_AvailableTVFormats(long* lAnalogVideoStandard) = 0;
    virtual HRESULT get_TVFormat(long* plAnalogVideoStandard) = 0;
    virtual HRESULT AutoTune(long lChannel, long* plFoundSignal) = 0;
    virtual HRESULT StoreAutoTune() = 0;
    virtual HRESULT get_NumInputConnections(long* plNumInputConnections) = 0;
    virtual HRESULT put_InputType(long lIndex, TunerInputType InputType) = 0;
    virtual HRESULT get_InputType(long lIndex, TunerInputType* pInputType) = 0;
    virtual HRESULT put_ConnectInput(long lIndex) = 0;
    virtual HRESULT get_ConnectInput(long* plIndex) = 0;
    // Frequencies in Hz.
    virtual HRESULT get_VideoFrequency(long* lFreq) = 0;
    virtual HRESULT get_AudioFrequency(long* lFreq) = 0;
};
PLAT_INTERFACE_IID(IAMTVTuner, IID_IAMTVTuner)

struct IAMAnalogVideoDecoder : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT get_AvailableTVFormats(long* lAnalogVideoStandard) = 0;
    virtual HRESULT put_TVFormat(long lAnalogVideoStandard) = 0;
    virtual HRESULT get_TVFormat(long* plAnalogVideoStandard) = 0;
    virtual HRESULT get_HorizontalLocked(long* plLocked) = 0;
    virtual HRESULT put_VCRHorizontalLocking(long lVCRHorizontalLocking) = 0;
    virtual HRESULT get_VCRHorizontalLocking(long* plVCRHorizontalLocking) = 0;
    virtual HRESULT get_NumberOfLines(long* plNumberOfLines) = 0;
    virtual HRESULT put_OutputEnable(long lOutputEnable) = 0;
    virtual HRESULT get_OutputEnable(long* plOutputEnable) = 0;
};
PLAT_INTERFACE_IID(IAMAnalogVideoDecoder, IID_IAMAnalogVideoDecoder)

// ---- Simulated devices
// ----------------------------------------------------------------------------- Registry values
// under HKEY_CURRENT_USER\Software\DVDSuite\Media\Capture (DWORD, 0 off): "SimulatedDV" (1 tape
// deck, 2 camera), "SimulatedHDV", "SimulatedTuner" (2: its tuner connector has no TV tuner
// behind it). The devices then appear in the video (and, for the tuner card, audio) input
// device categories. Where "SimulatedDV" or "SimulatedTuner" is not set, the DV deck or the
// tuner card appears while no real video device (V4L2) is connected, so capture can be tried
// without a camera; "SimulatedHDV" is off unless set.
#define PLAT_CAPTURE_SETTINGS_KEY L"Software\\DVDSuite\\Media\\Capture"
// "SimulatedDVPal" (1: the DV device sends 625-line frames at 25 per second),
// "SimulatedDVDate" (the recording date of tape position 0 in seconds since 1970, UTC; 0 or
// missing: the time the device was opened) and "SimulatedDVBreaks" (a string of
// "position:seconds" pairs separated by commas: from that tape position, in frames, on the
// recording date jumps by that many seconds, as at a recording break on a real tape).
// "MissingMpeg2Encoder" and "MissingTsWriter" (1: the MPEG-2 encoder stand-in, or the
// transport-stream writer, is not registered: creating it fails with REGDB_E_CLASSNOTREG, as
// on a computer without the outside filter).
// Device paths of the simulated devices.
#define PLAT_SIMULATED_DV_PATH L"\\\\?\\sim#dv#0"
#define PLAT_SIMULATED_HDV_PATH L"\\\\?\\sim#hdv#0"
#define PLAT_SIMULATED_TUNER_PATH L"\\\\?\\sim#tuner#0"
#define PLAT_SIMULATED_TUNER_AUDIO_PATH L"\\\\?\\sim#tuner-audio#0"
// Friendly names of the simulated devices (the DV one is the name of the system's DV driver).
#define PLAT_SIMULATED_DV_NAME L"Microsoft DV Camera and VCR"
#define PLAT_SIMULATED_HDV_NAME L"HDV Camcorder (simulated)"
#define PLAT_SIMULATED_TUNER_NAME L"Analog TV Tuner Card (simulated)"
#define PLAT_SIMULATED_TUNER_AUDIO_NAME L"Analog TV Tuner Audio (simulated)"

namespace plat::media {
// Unplugs (false) or plugs back (true) the simulated capture device with this device path:
// an unplugged device leaves the device lists, and a running one stops sending and reports
// EC_DEVICE_LOST to its graph.
void SetCaptureDevicePlugged(const wchar_t* devicePath, bool plugged);
}  // namespace plat::media

// The format block of interleaved DV (FORMAT_DvInfo).
struct DVINFO {
    DWORD dwDVAAuxSrc;
    DWORD dwDVAAuxCtl;
    DWORD dwDVAAuxSrc1;
    DWORD dwDVAAuxCtl1;
    DWORD dwDVVAuxSrc;
    DWORD dwDVVAuxCtl;
    DWORD dwDVReserved[2];
};
static_assert(sizeof(DVINFO) == 32);

// ---- The MPEG-2 encoder and multiplexer stand-in -----------------------------------------------
// Settings records exchanged byte for byte (packed, little-endian). The stand-in reads:
// video offset 52 (int32 frame rate code: 3 = 25, 4 = 29.97 frames per second), 64 (double,
// video bit rate in bit/s); audio offset 12 (int32 MPEG-1 Layer II bit-rate index: 8 = 128,
// 11 = 224, 13 = 320 kbit/s). Everything else is kept as written. Reserved slots answer
// E_NOTIMPL; the slot order is the one callers of the outside filter use.
#define MPEG2_VIDEO_SETTINGS_SIZE 877
#define MPEG2_AUDIO_SETTINGS_SIZE 36
#define MPEG2_MUX_SETTINGS_SIZE 108

struct IMpeg2VideoSettings : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT VideoReserved3() = 0;
    virtual HRESULT VideoReserved4() = 0;
    virtual HRESULT VideoReserved5() = 0;
    virtual HRESULT VideoReserved6() = 0;
    virtual HRESULT VideoReserved7() = 0;
    virtual HRESULT SetVideoOption(long a, long b, long c) = 0;  // slot 8
    virtual HRESULT VideoReserved9() = 0;
    virtual HRESULT VideoReserved10() = 0;
    virtual HRESULT QueryVideoProfile(long profile, long* a, long* b, long* c) = 0;  // slot 11
    virtual HRESULT VideoReserved12() = 0;
    virtual HRESULT SetVideoSettings(const BYTE* record) = 0;                    // slot 13
    virtual HRESULT GetVideoDefaults(BYTE* record, long profile, BOOL pal) = 0;  // slot 14
};
PLAT_INTERFACE_IID(IMpeg2VideoSettings, IID_IMpeg2VideoSettings)

struct IMpeg2AudioSettings : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT AudioReserved3() = 0;
    virtual HRESULT AudioReserved4() = 0;
    virtual HRESULT AudioReserved5() = 0;
    virtual HRESULT AudioReserved6() = 0;
    virtual HRESULT AudioReserved7() = 0;
    virtual HRESULT AudioReserved8() = 0;
    virtual HRESULT AudioReserved9() = 0;
    virtual HRESULT AudioReserved10() = 0;
    virtual HRESULT AudioReserved11() = 0;
    virtual HRESULT SetAudioSettings(const BYTE* record) = 0;          // slot 12
    virtual HRESULT GetAudioDefaults(BYTE* record, long profile) = 0;  // slot 13
};
PLAT_INTERFACE_IID(IMpeg2AudioSettings, IID_IMpeg2AudioSettings)

struct IMpeg2MuxSettings : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT MuxReserved3() = 0;
    virtual HRESULT MuxReserved4() = 0;
    virtual HRESULT MuxReserved5() = 0;
    virtual HRESULT SetMuxSettings(const BYTE* record) = 0;          // slot 6
    virtual HRESULT GetMuxDefaults(BYTE* record, long profile) = 0;  // slot 7
};
PLAT_INTERFACE_IID(IMpeg2MuxSettings, IID_IMpeg2MuxSettings)
