#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kv70/platform/String.h"
#include "kv70/window/DataObject.h"

namespace Zh::Rwo {

/** One clipboard format and the holder of one value in it: fills itself from global memory and makes global
    memory of its value. Used for copy and paste and for drag and drop; interface thread only. */
class ClipBoardFormat {
public:
    explicit ClipBoardFormat(const std::uint16_t* id) : formatId(id) {}
    virtual ~ClipBoardFormat() = default;
    ClipBoardFormat(const ClipBoardFormat&) = delete;
    ClipBoardFormat& operator=(const ClipBoardFormat&) = delete;

    std::uint16_t getFormatId() const { return *formatId; }
    /** parse over the memory's bytes. */
    virtual bool readGlobal(HGLOBAL memory);
    /** byteSize bytes filled by write; null when they cannot be had. The receiver owns the memory. */
    virtual HGLOBAL makeGlobal();
    virtual bool parse(const std::uint8_t* bytes, std::size_t count) = 0;
    /** Writes exactly byteSize bytes. */
    virtual void write(std::uint8_t* memory) = 0;
    virtual std::int32_t byteSize() = 0;

protected:
    const std::uint16_t* formatId;
};

/** Unicode text (format 13): UTF-16 units followed by one NUL unit. */
class TextClipBoardFormat : public ClipBoardFormat {
public:
    static constexpr std::uint16_t kFormatId = 13;
    TextClipBoardFormat();
    /** The units up to the first NUL unit or count / 2 units, whichever comes first; never fails. */
    bool parse(const std::uint8_t* bytes, std::size_t count) override;
    void write(std::uint8_t* memory) override;
    std::int32_t byteSize() override;

    Zbl::String text;
};

/** A pair of in-process values (the drag source's value and its window) under a name this module registers:
    the module's address is part of the name, so that another module, or another copy of this one, never
    reads it. The values mean something only while this module's own drag runs. */
class InternalClipBoardFormat : public ClipBoardFormat {
public:
    InternalClipBoardFormat();
    /** The format id, registered on first use. */
    static std::uint16_t formatIdOf();
    /** "quorvane.application.internalclipboardformat.%1%" with the module's address. */
    static const std::string& formatName();
    // Two 64-bit words, so that an in-process pointer is never cut; any other size is refused unread.
    static constexpr std::int32_t kByteSize = 16;
    bool parse(const std::uint8_t* bytes, std::size_t count) override;
    void write(std::uint8_t* memory) override;
    std::int32_t byteSize() override { return kByteSize; }

    std::intptr_t value = 0;
    std::intptr_t sourceWindow = 0;
};

/** RegisterClipboardFormat: the same id for the same name (case-insensitive) within the process, every copy of
    the layer in it included; ids from 0xC000; 0 when the name is empty or the registry is full. */
std::uint16_t registerClipboardFormat(const std::string& name);
/** The name of a registered id; empty when none. */
std::string clipboardFormatName(std::uint16_t id);

/** Hands a data object of the source to the system clipboard (the X CLIPBOARD selection), which keeps it. */
void setClipboard(ClipBoardFormat* source);
/** Fills the format object from the system clipboard: our own data object while this process owns it, else
    the owner's text (the internal format never comes from outside). False when there is nothing in it. */
bool getClipboard(ClipBoardFormat& format);

} // namespace Zh::Rwo
