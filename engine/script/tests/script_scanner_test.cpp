/*
 * Feeds script texts to a MIDIScanner and compares tokens, line counter and buffer sizes with
 * values worked out by hand or by a separate model. The usual path is scanAll: it sets the source,
 * scans up to the end token and copies each text into a Token before giving the memory back.
 * Ownership depends on the token: a string literal's text is the caller's to delete[], while a
 * name's text stays on the scanner's list until releaseName or freeNames. Tests that call scan
 * themselves must keep to the same rule. One scanner reads many texts in a row, so setSource has
 * to start each with a fresh line count and state.
 */
#include "engine/script/script_scanner.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace {

// One scanned token: its code and what its value cell held.
struct Token {
    int32_t code = 0;
    // Equality covers the alternative held as well as the value, so integer 1 and real 1.0 are
    // different tokens. Tokens without a value keep monostate.
    std::variant<std::monostate, int32_t, double, std::string> value;

    bool operator==(const Token&) const = default;
};

// Lets a failed comparison print readable tokens.
std::ostream& operator<<(std::ostream& out, const Token& t)
{
    out << "{" << t.code;
    if (const auto* i = std::get_if<int32_t>(&t.value))
        out << " int " << *i;
    else if (const auto* d = std::get_if<double>(&t.value))
        out << " real " << *d;
    else if (const auto* s = std::get_if<std::string>(&t.value))
        out << " text \"" << *s << "\"";
    return out << "}";
}

Token intLit(int32_t v) { return {kTokenIntLit, v}; }
Token realLit(double v) { return {kTokenRealLit, v}; }
Token ident(const char* s) { return {kTokenIdent, std::string(s)}; }
Token text(int32_t code, const std::string& s) { return {code, s}; }
Token single(int32_t code) { return {code, std::monostate{}}; }

// Scans `source` to the end (at most `limit` tokens, the end included),
// freeing every text it is handed.
std::vector<Token> scanAll(MIDIScanner& scanner, const std::string& source, size_t limit = 10000)
{
    scanner.setSource(source.c_str());
    std::vector<Token> tokens;
    // The limit turns a scanner that never reaches its end into a failed comparison instead of a
    // hang.
    while (tokens.size() < limit) {
        ScriptTokenValue value{};
        Token t;
        t.code = scanner.scan(&value);
        if (t.code == kTokenIntLit)
            t.value = value.integer;
        else if (t.code == kTokenRealLit)
            t.value = value.real;
        else if (t.code == kTokenStringLit) {
            // The text is copied first, since the next line frees it.
            t.value = std::string(value.text);
            delete[] value.text;
        } else if (isScriptNameToken(t.code)) {
            t.value = std::string(value.text);
            // Names go back through the scanner and not through delete[], because the scanner
            // still lists them.
            scanner.releaseName(value.text);
        }
        tokens.push_back(t);
        if (t.code == kTokenEnd)
            break;
    }
    return tokens;
}

// These codes are plain numbers, so renumbering the keywords breaks the tests here even if the
// scanner stays consistent with itself.
constexpr int32_t kOn = 272;
constexpr int32_t kInit = 282;
constexpr int32_t kPgsChanged = 280;
constexpr int32_t kAssign = kTokenFirstKeyword + 29; // ":="

struct TokenCase {
    const char* source;
    std::vector<Token> tokens; // the end token is implied
};

class ScriptScannerTest : public ::testing::Test {
protected:
    MIDIScanner scanner;
};

