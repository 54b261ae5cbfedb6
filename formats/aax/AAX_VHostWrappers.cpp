/*
 * Implements the host-service wrappers. Each constructor queries the host object for one or two
 * interface versions, and each method forwards to the matching version or returns a fallback
 * through AAX_CALL. In the controller, transport and automation wrappers, v1 calls fall back to
 * AAX_ERROR_NULL_OBJECT and v2 calls to AAX_ERROR_UNIMPLEMENTED, so the code tells which version
 * was absent. Host services are created through the host's component factory instead. One
 * process-wide instance of them lives in an atomic pointer that Set installs and removes and that
 * Trace reads.
 */
#include "AAX_VHostWrappers.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

// Calls the host when the interface is there, else answers the fallback.
#define AAX_CALL(ptr, fallback, call) return (ptr) ? (ptr)->call : (fallback)

//==============================================================================
AAX_VController::AAX_VController (IACFUnknown* host)
{
    // Each version is queried on its own, so a host may fill either one, both or neither; every
    // later call tests only the pointer it needs.
    v1.query (host, IID_IAAXControllerV1);
    v2.query (host, IID_IAAXControllerV2);
}

AAX_VController::~AAX_VController()
{
    // Releases v2 before v1, the same order the member destructors would use, since v2 is declared
    // second; spelling it out keeps that order if the members are ever reordered.
    v2.reset();
    v1.reset();
}

// Expands to a return of v1->GetEffectID (id) when v1 is held, else AAX_ERROR_NULL_OBJECT; ptr
// appears twice in the expansion, once tested and once used.
AAX_Result AAX_VController::GetEffectID (AAX_IString* id) const                 { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetEffectID (id)); }
AAX_Result AAX_VController::GetSampleRate (float* rate) const                   { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetSampleRate (rate)); }
AAX_Result AAX_VController::GetInputStemFormat (AAX_EStemFormat* f) const       { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetInputStemFormat (f)); }
AAX_Result AAX_VController::GetOutputStemFormat (AAX_EStemFormat* f) const      { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetOutputStemFormat (f)); }
AAX_Result AAX_VController::GetSignalLatency (int32_t* s) const                 { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetSignalLatency (s)); }
AAX_Result AAX_VController::GetCycleCount (AAX_EProperty w, int32_t* c) const   { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetCycleCount (w, c)); }
AAX_Result AAX_VController::GetTODLocation (int64_t* l) const                   { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetTODLocation (l)); }
AAX_Result AAX_VController::SetSignalLatency (int32_t s)                        { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, SetSignalLatency (s)); }
AAX_Result AAX_VController::SetCycleCount (AAX_EProperty* w, int32_t* v, int32_t n) { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, SetCycleCount (w, v, n)); }
AAX_Result AAX_VController::PostPacket (AAX_CFieldIndex f, const void* d, uint32_t n) { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, PostPacket (f, d, n)); }
// Needs v2 and answers AAX_ERROR_UNIMPLEMENTED without it, even when v1 is present.
AAX_Result AAX_VController::SendNotification (AAX_CTypeID t, const void* d, uint32_t n) { AAX_CALL (v2, AAX_ERROR_UNIMPLEMENTED, SendNotification (t, d, n)); }
AAX_Result AAX_VController::GetCurrentMeterValue (AAX_CTypeID m, float* v) const { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetCurrentMeterValue (m, v)); }
AAX_Result AAX_VController::GetMeterPeakValue (AAX_CTypeID m, float* v) const    { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetMeterPeakValue (m, v)); }
AAX_Result AAX_VController::ClearMeterPeakValue (AAX_CTypeID m) const            { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, ClearMeterPeakValue (m)); }
AAX_Result AAX_VController::GetMeterCount (uint32_t* c) const                    { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetMeterCount (c)); }
AAX_Result AAX_VController::GetMeterClipped (AAX_CTypeID m, AAX_CBoolean* c) const { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetMeterClipped (m, c)); }
AAX_Result AAX_VController::ClearMeterClipped (AAX_CTypeID m) const              { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, ClearMeterClipped (m)); }
AAX_Result AAX_VController::GetNextMIDIPacket (AAX_CFieldIndex* p, AAX_CMidiPacket* m) { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetNextMIDIPacket (p, m)); }
// GetHybridSignalLatency and GetHostName also need v2, with the same fallback.
AAX_Result AAX_VController::GetHybridSignalLatency (int32_t* s) const            { AAX_CALL (v2, AAX_ERROR_UNIMPLEMENTED, GetHybridSignalLatency (s)); }
AAX_Result AAX_VController::GetHostName (AAX_IString* n) const                   { AAX_CALL (v2, AAX_ERROR_UNIMPLEMENTED, GetHostName (n)); }

