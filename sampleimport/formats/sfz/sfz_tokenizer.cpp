/*
 * Turns the text of an SFZ instrument, with the files it includes, into a flat list of header
 * blocks that hold their opcodes and the indices of the blocks they inherit from. ReadSFZFile
 * checks the size, loads and decodes the bytes, then SplitSFZHeaders runs one Tokenizer, whose
 * scan moves a position through the text and hands each construct to a helper that returns where
 * to go on. An #include calls scan again on the same object, so defines, scope, defaults and the
 * open block carry into the included file and back out of it. The order of the text therefore
 * matters: a define or a control opcode affects what follows it.
 */
#include "sampleimport/formats/sfz/sfz_tokenizer.h"

#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_system.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>

namespace morvex {

namespace {

// Takes in the carriage return but not the line feed, which scan has to see to count lines. Zero
// is left out too, so loops that skip blanks stop at it.
bool isBlank(char16_t c) { return c >= 1 && c <= 32 && c != u'\n'; }
bool isNameChar(char16_t c)
{
    // "$" is no name character, so "$KEY=60" at the start of a word is skipped as stray text
    // instead of being read as an opcode.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// Strips characters 1 to 32 from both ends, line ends included, and keeps the blanks inside: " C
// 4.wav " becomes "C 4.wav".
std::u16string trimmed(std::u16string_view text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && text[first] >= 1 && text[first] <= 32)
        ++first;
    while (last > first && text[last - 1] >= 1 && text[last - 1] <= 32)
        --last;
    return std::u16string(text.substr(first, last - first));
}

// The comparison is exact, so <Region> is of the ignored kind although <region> is known.
SFZHeaderKind kindOf(const std::u16string& word)
{
    static const std::pair<const char16_t*, SFZHeaderKind> kKinds[] = {
        { u"control", SFZHeaderKind::control }, { u"global", SFZHeaderKind::global },
        { u"master", SFZHeaderKind::master },   { u"group", SFZHeaderKind::group },
        { u"region", SFZHeaderKind::region },   { u"curve", SFZHeaderKind::curve },
        { u"effect", SFZHeaderKind::effect },
    };
    for (const auto& [name, kind] : kKinds)
        if (word == name)
            return kind;
    return SFZHeaderKind::ignored;
}

// The size of the file at `path` (found ignoring case), or -1 when there is
// none.
int64_t fileSize(const std::u16string& path)
{
    // The -1 for a missing file lies below any size limit, so callers that test against a maximum
    // let it through and leave the failure to LoadFile.
    std::string native;
    if (!ResolveForReading(path, native))
        return -1;
    std::error_code error;
    const auto size = std::filesystem::file_size(native, error);
    return error ? -1 : static_cast<int64_t>(size);
}

std::u16string lineText(const std::u16string& file, int32_t line)
{
    return u" (" + file + u", line " + IntToStr(line) + u")";
}

// One instrument being read: the blocks, the scope and control state, the
// defined names, and the chain of open files with the include bounds.
class Tokenizer {
public:
    Tokenizer(const std::u16string& topFile, SFZHeaderList& blocks) : topFile_(topFile), blocks_(blocks)
    {
        std::string native;
        if (!topFile.empty() && ResolveForReading(topFile, native)) {
            std::error_code error;
            // The canonical form resolves symbolic links and "..", so the same file reached by two
            // names compares equal. The top file heads the chain, which is how an include of the
            // top file itself is found. If the path cannot be resolved, root_ and chain_ stay
            // empty.
            const std::filesystem::path canonical = std::filesystem::canonical(native, error);
            if (!error) {
                root_ = canonical.parent_path().string();
                chain_.push_back(canonical.string());
            }
        }
    }

    // Reads the top file's text.
    void run(const std::u16string& text)
    {
        total_ = static_cast<int64_t>(text.size());
        scan(text, topFile_);
    }

private:
    struct Define {
        std::u16string name; // with its "$"
        std::u16string value;
    };

