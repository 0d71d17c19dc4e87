#include "bridge/host/HostCallback.h"

#include "bridge/host/HostSession.h"

namespace bridge {

VstIntPtr audioMasterEntry(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                           float opt) {
    try {
        HostSession* session = nullptr;
        if (effect != nullptr && effect->resvd2 != 0) {
            session = reinterpret_cast<HostSession*>(effect->resvd2);
            if (!HostSession::isLive(session)) return 0;
        } else {
            session = HostSession::callbackTarget();
        }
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
