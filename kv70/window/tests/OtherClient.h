#pragma once

// Another client of the tests' X server: what a window manager or a host does to the layer's windows, and what
// it reads of them. Apart from the tests' own sources, so that Xlib's names stay out of theirs.
#include <optional>
#include <string>

struct _XDisplay;

namespace window_test {

class OtherClient {
public:
    explicit OtherClient(const std::string& displayName);
    ~OtherClient();
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool isOpen() const { return display != nullptr; }
    // Each waits for the server.
    void raise(unsigned long window);
    void lower(unsigned long window);
    void move(unsigned long window, int x, int y);

    /** WM_NORMAL_HINTS' limits; nullopt without the property. */
    struct SizeHints {
        bool hasMinimum = false;
        bool hasMaximum = false;
        int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    };
    std::optional<SizeHints> sizeHints(unsigned long window);

private:
    ::_XDisplay* display = nullptr;
};

} // namespace window_test
