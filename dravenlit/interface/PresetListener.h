#pragma once

class PresetFile;

/** What a preset menu tells when the user picks a preset file: the window and the component preset handlers
    implement it. Interface thread. */
class PresetListener {
public:
    virtual ~PresetListener() = default;
    virtual void presetChosen(const PresetFile& preset) = 0;
};
