#include "dravenlit/gui/TextEditor.h"

#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace gui {

TextEditor::TextEditor(UserInterface& owningInterface)
    : Component(owningInterface), editedText(owningInterface.createText()) {}

TextEditor::~TextEditor() {
    releaseBindings();
    deleteDeadCatchers();
    Control* catcher = std::exchange(outsideClickCatcher, nullptr);
    delete catcher;
}

void TextEditor::beginEditing() {
    if (editing || !userInterface().isInterfaceThread()) return;
    RootControl* root = userInterface().rootControl();
    if (autoClose.get() && root != nullptr) {
        // Transparent with the default hit threshold, above everything: it catches every click elsewhere.
        auto* catcher = new Control(userInterface());
        catcher->frame.set(root->bounds());
        catcher->autoresize.set(kAnchorLeft | kAnchorTop | kAnchorRight | kAnchorBottom);
        catcher->parent.set(root);
        catcher->clickedEvent.setHandler(NotifyEvent::bind(*this, &TextEditor::outsideClicked));
        // Whoever deletes the root's children may delete the catcher too: the editor hears of it.
        Component::bind(*this, *catcher);
        outsideClickCatcher = catcher;
    }
    editing = true;
    closing = false;
    ++session;
    textAtStart = editedText->text.get();
    openNativeEditor();
}

void TextEditor::endEditing() {
    if (!editing || !userInterface().isInterfaceThread()) return;
    closeNativeEditor();
    Control* catcher = std::exchange(outsideClickCatcher, nullptr);
    delete catcher;
    editing = false;
    closing = false;
    if (!userInterface().isDestroying()) editingEnded.fire(this);
}

void TextEditor::commit() {
    fetchText();
    accepted.set(true);
    if (editedText->text.get() != textAtStart) textChanged.fire(this);
}

void TextEditor::keyAction(Key key) {
    // Once an end is on its way, further keys of the same field change nothing: one commit per edit.
    if (closing) return;
    if (key == Key::escape) {
        if (autoClose.get()) endEditing();
        return;
    }
    if (key != Key::commit && key != Key::tab && key != Key::shiftTab) return;
    // A wrapping field takes Return and Tab as text.
    if (editedText->lineStyle.get() == Text::LineStyle::WordWrap) return;
    const std::weak_ptr<const void> alive = liveness();
    commit();
    // A textChanged handler may delete the editor (its label, say).
    if (alive.expired() || !autoClose.get()) return;
    if (!accepted.get()) {
        selectAll();
        return;
    }
    tabAction.set(key == Key::shiftTab ? TabAction::backward : TabAction::forward);
    if (key == Key::tab || key == Key::shiftTab) {
        tabPressed.fire(this);
        if (alive.expired()) return;
    }
    if (tabAction.get() == TabAction::continueEditing) {
        textAtStart = editedText->text.get();
        reopenNativeEditor();
    } else {
        // Ends after the key message is done: the field that sent it is still on the stack. The call names
        // this editing session, so that it cannot end one begun before it runs.
        userInterface().post(*this, kEndEditing, session, UserInterface::QueueKind::timer);
        closing = true;
    }
}

void TextEditor::reopenNativeEditor() {
    closeNativeEditor();
    openNativeEditor();
}

void TextEditor::handleDeferredCall(int code, int argument) {
    if (code == kEndEditing && argument == session)
        endEditing();
    else if (code == kDeleteDeadCatchers)
        deleteDeadCatchers();
}

void TextEditor::outsideClicked() {
    // The catcher is inside its own clicked event: it dies later.
    Control* catcher = std::exchange(outsideClickCatcher, nullptr);
    if (catcher == nullptr) return;
    catcher->visible.set(false);
    deadCatchers.push_back(catcher);
    userInterface().post(*this, kDeleteDeadCatchers, 0, UserInterface::QueueKind::timer);
    if (closing) {
        endEditing();
        return;
    }
    const std::weak_ptr<const void> alive = liveness();
    commit();
    if (!alive.expired()) endEditing();
}

void TextEditor::componentDeleted(Component& dying) {
    Component::componentDeleted(dying);
    if (&dying == outsideClickCatcher) outsideClickCatcher = nullptr;
    std::erase(deadCatchers, &dying);
}

void TextEditor::deleteDeadCatchers() {
    const std::vector<Control*> dying = std::move(deadCatchers);
    deadCatchers.clear();
    for (Control* catcher : dying)
        delete catcher;
}

} // namespace gui
