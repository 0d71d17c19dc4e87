#pragma once

// A headless window context for the control tree's tests: a manual clock, timers that fire only when the
// test advances that clock, and memory bitmaps. The real window layer replaces it without changes above.
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/MemoryBitmap.h"
#include "dravenlit/gui/OpenSaveDialog.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/SelectFolderDialog.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/TextEditor.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gui::testing {

/** The manual clock of every stopwatch of a FakeInterface. */
inline std::atomic<std::uint32_t> fakeNow{0};
inline std::uint32_t fakeClock() {
    return fakeNow.load(std::memory_order_relaxed);
}

class FakeInterface;

/** A system timer that fires when the fake clock passes its due time. */
class FakeTimer : public Timer {
public:
    FakeTimer(UserInterface& ui, std::vector<FakeTimer*>& registry) : Timer(ui), all(registry) {
        all.push_back(this);
    }
    ~FakeTimer() override { std::erase(all, this); }

    bool systemRunning = false;
    std::uint32_t dueAt = 0;
    int systemInterval = 0;
    int systemStarts = 0;

protected:
    void stopSystemTimer() override { systemRunning = false; }
    void startSystemTimer(int intervalMs) override {
        systemRunning = true;
        systemInterval = intervalMs;
        dueAt = fakeClock() + static_cast<std::uint32_t>(intervalMs);
        ++systemStarts;
    }

private:
    std::vector<FakeTimer*>& all;
};

/** A text with fixed metrics, so that layouts above it come out the same everywhere: every character (UTF-8
    code point) is size / 2 points wide, a line is 1.25 x size points high. A positive width limit cuts the
    line (single line, ellipsis) or wraps it after as many whole characters as fit, at least one. Rendered
    as one dark box per character that is not a space, then coloured like any text. */
class FakeText : public Text {
public:
    explicit FakeText(UserInterface& ui) : rendered(ui.createBitmap()), backing(ui.backing()) {}

    Bitmap& bitmap() override {
        if (!isStale && renderedScale == backing.scaleFactor) return *rendered;
        UpdatedObject::Hold hold(*rendered);
        rendered->setSize(measuredWidth(), height());
        const std::uint32_t white = rendered->preparePixel(Color::grey(255));
        std::fill_n(rendered->pixels(),
                    static_cast<std::size_t>(rendered->width()) * static_cast<std::size_t>(rendered->height()), white);
        const std::uint32_t black = rendered->preparePixel(Color::grey(0));
        const std::u32string shown = characters();
        const int perLine = charactersPerLine();
        for (int i = 0; i < static_cast<int>(shown.size()); ++i) {
            if (shown[static_cast<std::size_t>(i)] == U' ') continue;
            const float left = static_cast<float>(i % perLine) * advance();
            const float top = static_cast<float>(i / perLine) * lineHeight();
            const BasicRect<int> box = rendered->toPixels({left, top, left + advance(), top + lineHeight()});
            for (int y = std::max(box.top + 1, 0); y < std::min(box.bottom - 1, rendered->height()); ++y)
                for (int x = std::max(box.left + 1, 0); x < std::min(box.right - 1, rendered->width()); ++x)
                    rendered->row(y)[x] = black;
        }
        rendered->applyTextColor(color.get());
        isStale = false;
        renderedScale = backing.scaleFactor;
        ++renders;
        return *rendered;
    }
    float height() override {
        const int count = static_cast<int>(characters().size());
        if (count == 0) return 0.0f;
        return static_cast<float>((count + charactersPerLine() - 1) / charactersPerLine()) * lineHeight();
    }
    float measuredWidth() override {
        const float full = static_cast<float>(characters().size()) * advance();
        if (width.get() <= 0.0f) return full;
        const int count = static_cast<int>(characters().size());
        if (lineStyle.get() == LineStyle::WordWrap)
            return static_cast<float>(std::min(charactersPerLine(), count)) * advance();
        return std::min(full, width.get());
    }

