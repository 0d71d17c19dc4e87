#pragma once

#include "platform/vst2/AudioEffectX.h"
#include "products/tessa-4/TessaEqualiser.h"
#include "products/tessa-4/TessaParameters.h"

#include <array>
#include <atomic>
#include <string>

/** One factory program: 52 normalised values and a name of up to 51 characters. */
struct APluginProgram {
    std::array<std::atomic<float>, tessa4::kParameterCount> values{};
    char name[tessa4::kProgramNameCapacity] = {};
};

/** The Tessa-4 plug-in object: a stereo equaliser with 52 normalised parameters, ten factory programs and
    its editor bridge. Created by the library's entry for one host instance and deleted by effClose. The host's
    interface thread runs the dispatcher and the editor; its audio thread the processing calls; parameters
    cross as single atomic values taken up by the next block, and nothing waits. Every call the host makes
    runs with all floating-point exceptions masked and gives the host back its own control word. */
class APlugin : public AudioEffectX {
public:
    static constexpr VstInt32 kUniqueId = ('t' << 24) | ('1' << 16) | ('3' << 8) | '2';

    explicit APlugin(audioMasterCallback hostCallback);
    ~APlugin() override;

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;
    void setSampleRate(float newSampleRate) override;
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void setProgram(VstInt32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 canDo(char* text) override;
    void suspend() override;
    void resume() override;
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;

    /** The user manual's path from the machine hive (read-only); empty when the key or value is missing. */
    static std::string manualPath();

    // For the editor bridge and the form (the interface thread).
    float meterLevel(int channel) const { return equaliser.meterLevel(channel); }
    /** True once after a parameter was written: the editor refreshes its controls on its next idle. */
    bool takeRefreshRequest() { return isRefreshAsked.exchange(false, std::memory_order_acq_rel); }
    void askRefresh() { isRefreshAsked.store(true, std::memory_order_release); }
    bool isEditorClosed() const { return isEditorClosedFlag.load(std::memory_order_acquire); }
    void setEditorClosed(bool isClosed) { isEditorClosedFlag.store(isClosed, std::memory_order_release); }

    std::array<float, tessa4::kParameterCount> currentValues() const;

    const tessa4::Equaliser& processing() const { return equaliser; }

private:
    tessa4::ParameterState parameters;
    tessa4::Equaliser equaliser;
    std::array<APluginProgram, tessa4::kProgramCount> programs{};
    std::atomic<bool> isRefreshAsked{false};
    std::atomic<bool> isEditorClosedFlag{true};
};

namespace tessa4 {
/** The display text of a parameter as the host shows it: units in fixed notation of 5 significant digits
    and 3 decimals cut to 5 characters, then " dB" or " Hz"; the slope and type names; empty for switches. */
std::string parameterDisplay(int index, float value, bool isLowShelf, bool isHighShelf);
/** Fixed notation of `digits` significant digits and `decimals` decimals in the classic locale, cut to 5. */
std::string fixedText(double value, int digits, int decimals);
} // namespace tessa4
