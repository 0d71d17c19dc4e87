/*
 * Keeps a plug-in's parameters and turns their values into a tagged binary blob and back. Values
 * are stored by position alone, without names or ids, so a reordered parameter list would load
 * them into the wrong places. Reading takes in the whole blob before it touches a parameter, then
 * applies the values as one bracketed change.
 */
#include "dravenlit/plugin/GenericPluginBase.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/BinaryDataWriter.h"

#include <algorithm>

GenericPluginBase::GenericPluginBase(std::int32_t channelLayout) : layout(channelLayout), parameters(*this) {}

void GenericPluginBase::addResponder(GenericParameterResponder* responder) {
    responders.push_back(responder);
}

int GenericPluginBase::parameterCount() const {
    return parameters.count();
}

AbstractPluginParameter* GenericPluginBase::parameter(int index) const {
    return parameters.at(index);
}

int GenericPluginBase::addParameter(AbstractPluginParameter& parameter) {
    return parameters.add(parameter);
}

int GenericPluginBase::unitIdForName(const std::string&) {
    return 0;
}

bool GenericPluginBase::writeState(BinaryDataWriter& stream) const {
    stream.writeTag(kStateTag, kStateVersion);
    // The count tells a reader that has more or fewer parameters how many floats follow.
    stream.writeInt32(parameterCount());
    if (!stream.good()) return false;
    for (int i = 0; i < parameterCount(); ++i)
        stream.writeFloat(parameters.at(i)->value());
    return stream.good();
}

bool GenericPluginBase::readState(BinaryDataReader& stream) {
    if (stream.readTag() != kStateTag || !stream.good()) return false;
    // A negative count is taken as none: every parameter goes to its default.
    const std::int32_t count = std::max(stream.readInt32(), std::int32_t{0});
    // The values are gathered first, so a blob cut short changes nothing. The list grows only by values the
    // stream really holds, whatever count it promises.
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(std::min(count, parameterCount())));
    for (std::int32_t j = 0; j < count && stream.good(); ++j) {
        const float value = stream.readFloat();
        // Surplus values are read but dropped: with 3 parameters and a count of 5, five floats
        // must be present and three are kept.
        if (j < parameterCount()) values.push_back(value);
    }
    if (!stream.good()) return false;

    beginChange();
    for (int i = 0; i < parameterCount(); ++i) {
        AbstractPluginParameter& target = *parameters.at(i);
        const auto position = static_cast<std::size_t>(i);
        // With 5 parameters and 3 stored values, indices 3 and 4 get their defaults instead of
        // keeping what they held.
        target.setValue(position < values.size() ? values[position] : target.defaultValue(), kFromHost);
    }
    allChanged();
    endChange();
    return true;
}
