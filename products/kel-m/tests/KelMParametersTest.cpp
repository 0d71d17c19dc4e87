/*
 * Checks the plug-in's parameter table on its own: a small owner takes the registrations, and the
 * fixture builds and initialises the table on it before each test body runs. Expected rows for
 * bands, globals and side chains are laid out by index and compared with what was registered.
 * Further tests follow values into display text, back from typed text, out to listeners and
 * through the warp behind Threshold. The last fixture places bands and checks how placement, mode,
 * resolution and sample rate decide passes, kernel sizes and latency. Cases within one test share
 * one table, so the placement and size loops clear the bands first.
 */
#include "products/kel-m/KelMParameters.h"

#include "dravenlit/plugin/GenericPluginBase.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using Kind = AbstractPluginParameter::Kind;

/** Stands in for the plug-in core or the processor: numbers groups by name (from 1; 0 is no group) and
   records every change notice. */
class TableOwner : public GenericPluginBase {
public:
    TableOwner() : GenericPluginBase(1) {}

    void beginChange() override {}
    void endChange() override {}
    // Keeps only the index. The order and number of entries are enough to tell whether building
    // the table sent a notice.
    void parameterChanged(int index, float, std::int32_t) override { changedIndices.push_back(index); }
    void allChanged() override {}
    // Gives the same name the same id however often it is asked for, by a linear search and an
    // append when the name is new. With an empty list "Band 1" gets id 1, the next new name 2, and
    // "Band 1" again 1. The insert's result replaces the old iterator, which the growing vector
    // may have made invalid.
    int unitIdForName(const std::string& name) override {
        auto found = std::find(groupNames.begin(), groupNames.end(), name);
        if (found == groupNames.end()) found = groupNames.insert(groupNames.end(), name);
        return static_cast<int>(found - groupNames.begin()) + 1;
    }

    // Goes the way back from a parameter to its group name through the unit id of its owner. Id 0
    // becomes an empty string, which is how the expected rows write "no group"; at() throws for an
    // id that unitIdForName did not hand out.
    std::string groupOf(const AbstractPluginParameter& parameter) const {
        const int id = parameter.owner().unitId();
        return id == 0 ? std::string{} : groupNames.at(static_cast<std::size_t>(id - 1));
    }

    // The position plus 1 is the group's id, so entries are appended and not moved or removed.
    std::vector<std::string> groupNames;
    std::vector<int> changedIndices;
};

/** A table built and initialised as plug-in and processor do it. */
class KelMParametersTest : public ::testing::Test {
protected:
    // Construction and initialisation are two separate steps, and both have run before a test body
    // starts; a test that wants the untouched state can therefore read it straight away.
    KelMParametersTest() : table(owner) { table.initializeParameters(); }

    AbstractPluginParameter& at(int index) {
        AbstractPluginParameter* found = owner.parameter(index);
        EXPECT_NE(found, nullptr) << "index " << index;
        return *found;
    }
    EQParameterSet& band(int b) {
        // Checked, so that the optimiser sees no path through a null set.
        EQParameterSet* set = table.bandSets.set(b);
        // GoogleTest reports the exception as a failure of the running test, so a wrong band
        // number ends that test instead of reading through a null pointer.
        if (set == nullptr) throw std::out_of_range("no such band");
        return *set;
    }

    // Declared before the table, which is constructed with a reference to it: members are built in
    // this order and destroyed in reverse, so the owner outlives the table. Swapping the two lines
    // would hand the table an owner not yet built.
    TableOwner owner;
    KelMParameters table;
};

/** Everything the host, the presets and the interface read of one parameter but its index, name and group.
    names: the entry names joined by commas, null for a continuous parameter or one shown as its number. */
struct Facts {
    Kind kind;
    float minimum;
    float maximum;
    float defaultValue;
    // Empty for indexed parameters too, since unitOf gives an empty string for whatever is not a
    // FloatPluginParameter.
    const char* unit;
    bool isAutomatable;
    const char* names;
    bool hasHelp;
};

// One expected parameter in full. An empty group stands for unit id 0.
struct ParameterRow {
    int index;
    std::string name;
    std::string group;
    Facts facts;
};

/** One of the 13 parameters of every band. */
struct BandRow {
    // Starts with a blank, because it is appended directly to "Band 1", "Band 2" and so on.
    const char* suffix;
    // False for Solo alone, whose name carries the band but whose unit id is 0.
    bool isInGroup;
    Facts facts;
};

// Frequency is held as log2 of Hz, so a step of 1.0 is an octave: log2(1000) = 9.965784 and
// log2(2000) = 10.965784.
constexpr float kLog2Of10 = 3.321928f;
constexpr float kLog2Of30000 = 14.872675f;
constexpr float kLog2Of1000 = 9.965784f;

