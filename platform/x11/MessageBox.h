#pragma once

#include "platform/x11/Geometry.h"

#include <functional>
#include <optional>
#include <string>

namespace platform::x11 {

/** Style bits of a box, with Windows' values where they matter here: a button set, an icon and which of the
    buttons is the default (the first unless the set has the one named). */
enum MessageBoxStyle : unsigned {
    kBoxOk = 0x0,
    kBoxOkCancel = 0x1,
    kBoxAbortRetryIgnore = 0x2,
    kBoxYesNoCancel = 0x3,
    kBoxYesNo = 0x4,
    kBoxRetryCancel = 0x5,
    kBoxIconError = 0x10,
    kBoxIconQuestion = 0x20,
    kBoxIconWarning = 0x30,
    kBoxIconInformation = 0x40,
    kBoxDefaultButton2 = 0x100,
    kBoxDefaultButton3 = 0x200,
    kBoxTopmost = 0x40000,
};

/** The answers of a box: the id of the button pressed (Windows' values), or kBoxClosed when the box went away
    without one (its window destroyed from outside). */
enum MessageBoxAnswer : int {
    kBoxClosed = 0,
    kIdOk = 1,
    kIdCancel = 2,
    kIdAbort = 3,
    kIdRetry = 4,
    kIdIgnore = 5,
    kIdYes = 6,
    kIdNo = 7,
};

/** A message box drawn by the layer: a top-level window with the text, its buttons in a row and the caption,
    on a connection of its own, modal on the calling thread until a button is pressed. Return presses the
    default button (drawn with a dark frame); Escape and the close box press Cancel when the set has it, OK
    when OK is the only button, and do nothing otherwise, as on Windows. The box takes the keyboard focus
    once it is shown, so that Return and Escape reach it wherever the pointer is. Any thread. Nullopt when no
    display could be opened or no font found (nothing shown), or when the display went away while the box
    waited. The text is wrapped at 480 pixels; the icon bits add a drawn mark (error, question, warning,
    information). owner: the window (of any connection) the box belongs to, kept above it; 0 none. */
std::optional<MessageBoxAnswer> askMessageBox(const std::string& text, const std::string& caption,
                                              unsigned style, WindowId owner = 0);

/** askMessageBox for a message: true once a button answered it; false when nothing could be shown, the
    display went away or the box was destroyed from outside (it may never have been read). */
bool showMessageBox(const std::string& text, const std::string& caption, unsigned style = kBoxOk);

/** What a thread goes on doing while one of its boxes is shown, as a Windows box pumps its thread's
    messages: enter() once before the box, turn() between the box's own turns (it may wait up to some tens of
    milliseconds), leave() once after. Each thread has its own: a loop serves the boxes shown on the thread
    that installs it, and a loop with an empty turn removes that thread's. */
struct MessageBoxLoop {
    std::function<void()> enter;
    std::function<void()> turn;
    std::function<void()> leave;
};
void setMessageBoxLoop(MessageBoxLoop loop);
/** The calling thread's loop (empty functions when none), so that a caller can add its own turn to it. */
MessageBoxLoop messageBoxLoop();

/** Makes platform::showMessage and platform::askQuestion show their messages in these boxes when a display
    can be opened (else the line on stderr stays). WINPLATFORM_MESSAGES=stderr in the environment keeps the
   lines (headless runs). Once per process; any thread. */
void installMessageBoxes();

} // namespace platform::x11
