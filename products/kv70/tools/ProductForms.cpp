// KV 70's product form and options form as "FRM" records, written through the toolkit's own form writer with
// the kinds and classes the product form binds: framework selectors and switches, a generic control of the
// analysis display's class and a sub-form of the options form's class.
#include "products/kv70/tools/ProductForms.h"

#include <stdexcept>
#include <string>

#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/GenericControl.h"
#include "kv70/toolkit/Controls/LabelControl.h"
#include "kv70/toolkit/Controls/SelectorControl.h"
#include "kv70/toolkit/Controls/SubFormControl.h"
#include "kv70/toolkit/Controls/SwitchControl.h"
#include "kv70/toolkit/Detail/PanelItem.h"
#include "kv70/toolkit/Forms/Form.h"
#include "products/kv70/ProductFormIds.h"

namespace kv70_tools {

namespace {

namespace ids = Zh::VARN96::COMP::forms;
using Vesk::DETAIL::PanelItem;
using Vesk::DETAIL::TextItem;

struct Box {
    std::int32_t left;
    std::int32_t top;
    std::int32_t width;
    std::int32_t height;
};

constexpr std::int32_t kProductWidth = 640;
constexpr std::int32_t kProductHeight = 360;
constexpr std::int32_t kOptionsWidth = 400;
constexpr std::int32_t kOptionsHeight = 128;
constexpr std::uint32_t kPaper = 0xFFE6E3DC;
constexpr std::uint32_t kPanel = 0xFFD6D2C9;
constexpr std::uint32_t kKnobColour = 0xFFCBC6BC;
constexpr std::uint32_t kButtonColour = 0xFFF6F5F2;
/** The display's frame: the analysis view's area, its width a multiple of 4. */
constexpr Box kDisplayBox{4, 200, 400, 128};

// Fonts 1 to 5 as the product form sets them up.
constexpr std::int32_t kTitleFont = 1;
constexpr std::int32_t kDarkFont = 2;
constexpr std::int32_t kSmallFont = 3;
constexpr std::int32_t kValueFont = 4;
constexpr std::int32_t kGreyFont = 5;

Zh::Zbl::String text(const char* ascii) {
    return Zh::Zbl::String::fromAscii(ascii);
}

template <class Kind>
Kind* placed(Kind* control, const char* kind, const char* className, std::int32_t id, Box at) {
    control->setKindName(kind);
    if (className != nullptr) control->setClassName(className);
    control->setId(id);
    control->setRect({at.left, at.top, at.left + at.width, at.top + at.height});
    return control;
}

Vesk::LabelControl* label(std::int32_t id, std::int32_t font, const char* caption, Box at,
                          std::uint32_t paper = kPaper) {
    auto* control = new Vesk::LabelControl;
    control->getItem().setFontId(font, nullptr, 0);
    control->setBackgroundType(PanelItem::kColour);
    control->setBackgroundColour(paper);
    control->setLeftMargin(2);
    control->getItem().setRightMargin(2);
    control->getItem().setVerticalAlignment(TextItem::kCentred);
    control->getItem().setHorizontalAlignment(TextItem::kCentred);
    control->setText(text(caption));
    // Placed last: a label's text fits it to the text.
    return placed(control, Vesk::LabelControl::kindName(), nullptr, id, at);
}

/** A framework selector over [minimum, maximum] in steps (0: continuous), its handle moving over a panel: a
    vertical one's bar (of the tall or the wide knobs), a horizontal one's thumb, or the meters' marker for a
    selector 12 pixels high. */
Vesk::SelectorControl* selector(const char* className, std::int32_t id, Box at, float minimum, float maximum,
                                std::int32_t steps, bool vertical) {
    auto* control = new Vesk::SelectorControl;
    control->setRange(minimum, maximum);
    if (steps > 0) control->setStepCount(steps);
    control->setVertical(vertical);
    control->getBackground().setType(PanelItem::kColour);
    control->getBackground().setColour(kKnobColour);
    // A handle picture sizes its selector across the drag: each is as wide (or high) as the layout's controls.
    const std::int32_t handle = vertical ? (at.width == 84 ? ids::kFaderHandle : ids::kBarHandle)
                                         : (at.height == 12 ? ids::kMeterHandle : ids::kSliderHandle);
    control->setPicture(handle);
    return placed(control, Vesk::SelectorControl::kindName(), className, id, at);
}

Vesk::SelectorControl* knob(std::int32_t id, Box at) {
    return selector("SelectorControlQaln", id, at, 0.0f, 1.0f, 0, true);
}

Vesk::SwitchControl* button(const char* className, std::int32_t id, std::int32_t style, const char* caption,
                            Box at, std::int32_t font = kDarkFont) {
    auto* control = new Vesk::SwitchControl;
    control->setBackgroundType(PanelItem::kColour);
    control->setBackgroundColour(kButtonColour);
    control->setTextFont(font);
    control->setText(text(caption));
    control->getItem().setHorizontalAlignment(TextItem::kCentred);
    control->getItem().setVerticalAlignment(TextItem::kCentred);
    control->setStyle(style);
    return placed(control, Vesk::SwitchControl::kindName(), className, id, at);
}

/** An on/off switch: its face shows the off or the on frame of the switches' picture. */
Vesk::SwitchControl* toggle(const char* className, std::int32_t id, const char* caption, Box at,
                            std::int32_t font = kDarkFont) {
    Vesk::SwitchControl* control =
        button(className, id, Vesk::SwitchControl::kToggleStyle, caption, at, font);
    control->setBackgroundType(PanelItem::kStretchedPicture);
    control->setBackgroundPicture(ids::kSwitchFace);
    return control;
}

Bytes formRecord(Vesk::Form& form) {
    Zh::Zbl::MemoryStream stream;
    stream.storage().openGrowingByFactor(Zh::Zbl::IStorage::kReadWrite, 0, 1.0f);
    if (!form.write(stream)) throw std::runtime_error("a form record did not write");
    const auto length = static_cast<std::size_t>(stream.storage().tell64());
    return Bytes(stream.storage().data(), stream.storage().data() + length);
}

/** Six tall knobs with their labels below on the left, the algorithm, modulation, crossover and mix with the
    mix mode and the meters on the right, and under the knobs the analysis display (or the options form in
    its place) with the length buttons and the two view switches. */
Bytes productForm() {
    Vesk::Form form;
    form.getBackground().setType(PanelItem::kColour);
    form.getBackground().setColour(kPaper);
    form.setSize({kProductWidth, kProductHeight});
    struct Column {
        std::int32_t knob;
        std::int32_t label;
        const char* caption;
    };
    const Column columns[] = {
        {ids::kPredelay, 2, "Predelay"}, {ids::kDepth, 3, "Depth"}, {ids::kIntensity, 4, "Intensity"},
        {ids::kBass, 5, "Bass"},         {ids::kMid, 6, "Mid"},     {ids::kHiCut, 7, "HiCut"}};
    for (std::int32_t i = 0; i < 6; ++i) {
        const std::int32_t left = 4 + 84 * i;
        form.addControl(knob(columns[i].knob, {left, 4, 84, 172}));
        form.addControl(label(columns[i].label, kTitleFont, columns[i].caption, {left, 178, 84, 18}));
    }
    const std::int32_t right = 512;
    const std::int32_t rightWidth = 124;
    form.addControl(
        selector("SelectorControlQaln", ids::kAlgorithm, {right, 4, rightWidth, 24}, 0.0f, 2.0f, 3, false));
    form.addControl(
        selector("SelectorControlQaln", ids::kModulation, {right, 32, rightWidth, 24}, 0.0f, 3.0f, 4, false));
    form.addControl(label(9, kTitleFont, "Modulation", {right, 58, rightWidth, 18}));
    form.addControl(knob(ids::kCrossover, {right, 80, rightWidth, 24}));
    form.addControl(label(8, kTitleFont, "Crossover", {right, 106, rightWidth, 18}));
    form.addControl(knob(ids::kMix, {right, 128, rightWidth, 24}));
    form.addControl(label(10, kTitleFont, "Dry      Wet", {right, 154, rightWidth, 18}));
    form.addControl(toggle("SwitchControlQaln", ids::kMixMode, "Mode", {right, 176, 60, 20}));
    form.addControl(label(ids::kWetMark, kValueFont, "Wet", {right + 64, 176, 60, 20}));
    const std::int32_t meters[] = {ids::kInputLeftMeter, ids::kInputRightMeter, ids::kOutputLeftMeter,
                                   ids::kOutputRightMeter};
    for (std::int32_t i = 0; i < 4; ++i)
        form.addControl(
            selector("SelectorControlQaln", meters[i], {right + 31 * i, 204, 28, 12}, 0.0f, 1.0f, 0, false));
    form.addControl(toggle("SwitchControlQaln", ids::kPeakLeft, "L", {right, 220, 28, 16}, kSmallFont));
    form.addControl(toggle("SwitchControlQaln", ids::kPeakRight, "R", {right + 31, 220, 28, 16}, kSmallFont));

    auto* display = placed(new Vesk::GenericControl, Vesk::GenericControl::kindName(),
                           "RealtimeAudioDisplayControl", ids::kDisplay, kDisplayBox);
    form.addControl(display);
    auto* options = placed(new Vesk::SubFormControl, Vesk::SubFormControl::kindName(), nullptr, ids::kOptions,
                           {kDisplayBox.left, kDisplayBox.top, kOptionsWidth, kOptionsHeight});
    options->setFormClassName("OptionsForm");
    options->setFormId(ids::kOptionsForm);
    form.addControl(options);
    const std::int32_t side = kDisplayBox.left + kDisplayBox.width + 4;
    const std::int32_t release = Vesk::SwitchControl::kOnReleaseStyle;
    form.addControl(button(nullptr, ids::kHalveButton, release, "-", {side, 200, 48, 22}));
    form.addControl(button(nullptr, ids::kDoubleButton, release, "+", {side + 50, 200, 48, 22}));
    form.addControl(label(ids::kLengthLabel, kValueFont, "8", {side, 226, 48, 18}));
    form.addControl(label(ids::kHalfLengthLabel, kGreyFont, "4", {side + 50, 226, 48, 18}));
    form.addControl(label(ids::kAnalysisCaption, kSmallFont, "Length (s)", {side, 248, 98, 18}));
    form.addControl(toggle(nullptr, ids::kAnalysisView, "Analysis", {side, 304, 98, 22}));
    form.addControl(toggle(nullptr, ids::kOptionsView, "Options", {side, 330, 98, 22}));
    return formRecord(form);
}

/** The gains with their labels, the colour switch with its label, and the analysis and quantization
    switches. */
Bytes optionsForm() {
    Vesk::Form form;
    form.getBackground().setType(PanelItem::kColour);
    form.getBackground().setColour(kPanel);
    form.setSize({kOptionsWidth, kOptionsHeight});
    form.addControl(label(ids::kInputLabel, kTitleFont, "Input Gain", {8, 8, 120, 18}, kPanel));
    form.addControl(
        selector("SelectorControlQalnSplitRange", ids::kInput, {8, 28, 120, 24}, 0.0f, 1.0f, 0, false));
    form.addControl(label(ids::kOutputLabel, kTitleFont, "Output Gain", {136, 8, 120, 18}, kPanel));
    form.addControl(
        selector("SelectorControlQalnSplitRange", ids::kOutput, {136, 28, 120, 24}, 0.0f, 1.0f, 0, false));
    form.addControl(label(ids::kColourLabel, kTitleFont, "Reverb Color", {264, 8, 128, 18}, kPanel));
    form.addControl(toggle("SwitchControlQaln", ids::kColour, "Color", {264, 28, 128, 24}));
    form.addControl(toggle("SwitchControlQaln", ids::kAudioAnalysis, "Audio Analysis", {8, 72, 180, 24}));
    form.addControl(
        toggle("SwitchControlQaln", ids::kQuantization, "Quantization Noise", {200, 72, 192, 24}));
    return formRecord(form);
}

} // namespace

std::vector<FormResource> productForms() {
    std::vector<FormResource> made;
    made.push_back({"FRM", ids::kProductForm, productForm()});
    made.push_back({"FRM", ids::kOptionsForm, optionsForm()});
    return made;
}

std::vector<FormFont> productFonts() {
    return {{kTitleFont, 11, 0xFFAF2908},
            {kDarkFont, 11, 0xFF141414},
            {kSmallFont, 9, 0xFF323232},
            {kValueFont, 11, 0xFFFF3D0D},
            {kGreyFont, 11, 0xFF6E6E6E}};
}

} // namespace kv70_tools
