/*
 * Drives one plug-in instance the way a host would. It creates the effect through the registered
 * procedure, initialises it with a services object, fills its private-data field and runs the
 * first registered callback over a caller's buffer. InstanceServices acts as the controller,
 * transport and automation delegate at once; the two nested objects forward queries and reference
 * counts to it, so all three share one count. Set-value requests are either confirmed straight
 * back into the effect or queued until confirmPending, depending on confirmAtOnce. Everything the
 * plug-in posts is kept for the tests to inspect.
 */
#pragma once

// One plug-in instance as the recording host holds it: the per-instance services it hands to
// Initialize, and the algorithm context it runs the callback with.
#include "AAXTestHost.h"

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

namespace aax_test
{
// One posted packet: the field it was posted to and a copy of its bytes.
struct Packet
{
    AAX_CFieldIndex field;
    std::vector<unsigned char> bytes;
};

// Controller, transport and automation delegate in one object, as a host may give them.
struct InstanceServices final : HostObject<AAX_IACFController_V2>
{
    struct Automation final : AAX_IACFAutomationDelegate
    {
        InstanceServices& owner;
        explicit Automation (InstanceServices& o) : owner (o) {}

        // Forwarding to the owner means a query or reference taken through the delegate keeps the
        // whole InstanceServices alive.
        ACFRESULT QueryInterface (const acfIID& iid, void** out) override { return owner.QueryInterface (iid, out); }
        uint32_t AddRef() override  { return owner.AddRef(); }
        uint32_t Release() override { return owner.Release(); }

        AAX_Result RegisterParameter (AAX_CParamID id) override   { owner.registered.push_back (id); return AAX_SUCCESS; }
        AAX_Result UnregisterParameter (AAX_CParamID id) override { owner.unregistered.push_back (id); return AAX_SUCCESS; }

        AAX_Result PostSetValueRequest (AAX_CParamID id, double v) const override
        {
            owner.noteThread();
            // Every request is logged, even one that is confirmed at once, so the transcript lists
            // sets in call order.
            owner.automation.push_back (format ("set %s %.6f", id, v));

            // With confirmAtOnce, the value goes straight back through
            // UpdateParameterNormalizedValue and its result is returned; without it, or before an
            // effect is attached, the request waits in pending.
            if (owner.confirmAtOnce && owner.effect != nullptr)
                return owner.effect->UpdateParameterNormalizedValue (id, v, 0);

            owner.pending.emplace_back (id, v);
            return AAX_SUCCESS;
        }

        AAX_Result PostCurrentValue (AAX_CParamID id, double v) const override
        {
            owner.noteThread();
            // Only the latest value per parameter is kept; these posts are not added to the
            // automation transcript.
            owner.currentValues[id] = v;
            return AAX_SUCCESS;
        }

        AAX_Result PostTouchRequest (AAX_CParamID id) override   { owner.noteThread(); owner.automation.push_back (format ("touch %s", id)); return AAX_SUCCESS; }
        AAX_Result PostReleaseRequest (AAX_CParamID id) override { owner.noteThread(); owner.automation.push_back (format ("release %s", id)); return AAX_SUCCESS; }
        AAX_Result GetTouchState (AAX_CParamID, AAX_CBoolean* t) override { *t = 0; return AAX_SUCCESS; }
    };

    struct Transport final : AAX_IACFTransport
    {
        InstanceServices& owner;
        explicit Transport (InstanceServices& o) : owner (o) {}

        ACFRESULT QueryInterface (const acfIID& iid, void** out) override { return owner.QueryInterface (iid, out); }
        uint32_t AddRef() override  { return owner.AddRef(); }
        uint32_t Release() override { return owner.Release(); }

        // The transport is fixed: 120 beats per minute in 4/4, stopped at tick zero, with 960000
        // ticks per quarter.
        AAX_Result GetCurrentTempo (double* b) const override { *b = 120.0; return AAX_SUCCESS; }
        AAX_Result GetCurrentMeter (int32_t* n, int32_t* d) const override { *n = 4; *d = 4; return AAX_SUCCESS; }
        AAX_Result IsTransportPlaying (bool* p) const override { *p = false; return AAX_SUCCESS; }
        AAX_Result GetCurrentTickPosition (int64_t* t) const override { *t = 0; return AAX_SUCCESS; }
        AAX_Result GetCurrentLoopPosition (bool* l, int64_t* s, int64_t* e) const override { *l = false; *s = *e = 0; return AAX_SUCCESS; }
        AAX_Result GetCurrentNativeSampleLocation (int64_t* l) const override { *l = 0; return AAX_SUCCESS; }
        AAX_Result GetCustomTickPosition (int64_t* t, int64_t) const override { *t = 0; return AAX_SUCCESS; }
        AAX_Result GetBarBeatPosition (int32_t* b, int32_t* bt, int64_t* d, int64_t) const override { *b = *bt = 1; *d = 0; return AAX_SUCCESS; }
        AAX_Result GetTicksPerQuarter (uint32_t* t) const override { *t = 960000; return AAX_SUCCESS; }
        AAX_Result GetCurrentTicksPerBeat (uint32_t* t) const override { *t = 960000; return AAX_SUCCESS; }
    };

