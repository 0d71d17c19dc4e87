/*
 * Runs a drag from start to end while the pointer is held. Each pointer step goes either straight
 * to a drop target of this process, with the original data object, or over XDND to another
 * program, which is offered text only. The drop source decides between going on, dropping and
 * cancelling, and the drag loop then finishes with the last target. The final effect is stored for
 * lastDragEffect.
 */
#include "kv70/window/src/DropSourceImplX11.h"

#include <chrono>
#include <memory>

#include "kv70/window/ClipBoardFormat.h"
#include "kv70/window/DragEvent.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/src/DropTargetImplX11.h"
#include "kv70/window/src/LayerConnection.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Pointer.h"
#include "platform/x11/Xdnd.h"

namespace Zh::Rwo {

namespace DETAIL {

HRESULT DropSourceImplX11::QueryInterface(InterfaceId iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == InterfaceId::dropSource || iid == InterfaceId::unknown) {
        *object = static_cast<IDropSource*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Escape is tested first, so it wins even when the buttons are released at the same moment. The
// cancellation is remembered because startDrag reports it separately from a drop nobody took.
HRESULT DropSourceImplX11::QueryContinueDrag(bool escapePressed, std::uint32_t keyState) {
    if (escapePressed) {
        cancelled = true;
        return DRAGDROP_S_CANCEL;
    }
    // Either button keeps the drag going: releasing the left while the right is down does not
    // drop.
    if ((keyState & (MK_LBUTTON | MK_RBUTTON)) == 0) return DRAGDROP_S_DROP;
    return S_OK;
}

} // namespace DETAIL

namespace {

/** How long a drop on another program's window waits for its XdndFinished. */
constexpr auto kForeignDropLimit = std::chrono::seconds{2};

std::int32_t lastEffect = 0;
DETAIL::DragStartedHook startedHook = nullptr;
void* startedContext = nullptr;

/** The drag loop's targets: our own windows' drop targets by their data object, others by XDND. */
class DragLoop {
public:
    // Without text in the data object there is no XDND source, and the drag then reaches only
    // windows of this process.
    DragLoop(platform::x11::Connection& connection, IDataObject* dragged, std::int32_t allowed)
        : link(connection), data(dragged), allowedEffects(allowed) {
        TextClipBoardFormat text;
        // Other programs get the text; the internal format never leaves the process.
        if (DataObjectReader(data).getData(text))
            foreign = platform::x11::XdndTextSource::make(link, Zbl::String::toUtf8(text.text), allowed & 7);
    }

    void move(const platform::x11::DragStep& step) {
        int version = 0;
        const platform::x11::WindowId under = platform::x11::xdndAwareWindowAt(
            link, step.root, &version, foreign ? foreign->window() : 0);
        DETAIL::DropTargetImplX11* own = DETAIL::DropTargetImplX11::forWindow(under);
        const std::uint32_t keyState = DETAIL::keyStateOf(step.state);
        const Zbl::Point screen{step.root.x, step.root.y};
        if (own != ownTarget) {
            // The old target must leave before the new one is entered: both share the dispatch
            // state, and a later leave would wipe the new target's acceptance.
            if (ownTarget != nullptr) ownTarget->DragLeave();
            ownTarget = own;
            ownEffect = 0;
            if (ownTarget != nullptr) {
                // The effect goes in as what is allowed and comes back as what the target chose,
                // so it is refilled before each call.
                ownEffect = allowedEffects;
                ownTarget->DragEnter(data, keyState, screen, &ownEffect);
            }
        } else if (ownTarget != nullptr) {
            ownEffect = allowedEffects;
            ownTarget->DragOver(keyState, screen, &ownEffect);
        }
        if (foreign) {
            // An event without data, used just to apply the same modifier rules to other programs'
            // windows as to our own.
            DragEvent choice(nullptr);
            choice.allowedEffects = allowedEffects;
            choice.modifiers = modifierBitsOfState(step.state);
            // Over one of our own windows the XDND source gets 0, so the same window is not served
            // by both routes.
            const platform::x11::WindowId other = own == nullptr ? under : 0;
            foreign->moveTo(other, version, step.root, choice.chooseEffect(allowedEffects), step.time);
        }
    }

