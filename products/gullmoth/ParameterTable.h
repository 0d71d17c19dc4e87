#pragma once

#include <atomic>
#include <map>
#include <string>

/** A plug-in's parameters by index: names, label, range, default, kind and the current value in both forms
    (normalised 0..1 for the host, real in the parameter's units for the engine), with the conversions and the
    display text. Owned by its plug-in. Rows are added by the constructor of a derived table only; afterwards
    the host's threads and the audio thread read and write the values of existing rows, each a whole float. */
class ParameterTable {
public:
    enum class Kind { continuous, stepped };

    ParameterTable() = default;
    virtual ~ParameterTable() = default;
    ParameterTable(const ParameterTable&) = delete;
    ParameterTable& operator=(const ParameterTable&) = delete;

    /** Stores the attributes, then setValue(index, defaultValue). */
    virtual void addParameter(int index, const std::string& name, const std::string& shortName,
                              const std::string& label, float minimum, float maximum, float defaultValue,
                              Kind kind);
    // Reading an attribute of an index never added yields 0 (or empty text) and enters the index with it.
    virtual float getNormalized(int index);
    virtual void setNormalized(int index, float normalized);
    virtual float getValue(int index);
    virtual void setValue(int index, float real);
    virtual float getIndexValue(int index);
    virtual float getDefault(int index);
    virtual float getMin(int index);
    virtual float getMax(int index);
    virtual Kind getKind(int index);
    virtual std::string getLongName(int index);
    /** The short name below a limit of 9, else the long one; text holds maxLength + 1 bytes. */
    virtual void getName(int index, char* text, int maxLength);
    virtual void getLabel(int index, char* text, int maxLength);
    virtual void getDisplay(int index, char* text, int maxLength);
    /** "%f" of the normalised value, cut to 8 characters; text holds 9 bytes. */
    virtual void getNormalizedText(int index, char* text);
    virtual float realToNormalized(int index, float real);
    virtual float normalizedToReal(int index, float normalized);
    virtual float clampToIndex(int index, float real);
    /** "%4.3f" of value x 0.001 above 1000, else "%3.0f"; cut at length. */
    virtual void formatScaled(char* text, float value, int length);

protected:
    /** Copies at most maxLength characters and puts the terminating zero at maxLength at the latest. */
    static void copyLimited(char* text, const std::string& source, int maxLength);

private:
    std::map<int, std::atomic<float>> normalizedValues;
    std::map<int, std::atomic<float>> realValues;
    std::map<int, float> minimums;
    std::map<int, float> maximums;
    std::map<int, float> defaults;
    std::map<int, std::string> longNames;
    std::map<int, std::string> shortNames;
    std::map<int, std::string> labels;
    std::map<int, Kind> kinds;
};
