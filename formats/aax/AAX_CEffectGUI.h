#pragma once

#include "AAX_VHostWrappers.h"
#include "CACFUnknown.h"

class AAX_IEffectParameters;

// The host's GUI interface on a reference-counted object.
class AAX_IEffectGUI : public AAX_IACFEffectGUI, public CACFUnknown
{
public:
    AAX_FORWARD_IACFUNKNOWN

    ACFRESULT InternalQueryInterface (const acfIID& iid, void** out) override;
};

// One instance's editor as the host sees it: connected to the instance on Initialize, given a
// view on SetViewContainer; the derived class builds, attaches and detaches the contents.
class AAX_CEffectGUI : public AAX_IEffectGUI
{
public:
    AAX_CEffectGUI() = default;
    ~AAX_CEffectGUI() override;

    AAX_Result Initialize (IACFUnknown* host) override;
    AAX_Result Uninitialize() override;
    AAX_Result NotificationReceived (AAX_CTypeID, const void*, uint32_t) override     { return AAX_SUCCESS; }
    AAX_Result SetViewContainer (IACFUnknown* viewContainer) override;
    AAX_Result GetViewSize (AAX_Point*) const override                               { return AAX_SUCCESS; }
    AAX_Result Draw (AAX_Rect*) override                                             { return AAX_SUCCESS; }
    AAX_Result TimerWakeup() override                                                { return AAX_SUCCESS; }
    AAX_Result ParameterUpdated (AAX_CParamID) override                              { return AAX_SUCCESS; }
    AAX_Result GetCustomLabel (AAX_EPlugInStrings, AAX_IString*) const override      { return AAX_ERROR_NULL_OBJECT; }
    AAX_Result SetControlHighlightInfo (AAX_CParamID, AAX_CBoolean, AAX_EHighlightColor) override { return AAX_SUCCESS; }

    int32_t GetViewContainerType();
    void* GetViewContainerPtr();
    AAX_IEffectParameters* GetEffectParameters() const noexcept                      { return effectParameters; }
    AAX_IViewContainer* GetViewContainer() const noexcept                            { return viewContainer; }
    AAX_IController* GetController() const noexcept                                  { return controller; }

protected:
    virtual void CreateViewContents() = 0;
    virtual void CreateViewContainer() = 0;
    virtual void DeleteViewContainer() = 0;
    virtual void UpdateAllParameters();

private:
    // Detaches the contents from the current view (while its wrapper still lives), then
    // deletes the wrapper.
    void dropViewContainer();

    AAX_IController* controller = nullptr;
    AAX_IEffectParameters* effectParameters = nullptr;
    AAX_IViewContainer* viewContainer = nullptr;
    AAX_ITransport* transport = nullptr;
};