// The position in this array is the parameter's offset within its band, so the order is part of
// what is tested. Threshold is row 6 and Q row 7, which puts them at 6 and 7 for the first band
// and at 19 and 20 for the second. A row put in the middle would move each later offset.
const BandRow kBandRows[] = {
    {" Used", true, {Kind::indexed, 0, 1, 0, "", true, "Unused,Used", false}},
    {" Enabled", true, {Kind::indexed, 0, 1, 1, "", true, "Disabled,Enabled", true}},
    {" Frequency", true, {Kind::continuous, kLog2Of10, kLog2Of30000, kLog2Of1000, "Hz", true, nullptr, true}},
    {" Gain", true, {Kind::continuous, -30, 30, 0, "dB", true, nullptr, true}},
    {" Dynamic Range", true, {Kind::continuous, -30, 30, 0, "dB", true, nullptr, true}},
    {" Dynamics Enabled",
     true,
     {Kind::indexed, 0, 1, 1, "", true, "Dynamics Disabled,Dynamics Enabled", true}},
    {" Threshold", true, {Kind::continuous, 0, 1, 1, "", true, nullptr, true}},
    {" Q", true, {Kind::continuous, 0, 1, 0.5f, "", true, nullptr, true}},
    {" Shape",
     true,
     {Kind::indexed, 0, 8, 0, "", true,
      "Bell,Low Shelf,Low Cut,High Shelf,High Cut,Notch,Band Pass,Tilt Shelf,Flat Tilt", true}},
    {" Slope",
     true,
     {Kind::indexed, 0, 9, 1, "", true,
      "6 dB/oct,12 dB/oct,18 dB/oct,24 dB/oct,30 dB/oct,36 dB/oct,48 dB/oct,72 dB/oct,96 dB/oct,Brickwall",
      true}},
    {" Stereo Placement", true, {Kind::indexed, 0, 4, 2, "", true, "Left,Right,Stereo,Mid,Side", true}},
    {" Speakers",
     true,
     {Kind::indexed, 0, 10, 1, "", true,
      "All Speakers,All (excl. LFE),LFE,Center,L/R (Front),Lc/Rc (Front Center),Lss/Rss (Surround Side),"
      "Ls/Rs (Surround),Lsr/Rsr (Surround Rear),Cs or S (Center Surround),Lts/Rts (Top Surround)",
      false}},
    {" Solo", false, {Kind::indexed, 0, 1, 0, "", false, "Disabled,Enabled", false}},
};

// The indices are written out rather than counted, so that a parameter added or dropped in the
// table shows up as a mismatch. They start at 312 = 24 bands times 13 and run without a gap to
// 333.
const ParameterRow kGlobalRows[] = {
    {312,
     "Processing Mode",
     "",
     {Kind::indexed, 0, 2, 0, "", false, "Zero Latency,Natural Phase,Linear Phase", true}},
    {313,
     "Processing Resolution",
     "",
     {Kind::indexed, 0, 4, 1, "", false, "Low,Medium,High,Very High,Maximum", true}},
    {314, "Gain Scale", "", {Kind::continuous, 0, 2, 1, "%", true, nullptr, true}},
    {315, "Output Level", "", {Kind::continuous, -1, 1, 0, "dB", true, nullptr, true}},
    {316, "Output Pan", "", {Kind::continuous, -1, 1, 0, "", true, nullptr, true}},
    {317, "Output Pan Mode", "", {Kind::indexed, 0, 1, 0, "", true, "Left/Right,Mid/Side", true}},
    {318, "Bypass", "", {Kind::indexed, 0, 1, 0, "", true, "Not Bypassed,Bypassed", true}},
    {319, "Output Invert Phase", "", {Kind::indexed, 0, 1, 0, "", true, "Normal,Inverted", true}},
    {320, "Auto Gain", "", {Kind::indexed, 0, 1, 0, "", true, "Off,On", true}},
    {321,
     "Analyzer Show Pre-Processing",
     "Analyzer",
     {Kind::indexed, 0, 1, 1, "", false, "Disabled,Enabled", true}},
    {322,
     "Analyzer Show Post-Processing",
     "Analyzer",
     {Kind::indexed, 0, 1, 1, "", false, "Disabled,Enabled", true}},
    {323,
     "Analyzer External Spectrum",
     "Analyzer",
     {Kind::indexed, -2, 65536, -1, "", false, nullptr, false}},
    {324, "Analyzer Range", "Analyzer", {Kind::indexed, 0, 2, 1, "", false, "60 dB,90 dB,120 dB", true}},
    {325,
     "Analyzer Resolution",
     "Analyzer",
     {Kind::indexed, 0, 3, 2, "", false, "Low,Medium,High,Maximum", true}},
    {326,
     "Analyzer Speed",
     "Analyzer",
     {Kind::indexed, 0, 4, 2, "", false, "Very Slow,Slow,Medium,Fast,Very Fast", true}},
    {327,
     "Analyzer Tilt",
     "Analyzer",
     {Kind::indexed, 0, 4, 3, "", false, "0 dB/oct,1.5 dB/oct,3 dB/oct,4.5 dB/oct,6 dB/oct", true}},
    {328, "Analyzer Freeze", "Analyzer", {Kind::indexed, 0, 1, 0, "", false, "Off,On", true}},
    {329,
     "Analyzer Show Collisions",
     "Analyzer",
     {Kind::indexed, 0, 1, 1, "", false, "Disabled,Enabled", true}},
    {330, "Spectrum Grab", "Analyzer", {Kind::indexed, 0, 1, 1, "", false, "Disabled,Enabled", true}},
    {331, "Display Range", "", {Kind::indexed, 0, 3, 2, "", false, "3 dB,6 dB,12 dB,30 dB", true}},
    {332, "Receive Midi", "", {Kind::indexed, 0, 1, 0, "", true, "Enabled,Disabled", false}},
    {333, "Solo Gain", "", {Kind::continuous, -20, 20, 0, "", false, nullptr, false}},
};

