// Starts the repository library as its arguments say and prints what happened, one line each: "box
// <caption>|<text>" for every box (captured, never shown), then the authoring application and the factory.
// Arguments: <library version word> <caller version word> [second]

#include <cstdio>
#include <string>

#include "kv70/repository/Init_MELO.h"
#include "kv70/repository/ItemFactory.h"
#include "platform/system/MessageBox.h"

using namespace Zh::MELO;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    platform::setMessageHook([](const std::string& caption, const std::string& text) {
        std::printf("box %s|%s\n", caption.c_str(), text.c_str());
        std::fflush(stdout);
    });
    const auto word = [&](int i) { return static_cast<std::uint32_t>(std::stoul(argv[i], nullptr, 0)); };
    const bool isStarted = Init_MELO(25, 1, 0, 0, 0, 1, &RepositoryFactory::instance(), word(1), word(2));
    const AuthoringApp& app = AuthoringApp::get();
    std::printf("started %d app %d %s %u factory %d\n", isStarted ? 1 : 0, app.number,
                Zh::Zbl::String::toUtf8(app.version.toText()).c_str(), app.version.hasBuild,
                ItemFactory::getInstance() == &RepositoryFactory::instance() ? 1 : 0);
    std::fflush(stdout);
    if (argc > 3 && std::string(argv[3]) == "second") {
        Init_MELO(25, 1, 0, 0, 0, 1, nullptr, word(1), word(2));
    }
    if (argc > 3 && std::string(argv[3]) == "exit") {
        Exit_MELO();
        std::printf("after exit app %d %s factory %d\n", AuthoringApp::get().number,
                    Zh::Zbl::String::toUtf8(AuthoringApp::get().version.toText()).c_str(),
                    ItemFactory::getInstance() == &RepositoryFactory::instance() ? 1 : 0);
        // A start after an exit is a start, not a second one.
        std::printf("again %d\n", Init_MELO(25, 1, 0, 0, 0, 1, nullptr, word(1), word(2)) ? 1 : 0);
    }
    return 0;
}
