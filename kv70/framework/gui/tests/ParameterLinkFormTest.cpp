// The parameter-linked form: its links bound once at the first load, in order, and refreshed on every tick
// and on activation with a parameter source.
#include "kv70/framework/gui/ParameterLinkForm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv70/window/EventTarget.h"

namespace {

// The links of both tests write here and nothing else empties it, so each test clears it before it
// judges what was called.
std::vector<std::string> journal;

class NamedLink : public Zh::Trel::ParameterLink {
public:
    explicit NamedLink(std::string linkName) : name(std::move(linkName)) {}
    // Keeps both arguments as they came, so that a test can check which form and which source the
    // link was handed, beside the order of the calls.
    void bind(Zh::Trel::ParameterLinkForm& form, void* source) override {
        journal.push_back("bind " + name);
        boundForm = &form;
        boundSource = source;
    }
    void refresh() override { journal.push_back("refresh " + name); }

    std::string name;
    Zh::Trel::ParameterLinkForm* boundForm = nullptr;
    void* boundSource = nullptr;
};

class LinkedForm : public Zh::Trel::ParameterLinkForm {
public:
    using ParameterLinkForm::setParameterSource;
};

TEST(ParameterLinkForm, bindsItsLinksOnceInOrderAtTheFirstLoad) {
    journal.clear();
    NamedLink first("a");
    NamedLink second("b");
    {
        // The form lives in an inner scope and the links outside it. It is given bare pointers,
        // and the read of first.name after the scope relies on its destructor leaving the links
        // alone.
        LinkedForm form;
        int source = 0;
        form.setParameterSource(&source);
        form.addLink(&first);
        form.addLink(&second);
        form.loadResources();
        EXPECT_EQ(journal, (std::vector<std::string>{"bind a", "bind b"}));
        EXPECT_EQ(first.boundForm, &form);
        EXPECT_EQ(first.boundSource, &source);
        // Two more loads, one straight after the first and one after an unload; the journal must
        // stay at 2 entries through both.
        form.loadResources();
        form.unloadResources();
        form.loadResources();
        EXPECT_EQ(journal.size(), 2u) << "reloading binds nothing again";
    }
    EXPECT_EQ(first.name, "a") << "the links outlive the form";
}

TEST(ParameterLinkForm, refreshesOnEveryTickAndWhenActivatedWithASource) {
    journal.clear();
    NamedLink link("a");
    LinkedForm form;
    form.addLink(&link);
    Zh::Rwo::TimerEvent tick;
    form.sendEvent(Zh::Rwo::kTimerEvent, &tick);
    form.sendEvent(Zh::Rwo::kTimerEvent, &tick);
    form.sendEvent(777, nullptr); // not a tick
    EXPECT_EQ(journal, (std::vector<std::string>{"refresh a", "refresh a"}));
    journal.clear();
    form.setActive(true);
    EXPECT_TRUE(journal.empty()) << "no parameter source yet";
    int source = 0;
    // Setting the source on a form that is already active refreshes nothing by itself, and neither
    // does the deactivation. Only the next activation, which now finds a source, adds an entry.
    form.setParameterSource(&source);
    form.setActive(false);
    EXPECT_TRUE(journal.empty());
    form.setActive(true);
    EXPECT_EQ(journal, std::vector<std::string>{"refresh a"});
    EXPECT_TRUE(form.isActive());
}

} // namespace
