#pragma once
// Opens files, folders and addresses with the program the desktop
// associates with them, through the desktop's opener ("xdg-open").
//
// The opener runs as its own process with the target as its one argument:
// no shell sees the text, so spaces, quotes, ";" or "$(...)" in a name are
// just characters. Every back end shares it.
//
// Threads: GUI thread (open waits for the opener to finish).

#include <string>

namespace platform::window {

class ShellLauncher {
public:
    // The opener program, looked up on PATH.
    explicit ShellLauncher(std::string program = "xdg-open") : program_(std::move(program)) {}

    // Runs the opener on the target (UTF-8) and waits for it. True when it
    // exits with 0; false when the target is empty, the opener cannot start,
    // or it reports failure (no program for the file's kind among them).
    bool open(const std::string& target) const;

    const std::string& program() const noexcept { return program_; }

private:
    std::string program_;
};

} // namespace platform::window
