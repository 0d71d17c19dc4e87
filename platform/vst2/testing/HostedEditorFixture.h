#pragma once

// A product's VST 2 effect, made in the test's own process, with its editor open in a real parent window of the
// scripted host under the tests' X server, with XTest input.
#include "platform/vst2/testing/ScriptedHost.h"
#include "platform/x11/testing/EditorHostFixture.h"

#include <chrono>
#include <optional>
#include <vector>

namespace vst2::testing {

/** Instance: a HostedEffect of the product. The suite's SetUpTestSuite starts the server as for
    EditorHostFixture. */
template <class Instance>
class HostedEditorFixture : public platform::x11::testing::EditorHostFixture<::testing::Test> {
protected:
    /** hostFrame: where the host's window sits on the screen; its size is the one the editor must ask for. */
    explicit HostedEditorFixture(platform::x11::Rect hostFrame) : frame(hostFrame) {}

    void SetUp() override {
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not be started";
        openHost(frame, "Scripted host");
        if (HasFatalFailure()) return;
        host.emplace();
        fx.emplace();
        openEditor();
    }
    void TearDown() override {
        releaseKeys();
        if (fx) fx->dispatch(effEditClose);
        fx.reset();
        host.reset();
        closeHost();
    }

    void openEditor() {
        ERect* rect = nullptr;
        ASSERT_EQ(fx->dispatch(effEditGetRect, 0, 0, &rect), 1);
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->right - rect->left, frame.right - frame.left);
        EXPECT_EQ(rect->bottom - rect->top, frame.bottom - frame.top);
        ASSERT_EQ(fx->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent->id())), 1);
        ASSERT_TRUE(turnHostUntil(
            [&] { return platform::x11::testing::children(server->displayName(), parent->id()).size() == 1; },
            std::chrono::seconds{5}));
        turnHostUntil([] { return false; }, std::chrono::milliseconds{150});
    }
    void turnHost() override {
        fx->dispatch(effEditIdle);
        hostConnection->wait(std::chrono::milliseconds{5});
    }
    void turnHostBetweenMoves() override {
        fx->dispatch(effEditIdle);
        hostConnection->wait(std::chrono::milliseconds{2});
    }
    void settle() { turnHostUntil([] { return false; }, std::chrono::milliseconds{120}); }

    /** A key pressed or released; a key still held when the test ends is released then. */
    void key(KeySym symbol, bool isDown) {
        XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, symbol), isDown ? True : False, CurrentTime);
        XSync(injector, False);
        if (isDown) held.push_back(symbol);
    }
    void releaseKeys() {
        if (injector == nullptr) return;
        for (const KeySym symbol : held)
            XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, symbol), False, CurrentTime);
        XSync(injector, False);
        held.clear();
    }

    const platform::x11::Rect frame;
    std::optional<ScriptedHost> host;
    std::optional<Instance> fx;

private:
    std::vector<KeySym> held;
};

} // namespace vst2::testing
