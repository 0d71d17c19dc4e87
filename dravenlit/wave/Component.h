#pragma once

namespace wave {

class Environment;

/** The part of every node that knows its environment. The environment outlives every node made against it. */
class Component {
public:
    explicit Component(Environment& env) noexcept : environment(env) {}

protected:
    ~Component() = default;

    Environment& environment;
};

} // namespace wave
