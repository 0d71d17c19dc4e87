#include "bridge/host/HostProgram.h"
#include "platform/x11/Connection.h"
#include "platform/x11/MessageBox.h"

#include <string>

// kestrun64 / kestrun: the auxiliary host program of the bridge.
int main(int argc, char** argv) {
    try {
        // Boxes are drawn by the window layer when a display is there (WINPLATFORM_MESSAGES=stderr keeps the
        // lines, for runs nobody watches).
        platform::x11::installMessageBoxes();
        // A plug-in's editor on Xlib's default error handler would end the host at its first X error (its
        // window destroyed with the DAW's, say).
        platform::x11::reportErrorsOfEveryConnection();
        // The command line is taken whole, its arguments joined by blanks as they stood on it: "ANALYZE x" is
        // no analysis run. Without one the program shows its version.
        std::string commandLine;
        for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
            if (i > 1) commandLine += ' ';
            commandLine += argv[i];
        }
        return bridge::runKestrun(commandLine);
    } catch (...) {
        return -1;
    }
}
