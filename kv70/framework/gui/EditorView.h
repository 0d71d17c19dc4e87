#pragma once

#include <cstdint>

#include "kv70/platform/Geometry.h"
#include "kv70/platform/Region.h"

namespace Zh::Rwo {
class Picture;
}

namespace Zh::Trel {

class EditorController;

/** The editor view that the application makes for its command 101001: what an editor controller shows,
    sizes, idles, draws and feeds with the window layer's events. Its dirty region gathers what needs drawing
    until the controller's idle draws and clears it. Owned by the controller made with it; interface thread.
 */
class EditorView {
public:
    EditorView() = default;
    EditorView(const EditorView&) = delete;
    EditorView& operator=(const EditorView&) = delete;
    virtual ~EditorView() = default;

    /** Answers non-zero when the view is shown. */
    virtual std::int32_t open() = 0;
    virtual void close() = 0;
    virtual void setSize(Zbl::Point size) = 0;
    virtual void idle() = 0;
    virtual Zbl::Region& getDirtyRegion() = 0;
    /** Draws the region (view coordinates) into the picture at its origin. */
    virtual void draw(Rwo::Picture& picture, const Zbl::Region& region) = 0;
    /** The window layer's event ids and payloads; true when handled. */
    virtual bool handleEvent(std::int32_t eventId, void* payload) = 0;
    virtual void getSize(std::int32_t& width, std::int32_t& height) = 0;
    /** One of the sizes of the host protocol's size bits; the view takes it and records it as its code. */
    virtual void setSizeCode(std::uint32_t code) = 0;

    EditorController* getController() const { return controller; }
    void setController(EditorController* value) { controller = value; }
    std::uint32_t getSizeCode() const { return sizeCode; }

protected:
    std::uint32_t sizeCode = 0;

private:
    EditorController* controller = nullptr;
};

} // namespace Zh::Trel
