/*
 * Draws the sources and the microphones as handles the mouse can drag, and holds a sources view in
 * a window of its own. paint reads the normalised parameters and stores handle positions and
 * scales in members; the mouse methods measure against those stored values, so they depend on an
 * earlier paint. A press picks a handle and a drag mode and opens a host gesture, a drag turns the
 * pointer position into parameter values, and the release closes the gesture and returns to the
 * idle mode: 7 for the sources, 3 for the microphones.
 */
#include "products/lum-vale/LumValeDrawing.h"
#include "products/lum-vale/WendrakeAudioProcessor.h"
#include "products/lum-vale/WendrakeAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>

using namespace lumvale;
using Editor = WendrakeAudioProcessorEditor;

namespace {

constexpr float kPi = juce::MathConstants<float>::pi;
const juce::Colour kGrid(0xff505050);
const juce::Colour kHandle(0xff7f7f7f);
const juce::Colour kHandleUnderMouse(0xffb9b000);
const juce::Colour kHandleDragged(0xffffff00);

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Brings an angle into -pi to pi, so 190 degrees becomes -170.
float wrapPi(float a) {
    while (a > kPi)
        a -= 2.0f * kPi;
    while (a < -kPi)
        a += 2.0f * kPi;
    return a;
}

/** The handle colours: grey, the one a press would pick under the mouse, the dragged one yellow. */
template <std::size_t N>
std::array<juce::Colour, N> handleColours(const juce::Component& view, int active, int dragging,
                                          int picked) {
    std::array<juce::Colour, N> colours;
    colours.fill(kHandle);
    // During a drag the hover colour is left out. An index outside the array, such as the one for
    // no handle, leaves the handles grey.
    if (dragging) {
        if (active >= 0 && active < static_cast<int>(N))
            colours[static_cast<std::size_t>(active)] = kHandleDragged;
    } else if (view.isMouseOver() && picked >= 0 && picked < static_cast<int>(N)) {
        colours[static_cast<std::size_t>(picked)] = kHandleUnderMouse;
    }
    return colours;
}

} // namespace

// ---- CSrcSchema ----------------------------------------------------------------------------------------------

Editor::CSrcSchema::CSrcSchema(WendrakeAudioProcessor& owner) : processor(owner) {}

// Measured from straight up, positive to the right: the axes are swapped in atan2 and y is
// reversed because screen y grows downwards. A point level with the centre on its right gives pi /
// 2.
float Editor::CSrcSchema::angleOf(juce::Point<float> p) const { return std::atan2(p.x - centreX, centreY - p.y); }

float Editor::CSrcSchema::distanceOf(juce::Point<float> p) const {
    return std::hypot(p.x - centreX, p.y - centreY);
}

// Returns the handle and the drag mode: 0 angle, 1 distance, 2 divergence, 3 free, 4 one axis not
// yet chosen; {3, 7} means nothing was hit. The first handle within reach wins, so the main point
// goes before a source at the same place.
std::pair<int, int> Editor::CSrcSchema::pick(juce::Point<float> position, const juce::ModifierKeys& keys) const {
    const juce::Point<float> handles[3] = {mainPoint, leftSourcePoint, rightSourcePoint};
    const bool ctrl = keys.isCtrlDown(), shift = keys.isShiftDown(), alt = keys.isAltDown();
    for (int h = 0; h < 3; ++h) {
        if (handles[h].getDistanceFrom(position) > handleRadius)
            continue;
        // Tested from the most keys to the fewest, since the ctrl and shift test would also match
        // with alt held.
        if (ctrl && shift && alt)
            return {h, 4};
        if (ctrl && shift)
            return {h, 1};
        if (shift) {
            // With the divergence at 0 the three handles coincide, and skipping the main point
            // lets shift reach a source there.
            if (h == 0)
                continue; // the main point has no divergence of its own
            return {h, 2};
        }
        if (ctrl)
            return {h, 0};
        return {h, 3};
    }
    return {3, 7};
}

