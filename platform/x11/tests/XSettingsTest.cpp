// The desktop's XSETTINGS as the toolkit reads them: the property's bytes come from another process, so the
// parser is driven with hand-made, truncated and mutated properties; then a settings manager of the test's
// own on a test X server publishes the double-click time.
#include "platform/x11/XSettings.h"

#include "platform/x11/Connection.h"
#include "platform/x11/testing/XServer.h"

// Before Xlib: its macros (None, Bool) would rename gtest's own types.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::x11::xsettings::findInteger;

/** Writes an XSETTINGS property in either byte order. */
class PropertyBuilder {
public:
    // The header takes 12 bytes: the byte order with three unused bytes, the serial at offset 4
    // and the count at offset 8. Settings follow from offset 12.
    explicit PropertyBuilder(bool bigEndian) : isBigEndian(bigEndian) {
        bytes = {static_cast<std::uint8_t>(bigEndian ? 1 : 0), 0, 0, 0};
        card32(7); // serial
        card32(0); // count, patched by each setting
    }
    PropertyBuilder& integer(const std::string& name, std::int32_t value) {
        head(0, name);
        card32(static_cast<std::uint32_t>(value));
        return *this;
    }
    PropertyBuilder& text(const std::string& name, const std::string& value) {
        head(1, name);
        // The length leaves out the padding: "Adwaita" is written as 7 and then takes 8 bytes.
        card32(static_cast<std::uint32_t>(value.size()));
        padded(value);
        return *this;
    }
    PropertyBuilder& color(const std::string& name) {
        head(2, name);
        // Four 16-bit channels make 8 bytes, so the next setting stays aligned without padding.
        for (int i = 0; i < 4; ++i)
            card16(0xFFFF);
        return *this;
    }
    /** Overrides the count the header declares. */
    PropertyBuilder& declaredCount(std::uint32_t n) {
        // Has to come last in a chain, since head() writes the real count over this one with each
        // further setting.
        put32(8, n);
        return *this;
    }
    std::vector<std::uint8_t> bytes;

private:
    // Writes the part that the three types share; the caller appends the value. The name's length
    // is 16 bits wide and leaves out the padding, so a name of 19 characters is stored as 19 and
    // takes 20 bytes.
    void head(std::uint8_t type, const std::string& name) {
        bytes.push_back(type);
        bytes.push_back(0);
        card16(static_cast<std::uint16_t>(name.size()));
        padded(name);
        card32(3); // last change serial
        ++count;
        put32(8, count);
    }
    void padded(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        // Padding is measured from the start of the property, which works because the header and
        // each finished setting end on a multiple of four.
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    }
    void card16(std::uint16_t v) {
        const std::uint8_t hi = static_cast<std::uint8_t>(v >> 8), lo = static_cast<std::uint8_t>(v);
        bytes.insert(bytes.end(), isBigEndian ? std::initializer_list<std::uint8_t>{hi, lo}
                                              : std::initializer_list<std::uint8_t>{lo, hi});
    }
    void card32(std::uint32_t v) {
        // Room is made first because put32() writes over bytes that must already be there.
        bytes.resize(bytes.size() + 4);
        put32(bytes.size() - 4, v);
    }
    void put32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            // Big-endian order puts the highest bits first: 7 becomes 0, 0, 0, 7 there and 7, 0,
            // 0, 0 in little-endian order.
            const auto shift = static_cast<unsigned>(8 * (isBigEndian ? 3 - i : i));
            bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> shift);
        }
    }
    bool isBigEndian;
    std::uint32_t count = 0;
};

constexpr const char* kName = "Net/DoubleClickTime";
/** What a read past the property's end would find: a setting of the searched name with this value. */
constexpr std::int32_t kBeyondTheEnd = 0x5EED;

/** The property followed by bytes that hold the searched setting, so that a read past size shows. */
std::optional<std::int32_t> findWithTrap(const std::vector<std::uint8_t>& property, std::size_t size) {
    // A size below the property's own cuts it short; a larger one is not allowed, as the copy
    // would run past the property's end.
    std::vector<std::uint8_t> buffer(property.begin(), property.begin() + static_cast<std::ptrdiff_t>(size));
    // The trap takes the byte order the property declares; in the other order a parser that
    // strayed into it would misread the lengths and miss the name.
    const std::vector<std::uint8_t> trap = PropertyBuilder(property.empty() || property[0] == 1)
                                               .integer(kName, kBeyondTheEnd)
                                               .integer(kName, kBeyondTheEnd)
                                               .bytes;
    // Without its 12-byte header, the trap's first setting lies directly where the property stops.
    // The parser is still told of size bytes only.
    buffer.insert(buffer.end(), trap.begin() + 12, trap.end());
    return findInteger(buffer.data(), size, kName);
}

