#pragma once

#include <cstdint>
#include <string>

#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Controls/ControlValue.h"
#include "kv70/toolkit/Detail/TextItem.h"
#include "kv70/window/WindowEvents.h"

namespace Vesk {

/** Payload of a value field's report (100001): on the sender's stack for the call. */
struct ValueReport {
    std::int32_t cause = 0; // 1000 mouse, 1002 drag move, 1100 key, 0 applied without an event
    void* event = nullptr;
    std::int32_t isFinal = 1; // 0 for intermediate drag steps
    ControlValue value;
};

/** A number shown as text that the user drags vertically, steps by keys, resets by a double click or types
    anew: float, integer and double numbers, note numbers shown as note names, and MIDI channels. Owned by its
    form; kind "ValueEdit"; interface thread only. */
class ValueEditControl : public Control {
public:
    static constexpr std::uint32_t kNewestVersion = 5;
    static const char* kindName() { return "ValueEdit"; }
    static Control* create() { return new ValueEditControl; }
    enum EditState : std::int32_t { kIdle = 0, kEditing = 1, kSelecting = 2, kDragging = 3 };
    enum DragMode : std::int32_t { kNoDrag = 0, kLinearDrag = 1, kLogarithmicDrag = 2 };
    static constexpr std::int32_t kBlinkTimer = 0;
    static constexpr std::int32_t kBlinkInterval = 10;

    ValueEditControl();
    ~ValueEditControl() override;

    bool handleEvent(std::int32_t eventId, void* payload) override;
    bool isTransparent() const override { return item.isTransparent(); }
    void setEnabled(bool value) override;
    void loadResources(Form* owner) override;
    void unloadResources() override;
    void draw(Zh::Rwo::Picture& picture) override;
    /** An edit in progress is applied. */
    void endEditing() override;
    /** Versions 1 to 5; 0 answers false; above 5 is fatal. */
    bool read(Zh::Zbl::Stream& stream) override;
    /** Always version 5. */
    bool write(Zh::Zbl::Stream& stream) override;
    /** The text for a value by the field's kind and format. */
    virtual Zh::Zbl::String formatValue(const ControlValue& value) const;
    /** Parses the text by the field's kind and sets the value with a final report; a text that does not parse
        (or an empty one) restores the shown value. Whether it parsed. */
    virtual bool applyText(const Zh::Zbl::String& text, std::int32_t cause, void* event);

    /** Converted to the field's kind and clamped to its limits; reports with report set. */
    void setValue(const ControlValue& value, bool report, std::int32_t cause, void* event, bool isFinal);
    void setMinimum(const ControlValue& value);
    void setMaximum(const ControlValue& value);
    /** Adapts the limits and the format to the kind and re-applies the value without a report. */
    void setValueKind(std::int32_t kind);
    void setDragMode(std::int32_t mode) { dragMode = mode; }
    void setFont(std::int32_t fontId);
    /** Starts editing with the whole text selected when the point lies in the field and no edit runs. */
    bool startEditAt(Zh::Zbl::Point point);
    void copy();
    void cut();
    void paste();

    /** The pattern as it suits the kind: conversions of integers for integer fields, of floating numbers
        for the floating kinds, and "?" for characters, strings and pointers. */
    static std::string adaptFormat(const std::string& format, std::int32_t kind);

    /** Shows the value by the new pattern at once. */
    void setFormat(const std::string& pattern);
    void setEditable(bool to) { isEditable = to; }
    void setZeroShowsEmpty(bool to) { zeroShowsEmpty = to; }
    void setDragScale(float to) { dragScale = to; }
    void setFineFactor(float to) { fineFactor = to; }
    void setKeyboardSteps(bool to) { keyboardSteps = to; }
    void setDisabledFrame(bool to) { disabledFrame = to; }
    const ControlValue& getValue() const { return value; }
    const ControlValue& getMinimum() const { return minimum; }
    const ControlValue& getMaximum() const { return maximum; }
    std::int32_t getValueKind() const { return valueKind; }
    std::int32_t getDragMode() const { return dragMode; }
    const std::string& getFormat() const { return format; }
    std::int32_t getEditState() const { return editState; }
    const Zh::Zbl::String& getText() const { return item.getText(); }
    std::int32_t getCaret() const { return caret; }
    std::int32_t getSelectionStart() const { return selectionStart; }
    std::int32_t getSelectionEnd() const { return selectionEnd; }
    bool isCaretShown() const { return caretShown; }
    DETAIL::TextPanelItem& getItem() { return item; }

private:
    bool handleMouse(std::int32_t eventId, void* payload);
    bool handleKey(const Zh::Rwo::KeyEvent& key);
    void handleTyping(const Zh::Zbl::String& typed);
    bool stepByKey(std::int32_t code);
    void dragTo(std::int32_t y, std::uint32_t modifiers);
    void startEditing(std::int32_t cause, void* event);
    void startSelecting(Zh::Zbl::Point point);
    void finishEditing(std::int32_t cause, void* event, bool apply);
    void selectAll();
    bool hasSelection() const;
    void deleteSelection();
    void insertAtCaret(const Zh::Zbl::String& text);
    void setShownText(const Zh::Zbl::String& text);
    std::int32_t indexAt(Zh::Zbl::Point point) const;
    Zh::Zbl::Rect textRect() const;
    void scrollToCaret();
    void clampToLimits(ControlValue& candidate) const;
    const Font* font() const { return item.measuringFont(); }

    DETAIL::TextPanelItem item;
    std::string format = "%g";
    Zh::Zbl::String savedText;
    std::int32_t editState = kIdle;
    std::int32_t caret = -1;
    std::int32_t firstVisible = 0;
    std::int32_t selectionStart = -1;
    std::int32_t selectionEnd = -1;
    bool caretShown = false;
    bool blinkRunning = false;
    bool keyboardSteps = false;
    bool isEditable = false;
    bool disabledFrame = false;
    std::int32_t valueKind = ControlValue::kFloat;
    ControlValue value = ControlValue::ofFloat(0.0f);
    ControlValue minimum = ControlValue::ofFloat(0.0f);
    ControlValue maximum = ControlValue::ofFloat(1.0f);
    bool fineDrag = false;
    std::int32_t pressX = 0;
    std::int32_t pressY = 0;
    ControlValue pressValue;
    std::int32_t dragMode = kLinearDrag;
    bool zeroShowsEmpty = false;
    float dragScale = 0.2f;
    float fineFactor = 0.2f;
};

} // namespace Vesk
