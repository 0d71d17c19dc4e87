#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

class GenericParameterOwner;

/** One setting of a product's sound or interface: its name, its range, how its value maps to the plain value
    a user reads and to the 0…1 unit range a host automates, its texts, and whom it tells of a change. Made by
    the product inside its owner (plug-in core, processor or parameter set) and living as long as it; it has
    no lock of its own, the owner decides which threads call it.
    Three domains never mix: the value (minimum() to maximum(); an entry index for an indexed parameter; what
    setValue, value() and change notices carry), the plain value (valueToPlain) and the unit range
    (toUnitRange). */
class AbstractPluginParameter {
public:
    enum class Kind : std::int32_t { continuous = 0, indexed = 1 };

    /** A change of no more than this, absolute, is no change. */
    static constexpr float kChangeThreshold = 1.1920929e-7f;

    /** Registers with owner last of all, so the owner sees a parameter whose derived part is not made yet. */
    AbstractPluginParameter(GenericParameterOwner& owner, Kind kind, std::string name);
    virtual ~AbstractPluginParameter() = default;
    AbstractPluginParameter(const AbstractPluginParameter&) = delete;
    AbstractPluginParameter& operator=(const AbstractPluginParameter&) = delete;

    virtual float plainToValue(float plain) const { return plain; }
    virtual float valueToPlain(float value) const { return value; }
    /** Neither direction clamps. */
    virtual float toUnitRange(float value) const = 0;
    /** The unit range within the host entry of that level (a slice of an indexed parameter's entries). */
    virtual float toUnitRange(float value, int level) const;
    virtual float fromUnitRange(float unit) const = 0;
    /** Reads typed UTF-8 text into value. false when it cannot be read; the parameter is never touched. */
    virtual bool parseText(std::string_view text, float& value) const;
    /** value from a host entry of that level; false when the unit number lies outside that level's slice. */
    virtual bool fromUnitRange(float unit, int level, float& value) const;
    /** displayText(value) in at most maxLength bytes, cut on a character boundary; a negative maxLength cuts
        nothing. */
    virtual std::string displayText(float value, int maxLength) const;
    virtual std::string displayText(float value) const = 0;
    virtual float defaultValue() const = 0;
    /** The highest entry index of that level's host entry, or -1 when there is no such level. */
    virtual int maximumForLevel(int level) const;
    virtual float maximum() const = 0;
    virtual float minimum() const = 0;
    /** value moved along with another value of this parameter that went from `from` to `to`: by the same
       ratio of plain values, or by the same step when from's plain value is zero. Not clamped. */
    virtual float scaleWith(float value, float from, float to) const;
    virtual float value() const = 0;
    /** Clamps into the range; on a real change stores the value, then tells the owner (flags pass through).
     */
    virtual void setValue(float value, std::int32_t flags) = 0;
    /** true when the text is a number rather than an entry name. */
    virtual bool isNumeric() const = 0;
    /** Hands value, as the listeners take it, to every listener in order. */
    virtual void notifyListeners(float value);

    const std::string& name() const { return nameText; }
    int index() const { return ownIndex; }
    Kind kind() const { return parameterKind; }
    GenericParameterOwner& owner() const { return parameterOwner; }
    /** The name the host-facing list shows; the display name at construction. */
    const std::string& hostName() const { return hostNameText; }
    void setHostName(std::string text) { hostNameText = std::move(text); }
    const std::string& helpText() const { return help; }
    void setHelpText(std::string text) { help = std::move(text); }
    /** Exported to VST 3 hosts as the parameter's automatable flag; true at construction. */
    bool isAutomatable() const { return automatable; }
    void setAutomatable(bool isAutomatableNow) { automatable = isAutomatableNow; }

private:
    bool automatable = true;
    std::string nameText;
    int ownIndex = -1;
    std::string hostNameText;
    std::string help;
    GenericParameterOwner& parameterOwner;
    Kind parameterKind;
};
