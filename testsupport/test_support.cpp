/*
 * Gives tests a private folder tree, file access, child processes and hex conversion. The first
 * call of sandboxRoot makes the tree and points the environment variables into it; TempDir folders
 * are made below it, and commands started afterwards inherit those variables. Command results come
 * back as a CommandResult whose exit code stays -1 unless the shell ran and exited normally.
 */
#include "test_support.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zt {
namespace fs = std::filesystem;

namespace {
fs::path makeSandbox()
{
    // Read before TMPDIR is changed below, so the sandbox lands in the temporary folder the
    // process was started with. mkdtemp then replaces the X's in place, which is why the string
    // must be writable.
    std::string pattern = (fs::temp_directory_path() / "zantrel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the test sandbox");
    fs::path root(pattern);
    const std::array<std::pair<const char*, const char*>, 8> vars{{
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_DOCUMENTS_DIR", "home/Documents"},
        {"TMPDIR", "tmp"},
        {"QV_MACHINE_DIR", "machine"},
    }};
    for (const auto& [name, leaf] : vars) {
        fs::create_directories(root / leaf);
        setenv(name, (root / leaf).c_str(), 1);
    }
    return root;
}

struct Sandbox {
    fs::path root = makeSandbox();
    pid_t owner = getpid();
    ~Sandbox()
    {
        // Death tests fork: only the process that made the folder removes it.
        if (getpid() == owner) {
            // The error code overload keeps a failed removal from throwing out of a destructor.
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    }
};
} // namespace

const fs::path& sandboxRoot()
{
    // Built once, on the first call, even when threads race for it, and destroyed at normal
    // process exit.
    static Sandbox sandbox;
    return sandbox.root;
}

// Keeps the name as a pointer, so the text must outlive the object. The old value is copied,
// because setenv may invalidate what getenv returned; an empty optional means the variable was not
// set and has to be removed again.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name)
{
    if (const char* old = std::getenv(name))
        old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

TempDir::TempDir()
{
    // Atomic, so that threads making folders at the same time get different names.
    static std::atomic<unsigned> counter{0};
    path_ = sandboxRoot() / ("t" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string readTextFile(const fs::path& p)
{
    const auto bytes = readFile(p);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// In blocks: byte by byte through stream iterators, an unoptimised sanitized
// build took seconds for a bank of a hundred megabytes. Empty when the file
// cannot be opened.
std::vector<uint8_t> readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes;
    constexpr size_t kBlock = size_t(1) << 20;
    // A short read sets the stream's fail state and ends the loop, and the second resize trims the
    // block to what arrived. A file of 2.5 MiB takes three reads, the last giving 0.5 MiB; one of
    // exactly 1 MiB takes a second read that gives 0.
    while (in) {
        const size_t had = bytes.size();
        bytes.resize(had + kBlock);
        in.read(reinterpret_cast<char*>(bytes.data() + had), std::streamsize(kBlock));
        bytes.resize(had + size_t(in.gcount()));
    }
    return bytes;
}

void writeFile(const fs::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

CommandResult runCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    // Called only after the output has been read to its end, so the child is not cut off while
    // writing. It also waits for the shell.
    int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

CommandResult runCommandWithErrors(const std::string& command)
{
    CommandResult result;
    // -1 marks an end that is not open, which closeAll skips.
    std::array<int, 2> out{-1, -1};
    std::array<int, 2> err{-1, -1};
    const auto closeAll = [&out, &err] {
        for (int fd : {out[0], out[1], err[0], err[1]})
            if (fd >= 0)
                close(fd);
    };
    // Close-on-exec keeps the original pipe ends out of the shell; the copies dup2 makes on its
    // standard output and error do not carry the flag.
    if (pipe2(out.data(), O_CLOEXEC) != 0 || pipe2(err.data(), O_CLOEXEC) != 0) {
        closeAll();
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    const char* const argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends, or the reads below would never see the end of the
    // streams. Setting them to -1 stops closeAll from closing the same numbers again.
    close(out[1]);
    close(err[1]);
    out[1] = err[1] = -1;
    if (spawned != 0) {
        closeAll();
        return result;
    }
    // Both pipes are drained together: a child that fills one while the
    // other is read would otherwise wait forever.
    std::array<pollfd, 2> fds{{{out[0], POLLIN, 0}, {err[0], POLLIN, 0}}};
    std::array<std::string*, 2> into{&result.output, &result.errors};
    std::array<char, 4096> buffer;
    for (int open = 2; open > 0;) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Any event leads to a read, not just POLLIN: a closed pipe may report POLLHUP alone,
            // and the read then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                into[i]->append(buffer.data(), static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll ignores a negative descriptor, so the finished stream drops out while the
                // other is still drained. An interrupted read leaves its stream in for the next
                // round.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Comes before the wait: if poll failed, a child still writing gets an error instead of
    // blocking on a full pipe.
    closeAll();
    int status = 0;
    pid_t waited = -1;
    do
        waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    result.exitCode = waited == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string CommandResult::transcript() const
{
    if (errors.empty())
        return output;
    // Starts the heading on its own line: output "a" gets a newline added, "a\n" and empty output
    // do not.
    return output + (output.empty() || output.back() == '\n' ? "" : "\n") + "standard error:\n" + errors;
}

bool haveProgram(const std::string& name)
{
    return runCommand("command -v " + name + " >/dev/null 2>&1").exitCode == 0;
}

std::vector<std::string> readmeCommands(const std::string& program)
{
    std::vector<std::string> commands;
    std::ifstream readme(sourceDir() / "README.md");
    for (std::string line; std::getline(readme, line);) {
        // The index of the first character that is not a space is also the width of the
        // indentation.
        const std::size_t text = line.find_first_not_of(' ');
        if (text == std::string::npos || text < 4)
            continue;
        line.erase(0, text);
        // The size check comes first so that the character after the program name exists;
        // requiring a space there keeps "python3" from matching a search for "python".
        if (line.size() > program.size() && line.compare(0, program.size(), program) == 0 &&
            line[program.size()] == ' ')
            commands.push_back(line);
    }
    return commands;
}

std::string toHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned, since a negative char would shift to a negative index. 0xe2 gives digits 14 and 2,
    // "e2".
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string toHex(const std::vector<uint8_t>& bytes)
{
    return toHex(std::string(bytes.begin(), bytes.end()));
}

std::string fromHex(const std::string& hex)
{
    std::string out;
    // The first digit of a pair, or -1 when none is waiting. "4 1" stores 4, skips the space and
    // emits 4 << 4 | 1 = 0x41; an odd last digit is dropped.
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue; // spaces and separators are allowed
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

} // namespace zt
