/*
 * Builds the equaliser's window and keeps it in step with the plug-in. On the host's idle call
 * APluginEditor passes the plug-in's values to the form, and UpdateControls compares them with
 * what is shown and with the active one of two comparison slots, redrawing only the differences.
 * User actions go the other way, as automated parameter changes, and most of the display follows
 * when the values come back. The response chart is drawn from ResponseCurves, whose sections are
 * marked as parameters change. The window exists only between open and close.
 */
#include "products/tessa-4/TessaEditor.h"

#include "platform/vcl/Shell.h"
#include "products/tessa-4/TessaPlugin.h"
#include "products/tessa-4/TessaArtwork.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

using namespace tessa4;

namespace {

constexpr int kPointerImage = 0;
constexpr int kKnobImage = 1;
constexpr int kChassisImage = 2;
constexpr int kSelectorRightImage = 3;
constexpr int kSelectorLeftImage = 4;
constexpr int kGreenImage = 5;
constexpr int kRedImage = 6;
constexpr int kShown = 255;
constexpr int kHidden = 0;
constexpr int kMeterPixels = 80;
// It lies outside the 0 to 1 range, so a slot entry set to it differs from whatever value
// UpdateControls compares it with.
constexpr double kUnsetSlotValue = 2.0; // no parameter can have it
constexpr vcl::Colour kLabelBackground = 0x111111;
constexpr vcl::Colour kLabelText = 0xFFFFE1; // clInfoBk
constexpr float kDefaultMeterLevel = 1e-20f;

struct KnobPlace {
    int left, top;
};
// By per-channel index k.
constexpr KnobPlace kKnobPlaces[TPluginEditorWindow::kKnobs] = {
    {96, 214}, {166, 214}, {236, 214}, {306, 214}, {376, 214}, {553, 214}, {26, 303},
    {96, 303}, {166, 303}, {236, 303}, {306, 303}, {376, 303}, {446, 303}, {26, 392},
    {96, 392}, {166, 392}, {236, 392}, {306, 392}, {376, 392}, {446, 392}};

// rfind with start 0 can match only at the beginning, so an address further inside the text does
// not count. The comparison is case-sensitive.
bool isWebAddress(const std::string& address) {
    return address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0;
}

// Five characters are the least that leave a name before ".pdf", and they also keep size() - 4
// from wrapping round. The error_code form of is_regular_file makes a missing or unreadable path
// give false instead of an exception.
bool isManualFile(const std::string& path) {
    if (path.size() < 5) return false;
    std::string ending = path.substr(path.size() - 4);
    std::transform(ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return std::tolower(c); });
    std::error_code error;
    return ending == ".pdf" && std::filesystem::is_regular_file(path, error);
}

// The meter's dark cover, at its full height. UpdateMeter shortens it from below as the level
// rises.
vcl::Image darkMeter() {
    vcl::Image image;
    image.width = 10;
    image.height = kMeterPixels;
    image.pixels.assign(static_cast<std::size_t>(image.width * image.height), 0x202022);
    return image;
}

// Gives at most five characters. The limits come first, so the held peak's starting value of -100
// reads "-oo"; values from 0 up get a space where a negative one has its sign.
std::string peakText(double db) {
    if (db < -99.0) return "-oo";
    if (db > 99.0) return "99+";
    std::string text = fixedText(db, 2, 2);
    if (db >= 0.0) text = " " + text;
    return text.substr(0, 5);
}

} // namespace

