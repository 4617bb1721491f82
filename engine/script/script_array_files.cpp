/*
 * Turns script arrays into text files and back, keeping the text format apart from the disk
 * access. Reading takes the whole file into memory and then parses it into the caller's vector,
 * with the array's name on the first line as the check that file and array belong together.
 * Writing builds the complete text first, checks the extension and size, and replaces the target
 * through a temporary file. No state is kept between calls; errors travel back as a return value
 * plus an optional message pointer.
 */
#include "engine/script/script_array_files.h"

#include "engine/files/file_utilities.h"
#include "engine/paths/path_file_operations.h"
#include "varave/gp/file_name.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ScriptArrayFiles {
namespace {

// The messages are string literals, so the pointer handed out through `message` stays valid after
// the call and must not be freed.
constexpr const char* kNotCompatible = "The array file is not compatible to the destination script array!";
constexpr const char* kWrongFormat = "The file has a wrong format!";
constexpr const char* kTooBig = "The array you load is bigger than the destination array!";
constexpr const char* kEmpty = "The file seems to be empty!";

// Lets the parsers report without testing for a caller that passed no `message`.
void say(const char** message, const char* text) noexcept
{
    if (message)
        *message = text;
}

// The whole file, when it is a regular file of 1 .. `most` bytes (no limit
// for a negative `most`).
bool readWhole(const char* path, int64_t most, std::string& bytes)
{
    if (!path || !*path)
        return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    // The regular-file test keeps out directories and devices, whose st_size does not tell what
    // can be read.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0
              && (most < 0 || info.st_size <= most);
    if (ok) {
        bytes.resize(size_t(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            // A signal that interrupts the read before any byte arrived is no error; the same
            // piece is asked for again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += size_t(n);
        }
        // A file that shrank while read is taken as far as it went.
        bytes.resize(done);
        ok = done > 0;
    }
    ::close(fd);
    return ok;
}

// Expects a non-null `path`; writeText guarantees that through its extension check.
bool writeBeside(const char* path, const std::string& text)
{
    // The rename below would replace a file marked read-only whatever its
    // mode: such a file is not written, as opening it for writing refuses.
    if (isReadOnlyFile(BPath::fromFileName(QV::GP::FileName(path))))
        return false;
    // The temporary name extends the target's own path, so both lie in one directory and the
    // rename can replace the target in one step.
    const std::string temporary = std::string(path) + uniqueTemporarySuffix();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        // write may take fewer bytes than offered, so the loop goes on from `done` until the text
        // is out.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += size_t(n);
    }
    // The data is flushed before the rename; otherwise a crash could leave the new name pointing
    // at contents that never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    // close stands on the left of && so that the descriptor is released even when an earlier step
    // failed. A failing close also prevents the rename.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

// The size limit keeps the returned byte count within int32_t. The text holds at least the LF
// after the name, so 0 can mean failure without ambiguity.
int32_t writeText(const std::string& text, const char* path)
{
    if (!hasArrayFileExtension(path) || text.size() > size_t(INT32_MAX))
        return 0;
    return writeBeside(path, text) ? int32_t(text.size()) : 0;
}

} // namespace

bool hasArrayFileExtension(const char* path) noexcept
{
    if (!path)
        return false;
    // The dot is searched after the last slash, so a folder called "x.zqa" does not lend its
    // extension to a file inside it.
    const char* leaf = std::strrchr(path, '/');
    leaf = leaf ? leaf + 1 : path;
    const char* dot = std::strrchr(leaf, '.');
    // Four characters are the dot and three letters, which also guarantees that the loop below
    // reads inside the string.
    if (!dot || std::strlen(dot) != 4)
        return false;
    char upper[4];
    for (int i = 0; i < 3; ++i) {
        const char c = dot[1 + i];
        upper[i] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    upper[3] = '\0';
    return std::strcmp(upper, "ZQA") == 0;
}

// Writes straight into `cells`, so a wrong piece in the middle returns false with the earlier
// cells already overwritten. For the name "%a" and three cells, "%a\n1 +2\n-3\n" gives 1, 2, -3.
bool parseIntArray(const char* expectedName, const char* bytes, size_t size, std::vector<int32_t>& cells,
                   const char** message)
{
    say(message, nullptr);
    const char* const end = bytes + size;
    const char* at = bytes;
    const auto isSeparator = [](char c) { return c == ' ' || c == '\n' || c == '\r'; };
    // The next non-empty piece, or false at the end.
    const auto next = [&](const char*& start, size_t& length) {
        while (at < end && isSeparator(*at))
            ++at;
        if (at >= end)
            return false;
        start = at;
        while (at < end && !isSeparator(*at))
            ++at;
        length = size_t(at - start);
        return true;
    };
    const char* piece = nullptr;
    size_t length = 0;
    const char* name = expectedName ? expectedName : "";
    // Lengths are compared first, so memcmp never reads past either text and a name that is merely
    // a prefix does not match.
    if (!next(piece, length) || length != std::strlen(name) || std::memcmp(piece, name, length) != 0) {
        say(message, kNotCompatible);
        return false;
    }
    size_t count = 0;
    while (next(piece, length)) {
        // Surplus numbers end the loop without failing it: the filled cells stand, and the caller
        // gets true together with a message. Pieces after this point are not checked.
        if (count >= cells.size()) {
            say(message, kTooBig);
            break;
        }
        const char* digits = piece;
        // from_chars takes a minus but no plus.
        if (*digits == '+' && length > 1 && digits[1] != '-')
            ++digits;
        int32_t value = 0;
        const auto result = std::from_chars(digits, piece + length, value, 10);
        // Catches two cases: a number beyond 32 bits sets an error code, and "12x" stops before
        // the end of the piece.
        if (result.ec != std::errc() || result.ptr != piece + length) {
            say(message, kWrongFormat);
            return false;
        }
        cells[count++] = value;
    }
    if (count == 0) {
        say(message, kEmpty);
        return false;
    }
    return true;
}

// Cells beyond the last piece keep the values the caller put there.
bool parseTextArray(const char* expectedName, const char* bytes, size_t size, std::vector<std::string>& texts,
                    const char** message)
{
    say(message, nullptr);
    const char* const end = bytes + size;
    const char* at = bytes;
    const auto next = [&](std::string& piece) {
        // at == end still yields one empty piece. After the name, "a\n" therefore gives "a" and
        // then an empty text, if the array has a second cell.
        if (at > end)
            return false;
        const char* start = at;
        while (at < end && *at != '\n' && *at != '\r')
            ++at;
        piece.assign(start, size_t(at - start));
        ++at; // past the separator (or past the end)
        return true;
    };
    std::string piece;
    if (!next(piece) || piece != (expectedName ? expectedName : "")) {
        say(message, kNotCompatible);
        return false;
    }
    size_t count = 0;
    // The count is tested before next() is called, so no piece is taken that has no cell to go to.
    while (count < texts.size() && next(piece))
        texts[count++] = piece;
    if (count == 0) {
        say(message, kEmpty);
        return false;
    }
    return true;
}

bool readIntArrayFile(const char* expectedName, const char* path, std::vector<int32_t>& cells,
                      const char** message)
{
    // Cleared before the file is touched, because a failed read returns without setting a message.
    say(message, nullptr);
    std::string bytes;
    if (!readWhole(path, kMostIntFileBytes, bytes))
        return false;
    return parseIntArray(expectedName, bytes.data(), bytes.size(), cells, message);
}

bool readTextArrayFile(const char* expectedName, const char* path, std::vector<std::string>& texts,
                       const char** message)
{
    say(message, nullptr);
    std::string bytes;
    // Text files have no size limit here; the negative value switches the check in readWhole off.
    if (!readWhole(path, -1, bytes))
        return false;
    return parseTextArray(expectedName, bytes.data(), bytes.size(), texts, message);
}

std::string intArrayText(const char* name, const std::vector<int32_t>& cells)
{
    std::string text = name ? name : "";
    text += '\n';
    // The longest entry, "-2147483648" with LF and terminator, takes 13 bytes.
    char number[16];
    for (int32_t cell : cells) {
        std::snprintf(number, sizeof number, "%d\n", int(cell));
        text += number;
    }
    return text;
}

// Nothing is escaped. Blanks inside a cell survive a round trip because parseTextArray splits at
// LF and CR alone.
std::string textArrayText(const char* name, const std::vector<std::string>& texts)
{
    std::string text = name ? name : "";
    text += '\n';
    for (const std::string& cell : texts) {
        text += cell;
        text += '\n';
    }
    return text;
}

int32_t writeIntArrayFile(const char* name, const std::vector<int32_t>& cells, const char* path)
{
    return writeText(intArrayText(name, cells), path);
}

int32_t writeTextArrayFile(const char* name, const std::vector<std::string>& texts, const char* path)
{
    return writeText(textArrayText(name, texts), path);
}

} // namespace ScriptArrayFiles