TEST(XSettingsParser, findsTheIntegerOfItsNameInEitherByteOrder) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> property;
        std::optional<std::int32_t> expected;
    };
    // The trap also guards these cases: with a declared count of 0xFFFFFFFF, a parser that trusted
    // the count would walk on past the one real setting and return 0x5EED instead of nothing.
    const Case cases[] = {
        {"little-endian, after a string and a colour",
         PropertyBuilder(false)
             .text("Net/ThemeName", "Adwaita")
             .color("Gtk/Colour")
             .integer(kName, 250)
             .bytes,
         250},
        {"big-endian", PropertyBuilder(true).integer("Net/CursorBlink", 1).integer(kName, 330).bytes, 330},
        {"a name whose length is a multiple of four",
         PropertyBuilder(false).integer("Abcd", 9).integer(kName, 270).bytes, 270},
        {"negative values pass as written", PropertyBuilder(true).integer(kName, -5).bytes, -5},
        {"absent", PropertyBuilder(false).integer("Net/DndDragThreshold", 8).bytes, std::nullopt},
        {"of another type", PropertyBuilder(false).text(kName, "250").bytes, std::nullopt},
        {"a prefix of the name is another name", PropertyBuilder(false).integer("Net/DoubleClick", 250).bytes,
         std::nullopt},
        {"no settings", PropertyBuilder(false).bytes, std::nullopt},
        {"a count beyond the settings there are",
         PropertyBuilder(false).integer("Net/CursorBlink", 1).declaredCount(0xFFFFFFFF).bytes, std::nullopt},
        {"a count that stops before the setting",
         PropertyBuilder(false).integer("Net/CursorBlink", 1).integer(kName, 250).declaredCount(1).bytes,
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findWithTrap(c.property, c.property.size()), c.expected) << c.what;
    }
    EXPECT_EQ(findInteger(nullptr, 100, kName), std::nullopt);
}

TEST(XSettingsParser, refusesBrokenFieldsWithoutReadingPastTheEnd) {
    // The string setting takes bytes 12 to 47 and the searched integer 48 to 79, its value in the
    // last four, which makes 80 bytes.
    const std::vector<std::uint8_t> good =
        PropertyBuilder(false).text("Net/ThemeName", "Adwaita").integer(kName, 250).bytes;
    // Every truncation either misses the setting or finds it whole.
    for (std::size_t size = 0; size <= good.size(); ++size) {
        // Cut to 48 bytes, for example, the property ends after the string while its count still
        // says 2, and the trap begins just where the second setting was.
        const std::optional<std::int32_t> found = findWithTrap(good, size);
        EXPECT_TRUE(!found || *found == 250) << size << " bytes";
    }
    struct Case {
        const char* what;
        std::size_t offset; // of the byte overwritten in the good property
        std::uint8_t value;
    };
    // Offset 14 is the low byte of the first name's length, which becomes 255 in a property of 80
    // bytes. Offset 39 is the high byte of the string's length, which becomes 0xF0000007. Offset
    // 12 is the first type: when it is unknown, so is the length of its value, and the intact
    // setting behind it cannot be reached.
    const Case cases[] = {
        {"a name length past the end", 14, 0xFF},
        {"a string length past the end", 39, 0xF0},
        {"an unknown type", 12, 7},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> broken = good;
        broken[c.offset] = c.value;
        EXPECT_EQ(findWithTrap(broken, broken.size()), std::nullopt) << c.what;
    }
}

