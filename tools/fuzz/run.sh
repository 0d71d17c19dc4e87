#!/usr/bin/env bash
# Coverage-guided fuzzing of one of the tree's parsers: libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, built by clang 14 (Debian: apt-get install clang libclang-rt-14-dev).
#   bash tools/fuzz/run.sh TARGET [SECONDS] [LIBFUZZER_OPTION...]
#   bash tools/fuzz/run.sh --list
# Builds build/fuzz/TARGET from the target's sources (only what changed is compiled again; JOBS sets the
# parallelism), then fuzzes for SECONDS (default 60) from its corpus build/fuzz/TARGET-corpus, which starts
# with the files of tools/fuzz/seeds/TARGET and keeps what coverage found. The first finding stops the run:
# libFuzzer writes the input as build/fuzz/TARGET-crash-* (or -leak-, -timeout-) and the script fails;
# `build/fuzz/TARGET FILE` replays one. Run it pinned as the build rules ask, e.g.
#   taskset -c 2-14 bash tools/fuzz/run.sh spectrum 600
set -euo pipefail
cd "$(dirname "$0")/../.."
# The whole script is one block, read before it runs: an edit of this file during a long run changes nothing.
{

# Each target: its libFuzzer entry point first, then the tree's sources it needs. A target may add its own
# libFuzzer options (options[NAME]) and a dictionary (tools/fuzz/NAME.dict).
declare -A sources options

# ---- spectrum: the ".spectrum" reference file reader of SpectrumPresenter ----
sources[spectrum]="tools/fuzz/SpectrumFileTarget.cpp
    dravenlit/interface/src/SpectrumPresenter.cpp dravenlit/interface/src/SpectrumKernelsScalar.cpp
    dravenlit/interface/src/SpectrumKernelsSse.cpp dravenlit/core/src/BinaryDataReader.cpp
    dravenlit/core/src/IntervalTimer.cpp dravenlit/core/src/NotifyEvent.cpp dravenlit/core/src/SystemPath.cpp
    dravenlit/core/src/Resources.cpp dravenlit/core/src/Folders.cpp dravenlit/core/src/StartupData.cpp
    dravenlit/core/src/CriticalSection.cpp dravenlit/gui/src/Cubic.cpp dravenlit/dsp/src/RealTimeFrequencyAnalyzer.cpp
    dravenlit/dsp/src/FFTPlan.cpp dravenlit/wave/src/AlignedBuffer.cpp dravenlit/wave/src/BasicBlock.cpp
    dravenlit/wave/src/Environment.cpp dravenlit/wave/src/Producer.cpp dravenlit/wave/src/NumericFunctions.cpp
    dravenlit/wave/src/VectorKernelsSse.cpp platform/system/src/Clock.cpp platform/system/src/KnownFolders.cpp
    platform/system/src/Library.cpp"
# Files up to the levels of an FFT size of 2048; larger sizes take the same paths.
options[spectrum]="-max_len=8300"

# ---- repository: the sound repository's images, read (whole or deferred), written and read again ----
sources[repository]="tools/fuzz/RepositoryImageTarget.cpp
    kv70/repository/src/Assignments.cpp kv70/repository/src/BinaryChunk.cpp kv70/repository/src/ChunkItems.cpp
    kv70/repository/src/Contexts.cpp kv70/repository/src/FastLz.cpp kv70/repository/src/GenericItem.cpp
    kv70/repository/src/ImageFormat.cpp kv70/repository/src/Init_MELO.cpp kv70/repository/src/Item.cpp
    kv70/repository/src/ItemClasses.cpp kv70/repository/src/ItemFactory.cpp kv70/repository/src/PresetItems.cpp
    kv70/repository/src/Properties.cpp kv70/repository/src/RecordItems.cpp
    kv70/repository/src/ReferenceRecord.cpp kv70/repository/src/Repository.cpp
    kv70/repository/src/RepositoryRoot.cpp kv70/repository/src/ResourceItems.cpp
    kv70/repository/src/SoundInfo.cpp kv70/repository/src/SubtreeItems.cpp kv70/repository/src/TreeWalk.cpp
    kv70/repository/src/Uuid.cpp kv70/repository/src/Version.cpp kv70/platform/src/Aligner.cpp
    kv70/platform/src/AudioBlock.cpp kv70/platform/src/CodePages.cpp kv70/platform/src/Container.cpp
    kv70/platform/src/ContainerParser.cpp kv70/platform/src/ContainerStorage.cpp
    kv70/platform/src/CriticalSection.cpp kv70/platform/src/DirectoryIterator.cpp
    kv70/platform/src/Encodings.cpp kv70/platform/src/Event.cpp kv70/platform/src/FileStorage.cpp
    kv70/platform/src/FileType.cpp kv70/platform/src/Format.cpp kv70/platform/src/Geometry.cpp
    kv70/platform/src/Library.cpp kv70/platform/src/MemoryStorage.cpp kv70/platform/src/MultiPartStorage.cpp
    kv70/platform/src/Path.cpp kv70/platform/src/RangeLimitingStorage.cpp kv70/platform/src/Region.cpp
    kv70/platform/src/Registry.cpp kv70/platform/src/RegularAllocator.cpp kv70/platform/src/ResourceStorage.cpp
    kv70/platform/src/SpecialFolders.cpp kv70/platform/src/StopWatch.cpp kv70/platform/src/Stream.cpp
    kv70/platform/src/String.cpp kv70/platform/src/SystemInfo.cpp kv70/platform/src/Thread.cpp
    kv70/platform/src/Translation.cpp kv70/platform/src/Volume.cpp platform/settings/src/SettingsFile.cpp
    platform/settings/src/SettingsStore.cpp platform/system/src/Clock.cpp platform/system/src/KnownFolders.cpp
    platform/system/src/Library.cpp platform/system/src/MessageBox.cpp platform/system/src/Priority.cpp
    platform/system/src/Process.cpp"
# The seeds hold a few kilobytes; longer images take the same paths more slowly.
options[repository]="-max_len=16384"

usage="usage: bash tools/fuzz/run.sh TARGET [SECONDS] [LIBFUZZER_OPTION...]; targets: ${!sources[*]}"
target=${1:-}
if [ "$target" = --list ]; then
    printf '%s\n' "${!sources[@]}" | sort
    exit 0
fi
if [ -z "$target" ] || [ -z "${sources[$target]+set}" ]; then
    echo "$usage" >&2
    exit 2
fi
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
case "$seconds" in '' | *[!0-9]*) echo "$usage" >&2; exit 2 ;; esac

