#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Detail/PanelItem.h"
#include "kv70/toolkit/Detail/TextItem.h"
#include "kv70/toolkit/Forms/Form.h"

// The tests' own control kinds: a plain one that logs what reaches it and fills its rectangle, one with a
// selectable text panel and one with a panel and a text panel, each with its own record after the common one.
namespace toolkit_test {

/** "TestPlain": fills its rectangle with its colour (opaque unless transparent), answers events as told. */
class TestControl : public Vesk::Control {
public:
    static const char* kindName() { return "TestPlain"; }
    bool handleEvent(std::int32_t eventId, void* payload) override;
    void draw(Zh::Rwo::Picture& picture) override;
    bool read(Zh::Zbl::Stream& stream) override;
    bool write(Zh::Zbl::Stream& stream) override;

    std::uint32_t colour = 0xFF808080;
    std::vector<std::int32_t> events; // every event id that reached it
    std::int32_t handledEvent = -1;   // the event id it answers true for
    std::int32_t draws = 0;
    std::vector<Zh::Zbl::Rect> drawnClips;
    /** Called while it handles an event (after logging it). */
    void (*onEvent)(TestControl& self, std::int32_t eventId) = nullptr;
    void* context = nullptr;
};

/** "TestText": a selectable text panel item. */
class TestTextControl : public Vesk::Control {
public:
    static const char* kindName() { return "TestText"; }
    bool read(Zh::Zbl::Stream& stream) override;
    bool write(Zh::Zbl::Stream& stream) override;
    Vesk::DETAIL::SelectableTextPanelItem item;
};

/** "TestPanel": a panel item and a text panel item. */
class TestPanelControl : public Vesk::Control {
public:
    static const char* kindName() { return "TestPanel"; }
    bool read(Zh::Zbl::Stream& stream) override;
    bool write(Zh::Zbl::Stream& stream) override;
    Vesk::DETAIL::PanelItem panel;
    Vesk::DETAIL::TextPanelItem caption;
};

/** Registers each of the three kinds that the registry lacks. */
void registerTestKinds();

/** A control of the plain kind with a rectangle, a layer and its opacity. */
TestControl* plainControl(std::int32_t id, const Zh::Zbl::Rect& rect, std::int32_t layer, bool opaque,
                          std::uint32_t colour = 0xFF808080);

/** What a stream wrote, and a read stream over bytes. */
std::vector<std::uint8_t> writtenBytes(Zh::Zbl::MemoryStream& stream);
void openReading(Zh::Zbl::MemoryStream& stream, const std::vector<std::uint8_t>& bytes);
void openWriting(Zh::Zbl::MemoryStream& stream);

} // namespace toolkit_test
