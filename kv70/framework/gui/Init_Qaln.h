#pragma once

#include "kv70/platform/String.h"

namespace Qaln {

/** The framework's control kinds, in the order they are registered with the toolkit. A kind whose class does
    not exist yet answers no control, and a form entry naming it as its class gets the toolkit's control of
    the entry's kind. */
inline constexpr const char* kControlKindNames[] = {"SelectorControlQaln", "SelectorControlQalnSplitRange",
                                                    "SwitchControlQaln", "RealtimeAudioDisplayControl",
                                                    "XYControl"};

/** Starts the effect framework once per process, after the toolkit and the sound repository: the platform
    library's version check, the control kinds, the toolkit's control defaults, the preset file type, the
    embedded-view maker and the product's names. A second start ends the process through fatalError. False,
    with the flag left clear, when the file type cannot be registered or the product name or code is empty.
    On the thread that starts the libraries. */
bool Init_Qaln(const Zh::Zbl::String& productName, const Zh::Zbl::String& productFolderName,
               const Zh::Zbl::String& productCode);
/** Removes the preset file type's batch and the embedded-view maker, and clears the flag; safe without a
    start. */
void Exit_Qaln();
bool isFrameworkStarted();

const Zh::Zbl::String& productName();
const Zh::Zbl::String& productFolderName();

} // namespace Qaln
