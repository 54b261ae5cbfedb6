#pragma once

#include "AAX_CParameter.h"

#include <map>
#include <string>
#include <vector>

// The parameters of one instance, owned, in the order they were added.
class AAX_CParameterManager
{
public:
    AAX_CParameterManager() = default;
    ~AAX_CParameterManager();

    AAX_CParameterManager (const AAX_CParameterManager&) = delete;
    AAX_CParameterManager& operator= (const AAX_CParameterManager&) = delete;

    void Initialize (AAX_IAutomationDelegate* delegate)      { automationDelegate = delegate; }

    // Takes ownership. A null pointer is ignored; a parameter whose identifier is already
    // present is deleted and the first one kept.
    void AddParameter (AAX_IParameter* parameter);
    void RemoveAllParameters();

    int32_t NumParameters() const                            { return (int32_t) parameters.size(); }
    AAX_IParameter* GetParameter (int32_t index);
    const AAX_IParameter* GetParameter (int32_t index) const;
    AAX_IParameter* GetParameterByID (AAX_CParamID id);
    const AAX_IParameter* GetParameterByID (AAX_CParamID id) const;
    int32_t ControlIndexFromID (AAX_CParamID id) const;

private:
    AAX_IAutomationDelegate* automationDelegate = nullptr;
    std::vector<AAX_IParameter*> parameters;
    std::map<std::string, AAX_IParameter*> byIdentifier;
};
