// Starts the window layer as its arguments say, without a display, and prints what happened, one line each:
// "box <caption>|<text>" for every box (captured, never shown), then the start's answers.
// Arguments: <library version word> <caller version word> [second | again]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kv70/window/AsyncEventWindow.h"
#include "kv70/window/Cursors.h"
#include "kv70/window/Init_Rwo.h"
#include "kv70/window/Screens.h"
#include "platform/system/MessageBox.h"

using namespace Zh::Rwo;

namespace {

void report(const char* what, bool answer) {
    const Screen screen = screenAt({10, 10});
    std::printf("%s %d async %d cursors %d classes %d screen %d,%d,%d,%d\n", what, answer ? 1 : 0,
                AsyncEventWindow::exists() ? 1 : 0, systemCursor(kArrowCursor) != nullptr ? 1 : 0,
                windowClassName(WindowClass::vstChild).rfind("ZhVSTChildWindow0x", 0) == 0 ? 1 : 0,
                screen.bounds.left, screen.bounds.top, screen.bounds.right, screen.bounds.bottom);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    unsetenv("DISPLAY");
    platform::setMessageHook([](const std::string& caption, const std::string& text) {
        std::printf("box %s|%s\n", caption.c_str(), text.c_str());
        std::fflush(stdout);
    });
    const auto word = [&](int i) { return static_cast<std::uint32_t>(std::stoul(argv[i], nullptr, 0)); };
    report("started", Init_Rwo(word(1), word(2)));
    const std::string mode = argc > 3 ? argv[3] : "";
    if (mode == "second") report("second", Init_Rwo(word(1), word(2)));
    if (mode == "again") {
        Exit_Rwo();
        report("exited", false);
        report("again", Init_Rwo(word(1), word(2)));
    }
    Exit_Rwo();
    return 0;
}
