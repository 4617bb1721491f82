// The Z2 scanner's tokens do not depend on how the input arrives: a text read
// in one piece, where most tokens are taken straight from the buffer, scans
// as the same text handed over a byte or a few bytes at a time, where the
// automaton decides nearly every token.

#include "engine/patchio/textpatch/z2_patch_scanner.h"

#include "engine/files/file_mem.h"
#include "engine/patchio/textpatch/z2_patch_grammar.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A memory file whose reads hand out at most `piece` bytes.
class PieceFile final : public BFileMem {
public:
    PieceFile(const std::string& bytes, uint32_t piece)
        : piece_(piece)
    {
        setBuffer(bytes.data(), uint32_t(bytes.size()), false);
    }
    uint32_t read(void* buffer, uint32_t count) override
    {
        return BFileMem::read(buffer, std::min(count, piece_));
    }

private:
    uint32_t piece_;
};

struct Token {
    int32_t code = 0;
    bool hasText = false;
    std::string text;
    uint32_t line = 0;
    bool operator==(const Token&) const = default;
};

std::vector<Token> scanAll(const std::string& document, uint32_t piece)
{
    PieceFile file(document, piece);
    Z2PatchScanner scanner;
    scanner.setInput(&file);
    std::vector<Token> tokens;
    for (;;) {
        const char* text = nullptr;
        Token token;
        token.code = scanner.scan(text);
        token.hasText = text != nullptr;
        token.text = text ? text : "";
        token.line = scanner.line();
        tokens.push_back(token);
        if (token.code == 0 || tokens.size() > 1000000)
            break;
    }
    return tokens;
}

// Every keyword of the language, each ended in every way a word can end.
const char* const kKeywords[] = { "xml", "version", "name", "index", "type", "groupIdx", "value", "V",
    "Z2_Bank", "Z2_Container", "Z2_Program", "Z2_Group", "Z2_Zone", "Z2_IntMod", "Z2_ExtMod", "Z2_Effect",
    "Z2_Preset", "Slots", "Programs", "Parameters", "Sample", "Groups", "Zones", "Loop", "Loops", "Polyphony",
    "VoiceGroup", "GroupStart", "StartCriteria", "IntModulators", "ExtModulators", "StatModulators",
    "GroupInsertFX", "ProgramInsertFX", "ProgramSendFX", "FXChain", "PlayPosOffset", "LoopOffset",
    "PlaybackMode", "Targets", "Target", "Slices", "Slice", "ZLEs", "ZLE", "Segment", "Outputs",
    "OutputsNextPlugin", "Output", "Scripts", "Script", "Compressor", "Inverter", "Dyx", "Limiter", "Gainer",
    "SurroundPanner", "LoFi", "Shaper", "Stereo", "Filter", "Distortion", "Zeduzuvi", "Rotator", "Twang",
    "Cabinet", "Delay", "Chorus", "Flanger", "Phaser", "Reverb", "SendLevels", "IRC", "LFO", "Envelope",
    "Arpegg", "EnvFollow", "Glide", "ModTable", "ModCurve", "Automation", "AutObj", "MorphGroups",
    "MorphGroup", "MorphMaps", "MorphMap" };

