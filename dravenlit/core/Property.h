#pragma once

#include <cmath>
#include <type_traits>

/** The one-operation listener through which parameters, properties and graph inputs are assigned, so that
    generic code (the toolkit's animations, a parameter's listeners) sets a value without knowing its kind.
    sender: the object that assigns (a parameter), or null. */
template <class T> class ValueAssignable {
public:
    virtual ~ValueAssignable() = default;
    virtual void setValue(const T& value, const void* sender) = 0;
    void assign(const T& value) { setValue(value, nullptr); }
};

class AbstractProperty;

/** Told by its properties after a real change of their value; one owner tells them apart by identity. */
class PropertyOwner {
public:
    virtual ~PropertyOwner() = default;
    virtual void propertyChanged(AbstractProperty& property) = 0;
};

/** The part of every property that knows whom to tell. */
class AbstractProperty {
public:
    explicit AbstractProperty(PropertyOwner* propertyOwner) : owner(propertyOwner) {}
    virtual ~AbstractProperty() = default;

protected:
    void tellOwner() {
        if (owner != nullptr) owner->propertyChanged(*this);
    }

private:
    PropertyOwner* owner;
};

/** A value that tells its owner of every real change (texts compare byte by byte, numbers by plain
    equality). One thread at a time; no lock. */
template <class T> class Property : public ValueAssignable<T>, public AbstractProperty {
public:
    explicit Property(PropertyOwner* propertyOwner = nullptr, T initial = T{})
        : AbstractProperty(propertyOwner), value(std::move(initial)) {}

    const T& get() const { return value; }
    void set(const T& newValue) {
        if (newValue == value) return;
        value = newValue;
        tellOwner();
    }
    void setValue(const T& newValue, const void*) override { set(newValue); }

private:
    T value;
};

/** A number kept between a minimum and a maximum (instances for 32-bit integers and floats). */
template <class T> class LimitedProperty : public ValueAssignable<T>, public AbstractProperty {
    static_assert(std::is_arithmetic_v<T>);

public:
    LimitedProperty(PropertyOwner* propertyOwner, T minimumValue, T maximumValue, T initial)
        : AbstractProperty(propertyOwner), maximum(maximumValue), minimum(minimumValue), value(initial) {
        if (!(minimum <= maximum)) maximum = minimum;
        value = clamp(initial);
    }

    const T& get() const { return value; }
    T lowest() const { return minimum; }
    T highest() const { return maximum; }

    /** Stores the value clamped into the limits and answers what was stored; a NaN is refused and the
        current value answered. */
    T set(T newValue) {
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(newValue)) return value;
        }
        const T clamped = clamp(newValue);
        if (clamped != value) {
            value = clamped;
            tellOwner();
        }
        return value;
    }
    void setValue(const T& newValue, const void*) override { set(newValue); }

    /** Stores both limits, then clamps the current value into them (telling the owner when that changes
        it). false, with nothing changed, when the range is empty or not a number. */
    bool setRange(T minimumValue, T maximumValue) {
        if (!(minimumValue <= maximumValue)) return false;
        minimum = minimumValue;
        maximum = maximumValue;
        const T clamped = clamp(value);
        if (clamped != value) {
            value = clamped;
            tellOwner();
        }
        return true;
    }

private:
    T clamp(T x) const { return x < minimum ? minimum : (x > maximum ? maximum : x); }

    T maximum;
    T minimum;
    T value;
};