// The longest match wins: note_offx is a name because it runs one character past the keyword. A
// hexadecimal number needs a leading digit, so FFh is a name, and it keeps its low 32 bits:
// 123456789ABh becomes 456789ABh. Decimals stop at INT32_MAX instead of wrapping. An exponent
// counts only after a point, so 1e5 is the integer 1 and the name e5.
TEST_F(ScriptScannerTest, KeywordsNamesAndNumbersScanByLongestMatchFirstRule)
{
    // Three points continue a line only if nothing but blanks stands before the line feed. Thus
    // "1...\n" is the integer 1 and a continuation, while "1... x" is the real "1." and two single
    // points. Comments do not nest: the first closing brace ends them and the second comes through
    // as a token. A character no rule knows is returned as its signed value, so byte C3h gives 195
    // - 256 = -61, and a negative code is no sign of the end.
    const TokenCase cases[] = {
        {"on init", {single(kOn), single(kInit)}},
        {"On ON note_offx", {ident("On"), ident("ON"), ident("note_offx")}},
        {"_pgs_changed pgs_changed", {single(kPgsChanged), single(kPgsChanged)}},
        {"0FFh 9h 80000000h FFh", {intLit(255), intLit(9), intLit(INT32_MIN), ident("FFh")}},
        {"123456789ABh", {intLit(0x456789AB)}},
        {"0x10", {intLit(0), ident("x10")}},
        {"1e5", {intLit(1), ident("e5")}},
        {"1.e5 .5 2.5E-2 1.", {realLit(100000.0), realLit(0.5), realLit(0.025), realLit(1.0)}},
        {".", {single('.')}},
        {"4294967296 2147483647", {intLit(INT32_MAX), intLit(INT32_MAX)}},
        {"1234567890123456789012345678901234567890", {intLit(INT32_MAX)}},
        {"x := 1...\n+ 2", {ident("x"), single(kAssign), intLit(1), single('+'), intLit(2)}},
        {"1... x", {realLit(1.0), single('.'), single('.'), ident("x")}},
        {"$ % ~ @ ! ?", {single(36), single(37), single(126), single(64), single(33), single(63)}},
        {"$a1 %b ~c @d !e ?f $1st",
            {text(kTokenIntVar, "$a1"), text(kTokenIntArray, "%b"), text(kTokenRealVar, "~c"),
                text(kTokenStrVar, "@d"), text(kTokenStrArray, "!e"), text(kTokenRealArray, "?f"),
                text(kTokenIntVar, "$1st")}},
        {"{ a { b } c }", {ident("c"), single(125)}},
        {"a\rb\r", {ident("a"), ident("b")}},
        {"\xC3", {single(-61)}},
        {"a>=b .and. c", {ident("a"), single(kTokenFirstKeyword + 25), ident("b"), single(kTokenFirstKeyword + 31),
                             ident("c")}},
        {"x\n", {ident("x"), single(kTokenNewline)}},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.source);
        std::vector<Token> expected = c.tokens;
        expected.push_back(single(kTokenEnd));
        EXPECT_EQ(scanAll(scanner, c.source), expected);
        // scanAll has released every name, so an entry left here would be one listed twice or not
        // removed.
        EXPECT_TRUE(scanner.names().empty());
    }
}

TEST_F(ScriptScannerTest, EveryKeywordScansToItsCodeAndOnlyInItsOwnCase)
{
    for (int32_t code = kTokenFirstKeyword; code <= kTokenLastKeyword; ++code) {
        const char* keyword = scriptKeywordText(code);
        ASSERT_NE(keyword, nullptr) << code;
        SCOPED_TRACE(keyword);
        EXPECT_EQ(scriptKeywordCode(keyword), code);
        EXPECT_EQ(scanAll(scanner, keyword), (std::vector<Token>{single(code), single(kTokenEnd)}));
        std::string other = keyword;
        // Keywords that start with a sign, such as ":=", have no case to change.
        if (std::isalpha(static_cast<unsigned char>(other[0]))) {
            other[0] = char(std::islower(static_cast<unsigned char>(other[0])) ? std::toupper(other[0])
                                                                                 : std::tolower(other[0]));
            EXPECT_EQ(scanAll(scanner, other), (std::vector<Token>{ident(other.c_str()), single(kTokenEnd)}));
        }
    }
    EXPECT_EQ(scriptKeywordText(kTokenFirstKeyword - 1), nullptr);
    EXPECT_EQ(scriptKeywordText(kTokenLastKeyword + 1), nullptr);
    // The spelling with an underscore shares the code of the plain one, so the loop over codes,
    // which sees one text per code, does not reach both. The prefix is not dropped in general, as
    // "_note" shows.
    EXPECT_EQ(scriptKeywordCode("_purge_group"), scriptKeywordCode("purge_group"));
    EXPECT_EQ(scanAll(scanner, "_purge_group"),
        (std::vector<Token>{single(scriptKeywordCode("purge_group")), single(kTokenEnd)}));
    EXPECT_EQ(scriptKeywordCode("_note"), -1);
    EXPECT_EQ(scriptKeywordCode(nullptr), -1);
}

TEST_F(ScriptScannerTest, TheLineCounterRisesAtLineFeedsOutsideStrings)
{
    struct LineCase {
        const char* source;
        uint32_t line;
    };
    // Lines count from 1 and only line feeds raise the number: "\r\n" counts once and a lone "\r"
    // not at all.
    const LineCase cases[] = {
        {"x := 1...\n+ 2", 2},      // a continuation after a literal
        {"a ... \t\r\n b", 2},      // a continuation
        {"{one\ntwo\n} x\n", 4},    // comment lines count
        {"\"a\nb\" x\n", 2},        // the line feed inside the string does not
        {"a\r\nb\r\n", 3},
        {"a\rb\r", 1},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.source);
        // The tokens are not needed, but the whole text must be consumed before line() has its
        // final value.
        scanAll(scanner, c.source);
        EXPECT_EQ(scanner.line(), c.line);
    }
    // The token after a continuation comes with no line end between.
    const std::vector<Token> tokens = scanAll(scanner, "a ... \t\r\n b");
    EXPECT_EQ(tokens, (std::vector<Token>{ident("a"), ident("b"), single(kTokenEnd)}));
}