    // Uses the target found by the last move and does not search again. A target that refused the
    // last move gets a leave instead of a drop.
    std::int32_t drop(const platform::x11::DragStep& step) {
        if (ownTarget != nullptr) {
            std::int32_t effect = ownEffect;
            if (effect == 0) {
                ownTarget->DragLeave();
            } else {
                effect = allowedEffects;
                ownTarget->Drop(data, DETAIL::keyStateOf(step.state), {step.root.x, step.root.y}, &effect);
            }
            ownTarget = nullptr;
            return effect;
        }
        // Waits for the other program's answer, up to the limit above.
        if (foreign && foreign->target() != 0)
            return foreign->drop(step.time, std::chrono::duration_cast<std::chrono::milliseconds>(kForeignDropLimit));
        return 0;
    }

    void cancel() {
        if (ownTarget != nullptr) ownTarget->DragLeave();
        ownTarget = nullptr;
        if (foreign) foreign->leave();
    }

private:
    static std::uint32_t modifierBitsOfState(unsigned state) {
        std::uint32_t bits = 0;
        if ((state & platform::x11::kShiftMask) != 0) bits |= kShiftBit;
        if ((state & platform::x11::kControlMask) != 0) bits |= kCtrlBit;
        if ((state & platform::x11::kMod1Mask) != 0) bits |= kAltBit;
        return bits;
    }

    platform::x11::Connection& link;
    IDataObject* data;
    std::int32_t allowedEffects;
    std::unique_ptr<platform::x11::XdndTextSource> foreign;
    DETAIL::DropTargetImplX11* ownTarget = nullptr;
    std::int32_t ownEffect = 0;
};

} // namespace

bool startDrag(ClipBoardFormat* source, std::int32_t allowedEffects, const DragImage*) {
    platform::x11::Connection* connection = DETAIL::layerConnection();
    IDataObject* data = createDataObject(source);
    auto* dropSource = new DETAIL::DropSourceImplX11;
    dropSource->AddRef();
    std::int32_t effect = 0;
    if (connection != nullptr) {
        // Must span the whole loop: without it dispatchDragOver would refuse the internal format
        // even for our own drag.
        DETAIL::DragInProgressScope dragging;
        DragLoop loop(*connection, data, allowedEffects);
        platform::x11::DragStep last;
        const std::optional<platform::x11::DragDecision> decision = platform::x11::runPointerDrag(
            *connection,
            [&](bool escape, unsigned state) {
                const HRESULT answer = dropSource->QueryContinueDrag(escape, DETAIL::keyStateOf(state));
                if (answer == DRAGDROP_S_CANCEL) return platform::x11::DragDecision::cancel;
                if (answer == DRAGDROP_S_DROP) return platform::x11::DragDecision::drop;
                return platform::x11::DragDecision::proceed;
            },
            [&](const platform::x11::DragStep& step) { loop.move(step); }, last,
            [] {
                if (startedHook != nullptr) startedHook(startedContext);
            });
        // An empty decision, when the drag yields none, is treated like a cancel, so targets still
        // get their leave.
        if (decision == platform::x11::DragDecision::drop) {
            effect = loop.drop(last);
        } else {
            loop.cancel();
        }
    }
    // Escape takes precedence over any effect. An effect of 0, which also covers a missing
    // connection, becomes kDragNotTaken.
    if (dropSource->isCancelled())
        effect = kDragCancelled;
    else if (effect == 0)
        effect = kDragNotTaken;
    // Release only lowers the count of this class, so the explicit delete is needed.
    dropSource->Release();
    delete dropSource;
    data->Release();
    lastEffect = effect;
    // The return value is notifyDragEnded's answer, not the effect; callers read that from
    // lastDragEffect.
    return notifyDragEnded(effect);
}

bool doDragDrop(ClipBoardFormat* source, std::int32_t allowedEffects, const DragImage* image) {
    return startDrag(source, allowedEffects, image);
}

// There is one hook at a time: a new one replaces the former, and null removes it. The context is
// handed back unchanged.
void DETAIL::setDragStartedHook(DragStartedHook hook, void* context) {
    startedHook = hook;
    startedContext = context;
}

std::int32_t lastDragEffect() {
    return lastEffect;
}

} // namespace Zh::Rwo
