#pragma once

// An editor view that records what its controller and host ask of it and draws each region as one colour.
#include <cstdint>
#include <vector>

#include "kv70/framework/gui/EditorView.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Picture.h"

namespace gui_test {

/** An event target that keeps the ids it receives. */
class RecordingTarget : public Zh::Rwo::EventTarget {
public:
    bool handleEvent(std::int32_t eventId, void*) override {
        ids.push_back(eventId);
        return true;
    }
    std::vector<std::int32_t> ids;
};

struct ViewEvent {
    std::int32_t id;
    std::vector<std::int32_t> words; // the payload's words, or the text's units
};

class TestView : public Zh::Trel::EditorView {
public:
    static constexpr std::uint32_t kColour = 0xFF102030;

    explicit TestView(int* deletions = nullptr) : deleted(deletions) {}
    ~TestView() override {
        if (deleted != nullptr) ++*deleted;
    }

    std::int32_t open() override {
        ++opens;
        return openAnswer;
    }
    void close() override { ++closes; }
    void setSize(Zh::Zbl::Point value) override {
        size = value;
        calls.push_back("setSize");
    }
    void idle() override { ++idles; }
    Zh::Zbl::Region& getDirtyRegion() override { return dirty; }
    void draw(Zh::Rwo::Picture& picture, const Zh::Zbl::Region& region) override {
        calls.push_back("draw");
        drawn.push_back(region.getBounds());
        for (const Zh::Zbl::Rect& rect : region)
            picture.fillRect(rect.left, rect.top, rect.width(), rect.height(), kColour);
    }
    bool handleEvent(std::int32_t eventId, void* payload) override;
    void getSize(std::int32_t& width, std::int32_t& height) override {
        width = size.x;
        height = size.y;
    }
    void setSizeCode(std::uint32_t code) override {
        sizeCode = code;
        size = {static_cast<std::int32_t>(100 * code), static_cast<std::int32_t>(50 * code)};
    }

    Zh::Zbl::Point size{120, 80};
    Zh::Zbl::Region dirty;
    std::int32_t openAnswer = 1;
    int opens = 0;
    int closes = 0;
    int idles = 0;
    std::vector<const char*> calls;
    std::vector<Zh::Zbl::Rect> drawn;
    std::vector<ViewEvent> events;
    bool handles = true;
    /** What a drag over makes the view do: accept into dropZone with this effect (0: refuse). */
    std::int32_t dragEffect = 0;
    RecordingTarget dropZone;

private:
    int* deleted;
};

} // namespace gui_test