TEST_F(ScriptScannerTest, StringLiteralsKnowOnlyTheEscapedQuote)
{
    // A backslash is special only directly before a quote. In the third row the first backslash is
    // plain text and the second one escapes the quote, so the literal runs on to the last quote. A
    // backslash followed by n stays two characters, while a real line feed is dropped.
    const TokenCase cases[] = {
        {"\"a\\\"b\"", {text(kTokenStringLit, "a\"b")}},
        {"\"a\\nc\"", {text(kTokenStringLit, "a\\nc")}},
        {"\"a\\\\\"b\"", {text(kTokenStringLit, "a\\\"b")}},
        {"\"a\nb\"", {text(kTokenStringLit, "ab")}},
        {"\"\t{}\r\"", {text(kTokenStringLit, "\t{}\r")}},
        {"\"\"", {text(kTokenStringLit, "")}},
        {"\"caf\xC3\xA9\" x", {text(kTokenStringLit, "caf\xC3\xA9"), ident("x")}},
    };
    // The line feed a string literal drops goes to no output at all.
    testing::internal::CaptureStdout();
    // A flex scanner by default echoes unmatched input to standard output, which the capture would
    // catch. The loop uses EXPECT because an early return would leave the output captured.
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.source);
        std::vector<Token> expected = c.tokens;
        expected.push_back(single(kTokenEnd));
        EXPECT_EQ(scanAll(scanner, c.source), expected);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ScriptScannerTest, TheStringBufferDoublesWhenFullBeforeTheZeroOrWhileCollecting)
{
    EXPECT_EQ(scanner.stringCapacity(), 512);
    for (size_t length : {511u, 512u, 513u, 1025u}) {
        SCOPED_TRACE(length);
        // A new scanner for each length, so that growth caused by an earlier one cannot hide a
        // missing step.
        MIDIScanner fresh;
        const std::string body(length, 'q');
        const std::vector<Token> tokens = scanAll(fresh, "\"" + body + "\"");
        ASSERT_EQ(tokens.size(), 2u);
        EXPECT_EQ(tokens[0], text(kTokenStringLit, body));
        // The closing zero needs room too: 511 characters fill the 512 bytes exactly, and 512
        // already force 1024.
        EXPECT_EQ(fresh.stringCapacity(), length < 512 ? 512 : length < 1024 ? 1024 : 2048);
    }
}

TEST_F(ScriptScannerTest, TokensLongerThanTheInputBufferComeWhole)
{
    // Both tokens span several refills of the input buffer, so what was matched before a refill
    // must be kept. The 7 at the end shows that the position is still right afterwards.
    const std::string name = "$" + std::string(3 * MIDIScanner::kInputBufferBytes, 'n');
    const std::string body(2 * MIDIScanner::kInputBufferBytes + 5, 's');
    EXPECT_EQ(scanAll(scanner, name + " \"" + body + "\" 7"),
        (std::vector<Token>{text(kTokenIntVar, name), text(kTokenStringLit, body), intLit(7), single(kTokenEnd)}));
}

TEST_F(ScriptScannerTest, AnUnterminatedStringOrCommentEndsTheTokensAndTheScannerStartsClean)
{
    // Flex keeps its start condition when the input changes. Unless it is reset, the "y" scanned
    // next would be taken as part of the open string or comment.
    for (const char* source : {"x \"abc", "x {abc"}) {
        SCOPED_TRACE(source);
        scanner.setSource(source);
        ScriptTokenValue value{};
        ASSERT_EQ(scanner.scan(&value), kTokenIdent);
        scanner.releaseName(value.text);
        EXPECT_EQ(scanner.scan(&value), kTokenEnd);
        // Asking again after the end must give the end again and not read past the text.
        EXPECT_EQ(scanner.scan(&value), kTokenEnd);
        // The next text scans in the initial state.
        EXPECT_EQ(scanAll(scanner, "y"), (std::vector<Token>{ident("y"), single(kTokenEnd)}));
    }
}

TEST_F(ScriptScannerTest, NamesStayListedUntilReleasedAndAreFreedTogether)
{
    scanner.setSource("$a $b $c");
    std::vector<char*> texts;
    ScriptTokenValue value{};
    while (scanner.scan(&value) != kTokenEnd)
        texts.push_back(value.text);
    ASSERT_EQ(texts.size(), 3u);
    // The list holds the very pointers that scan handed out, in scan order.
    EXPECT_EQ(scanner.names(), texts);
    scanner.releaseName(texts[0]); // swapped with the last entry
    // Release fills the gap with the last entry, so a, b, c becomes c, b: the order of the list is
    // not kept.
    EXPECT_EQ(scanner.names(), (std::vector<char*>{texts[2], texts[1]}));
    // From here on the pointers in texts dangle and must not be read.
    scanner.freeNames();
    EXPECT_TRUE(scanner.names().empty());
}

