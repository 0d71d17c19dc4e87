#pragma once

#include <cstdint>

#include "kv70/platform/String.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Dialog.h"
#include "kv70/toolkit/Forms/Form.h"

namespace Vesk {

class ResourceManager;

/** The toolkit's about box: a dialog with a form manager and one about form of its own, whose version and
    processor labels it fills and whose close switch ends it. A product's about screen supplies the ids.
    Made, filled, run and destroyed by its owner on the interface thread. */
class AboutDialog2 : public Dialog, public ControlListener {
public:
    /** The about form: a form with the normal handling. */
    class tAboutForm : public Form {};

    static constexpr std::int32_t kCloseNotice = kValueCommittedNotice;

    explicit AboutDialog2(ManagerContainer* parentFrame = nullptr);
    ~AboutDialog2() override;

    /** Loads the about form through the manager, fills its labels and listens to its close switch. */
    virtual void fillInfo(ResourceManager* manager);
    bool controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) override;

    /** "IA32", with the SSE, SSE2 and SSE3 of the feature word in brackets when it has any. */
    static Zh::Zbl::String processorText(std::int32_t features);

    tAboutForm& getAboutForm() { return aboutForm; }

protected:
    virtual std::int32_t aboutFormId() = 0;
    virtual std::int32_t versionLabelId() = 0;
    virtual std::int32_t processorLabelId() = 0;
    virtual std::int32_t closeSwitchId() = 0;
    /** The last step of fillInfo, with the loaded form. */
    virtual void setUpForm(tAboutForm&) {}
    /** Gives a control of kind "Label" its text. */
    virtual void setLabelText(Control& label, const Zh::Zbl::String& text);

private:
    Control* findOfKind(std::int32_t controlId, const char* kind) const;

    tAboutForm aboutForm;
    Control* closeSwitch = nullptr;
};

} // namespace Vesk
