#pragma once

#include "dravenlit/core/Resources.h"
#include "dravenlit/gui/Color.h"
#include "dravenlit/gui/tests/PngBuilder.h"

#include <string>
#include <vector>

/** Embedded pictures for the MIDI and maker-level windows, removed again when the test ends. Each is a plain
    colour, its left half (or the named side) in a second colour where orientation matters. */
class MidiTestImages {
public:
    ~MidiTestImages() {
        for (const std::string& name : names) removeEmbeddedFile(name);
    }
    /** width x height of fill, its left leftWidth columns in left. */
    void add(const std::string& name, std::uint32_t width, std::uint32_t height, gui::Color fill,
             std::uint32_t leftWidth = 0, gui::Color left = {}) {
        gui::test::PngPlan plan;
        plan.width = width;
        plan.height = height;
        plan.colorType = 6;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const gui::Color c = x < leftWidth ? left : fill;
                plan.samples.insert(plan.samples.end(), {c.red, c.green, c.blue, c.alpha});
            }
        setEmbeddedFile(name, gui::test::encodePng(plan));
        names.push_back(name);
    }

private:
    std::vector<std::string> names;
};