    InstanceServices (AAX_EStemFormat stemIn, float rate) : stem (stemIn), sampleRate (rate)
    {
        interfaces = { IID_IAAXControllerV1, IID_IAAXControllerV2 };
    }

    ACFRESULT QueryInterface (const acfIID& iid, void** out) override
    {
        // Both nested objects are members, so they are handed out by address and the reference is
        // added to the shared count.
        if (iid == IID_IAAXAutomationDelegateV1 || iid == IID_IAAXTransportV1)
        {
            *out = iid == IID_IAAXTransportV1 ? static_cast<void*> (static_cast<AAX_IACFTransport*> (&transport))
                                              : static_cast<void*> (static_cast<AAX_IACFAutomationDelegate*> (&automationDelegate));
            AddRef();
            return ACF_OK;
        }

        // A query for the effect's parameters is passed to the effect itself, and only while an
        // effect is attached.
        if (iid == IID_IAAXEffectParametersV1 && effect != nullptr)
            return effect->QueryInterface (iid, out);

        return HostObject::QueryInterface (iid, out);
    }

    AAX_Result GetEffectID (AAX_IString* id) const override        { id->Set ("com.brevant.Corvex"); return AAX_SUCCESS; }
    AAX_Result GetSampleRate (float* r) const override             { *r = sampleRate; return AAX_SUCCESS; }
    AAX_Result GetInputStemFormat (AAX_EStemFormat* f) const override  { *f = stem; return AAX_SUCCESS; }
    AAX_Result GetOutputStemFormat (AAX_EStemFormat* f) const override { *f = stem; return AAX_SUCCESS; }
    AAX_Result GetSignalLatency (int32_t* s) const override        { *s = 0; return AAX_SUCCESS; }
    AAX_Result GetCycleCount (AAX_EProperty, int32_t* c) const override { *c = 0; return AAX_SUCCESS; }
    AAX_Result GetTODLocation (int64_t* l) const override          { *l = 0; return AAX_SUCCESS; }
    AAX_Result SetSignalLatency (int32_t) override                 { return AAX_SUCCESS; }
    AAX_Result SetCycleCount (AAX_EProperty*, int32_t*, int32_t) override { return AAX_SUCCESS; }

    AAX_Result PostPacket (AAX_CFieldIndex f, const void* d, uint32_t n) override
    {
        const auto* bytes = static_cast<const unsigned char*> (d);
        packets.push_back ({ f, std::vector<unsigned char> (bytes, bytes + n) });

        // The first four bytes posted to field 3 are kept in bypassPort, which render and the
        // tests pass to the callback; a shorter packet to that field is stored but leaves
        // bypassPort unchanged.
        if (f == 3 && n >= 4)
            std::memcpy (&bypassPort, d, 4);

        return AAX_SUCCESS;
    }

    AAX_Result GetCurrentMeterValue (AAX_CTypeID, float* v) const override { *v = 0; return AAX_SUCCESS; }
    AAX_Result GetMeterPeakValue (AAX_CTypeID, float* v) const override    { *v = 0; return AAX_SUCCESS; }
    AAX_Result ClearMeterPeakValue (AAX_CTypeID) const override            { return AAX_SUCCESS; }
    AAX_Result GetMeterCount (uint32_t* c) const override                  { *c = 0; return AAX_SUCCESS; }
    AAX_Result GetMeterClipped (AAX_CTypeID, AAX_CBoolean* c) const override { *c = 0; return AAX_SUCCESS; }
    AAX_Result ClearMeterClipped (AAX_CTypeID) const override              { return AAX_SUCCESS; }
    AAX_Result GetNextMIDIPacket (AAX_CFieldIndex*, AAX_CMidiPacket*) override { return AAX_ERROR_NULL_OBJECT; }
    AAX_Result SendNotification (AAX_CTypeID, const void*, uint32_t) override { return AAX_SUCCESS; }
    AAX_Result GetHybridSignalLatency (int32_t* s) const override          { *s = 0; return AAX_SUCCESS; }
    AAX_Result GetCurrentAutomationTimestamp (int64_t* t) const override   { *t = 0; return AAX_SUCCESS; }
    AAX_Result GetHostName (AAX_IString* n) const override                 { n->Set ("test host"); return AAX_SUCCESS; }

