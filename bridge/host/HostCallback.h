#pragma once

#include "platform/vst2/AEffect.h"

namespace bridge {

/** The host callback every bridged plug-in is given. It reaches the HostSession kept in the effect's
    second reserved field, else (calls made inside the entry, before the effect record exists) the
    instance being loaded. A call for an instance that no longer lives answers 0; nothing throws out. */
VstIntPtr audioMasterEntry(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                           float opt);

/** The host callback of the analysis run: audioMasterVersion 2400, audioMasterCanDo 1, all else 0. */
VstIntPtr analysisCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                           float opt);

} // namespace bridge
