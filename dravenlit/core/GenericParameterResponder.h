#pragma once

/** An object told about parameter changes at owner level, registered with GenericParameterOwner::addResponder.
    The framework's owners keep the list; the operations are the responder's own. */
class GenericParameterResponder {
public:
    virtual ~GenericParameterResponder() = default;
};
