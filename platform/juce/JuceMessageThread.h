#pragma once

namespace platform {

/** JUCE's message thread inside a plug-in file, as JUCE's Linux plug-in clients run it: one thread of the
    process initialises JUCE's interface layer, takes the message manager and dispatches JUCE's messages and
    the X11 events of its windows until the last holder lets go; then it shuts JUCE down on that thread.
    Holders are the effects of the file (any thread); calls from the host's threads that touch components take
    JUCE's MessageManagerLock. */
class JuceMessageThread {
public:
    JuceMessageThread();
    ~JuceMessageThread();
    JuceMessageThread(const JuceMessageThread&) = delete;
    JuceMessageThread& operator=(const JuceMessageThread&) = delete;

    /** How often JUCE has been started in this process (a new start reinstalls process-wide settings). */
    static int generation();
};

} // namespace platform
