#pragma once

#include "dravenlit/core/Property.h"

#include <string>

namespace gui {

/** The settings and the result of the system's folder dialog; made per use by the user interface and deleted
    by the caller after run. Interface thread. */
class SelectFolderDialog {
public:
    virtual ~SelectFolderDialog() = default;
    /** true when the user chose a folder: folder holds it. A cancelled dialog leaves folder as it was. */
    virtual bool run() = 0;

    Property<std::string> folder; // the start folder and the result
    Property<std::string> title;
};

} // namespace gui
