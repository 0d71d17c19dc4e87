#pragma once

#include "dravenlit/gui/ValueControl.h"

#include <map>
#include <string>
#include <vector>

namespace gui::test {

/** The host's view of one or more value controls, as the plug-in interface would pass it on: "name:b",
    "name:c0" (an absolute set), "name:c+5", "name:e". */
class HostGestureLog : public ValueControlListener {
public:
    void watch(ValueControl& control, const std::string& name) {
        names[&control] = name;
        control.listener = this;
    }
    int maxLinkedChange(ValueControl&, int) override { return 0; }
    void valueGesture(ValueControl& control, int phase, int delta) override {
        const std::string& name = names[&control];
        if (phase == kGestureBegin)
            entries.push_back(name + ":b");
        else if (phase == kGestureChange)
            entries.push_back(name + ":c" + (delta > 0 ? "+" : "") + std::to_string(delta));
        else
            entries.push_back(name + ":e");
    }

    std::vector<std::string> entries;

private:
    std::map<ValueControl*, std::string> names;
};

} // namespace gui::test
