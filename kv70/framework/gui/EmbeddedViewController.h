#pragma once

#include <cstdint>

#include "kv70/framework/gui/EditorController.h"
#include "kv70/framework/gui/EventTargetProxy.h"
#include "kv70/framework/interface/HostViewTable.h"
#include "kv70/window/Window.h"

namespace Zh::Trel {

struct EmbeddedViewMaker;

/** The controller of an editor view that one of the publisher's hosts shows itself through the vendor
    protocol: the host drives the view through the plug-in entries this controller writes into the host's
    view table, and is asked to redraw and resize through the host entries of the same table. The host draws
    the view into its own buffer (no back buffer here). Owns the view it is made with; made and deleted by the
    embedded-view maker on vendor code 11. The host's interface thread. */
class EmbeddedViewController : public EditorController {
public:
    /** With a table: writes itself and the plug-in entries into it and attaches the host's window when the
        table names one. */
    EmbeddedViewController(void* hostViewTable, EditorView* shownView);
    /** Takes itself out of the table, so that a host's later call does nothing, and deletes the view. */
    ~EmbeddedViewController() override;

    /** The attached host window when the table named one, else null. */
    Rwo::WindowBase* window() override;
    void invalidate() override;
    /** Nothing for an empty rectangle. */
    void invalidateRect(const Zbl::Rect& rect) override;
    void invalidateRegion(const Zbl::Region& region) override;
    void resize(Zbl::Point size) override;

    /** The process-wide maker that vendor code 11 and 13 use: the application's command 101001 makes the
        view, this controller shows it at the view's own size. */
    static const EmbeddedViewMaker& maker();

private:
    friend struct EmbeddedViewEntries;

    HostWordBlock table;
    Rwo::AttachedWindow hostWindow;
    EventTargetProxy dragTarget;
};

} // namespace Zh::Trel
