/*
 * Implements the host's parameter interface on top of a parameter manager and a packet dispatcher,
 * and saves and restores parameter values as one controls chunk through an AAX_CChunkDataParser.
 * Initialize creates the host wrappers, hands them to the manager and dispatcher, and runs
 * EffectInit; it then filters the master bypass ID, so that ID is never saved or compared. Most
 * calls look a parameter up by ID, and onParameter or readParameter turn a missing one into
 * AAX_ERROR_INVALID_PARAMETER_ID. GetChunkSize builds the entries and records their size, and
 * GetChunk rebuilds them and requires that same size. SetChunk and CompareActiveChunk load a chunk
 * into the same parser and walk every unfiltered parameter.
 */
#include "AAX_CEffectParameters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr AAX_CTypeID previewNotification = 0x41535076; // 'ASPv'

// NaN never compares equal.
bool sameAsFloat (double stored, float value) { return (float) std::clamp (stored, -3.4e38, 3.4e38) == value; }
} // namespace

ACFRESULT AAX_IEffectParameters::InternalQueryInterface (const acfIID& iid, void** out)
{
    // Both interface versions are answered with the V2 pointer, with an added reference.
    if (out != nullptr && (iid == IID_IAAXEffectParametersV1 || iid == IID_IAAXEffectParametersV2))
    {
        *out = static_cast<AAX_IACFEffectParameters_V2*> (this);
        AddRef();
        return ACF_OK;
    }

    return CACFUnknown::InternalQueryInterface (iid, out);
}

//==============================================================================
AAX_CEffectParameters::~AAX_CEffectParameters()
{
    filteredIDs.clear();
}

