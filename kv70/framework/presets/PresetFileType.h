#pragma once

namespace Zh::Zbl {
class FileType;
}

namespace Qaln::DB {

/** Registers the preset file type "PLOX Preset" (extension "plox") and its group in one batch of the
    process-wide registry, once; later calls answer true. On the thread that starts the libraries. */
bool registerPresetFileType();
/** The registered preset type; null before registerPresetFileType. */
const Zh::Zbl::FileType* presetFileType();

} // namespace Qaln::DB