void Editor::CSrcSchema::paint(juce::Graphics& g) {
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    drawing::paintRecessedPanel(g, getWidth(), getHeight());
    radius = std::min(0.4185f * w, 0.907f * h);
    centreX = w / 2.0f;
    // Centres the upper half circle vertically: with a height of 200 and a radius of 100 it spans
    // 50 to 150.
    centreY = (h + radius) / 2.0f;
    handleRadius = std::min(0.07f * radius, 5.2f);
    const float u0 = processor.getParameter(kSourceDistance), u1 = processor.getParameter(kSourceAngle);
    const float u2 = processor.getParameter(kSourceDivergenceAngle), u3 = processor.getParameter(kMicPairSpacing);
    // The negative radius makes angle 0 point left, so the source angle runs from left at 0
    // through up at 0.5 to right at 1.
    const float rho = -u0 * radius;
    auto at = [&](float a) { return juce::Point<float>(std::cos(a) * rho + centreX, std::sin(a) * rho + centreY); };
    mainPoint = at(u1 * kPi);
    leftSourcePoint = at((u1 - u2 / 2.0f) * kPi);
    rightSourcePoint = at((u1 + u2 / 2.0f) * kPi);

    g.setColour(kGrid);
    g.drawLine(centreX - radius, centreY, centreX + radius, centreY, 1.3f);
    g.drawLine(centreX, centreY - radius, centreX, centreY + radius, 1.3f);
    g.drawEllipse(centreX - radius, centreY - radius, 2.0f * radius, 2.0f * radius, 1.3f);
    for (float share : {0.75f, 0.5f, 0.25f}) {
        const float r = share * radius;
        g.drawEllipse(centreX - r, centreY - r, 2.0f * r, 2.0f * r, 0.65f);
    }
    const int picked = dragMode == 7 ? pick(getMouseXYRelative().toFloat(), juce::ModifierKeys::getCurrentModifiers()).first : 3;
    const auto colours = handleColours<3>(*this, activeHandle, dragMode != 7, picked);
    const float micX = u3 * radius * 0.1f;
    for (float x : {centreX - micX, centreX + micX})
        g.drawLine(x, centreY - 0.04f * radius, x, centreY + 0.04f * radius, 1.3f);
    auto disc = [&](juce::Point<float> p, juce::Colour c) {
        g.setColour(c);
        g.fillEllipse(p.x - handleRadius, p.y - handleRadius, 2.0f * handleRadius, 2.0f * handleRadius);
    };
    // While both are grey the left source lies on top, the one pick tries before the right;
    // otherwise the right one is drawn last.
    if (colours[1] == kHandle && colours[2] == kHandle) {
        disc(rightSourcePoint, colours[2]);
        disc(leftSourcePoint, colours[1]);
    } else {
        disc(leftSourcePoint, colours[1]);
        disc(rightSourcePoint, colours[2]);
    }
    // The main point is a ring, so a source disc under it stays visible.
    g.setColour(colours[0]);
    g.drawEllipse(mainPoint.x - handleRadius, mainPoint.y - handleRadius, 2.0f * handleRadius, 2.0f * handleRadius,
                  2.6f);
}

// Begin and end must name the same parameters. Mode 4 may turn into 5 or 6 during the drag, so
// these have to share a case with it.
void Editor::CSrcSchema::gestures(bool begin) {
    auto gesture = [&](int index) {
        if (begin)
            processor.beginParameterChangeGesture(index);
        else
            processor.endParameterChangeGesture(index);
    };
    switch (dragMode) {
    case 0: gesture(kSourceAngle); break;
    case 1: gesture(kSourceDistance); break;
    case 2: gesture(kSourceDivergenceAngle); break;
    case 3: case 4: case 5: case 6:
        gesture(kSourceAngle);
        gesture(kSourceDistance);
        break;
    default: break;
    }
}

