/*
 * Routes parameter changes to the algorithm's data-in ports. RegisterPacket creates one packet per
 * port and links any number of parameter identifiers to it, each through a cloned handler.
 * SetDirty marks every packet linked to an identifier. Dispatch then has each dirty packet filled
 * by a handler and posted through the controller. All three take the same lock.
 * GenerateSingleValuePacket is a ready-made fill that copies a parameter's current value into the
 * packet.
 */
#include "AAX_CPacketDispatcher.h"
#include "AAX_CEffectParameters.h"

#include <algorithm>

AAX_CPacketDispatcher::~AAX_CPacketDispatcher()
{
    // Packets are deleted only through the per-port map, so a packet shared by several handler
    // entries is freed once. Each entry's handler clone is freed separately.
    const AAX_StLock_Guard guard (lock);

    for (auto& [port, packet] : packets)
        delete packet;

    for (auto& [id, entry] : handlers)
        delete entry.second;
}

void AAX_CPacketDispatcher::Initialize (AAX_IController* controllerIn, AAX_IEffectParameters* effectIn)
{
    controller = controllerIn;
    effectParameters = effectIn;
}

AAX_Result AAX_CPacketDispatcher::RegisterPacket (AAX_CParamID id, AAX_CFieldIndex port, const AAX_IPacketHandler& handler)
{
    if (id == nullptr || port < 0)
        return AAX_ERROR_INVALID_PARAMETER_ID;

    const AAX_StLock_Guard guard (lock);

    // operator[] inserts an empty slot on the first use of a port, and later registrations on that
    // port reuse the same packet.
    auto& packet = packets[port];

    if (packet == nullptr)
        packet = new AAX_CPacket (port);

    // The handler is cloned, so the caller's handler need not outlive the call. A multimap keeps
    // each registration, which means the same identifier and port registered twice gives two
    // entries.
    handlers.emplace (id, std::make_pair (packet, handler.Clone()));
    return AAX_SUCCESS;
}

AAX_Result AAX_CPacketDispatcher::SetDirty (AAX_CParamID id, bool dirty)
{
    if (id == nullptr)
        return AAX_SUCCESS;

    const AAX_StLock_Guard guard (lock);
    const auto range = handlers.equal_range (id);

    for (auto it = range.first; it != range.second; ++it)
        it->second.first->SetDirty (dirty);

    return AAX_SUCCESS;
}

AAX_Result AAX_CPacketDispatcher::Dispatch()
{
    const AAX_StLock_Guard guard (lock);
    AAX_Result result = AAX_SUCCESS;

    // A packet shared by several identifiers is sent once: it is clean for the later entries.
    std::vector<AAX_CPacket*> handled;

    for (auto& [id, entry] : handlers)
    {
        auto* packet = entry.first;

        if (! packet->IsDirty() || std::find (handled.begin(), handled.end(), packet) != handled.end())
            continue;

        handled.push_back (packet);
        auto status = entry.second->Call (id.c_str(), *packet);

        if (status == AAX_SUCCESS)
            status = controller != nullptr ? controller->PostPacket (packet->GetID(), packet->Data(), packet->GetSize())
                                           : AAX_ERROR_NULL_OBJECT;

        // Clearing the flag only on success leaves a failed packet to be retried by the next
        // Dispatch.
        packet->SetDirty (status != AAX_SUCCESS);

        if (result == AAX_SUCCESS)
            result = status;
    }

    return result;
}

AAX_Result AAX_CPacketDispatcher::GenerateSingleValuePacket (AAX_CParamID id, AAX_CPacket& packet)
{
    AAX_IParameter* parameter = nullptr;

    if (effectParameters == nullptr || effectParameters->GetParameter (id, &parameter) != AAX_SUCCESS || parameter == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    // The types are tried in a fixed order, and with AAX_CParameter only the getter matching its
    // type succeeds. GetPtr also sets the packet size: a bool is sent as a 4-byte int32 holding 1
    // or 0, and a double as 8 bytes.
    if (bool b = false; parameter->GetValueAsBool (&b))
        *packet.GetPtr<int32_t>() = b ? 1 : 0;
    else if (float f = 0; parameter->GetValueAsFloat (&f))
        *packet.GetPtr<float>() = f;
    else if (int32_t i = 0; parameter->GetValueAsInt32 (&i))
        *packet.GetPtr<int32_t>() = i;
    else if (double d = 0; parameter->GetValueAsDouble (&d))
        *packet.GetPtr<double>() = d;
    else
        return AAX_ERROR_NULL_OBJECT;

    return AAX_SUCCESS;
}
