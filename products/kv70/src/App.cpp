/*
 * Brings up and takes down what lives as long as the application: its name, its resource manager
 * and the preset database. Start-up runs the base application first, then opens the resources and
 * hands the database the built-in preset list. Shut-down undoes these in the reverse order, with
 * the base last.
 */
#include "products/kv70/App.h"

#include <fftw3.h>

#include "kv70/framework/presets/PresetDatabase.h"
#include "kv70/platform/Format.h"

namespace Qaln::APP {

namespace {

constexpr std::int32_t kAuthoringApp = 25;

} // namespace

const std::vector<Zh::Zbl::String>& factoryPresetNames() {
    // Built once by the lambda, under the language's thread-safe static initialisation, so callers
    // share one list and the returned reference stays valid between calls.
    static const std::vector<Zh::Zbl::String> names = [] {
        // Each text is category, slash, name. Position counts: "Small/Drumbus" is index 5, and an
        // insertion shifts every later entry.
        const char* const texts[] = {
            "Classic/Small Hall Dark", "Classic/Small Hall Bright", "Classic/Large Hall Dark",
            "Classic/Large Hall Bright", "Classic/Room", "Small/Drumbus", "Small/Drummers Room",
            "Small/Male Vocal", "Small/Short Percussion", "Small/Slap Back", "Small/Small Room",
            "Small/Snare Room", "Small/Vocal Room", "Small/Vox Widener", "Small/Warm and Cosy", "Small/Wood Room",
            "Medium/80s Snare", "Medium/Acoustic Guitar", "Medium/Bright Drums", "Medium/Bright Hall",
            "Medium/Dark Reflections", "Medium/Live Stage", "Medium/Nice Vocal", "Medium/Piano Hall",
            "Medium/Pop Vox", "Medium/Reverse Vocals", "Medium/Thin Vocal", "Medium/Touch My Hall",
            "Medium/Wahalla", "Medium/Wide Pad", "Large/Air", "Large/Ballad Hall", "Large/Big Clear",
            "Large/Big Shot", "Large/Cinemascope", "Large/Dream Hall", "Large/Grand Piano Hall",
            "Large/Guitar Space", "Large/Huge Space", "Large/Infinite Ringing", "Large/Kult Synth",
            "Large/Low Rumble", "Large/Replicant Space", "Large/Sizzle", "Large/Wide Strings"};
        std::vector<Zh::Zbl::String> list;
        for (const char* text : texts)
            list.push_back(Zh::Zbl::String::fromAscii(text));
        return list;
    }();
    return names;
}

bool App::init() {
    setName(Zh::Zbl::formatString(u"%s - %s", Zh::Zbl::String(u"Quorvane"), Zh::Zbl::String(u"KV 70")).c_str());
    // A failed base start returns before the resource manager is opened or the database
    // configured.
    if (!Zh::Rwo::Application::init()) return false;
    // The module carries no picture or font maps yet: the product runs without them.
    resourceManager().open(kPictureMap, kFontMap);
    DB::PresetDatabase::instance().configure(kAuthoringApp, factoryPresetNames(), {Zh::Zbl::String(u"KV 70")},
                                             Zh::Zbl::String(u"Reverb"), Zh::Zbl::String(u"Halls"));
    return true;
}

void App::terminate(std::int32_t code) {
    DB::PresetDatabase::instance().shutdown();
    // Clears FFTW's process-wide single-precision state; plans still existing become undefined and
    // may be neither executed nor destroyed afterwards.
    fftwf_cleanup();
    resourceManager().close();
    Zh::Rwo::Application::terminate(code);
}

} // namespace Qaln::APP
