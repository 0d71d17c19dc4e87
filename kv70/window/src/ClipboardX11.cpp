#include <chrono>
#include <memory>

#include "kv70/window/ClipBoardFormat.h"
#include "kv70/window/src/ClipboardX11.h"
#include "kv70/window/src/LayerConnection.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Selection.h"

namespace Zh::Rwo {

namespace {

/** How long a paste waits for another program's text. */
constexpr auto kPasteLimit = std::chrono::seconds{2};

// The system clipboard's side of this module: the data object it keeps while this process owns CLIPBOARD.
IDataObject* clipboardData = nullptr;
std::unique_ptr<platform::x11::ClipboardOwner> clipboardOwner;

void forgetClipboard() {
    if (clipboardData != nullptr) clipboardData->Release();
    clipboardData = nullptr;
}

} // namespace

void setClipboard(ClipBoardFormat* source) {
    platform::x11::Connection* connection = DETAIL::layerConnection();
    IDataObject* data = createDataObject(source);
    TextClipBoardFormat text;
    const bool hasText = DataObjectReader(data).getData(text);
    clipboardOwner.reset();
    forgetClipboard();
    if (connection == nullptr) {
        data->Release();
        return;
    }
    // Other programs see the text alone; the internal format never leaves the process.
    clipboardOwner = platform::x11::ClipboardOwner::take(*connection, hasText ? Zbl::String::toUtf8(text.text) : "",
                                                          [] { forgetClipboard(); });
    if (!clipboardOwner) {
        data->Release();
        return;
    }
    clipboardData = data;
}

bool getClipboard(ClipBoardFormat& format) {
    platform::x11::Connection* connection = DETAIL::layerConnection();
    if (connection == nullptr) return false;
    // Our own data object is read directly while this process owns the clipboard.
    if (clipboardData != nullptr && clipboardOwner && clipboardOwner->isOwner() &&
        platform::x11::clipboardOwner(*connection) == clipboardOwner->window())
        return DataObjectReader(clipboardData).getData(format);
    if (format.getFormatId() != TextClipBoardFormat::kFormatId) return false;
    const std::optional<std::string> text = platform::x11::readClipboardText(
        *connection, std::chrono::duration_cast<std::chrono::milliseconds>(kPasteLimit));
    if (!text) return false;
    TextClipBoardFormat pasted;
    pasted.text = Zbl::String::fromUtf8(*text);
    HGLOBAL memory = pasted.makeGlobal();
    if (memory == nullptr) return false;
    const bool isRead = format.readGlobal(memory);
    GlobalFree(memory);
    return isRead;
}

namespace DETAIL {
void releaseClipboard() {
    clipboardOwner.reset();
    forgetClipboard();
}
} // namespace DETAIL

} // namespace Zh::Rwo
