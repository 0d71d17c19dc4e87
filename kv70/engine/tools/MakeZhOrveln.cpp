// Makes the stored images of the reverb model's eight rate variants: filters designed here for each host
// rate, noise from a fixed seed, mapping tables whose points are placed so that the control update meets the
// model's telling values, and the initial state. Writes them as zlib images into one C++ source.
//   MakeZhOrveln <output.cpp>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kv70/engine/src/MarlintLookup.h"
#include "kv70/engine/src/ZhOrvelnLayout.h"

using namespace Zh::VARN96::DSP;
using namespace Zh::VARN96::DSP::orveln;

namespace {

constexpr std::uint32_t kNoiseSeed = 0x4B563730;
// The band edges at the 22050 Hz core rate; other core rates scale them.
constexpr double kReferenceCoreRate = 22050.0;
constexpr double kBandLimitHz = 9000.0;
constexpr double kBandLimitThirdHz = 10000.0;
constexpr double kReconstructionFirstHz = 10500.0;
constexpr double kBandLimitGain = 0.6722023;
constexpr double kRestorationGain = 1.07;

void require(bool condition, const char* what) {
    if (!condition) throw std::runtime_error(what);
}

/** A table whose points are pinned where given inputs land (both neighbours when an input falls between
    two points, so that the interpolation answers the value exactly) and interpolated in between. */
class PinnedTable {
public:
    explicit PinnedTable(int pointCount) : values(static_cast<std::size_t>(pointCount)), pinned(values.size()) {}
    PinnedTable& pin(float input, float value) {
        const lookup::Position p = lookup::position(static_cast<int>(values.size()), input);
        place(p.index, value);
        if (p.fraction > 0.0f) place(p.index + 1, value);
        return *this;
    }
    PinnedTable& pinPoint(int index, float value) {
        place(index, value);
        return *this;
    }
    std::vector<float> finish() const {
        std::vector<float> out = values;
        const int n = static_cast<int>(out.size());
        int last = -1;
        for (int i = 0; i < n; ++i) {
            if (!pinned[static_cast<std::size_t>(i)]) continue;
            if (last < 0)
                for (int j = 0; j < i; ++j) out[static_cast<std::size_t>(j)] = out[static_cast<std::size_t>(i)];
            else
                for (int j = last + 1; j < i; ++j) {
                    const float t = static_cast<float>(j - last) / static_cast<float>(i - last);
                    out[static_cast<std::size_t>(j)] =
                        out[static_cast<std::size_t>(last)] +
                        t * (out[static_cast<std::size_t>(i)] - out[static_cast<std::size_t>(last)]);
                }
            last = i;
        }
        require(last >= 0, "a table needs a pinned point");
        for (int j = last + 1; j < n; ++j) out[static_cast<std::size_t>(j)] = out[static_cast<std::size_t>(last)];
        return out;
    }

private:
    void place(int index, float value) {
        const auto k = static_cast<std::size_t>(index);
        require(!pinned[k] || values[k] == value, "two telling values meet on one point");
        values[k] = value;
        pinned[k] = true;
    }
    std::vector<float> values;
    std::vector<bool> pinned;
};

std::vector<float> linear(int n, float from, float to) {
    std::vector<float> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        out[static_cast<std::size_t>(i)] = from + (to - from) * static_cast<float>(i) / static_cast<float>(n - 1);
    return out;
}

class Words {
public:
    explicit Words(int count) : words(static_cast<std::size_t>(count), 0) {}
    void put(int at, const std::vector<float>& values) {
        for (std::size_t k = 0; k < values.size(); ++k)
            putFloat(at + static_cast<int>(k), values[k]);
    }
    void putFloat(int at, float value) {
        require(at >= 0 && static_cast<std::size_t>(at) < words.size(), "a word outside its table");
        std::memcpy(&words[static_cast<std::size_t>(at)], &value, sizeof value);
    }
    void putInt(int at, std::int32_t value) { words[static_cast<std::size_t>(at)] = value; }
    float floatAt(int at) const {
        float v;
        std::memcpy(&v, &words[static_cast<std::size_t>(at)], sizeof v);
        return v;
    }
    const float* floats() const { return reinterpret_cast<const float*>(words.data()); }
    std::vector<std::int32_t> words;
};

float look(const Words& map, Region r, float x) {
    return lookup::table(map.floats() + r.offset, r.size, x);
}

// The model's recursive sections run on u = z - 1 (each state adds its own previous value): a design in
// powers of z^-1 becomes coefficients b0..bN, a1..aN of powers of u^-1.
std::vector<float> deltaForm(const std::vector<double>& b, const std::vector<double>& a) {
    const int order = static_cast<int>(a.size()) - 1;
    const auto binomial = [](int n, int k) {
        double r = 1.0;
        for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
        return r;
    };
    const auto convert = [&](const std::vector<double>& z) {
        std::vector<double> u(z.size(), 0.0);
        for (int j = 0; j <= order; ++j)
            for (int i = 0; i <= j; ++i)
                u[static_cast<std::size_t>(j)] += z[static_cast<std::size_t>(i)] * binomial(order - i, order - j);
        return u;
    };
    const std::vector<double> ub = convert(b);
    const std::vector<double> ua = convert(a);
    std::vector<float> out;
    for (double c : ub) out.push_back(static_cast<float>(c));
    for (std::size_t i = 1; i < ua.size(); ++i) out.push_back(static_cast<float>(ua[i]));
    return out;
}

// Butterworth low-pass of the given order through the bilinear transform, built straight on u = z - 1 from
// its poles: with the band edge small against the rate the poles crowd z = 1, where expanding powers of
// z^-1 into u would cancel away the digits. Coefficients b0..bN, a1..aN (a0 = 1), scaled to a DC gain of gain.
std::vector<float> butterworth(int order, double cutoffHz, double rate, double gain) {
    using Complex = std::complex<double>;
    const double warped = 2.0 * rate * std::tan(std::numbers::pi * cutoffHz / rate);
    std::vector<Complex> a{1.0}; // powers u^N .. u^0
    for (int k = 0; k < order; ++k) {
        const double angle = std::numbers::pi * (2.0 * k + order + 1) / (2.0 * order);
        const Complex pole = warped * Complex(std::cos(angle), std::sin(angle));
        const Complex u = 2.0 * pole / (2.0 * rate - pole);
        std::vector<Complex> next(a.size() + 1, 0.0);
        for (std::size_t i = 0; i < a.size(); ++i) {
            next[i] += a[i];
            next[i + 1] -= u * a[i];
        }
        a = next;
    }
    // Every zero at z = -1, u = -2: the numerator is (u + 2)^N, whose value at DC (u = 0) is 2^N.
    const double scale = gain * a.back().real() / std::ldexp(1.0, order);
    std::vector<float> out;
    double binomial = 1.0;
    for (int i = 0; i <= order; ++i) {
        out.push_back(static_cast<float>(scale * binomial * std::ldexp(1.0, i)));
        binomial = binomial * (order - i) / (i + 1);
    }
    for (std::size_t i = 1; i < a.size(); ++i) out.push_back(static_cast<float>(a[i].real()));
    return out;
}

// One-pole low-pass (b0, b1, a1) at the core rate.
std::vector<float> onePole(double cutoffHz, double rate, double gain) {
    const double k = std::tan(std::numbers::pi * cutoffHz / rate);
    const double b = gain * k / (1.0 + k);
    return deltaForm({b, b}, {1.0, (k - 1.0) / (k + 1.0)});
}

/** A log table around its centre: value(amplitude) at each grid point, mirrored for negative inputs. */
std::vector<float> logTable(double (*value)(double), float centre) {
    std::vector<float> out(static_cast<std::size_t>(mapping::kLogSize), 0.0f);
    const int c = mapping::kLogSide;
    out[static_cast<std::size_t>(c)] = centre;
    for (int i = 0; i < mapping::kLogSide; ++i) {
        // Grid position i: octave 23 - i / 2, half an octave per point.
        const int octave = lookup::kLogOctaves - i / 2;
        const double amplitude = std::ldexp(1.0 + 0.5 * (i % 2), -octave);
        const auto v = static_cast<float>(value(std::min(amplitude, 1.0)));
        out[static_cast<std::size_t>(c + 1 + i)] = v;
        out[static_cast<std::size_t>(c - 1 - i)] = v;
    }
    return out;
}

double meterScale(double amplitude) {
    return std::max(0.0, 1.0 + 20.0 * std::log10(amplitude) / 60.0);
}
double clipScale(double amplitude) {
    return std::max(0.0, 1.0 + 20.0 * std::log10(amplitude) / 120.0);
}
double timeScale(double amplitude) {
    return std::clamp(1.0 + std::log2(amplitude) / 6.0, 0.03, 1.0);
}

std::vector<float> filterLookup(double lowestHz, double highestHz, double coreRate) {
    std::vector<float> out = linear(mapping::kFilterCurve, 0.0f, 1.0f);
    std::vector<float> poles;
    for (int k = 0; k < mapping::kFilterPoints; ++k) {
        const double hz = lowestHz * std::pow(highestHz / lowestHz, k / 100.0);
        const std::vector<float> design = onePole(hz, coreRate, 1.0);
        out.push_back(design[0]);
        out.push_back(design[1]);
        poles.push_back(design[2]);
    }
    out.insert(out.end(), poles.begin(), poles.end());
    return out;
}

Words constantTable(const Variant& variant) {
    Words t(constants::kSize);
    const double rate = variant.sampleRate;
    const double edge = variant.coreRate() / kReferenceCoreRate;
    t.put(constants::kInputSeventh, butterworth(7, kBandLimitHz * edge, rate, 1.0));
    // The third-order stage restores the level that the fixed gain between the two stages takes.
    t.put(constants::kInputThird, butterworth(3, kBandLimitThirdHz * edge, rate, 1.0 / kBandLimitGain));
    std::uint32_t noise = kNoiseSeed;
    for (Region r : {constants::kNoiseA1, constants::kNoiseA2, constants::kNoiseB1, constants::kNoiseB2})
        for (int i = 0; i < r.size; ++i) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            t.putFloat(r.offset + i, static_cast<float>(noise >> 8) / 16777216.0f);
        }
    // Zero stuffing with its gain of the rate factor, then these, then 1.07: unity gain back at the host rate.
    t.put(constants::kOutputFirst, onePole(kReconstructionFirstHz * edge, rate, 1.0 / kRestorationGain));
    t.put(constants::kOutputSeventh, butterworth(7, kBandLimitHz * edge, rate, 1.0));
    t.put(constants::kClipLog.offset, logTable(clipScale, 0.0f));
    t.putFloat(constants::kDcBlocker, 0.9995726f);
    t.putFloat(constants::kDcBlocker + 1, 0.0004273f);
    return t;
}

