/*
 * Supplies stock answers about an instrument's buses, programs and parameters. Bus layouts follow
 * the channel counts of the owning interface, and bus names are chosen by the length the caller
 * asks for. Parameter values pass between the normalised form, 0 to 1, and the plain range that
 * getParameterInfo reports; the text methods build on this, printing a denormalised value and
 * normalising a parsed one.
 */
#include "kv70/framework/interface/IInstrument.h"

#include <algorithm>
#include <locale>
#include <sstream>

#include "kv70/framework/interface/InterfaceBase.h"
#include "kv70/platform/Translation.h"

namespace Zh::Trel {

namespace {

Zbl::String decimalText(std::uint32_t number) {
    return Zbl::String::fromAscii(Zbl::NarrowStringRef(std::to_string(number).c_str()));
}

/** The bus name for a name length, from the translated key the length selects; a length of 1 is the number
    alone. */
void nameBus(BusInfo& info, std::int32_t bus, const char* const* keysByLength, std::int32_t keyCount) {
    if (info.nameLength <= 0) return;
    // Buses count from 0 but are named from 1.
    const auto number = static_cast<std::uint32_t>(bus + 1);
    if (info.nameLength == 1) {
        info.name = decimalText(number);
        return;
    }
    // keyCount is one more than the number of keys, because the keys start at name length 2.
    // Inputs pass 4 for three keys: length 2 takes slot 0, and length 9 is held at 4 and takes
    // slot 2.
    const std::int32_t slot = std::min(info.nameLength, keyCount) - 2;
    info.name = Zbl::Translator::translateFormatted(keysByLength[slot], number);
}

// Keys by name length from 2 on; the last stands for every longer length.
constexpr const char* kInputKeys[] = {"I%1%", "In%1%", "In %1%"};
constexpr const char* kOutputKeys[] = {"O%1%", "O%1%", "Out%1%", "Out %1%"};

// One channel gives code 1; every other count, also the 0 that stands in when there is no owner,
// gives 2.
std::int32_t layoutFor(std::uint32_t channels) {
    return channels == 1 ? 1 : 2;
}

} // namespace

IInstrument::IInstrument(InterfaceBase* interface, std::int32_t parameterCount)
    : owner(interface), parameters(parameterCount) {}

IInstrument::~IInstrument() = default;

bool IInstrument::getInputBusInfo(std::int32_t bus, BusInfo& info) {
    info.layoutCode = layoutFor(owner != nullptr ? owner->inputChannelCount() : 0);
    nameBus(info, bus, kInputKeys, 4);
    return true;
}

bool IInstrument::getOutputBusInfo(std::int32_t bus, BusInfo& info) {
    info.layoutCode = layoutFor(owner != nullptr ? owner->outputChannelCount() : 0);
    nameBus(info, bus, kOutputKeys, 5);
    return true;
}

void IInstrument::getProgramName(std::int32_t /*index*/, Zbl::String& name) {
    name = u"<empty>";
}

void IInstrument::getBankName(std::int32_t /*index*/, Zbl::String& name) {
    name = u"<empty>";
}

void IInstrument::getParameterName(std::int32_t index, std::int32_t /*nameLength*/, Zbl::String& name) {
    name = Zbl::Translator::translateFormatted("Param %1%", static_cast<std::uint32_t>(index + 1));
}

void IInstrument::getParameterInfo(std::int32_t index, InstrumentParameterInfo& info) {
    // nameLength is an input that the caller sets beforehand; 0 skips the name and leaves
    // info.name as it was.
    if (info.nameLength != 0) getParameterName(index, info.nameLength, info.name);
    info.label.clear();
    info.minimum = 0.0f;
    info.maximum = 1.0f;
    info.flags = 1;
    info.defaultValue = 0.5f;
    info.stepKind = 0;
    info.reservedA = 0;
    info.reservedB = 0;
}

float IInstrument::denormalize(std::int32_t index, float value) {
    InstrumentParameterInfo info;
    getParameterInfo(index, info);
    // Linear and not clamped, so a value outside 0 to 1 lands outside the range.
    return info.minimum + value * (info.maximum - info.minimum);
}

float IInstrument::normalize(std::int32_t index, float value) {
    InstrumentParameterInfo info;
    getParameterInfo(index, info);
    const float normalized = (value - info.minimum) / (info.maximum - info.minimum);
    // In a range of -12 to 12, 6 becomes 18 / 24 = 0.75, while 20 is held at 1.
    return std::clamp(normalized, 0.0f, 1.0f);
}

bool IInstrument::getParameterText(std::int32_t index, float normalizedValue, Zbl::String& text) {
    // The stream conversion in the classic locale: a host's comma-decimal locale must not change the text.
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << denormalize(index, normalizedValue);
    text = Zbl::String::fromAscii(Zbl::NarrowStringRef(stream.str().c_str()));
    return true;
}

bool IInstrument::parseParameterText(std::int32_t index, const Zbl::String& text, float& value) {
    std::istringstream stream(Zbl::String::toUtf8(Zbl::StringRef(text)));
    stream.imbue(std::locale::classic());
    float read = 0.0f;
    // Reading stops after the number, so "0.5 dB" gives 0.5; text that does not begin with a
    // number answers false and leaves value untouched.
    if (!(stream >> read)) return false;
    value = normalize(index, read);
    return true;
}

} // namespace Zh::Trel
