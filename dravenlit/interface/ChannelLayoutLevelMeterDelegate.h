#pragma once

#include "dravenlit/interface/GenericPluginInterface.h"

#include <cstdint>
#include <functional>

class LevelMeterDisplay;
class LevelSource;

/** Connects a meter's channels to the plug-in's level sources whenever the channel layout changes. Owned by
    the window; owns nothing. Interface thread. */
class ChannelLayoutLevelMeterDelegate : public GenericPluginInterface::ChannelLayoutDelegate {
public:
    /** The plug-in core's level source of a channel and kind, or null. */
    using SourceLookup = std::function<LevelSource*(std::int32_t channel, std::int32_t kind)>;

    /** secondaryKind -1: the meter's secondary layer stays empty. */
    ChannelLayoutLevelMeterDelegate(SourceLookup lookup, std::int32_t primaryKind, LevelMeterDisplay& meter,
                                    std::int32_t secondaryKind = -1);
    void channelLayoutChanged(std::int32_t layout) override;

private:
    SourceLookup sources;
    std::int32_t primary;
    LevelMeterDisplay& display;
    std::int32_t secondary;
};
