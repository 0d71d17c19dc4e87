#include "kv70/framework/analysis/ThreadWorker.h"

namespace Qaln::COMP {

ThreadWorker::~ThreadWorker() {
    stop();
}

void ThreadWorker::start(const std::string& name) {
    running.store(true, std::memory_order_release);
    if (!event.isOpen()) event.create();
    if (started) return;
    started = true;
    Thread::start(name, 0);
}

void ThreadWorker::stop() {
    running.store(false, std::memory_order_release);
    if (!started) return;
    event.signal();
    native().join();
    native().close();
    native().clear();
    started = false;
    event.close();
}

void ThreadWorker::wake() {
    event.signal();
}

void ThreadWorker::run() {
    while (isRunning()) {
        event.wait();
        if (!isRunning()) return;
        // One step a wake: a step does all the work there is, and the steps answer true merely to keep the
        // thread, so calling again at once would spin without end.
        if (!workStep()) return;
    }
}

} // namespace Qaln::COMP