TEST(XSettingsParser, fuzzedPropertiesNeverReadPastTheirEnd) {
    // The fixed seed repeats the same mutations on each run, so the round number in a failure is
    // enough to find its input again.
    std::mt19937 random(0x5E771265u);
    const std::vector<std::uint8_t> seeds[] = {
        PropertyBuilder(false).text("Net/ThemeName", "Adwaita").color("C").integer(kName, 250).bytes,
        PropertyBuilder(true).integer("Gtk/CursorThemeSize", 24).integer(kName, 400).bytes,
    };
    int found = 0;
    for (int round = 0; round < 20000; ++round) {
        // Even rounds start from the little-endian seed, odd ones from the big-endian one.
        std::vector<std::uint8_t> property = seeds[static_cast<std::size_t>(round) % 2];
        const int mutations = 1 + static_cast<int>(random() % 4);
        for (int m = 0; m < mutations; ++m) {
            // Overwrites a byte, cuts the tail off at a random length, or inserts a byte anywhere,
            // the end included.
            switch (random() % 3) {
            case 0:
                property[random() % property.size()] = static_cast<std::uint8_t>(random());
                break;
            case 1:
                property.resize(random() % (property.size() + 1));
                break;
            default:
                property.insert(property.begin() +
                                    static_cast<std::ptrdiff_t>(random() % (property.size() + 1)),
                                static_cast<std::uint8_t>(random()));
            }
            // An empty property would make the overwrite of a later mutation take a remainder by
            // zero.
            if (property.empty()) property.push_back(0);
        }
        const std::optional<std::int32_t> value = findWithTrap(property, property.size());
        // A mutation may hit the value itself, so numbers other than 250 and 400 are fine here;
        // only the trap's value is ruled out.
        ASSERT_TRUE(!value || *value != kBeyondTheEnd) << "round " << round << " read past the end";
        if (value) ++found;
    }
    // A parser that refused every property would pass the rounds above, but not this.
    EXPECT_GT(found, 0) << "some mutations leave the setting readable";
}

// ----- a settings manager on a test X server

/** The part of a settings manager the toolkit meets: the screen's selection and the property on its window.
 */
class SettingsManager {
public:
    SettingsManager(const std::string& displayName, const std::vector<std::uint8_t>& property)
        : display(XOpenDisplay(displayName.c_str())) {
        if (display == nullptr) return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        const Atom settings = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
        // The property is in place before the selection is claimed, so a reader that finds an
        // owner also finds its settings.
        XChangeProperty(display, window, settings, settings, 8, PropModeReplace, property.data(),
                        static_cast<int>(property.size()));
        XSetSelectionOwner(display, XInternAtom(display, "_XSETTINGS_S0", False), window, CurrentTime);
        // The reader asks over another connection, so the server must have handled these requests
        // before the constructor returns.
        XSync(display, False);
    }
    ~SettingsManager() {
        // Closing the display makes the server destroy the window and give up the selection, which
        // is how the manager disappears for the reader.
        if (display != nullptr) XCloseDisplay(display);
    }
    // A copy would close the same display a second time.
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;
    bool isRunning() const { return display != nullptr; }

private:
    Display* display = nullptr;
    ::Window window = 0;
};

TEST(XSettingsReader, takesTheDoubleClickTimeFromTheDesktopElse400ms) {
    platform::x11::testing::XServer server;
    ASSERT_TRUE(server.isRunning());
    std::unique_ptr<platform::x11::Connection> connection =
        platform::x11::Connection::open(server.displayName());
    ASSERT_NE(connection, nullptr);
    // Asked before any manager exists on this fresh server, so the selection has no owner yet.
    EXPECT_EQ(platform::x11::xsettings::doubleClickTime(connection.get()), 400) << "no settings manager";
    EXPECT_EQ(platform::x11::xsettings::doubleClickTime(nullptr), 400);
    {
        SettingsManager manager(
            server.displayName(),
            PropertyBuilder(false).text("Net/ThemeName", "Adwaita").integer(kName, 250).bytes);
        ASSERT_TRUE(manager.isRunning());
        EXPECT_EQ(platform::x11::xsettings::readInteger(*connection, kName), 250);
        EXPECT_EQ(platform::x11::xsettings::doubleClickTime(connection.get()), 250);
    }
    {
        // The first manager ended with its block, so this one claims a free selection.
        // readInteger() hands on the 0 as it was published, while doubleClickTime() turns it into
        // the default.
        SettingsManager zero(server.displayName(), PropertyBuilder(true).integer(kName, 0).bytes);
        EXPECT_EQ(platform::x11::xsettings::readInteger(*connection, kName), 0);
        EXPECT_EQ(platform::x11::xsettings::doubleClickTime(connection.get()), 400) << "a time of 0 is no time";
    }
    connection->sync();
    EXPECT_EQ(platform::x11::xsettings::doubleClickTime(connection.get()), 400)
        << "the manager is gone with its connection";
    // The lookups with no manager there must not have left X errors on the connection either.
    EXPECT_EQ(connection->errorCount(), 0u);
}

} // namespace