cxx=${CXX_FUZZ:-clang++-14}
if ! command -v "$cxx" >/dev/null; then
    echo "tools/fuzz/run.sh: $cxx not found (Debian: apt-get install clang libclang-rt-14-dev)" >&2
    exit 1
fi
# Undefined behaviour ends the run like a memory error does, so that libFuzzer keeps the input.
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -I. -DNDEBUG)
out=build/fuzz
objects=$out/$target-objects
mkdir -p "$objects"
jobs=${JOBS:-$(nproc)}

# An object is compiled again when it is missing or older than its source or any header it included.
stale=()
objectList=()
for source in ${sources[$target]}; do
    object=$objects/${source//\//_}.o
    objectList+=("$object")
    if [ ! -f "$object" ] || [ ! -f "$object.d" ]; then
        stale+=("$source")
        continue
    fi
    for dependency in $(sed -e 's/^[^:]*://' -e 's/\\$//' "$object.d"); do
        if [ "$dependency" -nt "$object" ]; then
            stale+=("$source")
            break
        fi
    done
done
if [ ${#stale[@]} -gt 0 ]; then
    echo "compiling ${#stale[@]} of ${#objectList[@]} sources of $target"
    printf '%s\n' "${stale[@]}" | xargs -P "$jobs" -I{} sh -c \
        'objects=$1 source=$2; shift 2; o="$objects/$(echo "$source" | tr / _).o"
         exec "$@" -c "$source" -o "$o" -MMD -MF "$o.d"' compile "$objects" {} "$cxx" "${flags[@]}"
fi
# A build stopped half-way leaves no binary that looks current.
"$cxx" "${flags[@]}" "${objectList[@]}" -o "$out/$target.new"
mv "$out/$target.new" "$out/$target"

corpus=$out/$target-corpus
mkdir -p "$corpus"
[ -d "tools/fuzz/seeds/$target" ] && cp -n "tools/fuzz/seeds/$target"/* "$corpus"/ 2>/dev/null || true
dictionary=()
[ -f "tools/fuzz/$target.dict" ] && dictionary=(-dict="tools/fuzz/$target.dict")
echo "fuzzing $target for $seconds s (corpus $corpus)"
start=$(date +%s)
set +e
# shellcheck disable=SC2086 # a target's options are separate words
"$out/$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/$target-" \
    "${dictionary[@]}" ${options[$target]:-} "$@" "$corpus"
result=$?
set -e
echo "$target: libFuzzer ended with $result after $(($(date +%s) - start)) s"
exit "$result"
}