struct Combination {
    float program, type;
    float v, w, m, c;
    float c18, c22;
};

Words mappingTable(const Variant& variant) {
    const double coreRate = variant.coreRate();
    Words map(mapping::kSize);
    using namespace mapping;
    map.put(kProgram.offset, linear(25, 0.8f, 0.0f));
    map.put(kType.offset, linear(25, 0.2f, 0.0f));
    const Combination combinations[] = {
        {0.0f, 0.0f, 1, 0, 1, 0.0f, 0.1085f, 0.1618f},       {0.0f, 1.0f, 0, 1, 1, 0.145161f, 0.2354f, 0.2240f},
        {0.5f, 0.0f, 1, 0, 1, 0.322581f, 0.4727f, 0.4068f}, {0.5f, 1.0f, 0, 1, 1, 0.435484f, 0.6268f, 0.5267f},
        {1.0f, 0.0f, 0, 0, 0, 0.370968f, 0.5423f, 0.4623f}, {1.0f, 1.0f, 0, 0, 0, 0.370968f, 0.5423f, 0.4623f}};
    // A from 0 to 1 in steps of 0.2 selects points 2, 6, ... 22 of the room tables, each in a flat stretch.
    PinnedTable select(25);
    float selected[6] = {};
    for (int k = 0; k < 6; ++k) {
        const Combination& c = combinations[k];
        const float a = look(map, kProgram, c.program) + look(map, kType, c.type);
        const int rank = static_cast<int>(std::lround(a * 5.0f));
        select.pin(a, static_cast<float>(4 * rank + 2) / 24.0f);
    }
    map.put(kSelect.offset, select.finish());
    PinnedTable v(25), w(25), m(25), c(25);
    for (int k = 0; k < 6; ++k) {
        const Combination& combination = combinations[k];
        const float a = look(map, kProgram, combination.program) + look(map, kType, combination.type);
        selected[k] = look(map, kSelect, a);
        v.pin(selected[k], combination.v);
        w.pin(selected[k], combination.w);
        m.pin(selected[k], combination.m);
        c.pin(selected[k], combination.c);
    }
    map.put(kPlacement.offset, v.finish());
    map.put(kBandSwitch.offset, w.finish());
    const std::vector<float> sizes = m.finish();
    // Tap lengths are floor(L * m) in rings of L + 1 words: m may not pass 1.
    for (float size : sizes) require(size >= 0.0f && size <= 1.0f, "the room size stays within 0..1");
    map.put(kRoomSize.offset, sizes);
    map.put(kDecayClass.offset, c.finish());

    map.put(kBassTime.offset, PinnedTable(25).pin(0.0f, 0.03f).pin(0.5f, 0.48f).pin(1.0f, 1.0f).finish());
    map.put(kMidTime.offset, PinnedTable(25).pin(0.0f, 0.03f).pin(0.5f, 0.5767f).pin(1.0f, 1.0f).finish());
    map.put(kBassLog.offset, logTable(timeScale, 0.03f));
    map.put(kMidLog.offset, logTable(timeScale, 0.03f));

    const float enhancementSteps[4] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
    const float rates[4] = {0.0029f, 0.0195f, 0.1016f, 0.1875f};
    const float changes[4] = {0.0435f, 0.0355f, 0.0799f, 0.0900f};
    const float depths[4] = {0.0624f, 0.3752f, 0.2042f, 0.2292f};
    PinnedTable e1(25), e2(25), e3(25);
    for (int k = 0; k < 4; ++k) {
        e1.pin(enhancementSteps[k], rates[k]);
        e2.pin(enhancementSteps[k], changes[k]);
        e3.pin(enhancementSteps[k], depths[k]);
    }
    map.put(kEnhancement.offset, e1.finish());
    map.put(kEnhancement.offset + 25, e2.finish());
    map.put(kEnhancement.offset + 50, e3.finish());
    map.put(kFactor.offset, PinnedTable(25).pin(0.0f, 2.0f / 3.0f).pin(1.0f, 1.0f).finish());
    map.put(kFactor.offset + 25, PinnedTable(25).pin(0.0f, 0.2f).pin(1.0f, 1.0f).finish());

    for (int k = 0; k < 4; ++k) map.put(kDepth.offset + 25 * k, linear(25, 0.0f, 1.0f));
    const float weights[3][4] = {{0.9695f, 0.3199f, 0.0673f, 0.0258f},
                                 {0.7520f, 0.5113f, 0.3333f, 0.2698f},
                                 {0.0311f, 0.0336f, 0.0338f, 1.0f}};
    for (int k = 0; k < 4; ++k) {
        PinnedTable weight(100);
        for (int row = 0; row < 3; ++row) {
            const float depth = 0.5f * static_cast<float>(row);
            weight.pin(look(map, {kDepth.offset + 25 * k, 25}, depth), weights[row][k]);
        }
        const std::vector<float> points = weight.finish();
        map.put(hundredPoint(181 + k), points);
        map.put(hundredPoint(186 + k), points);
    }

    map.put(kDecayGain.offset, linear(25, 0.0f, 1.0f));
    map.put(kDecayGain.offset + 25, linear(25, 0.0f, 1.0f));
    PinnedTable first(100), second(100);
    first.pin(1.0f, 0.75f);
    second.pin(1.0f, 0.65f);
    for (const Combination& combination : combinations) {
        first.pin(look(map, {kDecayGain.offset, 25}, combination.c), combination.c18);
        second.pin(look(map, {kDecayGain.offset + 25, 25}, combination.c), combination.c22);
    }
    for (int word : {18, 20, 102, 104}) map.put(hundredPoint(word), first.finish());
    for (int word : {22, 24, 106, 108}) map.put(hundredPoint(word), second.finish());

    for (int k = 0; k < 3; ++k) map.put(kDiffusion.offset + 25 * k, linear(25, 0.0f, 1.0f));
    const float bassFloor = look(map, kBassTime, 0.0f) + look(map, kMidTime, 0.0f);
    const std::vector<float> nested = PinnedTable(100)
                                          .pinPoint(0, 0.13f)
                                          .pin(look(map, {kDiffusion.offset, 25}, bassFloor), 0.1475f)
                                          .pin(look(map, {kDiffusion.offset, 25}, 0.85f), 0.4438f)
                                          .pin(1.0f, 0.5f)
                                          .finish();
    for (int word : {26, 28, 114, 116}) map.put(hundredPoint(word), nested);
    for (int word : {32, 34, 120, 122}) map.put(hundredPoint(word), linear(100, 0.3f, 0.6f));
    const float twoPointPairs[6][2] = {{0.3f, 0.6f}, {0.3f, 0.6f}, {0.25f, 0.55f},
                                       {0.25f, 0.55f}, {0.2f, 0.5f}, {0.2f, 0.5f}};
    for (int k = 0; k < 6; ++k) {
        map.put(twoPoint(kTwoPointWords[static_cast<std::size_t>(k)]), {twoPointPairs[k][0], twoPointPairs[k][1]});
        map.put(twoPoint(kTwoPointWords[static_cast<std::size_t>(k + 6)]),
                {0.95f * twoPointPairs[k][0], 0.95f * twoPointPairs[k][1]});
    }
    for (int word : {75, 84, 163, 172}) map.put(hundredPoint(word), linear(100, 0.0f, 1.0f));
    for (int word : {78, 166}) map.put(hundredPoint(word), linear(100, 0.4f, 1.0f));
    map.put(kBandLevel.offset, linear(25, 0.0f, 1.0f));
    const std::vector<float> inputTap = PinnedTable(25).pin(0.0f, 0.0f).pin(1.0f, 1.0f).finish();
    for (float tap : inputTap) require(tap >= 0.0f && tap <= 1.0f, "the input tap stays within its ring");
    map.put(kInputTap.offset, inputTap);

    const std::vector<float> gains = {0.0f,     0.025119f, 0.125893f, 0.501187f, 0.794328f, 1.0f,
                                      1.258925f, 1.584893f, 1.995262f, 2.511886f, 3.162278f};
    const std::vector<float> wet = {0.0f,     0.156434f, 0.309017f, 0.45399f, 0.587785f, 0.707107f,
                                    0.809017f, 0.891007f, 0.951057f, 0.987688f, 1.0f};
    map.put(kInputGain.offset, gains);
    map.put(kOutputGain.offset, gains);
    map.put(kWetGain.offset, wet);
    map.put(kDryGain.offset, std::vector<float>(wet.rbegin(), wet.rend()));
    for (int word : {11, 76, 92, 93, 164, 180}) map.put(threePoint(word), {1.0f, 0.5f, 0.0f});
    for (int word : {17, 79, 86, 99, 167, 174}) map.put(threePoint(word), {0.0f, 0.5f, 1.0f});

    map.put(filter(13), filterLookup(1500.0, 10000.0, coreRate));
    map.put(filter(95), filterLookup(1500.0, 10000.0, coreRate));
    map.put(filter(88), filterLookup(2000.0, 10000.0, coreRate));
    map.put(filter(176), filterLookup(2000.0, 10000.0, coreRate));
    for (int word : {72, 81, 160, 169}) map.put(filter(word), filterLookup(200.0, 4000.0, coreRate));
    for (int k = 0; k < 4; ++k) map.put(kMeterLogs.offset + kLogSize * k, logTable(meterScale, 0.0f));
    return map;
}

