#pragma once

#include <cstdint>

#include "kv70/window/Module.h"

namespace Qaln::APP {

/** KV 70's module object, one per process from the library's load to its unload: it starts the in-house
    libraries and the application for the first instance and stops them after the last. Called under the
    entry points' process-wide lock. */
class AppModule : public Zh::Rwo::AppModule {
public:
    bool onStartUp() override;
    void onShutDown(std::int32_t startResult) override;
};

/** The module object, made on first use (the library's load-time initialiser). */
AppModule& productModule();

/** Where the start-up and shut-down steps are told, one name a line, when the variable names a file: the seam
    of the life-cycle tests. */
inline constexpr const char* kStepTraceVariable = "KV70_TEST_STEP_TRACE";

} // namespace Qaln::APP
