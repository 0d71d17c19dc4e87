// Corvalar: the bridge's set-up tool, a wizard of GTK dialogs that bridges the plug-ins the user chooses.
#include "bridge/setup/SetupRun.h"
#include "bridge/setup/tool/GtkSetupDialogs.h"
#include "platform/system/MessageBox.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    // Unlike gtk_init, this reports a missing display instead of ending the process, so the tool
    // can print its own message.
    if (gtk_init_check(&argc, &argv) == FALSE) {
        std::fputs("Corvalar: no display to show the set-up dialogs on\n", stderr);
        return 1;
    }
    try {
        platform::setMessagePresenter(bridge::setup::presentMessageWithGtk);
        bridge::setup::GtkSetupDialogs dialogs;
        // Declared after dialogs, which it is given, so it is destroyed first.
        bridge::setup::SetupRun run(dialogs, bridge::setup::SetupServices::real());
        const int code = run.run();
        platform::setMessagePresenter(nullptr);
        return code;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Corvalar: %s\n", error.what());
    } catch (...) {
        std::fputs("Corvalar: unexpected failure\n", stderr);
    }
    // Reached after either handler, so a failure by exception exits with 1.
    return 1;
}