// Builds the expected row of offset k in band b, both from 0, while names count bands from 1. For
// b = 4 and k = 2 the index is 13 * 4 + 2 = 54, the name "Band 5 Frequency" and the group "Band
// 5"; for k = 12, Solo, the group is empty.
ParameterRow bandParameterRow(int b, int k) {
    const BandRow& r = kBandRows[k];
    const std::string group = "Band " + std::to_string(b + 1);
    return {13 * b + k, group + r.suffix, r.isInGroup ? group : "", r.facts};
}

// The side chain switches follow the globals instead of sitting with the other 13 of their band,
// yet they share its group. Band index 23 gives 334 + 23 = 357, the last index of the table.
ParameterRow externalSideChainRow(int b) {
    const std::string group = "Band " + std::to_string(b + 1);
    return {
        334 + b, group + " External Side Chain", group, {Kind::indexed, 0, 1, 0, "", true, "Off,On", true}};
}

// The unit text belongs to the formatting of continuous parameters. The cast yields null for other
// kinds, which then compare equal to the "" in their rows.
std::string unitOf(const AbstractPluginParameter& parameter) {
    const auto* continuous = dynamic_cast<const FloatPluginParameter*>(&parameter);
    return continuous == nullptr ? std::string{} : continuous->formatting().unitText;
}

// Asks for the display text of each whole number from minimum to maximum, both included, and joins
// the answers with commas. A range of 0 to 2 gives three names, as in "Low,Medium,High". It is
// called just for rows that list names, so the range of -2 to 65536 of the external spectrum is
// not walked.
std::string entryNamesOf(const AbstractPluginParameter& parameter) {
    std::string joined;
    for (int i = static_cast<int>(parameter.minimum()); i <= static_cast<int>(parameter.maximum()); ++i)
        joined += (joined.empty() ? "" : ",") + parameter.displayText(static_cast<float>(i));
    return joined;
}

// The log2 constants are rounded to six decimals, and floats between 8 and 16 lie about 1e-6
// apart, so an exact comparison could fail on rounding alone.
constexpr float kRangeTolerance = 1e-5f;

// Puts the expected rows together in three runs, 24 * 13 = 312 for the bands, 22 globals and 24
// side chains, and compares each with the parameter registered at its index.
TEST_F(KelMParametersTest, registersEveryParameterAsTheTableGivesIt) {
    std::vector<ParameterRow> rows;
    for (int b = 0; b < KelMParameters::kBandCount; ++b)
        for (int k = 0; k < KelMParameters::kBandParameterCount; ++k)
            rows.push_back(bandParameterRow(b, k));
    rows.insert(rows.end(), std::begin(kGlobalRows), std::end(kGlobalRows));
    for (int b = 0; b < KelMParameters::kBandCount; ++b)
        rows.push_back(externalSideChainRow(b));

    // An assertion, not an expectation: with a wrong count the test ends here, before the loop
    // looks up indices that may not exist.
    ASSERT_EQ(owner.parameterCount(), 358);
    for (const ParameterRow& row : rows) {
        SCOPED_TRACE(row.name);
        const AbstractPluginParameter& p = at(row.index);
        EXPECT_EQ(p.index(), row.index);
        EXPECT_EQ(p.name(), row.name);
        EXPECT_EQ(p.hostName(), row.name);
        EXPECT_EQ(owner.groupOf(p), row.group);
        const Facts& f = row.facts;
        EXPECT_EQ(p.kind(), f.kind);
        EXPECT_NEAR(p.minimum(), f.minimum, kRangeTolerance);
        EXPECT_NEAR(p.maximum(), f.maximum, kRangeTolerance);
        EXPECT_NEAR(p.defaultValue(), f.defaultValue, kRangeTolerance);
        // An exact comparison, since nothing has set a value yet and both sides should hold the
        // very same float.
        EXPECT_EQ(p.value(), p.defaultValue());
        EXPECT_EQ(unitOf(p), f.unit);
        EXPECT_EQ(p.isAutomatable(), f.isAutomatable);
        EXPECT_EQ(!p.helpText().empty(), f.hasHelp);
        // Three cases meet here. A row with names must show exactly these entries; an indexed row
        // without names, which is External Spectrum alone, must be numeric; a continuous row
        // without names is not checked further.
        if (f.names != nullptr) {
            EXPECT_FALSE(p.isNumeric());
            EXPECT_EQ(entryNamesOf(p), f.names);
        } else if (f.kind == Kind::indexed) {
            EXPECT_TRUE(p.isNumeric());
        }
    }
}

