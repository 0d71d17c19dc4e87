/*
 * Mixes two inputs into two outputs, each the sum of one delayed and scaled copy of either input,
 * and cross-fades when a parameter changes. setParameter stores the value atomically and raises
 * pendingChanges; between fades processPiece sees the count, has computeTargetSettings derive new
 * settings, and blends from current to target. prepareToPlay must have supplied scratch memory and
 * delay lines before processBlock does any work. Listeners hear of a change by an action message
 * carrying the parameter's index, sent at once on the message thread or marked as a bit for
 * sendMarkedChanges.
 */
#include "products/lum-vale/WendrakeAudioProcessor.h"

#include "products/lum-vale/CDrimmJUILookAndFeel.h"
#include "products/lum-vale/WendrakeAudioProcessorEditor.h"

#include "platform/juce/JuceMessageThread.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <optional>

using namespace lumvale;

namespace {

constexpr const char* kProductName = "Lum Vale";
constexpr const char* kStateTag = "LumValeSettings";
constexpr const char* kLegacyStateTag = "TheValeWenDrakeSettings";
constexpr const char* kVersionAttribute = "PluginVersion";

bool validIndex(int index) { return index >= 0 && index < kParameterCount; }

/** "%.9g" in the classic locale, whatever the process's locale is. */
juce::String nineDigits(double value) {
    // Nine significant digits tell any two floats apart: 0.1f is written as 0.100000001. A long
    // result such as -1.23456789e-300 takes 16 characters, so 32 leave ample room.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9);
    // to_chars writes no terminating zero, so the length comes from the end pointer.
    return juce::String(text, static_cast<std::size_t>(result.ptr - text));
}

/** The name with every character of " <>/&[]().,:;" removed, as the state's tag and attributes are formed. */
juce::String xmlName(const juce::String& text) { return text.removeCharacters(" <>/&[]().,:;"); }

/** The attribute's value, found without regard to case; nullopt when the element has none of that name. */
std::optional<juce::String> attributeIgnoringCase(const juce::XmlElement& element, const juce::String& name) {
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (element.getAttributeName(i).equalsIgnoreCase(name))
            return element.getAttributeValue(i);
    return std::nullopt;
}

} // namespace

WendrakeAudioProcessor::WendrakeAudioProcessor() {
    for (int i = 0; i < kParameterCount; ++i) {
        parameters[static_cast<std::size_t>(i)] = defaultNormalised(i);
        snapshot[static_cast<std::size_t>(i)] = defaultNormalised(i);
    }
    static_assert(kParameterCount <= 32, "one bit of markedChanges per parameter");
    // A third of a 100 ms cross-fade: the editor follows automation as closely as it could see it.
    constexpr int kCourierMilliseconds = 30;
    if (juce::MessageManager::existsAndIsCurrentThread())
        messageThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // A JUCE timer needs a message manager to run its callback, so none is started without one.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        courier.startTimer(kCourierMilliseconds);
}

WendrakeAudioProcessor::~WendrakeAudioProcessor() { courier.stopTimer(); }

const juce::String WendrakeAudioProcessor::getName() const { return kProductName; }

const juce::String WendrakeAudioProcessor::getInputChannelName(int channelIndex) const {
    return juce::String(channelIndex + 1);
}

const juce::String WendrakeAudioProcessor::getOutputChannelName(int channelIndex) const {
    return juce::String(channelIndex + 1);
}

juce::AudioProcessorEditor* WendrakeAudioProcessor::createEditor() {
    return new WendrakeAudioProcessorEditor(*this);
}

const juce::String WendrakeAudioProcessor::getParameterName(int index) {
    return validIndex(index) ? juce::String::fromUTF8(kParameters[static_cast<std::size_t>(index)].name)
                             : juce::String();
}

float WendrakeAudioProcessor::getParameter(int index) {
    return validIndex(index) ? parameters[static_cast<std::size_t>(index)].load(std::memory_order_relaxed) : 0.0f;
}

const juce::String WendrakeAudioProcessor::getParameterText(int index) {
    if (!validIndex(index))
        return {};
    return nineDigits(static_cast<double>(shownValue(index, getParameter(index)))) + getParameterUnit(index);
}

juce::String WendrakeAudioProcessor::getParameterShortLabel(int index) {
    return validIndex(index) ? juce::String::fromUTF8(kParameters[static_cast<std::size_t>(index)].shortLabel)
                             : juce::String();
}

juce::String WendrakeAudioProcessor::getParameterUnit(int index) {
    return validIndex(index) ? juce::String::fromUTF8(kParameters[static_cast<std::size_t>(index)].unit)
                             : juce::String();
}

