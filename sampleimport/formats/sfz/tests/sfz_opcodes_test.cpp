// The opcode lists of a region: merging, aliases, defaults, key opcodes,
// controller opcodes, case, and note names.

#include "sampleimport/formats/sfz/sfz_opcodes.h"
#include "sampleimport/formats/sfz/sfz_tokenizer.h"
#include "sampleimport/writer/zantrel_struct.h"

#include "sfz_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace morvex {
namespace {

using test::u16;

// Checks how the opcodes of a region are merged from its enclosing headers and how single values
// are looked up. The region() here splits the text in memory and hides the base class version,
// which goes through a file. value() chains region() and the lookup for the table tests. Lookups
// also take zone_, because the loop defaults depend on the sample file it names and on the
// description it holds.
class SfzOpcodes : public test::SfzTest {
protected:
    // The merged lists of region `n` of `text`.
    SFZOpcodeLists region(const std::string& text, std::size_t n = 0)
    {
        // The index n must count regions of this text alone, so blocks of an earlier call are
        // dropped first.
        blocks_.clear();
        SplitSFZHeaders(u16(text), u"", blocks_);
        std::size_t seen = 0;
        // seen advances only on region blocks, because && skips the increment for other kinds; n
        // therefore ignores group and control headers.
        for (const SFZHeaderBlock& block : blocks_)
            if (block.kind == SFZHeaderKind::region && seen++ == n)
                return MergeSFZRegion(blocks_, block);
        // This failure does not end the test, so the caller goes on with empty lists.
        ADD_FAILURE() << "no region " << n;
        return {};
    }
    std::u16string value(const std::string& text, const char16_t* name, std::size_t n = 0)
    {
        return GetSFZOpcodeValue(region(text, n), name, zone_);
    }

