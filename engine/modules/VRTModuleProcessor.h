#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/modules/RampedValue.h"
#include "engine/modules/VRTModuleSettings.h"

#include <array>
#include <atomic>

// Frame shared by the three module processors: the module parameter interface, the
// parameter objects that forward to it, the 11 programs with the 500 ms guard after a
// state restore, the value-text conventions and the analog noise floor.
class VRTModuleProcessor : public juce::AudioProcessor
{
public:
    static constexpr int numPrograms = 11;
    static constexpr juce::uint32 programGuardMs = 500;
    static constexpr int continuousSteps = 0x7fffffff;
    static constexpr int lowResContinuousSteps = 10000;

    // Host-facing parameter object; forwards everything to the module parameter interface.
    class Parameter : public juce::AudioProcessorParameter
    {
    public:
        Parameter (VRTModuleProcessor& ownerIn, int indexIn) : owner (&ownerIn), index (indexIn) {}

        float getValue() const override                          { return owner->getParameter (index); }
        void setValue (float v) override                         { owner->setParameter (index, v); }
        float getDefaultValue() const override                   { return owner->parameterGetDefaultValue (index); }
        juce::String getName (int maximumStringLength) const override { return owner->parameterGetName (index, maximumStringLength); }
        juce::String getLabel() const override                   { return {}; }
        int getNumSteps() const override                         { return owner->parameterGetNumSteps (index); }
        juce::String getText (float v, int maximumStringLength) const override { return owner->parameterGetText (index, v, maximumStringLength); }
        float getValueForText (const juce::String& text) const override { return hostValue (owner->parameterGetValueForText (index, text), getDefaultValue()); }
        bool isMetaParameter() const override                    { return owner->parameterIsMeta (index); }
        bool isDiscrete() const override                         { return owner->isSteppedParameter (index); }

        VRTModuleProcessor* owner;
        int index;
    };

    VRTModuleProcessor();
    ~VRTModuleProcessor() override;

    //==============================================================================
    // Module parameter interface, addressed by module-local index.
    virtual juce::String parameterGetName (int i, int maximumLength) const = 0;
    virtual float parameterGetValue (int i) const = 0;
    virtual void parameterSetValue (int i, float v) = 0;
    virtual juce::String parameterGetText (int i, float v, int maximumLength) const = 0;
    virtual float parameterGetValueForText (int i, const juce::String& text) const = 0;
    virtual juce::String getParameterShortName (int i) const = 0;
    virtual int parameterGetNumSteps (int i) const = 0;
    virtual float parameterGetDefaultValue (int i) const = 0;
    virtual bool parameterIsMeta (int) const { return false; }
    virtual int getNumModuleParameters() const = 0;

    //==============================================================================
    // One truth for every parameter's value. getParameter reports, and a saved state holds,
    // the value in force after the next block: a continuous parameter reports the value it was
    // given (its settings are derived from it), a stepped one its step. Until the strip runs
    // this module on an audio thread, and on that thread, changes apply at once. After that,
    // changes from other threads are parked in lock-free slots, reported from the moment they
    // are made, and applied by the audio thread at the start of its next block
    // (applyPendingChanges). A parked program parks its values the same way, so a program
    // reads as the program at once; the audio thread then applies the program record, whose
    // settings are exactly those of its reported values (settlePrograms).
    static constexpr int maxModuleParameters = 64;

    void setParameter (int i, float v) noexcept;   // a no-op for the value it already reports
    float getParameter (int i) const noexcept;     // in 0..1; includes a parked value
    void applyPendingChanges() noexcept;           // audio thread, block start
    bool hasPendingChanges() const noexcept;

    // Changes that arrive together (one host block's): whether module parameter i decides how
    // others follow it, and holding or releasing module parameters (bit i) that no mirror of
    // another parameter's change moves meanwhile.
    virtual bool governsOthers (int) const noexcept { return false; }

    void holdAgainstMirrors (juce::uint32 mask, bool held) noexcept
    {
        if (held)
            heldAgainstMirrors.fetch_or (mask, std::memory_order_relaxed);
        else
            heldAgainstMirrors.fetch_and (~mask, std::memory_order_relaxed);
    }

    bool isHeldAgainstMirrors (int i) const noexcept
    {
        return i >= 0 && i < 32 && ((heldAgainstMirrors.load (std::memory_order_relaxed) >> i) & 1u) != 0;
    }

    // True for a parameter with a few positions (a switch or a list).
    bool isSteppedParameter (int i) const { return parameterGetNumSteps (i) < lowResContinuousSteps; }

