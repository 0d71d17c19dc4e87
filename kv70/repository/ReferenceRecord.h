#pragma once

#include <cstdint>

#include "kv70/platform/Path.h"
#include "kv70/platform/String.h"
#include "kv70/repository/Uuid.h"

namespace Zh::Zbl {
class Stream;
}

namespace Zh::MELO {

/** A reference to another repository or file, held by the repository root and by external file references:
    a kind, two names and a code stored as "%03x" text. Its holders give the fields their meaning. A value. */
class ReferenceRecord {
public:
    /** False (and nothing written after the names) when the storage is not open for writing. */
    bool write(Zbl::Stream& stream) const;
    /** False with nothing changed for a version other than 1; false after the names when the storage is not
        open for reading or the stream ended. */
    bool read(Zbl::Stream& stream);
    /** "kind,code,first,second" with the code as "%03x". */
    Zbl::String toText() const;

    /** The code's text: lower-case hexadecimal, at least three digits. */
    static Zbl::String codeText(std::uint32_t code);
    /** The code from its text: the first three characters, each read as a hexadecimal digit and a character
        that is none as 0; a shorter text gives only the characters it has. */
    static std::uint32_t codeFromText(const Zbl::String& text);

    std::int32_t kind = 0;
    Zbl::String firstName;
    Zbl::String secondName;
    std::uint32_t code = 0;
};

/** A file and an item in it, as the plug-in shell reads one to load a preset through a reference. The path
    is data only: nothing here opens or follows it. */
class FileReference {
public:
    FileReference(); // an empty path and a fresh identifier
    /** False for a version other than 1, with the rest left unread. */
    bool read(Zbl::Stream& stream);
    void write(Zbl::Stream& stream) const;

    Zbl::Path file;
    Uuid item;
};

} // namespace Zh::MELO
