#pragma once

// A GLX window of Mesa's software renderer under an X server of the test's own, with its context current: the
// place where the OpenGL renderer's tests draw and read back what they drew.
#include "dravenlit/gui/DeviceBacking.h"
#include "dravenlit/gui/Geometry.h"
#include "dravenlit/gui/linux/AcceleratedRenderer.h"
#include "dravenlit/gui/tests/PngFile.h"
#include "platform/x11/Connection.h"
#include "platform/x11/GlWindow.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace gui::test {

namespace xt = platform::x11::testing;

class GlRendererFixture : public ::testing::Test {
protected:
    static constexpr int kWindowWidth = 256;
    static constexpr int kWindowHeight = 192;

    static void SetUpTestSuite() { server = std::make_unique<xt::XServer>(platform::x11::Size{320, 240}); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not be started: no display to draw OpenGL into";
        connection = platform::x11::Connection::open(server->displayName());
        ASSERT_NE(connection, nullptr);
        if (!platform::x11::GlWindow::isFormatAvailable(*connection, format()))
            GTEST_SKIP() << "GLX is unavailable on the test X server (no 24-bit RGBA format): the OpenGL renderer "
                            "cannot be tested here";
        platform::x11::WindowStyle style;
        style.frame = platform::x11::Rect::at(0, 0, kWindowWidth, kWindowHeight);
        window = std::make_unique<platform::x11::GlWindow>(*connection, style, format());
        if (!window->hasContext()) GTEST_SKIP() << "GLX gave the window no context";
        ASSERT_TRUE(window->makeCurrent());
        renderer = std::make_unique<AcceleratedRenderer>(backing);
        ASSERT_TRUE(renderer->initialize()) << "Mesa's renderer refused: " << glString(GL_VERSION) << ", "
                                            << glString(GL_VENDOR);
    }

    void TearDown() override {
        renderer.reset();
        window.reset();
        connection.reset();
    }

    static platform::x11::GlFormat format() {
        platform::x11::GlFormat f;
        f.colourBits = 24;
        f.alphaBits = 8;
        f.depthBits = 0;
        return f;
    }

    static std::string glString(GLenum name) {
        const auto* text = reinterpret_cast<const char*>(glGetString(name));
        return text != nullptr ? text : "";
    }

    /** A frame of width x height pixels at the window's top-left corner. */
    void beginFrame(int width, int height) { renderer->beginFrame({0, 0, width, height}); }

    /** The frame's pixels as drawn: rows from the top, RGBA with premultiplied colour. */
    static Image readFrame(int width, int height) {
        glFinish();
        std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // The viewport of a frame lies at the bottom of the window's pixels as OpenGL counts them.
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        Image image{width, height, std::vector<std::uint8_t>(bottomUp.size())};
        const auto rowBytes = static_cast<std::size_t>(width) * 4;
        for (int y = 0; y < height; ++y)
            std::copy_n(bottomUp.data() + static_cast<std::size_t>(height - 1 - y) * rowBytes, rowBytes,
                        image.rgba.data() + static_cast<std::size_t>(y) * rowBytes);
        return image;
    }

    /** One pixel of an image: red, green, blue, alpha. */
    static std::array<int, 4> at(const Image& image, int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) * 4;
        return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]};
    }

    /** Saves the image for looking at (colours over black); answers the path. */
    static std::string saveForLooking(const Image& image, const std::string& name) {
        platform::x11::Image capture;
        capture.width = image.width;
        capture.height = image.height;
        for (std::size_t i = 0; i < image.rgba.size(); i += 4)
            capture.pixels.push_back((std::uint32_t{image.rgba[i]} << 16) | (std::uint32_t{image.rgba[i + 1]} << 8) |
                                     image.rgba[i + 2]);
        return xt::saveCapture(capture, name);
    }

    /** How two images of one size differ: the largest difference of a channel, the pixels that differ by more
        than a tolerance, and the mean difference of a channel. */
    struct Difference {
        int largest = 0;
        int beyondTolerance = 0;
        double mean = 0.0;
        std::string where;   // the difference image, when written
    };

    /** Writes name-actual.png, name-expected.png and name-diff.png (red where a channel differs by more than the
        tolerance, pink where it differs at all) into the test's temporary folder when anything exceeds it. */
    static Difference compare(const Image& actual, const Image& expected, int tolerance, const std::string& name) {
        Difference d;
        if (actual.width != expected.width || actual.height != expected.height) {
            d.largest = 256;
            d.where = "sizes differ";
            return d;
        }
        Image diff{actual.width, actual.height, std::vector<std::uint8_t>(actual.rgba.size(), 255)};
        long total = 0;
        for (std::size_t i = 0; i < actual.rgba.size(); i += 4) {
            int worst = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                const int delta = std::abs(actual.rgba[i + k] - expected.rgba[i + k]);
                worst = std::max(worst, delta);
                total += delta;
            }
            d.largest = std::max(d.largest, worst);
            if (worst > tolerance) ++d.beyondTolerance;
            if (worst > 0) {
                diff.rgba[i + 1] = diff.rgba[i + 2] = worst > tolerance ? 0 : 160;
            }
        }
        d.mean = static_cast<double>(total) / static_cast<double>(std::max<std::size_t>(actual.rgba.size(), 1));
        if (d.beyondTolerance > 0) {
            const std::string base = ::testing::TempDir() + name;
            writePng(base + "-actual.png", actual);
            writePng(base + "-expected.png", expected);
            writePng(base + "-diff.png", diff);
            d.where = base + "-diff.png";
        }
        return d;
    }

    inline static std::unique_ptr<xt::XServer> server;
    std::unique_ptr<platform::x11::Connection> connection;
    std::unique_ptr<platform::x11::GlWindow> window;
    DeviceBacking backing;
    std::unique_ptr<AcceleratedRenderer> renderer;
};

} // namespace gui::test
