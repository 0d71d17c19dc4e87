#pragma once

// An interface base with a do-nothing host, for the tests of what the base does on its own.
#include "kv70/framework/interface/InterfaceBase.h"
#include "kv70/framework/interface/Transport.h"

namespace trel_test {

class TestInterface : public Zh::Trel::InterfaceBase {
public:
    using InterfaceBase::InterfaceBase;
    bool sendMidiToHost(const Zh::Trel::InstrumentEvent&) override { return false; }
    void beginEdit(std::int32_t, std::int32_t) override {}
    void automate(std::int32_t, float, std::int32_t) override {}
    void endEdit(std::int32_t, std::int32_t) override {}
    void programsChanged() override {}
    void parametersChanged(std::int32_t) override {}
    void refreshDisplay() override {}
    void refreshDisplayRange(std::int32_t, std::int32_t) override {}
    void latencyChanged() override {}
    void getTransport(Zh::Trel::TransportState&) override {}
};

} // namespace trel_test
