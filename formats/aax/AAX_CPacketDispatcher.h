#pragma once

#include "AAX_CMutex.h"
#include "AAX_VHostWrappers.h"

#include <map>
#include <string>
#include <vector>

class AAX_IEffectParameters;

// One data-in port's packet.
class AAX_CPacket
{
public:
    struct SPacketData
    {
        // Resized to exactly `size` bytes; new bytes are 0.
        void* Get (uint32_t size)
        {
            bytes.resize (size, 0);
            return bytes.data();
        }

        const void* Data() const noexcept           { return bytes.data(); }

        std::vector<unsigned char> bytes = std::vector<unsigned char> (8, 0);
    };

    explicit AAX_CPacket (AAX_CFieldIndex portIn) : port (portIn) {}

    AAX_CFieldIndex GetID() const noexcept          { return port; }
    bool IsDirty() const noexcept                   { return dirty; }
    void SetDirty (bool d) noexcept                 { dirty = d; }
    uint32_t GetSize() const noexcept               { return size; }

    template <typename T>
    T* GetPtr()
    {
        size = (uint32_t) sizeof (T);
        return static_cast<T*> (data.Get (size));
    }

    const void* Data() const noexcept               { return data.Data(); }

private:
    AAX_CFieldIndex port;
    bool dirty = true;
    uint32_t size = 0;
    SPacketData data;
};

class AAX_IPacketHandler
{
public:
    virtual ~AAX_IPacketHandler() = default;
    virtual AAX_IPacketHandler* Clone() const = 0;
    virtual AAX_Result Call (AAX_CParamID id, AAX_CPacket& packet) const = 0;
};

// Binds an owner to one of its member operations.
template <class Owner>
class AAX_CPacketHandler final : public AAX_IPacketHandler
{
public:
    using PacketOnly = AAX_Result (Owner::*) (AAX_CPacket&);
    using IdAndPacket = AAX_Result (Owner::*) (AAX_CParamID, AAX_CPacket&);

    AAX_CPacketHandler (Owner* ownerIn, PacketOnly f) : owner (ownerIn), packetOnly (f) {}
    AAX_CPacketHandler (Owner* ownerIn, IdAndPacket f) : owner (ownerIn), idAndPacket (f) {}

    AAX_CPacketHandler* Clone() const override      { return new AAX_CPacketHandler (*this); }

    AAX_Result Call (AAX_CParamID id, AAX_CPacket& packet) const override
    {
        if (owner != nullptr && idAndPacket != nullptr)
            return (owner->*idAndPacket) (id, packet);

        if (owner != nullptr && packetOnly != nullptr)
            return (owner->*packetOnly) (packet);

        return AAX_ERROR_NULL_OBJECT;
    }

private:
    Owner* owner;
    PacketOnly packetOnly = nullptr;
    IdAndPacket idAndPacket = nullptr;
};

// Links parameters to data-in ports: a change marks the parameter's packets dirty, and
// Dispatch fills every dirty packet through its handler and posts it to the host.
class AAX_CPacketDispatcher
{
public:
    AAX_CPacketDispatcher() = default;
    ~AAX_CPacketDispatcher();

    AAX_CPacketDispatcher (const AAX_CPacketDispatcher&) = delete;
    AAX_CPacketDispatcher& operator= (const AAX_CPacketDispatcher&) = delete;

    void Initialize (AAX_IController* controllerIn, AAX_IEffectParameters* effectIn);

    // A negative port is refused with AAX_ERROR_INVALID_PARAMETER_ID.
    AAX_Result RegisterPacket (AAX_CParamID id, AAX_CFieldIndex port, const AAX_IPacketHandler& handler);
    AAX_Result SetDirty (AAX_CParamID id, bool dirty = true);

    // Posts each dirty packet with the size its handler gave it. A packet whose handler or post
    // fails stays dirty for the next call; the result is the first failure, or 0.
    AAX_Result Dispatch();

    AAX_Result GenerateSingleValuePacket (AAX_CParamID id, AAX_CPacket& packet);

private:
    std::map<AAX_CFieldIndex, AAX_CPacket*> packets;
    std::multimap<std::string, std::pair<AAX_CPacket*, AAX_IPacketHandler*>> handlers;
    AAX_IController* controller = nullptr;
    AAX_IEffectParameters* effectParameters = nullptr;
    AAX_CMutex lock;
};
