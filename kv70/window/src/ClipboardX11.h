#pragma once

namespace Zh::Rwo::DETAIL {

/** Gives up the system clipboard and its data object, before the layer's connection closes. */
void releaseClipboard();

} // namespace Zh::Rwo::DETAIL
