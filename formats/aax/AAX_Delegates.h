/*
 * Converts one parameter's value between a normalised 0..1 position, its real value and its text.
 * Taper delegates do the first conversion, either linearly between a minimum and a maximum or as a
 * two-state switch. Display delegates do the second, writing decimal numbers or one of two fixed
 * labels into an AAX_CString and parsing them back. Clone returns a new heap copy that the caller
 * owns.
 */
#pragma once

#include "AAX_CString.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

// Normalised (0..1) <-> real value, and real value <-> text, for one parameter.

template <typename T>
class AAX_ITaperDelegate
{
public:
    virtual ~AAX_ITaperDelegate() = default;
    virtual AAX_ITaperDelegate* Clone() const = 0;
    virtual T GetMaximumValue() const = 0;
    virtual T GetMinimumValue() const = 0;
    virtual T ConstrainRealValue (T value) const = 0;
    virtual T NormalizedToReal (double normalized) const = 0;
    virtual double RealToNormalized (T real) const = 0;
};

template <typename T>
class AAX_IDisplayDelegate
{
public:
    virtual ~AAX_IDisplayDelegate() = default;
    virtual AAX_IDisplayDelegate* Clone() const = 0;
    virtual bool ValueToString (T value, AAX_CString* text) const = 0;
    virtual bool ValueToString (T value, int32_t length, AAX_CString* text) const = 0;
    virtual bool StringToValue (const AAX_CString& text, T* value) const = 0;
};

//==============================================================================
// Linear between the fields, in double; NaN lands on the minimum and out-of-range values are
// clamped before they are narrowed to T.
template <typename T, int32_t RealPrecision = 0>
class AAX_CLinearTaperDelegate : public AAX_ITaperDelegate<T>
{
public:
    AAX_CLinearTaperDelegate (T minimumIn = (T) 0, T maximumIn = (T) 1) : minimum (minimumIn), maximum (maximumIn) {}

    AAX_CLinearTaperDelegate* Clone() const override  { return new AAX_CLinearTaperDelegate (*this); }
    T GetMaximumValue() const override                { return maximum; }
    T GetMinimumValue() const override                { return minimum; }
    T ConstrainRealValue (T value) const override     { return (T) constrain ((double) value); }

    T NormalizedToReal (double normalized) const override
    {
        // The value is scaled, then clamped: with minimum -12 and maximum 12, 0.25 gives 24 * 0.25
        // - 12 = -6, and 1.5 is held at 12.
        return (T) constrain (((double) maximum - (double) minimum) * normalized + (double) minimum);
    }

    double RealToNormalized (T real) const override
    {
        const double range = (double) maximum - (double) minimum;
        // A zero range returns 0.0 instead of dividing by zero; with range 0..10, a real of 30 is
        // clamped to 10 and gives 1.0.
        return range != 0.0 ? (constrain ((double) real) - (double) minimum) / range : 0.0;
    }

private:
    double constrain (double v) const
    {
        // NaN compares false against both bounds, so it must be caught before the range tests.
        if (std::isnan (v))
            return (double) minimum;

        if (v > (double) maximum)
            return (double) maximum;

        return v < (double) minimum ? (double) minimum : v;
    }

    T minimum, maximum;
};

template <typename T>
class AAX_CBinaryTaperDelegate : public AAX_ITaperDelegate<T>
{
public:
    AAX_CBinaryTaperDelegate* Clone() const override  { return new AAX_CBinaryTaperDelegate (*this); }
    T GetMaximumValue() const override                { return true; }
    T GetMinimumValue() const override                { return false; }
    T ConstrainRealValue (T value) const override     { return value; }
    // Any positive input reads as true; zero, negatives and NaN give false.
    T NormalizedToReal (double normalized) const override { return normalized > 0.0; }
    double RealToNormalized (T real) const override   { return real ? 1.0 : 0.0; }
};

//==============================================================================
template <typename T, uint32_t Precision = 2, uint32_t SpaceAfter = 0>
class AAX_CNumberDisplayDelegate : public AAX_IDisplayDelegate<T>
{
public:
    AAX_CNumberDisplayDelegate* Clone() const override { return new AAX_CNumberDisplayDelegate (*this); }

    bool ValueToString (T value, AAX_CString* text) const override
    {
        if (text == nullptr)
            return false;

        text->Clear();
        text->AppendNumber ((double) value, (int32_t) Precision);
        return true;
    }

    bool ValueToString (T value, int32_t length, AAX_CString* text) const override
    {
        if (! ValueToString (value, text))
            return false;

        // A negative length acts as 0 and empties the text. For example, 123.456 with Precision 2
        // prints "123.46"; length 4 cuts that to "123.", and the trailing point is then dropped,
        // leaving "123".
        const auto limit = (uint32_t) std::max (length, 0);

        if (text->Length() > limit)
            text->Erase (limit, text->Length() - limit);

        // This only applies when the text now ends exactly at the limit, that is, after a cut or
        // an exact fit.
        if (limit > 0 && text->Length() == limit && (*text)[limit - 1] == '.')
            text->Erase (limit - 1, 1);

        return true;
    }

    bool StringToValue (const AAX_CString& text, T* value) const override
    {
        double v = 0.0;
        const bool ok = text.ToDouble (&v);

        // On a failed parse the output is set to 0 rather than left unchanged.
        if (value != nullptr)
            *value = ok ? narrow (v) : (T) 0;

        return ok;
    }

private:
    // Out-of-range doubles become infinities instead of undefined conversions.
    static T narrow (double v)
    {
        // For example, 1e300 becomes INFINITY; values inside the float range are cast directly,
        // and NaN passes through the cast.
        if (v > (double) FLT_MAX)
            return (T) INFINITY;

        return v < -(double) FLT_MAX ? (T) -INFINITY : (T) v;
    }
};

template <typename T>
class AAX_CBinaryDisplayDelegate : public AAX_IDisplayDelegate<T>
{
public:
    AAX_CBinaryDisplayDelegate (const char* falseTextIn, const char* trueTextIn) : falseText (falseTextIn), trueText (trueTextIn) {}

    AAX_CBinaryDisplayDelegate* Clone() const override { return new AAX_CBinaryDisplayDelegate (*this); }

    bool ValueToString (T value, AAX_CString* text) const override
    {
        if (text == nullptr)
            return false;

        *text = value ? trueText : falseText;
        return true;
    }

    bool ValueToString (T value, int32_t, AAX_CString* text) const override { return ValueToString (value, text); }

    bool StringToValue (const AAX_CString& text, T* value) const override
    {
        // The match is exact and case-sensitive: with labels "Off" and "On", the text "on" fails
        // and writes false.
        const bool isTrue = text == trueText;
        const bool ok = isTrue || text == falseText;

        if (value != nullptr)
            *value = isTrue;

        return ok;
    }

private:
    AAX_CString falseText, trueText;
};
