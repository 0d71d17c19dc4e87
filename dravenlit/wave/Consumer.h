#pragma once

namespace wave {

class Producer;

/** The part of a single-input node that holds its input. The owner wires it while the processor is not
    processing and keeps the input alive as long as the node. */
class Consumer {
public:
    /** Null disconnects: the node then reads silence. */
    void setInput(Producer* producer) { source = producer; }
    Producer* input() const { return source; }

protected:
    ~Consumer() = default;

private:
    Producer* source = nullptr;
};

} // namespace wave
