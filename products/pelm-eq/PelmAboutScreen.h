#pragma once

#include "platform/vstgui/CSplashScreen.h"

namespace pelm {

class PelmEditorBase;

/** The about panel: a click on its area opens it over the display area as the frame's modal view, showing the
    product's name, version and the maker's addresses; the next click anywhere closes it. Untagged; owned by the
    frame; interface thread. */
class PelmAboutScreen : public CSplashScreen {
public:
    static constexpr const char* kProductName = "Pelm V90 series EQ";
    static constexpr const char* kWebAddress = "www.pelmworks.example";
    static constexpr const char* kMailAddress = "support@pelmworks.example";

    PelmAboutScreen(PelmEditorBase& editor, const CRect& clickRect, const CRect& displayRect);

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    void setValue(float newValue) override;
    bool isOpen() const { return value != 0.0f; }

private:
    void openPanel();
    void closePanel();

    PelmEditorBase& owner;
    CRect clickArea;
    CRect displayArea;
    CRect savedClickArea;
};

} // namespace pelm