TPluginEditorWindow::TPluginEditorWindow(APlugin* owner) : TForm(kWidth, kHeight), plugin(owner) {
    Caption = "Vostrand Tessa-4";
    Color = 0xC0C0C0;
    fillImageList(DIBImageList1);

    auto& chassis = make<vcl::TDIBImage>();
    chassis.setBounds(0, 0, kWidth, kHeight);
    chassis.imageList = &DIBImageList1;
    chassis.imageIndex = kChassisImage;

    auto picture = [&](int left, int top, int width, int height, int imageIndex, int tag) -> vcl::TDIBImage& {
        auto& image = make<vcl::TDIBImage>();
        image.setBounds(left, top, width, height);
        image.imageList = &DIBImageList1;
        image.imageIndex = imageIndex;
        image.Tag = tag;
        return image;
    };

    // The loop index is three things at once: the knob's place, its Tag and the left channel's
    // parameter index. The right channel's parameter is k + kKnobs.
    for (int k = 0; k < kKnobs; ++k) {
        auto& dial = make<vcl::TDIBDial>();
        dial.setBounds(kKnobPlaces[k].left, kKnobPlaces[k].top, 49, 49);
        dial.imageList = &DIBImageList1;
        dial.knobIndex = kKnobImage;
        dial.pointerIndex = kPointerImage;
        dial.pointerRadius = 20;
        dial.startAngle = 210.0;
        dial.angleRange = 300.0;
        dial.SmallChange = 100;
        dial.PageSize = k == 2 ? 5 : 100;
        dial.Tag = k;
        dial.OnChange = [this](vcl::TDIBDial& sender) { KnobControlChange(sender); };
        // The capture of dial by reference outlasts the loop pass, since dial is itself a
        // reference to the control that make created.
        dial.OnMouseDown = [this, &dial](vcl::TControl&, vcl::TMouseButton button, vcl::TShiftState shift, int, int) {
            if (button == vcl::TMouseButton::mbLeft) ControlMouseDown(dial, shift);
        };
        dials[static_cast<std::size_t>(k)] = &dial;
        auto& label = make<vcl::TLabel>();
        label.setBounds(kKnobPlaces[k].left + 8, kKnobPlaces[k].top + 63, 32, 14);
        label.fontName = "Arial";
        label.fontHeight = 11;
        label.fontColour = kLabelText;
        label.background = kLabelBackground;
        labels[static_cast<std::size_t>(k)] = &label;
    }

    // The Tag of a Parameter picture becomes the knobs' mode: 0 moves both channels and keeps
    // their difference, 1 the left only, 2 the right only, 3 sets both to the same value.
    for (int i = 0; i < 4; ++i) {
        parameterImages[static_cast<std::size_t>(i)] = &picture(531, 351 + 12 * i, 30, 10, kSelectorRightImage, i);
        parameterImages[static_cast<std::size_t>(i)]->OnClick = [this](vcl::TControl& c) { ParameterClick(c.Tag); };
        eqTypes[static_cast<std::size_t>(i)] = &picture(531, 421 + 12 * i, 30, 10, kSelectorRightImage, i);
        eqTypes[static_cast<std::size_t>(i)]->OnClick = [this](vcl::TControl& c) { EQTypeClick(c.Tag); };
    }
    for (int i = 0; i < 5; ++i) {
        lowSlopes[static_cast<std::size_t>(i)] = &picture(16, 229 + 12 * i, 30, 10, kSelectorRightImage, i);
        lowSlopes[static_cast<std::size_t>(i)]->OnClick = [this](vcl::TControl& c) { LowSlopeClick(c.Tag); };
        highSlopes[static_cast<std::size_t>(i)] = &picture(474, 229 + 12 * i, 30, 10, kSelectorLeftImage, i);
        highSlopes[static_cast<std::size_t>(i)]->OnClick = [this](vcl::TControl& c) { HighSlopeClick(c.Tag); };
    }
    // A switch's Tag is its parameter index, which SwitchClick uses directly. UpdateButton goes
    // back from parameter to picture by index - kLowShelf, so this array has to follow the order
    // of the parameters.
    switches[0] = &picture(74, 214, 13, 13, kGreenImage, kLowShelf);
    switches[1] = &picture(434, 214, 13, 13, kGreenImage, kHighShelf);
    const int switchLefts[5] = {136, 206, 276, 346, 416};
    for (int i = 0; i < 5; ++i)
        switches[static_cast<std::size_t>(2 + i)] = &picture(switchLefts[i], 194, 13, 13, kRedImage, kOn1 + i);
    for (auto* s : switches)
        s->OnClick = [this](vcl::TControl& c) { SwitchClick(c.Tag); };
    ABcompare = &picture(535, 313, 13, 13, kGreenImage, 0);
    ABcompare->OnClick = [this](vcl::TControl&) { ABcompareClick(); };
    AisB = &picture(571, 313, 13, 13, kRedImage, 0);
    AisB->OnClick = [this](vcl::TControl&) { AisBClick(); };
    RecallSwitch = &picture(607, 313, 13, 13, kRedImage, 0);
    RecallSwitch->OnClick = [this](vcl::TControl&) { RecallSwitchClick(); };
    Reset = &picture(491, 194, 13, 13, kRedImage, 0);
    Reset->OnClick = [this](vcl::TControl&) { ResetClick(); };
    // The buttons that act once light only while pressed: at rest they show the chassis.
    for (auto* button : {AisB, RecallSwitch, Reset})
        button->Opacity = kHidden;

    // An index of -1 selects nothing from the image list. The meters get a picture of their own
    // below; the logo and the manual remain as areas that take clicks.
    MeterL = &picture(591, 88, 10, kMeterPixels, -1, 0);
    MeterR = &picture(604, 88, 10, kMeterPixels, -1, 0);
    MeterL->picture = MeterR->picture = darkMeter();
    MeterLabel = &make<vcl::TLabel>();
    MeterLabel->setBounds(578, 70, 27, 12);
    MeterLabel->fontName = "Arial";
    MeterLabel->fontHeight = 9;
    MeterLabel->fontColour = 0xFFFFFF;
    MeterLabel->AutoSize = true;
    MeterLabel->OnClick = [this](vcl::TControl&) { MeterLabelClick(); };
    Logo = &picture(12, 6, 105, 48, -1, 0);
    Logo->isHandCursor = true;
    Logo->OnClick = [this](vcl::TControl&) { LogoClick(); };
    UsersManual = &picture(528, 10, 40, 40, -1, 0);
    UsersManual->isHandCursor = true;
    UsersManual->OnClick = [this](vcl::TControl&) { UsersManualClick(); };

    Chart1 = &make<vcl::TChart>();
    Chart1->setBounds(14, 68, 550, 106);
    Chart1->BackColor = 0x111111;
    Chart1->BottomAxis.Logarithmic = true;
    Chart1->BottomAxis.Automatic = false;
    Chart1->BottomAxis.SetMinMax(10.0, 20000.0);
    Chart1->BottomAxis.gridColour = 0x5A5A5A;
    Chart1->BottomAxis.minorGridColour = 0x3C3C3C;
    Chart1->BottomAxis.MinorTickCount = 8;
    Chart1->LeftAxis.Automatic = false;
    Chart1->LeftAxis.SetMinMax(-20.1, 20.1);
    Chart1->LeftAxis.Increment = 1.0;
    Chart1->LeftAxis.gridColour = 0x464646;
    Chart1->LeftAxis.minorGridColour = 0x282828;
    Chart1->axisFontName = "Arial";
    Chart1->axisFontHeight = 9;
    // Zooming in and undoing it share one handler, because either changes the visible frequencies
    // and the curves have to be worked out again for them.
    Chart1->OnZoom = [this](vcl::TChart&) { Chart1Zoom(); };
    Chart1->OnUndoZoom = [this](vcl::TChart&) { Chart1Zoom(); };
    auto& left = Chart1->addSeries();
    left.Title = "Left";
    left.SeriesColor = 0x00C800;
    auto& right = Chart1->addSeries();
    right.Title = "Right";
    right.SeriesColor = 0xFF0000;
    for (int s = 0; s < 2; ++s)
        Chart1->series(s).setCapacity(ResponseCurves::kPoints);
    DisplayScale = &make<vcl::TLabel>();
    DisplayScale->setBounds(14 + 26, 68 - 1, 60, 13);
    DisplayScale->fontName = "MS Sans Serif";
    DisplayScale->fontHeight = 11;
    DisplayScale->fontColour = 0xFFFFFF;
    DisplayScale->AutoSize = true;
    DisplayScale->setCaption("Fixed Scale");
    // The Tag is the scale's state, read by AutoScaleClick: 0 for fixed limits, 1 while the axis
    // scales itself.
    DisplayScale->Tag = 0;
    DisplayScale->OnClick = [this](vcl::TControl&) { AutoScaleClick(); };

    // FormCreate.
    ResetResponse();
    // Slot 0 is active first and takes the plug-in's values at the first UpdateControls. Slot 1
    // holds program 0's factory values until AisBClick or a later UpdateControls overwrites them.
    slot = 0;
    slots[0].fill(0.0f);
    for (int i = 0; i < kParameterCount; ++i)
        slots[1][static_cast<std::size_t>(i)] = factoryValue(0, i);
    ABcompare->Opacity = kHidden;
    for (int k = 0; k < kKnobs; ++k)
        UpdateEditBox(k, 0.0);
    mode = 0;
    showOne(parameterImages, 4, 0);
    for (int i = kLowShelf; i <= kEqType; ++i)
        UpdateButton(i);
}

