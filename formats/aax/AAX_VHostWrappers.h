/*
 * Declares the per-instance host interfaces the plug-in calls (controller, transport, automation
 * delegate, view container and host services), each as an abstract class with one final wrapper
 * built from the host's IACFUnknown. A wrapper holds up to two host interfaces, v1 and v2: a few
 * calls go to v2 and the rest to v1, with fallbacks chosen in AAX_VHostWrappers.cpp.
 * AAX_CHostServices adds static access to a single shared AAX_VHostServices. Set must install it
 * before Trace reaches the host.
 */
#pragma once

#include "ACFPtr.h"
#include "AAX_CString.h"

// The per-instance host services as the plug-in sees them. Each wrapper holds the host's
// interfaces and answers a fixed fallback when the host did not give one.

class AAX_IController
{
public:
    virtual ~AAX_IController() = default;
    // effectID is filled through the AAX_IString the caller passes in; the result code only
    // reports success or failure.
    virtual AAX_Result GetEffectID (AAX_IString* effectID) const = 0;
    virtual AAX_Result GetSampleRate (float* sampleRate) const = 0;
    virtual AAX_Result GetInputStemFormat (AAX_EStemFormat* format) const = 0;
    virtual AAX_Result GetOutputStemFormat (AAX_EStemFormat* format) const = 0;
    virtual AAX_Result GetSignalLatency (int32_t* samples) const = 0;
    virtual AAX_Result GetCycleCount (AAX_EProperty which, int32_t* count) const = 0;
    virtual AAX_Result GetTODLocation (int64_t* location) const = 0;
    virtual AAX_Result SetSignalLatency (int32_t samples) = 0;
    virtual AAX_Result SetCycleCount (AAX_EProperty* which, int32_t* values, int32_t count) = 0;
    virtual AAX_Result PostPacket (AAX_CFieldIndex field, const void* data, uint32_t size) = 0;
    virtual AAX_Result SendNotification (AAX_CTypeID type, const void* data, uint32_t size) = 0;
    virtual AAX_Result GetCurrentMeterValue (AAX_CTypeID meter, float* value) const = 0;
    virtual AAX_Result GetMeterPeakValue (AAX_CTypeID meter, float* value) const = 0;
    virtual AAX_Result ClearMeterPeakValue (AAX_CTypeID meter) const = 0;
    virtual AAX_Result GetMeterCount (uint32_t* count) const = 0;
    virtual AAX_Result GetMeterClipped (AAX_CTypeID meter, AAX_CBoolean* clipped) const = 0;
    virtual AAX_Result ClearMeterClipped (AAX_CTypeID meter) const = 0;
    virtual AAX_Result GetNextMIDIPacket (AAX_CFieldIndex* port, AAX_CMidiPacket* packet) = 0;
    virtual AAX_Result GetHybridSignalLatency (int32_t* samples) const = 0;
    // One of the four controller calls served by v2; without v2 it still writes 0 through a
    // non-null timestamp.
    virtual AAX_Result GetCurrentAutomationTimestamp (int64_t* timestamp) const = 0;
    virtual AAX_Result GetHostName (AAX_IString* name) const = 0;
};

// SendNotification, GetHybridSignalLatency, GetCurrentAutomationTimestamp and GetHostName use v2;
// every other method uses v1.
class AAX_VController final : public AAX_IController
{
public:
    // explicit stops a bare IACFUnknown* from converting silently into a controller.
    explicit AAX_VController (IACFUnknown* host);
    ~AAX_VController() override;

    AAX_Result GetEffectID (AAX_IString* effectID) const override;
    AAX_Result GetSampleRate (float* sampleRate) const override;
    AAX_Result GetInputStemFormat (AAX_EStemFormat* format) const override;
    AAX_Result GetOutputStemFormat (AAX_EStemFormat* format) const override;
    AAX_Result GetSignalLatency (int32_t* samples) const override;
    AAX_Result GetCycleCount (AAX_EProperty which, int32_t* count) const override;
    AAX_Result GetTODLocation (int64_t* location) const override;
    AAX_Result SetSignalLatency (int32_t samples) override;
    AAX_Result SetCycleCount (AAX_EProperty* which, int32_t* values, int32_t count) override;
    AAX_Result PostPacket (AAX_CFieldIndex field, const void* data, uint32_t size) override;
    AAX_Result SendNotification (AAX_CTypeID type, const void* data, uint32_t size) override;
    AAX_Result GetCurrentMeterValue (AAX_CTypeID meter, float* value) const override;
    AAX_Result GetMeterPeakValue (AAX_CTypeID meter, float* value) const override;
    AAX_Result ClearMeterPeakValue (AAX_CTypeID meter) const override;
    AAX_Result GetMeterCount (uint32_t* count) const override;
    AAX_Result GetMeterClipped (AAX_CTypeID meter, AAX_CBoolean* clipped) const override;
    AAX_Result ClearMeterClipped (AAX_CTypeID meter) const override;
    AAX_Result GetNextMIDIPacket (AAX_CFieldIndex* port, AAX_CMidiPacket* packet) override;
    AAX_Result GetHybridSignalLatency (int32_t* samples) const override;
    AAX_Result GetCurrentAutomationTimestamp (int64_t* timestamp) const override;
    AAX_Result GetHostName (AAX_IString* name) const override;

private:
    // Queried separately in the constructor, so either can be empty while the other still serves
    // its calls.
    ACFPtr<AAX_IACFController> v1;
    ACFPtr<AAX_IACFController_V2> v2;
};

