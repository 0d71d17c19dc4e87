#pragma once

#include <functional>
#include <string>

namespace platform::x11 {

/** Style bits of a box, with Windows' values where they matter here. */
enum MessageBoxStyle : unsigned {
    kBoxOk = 0x0,
    kBoxIconError = 0x10,
    kBoxIconWarning = 0x30,
    kBoxIconInformation = 0x40,
    kBoxTopmost = 0x40000,
};

/** A message box drawn by the layer: a top-level window with the text, an OK button and the caption, on a
    connection of its own, modal on the calling thread until OK, Return, Escape or the close box. Any
    thread. False when no display could be opened or no font found (nothing shown). The text is wrapped at
    480 pixels; the icon bits add a drawn mark (error, warning, information). */
bool showMessageBox(const std::string& text, const std::string& caption, unsigned style = kBoxOk);

/** What a thread goes on doing while one of its boxes is shown, as a Windows box pumps its thread's
    messages: enter() once before the box, turn() between the box's own turns (it may wait up to some tens of
    milliseconds), leave() once after. For boxes shown on the thread that installs it; a loop with an empty
    turn removes it. */
struct MessageBoxLoop {
    std::function<void()> enter;
    std::function<void()> turn;
    std::function<void()> leave;
};
void setMessageBoxLoop(MessageBoxLoop loop);

/** Makes platform::showMessage show its messages in these boxes when a display can be opened (else the
    line on stderr stays). WINPLATFORM_MESSAGES=stderr in the environment keeps the lines (headless runs).
    Once per process; any thread. */
void installMessageBoxes();

} // namespace platform::x11