std::string awkwardDocument()
{
    std::string text = "<?xml version=\"1.0\"?>\n";
    for (const char* keyword : kKeywords) {
        const std::string word = keyword;
        text += "<" + word + " " + word + ">" + word + "=" + word + "/>" + word + "x " + word + "_2 "
            + word.substr(0, word.size() - 1) + "\t" + word + "\r\n";
    }
    // Prefixes of longer keywords, words of no keyword, word characters
    // after a keyword, a long word.
    text += "Outputs Next OutputsNextPlugi OutputsNextPluginX Loo Grou Group Vo V1 v _x 2V Z2 Z2_ Z2_Banks\n";
    text += std::string(300, 'W') + " " + std::string(200, 'V') + "\n";
    // Punctuation, alone and in pairs, and stray bytes.
    text += "< < ? > / > </ /> <? ?> <> </> ?? // <= => ! & ; ' \x80\xff \f\v \x01\n";
    std::string withNul = "a";
    withNul += '\0';
    withNul += "b";
    text += withNul + " \"x" + withNul + "y\"\n";
    // Strings: empty, plain, entities and near-entities, line feeds, runs
    // of blanks longer than the automaton's pieces.
    text += "\"\" \"plain\" \"&quot;&apos;&amp;&lt;&#065;&#300;\" \"&gt; &#65; &am &\" \"two\nlines\"\n";
    text += std::string(200, ' ') + "\"" + std::string(200, 'b') + "\"" + std::string(70, '\t') + "\n";
    text += "\"" + std::string(40000, 's') + "\" \"" + std::string(20000, 't') + "&amp;"
        + std::string(20000, 'u') + "\"\n";
    // An entity, a line feed or a closing quote at every place of the first
    // three pieces of sixteen bytes a string's end is looked for in.
    for (std::size_t at = 0; at < 48; ++at)
        for (const char* stop : { "&amp;", "\n", "\" \"" })
            text += "\"" + std::string(at, 'p') + stop + "z\"\n";
    // Many short lines, so that every token meets a buffer's end somewhere.
    for (int i = 0; i < 3000; ++i)
        text += "<V name=\"k" + std::to_string(i) + "\" value=\"" + std::string(std::size_t(i % 37), 'q')
            + "\"/>\n";
    return text;
}

} // namespace

TEST(Z2PatchScannerTest, TokensAndLinesDoNotDependOnHowTheInputArrives)
{
    const std::string document = awkwardDocument();
    const std::vector<Token> whole = scanAll(document, uint32_t(document.size()));
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(whole.back().code, 0);
    for (const uint32_t piece : { 1u, 2u, 3u, 5u, 17u, 64u, 1000u, 8191u }) {
        SCOPED_TRACE(piece);
        const std::vector<Token> pieces = scanAll(document, piece);
        ASSERT_EQ(pieces.size(), whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i)
            ASSERT_EQ(pieces[i], whole[i]) << "token " << i;
    }
}

TEST(Z2PatchScannerTest, KeywordsStringsAndPunctuation)
{
    // Known answers, so that both ways of reading cannot agree on a wrong
    // token.
    struct Case {
        const char* text;
        std::vector<Token> tokens;
    } cases[] = {
        { "<V name=\"a\"/>",
            { { '<', false, "", 1 }, { K_V, false, "", 1 }, { K_name, false, "", 1 }, { '=', false, "", 1 },
                { STRING, true, "a", 1 }, { EMPTY_CLOSE, false, "", 1 }, { 0, false, "", 1 } } },
        { "<?xml?>\n</Loops>",
            { { PI_OPEN, false, "", 1 }, { K_xml, false, "", 1 }, { PI_CLOSE, false, "", 1 },
                { END_OPEN, false, "", 2 }, { K_Loops, false, "", 2 }, { '>', false, "", 2 },
                { 0, false, "", 2 } } },
        { "Loopsx Vo\n",
            { { K_Loops, false, "", 1 }, { 'x', false, "", 1 }, { K_V, false, "", 1 }, { 'o', false, "", 1 },
                { 0, false, "", 2 } } },
        { "\"a&amp;b\nc\" / ?",
            { { STRING, true, "a&bc", 1 }, { '/', false, "", 1 }, { '?', false, "", 1 },
                { 0, false, "", 1 } } },
        { "\"open", { { 0, false, "", 1 } } },
        { "< \"ppppppppppppppp&amp;z\"                        ",
            { { '<', false, "", 1 }, { STRING, true, "ppppppppppppppp&z", 1 }, { 0, false, "", 1 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (const uint32_t piece : { 1u, 4096u })
            EXPECT_EQ(scanAll(c.text, piece), c.tokens);
    }
}