//==============================================================================
class AAX_ITransport
{
public:
    virtual ~AAX_ITransport() = default;
    virtual AAX_Result GetCurrentTempo (double* bpm) const = 0;
    virtual AAX_Result GetCurrentMeter (int32_t* numerator, int32_t* denominator) const = 0;
    virtual AAX_Result IsTransportPlaying (bool* playing) const = 0;
    virtual AAX_Result GetCurrentTickPosition (int64_t* ticks) const = 0;
    virtual AAX_Result GetCurrentLoopPosition (bool* looping, int64_t* start, int64_t* end) const = 0;
    virtual AAX_Result GetCurrentNativeSampleLocation (int64_t* location) const = 0;
    virtual AAX_Result GetCustomTickPosition (int64_t* ticks, int64_t location) const = 0;
    virtual AAX_Result GetBarBeatPosition (int32_t* bars, int32_t* beats, int64_t* displayTicks, int64_t location) const = 0;
    virtual AAX_Result GetTicksPerQuarter (uint32_t* ticks) const = 0;
    virtual AAX_Result GetCurrentTicksPerBeat (uint32_t* ticks) const = 0;
    virtual AAX_Result GetTimelineSelectionStartPosition (int64_t* location) const = 0;
    virtual AAX_Result GetTimeCodeInfo (AAX_EFrameRate* rate, int32_t* offset) const = 0;
    virtual AAX_Result GetFeetFramesInfo (AAX_EFeetFramesRate* rate, int64_t* offset) const = 0;
    virtual AAX_Result IsMetronomeEnabled (int32_t* enabled) const = 0;
};

// Tempo, meter, play state, positions and tick rates use v1; selection start, timecode,
// feet-frames and metronome use v2.
class AAX_VTransport final : public AAX_ITransport
{
public:
    explicit AAX_VTransport (IACFUnknown* host);
    ~AAX_VTransport() override;

    AAX_Result GetCurrentTempo (double* bpm) const override;
    AAX_Result GetCurrentMeter (int32_t* numerator, int32_t* denominator) const override;
    AAX_Result IsTransportPlaying (bool* playing) const override;
    AAX_Result GetCurrentTickPosition (int64_t* ticks) const override;
    AAX_Result GetCurrentLoopPosition (bool* looping, int64_t* start, int64_t* end) const override;
    AAX_Result GetCurrentNativeSampleLocation (int64_t* location) const override;
    AAX_Result GetCustomTickPosition (int64_t* ticks, int64_t location) const override;
    AAX_Result GetBarBeatPosition (int32_t* bars, int32_t* beats, int64_t* displayTicks, int64_t location) const override;
    AAX_Result GetTicksPerQuarter (uint32_t* ticks) const override;
    AAX_Result GetCurrentTicksPerBeat (uint32_t* ticks) const override;
    AAX_Result GetTimelineSelectionStartPosition (int64_t* location) const override;
    AAX_Result GetTimeCodeInfo (AAX_EFrameRate* rate, int32_t* offset) const override;
    AAX_Result GetFeetFramesInfo (AAX_EFeetFramesRate* rate, int64_t* offset) const override;
    AAX_Result IsMetronomeEnabled (int32_t* enabled) const override;

private:
    ACFPtr<AAX_IACFTransport> v1;
    // Empty on a host without this version, which makes the four v2 calls answer
    // AAX_ERROR_UNIMPLEMENTED.
    ACFPtr<AAX_IACFTransport_V2> v2;
};

