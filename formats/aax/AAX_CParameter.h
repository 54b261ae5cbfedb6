/*
 * Describes one host parameter through the abstract AAX_IParameter, and holds that parameter in
 * its own type T through the template AAX_CParameter. Every conversion between the real value and
 * the host's normalised value goes through the cloned taper delegate, and every conversion to or
 * from text goes through the cloned display delegate. Value changes all pass through request. With
 * an automation delegate attached, request only posts touch, set-value and release requests, and
 * value changes later when UpdateNormalizedValue is called. Without one, request stores the value
 * at once.
 */
#pragma once

#include "AAX_Delegates.h"
#include "AAX_VHostWrappers.h"

#include <cstring>
#include <map>
#include <memory>
#include <type_traits>

// One host parameter: identity, kind, and its value in real terms, converted to and from the
// host's normalised value and text through its taper and display delegates. While an automation
// delegate is attached the stored value changes only when the host confirms it.
class AAX_IParameter
{
public:
    virtual ~AAX_IParameter() = default;
    virtual AAX_CParamID Identifier() const = 0;
    virtual void SetName (const AAX_CString& name) = 0;
    virtual const AAX_CString& Name() const = 0;
    virtual void AddShortenedName (const AAX_CString& name) = 0;
    virtual const AAX_CString& ShortenedName (int32_t length) const = 0;
    virtual void ClearShortenedNames() = 0;
    virtual bool Automatable() const = 0;
    virtual void SetAutomationDelegate (AAX_IAutomationDelegate* delegate) = 0;
    virtual void Touch() = 0;
    virtual void Release() = 0;
    virtual void SetNormalizedValue (double normalized) = 0;
    virtual double GetNormalizedValue() const = 0;
    virtual void SetNormalizedDefaultValue (double normalized) = 0;
    virtual double GetNormalizedDefaultValue() const = 0;
    virtual void SetToDefaultValue() = 0;
    virtual void SetNumberOfSteps (uint32_t steps) = 0;
    virtual uint32_t GetNumberOfSteps() const = 0;
    virtual uint32_t GetStepValue() const = 0;
    virtual void SetStepValue (uint32_t step) = 0;
    virtual bool GetValueString (AAX_CString* text) const = 0;
    virtual bool GetValueString (int32_t length, AAX_CString* text) const = 0;
    virtual bool GetNormalizedValueFromString (const AAX_CString& text, double* normalized) const = 0;
    virtual bool GetStringFromNormalizedValue (double normalized, AAX_CString& text) const = 0;
    virtual bool GetStringFromNormalizedValue (double normalized, int32_t length, AAX_CString& text) const = 0;
    virtual bool SetValueFromString (const AAX_CString& text) = 0;
    virtual bool GetValueAsBool (bool* value) const = 0;
    virtual bool GetValueAsInt32 (int32_t* value) const = 0;
    virtual bool GetValueAsFloat (float* value) const = 0;
    virtual bool GetValueAsDouble (double* value) const = 0;
    virtual bool GetValueAsString (AAX_IString* value) const = 0;
    virtual bool SetValueWithBool (bool value) = 0;
    virtual bool SetValueWithInt32 (int32_t value) = 0;
    virtual bool SetValueWithFloat (float value) = 0;
    virtual bool SetValueWithDouble (double value) = 0;
    virtual bool SetValueWithString (const AAX_IString& value) = 0;
    virtual void SetType (AAX_EParameterType type) = 0;
    virtual AAX_EParameterType GetType() const = 0;
    virtual void SetOrientation (int32_t orientation) = 0;
    virtual int32_t GetOrientation() const = 0;
    virtual void UpdateNormalizedValue (double normalized) = 0;

    // The normalised position of a real value of this parameter's kind (a stored chunk value),
    // without touching the parameter; false when the kind does not match.
    virtual bool NormalizedValueOfReal (double real, double* normalized) const = 0;
};

template <typename T>
class AAX_CParameter : public AAX_IParameter
{
public:
    // The step count given to every new parameter until SetNumberOfSteps replaces it.
    static constexpr uint32_t defaultContinuousSteps = 128;

    AAX_CParameter (AAX_CParamID identifierIn, const AAX_CString& nameIn, T defaultValueIn,
                    const AAX_ITaperDelegate<T>& taper, const AAX_IDisplayDelegate<T>& display, bool automatableIn)
        : name (nameIn),
          automatable (automatableIn),
          taperDelegate (taper.Clone()),
          displayDelegate (display.Clone()),
          value (defaultValueIn),
          defaultValue (defaultValueIn)
    {
        // Copies at most 31 characters into a zero-filled 32-byte array, so the identifier always
        // ends in a terminator. A longer identifier is cut short, and a null one becomes empty.
        std::strncpy (identifier, identifierIn != nullptr ? identifierIn : "", sizeof (identifier) - 1);
        numberOfSteps = defaultContinuousSteps;
        // No automation delegate can be attached yet, so the default is stored directly and
        // needsNotify makes sure it is written.
        SetToDefaultValue();
    }