    int renders = 0;   // how often the bitmap was rendered

protected:
    void settingsChanged() override { isStale = true; }

private:
    float advance() const { return size.get() / 2.0f; }
    float lineHeight() const { return size.get() * 1.25f; }
    std::u32string characters() const {
        std::u32string out;
        for (unsigned char c : text.get())
            if ((c & 0xC0) != 0x80) out.push_back(c < 0x80 ? c : U'?');
        return out;
    }
    int charactersPerLine() const {
        const int count = std::max<int>(static_cast<int>(characters().size()), 1);
        if (width.get() <= 0.0f || lineStyle.get() != LineStyle::WordWrap || advance() <= 0.0f) return count;
        return std::clamp(static_cast<int>(std::floor(width.get() / advance())), 1, count);
    }

    std::unique_ptr<Bitmap> rendered;
    DeviceBacking& backing;
    bool isStale = true;
    float renderedScale = 0.0f;
};

/** A field the test types into (field), counting what the toolkit asks of it. */
class FakeTextEditor : public TextEditor {
public:
    using TextEditor::TextEditor;

    std::string field;
    int opens = 0;
    int closes = 0;
    int selections = 0;

protected:
    void openNativeEditor() override {
        ++opens;
        field = text().text.get();
    }
    void closeNativeEditor() override { ++closes; }
    void selectAll() override { ++selections; }
    void fetchText() override { text().text.set(field); }
};

/** A popup menu that "picks" the item the test scripted (by its path of indices), or nothing. */
class FakePopupMenu : public PopupMenu {
public:
    explicit FakePopupMenu(UserInterface& ui) : context(ui) {}

    void show(const BasicRect<float>& rect) override {
        shownBelow.push_back(rect);
        context.setPopupDismissState(1);
        MenuItem* picked = nullptr;
        const Menu* level = this;
        for (const int index : pick) {
            picked = level->item(index);
            if (picked == nullptr || !picked->visible.get() || !picked->enabled.get() || picked->isSeparator()) {
                picked = nullptr;
                break;
            }
            level = picked;
        }
        if (picked != nullptr) picked->select();
    }

    std::vector<int> pick;   // empty: the user dismisses the menu
    std::vector<BasicRect<float>> shownBelow;

private:
    UserInterface& context;
};

/** A file dialog whose user chooses what the test scripted, or cancels. */
class FakeOpenSaveDialog : public OpenSaveDialog {
public:
    explicit FakeOpenSaveDialog(std::optional<std::string> chosen) : choice(std::move(chosen)) {}
    bool run() override {
        if (!choice) return false;
        fileName.set(*choice);
        return true;
    }

private:
    std::optional<std::string> choice;
};

class FakeSelectFolderDialog : public SelectFolderDialog {
public:
    explicit FakeSelectFolderDialog(std::optional<std::string> chosen) : choice(std::move(chosen)) {}
    bool run() override {
        if (!choice) return false;
        folder.set(*choice);
        return true;
    }

private:
    std::optional<std::string> choice;
};

class FakeInterface : public UserInterface {
public:
    FakeInterface() : UserInterface(&fakeClock) { fakeNow.store(1000); }
    ~FakeInterface() override { tearDown(); }

    std::unique_ptr<Bitmap> createBitmap() override { return std::make_unique<MemoryBitmap>(backing()); }
    std::unique_ptr<Text> createText() override { return std::make_unique<FakeText>(*this); }
    TextEditor* createTextEditor() override { return new FakeTextEditor(*this); }
    std::unique_ptr<PopupMenu> createPopupMenu() override { return std::make_unique<FakePopupMenu>(*this); }
    std::unique_ptr<OpenSaveDialog> createOpenDialog() override {
        return std::make_unique<FakeOpenSaveDialog>(chosenFile);
    }
    std::unique_ptr<OpenSaveDialog> createSaveDialog() override {
        return std::make_unique<FakeOpenSaveDialog>(chosenFile);
    }
    std::unique_ptr<SelectFolderDialog> createSelectFolderDialog() override {
        return std::make_unique<FakeSelectFolderDialog>(chosenFolder);
    }
    Timer* createTimer() override { return new FakeTimer(*this, timers); }
    int doubleClickDistance() const override { return 4; }
    int doubleClickTime() const override { return 500; }
    bool messageBox(const std::string& text, int) override {
        boxes.push_back(text);
        return false;
    }

