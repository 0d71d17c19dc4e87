// Random texts typed into a band's value field and random "Cake" values, with a fixed seed: nothing crashes,
// no value leaves 0 to 1 or stops being finite, and the equaliser keeps playing finite sound. Then random keys
// and wheel notches into the open editor's own fields.
#include "platform/vstgui/CFrame.h"
#include "products/pelm-eq/PelmEqEditor.h"
#include "products/pelm-eq/PelmValueEdit.h"
#include "products/pelm-eq/PelmValueText.h"
#include "products/pelm-eq/tests/PelmTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace pelm;
using namespace pelm::testing;
using vst2::testing::ScriptedHost;

// Four characters packed into one integer with the first in the highest byte, giving 0x43616B65.
// It goes out as the index of the vendor-specific call.
constexpr VstInt32 kCake = ('C' << 24) | ('a' << 16) | ('k' << 8) | 'e';

// Joins up to five pieces, so an empty text is possible too. About one in three is a fragment that
// number parsers treat specially, and the others are single bytes from 1 to 255. Zero is left out
// because it would end the C string early.
std::string randomText(std::mt19937& random) {
    static const std::string kPieces[] = {"nan", "inf",  "-",        "+",     "e",     "E",
                                          ".",   "dB",   " ",        "1e308", "0x1p3", "999999",
                                          "-12", "12.5", "infinity", "\t",    ","};
    std::string text;
    const int pieces = static_cast<int>(random() % 6);
    for (int p = 0; p < pieces; ++p) {
        if (random() % 3 == 0)
            text += kPieces[random() % std::size(kPieces)];
        else
            text += static_cast<char>(1 + random() % 255);
    }
    // Cut so that the text and its closing zero fit a buffer of kValueTextSize.
    return text.substr(0, kValueTextSize - 1);
}

TEST(PelmFuzz, keepsEveryValueWithinItsRangeWhateverIsTypedOrNegotiated) {
    ScriptedHost host;
    Instance fx;
    // The draws are one sequence shared by all rounds, so adding, removing or moving a draw
    // changes every round after it.
    std::mt19937 random(20261227u);
    std::vector<float> in(256), left(256), right(256);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5f * std::sin(0.1f * static_cast<float>(i));
    for (int round = 0; round < 3000; ++round) {
        const auto index = static_cast<VstInt32>(random() % 12);
        PelmValueEditFlow flow;
        char shown[kValueTextSize];
        formatGain(fx.effect->toUnits(index, fx.get(index)), 35, shown, sizeof shown);
        // The flow is used as a field would use it: it gets the shown text on focus and the typed
        // text when focus is lost. Only an outcome of kind value touches the parameter.
        flow.takeFocus(shown);
        const std::string typed = randomText(random);
        const PelmValueEditFlow::Outcome outcome = flow.loseFocus(typed.c_str());
        if (outcome.kind == PelmValueEditFlow::Outcome::Kind::value) {
            // This has to come before the clamp, because std::clamp lets NaN through. Numbers such
            // as 999999 are finite and are brought into range only by the clamp.
            ASSERT_TRUE(std::isfinite(outcome.units)) << typed;
            const float normalised =
                std::clamp(fx.effect->toNormalised(index, static_cast<float>(outcome.units)), 0.0f, 1.0f);
            fx.set(index, normalised);
        }
        unsigned char answer = 0;
        // One call in four sends random bits as a float, which can be NaN, an infinity or a
        // denormal. The others send whole numbers from -1 to 128.
        const float cake = random() % 4 == 0 ? std::bit_cast<float>(static_cast<std::uint32_t>(random()))
                                             : static_cast<float>(random() % 130) - 1.0f;
        // About one call in eight passes no place for the answer. The call must return 1 even
        // then, and the answer keeps the 0 it started with.
        ASSERT_EQ(
            fx.dispatch(effVendorSpecific, kCake, 0x7fff0002, random() % 8 == 0 ? nullptr : &answer, cake),
            1);
        ASSERT_LE(answer, 1);
        // Buffers of the precision the negotiation left.
        if (fx.effect->isDoublePrecision()) {
            std::vector<double> inD(in.begin(), in.end()), outL(256), outR(256);
            double* ins[2] = {inD.data(), inD.data()};
            double* outs[2] = {outL.data(), outR.data()};
            fx.record()->processDoubleReplacing(fx.record(), ins, outs, 256);
            for (std::size_t i = 0; i < outL.size(); ++i)
                ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i])) << "round " << round;
        } else {
            float* ins[2] = {in.data(), in.data()};
            float* outs[2] = {left.data(), right.data()};
            fx.record()->processReplacing(fx.record(), ins, outs, 256);
            for (std::size_t i = 0; i < left.size(); ++i)
                ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << "round " << round;
        }
        // All parameters are read, not just the one set, so a change that spills over to another
        // is found as well.
        for (VstInt32 i = 0; i < PelmEqEffect::kParameterCount; ++i) {
            const float value = fx.get(i);
            ASSERT_TRUE(std::isfinite(value) && value >= 0.0f && value <= 1.0f)
                << "parameter " << i << ": " << value;
        }
    }
}

