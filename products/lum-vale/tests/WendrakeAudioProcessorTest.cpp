/*
 * Checks the processor as a host and an editor see it, without preparing it for audio. A changed
 * parameter raises a pending count at once and is announced by its index, as text, when the
 * message queue is pumped. Values are also shown as text with units, written to a binary block and
 * read back; a block is either taken as a whole, with defaults for what it lacks, or it changes
 * nothing.
 */
#include "products/lum-vale/tests/LumValeTesting.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lumvale;
using lumvale::testing::pumpMessages;

// Keeps messages in order of arrival. A log is declared after its processor and so destroyed
// before it, which is why the tests remove it as a listener at the end.
struct MessageLog : juce::ActionListener {
    void actionListenerCallback(const juce::String& message) override { messages.push_back(message.toStdString()); }
    std::vector<std::string> messages;
};

// A snapshot in index order, so two processors or two moments can be compared in one check.
std::vector<float> valuesOf(WendrakeAudioProcessor& p) {
    std::vector<float> v;
    for (int i = 0; i < kParameterCount; ++i)
        v.push_back(p.getParameter(i));
    return v;
}

/** A state in copyXmlToBinary's form holding `xml`. */
juce::MemoryBlock stateOf(const juce::String& xml) {
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(xml), block);
    return block;
}

TEST(WendrakeAudioProcessor, broadcastsTheIndexOfEveryChangeButNotOfAnUnchangedValue) {
    WendrakeAudioProcessor p;
    MessageLog log;
    p.addActionListener(&log);
    p.setParameter(kMicAngle, 0.0f); // its default
    p.setParameter(kLinkInputGains, 1.0f);
    p.setParameter(kLinkInputGains, 1.0f);
    p.setParameter(kParameterCount, 0.3f);
    p.setParameter(-1, 0.3f);
    // The first value equals the default, the second 1 repeats the one before, and the last two
    // indices lie just outside the range, so a single change counts.
    EXPECT_EQ(p.getPendingChanges(), 1);
    pumpMessages();
    EXPECT_EQ(log.messages, std::vector<std::string>{"9"});
    p.removeActionListener(&log);
}

// Automation from another thread reaches the editor on the message thread, once per changed index.
TEST(WendrakeAudioProcessor, tellsChangesMadeOnAnotherThreadFromTheMessageThread) {
    WendrakeAudioProcessor p;
    MessageLog log;
    p.addActionListener(&log);
    std::thread automation([&] {
        p.setParameter(kMicDirectivity, 0.25f);
        p.setParameter(kSourceDistance, 0.5f);
        p.setParameter(kMicDirectivity, 0.75f);
    });
    // Joining first means that the three changes are complete before a message is delivered.
    automation.join();
    EXPECT_EQ(p.getPendingChanges(), 3);
    EXPECT_TRUE(lumvale::testing::pumpUntil([&] { return log.messages.size() >= 2; }, std::chrono::seconds(5)));
    // A surplus message might arrive after the second one, so the queue is emptied before the log
    // is compared.
    pumpMessages();
    // Directivity was set twice and appears once, after the distance, although it was the first to
    // change. The pending count above still has all three.
    EXPECT_EQ(log.messages, (std::vector<std::string>{std::to_string(kSourceDistance), std::to_string(kMicDirectivity)}));
    p.removeActionListener(&log);
}

TEST(WendrakeAudioProcessor, showsValuesWithNineDigitsAndTheUnit) {
    WendrakeAudioProcessor p;
    // A comma-decimal locale must not change the texts.
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because the next setlocale call may overwrite the text behind the pointer.
    const std::string saved = before != nullptr ? before : "C";
    // On a system without this locale the call changes nothing, and the checks below then run in
    // the locale already set.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // Nine significant digits show the stored float itself: 0.1 is held as 0.100000001.
    EXPECT_EQ(p.getParameterText(kSourceDistance), "0.100000001m");
    EXPECT_EQ(p.getParameterText(kMicPairSpacing), "0.349999994m");
    EXPECT_EQ(p.getParameterText(kSourceAngle), juce::String::fromUTF8("0\xc2\xb0"));
    p.setParameter(kMicDirectivity, 0.5f);
    EXPECT_EQ(p.getParameterText(kMicDirectivity), "1");
    p.setParameter(kLeftInputGain, 0.25f);
    // A quarter of the way from -6 to +6 dB is -3.
    EXPECT_EQ(p.getParameterText(kLeftInputGain), "-3dB");
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(p.getParameterText(kParameterCount), "");
    EXPECT_EQ(p.getParameterName(kMicDirectivity), "Mic Directivity [0 , 2]");
    EXPECT_EQ(p.getParameterName(-1), "");
    EXPECT_EQ(WendrakeAudioProcessor::getParameterShortLabel(kSourceAngle), "Main Pan");
    EXPECT_FLOAT_EQ(p.getParameter(kMicPairSpacing), 0.175f);
}

