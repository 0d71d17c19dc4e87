/*
 * Runs an audio plug-in in a separate host process and stands in for it towards the DAW, the two
 * sides sharing a named memory block and a set of named semaphores. The start resolves the plug-in
 * path, fills the block with facts about the DAW, picks the 32- or 64-bit host program, reads the
 * settings, finds or launches a host and copies the loaded plug-in's effect record into cEffect.
 * The order matters, since later steps read block fields and members set by earlier ones.
 * cEffect.magic carries the outcome: a start that fails leaves it cleared, and the instance is
 * then released.
 */
#include "bridge/library/ProxyEffect.h"

#include "bridge/ipc/ExistingHostRequest.h"
#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/RkPipe.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "bridge/ipc/SharedDataBuffer.h"
#include "bridge/ipc/StaleObjects.h"
#include "bridge/ipc/SystemUtilities.h"
#include "bridge/ipc/ThreadBase.h"
#include "bridge/library/BridgingFiles.h"
#include "bridge/library/GLEditor.h"
#include "bridge/library/MyEditor.h"
#include "bridge/library/SettingsFile.h"
#include "platform/ipc/GlobalLock.h"
#include "platform/settings/SettingsStore.h"
#include "platform/system/Library.h"
#include "platform/system/Process.h"
#include "platform/system/KnownFolders.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace bridge {