void Editor::CSrcSchema::mouseDown(const juce::MouseEvent& e) {
    const auto [handle, mode] = pick(e.position, e.mods);
    if (handle == 3)
        return;
    activeHandle = handle;
    dragMode = mode;
    gestures(true);
    const juce::Point<float> handles[3] = {mainPoint, leftSourcePoint, rightSourcePoint};
    const juce::Point<float> at = handles[handle];
    // Keeps the gap between pointer and handle so that the handle does not jump when the drag
    // starts: distance and angle for modes 0 to 2, x and y for the rest.
    if (mode <= 2) {
        dragOffsetA = distanceOf(e.position) - distanceOf(at);
        dragOffsetB = angleOf(e.position) - angleOf(at);
    } else {
        dragOffsetA = e.position.x - at.x;
        dragOffsetB = e.position.y - at.y;
    }
    repaint();
}

void Editor::CSrcSchema::mouseDrag(const juce::MouseEvent& e) {
    if (dragMode == 7)
        return;
    // Which side of the middle the handle is on: the left source sits at u1 - u2 / 2, so the
    // middle is found by adding s * u2 / 2. The left source dragged to 0.5 with a divergence of
    // 0.2 puts the middle at 0.6.
    const float s = activeHandle == 0 ? 0.0f : activeHandle == 1 ? 1.0f : -1.0f;
    const float u1 = processor.getParameter(kSourceAngle), u2 = processor.getParameter(kSourceDivergenceAngle);
    auto set = [&](int index, float value) { processor.setParameterNotifyingHost(index, clamp01(value)); };
    if (dragMode == 4) {
        // The first movement chooses the one axis the drag keeps to.
        const juce::Point<float> moved = e.position - e.mouseDownPosition;
        if (moved.x == 0.0f && moved.y == 0.0f)
            return;
        dragMode = std::fabs(moved.x) > std::fabs(moved.y) ? 5 : 6;
    }
    switch (dragMode) {
    case 0:
        set(kSourceAngle, wrapPi(angleOf(e.position) - dragOffsetB) / kPi + 0.5f + s * u2 / 2.0f);
        break;
    case 1:
        set(kSourceDistance, (distanceOf(e.position) - dragOffsetA) / radius);
        break;
    case 2: {
        if (activeHandle == 0)
            break;
        const float phi = wrapPi(angleOf(e.position) - dragOffsetB);
        // Half the divergence is the angle from the middle out to the handle, held to 0 to 90
        // degrees. With the middle straight ahead and the left source at -45 degrees, w is pi / 4
        // and the value 0.5.
        const float w = std::clamp(((u1 - 0.5f) * kPi - phi) * s, 0.0f, kPi / 2.0f);
        set(kSourceDivergenceAngle, 2.0f * w / kPi);
        break;
    }
    case 3: case 5: case 6: {
        juce::Point<float> moved = e.position - e.mouseDownPosition;
        if (dragMode == 5)
            moved.y = 0.0f;
        if (dragMode == 6)
            moved.x = 0.0f;
        // Where the handle stood at the press, plus the movement the mode allows.
        const juce::Point<float> at = e.mouseDownPosition - juce::Point<float>(dragOffsetA, dragOffsetB) + moved;
        set(kSourceAngle, angleOf(at) / kPi + 0.5f + s * u2 / 2.0f);
        set(kSourceDistance, distanceOf(at) / radius);
        break;
    }
    default: break;
    }
}

void Editor::CSrcSchema::mouseUp(const juce::MouseEvent&) {
    // The gesture is closed before the mode is reset; in mode 7 gestures does nothing, and the
    // host would be left with it open.
    if (dragMode != 7)
        gestures(false);
    dragMode = 7;
    activeHandle = 3;
    dragOffsetA = dragOffsetB = 0.0f;
    repaint();
}

void Editor::CSrcSchema::mouseDoubleClick(const juce::MouseEvent& e) {
    if (auto* parent = getParentComponent())
        parent->mouseDoubleClick(e.getEventRelativeTo(parent));
}

// ---- CMicSchema ----------------------------------------------------------------------------------------------

Editor::CMicSchema::CMicSchema(WendrakeAudioProcessor& owner) : processor(owner) {}

int Editor::CMicSchema::parameterOf(int mode) {
    return mode == 0 ? kMicAngle : mode == 1 ? kMicPairSpacing : kMicDirectivity;
}

