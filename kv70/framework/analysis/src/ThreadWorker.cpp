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
        bool again = true;
        while (again && isRunning())
            again = workStep();
        if (!again) return;
    }
}

} // namespace Qaln::COMP
