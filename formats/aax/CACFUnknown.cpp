/*
 * Each constructed object adds one to a process-wide live count, and its destructor takes it back
 * off. Queries answer only IID_IACFUnknown, with the private unknown. The release that brings the
 * reference count to zero finalises the object and then reclaims it.
 */
#include "CACFUnknown.h"

std::atomic<int32_t> CACFUnknown::activeObjects { 0 };

CACFUnknown::CACFUnknown()
    : controllingUnknown (&privateUnknown)
{
    activeObjects.fetch_add (1);
}

CACFUnknown::~CACFUnknown()
{
    activeObjects.fetch_sub (1);
}

ACFRESULT CACFUnknown::InternalQueryInterface (const acfIID& iid, void** out)
{
    if (out == nullptr)
        return ACF_E_POINTER;

    *out = nullptr;

    if (iid != IID_IACFUnknown)
        return ACF_E_NOINTERFACE;

    *out = &privateUnknown;
    privateUnknown.AddRef();
    return ACF_OK;
}

uint32_t CACFUnknown::InternalAddRef()
{
    return (uint32_t) (referenceCount.fetch_add (1) + 1);
}

uint32_t CACFUnknown::InternalRelease()
{
    // Only the release whose own decrement reached 0 finalises.
    const auto count = referenceCount.fetch_sub (1) - 1;

    if (count == 0)
    {
        // FinalRelease runs before ReclaimMemory, whose default deletes the object, so cleanup
        // still sees a whole object.
        FinalRelease();
        ReclaimMemory();
    }

    return (uint32_t) count;
}