    ~AAX_CParameter() override
    {
        // Detaching unregisters the identifier from any delegate still attached.
        SetAutomationDelegate (nullptr);
    }

    AAX_CParamID Identifier() const override                 { return identifier; }
    void SetName (const AAX_CString& n) override             { name = n; }
    const AAX_CString& Name() const override                 { return name; }
    // Names are keyed by length, so a second name of the same length replaces the first.
    void AddShortenedName (const AAX_CString& n) override    { shortenedNames[n.Length()] = n; }
    void ClearShortenedNames() override                      { shortenedNames.clear(); }
    bool Automatable() const override                        { return automatable; }

    const AAX_CString& ShortenedName (int32_t length) const override
    {
        if (length < 0 || shortenedNames.empty() || name.Length() <= (uint32_t) length)
            return name;

        // Example: with short names of lengths 4 and 8, a request for 6 finds 8 and steps back to
        // the 4-character name. A request for 2 finds the first entry and returns the 4-character
        // name, even though it is longer than asked.
        auto it = shortenedNames.upper_bound ((uint32_t) length);
        return it == shortenedNames.begin() ? it->second : std::prev (it)->second;
    }

    void SetAutomationDelegate (AAX_IAutomationDelegate* delegate) override
    {
        if (automationDelegate != nullptr)
            automationDelegate->UnregisterParameter (identifier);

        automationDelegate = delegate;

        if (automationDelegate != nullptr)
            automationDelegate->RegisterParameter (identifier);
    }

    void Touch() override
    {
        if (automationDelegate != nullptr)
            automationDelegate->PostTouchRequest (identifier);
    }

    void Release() override
    {
        if (automationDelegate != nullptr)
            automationDelegate->PostReleaseRequest (identifier);
    }

    // Passing n through the taper to a real value and back leaves only positions that T and the
    // taper can represent.
    void SetNormalizedValue (double n) override              { request (norm (real (n))); }
    double GetNormalizedValue() const override               { return norm (value); }
    // The default is constrained by the taper and stored at once; it never goes through the
    // automation delegate.
    void SetNormalizedDefaultValue (double n) override       { defaultValue = taperDelegate->ConstrainRealValue (real (n)); }
    double GetNormalizedDefaultValue() const override        { return norm (defaultValue); }
    void SetToDefaultValue() override                        { request (norm (defaultValue)); }
    void SetNumberOfSteps (uint32_t steps) override          { numberOfSteps = steps; }
    uint32_t GetNumberOfSteps() const override               { return numberOfSteps; }

    uint32_t GetStepValue() const override
    {
        const auto steps = GetNumberOfSteps();

        if (steps < 2)
            return 0;

        // Rounds to the nearest step. Example: with 5 steps, a value of 0.6 gives 0.6 / 0.25 + 0.5
        // = 2.9, which becomes step 2.
        const double position = GetNormalizedValue() / (1.0 / (double) (steps - 1)) + 0.5;
        return (uint32_t) std::clamp (position, 0.0, (double) (steps - 1));
    }

    void SetStepValue (uint32_t step) override
    {
        const auto steps = GetNumberOfSteps();

        if (steps >= 2)
            SetNormalizedValue (std::clamp ((double) step * (1.0 / (double) (steps - 1)), 0.0, 1.0));
    }

    bool GetValueString (AAX_CString* text) const override   { return displayDelegate->ValueToString (value, text); }
    bool GetValueString (int32_t length, AAX_CString* text) const override { return displayDelegate->ValueToString (value, length, text); }

    bool GetNormalizedValueFromString (const AAX_CString& text, double* normalized) const override
    {
        T r {};

        if (! displayDelegate->StringToValue (text, &r))
            return false;

        if (normalized != nullptr)
            *normalized = norm (r);

        // The normalised position is written even when the parsed value lies outside the taper's
        // range; only the return value reports that.
        return inRange (r);
    }

    bool GetStringFromNormalizedValue (double n, AAX_CString& text) const override
    {
        const T r = real (n);
        // The text is filled in before the range check, so an out-of-range value still gets its
        // string but the call answers false.
        return displayDelegate->ValueToString (r, &text) && inRange (r);
    }

    bool GetStringFromNormalizedValue (double n, int32_t length, AAX_CString& text) const override
    {
        const T r = real (n);
        return displayDelegate->ValueToString (r, length, &text) && inRange (r);
    }

    bool SetValueFromString (const AAX_CString& text) override
    {
        T r {};

        if (! displayDelegate->StringToValue (text, &r))
            return false;

        // The parsed value is not checked against the range here; the taper inside norm decides
        // where it lands.
        request (norm (r));
        return true;
    }