// Nine digits are enough to restore a float exactly, so the values read back are compared without
// a tolerance.
TEST(WendrakeAudioProcessor, writesItsStateAsBinaryXmlAndReadsItBack) {
    WendrakeAudioProcessor written;
    const float values[kParameterCount] = {0.25f, 0.1f, 0.75f, 0.5f, 0.3f, 0.9f, 0.6f, 0.2f, 0.8f, 1.0f};
    for (int i = 0; i < kParameterCount; ++i)
        written.setParameter(i, values[i]);
    juce::MemoryBlock state;
    written.getStateInformation(state);
    ASSERT_GT(state.getSize(), 9u);
    const auto* bytes = static_cast<const unsigned char*>(state.getData());
    // Puts the first four bytes together with the lowest first, whatever the machine's own order.
    // Four bytes of length follow, and the text begins at byte 8.
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24, 0x21324356);
    const std::string text(reinterpret_cast<const char*>(bytes) + 8);
    EXPECT_NE(text.find("<LumValeSettings PluginVersion=\"65537\" SourceDistance=\"0.25\""), std::string::npos)
        << text;
    EXPECT_NE(text.find("MicDirectivity02=\"0.899999976\""), std::string::npos) << text;
    EXPECT_NE(text.find("LinkInputGains=\"1\""), std::string::npos) << text;

    WendrakeAudioProcessor read;
    read.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(valuesOf(read), valuesOf(written));
    // Shows that the state really moved the new processor away from its defaults.
    EXPECT_NE(WendrakeAudioProcessor().getParameter(0), read.getParameter(0));
}

// `catches` names the case in a failure message.
struct StateCase {
    const char* xml;
    bool accepted;
    const char* catches;
};

TEST(WendrakeAudioProcessor, acceptsItsTagsAndVersionsAndRefusesEveryOtherState) {
    constexpr StateCase kCases[] = {
        {"<LumValeSettings PluginVersion=\"65536\" SourceAngle=\"0.25\"/>", true, "the older version"},
        {"<LumValeSettings PluginVersion=\"65538\" SourceAngle=\"0.25\"/>", false, "a newer version"},
        {"<LumValeSettings SourceAngle=\"0.25\"/>", false, "no version"},
        {"<TheValeWenDrakeSettings PluginVersion=\"65537\" SourceAngle=\"0.25\"/>", true, "the legacy tag"},
        {"<lumvalesettings pluginversion=\"65537\" sourceangle=\"0.25\"/>", true, "names in lower case"},
        {"<OtherSettings PluginVersion=\"65537\" SourceAngle=\"0.25\"/>", false, "another tag"},
        {"<LumValeSettings PluginVersion=\"65537\" SourceAngle=\"nan\" MicAngle=\"1e999\"/>", false,
         "a value that is no finite number"},
    };
    for (const StateCase& c : kCases) {
        SCOPED_TRACE(c.catches);
        WendrakeAudioProcessor p;
        // 0.9 is neither the default nor in any of the states, so it tells the outcomes apart: an
        // accepted state resets it to 0.175, a refused one leaves it.
        p.setParameter(kMicPairSpacing, 0.9f);
        const juce::MemoryBlock state = stateOf(c.xml);
        p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        EXPECT_FLOAT_EQ(p.getParameter(kSourceAngle), c.accepted ? 0.25f : 0.5f);
        // A missing attribute reads as the default, not as the present value.
        EXPECT_FLOAT_EQ(p.getParameter(kMicPairSpacing), c.accepted ? 0.175f : 0.9f);
    }
}

// A finite value out of range doesn't spoil the state: -3 becomes 0 and 7.5 becomes 1. NaN and
// infinity, in contrast, have it refused.
TEST(WendrakeAudioProcessor, holdsStateValuesToTheParameterRange) {
    WendrakeAudioProcessor p;
    const juce::MemoryBlock state =
        stateOf("<LumValeSettings PluginVersion=\"65537\" SourceAngle=\"-3\" MicAngle=\"7.5\"/>");
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(p.getParameter(kSourceAngle), 0.0f);
    EXPECT_EQ(p.getParameter(kMicAngle), 1.0f);
}

// The sound state would set the angle to 0.9 while the processor holds 0.3, so accepting any
// damaged copy would show in the comparison.
TEST(WendrakeAudioProcessor, changesNothingForBytesNotInTheBinaryXmlForm) {
    WendrakeAudioProcessor p;
    p.setParameter(kSourceAngle, 0.3f);
    const std::vector<float> before = valuesOf(p);
    juce::MemoryBlock good = stateOf("<LumValeSettings PluginVersion=\"65537\" SourceAngle=\"0.9\"/>");
    std::vector<std::vector<unsigned char>> bad;
    const auto* g = static_cast<const unsigned char*>(good.getData());
    bad.emplace_back(g, g + 8);                                     // the header alone
    bad.emplace_back(g, g + good.getSize()).at(0) ^= 0xFF;          // another magic number
    // The header still announces the full length, which is now more than the bytes that follow.
    auto cut = std::vector<unsigned char>(g, g + good.getSize() - 8); // the text cut short
    bad.push_back(cut);
    const char plain[] = "<LumValeSettings PluginVersion=\"65537\" SourceAngle=\"0.9\"/>";
    bad.emplace_back(plain, plain + sizeof plain);                    // XML without the header
    auto noLength = std::vector<unsigned char>(g, g + good.getSize());
    // Bytes 4 to 7 hold the text's length; zero there claims an empty text although the XML is
    // present.
    std::memset(noLength.data() + 4, 0, 4);
    bad.push_back(noLength);
    for (auto& bytes : bad) {
        p.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(valuesOf(p), before) << bytes.size();
    }
    // The size is not zero here, so the null pointer itself must be noticed before a byte is read.
    p.setStateInformation(nullptr, 12);
    EXPECT_EQ(valuesOf(p), before);
}

} // namespace
