#pragma once

// XDND (version 5): a window of ours as a drop target, and a text source toward other programs' windows. The
// connection's thread.
#include "platform/x11/Geometry.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

class Connection;
class ClipboardOwner;

inline constexpr int kXdndVersion = 5;
/** Actions as bits: copy 1, move 2, link 4 (the design's drop effects). */
inline constexpr int kXdndCopy = 1;
inline constexpr int kXdndMove = 2;
inline constexpr int kXdndLink = 4;

/** What a source offers at a position: the pointer on the root, the actions it allows, the modifier state
    (X mask) of the pointer now, whether it offers a text, and how to fetch that text (UTF-8; nullopt when the
    source refuses, is too slow or sends more than kLargestForeignData). */
struct XdndOffer {
    Point root;
    int actions = 0;
    unsigned modifierState = 0;
    bool hasText = false;
    std::function<std::optional<std::string>()> fetchText;
};

/** The atoms of a property (XdndTypeList, XdndActionList, XdndAware, XdndProxy) as read: 32-bit items in
    little-endian order, at most maxItems; nullopt when the format is not 32 or the bytes are no whole items. */
std::optional<std::vector<std::uint32_t>> atomListOfProperty(int format, const std::uint8_t* bytes, std::size_t count,
                                                             std::size_t maxItems);

/** The text types a target takes, best first, and whether a type list names one: the index, or -1. */
int bestTextType(const std::vector<std::string>& offeredTypes);

/** A window of this connection made an XDND target (XdndAware 5): enter and position become over(), leave
    leave(), drop drop(); over and drop answer the action taken (one bit) or 0. Destroy it before its window. */
class XdndTarget {
public:
    struct Handlers {
        std::function<int(const XdndOffer& offer, bool isEnter)> over;
        std::function<void()> leave;
        std::function<int(const XdndOffer& offer)> drop;
    };
    static std::unique_ptr<XdndTarget> make(Connection& connection, WindowId window, Handlers handlers);
    ~XdndTarget();
    XdndTarget(const XdndTarget&) = delete;
    XdndTarget& operator=(const XdndTarget&) = delete;

private:
    struct Session;
    XdndTarget(Connection& connection, WindowId window, Handlers handlers);
    bool handle(void* xEvent);
    Connection& owner;
    WindowId window;
    Handlers handlers;
    std::uint64_t filter = 0;
    std::unique_ptr<Session> session;
};

/** The XDND-aware window under a root point (the deepest one that has XdndAware, its proxy followed), and its
    version; 0 none. skip: a window not to look into (the drag's own). */
WindowId xdndAwareWindowAt(Connection& connection, Point root, int* version = nullptr, WindowId skip = 0);

/** Offers a text by XDND from a window of its own: moveTo follows the pointer over other windows, drop ends
    the drag over the last target. Its XdndSelection serves the text as the clipboard owner does. */
class XdndTextSource {
public:
    static std::unique_ptr<XdndTextSource> make(Connection& connection, std::string utf8Text, int allowedActions);
    ~XdndTextSource();
    XdndTextSource(const XdndTextSource&) = delete;
    XdndTextSource& operator=(const XdndTextSource&) = delete;

    WindowId window() const;
    /** The pointer over a target window (from xdndAwareWindowAt; 0 none): leaves the one before when it
        changes, enters, positions. */
    void moveTo(WindowId target, int version, Point root, int action, unsigned long time);
    /** Ends the drag over the current target: a drop when its last status accepted, else a leave. Waits up to
        timeout for XdndFinished; answers the action the target performed, 0 none. */
    int drop(unsigned long time, std::chrono::milliseconds timeout);
    /** Leaves the current target (a cancelled drag). */
    void leave();
    /** The action the current target's last status accepted; 0 none. */
    int acceptedAction() const { return accepted; }
    WindowId target() const { return current; }

private:
    XdndTextSource(Connection& connection, std::unique_ptr<ClipboardOwner> selection, int actions);
    bool handle(void* xEvent);
    void send(WindowId to, const char* message, const long (&data)[5]);
    Connection& owner;
    std::unique_ptr<ClipboardOwner> selection;
    int allowed;
    std::uint64_t filter = 0;
    WindowId current = 0;
    int currentVersion = 0;
    int accepted = 0;
    bool isWaitingStatus = false;
    bool hasPendingPosition = false;
    Point pendingRoot;
    int pendingAction = 0;
    unsigned long pendingTime = 0;
    bool isFinished = false;
    int finishedAction = 0;
};

/** One step of a modal pointer drag: the pointer on the root, the X state mask (buttons and modifiers), the
    server time. */
struct DragStep {
    Point root;
    unsigned state = 0;
    unsigned long time = 0;
};
/** How queryContinue answers: go on, drop now, cancel. */
enum class DragDecision { proceed, drop, cancel };
/** Runs a modal drag: grabs pointer and keyboard, turns the pump, hands every move to moved and every button
    release and key press to queryContinue (escape: the key was Escape) until it answers drop or cancel, then lets
    the grabs go; grabbed runs once the grabs are in place. nullopt when the grab was refused (another client holds one); else the decision and in last the
    step it was made at. */
std::optional<DragDecision> runPointerDrag(Connection& connection,
                                           const std::function<DragDecision(bool escape, unsigned state)>& queryContinue,
                                           const std::function<void(const DragStep&)>& moved, DragStep& last,
                                           const std::function<void()>& grabbed = {});
/** An action atom's bit, and back; 0 / empty for others. */
int xdndActionBit(const std::string& atomName);
std::string xdndActionName(int bit);

} // namespace platform::x11