std::pair<int, int> Editor::CMicSchema::pick(juce::Point<float> position, const juce::ModifierKeys& keys) const {
    // Shift comes before ctrl, so both together turn the microphone; {2, 3} means nothing was hit.
    for (int m = 0; m < 2; ++m)
        if (micPoints[static_cast<std::size_t>(m)].getDistanceFrom(position) <= handleRadius)
            return {m, keys.isShiftDown() ? 0 : keys.isCtrlDown() ? 2 : 1};
    return {2, 3};
}

void Editor::CMicSchema::paint(juce::Graphics& g) {
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    drawing::paintRecessedPanel(g, getWidth(), getHeight());
    centreX = w / 2.0f;
    const float centreY = h / 2.0f;
    // l stands for one metre and b for the two-metre axis, so the ticks at b / 8 are 0.25 m apart.
    const float a = 0.75f * w, b = std::min(4.5f * h, a), l = b / 2.0f, e = 0.2f * a, t = e / 2.0f;
    pixelsPerUnit = l;
    handleRadius = t;
    const float u3 = processor.getParameter(kMicPairSpacing), u4 = processor.getParameter(kMicAngle);
    const float u5 = processor.getParameter(kMicDirectivity);
    micPoints = {juce::Point<float>(centreX - u3 * l, centreY), juce::Point<float>(centreX + u3 * l, centreY)};
    const float m = u4 * kPi / 2.0f;

    g.setColour(kGrid);
    g.drawLine(centreX - l, centreY, centreX + l, centreY, 1.3f);
    for (int k = -4; k <= 4; ++k) {
        const float x = centreX + static_cast<float>(k) * b / 8.0f;
        g.drawLine(x, centreY - e / 4.0f, x, centreY + e / 8.0f, 1.3f);
    }
    g.setFont(juce::Font(0.08f * b, juce::Font::bold));
    const float box = 0.1f * b;
    const std::pair<float, juce::String> marks[] = {{centreX - l, juce::String(1) + "m"},
                                                    {centreX + l, juce::String(1) + "m"},
                                                    {centreX, juce::String(0) + "m"}};
    for (const auto& [x, text] : marks)
        g.drawText(text, juce::Rectangle<float>(x - 0.05f * b, centreY, box, box), juce::Justification::centredBottom,
                   false);

    const int picked =
        dragMode == 3 ? pick(getMouseXYRelative().toFloat(), juce::ModifierKeys::getCurrentModifiers()).first : 2;
    const auto colours = handleColours<2>(*this, activeMic, dragMode != 3, picked);
    auto microphone = [&](int side) {
        const juce::Point<float> p = micPoints[static_cast<std::size_t>(side)];
        const float alpha = side == 0 ? -m : m;
        // An input gain of -6 to 6 dB scales the pattern from 0.7 to 1.3 of its normal size.
        const float gainDb = 12.0f * processor.getParameter(side == 0 ? kLeftInputGain : kRightInputGain) - 6.0f;
        juce::Path arrow;
        arrow.addArrow(juce::Line<float>(p.x + t * std::sin(alpha), centreY + t * std::cos(alpha),
                                         p.x - t * std::sin(alpha), centreY - t * std::cos(alpha)),
                       1.3f, 0.25f * t, 0.35f * t);
        g.setColour(colours[static_cast<std::size_t>(side)]);
        g.fillPath(arrow);
        drawing::paintPolarPattern(g, p.x, p.y, t * (1.0f + 0.05f * gainDb), 2.0f * u5, alpha, 1.3f);
    };
    if (colours[0] == kHandle && colours[1] == kHandle) {
        microphone(1);
        microphone(0);
    } else {
        microphone(0);
        microphone(1);
    }
}

