#pragma once

#include "platform/vstgui/CControl.h"
#include "platform/vstgui/CVSTGUITimer.h"
#include "products/duskhall/HelpView.h"

#include <array>
#include <memory>

class COffscreenContext;

namespace duskhall {

class CrowdEngine;
class EffectEditor;
struct Program;

/** The large area at the top left of the editor (tag 737): the crowd display, every active member a dot on
    the plane the display-mode menu chooses, picked and dragged with the mouse; or, switched by the help
    button, the HelpView. The dots are drawn into an offscreen picture rebuilt when the editor marks the
    panel; the selected member's marker and pulse go on top at each draw. Made by the editor's open; interface
    thread. */
class PanelCrowd : public CControl {
public:
    static constexpr long kTag = 737;
    static constexpr int kCrowdMode = 0;
    static constexpr int kHelpMode = 2;
    static constexpr int kPickDistance = 180; // squared pixels
    static constexpr int kRepeatMilliseconds = 25;
    static constexpr std::array<int, 32> kPulse = {1, 1, 2, 2, 3, 3, 2, 2, 1, 1, 2, 3, 2, 1, 2, 3,
                                                   3, 2, 2, 3, 3, 3, 2, 1, 1, 1, 2, 2, 3, 3, 2, 1};

    /** The pictures: panel 129, dots 130, marker 131, captions 134 to 137, arrows 144 (down) and 145 (up);
        the panel holds a reference to each. */
    struct Pictures {
        CBitmap* panel = nullptr;
        CBitmap* dots = nullptr;
        CBitmap* marker = nullptr;
        CBitmap* timeAcross = nullptr;   // 134
        CBitmap* timeUpwards = nullptr;  // 135
        CBitmap* shiftUpwards = nullptr; // 136
        CBitmap* panAcross = nullptr;    // 137
        CBitmap* downArrow = nullptr;
        CBitmap* upArrow = nullptr;
    };

    PanelCrowd(const CRect& size, EffectEditor& owner, CrowdEngine& crowd, const Pictures& pictures,
               CFontRef helpFont);
    ~PanelCrowd() override;

    /** Member `member`'s dot in panel pixels, by display mode 0 (pan, shift), 1 (pan, delay), 2 (delay,
        shift), for a panel of width x height. */
    static CPoint memberPosition(const Program& program, int member, int displayMode, int width, int height);
    /** The members shown: min(trunc(60 population + 0.5) + 1, 59). */
    static int shownMembers(const Program& program);
    /** The shown member whose dot lies nearest to where (panel pixels) within a squared distance below 180;
        the lower member of equal distances; -1 for none. */
    static int pick(const Program& program, int displayMode, int width, int height, CPoint where);

    int getMode() const { return mode; }
    void setMode(int newMode);
    /** The offscreen picture is rebuilt at the next draw. */
    void markForRedraw() { needsRebuild = true; }
    bool isMarkedForRedraw() const { return needsRebuild; }
    int getGrabbed() const { return grabbed; }
    int getPulseIndex() const { return pulseIndex; }
    HelpView& getHelp() { return help; }
    bool isRepeating() const { return timer.isRunning(); }

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMessageResult notify(CBaseObject* sender, const char* message) override;
    bool isDirty() const override;

private:
    void drawCrowd(CDrawContext* context);
    void rebuild();
    void moveGrabbed(CPoint local);
    CPoint local(const CPoint& where) const { return {where.x - size.left, where.y - size.top}; }

    EffectEditor& editor;
    CrowdEngine& engine;
    Pictures images;
    CFontRef font;
    std::unique_ptr<COffscreenContext> offscreen;
    int mode = kCrowdMode;
    int grabbed = -1;
    CPoint grabOffset;
    bool needsRebuild = true;
    int drawCount = 0;
    int pulseIndex = 0;
    HelpView help;
    CVSTGUITimer timer{this, kRepeatMilliseconds};
};

} // namespace duskhall
