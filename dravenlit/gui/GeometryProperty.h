#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/gui/RectOperations.h"

namespace gui {

/** A rectangle or point property that tells its owner only when some edge or coordinate moved by more than
    kGeometryTolerance, so that repeated assignment during layout costs nothing. A NaN never counts as a
    move. One thread at a time (the interface thread). */
template <class T> class GeometryProperty : public ValueAssignable<T>, public AbstractProperty {
public:
    explicit GeometryProperty(PropertyOwner* propertyOwner = nullptr, T initial = T{})
        : AbstractProperty(propertyOwner), value(initial) {}

    const T& get() const { return value; }
    void set(const T& newValue) {
        if (!differsBeyondTolerance(newValue, value)) return;
        value = newValue;
        tellOwner();
    }
    void setValue(const T& newValue, const void*) override { set(newValue); }

private:
    T value;
};

using RectProperty = GeometryProperty<BasicRect<float>>;
using PointProperty = GeometryProperty<BasicPoint<float>>;

} // namespace gui
