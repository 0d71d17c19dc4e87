#pragma once

#include "platform/ipc/src/UniqueFd.h"

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>

namespace platform::detail {

inline constexpr std::size_t kMaxNameLength = 200;
/** How long a creator or opener waits for an owner that holds its mark but has not yet made the object
    (or is just removing it). Either takes microseconds. */
inline constexpr auto kOwnerSettleTime = std::chrono::milliseconds{200};
inline constexpr auto kOwnerSettleStep = std::chrono::milliseconds{1};

/** Object names: no '/', no NUL, 1 to 200 characters. */
bool isValidName(const std::string& name);

/** An object that another user owns, or that anyone but its owner may write, is not one of ours: EACCES.
    st: what fstat gave for the open object. */
int checkOwnObject(const struct stat& st);

/** runtimeFolder() with the reason of a refusal as an errno value. */
std::optional<std::string> privateFolder(int& error);

/** Makes path a folder only this user can enter, or checks that it is one; 0 or an errno value. */
int ensurePrivateFolder(const std::string& path);

/** The folder of the owner marks in the runtime folder. */
std::string ownersFolder(const std::string& runtimeFolder);

/** Unlinks the POSIX shared object ("/" + name) when it is this user's alone (checkOwnObject); 0 when it is
    gone (or was never there), else an errno value, EACCES for one that is not ours (it is left). */
int unlinkOwnSharedObject(const std::string& object);

/** Tells a live named object from one left behind by a crash. The creator of an object holds an exclusive
    flock on "<runtimeFolder>/owners/<kind>.<name>" from before it creates the object until after it has
    unlinked it; the lock dies with the process, so an object whose mark is unlocked has no live owner. */
class OwnerMark {
public:
    enum class Claim { owned, busy, failed };
    enum class Liveness { live, gone, unknown };

    OwnerMark() = default;
    OwnerMark(OwnerMark&&) noexcept = default;
    OwnerMark& operator=(OwnerMark&& other) noexcept;
    OwnerMark(const OwnerMark&) = delete;
    OwnerMark& operator=(const OwnerMark&) = delete;
    ~OwnerMark() { release(); }

    /** Takes the mark for kind.name into out: owned, busy (a live owner holds it) or failed (error set). */
    static Claim claim(const char* kind, const std::string& name, OwnerMark& out, int& error);
    /** Whether someone holds the mark, without keeping anything. unknown when there is no private folder. */
    static Liveness probe(const char* kind, const std::string& name);
    /** Takes an existing mark in runtimeFolder (privateFolder()) that nobody holds (its owner is gone), in
        one try that never waits and makes no mark: owned; busy when anyone holds it, even for an instant;
        failed with ENOENT when there is no such mark (or it has just gone), EACCES when it is not a file of
        this user's. */
    static Claim claimAbandoned(const std::string& runtimeFolder, const char* kind, const std::string& name,
                                OwnerMark& out, int& error);

    /** Unlinks the mark and lets go of it; the owner calls it after unlinking its object. */
    void release();
    /** Lets go of the mark and leaves it in place, for an object that is still there. */
    void leave();

private:
    UniqueFd fd;
    std::string path;
};

} // namespace platform::detail