    // Each branch moves p on by at least one character, which is what ends the loop. The line
    // number is raised here and in skipComment alone; the other helpers stop before a line feed
    // and take the number by value.
    void scan(const std::u16string& text, const std::u16string& file)
    {
        const std::size_t n = text.size();
        std::size_t p = 0;
        int32_t line = 1;
        while (p < n) {
            const char16_t c = text[p];
            if (c == u'\n') {
                ++line;
                ++p;
            } else if (isBlank(c) || c == 0) {
                ++p;
            } else if (startsComment(text, p)) {
                p = skipComment(text, p, line, file);
            } else if (c == u'#') {
                p = directive(text, p, line, file);
            } else if (c == u'<') {
                p = header(text, p, line, file);
            } else if (isNameChar(c)) {
                std::size_t end = p;
                while (end < n && isNameChar(text[end]))
                    ++end;
                // The "=" has to follow the name directly: "key =60" is dropped as two stray
                // words.
                if (end < n && text[end] == u'=')
                    p = opcode(text, p, end, line);
                else
                    p = skipStray(text, end);
            } else {
                p = skipStray(text, p + 1);
            }
        }
    }

    static bool startsComment(const std::u16string& text, std::size_t p)
    {
        return p + 1 < text.size() && text[p] == u'/' && (text[p + 1] == u'/' || text[p + 1] == u'*');
    }

    // Past the comment at p; a line comment stops before its line end.
    static std::size_t skipComment(const std::u16string& text, std::size_t p, int32_t& line,
                                   const std::u16string& file)
    {
        if (text[p + 1] == u'/') {
            // The line feed is left in place so that scan counts it.
            const std::size_t end = text.find(u'\n', p);
            return end == std::u16string::npos ? text.size() : end;
        }
        const std::size_t end = text.find(u"*/", p + 2);
        const std::size_t stop = end == std::u16string::npos ? text.size() : end + 2;
        if (end == std::u16string::npos)
            WriteLog(u"SFZ: comment without its end" + lineText(file, line));
        line += static_cast<int32_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(p),
                                                text.begin() + static_cast<std::ptrdiff_t>(stop), u'\n'));
        return stop;
    }

    // A stray word: skipped up to whitespace or a "<", which may open a header.
    static std::size_t skipStray(const std::u16string& text, std::size_t p)
    {
        while (p < text.size() && !isBlank(text[p]) && text[p] != u'\n' && text[p] != u'<' && text[p] != 0)
            ++p;
        return p;
    }

    static std::size_t lineEnd(const std::u16string& text, std::size_t p)
    {
        const std::size_t end = text.find(u'\n', p);
        return end == std::u16string::npos ? text.size() : end;
    }

    // The end of a value or directive argument that starts at p: the line
    // end, or a comment that starts it or follows whitespace. With
    // `stopAtOpcode`, also a "<" and whitespace before the next "name=".
    static std::size_t valueEnd(const std::u16string& text, std::size_t p, bool stopAtOpcode)
    {
        // Values may hold spaces, so a blank ends one only when a name and "=" come next. In
        // "sample=C 4.wav key=60" the first blank is followed by "4.", which is no opcode, and the
        // scan goes on; the second is followed by "key=", and the value is "C 4.wav".
        const std::size_t n = text.size();
        for (std::size_t i = p; i < n; ++i) {
            const char16_t c = text[i];
            if (c == u'\n' || c == u'\r' || c == 0)
                return i;
            if (stopAtOpcode && c == u'<')
                return i;
            // A slash inside a word is kept, so "a//b.wav" stays whole while "a.wav // note" ends
            // before the comment. The test for i == p comes first because the character before the
            // start is the "=" or the directive's word, not a blank.
            if (c == u'/' && (i == p || isBlank(text[i - 1])) && startsComment(text, i))
                return i;
            if (stopAtOpcode && isBlank(c)) {
                std::size_t j = i;
                while (j < n && isBlank(text[j]))
                    ++j;
                std::size_t k = j;
                while (k < n && isNameChar(text[k]))
                    ++k;
                if (k > j && k < n && text[k] == u'=')
                    return i;
                // Goes on at the first character after the blanks, since the loop adds one; that
                // character still gets the tests above, such as the one for a comment.
                i = j - 1;
            }
        }
        return n;
    }