Words stateImage(const Variant& variant) {
    Words s(variant.stateWords);
    const StateLayout& layout = variant.state;
    for (const ModulatorState* m : {&layout.modulatorA, &layout.modulatorB}) {
        s.putInt(m->counter, -1); // the first wandering step comes at once
        s.putInt(m->direction, 1);
    }
    for (int fill : layout.upsampleFill) s.putInt(fill, variant.rateFactor - 1);
    s.putFloat(layout.shortLine.target, 1.0f);
    s.putFloat(layout.longLine.target, 1.0f);
    return s;
}

/** Defines the image's bytes under name and answers its StoredImage initialiser. */
std::string image(const std::string& name, const Words& words, std::string& definitions) {
    const auto rawSize = static_cast<uLong>(words.words.size() * sizeof(std::int32_t));
    std::vector<unsigned char> packed(compressBound(rawSize));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    require(compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(words.words.data()), rawSize,
                      Z_BEST_COMPRESSION) == Z_OK,
            "zlib refused an image");
    definitions += "const unsigned char " + name + "[] = {";
    for (uLongf i = 0; i < packedSize; ++i) {
        if (i % 24 == 0) definitions += "\n    ";
        definitions += std::to_string(packed[i]) + ",";
    }
    definitions += "\n};\n";
    return "{" + name + ", sizeof " + name + ", " + std::to_string(words.words.size()) + "}";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.cpp>\n", argv[0]);
        return 2;
    }
    try {
        std::string definitions;
        std::string sets;
        for (const Variant& variant : kVariants) {
            const std::string prefix = std::string("k") + variant.name;
            sets += "    {" + image(prefix + "Constants", constantTable(variant), definitions) + ",\n     " +
                    image(prefix + "State", stateImage(variant), definitions) + ",\n     " +
                    image(prefix + "Mapping", mappingTable(variant), definitions) + ",\n     " +
                    image(prefix + "UpdateState", Words(kUpdateStateSize), definitions) + ",\n     " +
                    image(prefix + "Control", Words(control::kSize), definitions) + ",\n     " +
                    image(prefix + "Meters", Words(kMeterBlockSize), definitions) + "},\n";
        }
        const std::string source = "// Made by MakeZhOrveln; do not edit.\n"
                                   "#include \"kv70/engine/src/ZhOrvelnImages.h\"\n\n"
                                   "namespace Zh::VARN96::DSP::orveln {\nnamespace {\n" +
                                   definitions + "} // namespace\n\nconst StoredImages kStoredImages[8] = {\n" +
                                   sets + "};\n\n} // namespace Zh::VARN96::DSP::orveln\n";
        std::ofstream out(argv[1], std::ios::binary);
        out << source;
        if (!out) throw std::runtime_error("the output cannot be written");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "MakeZhOrveln: %s\n", e.what());
        return 1;
    }
    return 0;
}
