#pragma once

#include <memory>

#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/Application.h"

namespace Vesk {

/** The toolkit's application: the window layer's application with the toolkit's resource manager, which it
    owns from construction to destruction. Made by the product's start-up; interface thread only. */
class App : public Zh::Rwo::Application {
public:
    static constexpr std::int32_t kPictureMap = 1;
    static constexpr std::int32_t kFontMap = 1;

    App() : resources(std::make_unique<ResourceManager>()) {}

    bool init() override {
        if (!Application::init()) return false;
        resources->open(kPictureMap, kFontMap);
        return true;
    }
    void terminate(std::int32_t code) override {
        resources->close();
        Application::terminate(code);
    }

    ResourceManager& resourceManager() { return *resources; }

private:
    std::unique_ptr<ResourceManager> resources;
};

} // namespace Vesk