// Finds a control by name, the number after a group's prefix being its index there. "RecallSwitch"
// does not fall into the "Switch" group, since a prefix counts only at the start. A name that
// matches nothing gives the manual's area.
vcl::TDIBImage& TPluginEditorWindow::image(const std::string& name) {
    auto pick = [&](const std::array<vcl::TDIBImage*, 5>& group, const std::string& prefix) -> vcl::TDIBImage* {
        if (name.rfind(prefix, 0) != 0) return nullptr;
        return group[static_cast<std::size_t>(std::stoi(name.substr(prefix.size())))];
    };
    if (auto* i = pick(parameterImages, "Parameter")) return *i;
    if (auto* i = pick(lowSlopes, "LowSlope")) return *i;
    if (auto* i = pick(highSlopes, "HighSlope")) return *i;
    if (auto* i = pick(eqTypes, "EQType")) return *i;
    if (name.rfind("Switch", 0) == 0) return *switches[static_cast<std::size_t>(std::stoi(name.substr(6)))];
    if (name == "ABcompare") return *ABcompare;
    if (name == "AisB") return *AisB;
    if (name == "RecallSwitch") return *RecallSwitch;
    if (name == "Reset") return *Reset;
    if (name == "Meter_L") return *MeterL;
    if (name == "Meter_R") return *MeterR;
    if (name == "Logo") return *Logo;
    return *UsersManual;
}

