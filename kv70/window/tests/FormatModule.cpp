// A module with its own copy of the window layer's clipboard formats, loaded twice (two files) by the tests.
#include "kv70/window/ClipBoardFormat.h"

using namespace Zh::Rwo;

extern "C" __attribute__((visibility("default"))) const char* rwoFormatName() {
    return InternalClipBoardFormat::formatName().c_str();
}

extern "C" __attribute__((visibility("default"))) std::uint16_t rwoFormatId() {
    return InternalClipBoardFormat::formatIdOf();
}

extern "C" __attribute__((visibility("default"))) IDataObject* rwoMakeInternal(std::intptr_t value) {
    InternalClipBoardFormat format;
    format.value = value;
    return createDataObject(&format);
}

extern "C" __attribute__((visibility("default"))) int rwoReadInternal(IDataObject* data, std::intptr_t* value) {
    InternalClipBoardFormat format;
    if (!DataObjectReader(data).getData(format)) return 0;
    *value = format.value;
    return 1;
}