// The fixture has already built and initialised the table, so a notice sent by either step would
// have left its index in the owner's list.
TEST_F(KelMParametersTest, buildsAndInitialisesWithoutAnyChangeNotice) {
    EXPECT_TRUE(owner.changedIndices.empty());
}

// Compares addresses, not names: the index helper must lead to the same object that the table's
// member refers to. The registration test ties the numbers to names, this one ties the named
// constants to members, so both together catch two parameters that were swapped.
TEST_F(KelMParametersTest, namedIndicesLeadToTheirParameters) {
    struct Named {
        int index;
        const AbstractPluginParameter* parameter;
    };
    using K = KelMParameters;
    const Named named[] = {
        {K::bandParameterIndex(0, K::kBandUsed), &band(0).used},
        {K::bandParameterIndex(4, K::kBandFrequency), &band(4).frequency},
        {K::bandParameterIndex(4, K::kBandThreshold), &band(4).threshold},
        {K::bandParameterIndex(4, K::kBandQ), &band(4).q},
        {K::bandParameterIndex(4, K::kBandShape), &band(4).shape},
        {K::bandParameterIndex(23, K::kBandSolo), &band(23).solo},
        {K::kProcessingMode, &table.processingMode},
        {K::kProcessingResolution, &table.processingResolution},
        {K::kGainScale, &table.gainScale},
        {K::kOutputLevel, &table.outputLevel},
        {K::kOutputPan, &table.outputPan},
        {K::kOutputPanMode, &table.outputPanMode},
        {K::kBypass, &table.bypass},
        {K::kOutputInvertPhase, &table.outputInvertPhase},
        {K::kAutoGain, &table.autoGain},
        {K::kAnalyzerShowPreProcessing, &table.analyzer.showPreProcessing},
        {K::kAnalyzerExternalSpectrum, &table.analyzer.externalSpectrum},
        {K::kSpectrumGrab, &table.analyzer.spectrumGrab},
        {K::kDisplayRange, &table.displayRange},
        {K::kReceiveMidi, &table.receiveMidi},
        {K::kSoloGain, &table.soloGain},
        {K::externalSideChainIndex(2), &table.extensionSets.set(2)->externalSideChain},
        {K::externalSideChainIndex(23), &table.extensionSets.set(23)->externalSideChain},
    };
    for (const Named& n : named) {
        SCOPED_TRACE(n.parameter->name());
        EXPECT_EQ(owner.parameter(n.index), n.parameter);
    }
}

TEST_F(KelMParametersTest, configuresItsOwner) {
    EXPECT_EQ(owner.flags, 0xEE);
    EXPECT_EQ(owner.recordedAudioSources, 3);
    EXPECT_EQ(owner.levelSourcesPerChannel, 1);
    EXPECT_EQ(owner.extraLevelSources, 48);
    EXPECT_EQ(owner.spectrumSources, 48);
    // Pointers to the very objects registered at 332, Receive Midi, and 318, Bypass.
    EXPECT_EQ(owner.midiStateParameter, owner.parameter(332));
    EXPECT_EQ(owner.bypassParameter, owner.parameter(318));
}

