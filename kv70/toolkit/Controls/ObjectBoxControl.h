#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kv70/platform/Geometry.h"
#include "kv70/platform/String.h"
#include "kv70/toolkit/Controls/ListControlDefImpl.h"
#include "kv70/toolkit/Controls/ObjectMatches.h"
#include "kv70/toolkit/Controls/ObjectProvider.h"
#include "kv70/toolkit/Controls/TextEditControl.h"
#include "kv70/toolkit/Detail/MenuControl.h"
#include "kv70/toolkit/Menus/PopupMenuControl.h"

namespace Vesk {

class FormManager;

/** A text field with completion: as the user types, the objects of its provider whose texts match show in
    a drop-down list below the field (or above it when there is more room there), the best match
    highlighted; the arrow keys move through the matches and Return or a click takes one. The owner reads
    the chosen object from the field's report (100001). Owned by its form; kind "ObjectBoxControl";
    interface thread only. */
class ObjectBoxControl : public TextEditControl, public ControlListener {
public:
    /** The drop-down's one level is a list; the factory, when set, makes it. */
    using LevelFactory = std::function<DETAIL::MenuControl<DETAIL::ListControlDefImpl>*(
        const DETAIL::MenuPath& path, PopupMenuControl& owner)>;

    /** The pop-up menu of the matches: a kind-1 entry chosen completes the owner's editing. */
    class tDropDown : public PopupMenuControl {
    public:
        explicit tDropDown(ObjectBoxControl& box);
        DETAIL::MenuLevel* createMenuLevel(const DETAIL::MenuPath& path) override;
        void onEntryChosen(const DETAIL::MenuPath& path) override;
        void setLevelFactory(LevelFactory factory) { levelFactory = std::move(factory); }

    private:
        ObjectBoxControl& owner;
        LevelFactory levelFactory;
    };

    static const char* kindName() { return "ObjectBoxControl"; }
    static Control* create() { return new ObjectBoxControl; }

    ObjectBoxControl();
    ~ObjectBoxControl() override;

    void unloadResources() override;
    /** Only while the drop-down is closed: ends editing without a report, keeping the typed text. */
    void endEditing() override;
    bool handleMouseEvent(std::int32_t eventId, void* payload) override;
    bool handleKeyEvent(std::int32_t eventId, void* payload) override;
    bool controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) override;
    /** Searches again and opens the drop-down below the field, inside the window's largest form, with the
        best match highlighted; nothing opens without a best match or a form manager above the form. */
    virtual void showDropDown();

    /** The field's text. */
    Zh::Zbl::String text() const { return getText(); }

    /** The provider is not owned; none makes the box search nothing. */
    void setProvider(const ObjectProvider* value) { provider = value; }
    /** The built-in provider over a vector the caller keeps, which becomes the provider. */
    void setList(const std::vector<Zh::Zbl::String>* list, bool sorted);
    void setDropDownOffset(Zh::Zbl::Point value) { dropDownOffset = value; }
    void setAboveOffset(std::int32_t value) { aboveOffset = value; }
    void setSubstringSearch(bool on) { matches.setSubstringSearch(on); }
    void setMinimumWordLength(std::int32_t length) { matches.setMinimumWordLength(length); }
    void setCaseSensitive(bool on) { matches.setCaseSensitive(on); }
    /** Object indexes shown as the matches by the next search, once. */
    void setExplicitList(std::vector<std::int32_t> indexes) { matches.setExplicitList(std::move(indexes)); }

    /** While its menu holds entries: they come when its level opens and go when it closes. */
    bool isDropDownOpen() const;
    void closeDropDown();
    const std::vector<std::int32_t>& getMatches() const { return matches.getMatches(); }
    /** An index into the matches, or -1. */
    std::int32_t getBestMatch() const { return matches.getBestMatch(); }
    /** The object of the best match, or -1. */
    std::int32_t bestObject() const;
    bool isExplicitMode() const { return matches.isExplicitMode(); }
    tDropDown& getDropDown() { return dropDown; }
    /** The list of the open level, or none. */
    DETAIL::ListControlDefImpl* getOpenList() const { return openList; }

private:
    /** Ends editing without a report; the typed text stays. */
    void endKeepingText();
    void fillOpenList();
    void showBestMatch();
    /** The form manager above the control's form, or none. */
    FormManager* formManager() const;
    /** Limits the opened drop-down to the manager's largest form. */
    void placeOpenDropDown(const Zh::Zbl::Rect& fieldInWindow, Zh::Zbl::Point at, Zh::Zbl::Point area);
    void sizeDropDown(const Zh::Zbl::Rect& area);

    tDropDown dropDown;
    DETAIL::ListControlDefImpl* openList = nullptr;
    Zh::Zbl::Point dropDownOffset{0, 0};
    std::int32_t aboveOffset = 0;
    ObjectProviderWithList<> builtInProvider;
    const ObjectProvider* provider = nullptr;
    ObjectMatches matches;
};

} // namespace Vesk
