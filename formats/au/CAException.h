// Errors inside the Audio Unit layer are thrown and become a returned status at every entry.
#pragma once

#include "au/AudioUnitTypes.h"

#include <new>

// An exception carrying a status.
class CAXException
{
public:
    CAXException (const char* operation, OSStatus status) noexcept : mOperation (operation), mError (status) {}

    const char* mOperation;
    const OSStatus mError;
};

typedef CAXException CAException;

// The status of the exception being handled: its carried status, -108 for an allocation
// failure, the value of a thrown 32- or 16-bit status, -1 for anything else. Call only inside a
// catch block.
inline OSStatus statusOfCurrentException() noexcept
{
    try
    {
        throw;
    }
    catch (const CAXException& e)
    {
        return e.mError;
    }
    catch (const std::bad_alloc&)
    {
        return kAudio_MemFullError;
    }
    catch (OSStatus status)
    {
        return status;
    }
    catch (OSErr error)
    {
        return (OSStatus) error;
    }
    catch (...)
    {
        return -1;
    }
}

// Throws `status` when it is not 0.
inline void throwIfError (OSStatus status)
{
    if (status != noErr)
        throw status;
}