    /** Moves the clock forward, firing each running system timer at its due times in order. */
    void advance(std::uint32_t ms) {
        const std::uint32_t end = fakeClock() + ms;
        for (;;) {
            FakeTimer* next = nullptr;
            for (FakeTimer* t : timers) {
                if (t->systemRunning && t->dueAt <= end && (next == nullptr || t->dueAt < next->dueAt)) next = t;
            }
            if (next == nullptr) break;
            fakeNow.store(next->dueAt);
            next->dueAt += static_cast<std::uint32_t>(next->systemInterval);
            next->fire();
        }
        fakeNow.store(end);
    }

    std::vector<FakeTimer*> timers;
    std::vector<std::string> boxes;
    std::optional<std::string> chosenFile;     // what the user picks in the next file dialogs; none: cancel
    std::optional<std::string> chosenFolder;
};

/** Records messages and tool tips with the fake time they arrived at. */
class RecordingListener : public UserInterface::Listener {
public:
    struct ToolTip {
        std::string text;
        std::uint32_t at;
    };
    void handleMessage(int code, int argument) override { messages.push_back({code, argument}); }
    void toolTipChanged(const std::string& text) override { toolTips.push_back({text, fakeClock()}); }

    std::vector<std::pair<int, int>> messages;
    std::vector<ToolTip> toolTips;
};

/** A control that writes what happens to it into a shared journal ("name:what"). */
class ProbeControl : public Control {
public:
    ProbeControl(UserInterface& ui, std::string controlName, std::vector<std::string>& log)
        : Control(ui), name(std::move(controlName)), journal(log) {}

    void draw(Canvas& canvas) override {
        const BasicRect<float>& c = canvas.clip.get();
        const BasicPoint<float>& o = canvas.origin.get();
        drawn.push_back({c, o, canvas.opacity.get()});
        journal.push_back(name + ":draw");
    }
    void clicked() override {
        journal.push_back(name + ":clicked");
        Control::clicked();
    }
    void rightClicked() override {
        journal.push_back(name + ":rightClicked");
        Control::rightClicked();
    }
    void doubleClicked() override {
        journal.push_back(name + ":doubleClicked");
        Control::doubleClicked();
    }
    void mouseDown(int button, BasicPoint<float> point, int flags) override {
        journal.push_back(name + ":down" + std::to_string(button));
        Control::mouseDown(button, point, flags);
    }
    void mouseUp(int button, BasicPoint<float> point, int flags) override {
        journal.push_back(name + ":up" + std::to_string(button));
        Control::mouseUp(button, point, flags);
    }
    void mouseEntered() override {
        journal.push_back(name + ":entered");
        Control::mouseEntered();
    }
    void mouseExited() override {
        journal.push_back(name + ":exited");
        Control::mouseExited();
    }
    void resized() override {
        ++resizeCount;
        Control::resized();
    }
    void controlChanged(Control* control, ControlChange code) override {
        changes.push_back({control, code});
        Control::controlChanged(control, code);
    }
    bool scrolled(ScrollPhase phase, BasicPoint<float> point, int flags, BasicPoint<float> speed,
                  BasicPoint<float> pixels) override {
        journal.push_back(name + ":scroll" + std::to_string(static_cast<int>(phase)));
        if (phase == ScrollPhase::step) return takesScroll;
        if (phase == ScrollPhase::end && takesScrollEnd) return true;
        return Control::scrolled(phase, point, flags, speed, pixels);
    }
    int alphaAt(BasicPoint<float> point) const override { return alpha ? alpha(point) : 255; }

    struct Drawn {
        BasicRect<float> clip;
        BasicPoint<float> origin;
        int opacity;
    };
    std::string name;
    std::vector<std::string>& journal;
    std::vector<Drawn> drawn;
    std::vector<std::pair<Control*, ControlChange>> changes;
    int resizeCount = 0;
    bool takesScroll = false;
    bool takesScrollEnd = false;
    int (*alpha)(BasicPoint<float>) = nullptr;
};

} // namespace gui::testing
