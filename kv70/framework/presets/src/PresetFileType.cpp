#include "kv70/framework/presets/PresetFileType.h"

#include "kv70/platform/FileType.h"

namespace Qaln::DB {

namespace {
const Zh::Zbl::FileType* registered = nullptr;
}

bool registerPresetFileType() {
    if (registered)
        return true;
    Zh::Zbl::FileTypeRegistry& types = Zh::Zbl::FileTypeRegistry::global();
    if (!types.registerStandardTypes())
        return false;
    const Zh::Zbl::RegistrationBatch batch = types.beginRegistration();
    if (batch.id < 0)
        return false;
    Zh::Zbl::FileType* type = types.registerType(u"PLOX Preset", u"PLOX Presets", u"plox");
    Zh::Zbl::FileTypeGroup* group = types.createGroup(u"PLOX Preset", u"PLOX Presets");
    if (type && group)
        group->addType(type);
    types.commitRegistration(batch);
    registered = type;
    return type != nullptr;
}

const Zh::Zbl::FileType* presetFileType() {
    return registered;
}

} // namespace Qaln::DB
