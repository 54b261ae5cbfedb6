/*
 * Holds one editor's host-side wrappers (controller, transport, view container) and a reference to
 * the instance's parameters, obtained through QueryInterface. Initialize builds the wrappers and
 * calls CreateViewContents. SetViewContainer replaces the view: it calls DeleteViewContainer while
 * the old wrapper still lives, then CreateViewContainer and UpdateAllParameters for the new one.
 * Uninitialize releases everything in reverse.
 */
#include "AAX_CEffectGUI.h"
#include "AAX_CEffectParameters.h"

ACFRESULT AAX_IEffectGUI::InternalQueryInterface (const acfIID& iid, void** out)
{
    // Answers the GUI IID with an added reference that the caller owns. Every other IID goes to
    // the base class.
    if (out != nullptr && iid == IID_IAAXEffectGUIV1)
    {
        *out = static_cast<AAX_IACFEffectGUI*> (this);
        AddRef();
        return ACF_OK;
    }

    return CACFUnknown::InternalQueryInterface (iid, out);
}

//==============================================================================
AAX_CEffectGUI::~AAX_CEffectGUI()
{
    // The derived class has detached its contents by now; only the wrappers are left.
    delete std::exchange (viewContainer, nullptr);
    // viewContainer was cleared just above, so Uninitialize does not call DeleteViewContainer,
    // which from a destructor could not reach the derived class. Uninitialize still releases the
    // parameters reference and deletes the controller and transport.
    Uninitialize();
}

AAX_Result AAX_CEffectGUI::Initialize (IACFUnknown* host)
{
    // The controller is created even for a null host. In that case the call returns an error
    // without a transport or contents.
    delete controller;
    controller = new AAX_VController (host);

    if (host == nullptr)
        return AAX_ERROR_NOT_INITIALIZED;

    void* answer = nullptr;

    // The reference is held until Uninitialize releases it. If the query fails, effectParameters
    // stays null and UpdateAllParameters does nothing.
    if (host->QueryInterface (IID_IAAXEffectParametersV1, &answer) == ACF_OK && answer != nullptr)
        effectParameters = static_cast<AAX_IEffectParameters*> (static_cast<AAX_IACFEffectParameters*> (answer));

    delete transport;
    transport = new AAX_VTransport (host);
    CreateViewContents();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::Uninitialize()
{
    if (viewContainer != nullptr)
        dropViewContainer();

    if (effectParameters != nullptr)
        std::exchange (effectParameters, nullptr)->Release();

    delete std::exchange (controller, nullptr);
    delete std::exchange (transport, nullptr);
    return AAX_SUCCESS;
}

void AAX_CEffectGUI::dropViewContainer()
{
    DeleteViewContainer();
    delete std::exchange (viewContainer, nullptr);
}

AAX_Result AAX_CEffectGUI::SetViewContainer (IACFUnknown* container)
{
    if (viewContainer != nullptr)
        dropViewContainer();

    if (container != nullptr)
    {
        viewContainer = new AAX_VViewContainer (container);
        CreateViewContainer();
        UpdateAllParameters();
    }

    return AAX_SUCCESS;
}

int32_t AAX_CEffectGUI::GetViewContainerType()
{
    return viewContainer != nullptr ? viewContainer->GetType() : AAX_eViewContainer_Type_NULL;
}

void* AAX_CEffectGUI::GetViewContainerPtr()
{
    return viewContainer != nullptr ? viewContainer->GetPtr() : nullptr;
}

void AAX_CEffectGUI::UpdateAllParameters()
{
    if (effectParameters == nullptr)
        return;

    int32_t count = 0;

    // A failed count, or a negative one, updates nothing.
    if (effectParameters->GetNumberOfParameters (&count) != AAX_SUCCESS || count < 0)
        return;

    // An index whose ID lookup fails is skipped, and the others are still reported.
    for (int32_t i = 0; i < count; ++i)
        if (AAX_CString id; effectParameters->GetParameterIDFromIndex (i, &id) == AAX_SUCCESS)
            ParameterUpdated (id.Get());
}