// A band registers 13 parameters with the owner but its set lists 12. Solo sits at index 12 for
// the first band and is missing from the set, so whatever walks the sets, such as appendParameters
// with its 24 * 12 = 288 entries, passes it by.
TEST_F(KelMParametersTest, keepsSoloOutOfItsBandSet) {
    EQParameterSet& first = band(0);
    ASSERT_EQ(first.parameterCount(), 12);
    for (int i = 0; i < first.parameterCount(); ++i)
        EXPECT_NE(first.parameter(i), &first.solo);
    EXPECT_EQ(owner.parameter(12), &first.solo);
    std::vector<AbstractPluginParameter*> collected;
    table.bandSets.appendParameters(collected);
    EXPECT_EQ(collected.size(), 24u * 12u);
    EXPECT_EQ(std::count(collected.begin(), collected.end(), &first.solo), 0);

    // Both are moved off their default of 0 first, so that the reset has something to undo: gain
    // goes from 6 back to 0, while solo stays at 1.
    first.solo.setValue(1, 0);
    first.gain.setValue(6, 0);
    table.bandSets.resetToDefaults();
    EXPECT_EQ(first.solo.value(), 1.0f) << "resetting the bands ends no solo";
    EXPECT_EQ(first.gain.value(), 0.0f);
}

// Index 334 + 4 is the side chain switch of band 5 and 13 * 4 + 3 = 55 its Gain. They belong to
// different sets, yet both ask for the group "Band 5" and so must get one id.
TEST_F(KelMParametersTest, groupsABandsExtensionWithItsBand) {
    EXPECT_EQ(at(334 + 4).owner().unitId(), at(13 * 4 + 3).owner().unitId());
    EXPECT_NE(at(334 + 4).owner().unitId(), at(334 + 5).owner().unitId());
    EXPECT_EQ(owner.groupNames.size(), 25u) << "24 bands and the analyser, each registered once";
}

// The class follows the current value, 7 when enabled and 8 when disabled. Switching back to 1
// shows that the answer is worked out anew and does not stick.
TEST_F(KelMParametersTest, answersTheBandEnabledStateClass) {
    EQParameterSet::BandEnabledParameter& enabled = band(2).enabled;
    EXPECT_EQ(enabled.stateClass(), 7);
    enabled.setValue(0, 0);
    EXPECT_EQ(enabled.stateClass(), 8);
    enabled.setValue(1, 0);
    EXPECT_EQ(enabled.stateClass(), 7);
}

// The index of a shape in the list and the prototype shape it stands for are separate things,
// joined by this table. The names even cross over: Low Cut, index 2, is a HighPass, and High Cut,
// index 4, a LowPass.
TEST_F(KelMParametersTest, mapsEachShapeIndexToItsPrototypeShapeAndStateClass) {
    struct ShapeCase {
        int index;
        AnalogFilterPrototype::Shape shape;
        int stateClass;
    };
    // Only the two cuts and the notch have a state class of their own, 5, 3 and 6; the other six
    // shapes share 1.
    const ShapeCase cases[] = {
        {0, AnalogFilterPrototype::Bell, 1},     {1, AnalogFilterPrototype::LowShelfCentred, 1},
        {2, AnalogFilterPrototype::HighPass, 5}, {3, AnalogFilterPrototype::HighShelfCentred, 1},
        {4, AnalogFilterPrototype::LowPass, 3},  {5, AnalogFilterPrototype::Notch, 6},
        {6, AnalogFilterPrototype::BandPass, 1}, {7, AnalogFilterPrototype::TiltShelf, 1},
        {8, AnalogFilterPrototype::FlatTilt, 1},
    };
    EQParameterSet::ShapeParameter& shape = band(0).shape;
    EXPECT_EQ(shape.entry(), AnalogFilterPrototype::Bell);
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(shape.displayText(static_cast<float>(c.index)));
        shape.setValue(static_cast<float>(c.index), 0);
        EXPECT_EQ(shape.entry(), c.shape);
        EXPECT_EQ(shape.value(), static_cast<float>(c.index));
        EXPECT_EQ(shape.stateClass(), c.stateClass);
    }
}

// The value is in the parameter's own range, not the host's range of 0 to 1.
struct TextCase {
    int index;
    float value;
    const char* text;
};