// The count is separate from the array because the parameter and type groups fill only four of the
// five places.
void TPluginEditorWindow::showOne(std::array<vcl::TDIBImage*, 5>& group, int count, int shown) {
    for (int i = 0; i < count; ++i)
        group[static_cast<std::size_t>(i)]->setOpacity(i == shown ? kShown : kHidden);
}

// The first and last bands' Q knobs are read as shelf values while their shelf is on. That comes
// from the active slot, so the text is right only once the slot has the current switch.
std::string TPluginEditorWindow::editBoxText(int k, double v) const {
    const bool isShelf = (k == kQ1 && activeSlot()[kLowShelf] > 0.5f) || (k == kQ1 + 4 && activeSlot()[kHighShelf] > 0.5f);
    std::string text = fixedText(unitValue(k, v, isShelf), 5, 3);
    // A separator in the fifth place has no digit after it within the field: "1234." becomes "1234
    // ".
    if (text.size() >= 5 && (text[4] == '.' || text[4] == ',')) text[4] = ' ';
    return text;
}

void TPluginEditorWindow::UpdateEditBox(int k, double v) { labels[static_cast<std::size_t>(k)]->setCaption(editBoxText(k, v)); }

void TPluginEditorWindow::UpdateKnob(int k, double v) {
    vcl::TDIBDial& dial = *dials[static_cast<std::size_t>(k)];
    // Moving the dial can call KnobControlChange, which would send the rounded position back as a
    // new value. With Max at 100, 0.437 is shown at 44, and the parameter has to stay 0.437.
    isBusy = true;
    dial.setPosition(static_cast<int>(std::lround(v * dial.Max)));
    isBusy = false;
}

// Indices outside the switches, slopes and type fall through without effect, so UpdateControls can
// call this for every parameter.
void TPluginEditorWindow::UpdateButton(int index) {
    const float v = activeSlot()[static_cast<std::size_t>(index)];
    if (index >= kLowShelf && index <= kOn1 + 4) {
        switches[static_cast<std::size_t>(index - kLowShelf)]->setOpacity(std::lround(v) == 1 ? kShown : kHidden);
    } else if (index == kLowSlope) {
        showOne(lowSlopes, 5, slopePosition(v));
    } else if (index == kHighSlope) {
        showOne(highSlopes, 5, slopePosition(v));
    } else if (index == kEqType) {
        showOne(eqTypes, 4, eqType(v));
    }
}