namespace {

constexpr const char* kStartCaption = "Corvala 1.74";
constexpr VstInt32 kTimeInfoFilter = 0xFFCF;
constexpr auto kHandOverLockTimeout = std::chrono::seconds{10};
constexpr auto kHostStartTimeout = std::chrono::seconds{10};
constexpr auto kPluginStartTimeout = std::chrono::seconds{300};

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size test must come first: for a text shorter than the suffix the unsigned subtraction
    // would wrap, and compare would throw for a position past the end.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

/** The program's path ends in name + ".exe", as the program is known elsewhere, or is a file of that name
    without the ending; case-sensitive. */
bool isProgramNamed(std::string_view program, std::string_view name) {
    const std::string withEnding = std::string(name) + ".exe";
    // The slash ties the match to a whole file name: "/x/RealBand" matches "RealBand" but
    // "/x/MyRealBand" does not. A bare name without a folder is caught by the plain comparison
    // below.
    const std::string asFile = "/" + std::string(name);
    return endsWith(program, withEnding) || endsWith(program, asFile) || program == name;
}

/** The path made absolute against the current folder, "." and ".." taken out as the system's full-path
    form does; as given when that fails. */
std::string absoluteForm(const std::string& path) {
    std::error_code error;
    // The error code overload keeps a failure from throwing into the DAW. lexically_normal works
    // on the text alone, so links are not followed: "/a/b/../c/./d.dll" becomes "/a/c/d.dll".
    const auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// Takes a pointer to the query method so that product and vendor share one buffer and one
// termination rule. The query's result is ignored: a host that leaves the buffer alone yields "?".
std::string hostText(bool (AudioEffectX::*query)(char*), AudioEffectX& effect) {
    // Hosts write up to 64 characters; the room beyond guards against one that writes more.
    char text[256] = "?";
    (effect.*query)(text);
    text[sizeof text - 1] = '\0';
    return text;
}

} // namespace


// The one program and one parameter given to the base class are placeholders. clearEffectRecord
// zeroes them and copyEffectRecord puts in the plug-in's own counts.
ProxyEffect::ProxyEffect(audioMasterCallback host, LoaderContext* context)
    : AudioEffectX(host, 1, 1), LoaderLink(context) {}

// Reads the block afresh on each call, so a change made there by either process counts at once.
// The null test has to precede the reads, because the block may not have been created.
bool ProxyEffect::isUsable() const {
    return cEffect.magic == kEffectMagic && pluginBlock != nullptr && pluginBlock->get(block::kLoaded) != 0 &&
           pluginBlock->get(block::kDead) == 0;
}

const std::string& ProxyEffect::settingsPath() const {
    // The method returns a reference, so the empty answer given before the settings exist must
    // outlive the call.
    static const std::string none;
    return settings ? settings->path() : none;
}

bool ProxyEffect::saveSettings() { return settings && settings->save(); }

// Withdraws the proxy by taking back the loaded mark, while makeDead raises the dead mark instead.
// Works without a block too, as after a failed createSharedBlock.
void ProxyEffect::makeUnusable() {
    cEffect.magic = 0;
    if (pluginBlock) pluginBlock->set(block::kLoaded, 0);
}

void ProxyEffect::makeDead() {
    cEffect.magic = 0;
    if (pluginBlock) pluginBlock->set(block::kDead, 1);
}

// Needs wordSize, hostProgramPath and the settings in place. A wait that runs out only shows a
// message; what decides the outcome are the block's kHostStarted and kLoaded, read afterwards. A
// host that reports late but has set them is therefore still accepted.
void ProxyEffect::launchHost() {
    SharedPluginBlock& b = *pluginBlock;
    bool started = false;
    if (b.get(block::kRunInExistingHost) != 0) started = handToSharedHost();
    if (!started) startNewHost();
    startHeartbeat();

    if (!waitForHost(kHostStartedSignal, kHostStartTimeout))
        showMessage("Failed to wait for kestrun initialization", kStartCaption);
    // Placed after the first wait because the block's process id stays 0 until the host has
    // written it, and with 0 there is nothing to identify.
    identifySharedHost();

    if (b.get(block::kHostStarted) != 0) {
        if (!waitForHost(kPluginStartedSignal, kPluginStartTimeout))
            showMessage("Failed to wait for plugin initialization", kStartCaption);
        b.set(block::kStartWaitOver, 1);
        if (b.get(block::kLoaded) != 0) {
            copyEffectRecord();
        } else {
            // One message per failure is enough: nothing is shown when the host has already
            // reported it, nor for the exempt DAW programs picked out in createSharedBlock.
            if (b.get(block::kHostReportedLoadFailure) == 0 && b.get(block::kExemptHost) == 0)
                showMessage("Could not load the plugin. (" + b.text(block::kPluginPath) + ")", "Corvala");
            makeDead();
        }
    } else {
        showMessage("Could not initiate the aux host. \n(" + hostProgramPath +
                        ")\n(Please make sure that your main host is running with administrative privileges.)",
                    "Corvala");
        makeDead();
    }
}

// Sends the plug-in path, block name and group through the pipe of a host that is already running.
// Returns false when no such host answers or the write fails, and launchHost then starts a new
// one. The lock covers both connecting and writing, but failing to get it is not fatal: the
// hand-over goes on without it, and only a lock really taken is released.
bool ProxyEffect::handToSharedHost() {
    SharedPluginBlock& b = *pluginBlock;
    int error = 0;
    auto lock = platform::GlobalLock::open(request::kHandOverLockName, error);
    bool locked = false;
    if (!lock) {
        showMessage("kestrun exclusive lock failed!", "Proxy");
    } else if (!(locked = lock->lock(kHandOverLockTimeout))) {
        std::puts("kestrunaccess timeout!!!!!!!!!!!");
        showMessage("end thread timeout!", "kestrun");
    }

    bool handedOver = false;
    RkPipe pipe;
    // The name combines word size, group and DAW process id, so a host is shared only between
    // plug-ins that agree in all three.
    if (pipe.connectToWrite(request::pipeName(wordSize, b.get(block::kGroup), b.get(block::kDawProcessId)))) {
        const auto bytes = request::build(b.text(block::kPluginPath), blockNameText, b.get(block::kGroup));
        handedOver = pipe.write(bytes.data(), bytes.size());
        if (!handedOver) {
            showMessage("Failed to write data to kestrun pipe... :-/ attempting to launch new one.", "Proxy error");
            // From here on sharedHostPipeName returns an empty name, so the later clean-up treats
            // this instance as having no shared pipe.
            b.set(block::kRunInExistingHost, 0);
        }
    }
    if (locked) lock->unlock();
    return handedOver;
}

// The block's name is passed as the program's argument, which is how the new process learns which
// block to open. Storing the process identity in ownHost makes hostIsAlive and identifySharedHost
// use it ahead of the process id in the block.
bool ProxyEffect::startNewHost() {
    platform::ProcessId started;
    if (launchProgram(hostProgramPath, blockNameText, &started)) {
        ownHost = started;
        return true;
    }
    pluginBlock->set(block::kHostStarted, 0);
    makeDead();
    return false;
}

// Goes from the surest knowledge to the weakest: the process launched here, then the identity
// fixed by identifySharedHost, and last the bare process id from the block.
bool ProxyEffect::hostIsAlive() const {
    if (ownHost) return platform::isAlive(*ownHost);
    if (sharedHost) return platform::isAlive(*sharedHost);
    const std::int32_t pid = pluginBlock->get(block::kHostProcessId);
    // A shared host that has not yet written its pid is given the benefit of the doubt.
    return pid == 0 || platform::isAlive(pid);
}

// Must build the name from the same three values as handToSharedHost, or the clean-up would look
// for another pipe. Empty means that no host is shared.
std::string ProxyEffect::sharedHostPipeName() const {
    if (pluginBlock == nullptr || pluginBlock->get(block::kRunInExistingHost) == 0) return {};
    const SharedPluginBlock& b = *pluginBlock;
    return request::pipeName(wordSize, b.get(block::kGroup), b.get(block::kDawProcessId));
}

void ProxyEffect::removeGoneHostObjects() {
    // The last threads of a host just killed may still hold its marks after its main thread reads as dead,
    // for longer on a loaded machine: it is looked at again, a sweep at most every interval, for a while.
    constexpr double kSweepIntervalMs = 50;
    constexpr double kSweepWindowMs = 5000;
    if (pluginBlock == nullptr) return;
    const double now = tickCount();
    const double firstSight = goneHostSeenAt.load();
    // Once the host has been seen gone, sweeps end 5000 ms later: first seen at 1000, a call at
    // 6000 may still sweep and one at 6001 returns.
    if (firstSight > 0.0 && now - firstSight > kSweepWindowMs) return;
    double last = lastGoneHostSweep.load();
    // The exchange lets one thread through per interval. If two threads read the same last time,
    // the first to store its own wins and the other leaves without sweeping.
    if (now - last < kSweepIntervalMs || !lastGoneHostSweep.compare_exchange_strong(last, now)) return;
    if (firstSight <= 0.0) {
        if (hostIsAlive()) return;
        double unseen = 0.0;
        // Stores the first sighting only if none is recorded, so a second thread cannot push the
        // window further out. Later calls find the time set and skip the process check.
        goneHostSeenAt.compare_exchange_strong(unseen, now);
    }
    removeHostLeftovers(blockNameText, sharedHostPipeName(), std::chrono::milliseconds{0});
}

void ProxyEffect::identifySharedHost() {
    const std::int32_t pid = pluginBlock->get(block::kHostProcessId);
    if (ownHost || pid == 0) return;
    // A pid alone may be reused once the host has gone: the host is known by its start time from here on.
    // One that is already gone gets an identity that no process has.
    constexpr std::uint64_t kNoProcessStarts = ~std::uint64_t{0};
    sharedHost = platform::identify(pid).value_or(platform::ProcessId{pid, kNoProcessStarts});
}

bool ProxyEffect::waitForHost(int semaphore, std::chrono::milliseconds timeout) {
    NamedSemaphore* waited = semaphores[static_cast<std::size_t>(semaphore)].get();
    if (waited == nullptr || !waited->isValid()) return false;
    // The wait is cut into slices so that the host's state can be looked at in between: a 10
    // second limit gives about forty looks. The last slice shrinks to the time left, so the limit
    // is not overrun by a full slice.
    constexpr std::uint32_t kSlice = 250;
    const double deadline = tickCount() + static_cast<double>(timeout.count());
    for (;;) {
        const double left = deadline - tickCount();
        if (left <= 0) return false;
        const auto slice = static_cast<std::uint32_t>(std::min<double>(left, kSlice));
        const std::int32_t result = waited->wait(slice);
        if (result == NamedSemaphore::kTaken) return true;
        if (result == NamedSemaphore::kFailed) return false;
        // A host that has died will never signal: no use waiting out the full time.
        if (!hostIsAlive() && waited->wait(0) != NamedSemaphore::kTaken) return false;
    }
}

void ProxyEffect::copyEffectRecord() {
    SharedPluginBlock& b = *pluginBlock;
    using namespace block;
    const std::int32_t overrideId = b.get(kOverridePluginId);
    // Written to the block before cEffect is filled from it, so both carry the same id. Zero or a
    // negative value means no override.
    if (overrideId > 0) b.set(kEffectUniqueId, overrideId);
    std::int32_t flags = b.get(kEffectFlags);
    if (b.get(kReportNoGui) != 0) flags &= ~effFlagsHasEditor;
    cEffect.flags = flags;
    cEffect.magic = b.get(kEffectMagic);
    cEffect.uniqueID = b.get(kEffectUniqueId);
    cEffect.initialDelay = b.get(kEffectInitialDelay);
    cEffect.ioRatio = b.get(kEffectIoRatio);
    cEffect.offQualities = b.get(kEffectOffQualities);
    cEffect.realQualities = b.get(kEffectRealQualities);
    cEffect.numInputs = b.get(kEffectInputs);
    cEffect.numOutputs = b.get(kEffectOutputs);
    cEffect.numParams = b.get(kEffectParameters);
    cEffect.numPrograms = b.get(kEffectPrograms);
    cEffect.version = b.get(kEffectVersion);
    // A request for events noted in the block is passed on to the DAW here, and clearing the mark
    // keeps it from being passed on twice.
    if (b.get(kUseDeprecatedOpcodes) != 0 && b.get(kWantEventsPending) != 0) {
        wantEvents(b.get(kWantEventsArgument));
        b.set(kWantEventsPending, 0);
    }
    // Plug-ins known to process replacing without saying so.
    constexpr VstInt32 kReplacingIds[] = {
        fourCharId('N', 'o', 'E', 'f'), fourCharId('Z', 'h', '4', 'S'), fourCharId('Z', 'h', '4', 'F'),
        fourCharId('B', '4', '2', 'S'), fourCharId('A', 'm', 't', 'u'), fourCharId('A', 'Z', '1', '6'),
        fourCharId('N', 'M', 't', 'r'), fourCharId('E', 'W', 'B', 'D'), fourCharId('E', 'W', 'g', 'E'),
    };
    // Compares the id after any override, so an overriding id can bring a plug-in into this list
    // or take it out. The flag is added to cEffect alone; the block keeps what the plug-in
    // reported.
    for (VstInt32 id : kReplacingIds)
        if (cEffect.uniqueID == id) cEffect.flags |= effFlagsCanReplacing;
}

void ProxyEffect::start(Entry entry, const std::string& pluginPath) {
    startInstance(entry, pluginPath);
    // Nothing else would ever remove them: every scan of a stale bridging file would leave its objects.
    if (cEffect.magic != kEffectMagic) releaseInstance();
}

void ProxyEffect::startInstance(Entry entry, const std::string& pluginPath) {
    if (entry == Entry::beer) {
        absolutePluginPath = absoluteForm(pluginPath);
        // Clearing the path marks it as too long. An 1100-character path leaves pluginPathText
        // empty while pluginPath is not, which isCutAway below recognises and refuses.
        if (absolutePluginPath.size() > 1024) absolutePluginPath.clear();
    }
    // The auxiliary host takes absolute paths only; with beer2 the bridge library's own name may be relative
    // (as the DAW loaded it), and the absolute-path field stays empty all the same.
    if (entry == Entry::beer)
        pluginPathText = absolutePluginPath;
    else
        pluginPathText = pluginPath.empty() ? pluginPath : absoluteForm(pluginPath);

    if (!prepareInstance()) {
        makeUnusable();
        return;
    }
    // A path that does not fit its field is refused, never cut: a cut path names another file. An empty one
    // goes on to the file check, which finds no such file.
    const bool isCutAway = pluginPathText.empty() && !pluginPath.empty();
    if (isCutAway || !pluginBlock->setText(block::kPluginPath, pluginPathText)) {
        showMessage("The plug-in path is too long for the bridge (" + pluginPath + ").", kStartCaption);
        pluginBlock->setText(block::kPluginPath, "");
        makeUnusable();
        return;
    }

    std::string installReference;
    if (entry == Entry::beer) {
        const auto key = platform::SettingsKey::open(platform::Hive::machine, kInstallRegistryKey);
        const auto value = key ? key->readText(installRegistryValueName()) : std::nullopt;
        // A value that names no absolute folder gives no install folder either: a bare program name would be
        // looked up along the search path, and a relative one in whatever folder the DAW is in.
        if (!value || value->empty() || value->size() >= 512 || value->front() != '/') {
            showMessage("Unable to locate proxy DLL", "Corvala");
            // Without the install folder there is no host program to start.
            makeUnusable();
            return;
        }
        installReference = *value;
    }

    // Sets wordSize, which the choice of host program, the settings source and the pipe name all
    // depend on.
    if (!checkPluginMachine()) return;

    const std::string quotedPlugin = "\"" + pluginPathText + "\"";
    // With Entry::beer the host program is looked for in the install folder, otherwise in the
    // folder of the file named by pluginPathText.
    locateHostProgram(entry == Entry::beer ? installReference : quotedPlugin);

    // The settings object works on the block, from which launchHost, copyEffectRecord and
    // createEditor take their options, so reading has to come before all three.
    settings = std::make_unique<SettingsFile>(*pluginBlock);
    settings->read(SettingsSource{pluginPathText, absolutePluginPath, wordSize, hostFolder});

    // launchHost holds the current thread in its waits, up to 10 and then 300 seconds, so
    // callbacks arriving meanwhile need a thread of their own.
    startCallbackThread();
    launchHost();
    // A proxy left unusable is never shown by the DAW, and its instance is released at once.
    if (cEffect.magic == kEffectMagic) createEditor();
}

void ProxyEffect::createEditor() {
    SharedPluginBlock& b = *pluginBlock;
    // Agrees with copyEffectRecord, which takes the editor flag away under the same option.
    // Setting an editor here would offer the DAW a window it was told does not exist.
    if (b.get(block::kReportNoGui) != 0) return;
    if (b.get(block::kIntegratedMode) == 1) {
        setEditor(new MyEditor(*this));
        return;
    }
    auto* panel = new GLEditor(*this);
    panel->setPlugin(this);
    setEditor(panel);
}

// The block comes first because the facts are stored in it and the semaphore names derive from its
// name. A semaphore failure is reported only at the end, after the record and MIDI buffers have
// been set up.
bool ProxyEffect::prepareInstance() {
    startTime = tickCount();
    isFruityWrapper = false;
    if (!createSharedBlock()) return false;
    pluginBlock->set(block::kDawProcessId, platform::currentProcessId());
    collectHostFacts();
    const bool hasSemaphores = createSemaphores();
    clearEffectRecord();
    midiOutRecords.assign(block::kQueueLength, VstMidiEvent{});
    // VstEvents ends in a short array of event pointers, so the list is a byte buffer with room
    // for kQueueLength further pointers behind it.
    midiOutList.assign(sizeof(VstEvents) + block::kQueueLength * sizeof(VstEvent*), 0);
    return hasSemaphores;
}

bool ProxyEffect::createSharedBlock() {
    // Process id and object address together keep the names of instances living at the same time
    // apart, both within one DAW and between several.
    blockNameText = bridge::blockName(platform::currentProcessId(), this);
    blockMemory = std::make_unique<RkSharedMemory>();
    if (!blockMemory->create(blockNameText, block::kSize) || blockMemory->data() == nullptr) {
        showMessage("Error creating shared buffer", "Corvala");
        blockMemory.reset();
        return false;
    }
    // The view points into the mapped memory and pluginBlock points to the view, so neither may be
    // used once blockMemory is gone.
    blockView = std::make_unique<SharedPluginBlock>(blockMemory->data());
    pluginBlock = blockView.get();
    SharedPluginBlock& b = *pluginBlock;
    using namespace block;

    b.setText(kName, blockNameText);
    b.setText(kVersionText, kBridgeVersionText);
    b.set(kDead, 0);
    heartbeatGaveUp = false;

    const std::string product = hostText(&AudioEffectX::getHostProductString, *this);
    b.setText(kHostProduct, product);
    const std::string program = platform::executablePath();
    const bool exempt = isProgramNamed(program, "bbw") || isProgramNamed(program, "RealBand") ||
                        startsWith(product, "Gold") || startsWith(product, "Audition");
    b.set(kExemptHost, exempt ? 1 : 0);
    isFruityWrapper = startsWith(product, "Fruity Wrapper");

    b.markQueuesEmpty();
    // Zero is a valid opcode in both directions, so -1 stands for none.
    b.set(kCallbackOpcode, -1);
    b.set(kLastCallbackOpcode, -1);
    b.set(kLastDispatcherOpcode, -1);
    b.set(kHostVstVersion, static_cast<std::int32_t>(getMasterVersion()));
    b.set(kBlockFrames, blockSize);
    b.set(kMaxBlockSize, blockSize);
    b.set(kSampleRate, sampleRate);
    b.set(kLoaded, 0);
    b.set(kForceGuiRefresh, 0);
    b.set(kProcessLevel, 1);
    b.set(kProcessCode, -1);
    if (product != "SAWStudio") {
        // The DAW may answer with null, in which case the block's time info is left as it is.
        // SAWStudio is not asked at all.
        if (const VstTimeInfo* time = getTimeInfo(kTimeInfoFilter)) b.write(kTimeInfo, time, sizeof(VstTimeInfo));
    }
    b.setText(kEffectName, "?");
    return true;
}

// Relies on createSharedBlock having run, since it reads kExemptHost from the block. The sample
// rate stored there from the base class is replaced by the one the DAW reports.
void ProxyEffect::collectHostFacts() {
    SharedPluginBlock& b = *pluginBlock;
    using namespace block;
    for (std::uint32_t i = 0; i < kHostCanDoTexts.size(); ++i) {
        char text[64];
        // canHostDo takes a writable char pointer, so each text is copied to a local buffer first;
        // one longer than 63 characters would be cut.
        std::snprintf(text, sizeof text, "%s", kHostCanDoTexts[i]);
        b.setElement(kHostCanDo, i, static_cast<std::int16_t>(canHostDo(text)));
    }
    b.set(kHostUniqueId, static_cast<std::int32_t>(getCurrentUniqueId()));
    b.set(kHostLanguage, static_cast<std::int32_t>(getHostLanguage()));
    b.set(kSampleRate, static_cast<float>(updateSampleRate()));

    // Empty MIDI records and automation queue; the word after the count stays clear too.
    for (std::uint32_t i = 0; i < kQueueLength; ++i) {
        b.setElement(kMidiInDelta, i, kEmptyEntry);
        b.setElement(kAutomationType, i, kEmptyEntry);
    }
    b.set(kAutomationCount, 0);
    b.set(Int32Field{kAutomationCount.offset + 4}, 0);

    b.setText(kHostProduct, "?");
    b.setText(kHostProduct, hostText(&AudioEffectX::getHostProductString, *this));

    const bool exempt = b.get(kExemptHost) != 0;
    const std::int32_t version = windowsVersion();
    if (version >= 3 && version <= 5 && !isUserAdministrator() && !exempt) {
        const std::string product = b.text(kHostProduct);
        showMessage("Warning! Your main VST host (" + product +
                        ") is not running with administrator privileges - Corvala may not work properly. \n\n"
                        "To solve this, locate its shortcut, right-click it, choose \"Properties\", and in the "
                        "\"Compatibility\" tab enable the \"Run this program as an administrator\" option.",
                    "Corvala proxy");
    }

    b.setText(kHostDirectory, platform::currentDirectory());
    b.setText(kHostVendor, "?");
    b.setText(kHostVendor, hostText(&AudioEffectX::getHostVendorString, *this));
    b.set(kHostVendorVersion, static_cast<std::int32_t>(getHostVendorVersion()));
    // Taken again so that the time spent questioning the DAW, or waiting for the user to close the
    // warning, does not count.
    startTime = tickCount();
}

bool ProxyEffect::createSemaphores() {
    bool isComplete = true;
    // A failure does not end the loop. The failed object is stored in its slot as well, which is
    // why waitForHost tests isValid besides null.
    for (int i = 0; i < kSemaphoreCount; ++i) {
        const std::string name = semaphoreName(i, blockNameText);
        auto semaphore = std::make_unique<NamedSemaphore>();
        if (!semaphore->create(name, semaphoreStartCount(i) == 0)) {
            showMessage("Failed to create " + name + " error: " + std::to_string(semaphore->errorCode()), kStartCaption);
            isComplete = false;
        }
        semaphores[static_cast<std::size_t>(i)] = std::move(semaphore);
    }
    return isComplete;
}

// Leaves magic alone, since start judges success by it. Until copyEffectRecord runs, the DAW would
// read a plug-in without inputs, outputs, parameters or programs.
void ProxyEffect::clearEffectRecord() {
    cEffect.flags = 0;
    cEffect.uniqueID = 0;
    cEffect.numPrograms = 0;
    cEffect.numParams = 0;
    cEffect.numInputs = 0;
    cEffect.numOutputs = 0;
    cEffect.version = 0;
}

// A word size of 0 means the file could not be recognised. Whether it exists only selects the
// message; both cases end the start.
bool ProxyEffect::checkPluginMachine() {
    wordSize = pluginMachineBits(pluginPathText);
    pluginBlock->set(block::kPluginWordSize, wordSize);
    if (wordSize != 0) return true;
    if (platform::fileExists(pluginPathText))
        showMessage("Unknown file architecture( " + pluginPathText + " ).", kStartCaption);
    else
        showMessage("File not found, is " + pluginPathText +
                        " the correct path?\n\nIf you moved or deleted the original plugin you will need to "
                        "re-create or delete its bridging file.",
                    kStartCaption);
    makeUnusable();
    return false;
}

// Keeps everything up to the last slash and adds the program name. The reference may start with a
// quote: "/a/b.dll" in quotes with word size 64 gives a hostProgramPath of "/a/kestrun64" in
// quotes and a hostFolder of /a/ without them. An unquoted reference gets its opening quote here,
// so hostProgramPath is quoted either way.
void ProxyEffect::locateHostProgram(const std::string& installReference) {
    std::string folder = installReference;
    const auto slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    std::string program = folder + (wordSize == 32 ? "kestrun" : "kestrun64");
    if (program.empty() || program.front() != '"') program.insert(program.begin(), '"');
    hostProgramPath = program + "\"";
    hostFolder = folder;
    if (!hostFolder.empty() && hostFolder.front() == '"') hostFolder.erase(0, 1);
}

} // namespace bridge
