#pragma once

#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Component.h"
#include "dravenlit/gui/Geometry.h"

#include <memory>
#include <string>
#include <vector>

namespace gui {

class Control;
class Text;

/** In-place editing of a text over a control. The toolkit side keeps the text, the editing state, the keys
    that end or continue editing and a transparent layer that ends editing on a click elsewhere; the platform
    subclass (made by the user interface's createTextEditor) places a native field over the window.
    Owned by its client; interface thread only. */
class TextEditor : public Component {
public:
    enum class TabAction : int { forward = 0, backward = 1, continueEditing = 2 };
    /** What the field reports: Return, Escape, Tab, Shift+Tab. */
    enum class Key : int { commit = 0, escape = 1, tab = 2, shiftTab = 3 };

    explicit TextEditor(UserInterface& owningInterface);
    ~TextEditor() override;

    /** Opens the field; the client sets frame, alignment and the text's string and style before. Only when
        not editing, on the interface thread. */
    void beginEditing();
    /** Closes the field, drops the click catcher and fires editingEnded (not while the interface dies). Only
        while editing, on the interface thread. */
    void endEditing();
    /** Takes the field's text over: accepted becomes true, textChanged fires when the text differs from the
        text editing started with; a handler refuses the text by clearing accepted. */
    void commit();
    void keyAction(Key key);

    bool isEditing() const { return editing; }
    Text& text() const { return *editedText; }
    const std::string& startText() const { return textAtStart; }

    void handleDeferredCall(int code, int argument) override;
    void componentDeleted(Component& dying) override;

    Property<Alignment> alignment{nullptr, Alignment::left};
    Property<BasicRect<float>> frame{nullptr}; // the field's place in window coordinates (points)
    Property<bool> accepted{nullptr, false};
    /** Return, Tab and Escape end editing, and a click outside the field ends it. */
    Property<bool> autoClose{nullptr, true};
    Property<TabAction> tabAction{nullptr, TabAction::forward};
    NotifyEvent editingEnded;
    NotifyEvent textChanged;
    NotifyEvent tabPressed;

protected:
    // The platform's field.
    virtual void openNativeEditor() = 0;
    virtual void closeNativeEditor() = 0;
    virtual void selectAll() = 0;
    virtual void reopenNativeEditor();
    /** Copies the field's string into text(). */
    virtual void fetchText() = 0;

private:
    enum DeferredCode : int { kEndEditing = 0, kDeleteDeadCatchers = 1 };

    void outsideClicked();
    void deleteDeadCatchers();

    bool editing = false;
    bool closing = false;   // an end is posted: the field's further keys change nothing
    int session = 0;        // counts beginEditing: a posted end belongs to one session
    Control* outsideClickCatcher = nullptr;
    std::vector<Control*> deadCatchers;
    std::unique_ptr<Text> editedText;
    std::string textAtStart;
};

} // namespace gui