    std::size_t directive(const std::u16string& text, std::size_t p, int32_t line, const std::u16string& file)
    {
        std::size_t q = p + 1;
        while (q < text.size() && isNameChar(text[q]))
            ++q;
        const std::u16string_view word(text.data() + p + 1, q - p - 1);
        // The argument runs to the line end or a comment, and opcodes in it do not end it:
        // "#define $A key=60" gives $A the value "key=60".
        const std::size_t end = valueEnd(text, q, false);
        const std::u16string argument = trimmed(std::u16string_view(text).substr(q, end - q));
        if (word == u"define")
            define(argument, line, file);
        else if (word == u"include")
            include(argument, line, file);
        else
            WriteLog(u"SFZ: unknown directive #" + std::u16string(word) + u" ignored" + lineText(file, line));
        return end;
    }

    void define(const std::u16string& argument, int32_t line, const std::u16string& file)
    {
        // Starts behind the "$". In "$KICK 36" the name ends at the blank, giving "$KICK" and
        // "36"; a name with nothing after it is defined as empty text.
        std::size_t q = 1;
        while (q < argument.size() && isNameChar(argument[q]))
            ++q;
        if (argument.empty() || argument[0] != u'$' || q == 1) {
            WriteLog(u"SFZ: #define without a $name ignored" + lineText(file, line));
            return;
        }
        Define entry { argument.substr(0, q), trimmed(std::u16string_view(argument).substr(q)) };
        const auto same = std::find_if(defines_.begin(), defines_.end(),
                                       [&](const Define& d) { return d.name == entry.name; });
        // A new value can take over the old entry's place, since the name and so its rank by
        // length are unchanged. Values already read keep the earlier text.
        if (same != defines_.end()) {
            same->value = std::move(entry.value);
            return;
        }
        // Longest names first, so that "$KICK2" wins over "$KICK".
        const auto at = std::find_if(defines_.begin(), defines_.end(),
                                     [&](const Define& d) { return d.name.size() < entry.name.size(); });
        defines_.insert(at, std::move(entry));
    }

    void include(const std::u16string& argument, int32_t line, const std::u16string& file)
    {
        const auto refuse = [&](const char16_t* why) {
            WriteLog(u"SFZ: #include " + argument + u" refused: " + why + lineText(file, line));
        };
        if (argument.size() < 2 || argument.front() != u'"' || argument.find(u'"', 1) == std::u16string::npos)
            return refuse(u"no quoted path");
        std::u16string path = argument.substr(1, argument.find(u'"', 1) - 1);
        std::replace(path.begin(), path.end(), u'\\', u'/');
        if (path.empty())
            return refuse(u"no path");
        if (root_.empty())
            return refuse(u"no instrument folder");
        // Rejects absolute and drive paths by their spelling, before the disk is touched. Paths
        // that leave the folder through ".." or a link are caught below, on the canonical form.
        if (path.front() == u'/' || (path.size() > 1 && path[1] == u':'))
            return refuse(u"outside the instrument folder");
        // The chain also holds the top file. At the 32nd level it has 32 entries and the include
        // goes ahead; at the 33rd it has 33 and is refused.
        if (static_cast<int32_t>(chain_.size()) > kSFZIncludeDepth)
            return refuse(u"nested too deeply");

        std::string native;
        if (!ResolveForReading(FromNativePath(root_) + u"/" + path, native))
            return refuse(u"not found");
        std::error_code error;
        const std::string canonical = std::filesystem::canonical(native, error).string();
        if (error || !std::filesystem::is_regular_file(canonical, error))
            return refuse(u"not found");
        // The final "/" is part of the comparison, so a folder "/lib/inst2" does not pass as lying
        // inside "/lib/inst".
        if (canonical.compare(0, root_.size() + 1, root_ + "/") != 0)
            return refuse(u"outside the instrument folder");
        if (std::find(chain_.begin(), chain_.end(), canonical) != chain_.end())
            return refuse(u"it includes itself");

        // The pointer stays valid while scan recurses: nested includes may add entries to the
        // cache, but each text sits in its own allocation and is not moved.
        const std::u16string* included = load(canonical);
        if (included == nullptr)
            return refuse(u"unreadable");
        if (total_ + static_cast<int64_t>(included->size()) > kSFZTextLimit)
            return refuse(u"the instrument would be too long");
        total_ += static_cast<int64_t>(included->size());
        // The file is on the chain just while its own text is scanned, so including it twice in a
        // row is allowed and including it from within itself is not.
        chain_.push_back(canonical);
        scan(*included, FromNativePath(canonical));
        chain_.pop_back();
    }

