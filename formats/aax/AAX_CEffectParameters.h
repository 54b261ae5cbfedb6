/*
 * Declares the object an AAX host talks to for one plug-in instance's parameters.
 * AAX_IEffectParameters joins the host's V2 effect-parameters interface with CACFUnknown's
 * reference counting and answers interface queries. AAX_CEffectParameters builds on it, keeping
 * parameters in an AAX_CParameterManager and parameter-driven packets in an AAX_CPacketDispatcher,
 * both of which subclasses can reach. Chunk state is held in mutable fields so that const queries
 * can build and measure the controls chunk. AAX_NextChangeCount gives the wrap-around step for a
 * change counter.
 */
#pragma once

#include "AAX_CChunkDataParser.h"
#include "AAX_CPacketDispatcher.h"
#include "AAX_CParameterManager.h"
#include "CACFUnknown.h"

#include <set>
#include <string>

// The host's effect-parameters interface on a reference-counted object.
class AAX_IEffectParameters : public AAX_IACFEffectParameters_V2, public CACFUnknown
{
public:
    AAX_FORWARD_IACFUNKNOWN

    ACFRESULT InternalQueryInterface (const acfIID& iid, void** out) override;
};

constexpr const char* cDefaultMasterBypassID = "MasterBypassID";
constexpr const char* cPreviewID = "PreviewID";
constexpr AAX_CTypeID cControlsChunkID = 0x656C636B; // 'elck'
constexpr const char* CONTROLS_CHUNK_DESCRIPTION = "Complete Controls State";

// The change count after one more change: past the largest value it starts again at 1, so it
// keeps changing and never turns negative.
constexpr int32_t AAX_NextChangeCount (int32_t count) noexcept
{
    // Stepping INT32_MAX by one would overflow a signed int, so that value goes back to 1.
    // Examples: 5 gives 6, 0x7fffffff gives 1, -3 gives 1, and 0 gives 1.
    return count >= 0x7fffffff || count < 0 ? 1 : count + 1;
}

// One instance's data model: its parameters, looked up by identifier; the "Complete Controls
// State" chunk; parameter changes routed to the algorithm as packets.
class AAX_CEffectParameters : public AAX_IEffectParameters
{
public:
    // The controller, transport and automation-delegate pointers start null, so Controller(),
    // Transport() and AutomationDelegate() answer null until the class's own code sets them.
    AAX_CEffectParameters() = default;
    ~AAX_CEffectParameters() override;

