/*
 * Asks for a file to open or to save under. A run packs the title, the name and pattern pairs cut
 * from the filter text, the default extension and the start folder into one request for the
 * inherited runDialog. Only a run that succeeds writes fileName, so a failed one leaves the
 * earlier name in place.
 */
#include "dravenlit/gui/linux/LinuxOpenSaveDialog.h"

#include "dravenlit/core/Folders.h"
#include "platform/x11/FileDialogWindow.h"

namespace gui {

namespace {

// Empty parts are kept, so "a||b" gives three parts and an empty text gives one; filterPairs pairs
// by position and would slip out of step if they were dropped.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

// A mode other than kSave counts as kOpen.
LinuxOpenSaveDialog::LinuxOpenSaveDialog(UserInterface& owningInterface,
                                         std::shared_ptr<platform::x11::Connection> connection,
                                         std::uintptr_t window, int mode)
    : LinuxFileDialog(owningInterface, std::move(connection), window),
      dialogMode(mode == kSave ? kSave : kOpen) {}

std::vector<LinuxOpenSaveDialog::FilterPair> LinuxOpenSaveDialog::filterPairs(const std::string& filter) {
    std::vector<FilterPair> pairs;
    if (filter.empty()) return pairs;
    const std::vector<std::string> parts = split(filter, '|');
    // Names and pattern lists alternate, and a last name without a list is left out: "Text|*.txt;
    // *.md|All" gives one pair, "Text" with "*.txt" and "*.md".
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        FilterPair pair{parts[i], {}};
        for (const std::string& pattern : split(parts[i + 1], ';'))
            if (std::string kept = trimmed(pattern); !kept.empty()) pair.patterns.push_back(std::move(kept));
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

bool LinuxOpenSaveDialog::run() {
    Request request;
    request.kind = static_cast<int>(dialogMode == kSave ? platform::x11::FileDialogWindow::Kind::save
                                                        : platform::x11::FileDialogWindow::Kind::open);
    request.title = dialogMode == kSave ? "Save As" : "Open";
    for (FilterPair& pair : filterPairs(filter.get()))
        request.filters.emplace_back(std::move(pair.name), std::move(pair.patterns));
    request.defaultExtension = defaultExtension.get();
    request.startFolder = initialFolder.get();
    std::string chosen;
    if (!runDialog(request, chosen)) return false;
    fileName.set(frameworkPathOf(chosen));
    return true;
}

} // namespace gui
