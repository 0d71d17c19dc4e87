#pragma once

#include "dravenlit/core/Property.h"

#include <string>

namespace gui {

/** The settings and the result of the system's open or save dialog; made per use by the user interface (in
    open or save mode) and deleted by the caller after run. Interface thread. */
class OpenSaveDialog {
public:
    virtual ~OpenSaveDialog() = default;
    /** true when the user chose a file: fileName holds it. A cancelled dialog leaves fileName as it was. */
    virtual bool run() = 0;

    Property<std::string> fileName; // the start name and the result
    Property<std::string> defaultExtension;
    Property<std::string> filter; // pairs of description and pattern, separated by "|"
    Property<std::string> initialFolder;
};

} // namespace gui
