#pragma once

namespace Zh::Zbl {
class FileType;
}

namespace Qaln::DB {

/** Registers the preset file type "PLOX Preset" (extension "plox") and its group in one batch of the
    process-wide registry, once; later calls answer true until unregisterPresetFileType. False, with nothing
    left registered, when the registry refuses. On the thread that starts the libraries. */
bool registerPresetFileType();
/** Removes the batch of the preset type; safe without one. */
void unregisterPresetFileType();
/** The registered preset type; null before registerPresetFileType. */
const Zh::Zbl::FileType* presetFileType();

} // namespace Qaln::DB
