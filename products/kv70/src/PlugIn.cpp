#include "products/kv70/PlugIn.h"

#include "products/kv70/Editor.h"
#include "products/kv70/ProductForm.h"

namespace Qaln::APP {

PlugIn::PlugIn(audioMasterCallback hostCallback, VstInt32 uniqueId, VstInt32 inputCount, VstInt32 outputCount)
    : Synth(hostCallback, uniqueId, kPrograms, kParameters, inputCount, outputCount), interfaceLink(*this),
      link(std::make_unique<DB::PresetLink>(static_cast<Zh::Trel::InterfaceBase*>(this), reverb)) {
    reverb.setFormFactory(&Zh::VARN96::COMP::Varn96UI::create);
    isSynth(false);
    canProcessReplacing(true);
    programsAreChunks(true);
    canMono(true);
}

PlugIn::~PlugIn() {
    // The editor's forms show the component's form, whose controls reach the component: they go first.
    destroyEditor();
    link.reset();
}

bool PlugIn::createEditor() {
    if (getEditor() == nullptr) setEditor(new Editor(*this, *link));
    return true;
}

} // namespace Qaln::APP