    // The value parameter i reports once v (in 0..1) is in force.
    virtual float parameterCanonicalValue (int i, float v) const = 0;

    // The value parameter i reports under program p.
    float programValue (int p, int i) const noexcept;

    // Audio may run from prepareToPlay to releaseResources: changes from other threads park
    // from the start, so none can meet the first block. Both are called with audio stopped;
    // each first applies what is parked.
    void beginAudio() noexcept;
    void endAudio() noexcept;

    // Brings the effects to the state prepareToPlay leaves them in for the settings in force,
    // without allocating: every ramp, crossfade and glide at its target, filter memories clear.
    // For the audio thread between blocks; does nothing unless prepared.
    virtual void restartEffects() noexcept {}

    // Marks the calling thread as the one running audio for as long as it lives.
    struct ScopedAudioThread
    {
        explicit ScopedAudioThread (VRTModuleProcessor& m) noexcept;
        ~ScopedAudioThread() noexcept;
        bool previous;
    };

    static bool isAudioThread() noexcept;

    //==============================================================================
    // Non-finite audio. A module replaces non-finite input samples by zeros and holds finite
    // ones within +-inputLimit (+80 dBFS, far beyond any real signal, so that nothing inside
    // can overflow) before it runs, and clears a block that still comes out non-finite and
    // resets its signal state, so that one bad sample never outlasts its block.
    static constexpr float inputLimit = 1.0e4f;
    static void sanitiseInput (juce::AudioSampleBuffer& buffer, int numChannels) noexcept;
    static bool isFinite (const juce::AudioSampleBuffer& buffer, int numChannels) noexcept;

    // Clears the effects' signal state; from another thread while audio runs, at the start of
    // the audio thread's next block.
    void reset() override;

    //==============================================================================
    int getNumPrograms() override                            { return numPrograms; }
    int getCurrentProgram() override                         { return currentProgram; }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    const juce::String getName() const override              { return "Tolvar Corvex"; }
    bool acceptsMidi() const override                        { return false; }
    bool producesMidi() const override                       { return false; }
    double getTailLengthSeconds() const override             { return 0.0; }
    bool hasEditor() const override                          { return true; }
    juce::AudioProcessorEditor* createEditor() override      { return nullptr; }

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    const juce::String getInputChannelName (int i) const override  { return juce::String (i + 1); }
    const juce::String getOutputChannelName (int i) const override { return juce::String (i + 1); }
    bool isInputChannelStereoPair (int) const override       { return true; }
    bool isOutputChannelStereoPair (int) const override      { return true; }
    bool silenceInProducesSilenceOut() const override        { return false; }
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    //==============================================================================
    // Value-text conventions.
    static const juce::String* cOffOn();   // {"Off", "On"}
    static const juce::String* cBypass();  // {"In", "Byp"}

    // Index of v in a list of n entries: (int) (v * (n - 1) + 0.5), kept inside the list.
    static int listIndex (float v, int n) noexcept;

    static juce::String textAmount (float v);
    static juce::String textSwitch (float v, const juce::String* table);
    static juce::String textList (float v, const juce::String* table, int n);
    static juce::String textFrequency (float v);

    static float readNumber (const juce::String& text);
    static float parseAmount (const juce::String& text);
    static float parseOnOff (const juce::String& text, bool acceptPrefix = false);
    static float parseBypass (const juce::String& text);
    static float parseList (const juce::String& text, const juce::String* table, int n, float defaultValue);
    static float parseFrequency (const juce::String& text);

    // A value handed to a host: held in 0..1, NaN giving the default.
    static float hostValue (float v, float defaultValue) noexcept;

    // Positions of a stepped parameter, or the continuous step count for this wrapper.
    int stepCount (int positions) const noexcept;

    //==============================================================================
    // Settings element: the tag, Version settingsVersion and every parameter by short name with
    // its normalised value to 20 significant digits, in the framework's state-blob layout.
    void writeModuleSettings (const juce::String& tag, juce::MemoryBlock& destData) const;

    static constexpr const char* settingsVersion = "1.2.0";

    // Stored states before this version hold gains and boosts on the old taper.
    static constexpr int firstCurrentTaperVersion = 110;

    // A stored "Version" as a number: every "." removed, then read like atoi (leading blanks,
    // sign, digits; 0 for none), without atoi's undefined overflow.
    static int settingsVersionNumber (const juce::String& versionText);

    // The version number of a settings element; 0 without a "Version" attribute.
    static int settingsVersionNumber (const VRTSettingsElement& element);