void Editor::CMicSchema::mouseDown(const juce::MouseEvent& e) {
    const auto [mic, mode] = pick(e.position, e.mods);
    if (mic == 2)
        return;
    activeMic = mic;
    dragMode = mode;
    const juce::Point<float> p = micPoints[static_cast<std::size_t>(mic)];
    // The offset depends on the mode: the horizontal gap to the pointer for spacing, the value at
    // the press for directivity, and for the angle the microphone's own direction less the
    // pointer's.
    if (mode == 1)
        dragOffset = e.position.x - p.x;
    else if (mode == 2)
        dragOffset = processor.getParameter(kMicDirectivity);
    else
        dragOffset = processor.getParameter(kMicAngle) * (mic == 1 ? kPi / 2.0f : -kPi / 2.0f) -
                     std::atan2(e.position.x - p.x, p.y - e.position.y);
    processor.beginParameterChangeGesture(parameterOf(mode));
    repaint();
}

void Editor::CMicSchema::mouseDrag(const juce::MouseEvent& e) {
    if (dragMode == 3)
        return;
    const juce::Point<float> p = micPoints[static_cast<std::size_t>(activeMic)];
    float value = 0.0f;
    if (dragMode == 1) {
        const float g = e.position.x - dragOffset;
        value = activeMic == 1 ? (g - centreX) / pixelsPerUnit : (centreX - g) / pixelsPerUnit;
    } else if (dragMode == 2) {
        // Upward movement is negative in y, so dragging up raises the value; the length of one
        // metre on the axis covers the full range.
        value = dragOffset - static_cast<float>(e.getDistanceFromDragStartY()) / pixelsPerUnit;
    } else {
        const float a = std::atan2(e.position.x - p.x, p.y - e.position.y);
        float h = activeMic == 1 ? a + dragOffset : -a - dragOffset;
        // Wraps into -135 to 225 degrees, a full turn centred on 45, the middle of the valid 0 to
        // 90. A drag past either end is then clamped to the nearer one: 200 gives 1, while 250
        // becomes -110 and gives 0.
        while (h >= 5.0f * kPi / 4.0f)
            h -= 2.0f * kPi;
        while (h < 5.0f * kPi / 4.0f - 2.0f * kPi)
            h += 2.0f * kPi;
        value = h * 2.0f / kPi;
    }
    processor.setParameterNotifyingHost(parameterOf(dragMode), clamp01(value));
}

void Editor::CMicSchema::mouseUp(const juce::MouseEvent&) {
    if (dragMode != 3) {
        processor.endParameterChangeGesture(parameterOf(dragMode));
        dragMode = 3;
        activeMic = 2;
        dragOffset = 0.0f;
    }
    repaint();
}

// ---- CSrcSchemaPopup -----------------------------------------------------------------------------------------

Editor::CSrcSchemaPopup::CContent::CContent(WendrakeAudioProcessor& owner) : processor(owner), schema(owner) {
    setName("CSrcSchemaPopup::CContent");
    addAndMakeVisible(schema);
    processor.addActionListener(this);
}

// The listener has to be taken off here, or the processor would go on calling a destroyed object.
Editor::CSrcSchemaPopup::CContent::~CContent() { processor.removeActionListener(this); }

void Editor::CSrcSchemaPopup::CContent::paint(juce::Graphics& g) {
    drawing::paintBackground(g, getWidth(), getHeight());
}

void Editor::CSrcSchemaPopup::CContent::actionListenerCallback(const juce::String& message) {
    // The message is read as an index in text form; text without a leading number reads as 0 and
    // repaints too.
    const int index = message.getIntValue();
    if (index >= 0 && index <= 3)
        repaint();
}

Editor::CSrcSchemaPopup::CSrcSchemaPopup(WendrakeAudioProcessor& owner)
    : juce::DocumentWindow("Sources placement", juce::Colour(0xff101010), juce::DocumentWindow::closeButton, true),
      content(owner) {
    setUsingNativeTitleBar(true);
    setResizable(true, false);
    setResizeLimits(400, 220, 5000, 3000);
    // The content is a member, so the window must not delete it; the destructor detaches it while
    // both still exist.
    setContentNonOwned(&content, false);
    // The base constructor has already put a native window on the desktop, so it is hidden here.
    if (auto* peer = getPeer())
        peer->setVisible(false);
}

Editor::CSrcSchemaPopup::~CSrcSchemaPopup() { clearContentComponent(); }