// The value is stored before the count is raised with release order, so a thread that sees the new
// count through an acquire load also sees the value.
void WendrakeAudioProcessor::setParameter(int index, float value) {
    if (!validIndex(index))
        return;
    auto& stored = parameters[static_cast<std::size_t>(index)];
    // A repeated value stops here: it starts no fade and sends no message.
    if (stored.exchange(value, std::memory_order_relaxed) == value)
        return;
    pendingChanges.fetch_add(1, std::memory_order_release);
    // Posting a message allocates, so other threads, the audio thread among them, only set a bit.
    // Several changes of one parameter before the next collection become one message.
    if (std::this_thread::get_id() == messageThread.load(std::memory_order_relaxed))
        sendActionMessage(juce::String(index));
    else
        markedChanges.fetch_or(1u << index, std::memory_order_release);
}

void WendrakeAudioProcessor::sendMarkedChanges() {
    // The caller is recorded as the message thread, and setParameter then sends directly from it;
    // calling this from an audio thread would make that thread post messages.
    messageThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // Reading and clearing are one atomic step, so a bit set meanwhile stays for the next call.
    // With bits 2 and 5 set, marked is 36 and the loop sends 2, then 5.
    std::uint32_t marked = markedChanges.exchange(0, std::memory_order_acquire);
    for (int index = 0; marked != 0; ++index, marked >>= 1)
        if ((marked & 1u) != 0)
            sendActionMessage(juce::String(index));
}

void WendrakeAudioProcessor::getStateInformation(juce::MemoryBlock& destination) {
    // "Lum ValeSettings" loses its space and becomes kStateTag, which setStateInformation looks
    // for. Attributes follow the parameter names, so a renamed parameter is not found in states
    // saved earlier and loads as its default.
    juce::XmlElement state(xmlName(juce::String(kProductName) + "Settings"));
    state.setAttribute(kVersionAttribute, kPluginVersion);
    for (int i = 0; i < kParameterCount; ++i)
        state.setAttribute(xmlName(getParameterName(i)), nineDigits(static_cast<double>(getParameter(i))));
    copyXmlToBinary(state, destination);
}

// Loads all or nothing: the values are gathered and checked first, so a refused state leaves the
// parameters as they were.
void WendrakeAudioProcessor::setStateInformation(const void* data, int sizeInBytes) {
    if (data == nullptr || sizeInBytes <= 0)
        return;
    // JUCE's reader takes what a cut state still holds; only whole text with its terminating zero is taken.
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Eight header bytes and a terminating zero are the least that can be read; this also keeps
    // the unsigned subtraction of 8 below from wrapping.
    if (sizeInBytes < 9)
        return;
    // The length is little-endian and is built byte by byte, whatever the machine's byte order or
    // the data's alignment. In a block of 100 bytes, 91 is the largest length accepted, with the
    // zero at byte 99.
    const std::uint32_t textLength = static_cast<std::uint32_t>(bytes[4]) | static_cast<std::uint32_t>(bytes[5]) << 8 |
                                     static_cast<std::uint32_t>(bytes[6]) << 16 |
                                     static_cast<std::uint32_t>(bytes[7]) << 24;
    if (textLength >= static_cast<std::uint32_t>(sizeInBytes) - 8 || bytes[8 + textLength] != 0)
        return;
    const std::unique_ptr<juce::XmlElement> state = getXmlFromBinary(data, sizeInBytes);
    if (state == nullptr)
        return;
    if (!state->getTagName().equalsIgnoreCase(kStateTag) && !state->getTagName().equalsIgnoreCase(kLegacyStateTag))
        return;
    const int version = attributeIgnoringCase(*state, kVersionAttribute).value_or("0").getIntValue();
    if (version != kPluginVersion && version != kOlderPluginVersion)
        return;
    std::array<float, kParameterCount> values{};
    for (int i = 0; i < kParameterCount; ++i) {
        const auto text = attributeIgnoringCase(*state, xmlName(getParameterName(i)));
        const double value = text ? text->getDoubleValue() : static_cast<double>(defaultNormalised(i));
        // A value that is not a number refuses the whole state; the others are held to the parameter range,
        // so that no state can put a value outside 0 to 1 into the audio.
        if (!std::isfinite(value))
            return;
        values[static_cast<std::size_t>(i)] = static_cast<float>(std::clamp(value, 0.0, 1.0));
    }
    for (int i = 0; i < kParameterCount; ++i)
        setParameterNotifyingHost(i, values[static_cast<std::size_t>(i)]);
}

// Must run before processBlock has any effect. If either scratch allocation fails, scratchSize is
// 0 and processBlock leaves its buffer untouched.
void WendrakeAudioProcessor::prepareToPlay(double sampleRate, int expectedBlockSize) {
    const std::int32_t block = std::max(expectedBlockSize, 1);
    for (auto& samples : scratch)
        samples.reset(new (std::nothrow) float[static_cast<std::size_t>(block)]());
    scratchSize = scratch[0] != nullptr && scratch[1] != nullptr ? block : 0;
    const auto maxDelay = static_cast<std::int32_t>(kRingHeadroomSeconds * sampleRate) + 1;
    for (auto& ring : delayLines) {
        ring.setBlockSize(block);
        ring.setMaxDelay(maxDelay);
        ring.clear();
    }
    // Set before computeTargetSettings, which works the settings out for this rate.
    preparedRate = sampleRate;
    fadeLength = static_cast<std::int32_t>(sampleRate * static_cast<double>(kFadeSeconds));
    computeTargetSettings();
    // computeTargetSettings has just begun a fade. Copying target and moving the position to the
    // end cancels it, so playback starts on the present settings instead of blending from old
    // ones.
    current = target;
    fadePosition = fadeLength;
}