    // The decoded text of an include, read once per instrument; null when it
    // cannot be read or is too large.
    const std::u16string* load(const std::string& canonical)
    {
        // Failures are cached as null, so a file that could not be read is not tried again for the
        // same instrument.
        const auto cached = cache_.find(canonical);
        if (cached != cache_.end())
            return cached->second.get();
        const std::u16string path = FromNativePath(canonical);
        std::unique_ptr<std::u16string> text;
        ByteArray bytes;
        if (fileSize(path) <= kLargestTextFile && LoadFile(path, bytes))
            text = std::make_unique<std::u16string>(DecodeSFZText(bytes.data(), bytes.size()));
        return (cache_[canonical] = std::move(text)).get();
    }

    std::size_t header(const std::u16string& text, std::size_t p, int32_t line, const std::u16string& file)
    {
        std::size_t q = p + 1;
        while (q < text.size() && isNameChar(text[q]))
            ++q;
        // An empty or unclosed tag opens no block, and the opcodes after it go to the block
        // already open. Skipping starts behind the "<", because skipStray stops at one.
        if (q == p + 1 || q >= text.size() || text[q] != u'>') {
            WriteLog(u"SFZ: stray \"<\" ignored" + lineText(file, line));
            return skipStray(text, p + 1);
        }
        openBlock(text.substr(p + 1, q - p - 1), file, line);
        return q + 1;
    }

    void openBlock(const std::u16string& tag, const std::u16string& file, int32_t line)
    {
        SFZHeaderBlock block;
        block.kind = kindOf(tag);
        block.tag = tag;
        block.file = file;
        block.line = line;
        block.index = static_cast<int32_t>(blocks_.size());
        // A wider scope ends the narrower ones: <global> drops master and group, <master> drops
        // the group. The other kinds leave the scope alone, so a region after a <curve> still
        // belongs to the group before it.
        switch (block.kind) {
        case SFZHeaderKind::control: control_ = block.index; break;
        case SFZHeaderKind::global:
            global_ = block.index;
            master_ = -1;
            group_ = -1;
            break;
        case SFZHeaderKind::master:
            master_ = block.index;
            group_ = -1;
            break;
        case SFZHeaderKind::group: group_ = block.index; break;
        case SFZHeaderKind::ignored:
            WriteLog(u"SFZ: unknown header <" + tag + u"> ignored" + lineText(file, line));
            break;
        default: break;
        }
        // The links are block indices, with -1 for none, and a block does not name itself as its
        // own parent.
        block.controlBlock = control_;
        block.globalBlock = block.kind == SFZHeaderKind::global ? -1 : global_;
        block.masterBlock = block.kind == SFZHeaderKind::master ? -1 : master_;
        block.groupBlock = block.kind == SFZHeaderKind::group ? -1 : group_;
        if (block.kind == SFZHeaderKind::control)
            block.controlBlock = -1;
        // Copied when the header opens, so a later <control> changes the blocks after it and not
        // this one. A <control> block itself carries the values from before its own opcodes.
        block.defaultPath = defaultPath_;
        block.noteOffset = noteOffset_;
        block.octaveOffset = octaveOffset_;
        blocks_.push_back(std::move(block));
    }

    std::size_t opcode(const std::u16string& text, std::size_t p, std::size_t equals, int32_t line)
    {
        const std::size_t end = valueEnd(text, equals + 1, true);
        if (blocks_.empty())
            return end; // text before the first header belongs to no block
        // Names are replaced after the end of the value has been found, so a define whose text
        // holds " key=60" adds to this value and does not start another opcode.
        SFZOpcode entry { text.substr(p, equals - p),
                          substitute(trimmed(std::u16string_view(text).substr(equals + 1, end - equals - 1)),
                                     blocks_.back(), line),
                          line };
        SFZHeaderBlock& block = blocks_.back();
        // Has to run before the entry is moved into the block below.
        if (block.kind == SFZHeaderKind::control)
            controlOpcode(entry);
        block.opcodes.push_back(std::move(entry));
        return end;
    }

