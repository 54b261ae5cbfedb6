#pragma once

#include "aax/AAXHost.h"

#include <atomic>

// Reference counting and interface queries of every object the host creates and holds. The
// host reaches the object through its private unknown; the process-wide count of live objects
// tells the host when the module may be unloaded.
class CACFUnknown
{
public:
    CACFUnknown();
    virtual ~CACFUnknown();

    CACFUnknown (const CACFUnknown&) = delete;
    CACFUnknown& operator= (const CACFUnknown&) = delete;

    virtual ACFRESULT InitializeInstance (IACFUnknown*)     { return ACF_OK; }
    virtual void FinalRelease() {}
    virtual void ReclaimMemory()                            { delete this; }
    virtual ACFRESULT InternalQueryInterface (const acfIID& iid, void** out);
    virtual uint32_t InternalAddRef();
    virtual uint32_t InternalRelease();

    IACFUnknown* GetUnknown() const noexcept                { return controllingUnknown; }
    static int32_t GetActiveObjectCount() noexcept          { return activeObjects.load(); }

private:
    class PrivateUnknown final : public IACFUnknown
    {
    public:
        explicit PrivateUnknown (CACFUnknown& ownerIn) : owner (ownerIn) {}
        ACFRESULT QueryInterface (const acfIID& iid, void** out) override { return owner.InternalQueryInterface (iid, out); }
        uint32_t AddRef() override                                        { return owner.InternalAddRef(); }
        uint32_t Release() override                                       { return owner.InternalRelease(); }

    private:
        CACFUnknown& owner;
    };

    std::atomic<int32_t> referenceCount { 0 };
    IACFUnknown* controllingUnknown;
    PrivateUnknown privateUnknown { *this };

    static std::atomic<int32_t> activeObjects;
};

// Forwards an interface's first three slots to the controlling unknown.
#define AAX_FORWARD_IACFUNKNOWN                                                                      \
    ACFRESULT QueryInterface (const acfIID& iid, void** out) override { return GetUnknown()->QueryInterface (iid, out); } \
    uint32_t AddRef() override { return GetUnknown()->AddRef(); }                                     \
    uint32_t Release() override { return GetUnknown()->Release(); }