void WendrakeAudioProcessor::releaseResources() {
    for (auto& samples : scratch)
        samples.reset();
    scratchSize = 0;
    for (auto& ring : delayLines)
        ring.release();
    fadeLength = fadePosition = 0;
    current = target = PathSettings{};
}

// Works from one fixed copy of the parameters and starts a fade. Called in the middle of a fade,
// it would drop the blend reached so far and the sound would jump.
void WendrakeAudioProcessor::computeTargetSettings() {
    pendingChanges.store(appliedChanges, std::memory_order_relaxed);
    for (int i = 0; i < kParameterCount; ++i)
        snapshot[static_cast<std::size_t>(i)] = parameters[static_cast<std::size_t>(i)].load(std::memory_order_acquire);
    target = computePathSettings(snapshot, preparedRate);
    fadePosition = 0;
}

// With 512 frames prepared, a block of 1200 is handled as 512, 512 and 176.
void WendrakeAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) {
    if (buffer.getNumChannels() < 2 || scratchSize <= 0)
        return;
    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);
    const std::int32_t frames = buffer.getNumSamples();
    // A host block longer than the prepared size goes in pieces of that size: scratch and rings hold no more.
    for (std::int32_t at = 0; at < frames; at += scratchSize)
        processPiece(left + at, right + at, std::min(scratchSize, frames - at));
}

void WendrakeAudioProcessor::processPiece(float* left, float* right, std::int32_t n) {
    // A change that arrives during a fade waits for its end; the next piece then takes up
    // everything changed by that time.
    if (pendingChanges.load(std::memory_order_acquire) != appliedChanges && fadePosition == fadeLength)
        computeTargetSettings();

    float* channels[2] = {left, right};
    const float inputGains[2] = {current.inputGainLeft, current.inputGainRight};
    for (int i = 0; i < 2; ++i) {
        if (inputGains[i] == 0.0f)
            std::fill_n(channels[i], n, 0.0f);
        else if (inputGains[i] != 1.0f)
            for (std::int32_t s = 0; s < n; ++s)
                channels[i][s] *= inputGains[i];
        delayLines[static_cast<std::size_t>(2 * i)].write(channels[i], n);
        delayLines[static_cast<std::size_t>(2 * i + 1)].write(channels[i], n);
    }

    float* const block0 = scratch[0].get();
    float* const block1 = scratch[1].get();
    for (int j = 0; j < 2; ++j) {
        const auto k0 = static_cast<std::size_t>(j);
        const auto k1 = static_cast<std::size_t>(2 + j);
        delayLines[k0].read(current.delay[k0], block0, n);
        delayLines[k1].read(current.delay[k1], block1, n);
        const float g0 = current.gain[k0];
        const float g1 = current.gain[k1];
        float* out = channels[j];
        for (std::int32_t s = 0; s < n; ++s)
            out[s] = block0[s] * g0 + block1[s] * g1;
    }

    // The channels already hold the current mix, so scratch is free for the target's. With a
    // fadeLength of 4410 and pieces of 512, w runs from 0 to about 0.116 in the first piece; the
    // ninth passes the end, where w is held at 1 and the position is set back to 4410.
    if (fadePosition != fadeLength) {
        const float step = 1.0f / static_cast<float>(fadeLength);
        for (int j = 0; j < 2; ++j) {
            const auto k0 = static_cast<std::size_t>(j);
            const auto k1 = static_cast<std::size_t>(2 + j);
            delayLines[k0].read(target.delay[k0], block0, n);
            delayLines[k1].read(target.delay[k1], block1, n);
            const float g0 = target.gain[k0];
            const float g1 = target.gain[k1];
            float* out = channels[j];
            for (std::int32_t s = 0; s < n; ++s) {
                const float w = std::min(static_cast<float>(fadePosition + s) * step, 1.0f);
                out[s] = (1.0f - w) * out[s] + w * (block0[s] * g0 + block1[s] * g1);
            }
        }
        fadePosition += n;
        if (fadePosition >= fadeLength) {
            current = target;
            fadePosition = fadeLength;
        }
    }
    // The lines advance only after both mixes, because a fade reads the same piece twice.
    for (auto& ring : delayLines)
        ring.advance(n);
}

juce::AudioProcessor* createPluginFilter() {
    static int installedFor = -1;
    const int generation = platform::JuceMessageThread::generation();
    // The default look is installed once per generation of the message thread, not once per
    // instance.
    if (installedFor != generation) {
        juce::LookAndFeel::setDefaultLookAndFeel(&CDrimmJUILookAndFeel::instance());
        installedFor = generation;
    }
    return new (std::nothrow) WendrakeAudioProcessor();
}
