#pragma once

#include <cstdint>
#include <vector>

#include "kv70/toolkit/Forms/Form.h"

namespace Zh::Trel {

class ParameterLinkForm;

/** One link between a control of a form and a plug-in parameter: bound once to the form and the parameter
    source, then refreshed from the parameter. Owned by whoever adds it to a form. Interface thread. */
class ParameterLink {
public:
    virtual ~ParameterLink() = default;
    virtual void bind(ParameterLinkForm& form, void* parameterSource) = 0;
    virtual void refresh() = 0;
};

/** A toolkit form whose controls follow plug-in parameters: its links are bound at the first resource load,
    in the order they were added, and refreshed on every timer tick and on activation. The derived form sets
    the parameter source and adds the links; the form owns neither. Interface thread. */
class ParameterLinkForm : public Vesk::Form {
public:
    ParameterLinkForm() = default;
    /** Frees the list only: the links are not the form's. */
    ~ParameterLinkForm() override = default;

    /** The timer tick refreshes the links before the form handles it. */
    bool handleEvent(std::int32_t eventId, void* payload) override;
    /** Becoming active with a parameter source refreshes the links. */
    virtual void setActive(bool active);
    void loadResources() override;
    virtual void refreshLinks();

    void addLink(ParameterLink* link) { links.push_back(link); }
    bool isActive() const { return active; }
    void* getParameterSource() const { return parameterSource; }

protected:
    void setParameterSource(void* source) { parameterSource = source; }

private:
    void* parameterSource = nullptr;
    std::vector<ParameterLink*> links;
    bool active = false;
    bool hasBound = false;
};

} // namespace Zh::Trel