    AAX_Result Initialize (IACFUnknown* controller) override;
    AAX_Result Uninitialize() override;
    AAX_Result NotificationReceived (AAX_CTypeID type, const void* data, uint32_t size) override;
    AAX_Result GetNumberOfParameters (int32_t* count) const override;
    AAX_Result GetMasterBypassParameter (AAX_IString* id) const override;
    AAX_Result GetParameterIsAutomatable (AAX_CParamID id, AAX_CBoolean* automatable) const override;
    AAX_Result GetParameterNumberOfSteps (AAX_CParamID id, int32_t* steps) const override;
    AAX_Result GetParameterName (AAX_CParamID id, AAX_IString* name) const override;
    AAX_Result GetParameterNameOfLength (AAX_CParamID id, AAX_IString* name, int32_t length) const override;
    AAX_Result GetParameterDefaultNormalizedValue (AAX_CParamID id, double* value) const override;
    AAX_Result SetParameterDefaultNormalizedValue (AAX_CParamID id, double value) override;
    AAX_Result GetParameterType (AAX_CParamID id, AAX_EParameterType* type) const override;
    AAX_Result GetParameterOrientation (AAX_CParamID id, int32_t* orientation) const override;
    AAX_Result GetParameter (AAX_CParamID id, AAX_IParameter** parameter) override;
    AAX_Result GetParameterIndex (AAX_CParamID id, int32_t* index) const override;
    AAX_Result GetParameterIDFromIndex (int32_t index, AAX_IString* id) const override;
    AAX_Result GetParameterValueInfo (AAX_CParamID id, AAX_EParameterValueInfoSelector selector, int32_t* value) const override;
    AAX_Result GetParameterValueFromString (AAX_CParamID id, double* value, const AAX_IString& text) const override;
    AAX_Result GetParameterStringFromValue (AAX_CParamID id, double value, AAX_IString* text, int32_t length) const override;
    AAX_Result GetParameterValueString (AAX_CParamID id, AAX_IString* text, int32_t length) const override;
    AAX_Result GetParameterNormalizedValue (AAX_CParamID id, double* value) const override;
    AAX_Result SetParameterNormalizedValue (AAX_CParamID id, double value) override;
    AAX_Result SetParameterNormalizedRelative (AAX_CParamID id, double delta) override;
    AAX_Result TouchParameter (AAX_CParamID id) override;
    AAX_Result ReleaseParameter (AAX_CParamID id) override;
    AAX_Result UpdateParameterTouch (AAX_CParamID id, AAX_CBoolean touched) override;
    AAX_Result UpdateParameterNormalizedValue (AAX_CParamID id, double value, AAX_EUpdateSource source) override;
    AAX_Result UpdateParameterNormalizedRelative (AAX_CParamID id, double delta) override;
    AAX_Result GenerateCoefficients() override;
    AAX_Result ResetFieldData (AAX_CFieldIndex field, void* data, uint32_t size) const override;
    AAX_Result GetNumberOfChunks (int32_t* count) const override;
    AAX_Result GetChunkIDFromIndex (int32_t index, AAX_CTypeID* chunkID) const override;
    AAX_Result GetChunkSize (AAX_CTypeID chunkID, uint32_t* size) const override;
    AAX_Result GetChunk (AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const override;
    AAX_Result SetChunk (AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk) override;
    AAX_Result CompareActiveChunk (const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const override;
    AAX_Result GetNumberOfChanges (int32_t* changes) const override;
    // These inline overrides do no work. TimerWakeup, SetCustomData, DoMIDITransfers and the two
    // MIDI node updates report AAX_SUCCESS, while GetCurveData and RenderAudio_Hybrid answer
    // AAX_ERROR_UNIMPLEMENTED.
    AAX_Result TimerWakeup() override                                       { return AAX_SUCCESS; }
    AAX_Result GetCurveData (AAX_CTypeID, const float*, uint32_t, float*) const override { return AAX_ERROR_UNIMPLEMENTED; }
    AAX_Result GetCustomData (AAX_CTypeID type, uint32_t size, void* data, uint32_t* written) const override;
    AAX_Result SetCustomData (AAX_CTypeID, uint32_t, const void*) override  { return AAX_SUCCESS; }
    AAX_Result DoMIDITransfers() override                                   { return AAX_SUCCESS; }
    AAX_Result RenderAudio_Hybrid (AAX_SHybridRenderInfo*) override         { return AAX_ERROR_UNIMPLEMENTED; }
    AAX_Result UpdateMIDINodes (AAX_CFieldIndex, AAX_CMidiPacket&) override { return AAX_SUCCESS; }
    AAX_Result UpdateControlMIDINodes (AAX_CTypeID, AAX_CMidiPacket&) override { return AAX_SUCCESS; }

    // The subclass's set-up, run by Initialize.
    virtual AAX_Result EffectInit()                                         { return AAX_SUCCESS; }

    AAX_IController* Controller() const noexcept                            { return controller; }
    AAX_ITransport* Transport() const noexcept                              { return transport; }
    void FilterParameterIDOnSave (AAX_CParamID id);

protected:
    AAX_IAutomationDelegate* AutomationDelegate() const noexcept            { return automationDelegate; }

    // Both are protected, so a subclass's EffectInit can add parameters and register packets on
    // them directly.
    AAX_CParameterManager mParameterManager;
    AAX_CPacketDispatcher mPacketDispatcher;

private:
    // Each applies a stored value of `parameter` found in the loaded parser; false when the
    // chunk has no entry of the parameter's kind.
    bool restoreParameter (AAX_IParameter& parameter);
    bool parameterMatchesChunk (const AAX_IParameter& parameter) const;
    void buildChunkData() const;
    bool isFiltered (AAX_CParamID id) const                                 { return filteredIDs.count (id) != 0; }

    // Starts at 0. AAX_NextChangeCount never returns 0, so a count advanced only through it does
    // not come back to this starting value.
    int32_t numberOfChanges = 0;
    // Marked mutable so that const chunk methods such as buildChunkData, GetChunkSize and GetChunk
    // can refresh the cached size and parser.
    mutable int32_t chunkSize = 0;
    mutable AAX_CChunkDataParser chunkParser;
    // Holds the identifiers that isFiltered matches; as a std::set it keeps a repeated identifier
    // only once.
    std::set<std::string> filteredIDs;
    AAX_IController* controller = nullptr;
    AAX_ITransport* transport = nullptr;
    AAX_IAutomationDelegate* automationDelegate = nullptr;
};
