// Linked into the test programs that load Lum-Vale.so without a screen: JUCE takes ":0" for a missing DISPLAY
// and would open whatever server another test runs there, so these name a display that does not exist.
#include <cstdlib>

namespace {

const bool kNoScreen = [] {
    setenv("DISPLAY", "unix:65000", 1);
    return true;
}();

} // namespace
