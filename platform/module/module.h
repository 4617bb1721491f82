#pragma once
// One shared object loaded into the process at run time, with its exports
// looked up by name. The program's bindings to optional libraries (the import
// library, the JACK client library, the REX library) stand on it, so that no
// code above the platform layer talks to the system loader itself.
//
// Symbols resolve when the object is opened (an object with a missing
// dependency fails to open instead of failing at its first call), and they
// stay private to the object: nothing it exports can take the place of a
// symbol of the program or of another loaded object.
//
// Threads: a Module is a plain value for one thread at a time; the system
// loader itself may be used from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::module {

class Module {
public:
    Module() = default;
    ~Module();
    Module(Module&& other) noexcept;
    Module& operator=(Module&& other) noexcept;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Loads the object named by `pathOrName`: a path with a "/" is opened as
    // it stands, a bare name ("libjack.so.0") is searched in the system's
    // library folders. A module that is already open is closed first. False
    // when nothing loads; error() then says why.
    bool open(const std::string& pathOrName);
    // Lets go of the object; the system unloads it when no one else holds it.
    // Safe on a closed module. Every address symbol() gave is invalid after.
    void close() noexcept;
    bool isOpen() const noexcept { return handle_ != nullptr; }
    // The address of the export `name`, or null when the module is closed or
    // has no such export.
    void* symbol(const char* name) const noexcept;
    // The text of the object's note of `type` from `owner` (elf_notes.h),
    // read from its note segments as the loader mapped them; empty when the
    // module is closed or carries no such note.
    std::string noteText(std::string_view owner, std::uint32_t type) const;
    // Why the last open failed (UTF-8, the loader's own words); empty after
    // a successful open.
    const std::string& error() const noexcept { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace platform::module
