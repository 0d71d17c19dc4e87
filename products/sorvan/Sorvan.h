#pragma once

#include "platform/vst2/AudioEffectX.h"
#include "products/sorvan/Maximizer.h"
#include "products/sorvan/Programs.h"

#include <array>
#include <atomic>
#include <string>

namespace sorvan {

/** What the plug-in tells its editor while the editor is open: the editor implements it and attaches
    itself. Called on the thread that changed the value or program. */
class EditorView {
public:
    virtual ~EditorView() = default;
    virtual void parameterChanged(int index, float value) = 0;
    virtual void programSelected(int program) = 0;
    virtual void programRenamed(int program, const char* name) = 0;
};

/** The message texts of the preset and bank files, as the user reads them. */
namespace messages {
inline constexpr const char* kCaption = "Sorvan Maximizer";
inline constexpr const char* kPresetBroken =
    "Error! Cannot load the preset, the file is either incompatible or broken.";
inline constexpr const char* kBankBroken =
    "Error! Cannot load the preset bank, the file is either incompatible or broken.";
inline constexpr const char* kPresetNewer =
    "This preset is saved using the newer version of Sorvan Maximizer. Please visit "
    "https://www.mirevo.example/sorvan to get the latest version.";
inline constexpr const char* kBankNewer =
    "This preset bank is saved using the newer version of Sorvan Maximizer. Please visit "
    "https://www.mirevo.example/sorvan to get the latest version.";
} // namespace messages

/** The Sorvan Maximizer plug-in object: a stereo look-ahead maximiser with six parameters and twelve programs
    held as 60-byte records, stored by hosts as chunks and by the user as preset and bank files. Created by
   the library's entry for one host instance and deleted by effClose. The host's interface thread runs the
    dispatcher, the file operations and usually the parameter calls; the audio thread the two processing
    entries. */
class Sorvan : public AudioEffectX {
public:
    static constexpr VstInt32 kProgramCount = record::kProgramCount;

    explicit Sorvan(audioMasterCallback hostCallback);
    ~Sorvan() override;

    void suspend() override;
    void resume() override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) override;
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void setProgram(VstInt32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    VstInt32 getChunk(void** data, bool isPreset) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;
    bool getEffectName(char* name) override;
    bool getProductString(char* text) override;
    bool getVendorString(char* text) override;
    VstInt32 getVendorVersion() override;

    /** The preset and bank files of the editor's file menu, at a path of the user's choice. Saving answers
        false when the file cannot be written; loading answers whether it took the file (a refused one is
        reported in a message box and changes nothing; a file that cannot be opened does nothing). */
    bool savePreset(const std::string& path);
    bool loadPreset(const std::string& path);
    bool saveBank(const std::string& path);
    bool loadBank(const std::string& path);

    /** The display number of a parameter at a value (as the host and the editor's read-outs show it). */
    static double displayNumber(int index, float value);

    void attachView(EditorView* view) { editorView = view; }
    const ProgramBank& bank() const { return programs; }
    Maximizer& maximizer() { return engine; }

private:
    Program& current() { return programs.programs[static_cast<std::size_t>(curProgram)]; }
    void applyProgram();

    Maximizer engine;
    ProgramBank programs;
    std::array<std::atomic<float>, kParameterCount> currentValues{};
    EditorView* editorView = nullptr;
    // What getChunk hands the host, rewritten on each call.
    std::array<unsigned char, record::kBankSize> chunk{};
};

} // namespace sorvan