// The text is asked for at a given value, without setting the parameter. Threshold is warped
// before it is shown: 0.1 becomes 0.2, and -90 + 0.2 * 90 = -72 dB; its top end reads "Auto"
// instead of a level. Q runs on a logarithmic scale from 0.025 to 40, so its middle is the root of
// 0.025 * 40, which is 1. Output Level is 36 dB times the value down to -0.6, hence -21.6 dB
// there.
TEST_F(KelMParametersTest, showsValuesAsTheTableFormatsThem) {
    const TextCase cases[] = {
        {2, kLog2Of1000, "1000.0 Hz"},
        {2, 8.78136f, "440.00 Hz"},
        {2, kLog2Of30000, "30000 Hz"},
        {3, 6.0f, "+6.00 dB"},
        {3, 0.0f, "0.00 dB"},
        {4, -30.0f, "-30.00 dB"},
        {6, 1.0f, "Auto"},
        {6, 0.0f, "-90.0 dB"},
        {6, 0.1f, "-72.0 dB"},
        {6, 0.2f, "-48.0 dB"},
        {7, 0.0f, "0.025"},
        {7, 0.5f, "1.000"},
        {7, 1.0f, "40.00"},
        {8, 4.0f, "High Cut"},
        {9, 9.0f, "Brickwall"},
        {314, 1.0f, "100.0%"},
        {314, 0.5f, "50.00%"},
        {315, 1.0f, "+36.00 dB"},
        {315, 0.0f, "0.00 dB"},
        {315, -0.6f, "-21.60 dB"},
        {315, -1.0f, "-INF dB"},
        {323, -1.0f, "-1"},
        {332, 0.0f, "Enabled"},
        {333, 1.5f, "1.500"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(at(c.index).name() + " at " + std::to_string(c.value));
        EXPECT_EQ(at(c.index).displayText(c.value), c.text);
    }
}

// Typed text takes the display's way backwards. "A4" is read as 440 Hz, log2 of which is 8.78136,
// and "Q: 2" gives ln(80) / ln(1600) = 0.59395. For Output Level, "-6" lies on the straight part,
// -6 / 36 = -0.16667. "-30" lies below the knee: a gain of 0.031623 is 0.38019 of the 0.083176 at
// the knee, the root of that is 0.61659, and 0.61659 * 0.4 - 1 = -0.75336.
TEST_F(KelMParametersTest, readsTypedValuesBackThroughTheDisplayChain) {
    struct ParseCase {
        int index;
        const char* text;
        float value;
    };
    const ParseCase cases[] = {
        {2, "2 kHz", 10.965784f},  {2, "A4", 8.78136f},       {3, "-6 dB", -6.0f}, {6, "-72", 0.1f},
        {6, "-48", 0.2f},          {7, "Q: 2", 0.5939508f},   {7, "40", 1.0f},     {314, "50", 0.5f},
        {315, "-6", -0.16666667f}, {315, "-30", -0.7533627f}, {315, "36", 1.0f},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(at(c.index).name() + " typed " + c.text);
        float value = 0.0f;
        // A refused text ends the test here, so the 0 that value starts with is not mistaken for a
        // parsed result.
        ASSERT_TRUE(at(c.index).parseText(c.text, value));
        EXPECT_NEAR(value, c.value, 1e-4f);
    }
}

/** What a processing target receives from a parameter. */
class ReceivedValue : public ValueAssignable<float> {
public:
    void setValue(const float& value, const void*) override { received = value; }
    // NaN is near no number, so a notice that does not arrive fails the comparison. Starting at 0
    // would let the case that expects silence pass without one.
    float received = std::numeric_limits<float>::quiet_NaN();
};

// Listeners get a mapped value, which may differ from both the parameter's value and its text.
// Output Level 1 means +36 dB and arrives as 10^(36 / 20) = 63.0957. At the knee, -0.6, it is
// 0.083176, and at -0.8, half the remaining way to -1, the quadratic part leaves a quarter of
// that, 0.020794.
TEST_F(KelMParametersTest, handsTheProcessingTheMappedValue) {
    struct TargetCase {
        FloatPluginParameter* parameter;
        float value;
        float received;
        const char* catches;
    };
    const TargetCase cases[] = {
        {&table.outputLevel, 1.0f, 63.095734f,
         "Output Level reaches the processing as a linear gain (+36 dB)"},
        {&table.outputLevel, 0.0f, 1.0f, "the middle of Output Level is unity"},
        {&table.outputLevel, -0.6f, 0.08317638f, "the knee of the level curve at -21.6 dB"},
        {&table.outputLevel, -0.8f, 0.020794094f, "below the knee the curve is quadratic"},
        {&table.outputLevel, -1.0f, 0.0f, "the bottom is silence"},
        {&band(0).threshold, 0.2f, -48.0f, "Threshold reaches the processing in dB"},
        {&band(0).q, 0.0f, 0.025f, "Q reaches the processing as the Q value"},
        {&band(0).frequency, kLog2Of1000, kLog2Of1000, "Frequency travels as log2 Hz"},
        {&table.gainScale, 2.0f, 2.0f, "Gain Scale travels unscaled; only its text is in percent"},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.catches);
        ReceivedValue target;
        c.parameter->addListener(target);
        c.parameter->notifyListeners(c.value);
        // The target is local to this round of the loop, so it must be taken off before it goes
        // out of scope; otherwise the parameter would keep a reference to a dead object into the
        // next case.
        c.parameter->removeListener(target);
        // A relative part for large values and an absolute one for zero: about 6.3e-4 is allowed
        // at 63.0957 but just 1e-6 at 0.
        EXPECT_NEAR(target.received, c.received, std::fabs(c.received) * 1e-5f + 1e-6f);
    }
}