AAX_Result AAX_CEffectParameters::Initialize (IACFUnknown* host)
{
    // Uninitialize deletes these three wrappers.
    controller = new AAX_VController (host);
    automationDelegate = new AAX_VAutomationDelegate (host);
    transport = new AAX_VTransport (host);

    mParameterManager.Initialize (automationDelegate);
    mPacketDispatcher.Initialize (controller, this);

    // If EffectInit fails, the call returns before the bypass ID is filtered. The wrappers stay
    // until Uninitialize.
    if (const auto result = EffectInit(); result != AAX_SUCCESS)
        return result;

    AAX_CString bypassID;
    // Without a bypass parameter the ID is empty, so the empty string is what gets filtered.
    GetMasterBypassParameter (&bypassID);
    filteredIDs.insert (bypassID.StdString());
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::Uninitialize()
{
    // Parameters are removed before the wrappers are deleted. The manager and dispatcher are then
    // given null, so they keep no pointer to a deleted wrapper.
    mParameterManager.RemoveAllParameters();

    delete std::exchange (controller, nullptr);
    delete std::exchange (automationDelegate, nullptr);
    delete std::exchange (transport, nullptr);

    mParameterManager.Initialize (nullptr);
    mPacketDispatcher.Initialize (nullptr, this);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::NotificationReceived (AAX_CTypeID type, const void* data, uint32_t size)
{
    // The size check guarantees 4 readable bytes, and memcpy needs no alignment. If there is no
    // preview parameter, the notification is ignored.
    if (type == previewNotification && data != nullptr && size >= sizeof (int32_t))
    {
        if (auto* preview = mParameterManager.GetParameterByID (cPreviewID))
        {
            int32_t on = 0;
            std::memcpy (&on, data, sizeof (on));
            preview->SetValueWithBool (on != 0);
        }
    }

    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetNumberOfParameters (int32_t* count) const
{
    if (count == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    *count = mParameterManager.NumParameters();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetMasterBypassParameter (AAX_IString* id) const
{
    if (id == nullptr)
        return AAX_ERROR_INVALID_STRING_CONVERSION;

    // Reports the default bypass ID only if a parameter with that ID exists, and an empty string
    // otherwise.
    id->Set (mParameterManager.GetParameterByID (cDefaultMasterBypassID) != nullptr ? cDefaultMasterBypassID : "");
    return AAX_SUCCESS;
}

namespace
{
// Runs `f` on the parameter with this identifier.
template <class Parameter, class Function>
AAX_Result onParameter (Parameter* parameter, Function&& f)
{
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;

    f (*parameter);
    return AAX_SUCCESS;
}

// Writes what `f` reads of the parameter to the host's out pointer.
template <class Out, class Function>
AAX_Result readParameter (const AAX_IParameter* parameter, Out* out, Function&& f)
{
    if (out == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    // *out is written only when the parameter exists.
    return onParameter (parameter, [&] (const AAX_IParameter& p) { *out = f (p); });
}
} // namespace

AAX_Result AAX_CEffectParameters::GetParameterIsAutomatable (AAX_CParamID id, AAX_CBoolean* automatable) const
{
    // Clearing first means an unknown ID also leaves "not automatable".
    if (automatable == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    *automatable = 0;
    auto* parameter = mParameterManager.GetParameterByID (id);

    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;

    *automatable = parameter->Automatable() ? 1 : 0;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterNumberOfSteps (AAX_CParamID id, int32_t* steps) const
{
    const auto* parameter = mParameterManager.GetParameterByID (id);

    // A step count above INT32_MAX is reported as overflow instead of wrapping negative in the
    // cast below.
    if (parameter != nullptr && parameter->GetNumberOfSteps() > (uint32_t) std::numeric_limits<int32_t>::max())
        return AAX_ERROR_SIGNED_INT_OVERFLOW;

    return readParameter (parameter, steps, [] (auto& p) { return (int32_t) p.GetNumberOfSteps(); });
}

AAX_Result AAX_CEffectParameters::GetParameterName (AAX_CParamID id, AAX_IString* name) const
{
    if (name == nullptr)
        return AAX_ERROR_INVALID_STRING_CONVERSION;

    // An unknown ID gives an empty name and still succeeds.
    auto* parameter = mParameterManager.GetParameterByID (id);
    *name = parameter != nullptr ? parameter->Name().Get() : "";
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterNameOfLength (AAX_CParamID id, AAX_IString* name, int32_t length) const
{
    if (name == nullptr)
        return AAX_ERROR_INVALID_STRING_CONVERSION;

    auto* parameter = mParameterManager.GetParameterByID (id);

    if (parameter == nullptr)
    {
        name->Set ("");
        return AAX_SUCCESS;
    }

    // Picks the longest newline-separated piece of the first 255 bytes that fits in length; on a
    // tie the first piece wins. Example: "Gain\nGn\nG" with length 3 gives "Gn", and with length
    // 10 gives "Gain". An empty text returns with name untouched.
    const auto& shortened = parameter->ShortenedName (length);
    const std::string copy = shortened.StdString().substr (0, 255);

    if (copy.empty())
        return AAX_SUCCESS;

    size_t best = 0;
    bool assigned = false;
    size_t start = 0;

    // Using <= lets the piece after the last newline, even an empty one, be checked.
    while (start <= copy.size())
    {
        const auto newline = copy.find ('\n', start);
        const auto end = newline == std::string::npos ? copy.size() : newline;
        const auto piece = copy.substr (start, end - start);

        // The length >= 0 test keeps a negative length from turning into a huge size_t.
        if (piece.size() > best && length >= 0 && piece.size() <= (size_t) length)
        {
            name->Set (piece.c_str());
            best = piece.size();
            assigned = true;
        }

        if (newline == std::string::npos)
            break;

        start = newline + 1;
    }

    if (! assigned)
    {
        // If no piece fits, the result is the first `length` characters of the whole shortened
        // name, or empty when length is below 1.
        if (length < 1)
            name->Set ("");
        else
            shortened.SubString (0, (uint32_t) length, name);
    }

    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterDefaultNormalizedValue (AAX_CParamID id, double* value) const
{
    return readParameter (mParameterManager.GetParameterByID (id), value, [] (auto& p) { return p.GetNormalizedDefaultValue(); });
}

AAX_Result AAX_CEffectParameters::SetParameterDefaultNormalizedValue (AAX_CParamID id, double value)
{
    return onParameter (mParameterManager.GetParameterByID (id), [value] (auto& p) { p.SetNormalizedDefaultValue (value); });
}

AAX_Result AAX_CEffectParameters::GetParameterType (AAX_CParamID id, AAX_EParameterType* type) const
{
    return readParameter (mParameterManager.GetParameterByID (id), type, [] (auto& p) { return p.GetType(); });
}

AAX_Result AAX_CEffectParameters::GetParameterOrientation (AAX_CParamID id, int32_t* orientation) const
{
    return readParameter (mParameterManager.GetParameterByID (id), orientation, [] (auto& p) { return p.GetOrientation(); });
}

AAX_Result AAX_CEffectParameters::GetParameter (AAX_CParamID id, AAX_IParameter** out)
{
    if (out == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    *out = mParameterManager.GetParameterByID (id);
    // *out is set to null when the ID is unknown.
    return *out != nullptr ? AAX_SUCCESS : AAX_ERROR_INVALID_PARAMETER_ID;
}

AAX_Result AAX_CEffectParameters::GetParameterIndex (AAX_CParamID id, int32_t* index) const
{
    if (index == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    *index = mParameterManager.ControlIndexFromID (id);
    // ControlIndexFromID gives a negative index for an unknown ID.
    return *index < 0 ? AAX_ERROR_INVALID_PARAMETER_ID : AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterIDFromIndex (int32_t index, AAX_IString* id) const
{
    if (id == nullptr)
        return AAX_ERROR_INVALID_STRING_CONVERSION;

    auto* parameter = mParameterManager.GetParameter (index);
    // id is set to empty on failure, so the caller never keeps a stale ID.
    id->Set (parameter != nullptr ? parameter->Identifier() : "");
    return parameter != nullptr ? AAX_SUCCESS : AAX_ERROR_INVALID_PARAMETER_ID;
}

AAX_Result AAX_CEffectParameters::GetParameterValueInfo (AAX_CParamID, AAX_EParameterValueInfoSelector, int32_t* value) const
{
    // Zeroes the out value and always reports that the call is not implemented.
    if (value != nullptr)
        *value = 0;

    return AAX_ERROR_UNIMPLEMENTED;
}

AAX_Result AAX_CEffectParameters::GetParameterValueFromString (AAX_CParamID id, double* value, const AAX_IString& text) const
{
    if (value == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    const auto* parameter = mParameterManager.GetParameterByID (id);

    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;

    double normalized = 0.0;

    if (! parameter->GetNormalizedValueFromString (AAX_CString (text), &normalized))
        return AAX_ERROR_INVALID_STRING_CONVERSION;

    *value = normalized;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterStringFromValue (AAX_CParamID id, double value, AAX_IString* text, int32_t length) const
{
    if (text == nullptr)
        return AAX_ERROR_INVALID_STRING_CONVERSION;

    auto* parameter = mParameterManager.GetParameterByID (id);

    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;

    AAX_CString result;

    if (! parameter->GetStringFromNormalizedValue (value, length, result))
        return AAX_ERROR_INVALID_STRING_CONVERSION;

    *text = result;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterValueString (AAX_CParamID id, AAX_IString* text, int32_t length) const
{
    if (text == nullptr)
        return AAX_ERROR_INVALID_STRING_CONVERSION;

    auto* parameter = mParameterManager.GetParameterByID (id);

    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;

    AAX_CString result;

    if (! parameter->GetValueString (length, &result))
        return AAX_ERROR_INVALID_STRING_CONVERSION;

    *text = result;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterNormalizedValue (AAX_CParamID id, double* value) const
{
    return readParameter (mParameterManager.GetParameterByID (id), value, [] (auto& p) { return p.GetNormalizedValue(); });
}

AAX_Result AAX_CEffectParameters::SetParameterNormalizedValue (AAX_CParamID id, double value)
{
    return onParameter (mParameterManager.GetParameterByID (id), [value] (auto& p) { p.SetNormalizedValue (value); });
}

namespace
{
// current + delta inside [0, 1]; a NaN sum keeps the current value.
double relativeTarget (double current, double delta)
{
    // Example: 0.8 + 0.5 gives 1.3, clamped to 1.0. An infinite delta clamps to 0 or 1.
    const double target = current + delta;
    return std::isnan (target) ? current : std::max (std::min (target, 1.0), 0.0);
}
} // namespace

// This goes through the parameter's own SetNormalizedValue. UpdateParameterNormalizedRelative is
// the variant that stores the value and marks its packet dirty.
AAX_Result AAX_CEffectParameters::SetParameterNormalizedRelative (AAX_CParamID id, double delta)
{
    double current = 0.0;

    if (const auto result = GetParameterNormalizedValue (id, &current); result != AAX_SUCCESS)
        return result;

    return SetParameterNormalizedValue (id, relativeTarget (current, delta));
}

AAX_Result AAX_CEffectParameters::TouchParameter (AAX_CParamID id)
{
    return onParameter (mParameterManager.GetParameterByID (id), [] (auto& p) { p.Touch(); });
}

AAX_Result AAX_CEffectParameters::ReleaseParameter (AAX_CParamID id)
{
    return onParameter (mParameterManager.GetParameterByID (id), [] (auto& p) { p.Release(); });
}

AAX_Result AAX_CEffectParameters::UpdateParameterTouch (AAX_CParamID, AAX_CBoolean)
{
    // Touch updates are accepted and ignored.
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::UpdateParameterNormalizedValue (AAX_CParamID id, double value, AAX_EUpdateSource)
{
    auto* parameter = mParameterManager.GetParameterByID (id);

    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;

    // Stores the value, marks its packet dirty for the next GenerateCoefficients, and advances the
    // change count even if SetDirty fails. SetDirty's result is returned.
    parameter->UpdateNormalizedValue (value);
    const auto result = mPacketDispatcher.SetDirty (id, true);

    numberOfChanges = AAX_NextChangeCount (numberOfChanges);
    return result;
}

AAX_Result AAX_CEffectParameters::UpdateParameterNormalizedRelative (AAX_CParamID id, double delta)
{
    double current = 0.0;

    if (const auto result = GetParameterNormalizedValue (id, &current); result != AAX_SUCCESS)
        return result;

    return UpdateParameterNormalizedValue (id, relativeTarget (current, delta), 0);
}

AAX_Result AAX_CEffectParameters::GenerateCoefficients()
{
    return mPacketDispatcher.Dispatch();
}

AAX_Result AAX_CEffectParameters::ResetFieldData (AAX_CFieldIndex, void* data, uint32_t size) const
{
    // A null pointer is accepted only with size 0.
    if (data == nullptr && size > 0)
        return AAX_ERROR_NULL_OBJECT;

    if (size > 0)
        std::memset (data, 0, size);

    return AAX_SUCCESS;
}

//==============================================================================
AAX_Result AAX_CEffectParameters::GetNumberOfChunks (int32_t* count) const
{
    if (count == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    *count = 1;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunkIDFromIndex (int32_t index, AAX_CTypeID* chunkID) const
{
    if (chunkID == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    *chunkID = index == 0 ? cControlsChunkID : 0;
    return index == 0 ? AAX_SUCCESS : AAX_ERROR_INVALID_CHUNK_INDEX;
}

// Parameters are probed as float, int32, bool, double, then string, and the first type that works
// decides the entry. A float is widened to a double entry and a bool becomes an Int32 of 0 or 1. A
// parameter matching none of these types is left out.
void AAX_CEffectParameters::buildChunkData() const
{
    chunkParser.Clear();
    int32_t count = 0;
    GetNumberOfParameters (&count);

    for (int32_t i = 0; i < count; ++i)
    {
        auto* parameter = mParameterManager.GetParameter (i);

        if (parameter == nullptr || isFiltered (parameter->Identifier()))
            continue;

        const auto* id = parameter->Identifier();

        if (float f = 0; parameter->GetValueAsFloat (&f))
            chunkParser.AddDouble (id, (double) f);
        else if (int32_t n = 0; parameter->GetValueAsInt32 (&n))
            chunkParser.AddInt32 (id, n);
        else if (bool b = false; parameter->GetValueAsBool (&b))
            chunkParser.AddInt32 (id, b ? 1 : 0);
        else if (double d = 0; parameter->GetValueAsDouble (&d))
            chunkParser.AddDouble (id, d);
        else if (AAX_CString s; parameter->GetValueAsString (&s))
            chunkParser.AddString (id, s);
    }
}

AAX_Result AAX_CEffectParameters::GetChunkSize (AAX_CTypeID chunkID, uint32_t* size) const
{
    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    if (chunkID != cControlsChunkID)
    {
        *size = 0;
        return AAX_ERROR_INVALID_CHUNK_ID;
    }

    buildChunkData();
    // Kept so that GetChunk can check the host sized its buffer from this same call.
    chunkSize = chunkParser.GetChunkDataSize();

    if (chunkSize < 0)
        return AAX_ERROR_INCORRECT_CHUNK_SIZE;

    *size = (uint32_t) chunkSize;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunk (AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const
{
    if (chunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    if (chunkID != cControlsChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;

    // Rebuilding picks up values changed since GetChunkSize. Example: a string value growing from
    // "ab" to "abcd" adds 4 bytes of room, so the sizes differ and GetChunk fails.
    buildChunkData();
    const auto size = chunkParser.GetChunkDataSize();

    // The host's room (fSize) must hold the data it was told of.
    if (chunkSize <= 0 || chunkSize != size || chunk->fSize < size)
        return AAX_ERROR_INCORRECT_CHUNK_SIZE;

    chunk->fVersion = chunkParser.GetChunkVersion();
    std::memset (chunk->fName, 0, sizeof (chunk->fName));
    // fName was zeroed and at most size - 1 bytes are copied, so it always ends with a zero.
    std::strncpy (reinterpret_cast<char*> (chunk->fName), CONTROLS_CHUNK_DESCRIPTION, sizeof (chunk->fName) - 1);
    return chunkParser.GetChunkData (chunk);
}

// Float or double parameters read a Double entry; int32 or bool parameters read an Int32 entry and
// use it as the real value. A string parameter is set directly from its String entry. A missing
// entry, or one of the wrong kind, returns false and leaves the parameter as it was.
bool AAX_CEffectParameters::restoreParameter (AAX_IParameter& parameter)
{
    const auto* id = parameter.Identifier();
    float f = 0;
    int32_t n = 0;
    bool b = false;
    double real = 0.0;

    // The double probe runs only when the float probe fails.
    if (parameter.GetValueAsFloat (&f) || parameter.GetValueAsDouble (&real))
    {
        if (! chunkParser.FindDouble (id, &real))
            return false;
    }
    else if (parameter.GetValueAsInt32 (&n) || parameter.GetValueAsBool (&b))
    {
        if (! chunkParser.FindInt32 (id, &n))
            return false;

        // A bool parameter gets 0 or 1 as its real value.
        real = (double) n;
    }
    else if (AAX_CString s; parameter.GetValueAsString (&s))
    {
        AAX_CString stored;
        return chunkParser.FindString (id, &stored) && parameter.SetValueWithString (stored);
    }
    else
    {
        return false;
    }

    double normalized = 0.0;

    if (! parameter.NormalizedValueOfReal (real, &normalized))
        return false;

    // A restored value is the host's own state: stored and reported, never written as automation.
    UpdateParameterNormalizedValue (id, normalized, 0);
    return true;
}

AAX_Result AAX_CEffectParameters::SetChunk (AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk)
{
    if (chunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    if (chunkID != cControlsChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;

    // Parameters with no entry in the chunk keep their values. Individual failures are ignored and
    // the call always succeeds.
    chunkParser.LoadChunk (chunk);
    const auto count = mParameterManager.NumParameters();

    for (int32_t i = 0; i < count; ++i)
        if (auto* parameter = mParameterManager.GetParameter (i); parameter != nullptr && ! isFiltered (parameter->Identifier()))
            restoreParameter (*parameter);

    return AAX_SUCCESS;
}

// Probes types in the same order as buildChunkData, so each parameter is compared with the kind it
// would be saved as. A parameter of no known type counts as matching.
bool AAX_CEffectParameters::parameterMatchesChunk (const AAX_IParameter& parameter) const
{
    const auto* id = parameter.Identifier();

    if (float f = 0; parameter.GetValueAsFloat (&f))
    {
        double stored = 0.0;
        return chunkParser.FindDouble (id, &stored) && sameAsFloat (stored, f);
    }

    if (int32_t n = 0; parameter.GetValueAsInt32 (&n))
    {
        int32_t stored = 0;
        return chunkParser.FindInt32 (id, &stored) && stored == n;
    }

    if (bool b = false; parameter.GetValueAsBool (&b))
    {
        int32_t stored = 0;
        return chunkParser.FindInt32 (id, &stored) && (stored != 0) == b;
    }

    if (double d = 0; parameter.GetValueAsDouble (&d))
    {
        double stored = 0.0;
        // Both sides are compared at float precision, so a saved 0.1 matches a current double 0.1.
        // A NaN value never matches.
        return chunkParser.FindDouble (id, &stored) && ! std::isnan (d) && sameAsFloat (stored, (float) std::clamp (d, -3.4e38, 3.4e38));
    }

    if (AAX_CString s; parameter.GetValueAsString (&s))
    {
        AAX_CString stored;
        return chunkParser.FindString (id, &stored) && stored == s;
    }

    return true;
}

AAX_Result AAX_CEffectParameters::CompareActiveChunk (const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const
{
    if (chunk == nullptr || isEqual == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    // A chunk this object does not know is not its state.
    *isEqual = 0;

    if (chunk->fChunkID != cControlsChunkID)
        return AAX_SUCCESS;

    // This replaces the parser's entries. GetChunk rebuilds them anyway, so nothing depends on
    // what was there.
    chunkParser.LoadChunk (chunk);
    const auto count = mParameterManager.NumParameters();

    for (int32_t i = 0; i < count; ++i)
    {
        auto* parameter = mParameterManager.GetParameter (i);

        // The first mismatch ends the walk with isEqual still 0. Entries for IDs this object does
        // not have are never checked.
        if (parameter != nullptr && ! isFiltered (parameter->Identifier()) && ! parameterMatchesChunk (*parameter))
            return AAX_SUCCESS;
    }

    *isEqual = 1;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetNumberOfChanges (int32_t* changes) const
{
    if (changes == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    // A negative count leaves *changes as the caller passed it.
    if (numberOfChanges >= 0)
        *changes = numberOfChanges;

    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetCustomData (AAX_CTypeID, uint32_t, void*, uint32_t* written) const
{
    if (written != nullptr)
        *written = 0;

    return AAX_SUCCESS;
}

void AAX_CEffectParameters::FilterParameterIDOnSave (AAX_CParamID id)
{
    // Filtered IDs are skipped by buildChunkData, SetChunk and CompareActiveChunk alike. A null ID
    // is ignored.
    if (id != nullptr)
        filteredIDs.insert (id);
}
