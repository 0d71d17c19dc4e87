#include "bridge/host/HostCallback.h"

#include "bridge/host/HostSession.h"

namespace bridge {

VstIntPtr audioMasterEntry(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                           float opt) {
    try {
        // The plug-in's own threads call at any time: the instance is held until the call has left it.
        const HostSession::CallbackScope scope(effect);
        HostSession* session = scope.session();
        return session != nullptr ? session->hostCallback(effect, opcode, index, value, ptr, opt) : 0;
    } catch (...) {
        return 0;
    }
}

VstIntPtr analysisCallback(AEffect* /*effect*/, VstInt32 opcode, VstInt32 /*index*/, VstIntPtr /*value*/,
                           void* /*ptr*/, float /*opt*/) {
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterCanDo:
        return 1;
    default:
        return 0;
    }
}

} // namespace bridge
