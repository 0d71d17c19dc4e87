#pragma once

namespace bridge {

/** The bridging loader's own object, handed to beer or beer2. The proxy keeps it for its whole life and
    deletes it when it is destroyed; it depends on nothing else of it. When beer or beer2 answers null,
    the loader still owns it. */
class LoaderContext {
public:
    virtual ~LoaderContext() = default;
};

} // namespace bridge
