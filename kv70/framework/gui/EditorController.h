#pragma once

#include <cstdint>
#include <memory>

#include "kv70/platform/Geometry.h"
#include "kv70/platform/Region.h"

namespace Zh::Rwo {
class Picture;
class WindowBase;
} // namespace Zh::Rwo

namespace Zh::Trel {

class EditorView;

/** Connects an editor view to the place where it is shown: it opens, closes and sizes the view, keeps the
    back-buffer picture (when the place has one) drawn at the view's size and, on idle, draws what the view
    marked dirty and passes that region on to be shown. Does not own the view; interface thread. */
class EditorController {
public:
    /** Writes itself into the view's controller field. */
    explicit EditorController(EditorView* editorView);
    EditorController(const EditorController&) = delete;
    EditorController& operator=(const EditorController&) = delete;
    /** Clears the view's controller field; the back buffer goes with the controller. */
    virtual ~EditorController();

    /** The back buffer resized to size, then the view's open, whose answer it is. */
    virtual std::int32_t open(Zbl::Point size);
    virtual void close();
    virtual void setSize(Zbl::Point size);
    /** The view's idle; a non-empty dirty region is drawn into the back buffer (when there is one) and shown
        through invalidateRegion; the region is emptied either way. */
    virtual void idle();
    virtual Rwo::WindowBase* window() = 0;
    virtual void invalidate() = 0;
    virtual void invalidateRect(const Zbl::Rect& rect) = 0;
    virtual void invalidateRegion(const Zbl::Region& region) = 0;
    virtual void resize(Zbl::Point size) = 0;

    EditorView* view() const { return editorView; }
    /** Null when the place draws without one. */
    Rwo::Picture* backBuffer() const { return picture.get(); }

protected:
    /** Gives the controller a back buffer of its own (an empty picture until the next resize). */
    void makeBackBuffer();
    /** With a back buffer: resizes it, drops the view's dirty region and draws the whole view into it. */
    void resizeBackBuffer(Zbl::Point size);
    /** Lets the view go (its controller field cleared), for a derived controller that deletes it. */
    EditorView* releaseView();

private:
    EditorView* editorView;
    std::unique_ptr<Rwo::Picture> picture;
};

} // namespace Zh::Trel
