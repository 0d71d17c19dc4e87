#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::x11 {
class Connection;
}

namespace platform::x11::xsettings {

/** The double-click time when the desktop publishes none. */
inline constexpr int kDefaultDoubleClickTimeMs = 400;
inline constexpr std::string_view kDoubleClickTimeName = "Net/DoubleClickTime";

/** The integer setting called name in the bytes of an "_XSETTINGS_SETTINGS" property, in the byte order the
    property declares; nullopt when it is absent, of another type, or the bytes are malformed. The bytes come
    from another process: every count, length and padding is checked against size before it is read. */
std::optional<std::int32_t> findInteger(const std::uint8_t* data, std::size_t size, std::string_view name);

/** The integer setting from the settings manager of the connection's default screen (the owner of
    "_XSETTINGS_S<screen>"); nullopt without a manager, its property or the setting. Runs on the connection's
    thread; two round trips. */
std::optional<std::int32_t> readInteger(platform::x11::Connection& connection, std::string_view name);

/** The desktop's double-click time in milliseconds ("Net/DoubleClickTime" when positive), else
    kDefaultDoubleClickTimeMs; a null or lost connection gives the default. */
int doubleClickTime(platform::x11::Connection* connection);

} // namespace platform::x11::xsettings
