// The loadable module's two entry points; nothing else is exported.
#include "formats/au/AUDispatch.h"
#include "formats/au/JuceAU.h"

extern "C" __attribute__ ((visibility ("default"))) OSStatus DedodorOzideAUEntry (ComponentParameters* params, JuceAU* instance)
{
    return ComponentEntry<JuceAU> (params, instance);
}

extern "C" __attribute__ ((visibility ("default"))) AudioComponentPlugInInterface* DedodorOzideAUFactory (const AudioComponentDescription* description)
{
    return APFactory<AUBaseLookup, JuceAU>::Factory (description);
}