    // Counts the automation calls made on a thread other than the one that made the instance.
    void noteThread() const
    {
        // hostThread is fixed when InstanceServices is built, so calls are counted against the
        // thread that built the Instance.
        if (std::this_thread::get_id() != hostThread)
            ++callsOffHostThread;
    }

    // Confirms every queued set-value request, in order.
    void confirmPending()
    {
        // Moving out before the loop means updates that post new requests add them to a fresh
        // queue rather than the one being walked; clear leaves pending empty whatever state the
        // move left it in. effect must be attached.
        auto queued = std::move (pending);
        pending.clear();

        for (auto& [id, v] : queued)
            effect->UpdateParameterNormalizedValue (id.c_str(), v, 0);
    }

    AAX_EStemFormat stem;
    float sampleRate;
    AAX_IACFEffectParameters_V2* effect = nullptr;
    // Defaults to true, so set requests are confirmed inside PostSetValueRequest.
    bool confirmAtOnce = true;
    int32_t bypassPort = 0;
    Automation automationDelegate { *this };
    Transport transport { *this };
    // These three are mutable because the delegate's const methods write them.
    mutable std::vector<std::string> automation;
    mutable std::vector<std::pair<std::string, double>> pending;
    mutable std::map<std::string, double> currentValues;   // the last value posted for each
    const std::thread::id hostThread = std::this_thread::get_id();
    mutable std::atomic<int> callsOffHostThread { 0 };
    std::vector<std::string> registered, unregistered;
    std::vector<Packet> packets;
};

// An instance: created through the registered procedure, initialised, its private data filled.
struct Instance
{
    Instance (const Registration& reg, AAX_EStemFormat stem, float sampleRate)
    {
        // new gives a count of zero; this AddRef is the reference the destructor drops.
        services = new InstanceServices (stem, sampleRate);
        services->AddRef();

        // createEffectParameters must already have been filled by registration; the returned
        // object is queried for the V2 parameters interface, and effect holds that reference.
        auto* unknown = reinterpret_cast<AAX_CreateObjectProc> (reg.createEffectParameters)();
        void* answer = nullptr;
        unknown->QueryInterface (IID_IAAXEffectParametersV2, &answer);
        effect = static_cast<AAX_IACFEffectParameters_V2*> (answer);
        services->effect = effect;
        initResult = effect->Initialize (services);
        // Field 4 receives the address of privateData, and render hands the same array to the
        // callback as the instance pointer.
        effect->ResetFieldData (4, &privateData, sizeof (privateData));
        // Only the first registered native callback is used.
        process = reg.processProcs.empty() ? nullptr : reg.processProcs.front();
        // Any stem format other than mono counts as two channels.
        channels = stem == AAX_eStemFormat_Mono ? 1 : 2;
    }

    ~Instance()
    {
        // The order matters: Uninitialize first, then detach the effect so later automation posts
        // are queued instead of reaching a released effect, and only then drop both references.
        effect->Uninitialize();
        services->effect = nullptr;
        effect->Release();
        services->Release();
    }

    // Coefficients, then one callback over the buffer in place.
    void render (float* const* channelData, int numSamples)
    {
        // Coefficients are rebuilt on every render, before the callback reads them.
        effect->GenerateCoefficients();
        int32_t length = numSamples;
        int32_t bypass = services->bypassPort;
        // Input and output point at the same channels, so the callback works in place; length and
        // bypass are locals that live only for this call.
        JUCEContext context { const_cast<float**> (channelData), const_cast<float**> (channelData), &length, &bypass, privateData };
        void* contexts[] { &context };
        // The callback receives a begin and an end pointer over an array holding one context.
        process (contexts, contexts + 1);
    }

    // Pointers the callback reads, in this order: input channels, output channels, the sample
    // count, the bypass value and the private data.
    struct JUCEContext
    {
        float** in;
        float** out;
        int32_t* length;
        int32_t* bypass;
        void** instance;
    };

    InstanceServices* services;
    AAX_IACFEffectParameters_V2* effect = nullptr;
    AAX_Result initResult = 0;
    void* privateData[1] {};
    AAX_CProcessProc process = nullptr;
    int channels = 2;
};
} // namespace aax_test
