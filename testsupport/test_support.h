#pragma once
// Helpers shared by every test executable.
//
// Each test process runs with HOME, the XDG folders, TMPDIR and QV_MACHINE_DIR
// pointing below one private temporary folder, so nothing a test does reaches
// the real user's files. The folder is removed when the process ends.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zt {

// The process-wide sandbox folder every environment variable points into.
const std::filesystem::path& sandboxRoot();

// The source tree the tests were built from. Kept out of the test sources'
// compile flags so that a clone in another folder reuses the compiler cache.
const std::filesystem::path& sourceDir();
// Loads the FFT planner knowledge kept for the tests (test main, once).
void seedFftWisdom();

#ifdef ZANTREL_TEST_DATA_SUBDIR
// The calling test folder's "tests/data" folder. File-local on purpose: the
// folder is a per-source define, and several folders' tests may be linked
// into one program, where an inline function would be merged into one copy.
static inline std::filesystem::path testDataDir() { return sourceDir() / ZANTREL_TEST_DATA_SUBDIR; }
#endif

// A fresh, empty folder below the sandbox, removed again by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& leaf) const { return path_ / leaf; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable (null: removes it) for one scope and puts the
// old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::vector<uint8_t> readFile(const std::filesystem::path& p);
// A file's bytes as a string.
std::string readTextFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);
void writeFile(const std::filesystem::path& p, const std::string& text);

struct CommandResult {
    int exitCode = -1;
    std::string output; // standard output only
    std::string errors; // standard error, when runCommandWithErrors ran it
    // Both streams, for a failure message.
    std::string transcript() const;
};

// Runs a shell command and captures its standard output. Used to ask
// independent tools (python3, sqlite3, openssl, ...) for the expected answer.
CommandResult runCommand(const std::string& command);
// The same with its standard error captured apart, for a command whose
// output is read as figures: a warning it prints (numpy's, a deprecation)
// stays out of them and shows in the failure message. A command that merges
// the streams itself ("2>&1") defeats this.
CommandResult runCommandWithErrors(const std::string& command);

// True when the named program is on PATH.
bool haveProgram(const std::string& name);

// The command lines the README shows (its lines indented by four spaces or
// more, outside the table) that begin with `program` followed by a space,
// without their indentation, in the README's order. A test runs them as
// written, so the README never shows a command that does not work.
std::vector<std::string> readmeCommands(const std::string& program);

// Little-endian words at a byte offset.
inline uint32_t le32(const std::vector<uint8_t>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline uint16_t le16(const std::vector<uint8_t>& b, std::size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Hex text of a byte sequence, lower-case, no separators ("41e282ac").
std::string toHex(const std::string& bytes);
std::string toHex(const std::vector<uint8_t>& bytes);
std::string fromHex(const std::string& hex);

} // namespace zt
