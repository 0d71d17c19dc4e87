#include "dravenlit/gui/TextEditor.h"

#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/UserInterface.h"

namespace gui {

TextEditor::TextEditor(UserInterface& owningInterface)
    : Component(owningInterface), editedText(owningInterface.createText()) {}

TextEditor::~TextEditor() {
    deleteDeadCatchers();
    delete outsideClickCatcher;
}

void TextEditor::beginEditing() {
    if (editing || !userInterface().isInterfaceThread()) return;
    RootControl* root = userInterface().rootControl();
    if (autoClose.get() && root != nullptr) {
        // Transparent with the default hit threshold, above everything: it catches every click elsewhere.
        auto* catcher = new Control(userInterface());
        catcher->frame.set(root->bounds());
        catcher->parent.set(root);
        catcher->clickedEvent.setHandler(NotifyEvent::bind(*this, &TextEditor::outsideClicked));
        outsideClickCatcher = catcher;
    }
    editing = true;
    ++session;
    textAtStart = editedText->text.get();
    openNativeEditor();
}

void TextEditor::endEditing() {
    if (!editing || !userInterface().isInterfaceThread()) return;
    closeNativeEditor();
    delete outsideClickCatcher;
    outsideClickCatcher = nullptr;
    editing = false;
    if (!userInterface().isDestroying()) editingEnded.fire(this);
}

void TextEditor::commit() {
    fetchText();
    accepted.set(true);
    if (editedText->text.get() != textAtStart) textChanged.fire(this);
}

void TextEditor::keyAction(Key key) {
    if (key == Key::escape) {
        if (autoClose.get()) endEditing();
        return;
    }
    if (key != Key::commit && key != Key::tab && key != Key::shiftTab) return;
    // A wrapping field takes Return and Tab as text.
    if (editedText->lineStyle.get() == Text::LineStyle::WordWrap) return;
    commit();
    if (!autoClose.get()) return;
    if (!accepted.get()) {
        selectAll();
        return;
    }
    tabAction.set(key == Key::shiftTab ? TabAction::backward : TabAction::forward);
    if (key == Key::tab || key == Key::shiftTab) tabPressed.fire(this);
    if (tabAction.get() == TabAction::continueEditing) {
        textAtStart = editedText->text.get();
        reopenNativeEditor();
    } else {
        // Ends after the key message is done: the field that sent it is still on the stack. The call names
        // this editing session, so that it cannot end one begun before it runs.
        userInterface().post(*this, kEndEditing, session, UserInterface::QueueKind::timer);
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
    Control* catcher = outsideClickCatcher;
    catcher->visible.set(false);
    deadCatchers.push_back(catcher);
    userInterface().post(*this, kDeleteDeadCatchers, 0, UserInterface::QueueKind::timer);
    outsideClickCatcher = nullptr;
    commit();
    endEditing();
}

void TextEditor::deleteDeadCatchers() {
    const std::vector<Control*> dying = std::move(deadCatchers);
    deadCatchers.clear();
    for (Control* catcher : dying)
        delete catcher;
}

} // namespace gui
