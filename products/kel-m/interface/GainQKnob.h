#pragma once

#include "dravenlit/gui/Knob.h"

#include <array>
#include <vector>

class AbstractPluginParameter;
class EQController;
class GenericPluginInterface;

/** The band panel's Gain knob (role 0) or Q knob (role 1). While it is turned and gain-Q interaction is on,
    the other parameter of every selected Bell band follows: the gain raises the Q with its size, the Q
    scales the gain. Its own parameter is the focused band's Gain or Q, which the window binds to it. The
    followers' edits go to the curve editor's edit sink (the window), one begin and one end per parameter
    and gesture. Owned by the window's control tree; interface thread. */
class GainQKnob : public gui::Knob {
public:
    static constexpr int kGainRole = 0;
    static constexpr int kQRole = 1;
    static constexpr std::size_t kBandCount = 24;
    /** How far a full-size gain moves a Bell band's Q (0..1) and the gain that counts as full size. */
    static constexpr float kQRaise = 0.125f;
    static constexpr float kGainSpanDb = 30.0f;
    static constexpr float kGainExponent = 1.3f;

    /** window may be null (tests): the knob is then not attached as a value control. */
    GainQKnob(EQController& editor, gui::Knob::Style& knobStyle, int knobRole,
              GenericPluginInterface* window);
    /** A gesture still open ends its followers' edits. */
    ~GainQKnob() override;

    void gesture(int phase, int steps) override;
    /** The value of the knob's parameter for the knob's position (dB for Gain, 0..1 for Q: the parameters'
        own value domain, the one the engine's interaction curve takes); 0 without a focused band. */
    float currentPlainValue() const;
    int role() const { return knobRole; }
    /** The followers' edits the running gesture began and has not ended. */
    std::size_t openFollowerEdits() const { return begun.size(); }

private:
    struct Follower {
        int band;
        AbstractPluginParameter* parameter; // not owned: the band's parameter when its edit began
    };
    /** The focused band's parameter of this knob's role, or null. */
    AbstractPluginParameter* ownParameter() const;
    /** T of a band: its Q for the Gain knob, its Gain for the Q knob. */
    AbstractPluginParameter* followerOf(int band) const;
    bool takesPart(int band) const;
    void beginFollowers();
    void moveFollowers();
    void endFollowers();

    EQController& controller;
    std::array<float, kBandCount> startValues{};
    int knobRole;
    float gestureStartValue = 0.0f;
    std::vector<Follower> begun;
};
