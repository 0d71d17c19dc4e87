#pragma once

namespace Zh::Rwo::DETAIL {

/** The process-wide cache of font faces that the layer's text drawing shares; active between the start and
    the exit of the layer. Nothing in the layer fills it yet. */
namespace GlyphCache {
/** False when it is already active. */
bool activate();
void clear();
void deactivate();
bool isActive();
} // namespace GlyphCache

} // namespace Zh::Rwo::DETAIL
