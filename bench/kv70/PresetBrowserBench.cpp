// The main form's preset browser rebuilt as it is about to open, with the 45 factory presets in their four
// folders and 500 user presets in 20 folders, beside a plain walk over the same lists under the database's
// lock that builds the same titles into a list. The preset files are written into a temporary folder first.
#include "bench/common/ProcessorMain.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "kv70/framework/component/tests/TestComponent.h"
#include "kv70/framework/gui/Init_Qaln.h"
#include "kv70/framework/gui/MainFormBase.h"
#include "kv70/framework/presets/PresetDatabase.h"
#include "kv70/framework/presets/PresetManager.h"
#include "kv70/repository/Init_MELO.h"

namespace {

namespace fs = std::filesystem;
using Zh::Zbl::String;

constexpr int kUserFolders = 20;
constexpr int kUserPresets = 500;
const char* const kFactoryFolders[] = {"Classic", "Small", "Medium", "Large"};
constexpr int kFactoryPresets = 45;

Qaln::COMP::testing::Builder oneLevel() {
    return [](Qaln::COMP::ComponentAudioBase& a) {
        a.createFloatParameter(new Qaln::COMP::testing::FloatAdaptor, Qaln::COMP::testing::name("Level"),
                               Qaln::COMP::testing::name("level"), nullptr, true, true)
            .setFlags(Qaln::COMP::ParameterBase::kRecalledWithPresets);
    };
}

struct Scene {
    Scene() : root(fs::temp_directory_path() / ("kv70-browser-bench-" + std::to_string(::getpid()))) {
        fs::remove_all(root);
        ::setenv("WINPLATFORM_MACHINE_ROOT", (root / "machine").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (root / "documents").c_str(), 1);
        // The preset type and the folder names, as the product's start sets them.
        Qaln::Init_Qaln(u"KV 70", u"KV 70", u"191");
        component.init({nullptr});
        const fs::path factory = root / "machine/programs/common/Quorvane/KV 70";
        const fs::path user = root / "documents/Quorvane/KV 70";
        std::vector<String> names;
        // Grouped by folder, as the product's names are: the browser makes each folder's submenu once.
        for (int i = 0; i < kFactoryPresets; ++i) {
            const std::string name =
                std::string(kFactoryFolders[i * 4 / kFactoryPresets]) + "/Factory " + std::to_string(i);
            write(factory / (name + ".plox"));
            names.push_back(String::fromUtf8(name));
        }
        for (int i = 0; i < kUserPresets; ++i)
            write(user / ("Folder " + std::to_string(i % kUserFolders)) /
                  ("User " + std::to_string(i) + ".plox"));
        Qaln::DB::PresetDatabase::instance().configure(Zh::MELO::AuthoringApp::get().number, names,
                                                       {String(u"KV 70")}, u"Reverb", u"Halls");
        link.manager.loadFirstFactoryPreset();
    }
    ~Scene() { fs::remove_all(root); }
    void write(const fs::path& file) {
        fs::create_directories(file.parent_path());
        Qaln::DB::PresetList ignored;
        link.manager.saveToFile(Zh::Zbl::Path(Zh::Zbl::pathTextFromSystem(file.string())), ignored, false);
    }

    fs::path root;
    Qaln::COMP::testing::TestComponent component{oneLevel()};
    Qaln::DB::PresetLink link{nullptr, component};
    Qaln::GUI::MainFormBase form{link};
};

Scene& scene() {
    static Scene* kept = new Scene;
    return *kept;
}

std::size_t entriesOf(const Vesk::MenuDataTreeNode& node) {
    std::size_t count = node.children.size();
    for (const auto& child : node.children)
        count += entriesOf(*child);
    return count;
}

void browserRebuild(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.form.buildBrowserMenu();
        benchmark::DoNotOptimize(s.form.getBrowser().entryCount({}));
    }
    const Vesk::MenuDataTreeNode* root = s.form.getBrowser().nodeAt({});
    state.counters["entries"] = root != nullptr ? static_cast<double>(entriesOf(*root)) : 0.0;
    state.counters["rootEntries"] = root != nullptr ? static_cast<double>(root->children.size()) : 0.0;
}

/** The same lists walked under the lock, each entry's folders split and its title made, into one list. */
void plainTitleWalk(benchmark::State& state) {
    Scene& s = scene();
    Qaln::DB::PresetDatabase& database = Qaln::DB::PresetDatabase::instance();
    const Qaln::DB::PresetEntry current = s.link.manager.currentEntry();
    std::vector<String> titles;
    for (auto _ : state) {
        titles.clear();
        const Zh::Zbl::ScopedLock hold(database.lock());
        for (const Qaln::DB::PresetList* list : {&database.factoryList(), &database.userList()}) {
            for (const Qaln::DB::PresetEntry& entry : *list) {
                for (Zh::Zbl::PathTokenizer token(entry.path.directory(), false); !token.atEnd();
                     token.next())
                    benchmark::DoNotOptimize(token.component().size());
                titles.push_back((entry.sameAs(current) ? String(u"\u2022 ") : String(u"   ")) + entry.name +
                                 u"   ");
            }
        }
        benchmark::DoNotOptimize(titles.data());
    }
    state.counters["entries"] = static_cast<double>(titles.size());
}

} // namespace

BENCHMARK(browserRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(plainTitleWalk)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
