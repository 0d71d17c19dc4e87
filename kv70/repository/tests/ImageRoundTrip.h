#pragma once

// The round trip that every image that reads must survive, and the images that the fuzz tests start from;
// shared by the in-tree fuzz test and the coverage-guided fuzzer (tools/fuzz), so that both check one rule.

#include <memory>
#include <optional>
#include <string>

#include "ImageBytes.h"
#include "kv70/platform/AudioBlock.h"
#include "kv70/repository/ChunkItems.h"
#include "kv70/repository/Contexts.h"
#include "kv70/repository/PresetItems.h"
#include "kv70/repository/Properties.h"
#include "kv70/repository/RecordItems.h"
#include "kv70/repository/Repository.h"
#include "kv70/repository/RepositoryRoot.h"
#include "kv70/repository/ResourceItems.h"
#include "kv70/repository/SoundInfo.h"
#include "kv70/repository/SubtreeItems.h"
#include "kv70/repository/TreeWalk.h"

namespace image_test {

/** How an image is read: the whole tree, or with the items that match a type id (or all others) deferred
    and then loaded from the same stream. */
struct ReadMode {
    std::int32_t filterMode = Zh::MELO::ReadContext::kReadAll;
    std::int32_t filterType = Zh::MELO::BinaryChunkItem::kTypeId;
};

/** What a read that succeeded gave: the tree as text and the image that it writes. */
struct ReadOutcome {
    std::string tree;
    std::string written;
};

namespace detail {

// What a writer sets by its own rule rather than from what it read: the library version that wrote the
// image, and a factory flag that is always written cleared.
inline bool isSetByTheWriter(const Zh::Zbl::String& name) {
    return name == u"zh_factory_flag" || name == u"zhsound-major-version" ||
           name == u"zhsound-minor-version" || name == u"zhsound-patch-version";
}

inline void describe(const Zh::MELO::Item& item, std::int32_t slot, int depth, std::string& out) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += Zh::Zbl::String::toUtf8(item.getTypeName()) + " " + std::to_string(item.getDomain()) + "/" +
           std::to_string(item.getTypeId()) + " slot " + std::to_string(slot) + " id " +
           Zh::Zbl::String::toUtf8(item.getUuid().toText()) + (item.isDeferred() ? " deferred" : "") + " {";
    Zh::MELO::PropertyList list;
    item.exportProperties(list);
    for (const auto& [name, value] : list.entries())
        if (!isSetByTheWriter(name))
            out += " " + Zh::Zbl::String::toUtf8(name) + "=" + Zh::Zbl::String::toUtf8(value);
    out += " }\n";
    const Zh::MELO::Container& children = item.getChildren();
    for (std::size_t i = 0; i < children.count(); ++i)
        describe(*children.childAt(i), children.slotAt(i), depth + 1, out);
}

} // namespace detail

/** The tree below the item as text: each item's class, entry pair, slot, identifier, deferred flag and
    exported properties (but those the writer sets by its own rule), its children in order. */
inline std::string treeText(const Zh::MELO::Item& item) {
    std::string out;
    detail::describe(item, -1, 0, out);
    return out;
}

/** Reads the image from the stream as the mode says (deferred items loaded when the stream can seek) and
    writes what was read. Nothing when the read is refused, or a deferred item could not be loaded;
    otherwise the tree and the image written, or a fault: a tree that reads but does not write. */
inline std::optional<ReadOutcome> readAndWrite(Zh::Zbl::Stream& in, bool canSeek, ReadMode mode,
                                               std::string& fault, Zh::MELO::Result* readResult = nullptr) {
    using namespace Zh::MELO;
    Repository repository;
    ReadContext context;
    if (mode.filterMode != ReadContext::kReadAll)
        context.setFilter(mode.filterType, kDomainZhSD, mode.filterMode);
    const Result result = repository.read(in, context);
    if (readResult) *readResult = result;
    if (!result.succeeded()) return std::nullopt;
    if (result.code != Result::kSuccess) {
        fault = "a read without a depth limit answers " + std::to_string(result.code);
        return std::nullopt;
    }
    if (repository.root().hasDeferred(true)) {
        if (!canSeek) return std::nullopt;
        // The filter that deferred them would defer them again.
        context.setFilter(0, 0, ReadContext::kReadAll);
        if (!loadDeferredItem(repository.root(), in, context, ReadContext::kNoDepthLimit).succeeded())
            return std::nullopt;
    }
    ReadOutcome outcome;
    outcome.tree = treeText(repository.root());
    WriteStream out;
    if (const Result written = repository.write(out); !written.succeeded()) {
        fault = "a tree that was read writes with " + std::to_string(written.code) + ":\n" + outcome.tree;
        return std::nullopt;
    }
    outcome.written = out.bytes();
    return outcome;
}

/** The rule for every image: when it reads, the image written from it reads to the same tree and writes the
    same bytes again. Answers the first read's outcome (nothing when it was refused); a broken rule is told
    in fault. */
inline std::optional<ReadOutcome> checkRoundTrip(const std::string& image, ReadMode mode,
                                                 std::string& fault) {
    ReadStream in(image);
    const std::optional<ReadOutcome> first = readAndWrite(in, true, mode, fault);
    if (!first) return std::nullopt;
    ReadStream again(first->written);
    Zh::MELO::Result result;
    const std::optional<ReadOutcome> second = readAndWrite(again, true, mode, fault, &result);
    if (!fault.empty()) return first;
    if (!second) {
        fault = "the image written from a tree that was read is refused with " + std::to_string(result.code) +
                ":\n" + first->tree;
    } else if (second->tree != first->tree) {
        fault = "the image written reads to another tree:\n" + first->tree + "-- became --\n" + second->tree;
    } else if (second->written != first->written) {
        fault = "the image written writes other bytes when read again:\n" + first->tree;
    }
    return first;
}

