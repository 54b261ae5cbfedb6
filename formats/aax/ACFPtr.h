#pragma once

#include "aax/AAXHost.h"

#include <utility>

// Owns one reference to a host interface: released when reset or destroyed.
template <class Interface>
class ACFPtr
{
public:
    ACFPtr() = default;
    ~ACFPtr()                                   { reset(); }

    ACFPtr (const ACFPtr&) = delete;
    ACFPtr& operator= (const ACFPtr&) = delete;

    // Asks `source` for `iid` and keeps the answer (empty when the query fails).
    void query (IACFUnknown* source, const acfIID& iid)
    {
        reset();
        void* answer = nullptr;

        if (source != nullptr && source->QueryInterface (iid, &answer) == ACF_OK)
            object = static_cast<Interface*> (answer);
    }

    // Takes over a reference the caller already holds.
    void adopt (void* referenced)
    {
        reset();
        object = static_cast<Interface*> (referenced);
    }

    void reset()
    {
        if (object != nullptr)
            std::exchange (object, nullptr)->Release();
    }

    Interface* get() const noexcept             { return object; }
    explicit operator bool() const noexcept     { return object != nullptr; }

    Interface* operator->() const
    {
        if (object == nullptr)
            throw (int32_t) ACF_E_POINTER;

        return object;
    }

private:
    Interface* object = nullptr;
};
