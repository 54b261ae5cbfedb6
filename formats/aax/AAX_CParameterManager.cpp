/*
 * Keeps owned parameters in a list, in the order they were added, plus a map from identifier to
 * parameter. AddParameter fills both, and RemoveAllParameters, which the destructor also calls,
 * empties both together. Lookups go by position through the list or by identifier through the map.
 * Initialize should run before parameters are added, because each parameter receives the delegate
 * that is current when it is added.
 */
#include "AAX_CParameterManager.h"

AAX_CParameterManager::~AAX_CParameterManager()
{
    RemoveAllParameters();
}

void AAX_CParameterManager::AddParameter (AAX_IParameter* parameter)
{
    if (parameter == nullptr)
        return;

    // Ownership has passed in, so a rejected duplicate is freed here and the caller must not use
    // its pointer afterwards.
    if (byIdentifier.count (parameter->Identifier()) != 0)
    {
        delete parameter;
        return;
    }

    parameter->SetAutomationDelegate (automationDelegate);
    parameters.push_back (parameter);
    byIdentifier.emplace (parameter->Identifier(), parameter);
}

void AAX_CParameterManager::RemoveAllParameters()
{
    for (auto* parameter : parameters)
        delete parameter;

    parameters.clear();
    byIdentifier.clear();
}

AAX_IParameter* AAX_CParameterManager::GetParameter (int32_t index)
{
    // With three parameters, index 3 or -1 returns nullptr instead of reading outside the list.
    return index >= 0 && index < NumParameters() ? parameters[(size_t) index] : nullptr;
}

const AAX_IParameter* AAX_CParameterManager::GetParameter (int32_t index) const
{
    return const_cast<AAX_CParameterManager*> (this)->GetParameter (index);
}

AAX_IParameter* AAX_CParameterManager::GetParameterByID (AAX_CParamID id)
{
    if (id == nullptr)
        return nullptr;

    const auto it = byIdentifier.find (id);
    return it != byIdentifier.end() ? it->second : nullptr;
}

const AAX_IParameter* AAX_CParameterManager::GetParameterByID (AAX_CParamID id) const
{
    return const_cast<AAX_CParameterManager*> (this)->GetParameterByID (id);
}

int32_t AAX_CParameterManager::ControlIndexFromID (AAX_CParamID id) const
{
    if (id == nullptr)
        return -1;

    // Scans the list rather than the map, so the result is the position in adding order; a null or
    // unknown identifier gives -1.
    for (size_t i = 0; i < parameters.size(); ++i)
        if (std::strcmp (parameters[i]->Identifier(), id) == 0)
            return (int32_t) i;

    return -1;
}
