/*
 * Checks how a file's name and bytes become a type code, and how codes turn back into extensions,
 * device names and families. The first two tests use the extension table alone; the next two write
 * short byte strings under chosen names and ask for the code, first by name and content together,
 * then by content. A further test has sox and python build real sound files and is skipped where
 * sox is missing. Tests that write files do so in a temporary folder of their own, so they can run
 * in any order.
 */
#include "sampleimport/support/file_types.h"

#include "assert_recorder.h"
#include "file_test_helpers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string_view>

namespace morvex {
namespace {

using namespace std::string_view_literals;
using test::u16;

// The lookup ignores case and is not one-to-one: .prg and .s3p both give 223, .ins and .in both
// give 227. An empty or unknown extension gives 0, so 0 serves as "no type" in the tests below as
// well.
TEST(FileTypes, CodesOfExtensions)
{
    struct Case {
        const char16_t* extension;
        int32_t code;
    };
    for (const Case& c : {
             Case { u".WAV", 198 },  Case { u".aiff", 199 }, Case { u".s", 201 },     Case { u".p", 200 },
             Case { u".prg", 223 },  Case { u".s3p", 223 },  Case { u".ebl", 303 },   Case { u".ins", 227 },
             Case { u".in", 227 },   Case { u".svd", 237 },  Case { u".xml", 382 },   Case { u".K25", 212 },
             Case { u".zqb", 271 },  Case { u".tqc3", 271 }, Case { u".m5m", 292 },   Case { u".vc3", 267 },
             Case { u".x3v", 507 },  Case { u".x3a", 508 },  Case { u".x3w", 505 },   Case { u".efe", 192 },
             Case { u".sou", 220 },  Case { u".rcy", 414 },  Case { u"", 0 },         Case { u".nothing", 0 },
         }) {
        EXPECT_EQ(GetTypeFromExtension(c.extension), c.code) << test::utf8(c.extension);
    }
    // The way back is no inverse of the lookup: .zqb is read as 271, but 271 comes back as .zqi,
    // the entry at position 271 - 192 = 79. Codes 226 and 517 are blank entries inside the table,
    // while 191 and 518 lie just outside it; both kinds give an empty text.
    EXPECT_EQ(GetExtensionForType(192), u".efe");
    EXPECT_EQ(GetExtensionForType(226), u"");
    EXPECT_EQ(GetExtensionForType(271), u".zqi");
    EXPECT_EQ(GetExtensionForType(517), u"");
    EXPECT_EQ(GetExtensionForType(191), u"");
    EXPECT_EQ(GetExtensionForType(518), u"");
}

// Every entry against python's split of the table's six pieces as they are
// written down for the format.
TEST(FileTypes, TableMatchesItsSixPieces)
{
    const std::string pieces[] = {
        ".efe|.efa|.ede|.eda|.ins|.gkh|.wav|.aif|.s|.p|.gig|.bnk|.seermusic|.img|.sf2|.ak3|.ak1|.esi|.eos|.rol|.krz|"
        ".k25|.k26|.ksc|.kmp|.ksf|.sd2|.dls|.sou|.map|.e4b|.s3p|.prg|.exs||.ins|.rex|.acd|.sd|.sdf|.akp|",
        ".akm|.rx2|.a3k|.a4k|.svd|.svp|.pgm|.snd||||||||||.fxb|.fxp|.gsp|.prf|||.sth|.sti|.stw|.sts||||.tqk1|.out|"
        ".sdk|.mlt|.vsb|.vsp|.vbp|.uty|.zqi|.zqm|.fxp|.sp|.uds|.e3b|.e3x|.sxt|.w2v|.s1m|.txt|.94b||.404|.dr8|",
        ".tti|.vsl|.syi|||.dat|.m5p|||||||.art|.dp8|||.vaz||.svd|.em1|||.ebl||||||||||||||||||||||.pcg|.m5m|.zqs||||"
        "||||||.ds8|.p5d|.sfz|.mv0||.scg|.scm|.mp3||||||.wusiksnd|.wfi|||||||.zgr|.si1|.aiff||||||.afp|.afi|",
        ".afs|.zqb|.w7v|||.klc|.dwv||.xml|.ind|.cmb|.afm|||.tvn||.csv|.aiff||.db|||.afn|.afa|.z2smap|.aps|.vs3|.vp3|"
        ".tqk2|.tqk3|.zqp||.zqx|.wfa|.adv|.zqg|.tqc2|.tqc3|||.rcy|.dwb|.sli|.xml||.vsd||.x0v|.x0a||||.w2a|.w7a|||||"
        ".ogg|||.ewi|",
        ".patch|.part|||.sc2p|.caf|.x0v|.x0v|.x0v|.x0v|.x0v|.x0v|.x0v|.x0v|.x0v|.svx|.ciproject|.cbproject|.audio||"
        ".userkit||.svd|.svd|.svd|.svd|.svd|.svd|.svd|.svd|.svd|.50s|.50k|||.xsml|.tga|.gog|.txt|.ciproject|"
        ".cbproject|",
        "|||||||||||.x0w||.all|.paf|.pvi|||||||||||||.x3w|.x3v|.x3a|.uvn|||||.acp|.qcw|.prog||",
    };
    zt::TempDir dir;
    std::string script = "import sys\npieces = [\n";
    for (const std::string& piece : pieces)
        script += "    '" + piece + "',\n";
    // The pieces are joined before they are split. Each of them ends in a bar, so splitting them
    // one by one would add a blank entry at every seam and shift the codes after it. The E: prefix
    // keeps a blank entry from being printed as an empty line.
    script += "]\nfor e in ''.join(pieces).split('|'):\n    print('E:' + e)\n";
    zt::writeFile(dir / "split.py", script);
    const zt::CommandResult result = zt::runCommand("python3 '" + (dir / "split.py").string() + "'");
    ASSERT_EQ(result.exitCode, 0);
    std::vector<std::string> entries;
    std::istringstream lines(result.output);
    // Each printed line holds at least the two characters of the prefix, so substr(2) cannot
    // throw. A blank entry becomes an empty text and is kept, because its position counts towards
    // the codes after it.
    for (std::string line; std::getline(lines, line);)
        entries.push_back(line.substr(2));
    // 326 entries make the codes 192 to 517. A lost or extra bar would shift all later entries by
    // one, so the test stops here instead of failing on code after code in the loop.
    ASSERT_EQ(entries.size(), 326u);
    std::string joined;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(test::utf8(GetExtensionForType(192 + static_cast<int32_t>(i))), entries[i]) << 192 + i;
        // The bar goes in front of every entry but the first. The last entry is blank, so the
        // rebuilt text ends in a bar, just as the sixth piece does.
        joined += (i ? "|" : "") + entries[i];
    }
    EXPECT_EQ(test::utf8(GetExtensionTable()), joined);
}

// Name and content are judged together, with three outcomes: the extension's code stands (a.akp,
// 232), the content leads to another code (b.bnk, 355 instead of 203), or the file is turned down
// with 0 (c.ins).
TEST(FileTypes, ContentConfirmsRefinesOrRejects)
{
    zt::TempDir dir;
    const std::string zeros600(600, '\0');
    std::string efe = zeros600;
    // This byte is all that tells a.efe from b.efe. Both are 600 bytes long, above the 576 bytes
    // up to which zeros pass, so a.efe gives 192 with it and b.efe gives 0 without it.
    efe[50] = 3;
    std::string krz(32, '\0');
    krz[7] = 16;
    krz[15] = 1;
    std::string k25 = krz;
    // Both extensions stand for 212, so the differing answers for a.krz and b.k25 come from byte
    // 15 alone: 1 is accepted, 2 is not.
    k25[15] = 2;
    struct Case {
        const char* name;
        std::string_view content; // nullptr data: no file at all
        int32_t code;
        const char* why;
    };
    const std::string bnk(30, 'x');
    // The mark starts at offset 24, which makes 30 bytes in all. The row a.bnk hands over just 20
    // bytes, ends before that offset and keeps 203, the code of its extension.
    const std::string o1 = std::string(24, 'x') + "O1Fine";
    // The sv suffix keeps the zero bytes inside the literals: made from a plain pointer,
    // "FORM\0\0\0\0SCin" would end after 4 bytes instead of 12. Some rows are views into the
    // strings above, which therefore have to outlive the loop unchanged.
    for (const Case& c : {
             Case { "x.gig", {}, 202, "a missing file is typed by its extension" },
             Case { "x.pcg", ""sv, 331, "so is an empty file" },
             Case { "a.ins", "FORM\0\0\0\0SCin"sv, 227, "" },
             Case { "b.ins", "\r\nfile: a"sv, 192, "" },
             Case { "c.ins", "junk"sv, 0, "" },
             Case { "a.bnk", std::string_view(bnk.data(), 20), 203, "" },
             Case { "b.bnk", o1, 355, "" },
             Case { "FANS.SVD", "x"sv, 237, "the names compare case-sensitively" },
             Case { "fans.svd", "x"sv, 305, "" },
             Case { "fangsys.svd", "x"sv, 0, "" },
             Case { "k.pcg", "KORGP123456789012"sv, 331, "" },
             Case { "s.pcg", "KORGP12345678901"sv, 0, "16 bytes are too few" },
             Case { "m.ksc", "#a.kmp\r\nb.txt"sv, 0, "" },
             Case { "n.ksc", "#x\r\n  b.KMP \r\n"sv, 215, "" },
             Case { "v.txt", "some vst samples, here"sv, 281, "" },
             Case { "w.txt", "some VST samples, here"sv, 0, "" },
             Case { "p.fxp", "CcnK\0\0\0\0\0\0\0\0\0\0\0\0VsSr"sv, 251, "" },
             Case { "q.fxp", "CcnK\0\0\0\0\0\0\0\0\0\0\0\0abcd"sv, 0, "" },
             Case { "d.dat", "PluGin"sv, 291, "" },
             Case { "e.dat", "Plug"sv, 0, "" },
             Case { "m.m5p", "multi"sv, 292, "" },
             Case { "n.m5p", "mult"sv, 0, "4 bytes are too few" },
             Case { "a.krz", krz, 212, "" },
             Case { "b.k25", k25, 0, "" },
             Case { "a.out", "xxxxS5"sv, 264, "" },
             Case { "b.out", "xxxxS7"sv, 0, "" },
             Case { "a.efe", efe, 192, "" },
             Case { "b.efe", zeros600, 0, "" },
             Case { "c.efa", std::string_view(zeros600.data(), 500), 193, "576 bytes or fewer are accepted" },
             Case { "a.akp", "anything"sv, 232, "other extensions are accepted as they are" },
             Case { "riff", "RIFF\0\0\0\0WAVEfmt "sv, 198, "" },
             Case { "avi", "RIFF\0\0\0\0AVI LIST"sv, 0, "" },
             Case { "aiff", "FORM\0\0\0\0AIFFCOMM"sv, 199, "" },
             Case { "scin", "FORM\0\0\0\0SCin"sv, 227, "" },
             Case { "sd2f", "FORM\0\0\0\0Sd2f"sv, 218, "" },
             Case { "form", "FORM\0\0\0\0XXXX"sv, 0, "" },
             Case { "psys", "PSYS"sv, 223, "" },
             Case { "prog", "FSFSDEV3SPLXPROG"sv, 236, "" },
             Case { "smpl", "FSFSDEV3SPLXSMPL"sv, 363, "" },
             Case { "fsfs", "FSFSDEV3"sv, 0, "accepted with its code" },
             Case { "data", "data\0\0"sv, 275, "" },
             Case { "exs", "\1\1\0\0\0\0\0\0\0\0\0\0\0\0\0\0TBOS"sv, 225, "" },
             Case { "vst", "\1\1\0\0\0\0\0\0\0\0\0\0\0\0\0\0VsSr"sv, 251, "" },
             Case { "map", "\0\0\0\0\0\0\0\0QVMapFile"sv, 221, "" },
             Case { "noise", "noise"sv, 0, "" },
         }) {
        const auto path = dir / c.name;
        // The pointer is tested, not the length. The default view of x.gig has a null pointer, so
        // no file is made; ""sv has length 0 but a valid pointer, so x.pcg is written as an empty
        // file.
        if (c.content.data())
            zt::writeFile(path, std::string(c.content));
        test::AssertRecorder quiet;
        // From the row "riff" on, the names have no extension and the bytes must give the code:
        // RIFF with WAVE at offset 8 gives 198, RIFF with "AVI " there gives 0.
        EXPECT_EQ(GetFileTypeCode(u16(path)), c.code) << c.name << ": " << c.why;
    }

    // The code alone does not tell an accepted folder from a rejected file, since both come back
    // as 0.
    std::filesystem::create_directories(dir / "folder");
    EXPECT_EQ(GetFileTypeCode(u16(dir / "folder")), 0) << "a folder without extension is accepted with code 0";

    // For .sou the surroundings count: a folder named waves must stand beside the folder that
    // holds the file. The file stays the same between the two calls, so the change from 0 to 220
    // comes from the new folder and also shows that the first answer was not kept.
    std::filesystem::create_directories(dir / "Disk" / "Sounds");
    zt::writeFile(dir / "Disk" / "Sounds" / "a.sou", std::string("x"));
    EXPECT_EQ(GetFileTypeCode(u16(dir / "Disk" / "Sounds" / "a.sou")), 0) << "no waves folder beside";
    std::filesystem::create_directories(dir / "Disk" / "waves");
    EXPECT_EQ(GetFileTypeCode(u16(dir / "Disk" / "Sounds" / "a.sou")), 220);
}

// The name still has a say here: c and c.gxs hold the same bytes, yet the first gives 202 and the
// second 0. Rows g, h and i belong together: the byte 0x28 is expected at offset 4 when the file
// starts with 1 and at offset 7 when it starts with 0, so i, which starts with 0 and has it at
// offset 4, gives 0.
TEST(FileTypes, ContentAlone)
{
    zt::TempDir dir;
    struct Case {
        const char* name;
        std::string_view content;
        int32_t code;
    };
    for (const Case& c : {
             Case { "a", "FORM\0\0\0\0AIFF\0\0\0\0\0\0\0\0\0"sv, 199 },
             Case { "b", "FORM\0\0\0\0SCsd\0\0\0\0\0\0\0\0\0"sv, 0 },
             Case { "c", "RIFF\0\0\0\0DLS \0\0\0\0\0\0\0\0\0"sv, 202 },
             Case { "c.gxs", "RIFF\0\0\0\0DLS \0\0\0\0\0\0\0\0\0"sv, 0 },
             Case { "d", "RIFF\0\0\0\0ART1\0\0\0\0\0\0\0\0\0"sv, 299 },
             Case { "e", "SMP1\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"sv, 217 },
             Case { "g", "\1\1\0\0\x28\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"sv, 225 },
             Case { "h", "\0\1\0\0\0\0\0\x28\0\0\0\0\0\0\0\0\0\0\0\0\0"sv, 225 },
             Case { "i", "\0\1\0\0\x28\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"sv, 0 },
             Case { "j", "\r\nFILE: x\0\0\0\0\0\0\0\0\0\0\0"sv, 192 },
             Case { "k", "\r\n  disk: x\0\0\0\0\0\0\0\0\0\0"sv, 194 },
             Case { "l", "CcnK\0\0\0\0\0\0\0\0\0\0\0\0VsSS\0"sv, 251 },
         }) {
        std::string bytes(c.content);
        // Contents are padded with zeros to 24 bytes, and max keeps longer ones from being cut.
        // That rules out the length as the reason for a 0, as the 20-byte file below is refused
        // for its size.
        bytes.resize(std::max<std::size_t>(bytes.size(), 24), '\0');
        zt::writeFile(dir / c.name, bytes);
        EXPECT_EQ(GetTypeFromContents(u16(dir / c.name)), c.code) << c.name;
    }
    // The same mark gives 217 in row e, where the file is padded to 24 bytes.
    zt::writeFile(dir / "short", std::string("SMP1") + std::string(16, '\0'));
    EXPECT_EQ(GetFileTypeFromContent(u16(dir / "short")), 0) << "20 bytes are too few";
    test::AssertRecorder quiet;
    EXPECT_EQ(GetFileTypeFromContent(u16(dir / "missing")), 0);
}

// Real files from sox and the SoundFont package, loop chunks added by python.
TEST(FileTypes, RealFilesAndLoopChunks)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed (tools/install-deps installs it)";
    zt::TempDir dir;
    // sox picks the format by the extension, so the files are made under full names and then
    // copied to names without one, which leaves their content as the sole clue.
    ASSERT_EQ(zt::runCommand("cd '" + dir.path().string() +
                             "' && sox -n -r 8000 -c 1 -b 16 tone.wav synth 0.01 sine 440 && "
                             "sox -n -r 8000 -c 1 -b 16 tone.aiff synth 0.01 sine 440 && "
                             "cp tone.wav wave && cp tone.aiff aiff")
                  .exitCode,
              0);
    // The script appends one chunk to each file: 4 bytes of id, 4 of size, then the data. The size
    // at offset 4 of the file is rewritten to the file length minus 8, or a reader that goes by it
    // would stop before the new chunk. WAV stores numbers low byte first (<I), AIFF high byte
    // first (>I). The tone has 80 samples, 160 bytes, an even count, so no pad byte is needed
    // before the chunk.
    const std::string script =
        "import struct, sys\n"
        "w = bytearray(open('tone.wav', 'rb').read()) + b'strc' + struct.pack('<I', 4) + bytes(4)\n"
        "w[4:8] = struct.pack('<I', len(w) - 8)\n"
        "open('loop.wav', 'wb').write(w)\n"
        "a = bytearray(open('tone.aiff', 'rb').read()) + b'trns' + struct.pack('>I', 2) + bytes(2)\n"
        "a[4:8] = struct.pack('>I', len(a) - 8)\n"
        "open('loop.aif', 'wb').write(a)\n";
    zt::writeFile(dir / "loops.py", script);
    ASSERT_EQ(zt::runCommand("cd '" + dir.path().string() + "' && python3 loops.py").exitCode, 0);

