/*
 * Checks that a forwarder turns changes of several parameters into calls of one handler, with the
 * changed parameter as the sender. Outside a hold the call comes at once; inside nested holds it
 * comes once, when the outermost is released, with a null sender if more than one parameter
 * changed. The fixture builds the parameters, the list and the forwarder, and its handler records
 * the senders. A last test covers the adapter that reduces an enable state to a bool.
 */
#include "dravenlit/core/ParameterChangeForwarder.h"

#include "dravenlit/core/ItemEnableState.h"

#include "FakeParameterOwner.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The values differ from the parameter's indices on purpose: the table {7, 2} puts bell at index 0
// and lowShelf at index 1.
enum class Shape : int { bell = 7, lowShelf = 2 };

struct Handler {
    std::vector<void*> senders;
    void changed(void* sender) { senders.push_back(sender); }
};

/** A product's parameters and one forwarder over a float, a second float and an enumerated parameter. */
class ParameterChangeForwarderTest : public ::testing::Test {
protected:
    ParameterChangeForwarderTest() {
        gain.setRange(-30.0f, 30.0f, 0.0f);
        mix.setRange(0.0f, 1.0f, 0.5f);
        shape.setRange(0, 1);
        shape.setValueTable({7, 2}, 0);
    }

    /** What the plug-in core does for a change: store it, then tell the listeners. */
    static void change(FloatPluginParameter& p, float value) {
        p.setValue(value, 0);
        // Listeners get the value read back after storing, not the argument, so the two steps
        // cannot be swapped.
        p.notifyListeners(p.value());
    }
    static void change(IndexedPluginParameter<Shape>& p, float index) {
        p.setValue(index, 0);
        p.notifyListeners(p.value());
    }

    FakeParameterOwner owner;
    FloatPluginParameter gain{owner, "Gain"};
    FloatPluginParameter mix{owner, "Mix"};
    IndexedPluginParameter<Shape> shape{owner, "Shape", Shape::bell};
    // The parameters above outlive nothing that listens to them: the list goes first.
    EventForwarderList list;
    Handler handler;
    // Members are initialised in declaration order, so the list and the handler must stay above
    // this line.
    ParameterChangeForwarder& forwarder = ParameterChangeForwarder::make(list, handler, &Handler::changed);
};

} // namespace

TEST_F(ParameterChangeForwarderTest, keepsOneListenerPerValueType) {
    forwarder.addParameter(gain);
    forwarder.addParameter(shape);
    EXPECT_EQ(forwarder.listenerCount(), 2u);
    forwarder.addParameter(mix);
    EXPECT_EQ(forwarder.listenerCount(), 2u) << "a second float parameter reuses the float listener";
}

TEST_F(ParameterChangeForwarderTest, reportsEachChangeAtOnceWithItsParameterOutsideABatch) {
    forwarder.addParameter(gain);
    forwarder.addParameter(shape);
    change(gain, 6.0f);
    change(shape, 1.0f);
    EXPECT_EQ(handler.senders, (std::vector<void*>{&gain, &shape}));
    EXPECT_FALSE(forwarder.isPending());
}

TEST_F(ParameterChangeForwarderTest, reportsABatchOnceAtTheReleaseOfTheOutermostLock) {
    struct Case {
        const char* name;
        std::vector<FloatPluginParameter*> changed;
        bool severalParameters;
    };
    forwarder.addParameter(gain);
    forwarder.addParameter(mix);
    const Case cases[] = {
        {"two parameters of one forwarder", {&gain, &mix}, true},
        {"the same parameter three times", {&gain, &gain, &gain}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one handler, so calls from the previous case have to go first.
        handler.senders.clear();
        {
            UpdatedObject::Hold outer(list);
            {
                UpdatedObject::Hold inner(list);
                // Raised before each use, so the changes carry 0.2, 0.3 and then 0.4, which lie
                // inside the ranges of both parameters.
                float value = 0.1f;
                for (FloatPluginParameter* p : c.changed)
                    change(*p, value += 0.1f);
            }
            EXPECT_TRUE(handler.senders.empty()) << "delivered at an inner release";
        }
        // Three changes of gain still name gain; gain and mix together have no single sender, so
        // null is expected.
        const void* expected = c.severalParameters ? nullptr : c.changed.front();
        EXPECT_EQ(handler.senders, (std::vector<void*>{const_cast<void*>(expected)}));
    }
}

TEST(ItemEnableStateToEnabledAdapter, passesEnabledOnlyForTheEnabledState) {
    struct Target : ValueAssignable<bool> {
        std::vector<bool> values;
        std::vector<const void*> senders;
        void setValue(const bool& value, const void* sender) override {
            values.push_back(value);
            senders.push_back(sender);
        }
    } target;
    ItemEnableStateToEnabledAdapter adapter(target);
    const int source = 0;
    // Both disabled and unused must arrive as false, and the sender's address must pass through
    // unchanged.
    for (ItemEnableState state : {ItemEnableState::enabled, ItemEnableState::disabled, ItemEnableState::unused})
        adapter.setValue(state, &source);
    EXPECT_EQ(target.values, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(target.senders, (std::vector<const void*>(3, &source)));
}