// Written out instead of using AAX_CALL so that, without v2, a non-null t is set to 0 before the
// error returns; a caller that ignores the result still reads a defined timestamp.
AAX_Result AAX_VController::GetCurrentAutomationTimestamp (int64_t* t) const
{
    if (v2)
        return v2->GetCurrentAutomationTimestamp (t);

    // A null t is tolerated: nothing is written and the error is still returned.
    if (t != nullptr)
        *t = 0;

    return AAX_ERROR_UNIMPLEMENTED;
}

//==============================================================================
AAX_VTransport::AAX_VTransport (IACFUnknown* host)
{
    // The same two-version query as the controller, each version independent of the other.
    v1.query (host, IID_IAAXTransportV1);
    v2.query (host, IID_IAAXTransportV2);
}

AAX_VTransport::~AAX_VTransport()
{
    v2.reset();
    v1.reset();
}

// Tempo, meter, play state, positions and tick rates need only v1.
AAX_Result AAX_VTransport::GetCurrentTempo (double* b) const                      { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetCurrentTempo (b)); }
AAX_Result AAX_VTransport::GetCurrentMeter (int32_t* n, int32_t* d) const         { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetCurrentMeter (n, d)); }
AAX_Result AAX_VTransport::IsTransportPlaying (bool* p) const                     { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, IsTransportPlaying (p)); }
AAX_Result AAX_VTransport::GetCurrentTickPosition (int64_t* t) const              { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetCurrentTickPosition (t)); }
AAX_Result AAX_VTransport::GetCurrentLoopPosition (bool* l, int64_t* s, int64_t* e) const { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetCurrentLoopPosition (l, s, e)); }
AAX_Result AAX_VTransport::GetCurrentNativeSampleLocation (int64_t* l) const      { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetCurrentNativeSampleLocation (l)); }
AAX_Result AAX_VTransport::GetCustomTickPosition (int64_t* t, int64_t l) const    { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetCustomTickPosition (t, l)); }
AAX_Result AAX_VTransport::GetBarBeatPosition (int32_t* b, int32_t* bt, int64_t* d, int64_t l) const { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetBarBeatPosition (b, bt, d, l)); }
AAX_Result AAX_VTransport::GetTicksPerQuarter (uint32_t* t) const                 { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetTicksPerQuarter (t)); }
AAX_Result AAX_VTransport::GetCurrentTicksPerBeat (uint32_t* t) const             { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetCurrentTicksPerBeat (t)); }
// The selection start, timecode, feet-frames and metronome calls need v2 and answer
// AAX_ERROR_UNIMPLEMENTED without it, even when v1 is present.
AAX_Result AAX_VTransport::GetTimelineSelectionStartPosition (int64_t* l) const   { AAX_CALL (v2, AAX_ERROR_UNIMPLEMENTED, GetTimelineSelectionStartPosition (l)); }
AAX_Result AAX_VTransport::GetTimeCodeInfo (AAX_EFrameRate* r, int32_t* o) const  { AAX_CALL (v2, AAX_ERROR_UNIMPLEMENTED, GetTimeCodeInfo (r, o)); }
AAX_Result AAX_VTransport::GetFeetFramesInfo (AAX_EFeetFramesRate* r, int64_t* o) const { AAX_CALL (v2, AAX_ERROR_UNIMPLEMENTED, GetFeetFramesInfo (r, o)); }
AAX_Result AAX_VTransport::IsMetronomeEnabled (int32_t* e) const                  { AAX_CALL (v2, AAX_ERROR_UNIMPLEMENTED, IsMetronomeEnabled (e)); }

//==============================================================================
AAX_VAutomationDelegate::AAX_VAutomationDelegate (IACFUnknown* host)
{
    // Only one version is queried, so every automation call falls back to AAX_ERROR_NULL_OBJECT
    // when it is missing.
    v1.query (host, IID_IAAXAutomationDelegateV1);
}

AAX_VAutomationDelegate::~AAX_VAutomationDelegate() = default;

AAX_Result AAX_VAutomationDelegate::RegisterParameter (AAX_CParamID id)           { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, RegisterParameter (id)); }
AAX_Result AAX_VAutomationDelegate::UnregisterParameter (AAX_CParamID id)         { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, UnregisterParameter (id)); }
AAX_Result AAX_VAutomationDelegate::PostSetValueRequest (AAX_CParamID id, double v) const { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, PostSetValueRequest (id, v)); }
AAX_Result AAX_VAutomationDelegate::PostCurrentValue (AAX_CParamID id, double v) const { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, PostCurrentValue (id, v)); }
AAX_Result AAX_VAutomationDelegate::PostTouchRequest (AAX_CParamID id)            { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, PostTouchRequest (id)); }
AAX_Result AAX_VAutomationDelegate::PostReleaseRequest (AAX_CParamID id)          { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, PostReleaseRequest (id)); }
AAX_Result AAX_VAutomationDelegate::GetTouchState (AAX_CParamID id, AAX_CBoolean* t) { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, GetTouchState (id, t)); }