    EXPECT_EQ(GetFileTypeCode(u16(dir / "wave")), kTypeWav) << "a WAV file without extension";
    EXPECT_EQ(GetFileTypeCode(u16(dir / "aiff")), kTypeAiff);
    EXPECT_EQ(GetFileTypeFromContent(u16(dir / "aiff")), kTypeAiff);
    // The plain files must give back the type handed in. That shows that the refined answers come
    // from the added strc and trns chunks and not from the container.
    EXPECT_EQ(RefineLoopType(u16(dir / "tone.wav"), kTypeWav), kTypeWav);
    EXPECT_EQ(RefineLoopType(u16(dir / "loop.wav"), kTypeWav), kTypeAcidWav);
    EXPECT_EQ(RefineLoopFileType(u16(dir / "tone.aiff"), kTypeAiff), kTypeAiff);
    EXPECT_EQ(RefineLoopType(u16(dir / "loop.aif"), kTypeAiff), kTypeAppleLoop);
    EXPECT_EQ(RefineLoopType(u16(dir / "loop.wav"), 200), 200) << "only 198 and 199 are refined";

    // The font is a system file and is just read. Where it is not installed these checks drop out
    // without a skip message, so a pass does not prove that they ran.
    const std::filesystem::path font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (std::filesystem::exists(font)) {
        EXPECT_EQ(GetFileTypeFromContent(u16(font)), kTypeSoundFont);
        EXPECT_EQ(GetFileTypeCode(u16(font)), kTypeSoundFont);
    }
}