TEST_F(ScriptScannerTest, RealsAreReadWithAPointWhateverTheLocale)
{
    // Whether or not a comma locale exists here, the scanner reads "." as
    // the separator; the recorded point is the one of construction time.
    const char* previous = setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that the pointer refers to.
    const std::string saved = previous ? previous : "C";
    const bool comma = setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    // Built after the locale change, since the point is recorded on construction. The fixture's
    // own scanner was built before it and keeps '.'.
    MIDIScanner scanner2;
    if (comma) {
        EXPECT_EQ(scanner2.decimalPoint(), ',');
    }
    // Where the comma locale is in force, strtod stops at a '.', so a plain conversion would give
    // 2.
    EXPECT_EQ(scanAll(scanner2, "2.75"), (std::vector<Token>{realLit(2.75), single(kTokenEnd)}));
    // The locale belongs to the whole process, and later tests would inherit it. The checks above
    // are EXPECTs, so this line is reached even if they fail.
    setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(scanner.decimalPoint(), '.');
}

TEST_F(ScriptScannerTest, InternalFailuresThrowInsteadOfEndingTheProcess)
{
    EXPECT_THROW(scanner.LexerError("fatal flex scanner internal error--end of buffer missed"), ScriptScannerError);
    // The scanner is restarted after the throw and must then read a new text as usual.
    scanner.restart();
    EXPECT_EQ(scanAll(scanner, "z"), (std::vector<Token>{ident("z"), single(kTokenEnd)}));
}

// Line feeds outside string literals, by a model of strings and comments
// written apart from the scanner's rules.
uint32_t linesOutsideStrings(const std::string& s)
{
    enum { kNormal, kComment, kString } state = kNormal;
    uint32_t lines = 1;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (state == kString) {
            // Skips the escaped quote so that it does not close the string. Any other backslash is
            // passed over alone, which leaves the second of two free to escape a quote.
            if (c == '\\' && i + 1 < s.size() && s[i + 1] == '"')
                ++i;
            else if (c == '"')
                state = kNormal;
        } else if (c == '\n') {
            ++lines;
        } else if (state == kComment) {
            if (c == '}')
                state = kNormal;
        } else if (c == '{') {
            state = kComment;
        } else if (c == '"') {
            state = kString;
        }
    }
    return lines;
}

TEST_F(ScriptScannerTest, RandomTextsScanToTheEndWithTheRightLineCount)
{
    const char* pieces[] = {"on", " ", "\n", "\r", "\t", "{", "}", "\"", "\\", "...", "..", "$", "%x", "~r", "@s",
        "!a", "?b", "12", "0FFh", "1.5e3", ".5", "note_off", ":=", ".and.", "if", "x_1", "(", ")", "\xC3", "\x01"};
    // The fixed seed repeats the same texts on the same standard library, so the text number in a
    // failure message is enough to find the case again.
    std::mt19937 random(20261217);
    std::uniform_int_distribution<size_t> length(0, 4096);
    // The upper bound is inclusive: one pick in 31 is the index past the last piece, which stands
    // for a random byte.
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces));
    // Starts at 1, because a zero byte would end the C string early and the model would count
    // lines the scanner never sees.
    std::uniform_int_distribution<int> byte(1, 255);
    for (int n = 0; n < 10000; ++n) {
        std::string source;
        const size_t target = length(random);
        while (source.size() < target) {
            const size_t p = pick(random);
            if (p == std::size(pieces))
                source += char(byte(random));
            else
                source += pieces[p];
        }
        scanner.setSource(source.c_str());
        ScriptTokenValue value{};
        size_t guard = 0;
        for (;;) {
            const int32_t code = scanner.scan(&value);
            if (code == kTokenStringLit)
                delete[] value.text;
            // A token uses up at least one byte, so there can be no more tokens than bytes. A
            // scanner that stops advancing runs over the guard and fails the assertion below.
            if (code == kTokenEnd || ++guard > source.size() + 1)
                break;
        }
        ASSERT_LE(guard, source.size() + 1) << "no end of input at text " << n;
        ASSERT_EQ(scanner.line(), linesOutsideStrings(source)) << "text " << n;
        // The loop deletes only string literals; the names pile up on the scanner's list and are
        // freed here, once per text.
        scanner.freeNames();
    }
}

} // namespace
