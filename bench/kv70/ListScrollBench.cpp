// The toolkit test product's table at 10,000 rows of four columns scrolled by one line per tick (the form's
// collect and draw of what the scroll changed), beside a plain reference that fills the same visible cells and
// draws their texts in a loop with the same font.
#include "bench/common/ProcessorMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kv70/platform/Region.h"
#include "kv70/toolkit/Controls/ListControlBase.h"
#include "kv70/toolkit/Detail/TextItem.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Init_Vesk.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/toolkit/tests/product/TestProductLayout.h"
#include "kv70/toolkit/tests/product/TestProductList.h"
#include "kv70/toolkit/tests/product/TestProductResources.h"
#include "kv70/window/Init_Rwo.h"
#include "kv70/window/Module.h"
#include "kv70/window/Picture.h"

namespace {

using namespace toolkit_product;
using Zh::Zbl::Rect;
using Zh::Zbl::Region;

constexpr std::int32_t kRows = 10000;

// Only its address matters: it serves as the module handle, the same one for the module instance
// and for registering the resources.
void anchor() {}

class BenchModule : public Zh::Rwo::AppModule {
public:
    bool onStartUp() override { return true; }
    void onShutDown(std::int32_t) override {}
};

/** The table as the product's page shows it, in a form of its own with the module's resources. */
struct Scene {
    // The order counts: the module object exists before startUp, the handle is set and the
    // resources registered under it before they are opened, and the form has its resource manager
    // before it loads resources.
    Scene() {
        auto* module = new BenchModule;
        Zh::Rwo::AppModule::startUp();
        const auto handle = reinterpret_cast<Zh::Rwo::ModuleHandle>(&anchor);
        module->setInstanceHandle(handle);
        registerResources(handle);
        Zh::Rwo::Init_Rwo(Zh::Rwo::kLibraryVersion, Zh::Rwo::kCallerVersion);
        Vesk::Init_Vesk(Vesk::kLibraryVersion, Zh::Rwo::kCallerVersion);
        ready = resources.open(kPictureMap, kFontMap);
        form.setSize({kListSize.width, kListSize.height});
        form.setResourceManager(&resources);
        form.loadResources();
        list = new ProductList(kRows);
        list->setHeaderFont(kTextFont);
        list->setCellFont(kTextFont);
        list->setCellBackgroundColour(kFieldPaper);
        list->setBackgroundType(Vesk::DETAIL::PanelItem::kColour);
        list->setBackgroundColour(kLabelPaper);
        list->setRect({0, 0, kListSize.width, kListSize.height});
        list->setVisible(true);
        form.addControl(list);
        picture.resize(kListSize.width, kListSize.height, true);
        // This first full draw also clears the invalid region, so the first timed tick starts
        // without the area left over from building the form.
        drawChanged();
        // The very font the table's cells draw with, so that plainCells renders its texts with the
        // same one. A null font leaves the scene not ready, and both benchmarks then skip with an
        // error.
        font = list->getCellItem().drawingFont();
        ready = ready && font != nullptr;
    }
    // One repaint: gather what is invalid, draw just that into the picture, then clear it. Without
    // the clearing, the next tick would collect the old area again and the timing would cover more
    // than one scroll step.
    void drawChanged() {
        Region changed;
        form.collectInvalidRegion(changed, 0);
        form.draw(picture, changed);
        form.clearInvalidRegion();
    }

    bool ready = false;
    Vesk::ResourceManager resources;
    Vesk::Form form;
    ProductList* list = nullptr;
    Zh::Rwo::Picture picture;
    Vesk::Font* font = nullptr;
};

// Built on the first call and shared by both benchmarks, so the library start-up runs once. Both
// fetch it before their loops, which keeps the construction out of the timings.
Scene& scene() {
    static Scene made;
    return made;
}

void scrollByLine(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("the module's resources did not open");
        return;
    }
    const std::int32_t step = s.list->lineStepY();
    // Up to this offset the view ends no lower than the top of the last row, so it stays filled
    // with rows.
    const std::int32_t bottom = s.list->rowTop(kRows - 1) - s.list->contentRect().height();
    std::int32_t y = 0;
    for (auto _ : state) {
        // Wraps to the top instead of passing the bottom: with a step of 20 and a bottom of 190, y
        // runs 20, 40 up to 180 and then returns to 0.
        y = y + step > bottom ? 0 : y + step;
        // The scroll offset is the negated distance scrolled down; the horizontal part is kept as
        // it is.
        s.list->scrollTo(s.list->scrollOffset().x, -y, false);
        s.drawChanged();
        benchmark::ClobberMemory();
    }
    state.counters["line"] = step;
}

// Takes only geometry and values from the table and draws straight into the scene's picture,
// without the form's invalid region.
void plainCells(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("the module's resources did not open");
        return;
    }
    ProductList& list = *s.list;
    const Rect content = list.contentRect();
    const std::int32_t step = list.lineStepY();
    const std::int32_t bottom = list.rowTop(kRows - 1) - content.height();
    // The texts made before the loop, as the list's own cell values are there before its draw.
    std::vector<Zh::Zbl::String> texts;
    // Makes 10,000 x 4 = 40,000 texts in row order, so a cell's text sits at row * 4 + column: row
    // 2, column 3 is entry 11. The drawing loop relies on this layout.
    for (std::int32_t row = 0; row < kRows; ++row)
        for (std::int32_t column = 0; column < 4; ++column) {
            const Vesk::ControlValue value = list.cellValue(row, column);
            texts.push_back(value.getKind() == Vesk::ControlValue::kText
                                ? value.getText()
                                : Zh::Zbl::String::fromAscii(std::to_string(value.asInteger()).c_str()));
        }
    std::int32_t y = 0;
    for (auto _ : state) {
        y = y + step > bottom ? 0 : y + step;
        // First and last are both inclusive, so rows cut by the upper or lower edge are drawn too;
        // the clamps keep the index into texts within range.
        const std::int32_t first = std::max(0, list.rowAt(y));
        const std::int32_t last = std::min(kRows - 1, list.rowAt(y + content.height()));
        for (std::int32_t row = first; row <= last; ++row)
            for (std::int32_t column = 0; column < 4; ++column) {
                const Rect cell = list.cellRect(row, column);
                // From table to picture coordinates: with content.top 20, cell.top 540 and y 530,
                // the cell is drawn at 30.
                const std::int32_t top = content.top + cell.top - y;
                // The fill must precede the text, as it wipes what the previous tick left in this
                // place.
                s.picture.fillRect(content.left + cell.left, top, cell.width(), cell.height(), kFieldPaper);
                // The text is inset by 2 pixels on both sides, hence the width less 4.
                s.font->drawText(s.picture, content.left + cell.left + 2, top, cell.width() - 4, cell.height(),
                                 texts[static_cast<std::size_t>(row * 4 + column)].c_str());
            }
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(scrollByLine)->Name("table of 10,000 rows, scrolled a line a tick (collect and draw)")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(plainCells)->Name("plain reference: the visible cells' fills and texts")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