// The curve is straight between (0, 0), (0.1, 0.2), (0.2, 0.466667) and (1, 1). Halfway between
// the middle points, at 0.15, it gives 0.2 + 0.133333 = 0.333333, and at 0.6 it gives 0.466667 +
// 0.266667 = 0.733333.
TEST(KelMParametersWarp, followsItsFourPointsAndClampsOutside) {
    struct WarpCase {
        float x;
        float warped;
    };
    const WarpCase cases[] = {
        {-0.5f, 0.0f},     {0.0f, 0.0f},      {0.05f, 0.1f}, {0.1f, 0.2f}, {0.15f, 0.333333f},
        {0.2f, 0.466667f}, {0.6f, 0.733333f}, {1.0f, 1.0f},  {2.0f, 1.0f},
    };
    for (const WarpCase& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(piecewiseWarp(c.x), c.warped, 1e-5f);
        // The way back is checked inside the range alone: -0.5 and 0 both warp to 0, so a clamped
        // result no longer tells which x it came from.
        if (c.x >= 0.0f && c.x <= 1.0f) {
            EXPECT_NEAR(piecewiseUnwarp(c.warped), c.x, 1e-5f);
        }
    }
    // NaN must come out as a plain 0 in both directions, not be passed on.
    EXPECT_EQ(piecewiseWarp(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(piecewiseUnwarp(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(piecewiseUnwarp(2.0f), 1.0f);
}

// The same curve laid over -90 to 0 dB: -81 dB is 9 / 90 = 0.1 of the way, which warps to 0.2,
// that is -72 dB. Unlike piecewiseWarp, which clamps, levels at or below the floor come back as
// they are, so -120 stays -120 and is not raised to -90.
TEST(KelMParametersWarp, sharesTheThresholdScaleWithTheMeters) {
    EXPECT_NEAR(thresholdMeterWarp(-81.0f), -72.0f, 1e-3f);
    EXPECT_NEAR(thresholdMeterWarp(-72.0f), -48.0f, 1e-3f);
    EXPECT_NEAR(thresholdMeterWarp(0.0f), 0.0f, 1e-3f);
    EXPECT_NEAR(thresholdMeterUnwarp(-48.0f), -72.0f, 1e-3f);
    EXPECT_EQ(thresholdMeterWarp(-90.0f), -90.0f) << "the floor and below pass unchanged";
    EXPECT_EQ(thresholdMeterWarp(-120.0f), -120.0f);
    EXPECT_EQ(thresholdMeterUnwarp(-120.0f), -120.0f);
}

// The band counts from 0. A setting may also name an unused band, to show that its placement is
// ignored.
struct BandSetting {
    int band;
    StereoPlacement placement;
    bool isUsed;
};

/** A table whose bands are placed as given; every other band unused. */
class KelMParametersSizesTest : public KelMParametersTest {
protected:
    // Touches just the bands listed. Callers that go through several cases must first set the
    // others to unused, or bands of the previous case would still count.
    void place(const std::vector<BandSetting>& settings) {
        for (const BandSetting& s : settings) {
            band(s.band).stereoPlacement.setValue(static_cast<float>(s.placement), 0);
            band(s.band).used.setValue(s.isUsed ? 1.0f : 0.0f, 0);
        }
    }
};

// Stereo bands have no group of their own: they join Mid/Side when that is the only other kind in
// use, and Left/Right otherwise. One Left, one Mid and two Stereo bands therefore count as 1 and 1
// + 2 = 3. Two passes are needed when both counts are above 0, and one pass remains even with no
// band in use.
TEST_F(KelMParametersSizesTest, countsPlacementGroupsOverTheUsedBands) {
    struct PlacementCase {
        std::vector<BandSetting> bands;
        int midSide;
        int leftRight;
        int passes;
        const char* catches;
    };
    using P = StereoPlacement;
    const PlacementCase cases[] = {
        {{}, 0, 0, 1, "no band used is one pass"},
        {{{0, P::stereo, true}, {5, P::stereo, true}}, 0, 2, 1, "Stereo bands alone count as Left/Right"},
        {{{0, P::mid, true}, {1, P::stereo, true}, {2, P::stereo, true}},
         3,
         0,
         1,
         "Stereo bands join Mid/Side when only Mid/Side bands are there"},
        {{{0, P::left, true}, {1, P::mid, true}, {2, P::stereo, true}, {3, P::stereo, true}},
         1,
         3,
         2,
         "Left and Mid bands make two passes whatever the Stereo bands"},
        {{{0, P::right, true}, {23, P::side, true}}, 1, 1, 2, "Right and Side count as the two groups"},
        {{{0, P::left, false}, {1, P::mid, true}}, 1, 0, 1, "an unused band counts for nothing"},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.catches);
        for (int b = 0; b < KelMParameters::kBandCount; ++b) {
            band(b).used.setValue(0, 0);
            // Index 2 is Stereo, the default placement.
            band(b).stereoPlacement.setValue(2, 0);
        }
        place(c.bands);
        // Starts at a count that cannot occur, so that an expected 0 has to be written by the call
        // and is not just left over.
        int midSide = -1;
        int leftRight = -1;
        table.countPlacementGroups(midSide, leftRight);
        EXPECT_EQ(midSide, c.midSide);
        EXPECT_EQ(leftRight, c.leftRight);
        EXPECT_EQ(table.placementPasses(), c.passes);
    }
}

// In each case with a latency it is the first partition plus half the kernel, times the number of
// passes: 64 + 256 = 320 for Natural Phase, 1024 + 4096 = 5120 for Linear Phase at Medium. In
// Linear Phase both sizes grow with the rate as a multiple of 48 kHz, rounded and then taken up to
// a power of two: 144 kHz gives 3, hence 4, and 4096 + 16384 = 20480.
TEST_F(KelMParametersSizesTest, sizesTheConvolutionAndItsLatencyByModeResolutionAndRate) {
    struct SizeCase {
        ProcessingMode mode;
        ProcessingResolution resolution;
        float sampleRate;
        bool hasBothGroups;
        int kernelLength;
        int firstPartition;
        int latency;
        const char* catches;
    };
    using M = ProcessingMode;
    using R = ProcessingResolution;
    // Rates that are no usable number must still give finite sizes. Infinity is held at a multiple
    // of 1024, which makes the largest latency 2 * (1048576 + 67108864) = 136314880, well within
    // 32 bits.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const SizeCase cases[] = {
        {M::zeroLatency, R::medium, 44100, true, 0, 0, 0, "Zero Latency has no latency"},
        {M::naturalPhase, R::medium, 44100, false, 512, 64, 320, "Natural Phase, one pass"},
        {M::naturalPhase, R::medium, 96000, true, 512, 64, 640, "Natural Phase, two passes, any rate"},
        {M::linearPhase, R::medium, 44100, false, 8192, 1024, 5120, "Linear Phase at 44.1 kHz, one pass"},
        {M::linearPhase, R::medium, 44100, true, 8192, 1024, 10240, "two passes double the latency"},
        {M::linearPhase, R::medium, 96000, false, 16384, 2048, 10240, "96 kHz doubles the sizes"},
        {M::linearPhase, R::medium, 144000, false, 32768, 4096, 20480, "three multiples round up to four"},
        {M::linearPhase, R::medium, 176400, false, 32768, 4096, 20480, "176.4 kHz rounds to four multiples"},
        {M::linearPhase, R::medium, 22050, false, 8192, 1024, 5120, "below 24 kHz the multiple is 1, not 0"},
        {M::linearPhase, R::low, 48000, false, 4096, 1024, 3072, "Low"},
        {M::linearPhase, R::high, 48000, false, 16384, 1024, 9216, "High"},
        {M::linearPhase, R::veryHigh, 48000, false, 32768, 1024, 17408, "Very High"},
        {M::linearPhase, R::maximum, 48000, false, 131072, 1024, 66560, "Maximum is four times Very High"},
        {M::linearPhase, R::medium, nan, false, 8192, 1024, 5120, "a NaN rate counts as 48 kHz"},
        {M::linearPhase, R::medium, -44100, false, 8192, 1024, 5120, "a negative rate counts as 48 kHz"},
        {M::linearPhase, R::maximum, infinity, true, 1024 * 131072, 1024 * 1024,
         2 * (1024 * 1024 + 1024 * 65536), "an absurd rate is held so that no size overflows"},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.catches);
        table.processingMode.setValue(static_cast<float>(c.mode), 0);
        table.processingResolution.setValue(static_cast<float>(c.resolution), 0);
        for (int b = 0; b < KelMParameters::kBandCount; ++b)
            band(b).used.setValue(0, 0);
        // One Left and one Side band put a band into each group, which is the smallest setting
        // that needs two passes.
        if (c.hasBothGroups) place({{0, StereoPlacement::left, true}, {1, StereoPlacement::side, true}});
        EXPECT_EQ(table.kernelLength(c.sampleRate), c.kernelLength);
        EXPECT_EQ(table.firstPartitionSize(c.sampleRate), c.firstPartition);
        EXPECT_EQ(table.latency(c.sampleRate), c.latency);
    }
}

} // namespace