void TPluginEditorWindow::UpdateControls() {
    for (int k = 0; k < kKnobs; ++k) {
        const double left = values[static_cast<std::size_t>(k)], right = values[static_cast<std::size_t>(k + kKnobs)];
        // Modes 0 and 3 show the mean of the channels: 0.6 on the left and 0.4 on the right put
        // the knob at 0.5.
        const double v = mode == 1 ? left : mode == 2 ? right : (left + right) / 2.0;
        if (v == knobCache[static_cast<std::size_t>(k)]) continue;
        knobCache[static_cast<std::size_t>(k)] = v;
        UpdateKnob(k, v);
        UpdateEditBox(k, v);
    }
    // The slot is brought up to date here, after the knobs. Each difference also marks the curve
    // sections that depend on it, so UpdateResponse has to come last.
    auto& active = slots[static_cast<std::size_t>(slot)];
    for (int i = 0; i < kParameterCount; ++i) {
        if (values[static_cast<std::size_t>(i)] == active[static_cast<std::size_t>(i)]) continue;
        active[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(i)];
        curves.flag(i);
        UpdateButton(i);
        // The knob pass above formatted this text with the old shelf state, or skipped it because
        // the Q had not moved, so a change of the switch formats it again.
        if (i == kLowShelf) UpdateEditBox(kQ1, knobCache[kQ1]);
        if (i == kHighShelf) UpdateEditBox(kQ1 + 4, knobCache[kQ1 + 4]);
    }
    UpdateResponse();
}

// Leaves the slot as it is. The next UpdateControls therefore still finds the difference, stores
// it and redraws the button.
void TPluginEditorWindow::send(int index, float value) {
    if (plugin != nullptr) plugin->setParameterAutomated(index, value);
    values[static_cast<std::size_t>(index)] = value;
    curves.flag(index);
}

void TPluginEditorWindow::KnobControlChange(vcl::TDIBDial& knob) {
    if (isBusy) return;
    const int k = knob.Tag;
    const double v = static_cast<double>(knob.Position) / knob.Max;
    const auto& active = activeSlot();
    const auto fl = static_cast<std::size_t>(k), fr = static_cast<std::size_t>(k + kKnobs);
    switch (mode) {
    case 0: {
        // Half the channels' difference is put back on each side of the knob. With 0.7 left and
        // 0.5 right, d is 0.1, and a knob at 0.8 sends 0.9 and 0.7. At 0.95 the left is clamped to
        // 1.0 and the right gets 0.85, which narrows the difference.
        const double d = (active[fl] - active[fr]) / 2.0;
        send(k, static_cast<float>(std::clamp(v + d, 0.0, 1.0)));
        send(k + kKnobs, static_cast<float>(std::clamp(v - d, 0.0, 1.0)));
        break;
    }
    case 1:
        send(k, static_cast<float>(v));
        break;
    case 2:
        send(k + kKnobs, static_cast<float>(v));
        break;
    default:
        send(k, static_cast<float>(v));
        send(k + kKnobs, static_cast<float>(v));
        break;
    }
    UpdateEditBox(k, v);
    // The output gain is added by curveDb and not held in a section, so the chart is redrawn here
    // whether or not a section is marked.
    if (k == kGainOut) UpdateDisplay();
    else UpdateResponse();
}

void TPluginEditorWindow::ControlMouseDown(vcl::TDIBDial& knob, vcl::TShiftState shift) {
    // This runs before isBusy is set, so that the jump to the middle reaches the parameters
    // through OnChange.
    if (shift.isCtrl) knob.setPosition(static_cast<int>(std::lround(0.5 * knob.Max)));
    const double v = static_cast<double>(knob.Position) / knob.Max;
    // Shift gives ten times finer steps by changing the dial's range, and the position is rescaled
    // to match: 37 of 100 becomes 370 of 1000. The value is read before setMax and the change is
    // kept quiet, since the setting itself has not moved.
    isBusy = true;
    knob.setMax(shift.isShift ? 1000 : 100);
    knob.Position = static_cast<int>(std::lround(v * knob.Max));
    isBusy = false;
}

void TPluginEditorWindow::LowSlopeClick(int tag) {
    // Tags 0 to 4 send 1.0, 0.75, 0.5, 0.25 and 0.0. The picture does not change here but when
    // UpdateControls sees the new value.
    if (plugin != nullptr) plugin->setParameterAutomated(kLowSlope, 1.0f - static_cast<float>(tag) / 4.0f);
}

void TPluginEditorWindow::HighSlopeClick(int tag) {
    if (plugin != nullptr) plugin->setParameterAutomated(kHighSlope, 1.0f - static_cast<float>(tag) / 4.0f);
}

void TPluginEditorWindow::EQTypeClick(int tag) {
    if (plugin != nullptr) plugin->setParameterAutomated(kEqType, 1.0f - static_cast<float>(tag) / 3.0f);
}

void TPluginEditorWindow::SwitchClick(int tag) {
    if (plugin != nullptr)
        plugin->setParameterAutomated(tag, std::round(1.0f - activeSlot()[static_cast<std::size_t>(tag)]));
}

