#pragma once

#include "kv70/engine/CMarlintAmpRoom.h"

namespace Zh::VARN96::DSP {

/** The model factory: a room holding the generated model for one exact sample rate and model type. The
    rate is supported when it is one of the eight model rates; a type outside 0..7 (as unsigned), or one
    this engine has no model for, leaves the room empty. Only model type 6, the reverb, has models. Built
    while processing is stopped; construction inflates the model's tables and throws std::bad_alloc when
    memory is exhausted. */
class CMarlintAmpRoomNative : public virtual CMarlintAmpRoom {
public:
    static constexpr int kReverbModelType = 6;
    static constexpr int kModelTypes = 8;
    static constexpr int kParameterBitWidth = 32;

    CMarlintAmpRoomNative(int sampleRate, int modelType);
};

} // namespace Zh::VARN96::DSP