TEST(FileTypes, DeviceNames)
{
    // The stale text shows that the third argument is overwritten on each call: it receives the
    // name without the image file, and an unknown code such as 100 empties it.
    std::u16string plain = u"old";
    EXPECT_EQ(GetDeviceTypeName(u"3", 11, plain), u"Emu CD");
    EXPECT_EQ(plain, u"Emu CD");
    EXPECT_EQ(DeviceDisplayName(u"3", 100, plain), u"");
    EXPECT_EQ(plain, u"");
    // When the first argument is a path, the part after its last slash or backslash is added in
    // brackets; a bare "3" adds nothing.
    EXPECT_EQ(GetDeviceTypeName(u"/images/disk1.iso", 10, plain), u"Akai Virtual Drive (disk1.iso)");
    EXPECT_EQ(plain, u"Akai CD");
    EXPECT_EQ(GetDeviceTypeName(u"C:\\img\\s.iso", 26, plain), u"Roland S-5x Virtual Drive (s.iso)");
}

TEST(FileTypes, Families)
{
    // Neighbouring codes mark the edges of a family: 507 and 508 are in one and 506 is not, 466 is
    // in another and 467 is not. Families may overlap: 200, the code of .p, counts in two of them
    // below.
    EXPECT_TRUE(IsSampleFileType(505));
    EXPECT_FALSE(IsSampleFileType(200));
    EXPECT_TRUE(IsSampleFileType(u".aiff"));
    EXPECT_FALSE(IsSampleFileType(u".p"));
    EXPECT_TRUE(IsMotifType(507));
    EXPECT_TRUE(IsMotifType(508));
    EXPECT_FALSE(IsMotifType(506));
    EXPECT_TRUE(IsMotifType(u".x3a"));
    EXPECT_TRUE(IsKurzweilType(245));
    EXPECT_TRUE(IsTritonType(329));
    EXPECT_TRUE(IsKorgType(u".ksf"));
    EXPECT_FALSE(IsKorgType(217));
    EXPECT_TRUE(IsCreamwareType(200));
    EXPECT_TRUE(IsPStsType(u".p"));
    EXPECT_TRUE(IsMesaType(224));
    EXPECT_TRUE(IsRecycleType(234));
    EXPECT_TRUE(IsRexType(u".rcy"));
    EXPECT_TRUE(IsOwnFormatType(334));
    EXPECT_TRUE(IsZantrelType(u".zqs"));
    EXPECT_TRUE(IsFantomType(466));
    EXPECT_FALSE(IsFantomType(467));
    EXPECT_TRUE(IsEmuType(u".e3"));
    EXPECT_TRUE(IsUnityType(351));
    EXPECT_TRUE(IsAkType(207));
    EXPECT_TRUE(IsRolandType(305));

    // The code is streamed into the message because all rounds of a loop fail on the same source
    // line.
    for (int32_t code : { 192, 202, 206, 225, 232, 305, 331 })
        EXPECT_TRUE(IsConvertibleType(code)) << code;
    for (int32_t code : { 0, 191, 198, 226, 228, 229, 271, 334, 369, 505 })
        EXPECT_FALSE(IsConvertibleType(code)) << code;

    // The recorder has to exist before the first of the two calls, which answer true but together
    // raise two assertions. The stubs come after the count and are not covered by it.
    test::AssertRecorder recorder;
    EXPECT_TRUE(IsPreDoneHeaders());
    EXPECT_TRUE(IsAddWaveType());
    EXPECT_EQ(recorder.count(), 2u);
    EXPECT_TRUE(StubTrue(nullptr, nullptr));
    EXPECT_FALSE(StubFalse(nullptr));
}

} // namespace
} // namespace morvex
