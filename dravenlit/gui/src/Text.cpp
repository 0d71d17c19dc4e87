/*
 * Copies a text's settings one property at a time, and fires changedEvent once the base class has
 * done its own update.
 */
#include "dravenlit/gui/Text.h"

namespace gui {

Text::Text() = default;

Text::~Text() = default;

void Text::assign(const Text& other) {
    // Taken before the first set, so that it spans all nine changes.
    Hold hold(*this);
    bold.set(other.bold.get());
    color.set(other.color.get());
    fontName.set(other.fontName.get());
    italic.set(other.italic.get());
    lineStyle.set(other.lineStyle.get());
    width.set(other.width.get());
    size.set(other.size.get());
    text.set(other.text.get());
    underline.set(other.underline.get());
}

void Text::propertyChanged(AbstractProperty&) {
    settingsChanged();
    changed();
}

void Text::update() {
    UpdatedObject::update();
    changedEvent.fire(this);
}

} // namespace gui
