/*
 * Connects a level meter's channels to their sources when the channel layout changes, through a
 * lookup by channel and source kind.
 */
#include "dravenlit/interface/ChannelLayoutLevelMeterDelegate.h"

#include "dravenlit/dsp/SpeakerSets.h"
#include "dravenlit/interface/LevelMeterDisplay.h"

#include <utility>

ChannelLayoutLevelMeterDelegate::ChannelLayoutLevelMeterDelegate(SourceLookup lookup, std::int32_t primaryKind,
                                                                 LevelMeterDisplay& meter, std::int32_t secondaryKind)
    : sources(std::move(lookup)), primary(primaryKind), display(meter), secondary(secondaryKind) {}

void ChannelLayoutLevelMeterDelegate::channelLayoutChanged(std::int32_t layout) {
    // A layout index outside the table counts as zero channels, so the loop hands null to every
    // channel.
    const std::int32_t count = layout >= 0 && layout < chl::kLayoutCount ? chl::kLayoutChannelCounts[layout] : 0;
    for (std::int32_t c = 0; c < LevelMeterDisplay::kChannels; ++c) {
        const bool used = c < count && sources;
        display.setSource(c, used ? sources(c, primary) : nullptr);
        // -1 means no second source per channel; the display's second sources are then left alone.
        if (secondary != -1) display.setSource(c, used ? sources(c, secondary) : nullptr, true);
    }
    display.channelLayout.set(layout);
}
