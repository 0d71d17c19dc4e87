#pragma once

#include <cstdint>

#include "kv70/platform/Geometry.h"

namespace Vesk {
class Control;
}

namespace Vesk::DETAIL {

/** What the pop-up menu asks of one open level: a list control on its inner form showing the children of one
    node. Implemented by the level's control; the pop-up's inner form owns it. Interface thread only. */
class MenuLevel {
public:
    virtual ~MenuLevel() = default;
    virtual Control& levelControl() = 0;
    /** The size the level wants, at most within. */
    virtual Zh::Zbl::Point preferredLevelSize(Zh::Zbl::Point within) = 0;
    /** The width less the outer margins and a shown vertical bar. */
    virtual std::int32_t innerLevelWidth() const = 0;
    /** The entry's row as drawn, relative to the level's top-left corner. */
    virtual Zh::Zbl::Rect entryRect(std::int32_t index) const = 0;
};

} // namespace Vesk::DETAIL
