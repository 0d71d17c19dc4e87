#pragma once

#include <atomic>
#include <string>

#include "kv70/platform/Event.h"
#include "kv70/platform/Thread.h"

namespace Qaln::COMP {

/** A worker thread driven by an auto-reset event: each wake runs the work step once.
    A derived class stops the worker in its own destructor, before its part of the object is gone. */
class ThreadWorker : public Zh::Zbl::Thread {
public:
    ThreadWorker() = default;
    ~ThreadWorker() override;

    /** Nothing but the running flag when the thread already runs. */
    void start(const std::string& name);
    /** Joins the thread without time-out; the worker can be started again afterwards. */
    void stop();
    void wake();
    bool isRunning() const { return running.load(std::memory_order_acquire); }

protected:
    /** Runs once a wake and does all the work there is; true keeps the thread, false ends it. */
    virtual bool workStep() = 0;

private:
    void run() final;

    std::atomic<bool> running{false};
    bool started = false;
    Zh::Zbl::Event event;
};

} // namespace Qaln::COMP