    // The amount taper of the boosts and compressor levels: amount t from normalised v, and
    // back. States before firstCurrentTaperVersion stored t itself, so valueFromAmount also
    // migrates them.
    static double amountFromValue (double v) noexcept;
    static double valueFromAmount (double t) noexcept;

    // Parameters that states before firstCurrentTaperVersion stored on the old taper.
    virtual bool parameterHasOldTaper (int) const { return false; }

    // Reads a settings element with the given tag: every parameter by short name (its default
    // when missing or NaN, held in 0..1, old-taper values migrated) through setParameter, in
    // index order. Anything unrecognised sets nothing. Ends with noteStateLoaded on every path.
    void readModuleSettings (const void* data, int sizeInBytes, const juce::String& tag);

    // The state-blob layout: "VC2!", the text's length (both little-endian 32-bit), the
    // element as one line of UTF-8 with no XML declaration, a zero byte.
    static void writeSettingsBlob (const juce::String& oneLineText, juce::MemoryBlock& destData);
    static juce::String settingsNumber (double value);

    // A stored attribute as the settings readers take it: its number (the default when it is
    // missing or NaN), limited to +-1e30 so that narrowing it to float stays finite.
    static double storedNumber (const std::string* text, double defaultValue) noexcept;

    //==============================================================================
    // Runs fn over views of the first numChannels channels, sectionSize samples at most each,
    // so that a block longer than prepared never makes a scratch buffer grow.
    template <typename Fn>
    static void processInSections (juce::AudioSampleBuffer& buffer, int numChannels, int sectionSize, Fn&& fn)
    {
        const int n = buffer.getNumSamples();
        const int step = sectionSize > 0 ? sectionSize : juce::jmax (1, n);

        int start = 0;

        do // an empty block still makes one (empty) section
        {
            juce::AudioSampleBuffer section (buffer.getArrayOfWritePointers(), numChannels, start,
                                             juce::jmin (step, n - start));
            fn (section);
            start += step;
        }
        while (start < n);
    }

    //==============================================================================
    // Adds the analog white-noise floor to every sample of the first numChannels channels.
    void addAnalogNoise (juce::AudioSampleBuffer& buffer, int numChannels, int numSamples) noexcept;

    int currentProgram = 0;
    juce::uint32 lastStateLoadTime = 0;
    std::array<juce::String, numPrograms> programNames;

protected:
    // Creates and adds the parameter objects for module-local indices 0..n-1.
    void addModuleParameters();

    // Applies program record currentProgram and retunes the effects.
    virtual void applyProgram (int index) = 0;

    // Called on the thread that set parameter i to v (not for a program or a parked apply):
    // where a module couples parameters, it sets the others here.
    virtual void parameterValueSet (int, float) {}

    // Makes every program record hold exactly the settings of its reported values and fills
    // programValues; called once the records are made.
    virtual void settlePrograms() {}
    std::array<std::array<float, maxModuleParameters>, numPrograms> programValues {};

    // Marks the end of a state restore (also of one that found nothing to read).
    void noteStateLoaded() noexcept;

    // Called by readModuleSettings before the first value is set.
    virtual void beginSettingsRestore() {}

    // Filter memories, envelopes and meters back to silence, without allocating.
    virtual void resetSignalState() noexcept {}
    // False when a value the block left behind (a meter) is not finite.
    virtual bool hasFiniteState() const noexcept { return true; }

    // Ends a block: a non-finite one is cleared over its first numChannels channels and the
    // signal state reset.
    void checkOutput (juce::AudioSampleBuffer& buffer, int numChannels) noexcept;

    // Millisecond clock of the program guard; tests replace it.
    virtual juce::uint32 currentTimeMs() const noexcept { return juce::Time::getMillisecondCounter(); }

private:
    bool shouldPark() const noexcept;

    // Applies v (in 0..1) to parameter i and records the value it reports.
    void applyValue (int i, float v) noexcept;
    void applyProgramValues (int program) noexcept;
    // Parks value v of parameter i under a new ticket; a later change parked meanwhile wins.
    void parkValue (int i, float v) noexcept;

    // A parked value carries its change's ticket (the low half of a count shared by all the
    // module's parked changes); it reads as pending until the audio thread has applied that
    // ticket (or a later change superseded it), so a reader never sees the value between parked
    // and applied fall back to an older one. Tickets compare by their difference, so they may
    // wrap.
    static juce::uint64 packSlot (juce::uint32 sequence, float v) noexcept;
    static juce::uint32 sequenceOf (juce::uint64 slot) noexcept  { return (juce::uint32) (slot >> 32); }
    static float valueOf (juce::uint64 slot) noexcept;
    static bool isAfter (juce::uint32 a, juce::uint32 b) noexcept { return (juce::int32) (a - b) > 0; }
    bool isPending (int i, juce::uint64 slot) const noexcept;
    void markApplied (int i, juce::uint32 sequence) noexcept;

