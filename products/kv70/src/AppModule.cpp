/*
 * Starts and stops the libraries the plug-in runs on, in a fixed order. onStartUp initialises them
 * one after another, gives up at the first failure and ends by installing a new App as the
 * application; onShutDown takes the application down first and then runs the exits in the reverse
 * order. Both name a step in the trace file before they run it, so a test can read back how far a
 * start or stop got.
 */
#include "products/kv70/AppModule.h"

#include <cstdio>
#include <cstdlib>

#include "kv70/framework/gui/Init_Qaln.h"
#include "kv70/framework/interface/Init_Trel.h"
#include "kv70/platform/Library.h"
#include "kv70/platform/Registry.h"
#include "kv70/repository/Init_MELO.h"
#include "kv70/repository/ItemFactory.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Init_Vesk.h"
#include "kv70/window/Init_Rwo.h"
#include "products/kv70/App.h"
#include "products/kv70/Init_XML.h"
#include "products/kv70/ProductForm.h"

namespace Qaln::APP {

namespace {

constexpr std::uint32_t kProductId = 0x5A68243E; // 'Zh$>'
constexpr std::uint32_t kClientVersion = 0x70001;
constexpr std::int32_t kRepositoryAuthoringApp = 25;
constexpr const char16_t* kProductCode = u"191";

/** One step's name into the trace file of the life-cycle tests, when one is named. */
void trace(const char* step) {
    // Looked up on every call, so with the variable unset or empty no file is created.
    const char* file = std::getenv(kStepTraceVariable);
    if (file == nullptr || *file == '\0') return;
    // Appended and closed again for each step, so the last line names the step that was running if
    // the process dies in it.
    if (std::FILE* out = std::fopen(file, "a")) {
        std::fprintf(out, "%s\n", step);
        std::fclose(out);
    }
}

} // namespace

AppModule& productModule() {
    // Built on the first call and the same object from then on.
    static AppModule module;
    return module;
}

// A false return undoes nothing here: the libraries started before the failing step stay started,
// and the caller has to follow with a shutdown.
bool AppModule::onStartUp() {
    trace("Init_Zbl");
    if (!Zh::Zbl::Init_Zbl(kProductId, u"KV 70", Zh::Zbl::kLibraryVersion, kClientVersion)) return false;
    trace("Registry::open");
    if (!Zh::Zbl::Registry::open("KV 70")) return false;
    trace("Init_Trel");
    if (!Zh::Trel::Init_Trel(Zh::Trel::kLibraryVersion, kClientVersion)) return false;
    trace("Init_XML");
    if (!Zh::XML::Init_XML(Zh::XML::kLibraryVersion, kClientVersion)) return false;
    trace("Init_Rwo");
    if (!Zh::Rwo::Init_Rwo(Zh::Rwo::kLibraryVersion, kClientVersion)) return false;
    trace("Init_Vesk");
    if (!Vesk::Init_Vesk(Vesk::kLibraryVersion, kClientVersion)) return false;
    Vesk::Control::setControlOverlayHook(true);
    trace("Init_MELO");
    if (!Zh::MELO::Init_MELO(kRepositoryAuthoringApp, 1, 0, 0, 0, 1, &Zh::MELO::RepositoryFactory::instance(),
                             Zh::MELO::kLibraryVersion, kClientVersion))
        return false;
    trace("Init_Qaln");
    if (!Qaln::Init_Qaln(u"KV 70", u"KV 70", kProductCode)) return false;
    Vesk::registerFormClass("OptionsForm", &Zh::VARN96::COMP::OptionsForm::create);
    trace("setApplication");
    return setApplication(new App);
}

void AppModule::onShutDown(std::int32_t /*startResult*/) {
    trace("destroyApplication");
    destroyApplication();
    trace("Exit_Qaln");
    Qaln::Exit_Qaln();
    trace("Exit_MELO");
    Zh::MELO::Exit_MELO();
    trace("Exit_Vesk");
    Vesk::Exit_Vesk();
    trace("Exit_Rwo");
    Zh::Rwo::Exit_Rwo();
    trace("Exit_XML");
    Zh::XML::Exit_XML();
    trace("Exit_Trel");
    Zh::Trel::Exit_Trel();
    trace("Registry::close");
    Zh::Zbl::Registry::close();
    trace("Exit_Zbl");
    Zh::Zbl::Exit_Zbl();
}

} // namespace Qaln::APP
