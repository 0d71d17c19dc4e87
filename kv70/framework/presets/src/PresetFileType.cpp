/*
 * Registers the preset file type together with its group as one batch, keeps the type for the
 * lookups, and takes the batch out again on exit.
 */
#include "kv70/framework/presets/PresetFileType.h"

#include "kv70/platform/FileType.h"

namespace Qaln::DB {

namespace {
const Zh::Zbl::FileType* registered = nullptr;
// Kept so that the framework's exit removes what its start added, before the registry itself goes.
Zh::Zbl::RegistrationBatch presetBatch;
} // namespace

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
    // The batch is committed even when a part is missing, and is then removed whole, so a failed
    // start leaves neither type nor group.
    types.commitRegistration(batch);
    if (!type || !group) {
        types.unregisterBatch(batch);
        return false;
    }
    presetBatch = batch;
    registered = type;
    return true;
}

void unregisterPresetFileType() {
    if (!registered)
        return;
    Zh::Zbl::FileTypeRegistry::global().unregisterBatch(presetBatch);
    presetBatch = {};
    registered = nullptr;
}

// Null before registration and after unregistering.
const Zh::Zbl::FileType* presetFileType() {
    return registered;
}

} // namespace Qaln::DB
