#pragma once

namespace platform::x11 {
class FileDialogWindow;
}

namespace Zh::Rwo::DETAIL {

/** The file dialog window while FileDialog::run shows one on this thread, else null; for the tests that
    drive it as a user would. */
const platform::x11::FileDialogWindow* runningFileDialog();

} // namespace Zh::Rwo::DETAIL
