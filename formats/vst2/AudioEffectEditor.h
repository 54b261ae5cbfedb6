#pragma once

#include "AEffect.h"

// Optional editor object of an AudioEffect; the effect owns and deletes it.
class AudioEffectEditor
{
public:
    virtual ~AudioEffectEditor() = default;

    virtual bool getRect (ERect** rect) = 0;
    virtual bool open (void* parentWindow) = 0;
    virtual void close() = 0;
    virtual void idle() = 0;
    virtual bool onKeyDown (VstKeyCode& key) = 0;
    virtual bool onKeyUp (VstKeyCode& key) = 0;
    virtual bool setKnobMode (int32_t mode) = 0;
};