    void controlOpcode(const SFZOpcode& entry)
    {
        if (entry.name == u"default_path" || entry.name == u"DefaultSamplePath")
            defaultPath_ = entry.value;
        else if (entry.name == u"note_offset")
            noteOffset_ = ValInt(entry.value);
        else if (entry.name == u"octave_offset")
            octaveOffset_ = ValInt(entry.value);
    }

    // The value with every defined "$NAME" replaced; the replacement is not
    // scanned again.
    std::u16string substitute(const std::u16string& value, const SFZHeaderBlock& block, int32_t line) const
    {
        if (value.find(u'$') == std::u16string::npos)
            return value;
        std::u16string result;
        std::size_t p = 0;
        while (p < value.size()) {
            const std::size_t dollar = value.find(u'$', p);
            if (dollar == std::u16string::npos) {
                result.append(value, p);
                break;
            }
            result.append(value, p, dollar - p);
            // The first match wins, which the order of defines_ makes the longest. With $KICK as
            // 36, "$KICKx" gives "36x", since a name need not end where the define does.
            const auto match = std::find_if(defines_.begin(), defines_.end(), [&](const Define& d) {
                return value.compare(dollar, d.name.size(), d.name) == 0;
            });
            if (match != defines_.end()) {
                result += match->value;
                p = dollar + match->name.size();
                continue;
            }
            // An undefined name is logged and copied as written; a "$" with no name after it is
            // copied without a log entry.
            std::size_t q = dollar + 1;
            while (q < value.size() && isNameChar(value[q]))
                ++q;
            if (q > dollar + 1)
                WriteLog(u"SFZ: undefined " + value.substr(dollar, q - dollar) + lineText(block.file, line));
            result.append(value, dollar, q - dollar);
            p = q;
        }
        return result;
    }

    std::u16string topFile_;
    SFZHeaderList& blocks_;
    // The top file's folder, canonical and native; empty when the text has
    // no file, which refuses every include.
    std::string root_;
    // Canonical paths of the files open now, the top file first.
    std::vector<std::string> chain_;
    std::map<std::string, std::unique_ptr<std::u16string>> cache_;
    // Characters handed to scan so far. A file included twice counts twice, although its text is
    // read once.
    int64_t total_ = 0;
    std::vector<Define> defines_;
    // Indices into blocks_ of the block open in each scope, -1 for none.
    int32_t control_ = -1;
    int32_t global_ = -1;
    int32_t master_ = -1;
    int32_t group_ = -1;
    std::u16string defaultPath_;
    int32_t noteOffset_ = 0;
    int32_t octaveOffset_ = 0;
};

} // namespace

std::u16string DecodeSFZText(const uint8_t* bytes, uint64_t count)
{
    if (bytes == nullptr)
        return {};
    // The cut at the first zero byte comes before the byte order mark and the encoding are looked
    // at, so bytes after it have no say in either.
    const uint8_t* end = std::find(bytes, bytes + count, uint8_t { 0 });
    const uint8_t* begin = bytes;
    if (end - begin >= 3 && begin[0] == 0xEF && begin[1] == 0xBB && begin[2] == 0xBF)
        begin += 3;
    const std::string text(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
    return IsValidUtf8(text) ? Utf8ToWide(text) : AnsiToWide(text);
}

void SplitSFZHeaders(const std::u16string& text, const std::u16string& sfzPath, SFZHeaderList& blocks)
{
    Tokenizer tokenizer(sfzPath, blocks);
    tokenizer.run(text);
}

bool ReadSFZFile(const std::u16string& sfzPath, SFZHeaderList& blocks)
{
    blocks.clear();
    ByteArray bytes;
    // Tested before loading, so that an oversized file is not read into memory.
    if (fileSize(sfzPath) > kLargestTextFile) {
        WriteLog(sfzPath + u" is too large for an SFZ instrument");
        return false;
    }
    if (!LoadFile(sfzPath, bytes))
        return false;
    SplitSFZHeaders(DecodeSFZText(bytes.data(), bytes.size()), sfzPath, blocks);
    return true;
}

} // namespace morvex