    SFZHeaderList blocks_;
    CZantrelStruct zone_;
};

TEST_F(SfzOpcodes, MergedValuesWithInheritanceAndDefaults)
{
    const SFZOpcodeLists lists =
        region("<region> sample=Piano Samples/C 4.wav lokey=60 hikey=72 pitch_keycenter=c4");
    // Names and values are parallel lists in text order. The merged value stays as written, c4,
    // and only the lookup below turns it into 60.
    EXPECT_EQ(lists.names, (std::vector<std::u16string> { u"sample", u"lokey", u"hikey", u"pitch_keycenter" }));
    EXPECT_EQ(lists.values, (std::vector<std::u16string> { u"Piano Samples/C 4.wav", u"60", u"72", u"c4" }));
    EXPECT_EQ(GetSFZOpcodeValue(lists, u"pitch_keycenter", zone_), u"60");

    // Later settings win, first within a header and then from group to region. In the offset rows
    // key=c4 gives 60 - 2 + 12 = 70, g9 would become 137 and stops at 127, and a plain -1 is not
    // shifted.
    const struct {
        const char* text;
        const char16_t* name;
        // Index among the regions of the text. With lovel=100 in region 0 and 64 in the group,
        // region 1 gives 64: a region inherits from its group, not from the region before it.
        std::size_t region;
        const char16_t* value;
    } kCases[] = {
        { "<region>lokey=1 lokey=2", u"lokey", 0, u"2" },
        { "<group>lokey=1 lokey=2 <region>", u"lokey", 0, u"2" },
        { "<group>lokey=1 <region>lokey=3 lokey=4", u"lokey", 0, u"4" },
        { "<group>lovel=64 <region>lovel=100 <region>", u"lovel", 0, u"100" },
        { "<group>lovel=64 <region>lovel=100 <region>", u"lovel", 1, u"64" },
        { "<region>", u"lovel", 0, u"0" },
        { "<group>lokey=36 // two words\n<region>", u"lokey", 0, u"36" },
        { "<region>", u"ampeg_release", 0, u"0.3" },
        { "<region>", u"amp_veltrack", 0, u"100" },
        { "<region>", u"fil_veltrack", 0, u"0" },
        { "<region>", u"filtype", 0, u"lpf_2p" },
        { "<region>", u"bend_down", 0, u"-200" },
        { "<region>", u"xfout_hivel", 0, u"127" },
        { "<region>", u"unknown_opcode", 0, u"" },
        { "<group>loopmode=one_shot <region>loop_mode=no_loop", u"loopmode", 0, u"no_loop" },
        { "<group>loop_mode=one_shot <region>", u"LOOPMODE", 0, u"one_shot" },
        { "<region>fil_type=hpf_2p filtype=bpf_2p", u"fil_type", 0, u"bpf_2p" },
        { "<region>LoKey=5", u"lokey", 0, u"0" },
        { "<region>lokey=c#4 hikey=eb3", u"hikey", 0, u"51" },
        { "<region>key=h4", u"key", 0, u"" },
        { "<region>hikey=a9", u"hikey", 0, u"127" },
        { "<region>lokey=-1", u"lokey", 0, u"-1" },
        { "<control>note_offset=-2 octave_offset=1 <region>key=c4 lokey=-1 hikey=g9", u"key", 0, u"70" },
        { "<control>note_offset=-2 octave_offset=1 <region>key=c4 lokey=-1 hikey=g9", u"lokey", 0, u"-1" },
        { "<control>note_offset=-2 octave_offset=1 <region>key=c4 lokey=-1 hikey=g9", u"hikey", 0, u"127" },
    };
    for (const auto& c : kCases) {
        // The name is narrowed one unit at a time for the trace, which is enough because the names
        // in the table are ASCII.
        SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        EXPECT_EQ(value(c.text, c.name, c.region), c.value);
    }
    // The log gathers messages over all rows, so both can be checked after the loop. a9 is (9 + 1)
    // * 12 + 9 = 129, hence the report, while its row still yields 127.
    EXPECT_TRUE(logged("h4 is no note"));
    EXPECT_TRUE(logged("note a9 lies outside 0..127"));
}

TEST_F(SfzOpcodes, FoundFlagAndCaseInsensitiveSearch)
{
    const SFZOpcodeLists lists = region("<region>LoKey=5 hikey=60");
    // Starts as the opposite of the expected result, so the check below fails if the call leaves
    // the flag alone.
    bool found = true;
    // The stored LoKey is not matched here, so the default 0 comes back. The name asked for may
    // have any case, as HiKey shows, while FindSFZOpcodeValue below does find LoKey.
    EXPECT_EQ(GetSFZOpcodeValueEx(lists, u"lokey", zone_, found), u"0");
    EXPECT_FALSE(found);
    EXPECT_EQ(GetSFZOpcodeValueEx(lists, u"HiKey", zone_, found), u"60");
    EXPECT_TRUE(found);
    // Filled beforehand so that the last check shows a failed search empties the text instead of
    // keeping the old one.
    std::u16string text = u"old";
    EXPECT_TRUE(FindSFZOpcodeValue(lists, u"lokey", text));
    EXPECT_EQ(text, u"5");
    EXPECT_FALSE(FindSFZOpcodeValue(lists, u"pan", text));
    EXPECT_EQ(text, u"");
}

TEST_F(SfzOpcodes, ControllerOpcodesByPrefixAndDigits)
{
    // A trailing N in the name stands for the controller digits, and the result is the value, a
    // bar and the number. The first match in text order wins, so cc7 before cc1 gives 1200|7. The
    // part before N must match from the start of the opcode, and names with no digits or with
    // anything after them are passed over.
    const struct {
        const char* text;
        const char16_t* name;
        const char16_t* value;
        bool found;
    } kCases[] = {
        { "<region>cutoff_cc1=2400 cutoff_cc7=1200", u"cutoff_ccN", u"2400|1", true },
        { "<region>cutoff_cc7=1200 cutoff_cc1=2400", u"cutoff_ccN", u"1200|7", true },
        { "<region>on_locc64=1", u"loccN", u"", false },
        { "<region>on_locc64=1", u"on_loccN", u"1|64", true },
        { "<region>cutoff_ccx=1 cutoff_cc=2 cutoff_cc12a=3 cutoff_cc12=4", u"cutoff_ccN", u"4|12", true },
        { "<group>amp_velcurve_cc1=2 <region>", u"amp_velcurve_ccN", u"2|1", true },
        { "<region>", u"cutoff_ccN", u"", false },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        bool found = !c.found;
        EXPECT_EQ(GetSFZOpcodeValueEx(region(c.text), c.name, zone_, found), c.value);
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(SfzOpcodes, NoteNames)
{
    // A note is (octave + 1) * 12 plus its step and accidental, so eb3 is 48 + 4 - 1 = 51.
    // Accidentals may cross an octave: cb4 is 59 and b#3 is 60. Notes outside 0 to 127, such as
    // cb-1 and c10, count as absent, but a plain number like -3 passes unchanged. Empty text gives
    // 60.
    const struct {
        const char16_t* text;
        const char16_t* number; // empty: absent
    } kCases[] = {
        { u"", u"60" },     { u"c4", u"60" },   { u"C#4", u"61" },  { u"eb3", u"51" },  { u"cb4", u"59" },
        { u"c-1", u"0" },   { u"g9", u"127" },  { u"a9", u"" },     { u"h4", u"" },     { u"60", u"60" },
        { u" 36 ", u"36" }, { u"-3", u"-3" },   { u"Bb2", u"46" },  { u"fb4", u"64" },  { u"cb-1", u"" },
        { u"c#-1", u"1" },  { u"b#3", u"60" },  { u"c10", u"" },    { u"c", u"" },      { u"c4x", u"" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        EXPECT_EQ(SFZNoteToNumberText(c.text), c.number);
    }
    EXPECT_EQ(SFZNoteToNumber(u"eb3"), 51);
    // The numeric form has no empty result, so -1 stands for text that is no note.
    EXPECT_EQ(SFZNoteToNumber(u"h4"), -1);
}

TEST_F(SfzOpcodes, LoopModeDefaultFollowsTheSampleFile)
{
    if (!zt::haveProgram("sox") || !zt::haveProgram("python3"))
        GTEST_SKIP() << "needs sox and python3";
    const std::filesystem::path plain = dir_ / "plain.wav";
    const std::filesystem::path looped = dir_ / "looped.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 44100 -b 16 -c 1 '" + plain.string() + "' synth 0.05 sine 440").exitCode,
              0);
    // A "smpl" chunk with one forward loop over frames 100 to 1000,
    // appended with the RIFF size corrected.
    const std::string script =
        "import struct,sys\n"
        "d=bytearray(open(sys.argv[1],'rb').read())\n"
        "s=struct.pack('<9I',0,0,22676,60,0,0,0,1,0)+struct.pack('<6I',0,0,100,1000,0,0)\n"
        "d+=b'smpl'+struct.pack('<I',len(s))+s\n"
        "d[4:8]=struct.pack('<I',len(d)-8)\n"
        "open(sys.argv[2],'wb').write(d)\n";
    // The script goes through a file, which spares its quotes from the shell. The chunk is 36 + 24
    // = 60 bytes, an even length, so RIFF needs no padding byte after it.
    zt::writeFile(dir_ / "smpl.py", script);
    ASSERT_EQ(zt::runCommand("python3 '" + (dir_ / "smpl.py").string() + "' '" + plain.string() + "' '" +
                             looped.string() + "'")
                  .exitCode,
              0);

    // The sample opcode only makes the region complete; the defaults below follow
    // zone_.sampleFile.
    const SFZOpcodeLists lists = region("<region>sample=x.wav");
    zone_.sampleFile = u16(looped);
    EXPECT_EQ(GetSFZOpcodeValue(lists, u"loopmode", zone_), u"loop_continuous");
    EXPECT_EQ(GetSFZOpcodeValue(lists, u"loop_start", zone_), u"100");
    EXPECT_EQ(GetSFZOpcodeValue(lists, u"loopend", zone_), u"1000");
    // Without this reset the loop found in the first file could still decide the default for the
    // plain one.
    zone_.sample = CWAVFileInfo {};
    zone_.sampleFile = u16(plain);
    EXPECT_EQ(GetSFZOpcodeValue(lists, u"loop_mode", zone_), u"no_loop");

    // A missing file leaves the description as it is.
    zone_.sample.loopCount = 1;
    // Nothing can be read from this path, so the loopCount set by hand decides and the default is
    // loop_continuous.
    zone_.sampleFile = u16(dir_ / "missing.wav");
    EXPECT_EQ(GetSFZOpcodeValue(lists, u"loopmode", zone_), u"loop_continuous");
    // A loop mode stated in the region beats the default, even with a loop in the description.
    EXPECT_EQ(GetSFZOpcodeValue(region("<region>loopmode=one_shot"), u"loopmode", zone_), u"one_shot");
}

} // namespace
} // namespace morvex