/** A chunk, resources with a picture and a sample, and a folder of references. */
inline std::string treeImage() {
    using namespace Zh::MELO;
    Repository repository;
    RepositoryRoot& root = repository.root();
    root.reference.firstName = u"bank";
    root.referencedItem = Uuid::fromNumber(4);
    auto* chunk = new BinaryChunkItem();
    chunk->chunk().setData([](Zh::Zbl::Stream& s) { return s.write("0123456789", 10) == 10; });
    root.addChildAt(chunk, 0);
    auto* resources = new Resources();
    auto* picture = new PictureItem();
    picture->fileName.setPath(u"C:\\Skins\\knob.png");
    resources->addChild(picture);
    auto* relative = new PictureItem();
    relative->fileName.setPath(u"pics\\a.png");
    resources->addChild(relative);
    auto* sample = new AudioSampleItem();
    sample->block().allocate(2, 4);
    for (std::uint32_t c = 0; c < 2; ++c)
        for (std::uint32_t f = 0; f < 4; ++f)
            sample->block().channel(c)[f] = 0.25f * static_cast<float>(c + f);
    resources->addChild(sample);
    root.addChildAt(resources, 1);
    auto* folder = new Item();
    auto* preset = new PresetChunkItem();
    preset->setData([](Zh::Zbl::Stream& s) { return s.writeInt32(77) == 4; });
    folder->addChildAt(preset, 1);
    auto* external = new ExternalFileReference();
    external->reference.secondName = u"D:\\elsewhere.plox";
    folder->addChildAt(external, 2);
    folder->addChildAt(new InternalResourceReferenceItem(), 7);
    root.addChildAt(folder, 5);
    WriteStream out;
    repository.write(out);
    return out.bytes();
}

/** Presets in banks and containers with their records, a host chunk, automation entries, both kinds of
    subtree and an item of a foreign class derived from a preset. */
inline std::string presetTreeImage(bool isCompressed) {
    using namespace Zh::MELO;
    Repository repository;
    RepositoryRoot& root = repository.root();
    auto* banks = new BankContainer();
    Bank* bank = banks->createBank();
    bank->bankName = u"Halls";
    Preset* preset = bank->createPreset();
    SoundInfo info;
    info.soundName = u"Big";
    info.setBankPath({u"A", u"B"});
    info.setUserSetValue(u"Warm", u"yes");
    info.properties[u"k"] = u"v";
    preset->setSoundInfo(info);
    preset->setChunkData([](Zh::Zbl::Stream& s) { return s.write("state-bytes", 11) == 11; });
    auto* assignments =
        dynamic_cast<ControllerAssignments*>(preset->getChildInSlot(Preset::kAssignmentsSlot));
    Assignment assignment;
    assignment.name = u"Mix";
    assignments->assignments().add().add(assignment);
    root.addChildAt(banks, 0);
    root.addChildAt(new HostChunkItem(), 1);
    auto* automation = new AutomationParameters();
    automation->entries.resize(2);
    automation->entries[1].first = u"gain";
    root.addChildAt(automation, 2);
    auto* subtree = new SubtreeItem();
    subtree->setCompressed(isCompressed);
    auto* hiddenChunk = new BinaryChunkItem();
    hiddenChunk->chunk().setData(
        [](Zh::Zbl::Stream& s) { return s.write("aaaaaaaaaaaaaaaaaaaaaaaa", 24) == 24; });
    subtree->subtreeRoot().addChildAt(hiddenChunk, 0);
    subtree->subtreeRoot().addChildAt(new Preset(), 1);
    root.addChildAt(subtree, 3);
    auto* app = new AppSpecific();
    app->addChildAt(new Item(), 0);
    root.addChildAt(app, 4);
    WriteStream out;
    repository.write(out);
    std::string bytes = out.bytes();
    // A foreign class around a preset, appended as one more child of the root.
    Preset foreign;
    WriteStream presetOut;
    WriteContext context;
    writeRecord(foreign, presetOut, context);
    const std::string presetRecord = presetOut.bytes();
    const std::string presetLayers = presetRecord.substr(36, presetRecord.size() - 36);
    const std::int32_t foreignDomain = fourCharCode("XtFo");
    const auto layerEnd = static_cast<std::size_t>(readLe(presetLayers, 0, 8));
    const std::string layers = frame(7, presetLayers.substr(0, layerEnd) + "kept", foreignDomain);
    const std::string child = record(Uuid::fromNumber(8), layers, presetLayers.substr(layerEnd));
    // The root's children count is the last word before its first child entry; the record sizes follow.
    const std::size_t rootLayers = 36 + static_cast<std::size_t>(readLe(bytes, 36, 8));
    const auto count = static_cast<std::uint32_t>(readLe(bytes, rootLayers + 4, 4));
    bytes.replace(rootLayers + 4, 4, le32(count + 1));
    bytes += le32(5u) + le32(foreignDomain) + le32(7u) + child;
    bytes.replace(0, 8, le64(bytes.size()));
    return bytes;
}

inline std::string plainImage() {
    Zh::MELO::Repository repository;
    WriteStream out;
    repository.write(out);
    return out.bytes();
}

} // namespace image_test
