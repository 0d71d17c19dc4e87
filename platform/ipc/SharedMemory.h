#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace platform {

namespace detail {
struct SharedMemoryState;
}

/** A named POSIX shared memory object ("/" + name), mapped read-write; it stands in for a Windows named
    page-file mapping. User-only; the creator holds an owner mark for the object's life and unlinks it on
    close, and a creator that finds one whose owner is gone replaces it. The mapping lives as long as this
    object; the bytes are shared with every process that maps the name. */
class SharedMemory {
public:
    /** The step of a create() that failed: making or sizing the named object, or mapping it. */
    enum class Step { object, mapping };
    /** Creates "/"+name of size bytes (size > 0), user-only, zero-filled, mapped read-write. A live object
        of that name: nullopt with EEXIST; a stale one is replaced. EINVAL for a bad name or size 0.
        failedStep, when given, receives the step that failed. */
    static std::optional<SharedMemory> create(const std::string& name, std::size_t size, int& error,
                                              Step* failedStep = nullptr);
    /** Opens and maps size bytes of an existing object; refuses with EINVAL when its real size (fstat) is
        smaller than size, with EACCES when another user owns it or anyone but its owner may write it, and
        with ENOENT when there is none (one whose creator is gone counts as none). */
    static std::optional<SharedMemory> open(const std::string& name, std::size_t size, int& error);
    /** Opens a live object of that name when there is one (existed() true; its real size must be at least
        size, else EINVAL, and it must be this user's as open() says, else EACCES), else creates it as
        create() does. */
    static std::optional<SharedMemory> openOrCreate(const std::string& name, std::size_t size, int& error);
    /** The real size of an existing object, for checks before a mapping; nullopt when there is none. */
    static std::optional<std::size_t> sizeOf(const std::string& name);

    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    ~SharedMemory(); // unmaps; the creator unlinks

    /** errno values of a close, 0 where the step succeeded or had nothing to do. */
    struct CloseErrors {
        int unmap = 0;
        int unlink = 0;   // the creator's removal of the name
    };
    /** Unmaps and, for the creator, unlinks now, as the destructor does, and tells what failed; the object
        holds nothing afterwards. */
    CloseErrors close();

    std::byte* data() const;
    /** The mapped size: the size asked for, which may be less than the object's real size. */
    std::size_t size() const;
    /** True when openOrCreate() found a live object and opened it. */
    bool existed() const;
    bool isCreator() const;
    const std::string& name() const;

private:
    explicit SharedMemory(std::unique_ptr<detail::SharedMemoryState> s);
    std::unique_ptr<detail::SharedMemoryState> state;
};

} // namespace platform
