#pragma once

#include "platform/vst2/AEffect.h"

class AudioEffectX;

namespace bridge { class LoaderContext; }

// The bridge library's two entries, called by the bridging loader. Both answer the new proxy plug-in (the
// loader hands its effect record to the DAW) or null; neither lets an exception out.
extern "C" {
/** pluginPath: the real plug-in, in any form (made absolute). Null when the calling program is one of
    the DAW-side bridges that must not be bridged again. */
AudioEffectX* beer(audioMasterCallback host, const char* pluginPath, bridge::LoaderContext* context);
/** The real plug-in is named by the bridge library's own file ("Foo.64.so" bridges "Foo.so"). */
AudioEffectX* beer2(audioMasterCallback host, bridge::LoaderContext* context);
}