TEST(PelmFuzz, keepsEveryValueWithinItsRangeWhateverIsTypedOrScrolledIntoTheEditorsFields) {
    ScriptedHost host;
    Instance fx;
    ASSERT_EQ(fx.dispatch(effEditOpen, 0, 0, nullptr), 1);
    auto& editor = *static_cast<PelmEqEditor*>(fx.effect->getEditor());
    std::vector<PelmValueEdit*> fields;
    for (CView* view : editor.getFrame()->getViews())
        if (auto* field = dynamic_cast<PelmValueEdit*>(view)) fields.push_back(field);
    // The fields are picked out of the frame's views by type. The count guards the random choice
    // below, which would otherwise divide by zero on an empty list or quietly skip a field.
    ASSERT_EQ(fields.size(), 12u);
    std::mt19937 random(20261228u);
    const long modifiers[] = {0, ::kShift, ::kControl, ::kShift | ::kControl};
    for (int round = 0; round < 2000; ++round) {
        PelmValueEdit* field = fields[random() % fields.size()];
        const CRect& r = field->getViewSize();
        // The middle of the field, so that the frame passes the event to this view.
        const CPoint at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        if (random() % 4 == 0) {
            // The draw gives -20 to 20, and a quarter of that is -5 to 5 notches, fractions and
            // zero included. The inner cast matters: the generator's result is unsigned, and
            // taking 20 from it would wrap.
            const auto distance = static_cast<float>(static_cast<int>(random() % 41) - 20) / 4.0f;
            editor.getFrame()->mouseWheel(at, distance, modifiers[random() % 4]);
        } else {
            editor.getFrame()->mouseDown(at, kLButton);
            editor.getFrame()->mouseUp(at, 0);
            // The backspaces eat into the text already in the field, so the random text is not
            // merely added to a valid number.
            for (int k = 0; k < 8; ++k) {
                VstKeyCode back{0, VKEY_BACK, 0};
                editor.getFrame()->keyDown(back);
            }
            for (const char c : randomText(random)) {
                // Going through unsigned char keeps bytes above 127 positive, where a signed char
                // would give a negative character.
                VstKeyCode key{static_cast<unsigned char>(c), 0, 0};
                editor.getFrame()->keyDown(key);
            }
            // Either key must end the edit, which is checked below.
            VstKeyCode end{0, static_cast<unsigned char>(random() % 2 == 0 ? VKEY_RETURN : VKEY_ESCAPE), 0};
            editor.getFrame()->keyDown(end);
        }
        fx.dispatch(effEditIdle);
        ASSERT_FALSE(field->isEditing());
        for (VstInt32 i = 0; i < PelmEqEffect::kParameterCount; ++i) {
            const float value = fx.get(i);
            ASSERT_TRUE(std::isfinite(value) && value >= 0.0f && value <= 1.0f)
                << "parameter " << i << ": " << value << " in round " << round;
        }
        char shown[kValueTextSize];
        // A field's tag is the index of its parameter.
        const auto index = static_cast<VstInt32>(field->getTag());
        formatGain(fx.effect->toUnits(index, fx.get(index)), 35, shown, sizeof shown);
        // This holds after a valid entry, a rejected one and an Escape alike: the field must drop
        // the typed text and show the parameter's value, formatted in the same way.
        ASSERT_STREQ(field->getText(), shown) << "the field shows its value in round " << round;
    }
    fx.dispatch(effEditClose);
}

} // namespace