    bool GetValueAsBool (bool* v) const override             { return getAs (v); }
    bool GetValueAsInt32 (int32_t* v) const override         { return getAs (v); }
    bool GetValueAsFloat (float* v) const override           { return getAs (v); }
    bool GetValueAsDouble (double* v) const override         { return getAs (v); }
    // String values are not supported, so both string accessors answer false.
    bool GetValueAsString (AAX_IString*) const override      { return false; }
    bool SetValueWithBool (bool v) override                  { return setAs (v); }
    bool SetValueWithInt32 (int32_t v) override              { return setAs (v); }
    bool SetValueWithFloat (float v) override                { return setAs (v); }
    bool SetValueWithDouble (double v) override              { return setAs (v); }
    bool SetValueWithString (const AAX_IString&) override    { return false; }

    void SetType (AAX_EParameterType t) override             { type = t; }
    AAX_EParameterType GetType() const override              { return type; }
    void SetOrientation (int32_t o) override                 { orientation = o; }
    int32_t GetOrientation() const override                  { return orientation; }

    void SetTaperDelegate (const AAX_ITaperDelegate<T>& taper, bool preserveValue)
    {
        // The normalised position is read with the old taper, before the swap changes what it maps
        // to.
        const double position = GetNormalizedValue();
        taperDelegate.reset (taper.Clone());
        // Forcing a notification makes the update below post even when the real value comes out
        // unchanged.
        needsNotify = true;

        // When preserveValue is set, the real value stays the same and its new position is
        // requested. Otherwise the old position is kept and stored directly, giving a new real
        // value without going through the delegate.
        if (preserveValue)
            request (norm (value));
        else
            UpdateNormalizedValue (position);
    }

    void SetDisplayDelegate (const AAX_IDisplayDelegate<T>& display)
    {
        displayDelegate.reset (display.Clone());

        if (automationDelegate != nullptr)
            automationDelegate->PostCurrentValue (identifier, GetNormalizedValue());
    }

    void UpdateNormalizedValue (double n) override
    {
        const T r = real (n);

        // An unchanged value is ignored unless a notification is pending.
        if (! needsNotify && r == value)
            return;

        value = r;

        // The delegate is sent the incoming n, not the position recomputed from the stored value.
        if (automationDelegate != nullptr)
            automationDelegate->PostCurrentValue (identifier, n);

        needsNotify = false;
    }

    bool NormalizedValueOfReal (double r, double* normalized) const override
    {
        if (normalized == nullptr)
            return false;

        // For a bool parameter, any non-zero stored value counts as true. Other values are clamped
        // to ±FLT_MAX before the cast, so 1e300 maps to the position of FLT_MAX.
        if constexpr (std::is_same_v<T, bool>)
            *normalized = norm (r != 0.0);
        else
            *normalized = norm ((T) std::clamp (r, -(double) FLT_MAX, (double) FLT_MAX));

        return true;
    }

    // Request r: through the host when a delegate is attached, else stored at once.
    void SetValue (T r)                                      { request (norm (r)); }

private:
    T real (double n) const                                  { return taperDelegate->NormalizedToReal (n); }
    double norm (T r) const                                  { return taperDelegate->RealToNormalized (r); }

    bool inRange (T r) const
    {
        return ! (r > taperDelegate->GetMaximumValue() || r < taperDelegate->GetMinimumValue());
    }

    void request (double n)
    {
        // With a delegate attached, the stored value is left alone. The set-value request is
        // wrapped in touch and release, and value changes only when UpdateNormalizedValue is
        // called.
        if (automationDelegate != nullptr)
        {
            Touch();
            automationDelegate->PostSetValueRequest (identifier, n);
            Release();
        }
        else
        {
            needsNotify = true;
            UpdateNormalizedValue (n);
        }
    }

    template <typename U>
    bool getAs (U* out) const
    {
        // Only the exact type T matches, so a float parameter answers false to GetValueAsDouble.
        if constexpr (std::is_same_v<T, U>)
        {
            if (out != nullptr)
                *out = value;

            return out != nullptr;
        }
        else
        {
            (void) out;
            return false;
        }
    }

    template <typename U>
    bool setAs (U v)
    {
        // As with getAs, only a value of exactly type T is accepted, and it is then routed through
        // SetValue.
        if constexpr (std::is_same_v<T, U>)
        {
            SetValue (v);
            return true;
        }
        else
        {
            (void) v;
            return false;
        }
    }

    // 32 bytes, which leaves room for 31 identifier characters and a terminator.
    char identifier[32] {};
    AAX_CString name;
    std::map<uint32_t, AAX_CString> shortenedNames;
    bool automatable;
    uint32_t numberOfSteps = 0;
    AAX_EParameterType type = AAX_eParameterType_Continuous;
    int32_t orientation = 0;
    std::unique_ptr<AAX_ITaperDelegate<T>> taperDelegate;
    std::unique_ptr<AAX_IDisplayDelegate<T>> displayDelegate;
    AAX_IAutomationDelegate* automationDelegate = nullptr;
    // Starting true makes the first update store and post the value even if it equals the
    // constructor's value.
    bool needsNotify = true;
    T value;
    T defaultValue;
};
