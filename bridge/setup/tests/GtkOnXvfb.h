#pragma once

#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <vector>

// GTK on an Xvfb of the test program's own, for tests that drive the set-up tool's dialogs.
namespace bridge::setup::test {

/** Starts the display and GTK once per suite; a test skips itself where neither can start. */
class GtkOnXvfbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = std::make_unique<platform::x11::testing::XServer>();
        if (server->isRunning()) {
            ::setenv("DISPLAY", server->displayName().c_str(), 1);
            // The file chooser keeps its own settings: in memory here, never in the user's.
            ::setenv("GSETTINGS_BACKEND", "memory", 1);
            isGtkUp = gtk_init_check(nullptr, nullptr) != FALSE;
        }
    }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override {
        if (!isGtkUp) GTEST_SKIP() << "no display for GTK";
    }

    static inline std::unique_ptr<platform::x11::testing::XServer> server;
    static inline bool isGtkUp = false;
};

/** widget and every widget inside it, depth first. */
inline void collectWidgets(GtkWidget* widget, std::vector<GtkWidget*>& widgets) {
    widgets.push_back(widget);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            +[](GtkWidget* child, gpointer list) {
                collectWidgets(child, *static_cast<std::vector<GtkWidget*>*>(list));
            },
            &widgets);
}

} // namespace bridge::setup::test