    bool stateLoaded = false;
    std::atomic<bool> runByAudioThread { false };
    std::array<Relaxed<float>, maxModuleParameters> liveValues {};     // reported once applied
    std::array<Relaxed<float>, maxModuleParameters> liveSettings {};   // parameterGetValue then
    std::array<std::atomic<juce::uint64>, maxModuleParameters> parkedSlots {};
    std::array<std::atomic<juce::uint32>, maxModuleParameters> appliedSequences {};
    std::atomic<juce::uint64> parkedMask { 0 };   // parameters that may have a pending slot
    std::atomic<juce::uint64> parkTickets { 0 };  // counts the parked changes and programs
    std::array<juce::uint64, maxModuleParameters> appliedTickets {};   // audio thread's own
    // A parked program and its ticket in one word, (ticket << 8) | (program + 1), so that the
    // audio thread never takes one program with another's ticket; 0 when none is parked.
    std::atomic<juce::uint64> parkedProgram { 0 };
    std::atomic<juce::uint64> appliedProgramTicket { 0 };
    std::atomic<bool> parkedReset { false };
    std::atomic<juce::uint32> heldAgainstMirrors { 0 };
    juce::uint32 noiseState = 0x2545f491u;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VRTModuleProcessor)
};

//==============================================================================
// Adds the parameter block `Program` as a base: its members are the module's own parameter
// members, and the 11 program records are snapshots of it. `Program` lists its smoothed
// members through a static `rampedMembers()` returning member pointers.
template <class Program>
class VRTProgramModule : public VRTModuleProcessor, public Program
{
public:
    std::array<Program, numPrograms> programs;

    Program& parameterBlock() noexcept              { return *this; }
    const Program& parameterBlock() const noexcept  { return *this; }

    // The module's value conversions on any parameter block: the normalised value parameter i
    // shows for a block, and v stored into a block (no effect is retuned).
    virtual float valueIn (const Program& block, int i) const = 0;
    virtual void storeValue (Program& block, int i, float v) const = 0;

    float parameterGetValue (int i) const override  { return valueIn (parameterBlock(), i); }

    float parameterCanonicalValue (int i, float v) const override
    {
        if (! isSteppedParameter (i))
            return v;

        // A step reads back from a block of its own: the live one may be changing.
        Program scratch;
        storeValue (scratch, i, v);
        return hostValue (valueIn (scratch, i), 0.0f);
    }

protected:
    // A record's continuous values, and the block's own, are stored again from the value they
    // report, so that a state saved under a program (or the defaults) restores exactly its
    // settings. The effects take the block's settings when prepared.
    void settlePrograms() override
    {
        for (int i = 0; i < juce::jmin (maxModuleParameters, getNumModuleParameters()); ++i)
            if (! isSteppedParameter (i))
                storeValue (parameterBlock(), i, getParameter (i));

        for (int p = 0; p < numPrograms; ++p)
        {
            auto& record = programs[(size_t) p];

            for (int i = 0; i < juce::jmin (maxModuleParameters, getNumModuleParameters()); ++i)
            {
                const float v = hostValue (valueIn (record, i), parameterGetDefaultValue (i));
                programValues[(size_t) p][(size_t) i] = v;

                if (! isSteppedParameter (i))
                    storeValue (record, i, v);
            }
        }
    }

    // Ramp lengths follow the sample rate for the block and every record; all ramps settle.
    void prepareRampedValues (double sampleRate) noexcept
    {
        for (auto member : Program::rampedMembers())
        {
            (parameterBlock().*member).prepare (sampleRate);

            for (auto& record : programs)
                (record.*member).prepare (sampleRate);
        }
    }

    // Record targets ramp by each member's own law; plain fields are copied.
    void applyProgramRecord (const Program& record) noexcept
    {
        constexpr auto members = Program::rampedMembers();
        std::array<RampedValue, members.size()> live;

        for (size_t m = 0; m < members.size(); ++m)
            live[m] = parameterBlock().*members[m];

        parameterBlock() = record;

        for (size_t m = 0; m < members.size(); ++m)
        {
            auto& value = parameterBlock().*members[m];
            value = live[m];
            value.setTarget ((record.*members[m]).target);
        }
    }

    void applyProgram (int index) override
    {
        applyProgramRecord (programs[(size_t) index]);
        programApplied();
    }

    // Retunes the module's effects after a program record was applied.
    virtual void programApplied() = 0;
};
