#pragma once
// Opens files, folders and addresses with the program the desktop
// associates with them, through the desktop's opener ("xdg-open").
//
// The opener runs as its own process with the target as its one argument:
// no shell sees the text, so spaces, quotes, ";" or "$(...)" in a name are
// just characters. Every back end shares it.
//
// Threads: GUI thread (open waits for the opener, at most
// kOpenerWaitMicros of the injectable clock).

#include <cstdint>
#include <string>

namespace platform::window {

class ShellLauncher {
public:
    // The opener program, looked up on PATH.
    // How long open waits for the opener's answer.
    static constexpr int64_t kOpenerWaitMicros = 3'000'000;

    explicit ShellLauncher(std::string program = "xdg-open") : program_(std::move(program)) {}

    // Runs the opener on the target (UTF-8) and waits for it. True when it
    // exits with 0, or still runs after kOpenerWaitMicros (without a
    // desktop environment it lasts as long as the program it started);
    // false when the target is empty, the opener cannot start, or it
    // reports failure (no program for the file's kind among them).
    bool open(const std::string& target) const;

    const std::string& program() const noexcept { return program_; }

private:
    std::string program_;
};

} // namespace platform::window
