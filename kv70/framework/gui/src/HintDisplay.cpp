/*
 * Turns the toolkit's text edit control into a read-only, multi-line hint box with narrow margins
 * and its own font and background.
 */
#include "kv70/framework/gui/HintDisplay.h"

namespace Qaln::GUI {

namespace {
constexpr std::int32_t kHorizontalMargin = 1;
constexpr std::int32_t kVerticalMargin = 2;
constexpr std::int32_t kLineSpacing = 4;
} // namespace

HintDisplay::HintDisplay() = default;

HintDisplay::~HintDisplay() = default;

// The base class loads first, so that the settings made afterwards are not overwritten by its own
// loading.
void HintDisplay::loadResources(Vesk::Form* owner) {
    TextEditControl::loadResources(owner);
    setLineSpacing(kLineSpacing);
    setViewportInset(0, 0, 0, 0);
    getItem().setLeftMargin(kHorizontalMargin);
    getItem().setRightMargin(kHorizontalMargin);
    getItem().setTopMargin(kVerticalMargin);
    getItem().setBottomMargin(kVerticalMargin);
    setFont(kFont);
    setBackgroundPicture(kBackground);
    setBackgroundType(kBackgroundType);
    setVerticalMode(0);
    setHorizontalMode(0);
    setMultiLine(true);
    setReadOnly(true);
}

} // namespace Qaln::GUI