//==============================================================================
AAX_VViewContainer::AAX_VViewContainer (IACFUnknown* host)
{
    v1.query (host, IID_IAAXViewContainerV1);
}

AAX_VViewContainer::~AAX_VViewContainer() = default;

// Without a container, GetType answers AAX_eViewContainer_Type_NULL and GetPtr answers nullptr, so
// callers must check before treating the pointer as a view.
int32_t AAX_VViewContainer::GetType()                                             { AAX_CALL (v1, AAX_eViewContainer_Type_NULL, GetType()); }
void* AAX_VViewContainer::GetPtr()                                                { AAX_CALL (v1, nullptr, GetPtr()); }
AAX_Result AAX_VViewContainer::GetModifiers (uint32_t* m)                         { AAX_CALL (v1, AAX_ERROR_UNIMPLEMENTED, GetModifiers (m)); }
// SetViewSize alone falls back to AAX_SUCCESS, so a resize with no container reads as done rather
// than failed; GetModifiers and the mouse calls answer AAX_ERROR_UNIMPLEMENTED.
AAX_Result AAX_VViewContainer::SetViewSize (AAX_Point& s)                         { AAX_CALL (v1, AAX_SUCCESS, SetViewSize (s)); }
AAX_Result AAX_VViewContainer::HandleParameterMouseDown (AAX_CParamID id, uint32_t m) { AAX_CALL (v1, AAX_ERROR_UNIMPLEMENTED, HandleParameterMouseDown (id, m)); }
AAX_Result AAX_VViewContainer::HandleParameterMouseDrag (AAX_CParamID id, uint32_t m) { AAX_CALL (v1, AAX_ERROR_UNIMPLEMENTED, HandleParameterMouseDrag (id, m)); }
AAX_Result AAX_VViewContainer::HandleParameterMouseUp (AAX_CParamID id, uint32_t m)   { AAX_CALL (v1, AAX_ERROR_UNIMPLEMENTED, HandleParameterMouseUp (id, m)); }

//==============================================================================
AAX_VHostServices::AAX_VHostServices (IACFUnknown* host)
{
    // The factory is a local ACFPtr and is released when the constructor returns; only the created
    // services object outlives it.
    ACFPtr<IACFComponentFactory> factory;
    factory.query (host, IID_IACFComponentFactory);

    void* services = nullptr;

    // v1 is filled only when the factory was found and CreateInstance returned ACF_OK. Otherwise
    // it stays empty, and Assert and Trace then answer AAX_ERROR_NULL_OBJECT.
    if (factory && factory->CreateInstance (nullptr, AAXCompID_HostServices, IID_IAAXHostServicesV1, &services) == ACF_OK)
        v1.adopt (services);
}

AAX_VHostServices::~AAX_VHostServices() = default;

AAX_Result AAX_VHostServices::Assert (const char* file, int32_t line, const char* note) { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, Assert (file, line, note)); }
AAX_Result AAX_VHostServices::Trace (int32_t priority, const char* message)       { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, Trace (priority, message)); }

//==============================================================================
namespace
{
// The anonymous namespace gives this pointer internal linkage; in this file only the
// AAX_CHostServices functions touch it.
std::atomic<AAX_VHostServices*> hostServices { nullptr };
}

// A non-null host installs services only when none are installed, so a second call keeps the first
// instance and ignores the new host. A null host takes the instance out and deletes it.
void AAX_CHostServices::Set (IACFUnknown* host)
{
    if (host != nullptr)
    {
        if (hostServices.load() == nullptr)
            hostServices.store (new AAX_VHostServices (host));
    }
    else
    {
        // exchange swaps in nullptr and returns the old pointer in one step, so the pointer reads
        // null before the object is deleted; with nothing installed this deletes nullptr, which
        // does nothing.
        delete hostServices.exchange (nullptr);
    }
}

bool AAX_CHostServices::Installed() noexcept
{
    // True from a non-null Set until the next Set (nullptr).
    return hostServices.load() != nullptr;
}

AAX_Result AAX_CHostServices::Trace (AAX_ETracePriorityHost priority, const char* format, ...)
{
    // Loaded once, so the null check and the call below use the same pointer.
    auto* services = hostServices.load();

    // Missing services or a null format is not treated as an error: the message is dropped and
    // AAX_SUCCESS returned.
    if (services == nullptr || format == nullptr)
        return AAX_SUCCESS;

    // A fixed stack buffer. vsnprintf truncates and always writes a terminator here, so a
    // 600-character result keeps its first 511 characters.
    char message[512];
    va_list args;
    va_start (args, format);
    std::vsnprintf (message, sizeof (message), format, args);
    va_end (args);

    // priority converts to the int32_t that AAX_VHostServices::Trace takes.
    return services->Trace (priority, message);
}