//==============================================================================
class AAX_IAutomationDelegate
{
public:
    virtual ~AAX_IAutomationDelegate() = default;
    virtual AAX_Result RegisterParameter (AAX_CParamID id) = 0;
    virtual AAX_Result UnregisterParameter (AAX_CParamID id) = 0;
    virtual AAX_Result PostSetValueRequest (AAX_CParamID id, double normalized) const = 0;
    virtual AAX_Result PostCurrentValue (AAX_CParamID id, double normalized) const = 0;
    virtual AAX_Result PostTouchRequest (AAX_CParamID id) = 0;
    virtual AAX_Result PostReleaseRequest (AAX_CParamID id) = 0;
    virtual AAX_Result GetTouchState (AAX_CParamID id, AAX_CBoolean* touched) = 0;
};

// Has only v1, so none of its calls answer AAX_ERROR_UNIMPLEMENTED; a missing host interface gives
// AAX_ERROR_NULL_OBJECT throughout.
class AAX_VAutomationDelegate final : public AAX_IAutomationDelegate
{
public:
    explicit AAX_VAutomationDelegate (IACFUnknown* host);
    ~AAX_VAutomationDelegate() override;

    AAX_Result RegisterParameter (AAX_CParamID id) override;
    AAX_Result UnregisterParameter (AAX_CParamID id) override;
    AAX_Result PostSetValueRequest (AAX_CParamID id, double normalized) const override;
    AAX_Result PostCurrentValue (AAX_CParamID id, double normalized) const override;
    AAX_Result PostTouchRequest (AAX_CParamID id) override;
    AAX_Result PostReleaseRequest (AAX_CParamID id) override;
    AAX_Result GetTouchState (AAX_CParamID id, AAX_CBoolean* touched) override;

private:
    ACFPtr<AAX_IACFAutomationDelegate> v1;
};

//==============================================================================
class AAX_IViewContainer
{
public:
    virtual ~AAX_IViewContainer() = default;
    virtual int32_t GetType() = 0;
    virtual void* GetPtr() = 0;
    virtual AAX_Result GetModifiers (uint32_t* modifiers) = 0;
    // Takes size by non-const reference, so the host side is able to write a size back through it.
    virtual AAX_Result SetViewSize (AAX_Point& size) = 0;
    virtual AAX_Result HandleParameterMouseDown (AAX_CParamID id, uint32_t modifiers) = 0;
    virtual AAX_Result HandleParameterMouseDrag (AAX_CParamID id, uint32_t modifiers) = 0;
    virtual AAX_Result HandleParameterMouseUp (AAX_CParamID id, uint32_t modifiers) = 0;
};

// Holds the reference its query took and releases it when destroyed.
class AAX_VViewContainer final : public AAX_IViewContainer
{
public:
    // Queries one interface version only; no second version is kept for view containers.
    explicit AAX_VViewContainer (IACFUnknown* host);
    ~AAX_VViewContainer() override;

    int32_t GetType() override;
    void* GetPtr() override;
    AAX_Result GetModifiers (uint32_t* modifiers) override;
    AAX_Result SetViewSize (AAX_Point& size) override;
    AAX_Result HandleParameterMouseDown (AAX_CParamID id, uint32_t modifiers) override;
    AAX_Result HandleParameterMouseDrag (AAX_CParamID id, uint32_t modifiers) override;
    AAX_Result HandleParameterMouseUp (AAX_CParamID id, uint32_t modifiers) override;

private:
    ACFPtr<AAX_IACFViewContainer> v1;
};

//==============================================================================
class AAX_IHostServices
{
public:
    virtual ~AAX_IHostServices() = default;
    virtual AAX_Result Assert (const char* file, int32_t line, const char* note) = 0;
    virtual AAX_Result Trace (int32_t priority, const char* message) = 0;
};

// Built through the host's component factory rather than a direct query on the host, unlike the
// other wrappers here.
class AAX_VHostServices final : public AAX_IHostServices
{
public:
    explicit AAX_VHostServices (IACFUnknown* host);
    ~AAX_VHostServices() override;

    AAX_Result Assert (const char* file, int32_t line, const char* note) override;
    AAX_Result Trace (int32_t priority, const char* message) override;

private:
    // Left empty when the factory is missing or creation fails; both methods then answer
    // AAX_ERROR_NULL_OBJECT.
    ACFPtr<AAX_IACFHostServices> v1;
};

// The process-wide host services, installed by ACFStartup and removed by ACFShutdown.
struct AAX_CHostServices
{
    // Pass the host to install and nullptr to remove; a second non-null call leaves the first
    // instance in place.
    static void Set (IACFUnknown* host);
    // printf-style; messages are cut to 511 bytes. 0 when no services are installed.
    static AAX_Result Trace (AAX_ETracePriorityHost priority, const char* format, ...)
        __attribute__ ((format (printf, 2, 3)));
    // A single atomic load: true between a non-null Set and the following Set (nullptr).
    static bool Installed() noexcept;
};