void TPluginEditorWindow::ParameterClick(int tag) {
    mode = tag;
    showOne(parameterImages, 4, tag);
    UpdateControls();
}

// The lit button means slot 1. The slot being left keeps its settings for the next press.
void TPluginEditorWindow::ABcompareClick() {
    if (ABcompare->Opacity == kShown) {
        ABcompare->setOpacity(kHidden);
        slot = 0;
    } else {
        ABcompare->setOpacity(kShown);
        slot = 1;
    }
    const auto chosen = activeSlot();
    for (int i = 0; i < kParameterCount; ++i)
        send(i, chosen[static_cast<std::size_t>(i)]);
    // The sends made the values equal to the chosen slot, so UpdateControls will find no
    // difference there. The buttons and curves have to be redrawn here; the knobs follow through
    // their own cache.
    for (int i = kLowShelf; i <= kEqType; ++i)
        UpdateButton(i);
    RefreshResponses();
}

// Copies the active slot over the other one. Nothing is sent, as the settings in use do not
// change.
void TPluginEditorWindow::AisBClick() { slots[static_cast<std::size_t>(1 - slot)] = activeSlot(); }

void TPluginEditorWindow::RecallSwitchClick() {
    for (int i = 0; i < kParameterCount; ++i) {
        send(i, factoryValue(programIndex, i));
        // Marks the whole slot as out of date, so that the next UpdateControls copies each value
        // and redraws its button, even where the factory value equals the old one.
        slots[static_cast<std::size_t>(slot)][static_cast<std::size_t>(i)] = static_cast<float>(kUnsetSlotValue);
    }
}

// The gains are sent per channel, the band switches and slopes once, because both channels share
// them. Frequencies, Q values and the output gain keep their settings.
void TPluginEditorWindow::ResetClick() {
    for (int b = 0; b < 5; ++b) {
        send(kGain1 + b, 0.5f);
        send(kGain1 + b + kKnobs, 0.5f);
        send(kOn1 + b, 0.0f);
    }
    send(kLowSlope, 0.0f);
    send(kHighSlope, 0.0f);
}

void TPluginEditorWindow::UpdateMeter(float left, float right) {
    meterLevels = {left, right};
    for (int ch = 0; ch < 2; ++ch) {
        // The small addend keeps log10 from zero: silence gives -400 dB instead of minus infinity.
        const double db = 20.0 * std::log10(static_cast<double>(meterLevels[static_cast<std::size_t>(ch)]) + 1e-20);
        // Two pixels per dB over the top 40 dB: -10 dB gives 60 and leaves 20 pixels covered, 0 dB
        // or more uncovers the whole meter, and -40 dB or less covers it.
        const int h = std::clamp(static_cast<int>(std::lround(db)) * 2 + kMeterPixels, 0, kMeterPixels);
        if (h != meterHeights[static_cast<std::size_t>(ch)]) {
            meterHeights[static_cast<std::size_t>(ch)] = h;
            vcl::TDIBImage& meter = ch == 0 ? *MeterL : *MeterR;
            meter.setBounds(meter.Left, meter.Top, meter.Width, kMeterPixels - h);
        }
        if (db > heldPeaks[static_cast<std::size_t>(ch)]) heldPeaks[static_cast<std::size_t>(ch)] = db;
    }
    std::string left5 = peakText(heldPeaks[0]);
    // Pads the left reading to five characters; the min keeps the unsigned subtraction from
    // wrapping.
    left5.insert(0, 5 - std::min<std::size_t>(5, left5.size()), ' ');
    MeterLabel->setCaption(left5 + " | " + peakText(heldPeaks[1]));
}

// The label itself changes at the next UpdateMeter, which raises the peaks again from the level it
// is given.
void TPluginEditorWindow::MeterLabelClick() { heldPeaks = {-100.0, -100.0}; }

void TPluginEditorWindow::LogoClick() {
    // Only a web address goes to the desktop's opener.
    if (isWebAddress(kWebAddress)) vcl::shellOpen(kWebAddress);
}

void TPluginEditorWindow::UsersManualClick() {
    const std::string path = APlugin::manualPath();
    // The stored path is opened only when it names an existing regular PDF file, handed on as one argument.
    if (!path.empty() && isManualFile(path)) vcl::shellOpen(path);
}

void TPluginEditorWindow::AutoScaleClick() {
    if (DisplayScale->Tag == 1) {
        DisplayScale->Tag = 0;
        DisplayScale->setCaption("Fixed Scale");
        Chart1->LeftAxis.Automatic = false;
        Chart1->LeftAxis.SetMinMax(-20.1, 20.1);
    } else {
        DisplayScale->Tag = 1;
        DisplayScale->setCaption("Auto Scale");
        Chart1->LeftAxis.Automatic = true;
    }
    Chart1->Repaint();
}

void TPluginEditorWindow::Chart1Zoom() {
    double fMax = std::min(Chart1->BottomAxis.Maximum, 20000.0);
    double fMin = Chart1->BottomAxis.Minimum;
    // A zoom wholly above the limit still shows something: 25000 to 30000 becomes 10000 to 20000.
    // The tests below are written as negations so that a NaN also counts as a bad range.
    if (fMin >= 20000.0) fMin = 10000.0;
    // An empty or inverted range keeps the range shown before.
    if (!(fMin > 0.0) || !(fMin < fMax) || !std::isfinite(fMax)) {
        fMin = curves.minimum();
        fMax = curves.maximum();
    }
    // The corrected range goes back to the axis as well, so that axis and curves cover the same
    // frequencies. Every point then has a new frequency, which is why all sections are recomputed.
    Chart1->BottomAxis.SetMinMax(fMin, fMax);
    curves.setRange(fMin, fMax);
    RefreshResponses();
}

void TPluginEditorWindow::ResetResponse() {
    Chart1->UndoZoom();
    Chart1->BottomAxis.SetMinMax(10.0, 20000.0);
    curves.setRange(10.0, 20000.0);
    RefreshResponses();
}

void TPluginEditorWindow::RefreshResponses() {
    curves.refresh(activeSlot());
    UpdateDisplay();
}

// Redraws only when a marked section was recomputed, so a refresh that changes no curve costs no
// repaint.
void TPluginEditorWindow::UpdateResponse() {
    if (curves.update(activeSlot())) UpdateDisplay();
}

void TPluginEditorWindow::UpdateDisplay() {
    auto& left = Chart1->series(0);
    auto& right = Chart1->series(1);
    left.Clear();
    right.Clear();
    const auto& active = activeSlot();
    for (int i = 0; i < ResponseCurves::kPoints; ++i) {
        left.AddXY(curves.frequencyAt(i), curves.curveDb(0, i, active));
        right.AddXY(curves.frequencyAt(i), curves.curveDb(1, i, active));
    }
    Chart1->Repaint();
}

APluginEditor::APluginEditor(APlugin* owner) : AEffEditor(owner), plugin(owner) {}

APluginEditor::~APluginEditor() { close(); }

// The host receives a pointer to the editor's own member, which does not depend on the window
// being open and is valid as long as the editor is.
bool APluginEditor::getRect(ERect** rect) {
    *rect = &rectangle;
    return true;
}

bool APluginEditor::open(void* ptr) {
    // A second open keeps the window there is.
    if (form) return true;
    AEffEditor::open(ptr);
    auto made = std::make_unique<TPluginEditorWindow>(plugin);
    if (!made->showIn(reinterpret_cast<std::uintptr_t>(ptr))) return false;
    // The form is taken over only after it could be shown; on failure it is destroyed with made,
    // and idle keeps finding no form.
    form = std::move(made);
    form->setProgram(plugin->getProgram());
    // Clearing the closed state has to precede idle, which returns at once while it is set. The
    // refresh request makes that first idle load the current values, so the window does not wait
    // for a parameter change.
    plugin->setEditorClosed(false);
    plugin->askRefresh();
    idle();
    return true;
}

// The plug-in is told before the form goes. The destructor calls this too, so the plug-in must
// still exist then; a repeated call finds no form to destroy.
void APluginEditor::close() {
    if (plugin != nullptr) plugin->setEditorClosed(true);
    form.reset();
    AEffEditor::close();
}

void APluginEditor::idle() {
    if (!form || plugin->isEditorClosed()) return;
    // Passed on at each idle, so that RecallSwitchClick restores the program now selected.
    form->setProgram(plugin->getProgram());
    if (plugin->takeRefreshRequest()) {
        // The values must be in place before UpdateControls, which compares them with the slot.
        // The meters below are updated whether or not a refresh was asked for.
        form->setValues(plugin->currentValues());
        form->UpdateControls();
    }
    form->UpdateMeter(plugin->meterLevel(0), plugin->meterLevel(1));
    form->pump();
}
