// Sample paths of SFZ regions and the listing of an instrument's samples,
// also over the instruments Debian's polyphone exports from a sound font.

#include "sampleimport/formats/sfz/sfz_listing.h"
#include "sampleimport/formats/sfz/sfz_sample_path.h"
#include "sampleimport/formats/sfz/sfz_tokenizer.h"
#include "sampleimport/session/import_driver.h"
#include "sampleimport/support/source_listing.h"

#include "sfz_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace morvex {
namespace {

using test::u16;

// Checks how the sample named by an SFZ region becomes a path and a display name, and how an
// instrument file becomes a list of sample entries. The fixture offers two ways in: one tokenizes
// a text, merges its first region and resolves the sample path, the other asks the listing for the
// entries of a file on disk. Tests write their instruments below a scratch folder, so expected
// paths are built from that folder. The last test runs the tokenizer and the listing over real
// exported instruments and compares the region counts with an independent count. A null string is
// shown as empty text.
std::string listingUtf8(const char16_t* text) { return text == nullptr ? std::string() : WideToUtf8(text); }

class SfzListing : public test::SfzTest {
protected:
    // Passing 1 as stop raises the stop flag before the listing starts. The request is cleared
    // before the entries are returned, so they must not depend on it.
    SamplerObjectList list(const std::filesystem::path& sfz, uint8_t stop = 0)
    {
        CSamplerObject request;
        InitSamplerObject(request);
        SetItemNameAndPath(request, u16(sfz.filename()), u16(sfz));
        request.typeCode = 345;
        SamplerObjectList entries = SubDirs_SFZ(request, &stop);
        ClearSamplerObject(request);
        return entries;
    }

    // The sample path and name of the first region of `text`, read as the
    // file "lib/inst/a.sfz".
    std::pair<std::u16string, std::u16string> samplePath(const std::string& text)
    {
        // The file sits two folders deep so that a sample path starting with ".." still ends
        // inside the scratch folder.
        const std::filesystem::path sfz = write("lib/inst/a.sfz", text);
        SFZHeaderList blocks;
        EXPECT_TRUE(ReadSFZFile(u16(sfz), blocks));
        for (const SFZHeaderBlock& block : blocks) {
            if (block.kind != SFZHeaderKind::region)
                continue;
            // Both outputs start with stale text, so the checks below prove that a failed lookup
            // empties them instead of leaving them alone.
            std::u16string full = u"old";
            std::u16string name = u"old";
            // The merge gets the whole block list because a region inherits from earlier headers:
            // a sample given in the group or a default_path in the control header counts as well.
            if (!GetSFZSamplePath(u16(sfz), MergeSFZRegion(blocks, block), full, name)) {
                EXPECT_EQ(full, u"");
                EXPECT_EQ(name, u"");
                return { u"<none>", u"" };
            }
            return { full, name };
        }
        return { u"<no region>", u"" };
    }
};

TEST_F(SfzListing, SamplePathsResolveFromTheInstrumentsFolder)
{
    const std::u16string inst = u16(dir_ / "lib/inst") + u"/";
    const std::u16string lib = u16(dir_ / "lib") + u"/";
    // Relative paths get forward slashes and start at the instrument's folder. A leading ".." is
    // folded into it, so "..\Samples\a.wav" ends in lib/Samples, while one further inside stays,
    // as in "Sub/../x.WAV". Absolute paths, with a drive letter or a leading slash, are kept as
    // written. The name drops folder and extension.
    const struct {
        const char* text;
        std::u16string full;
        const char16_t* name;
    } kCases[] = {
        { "<region>sample=Piano Samples/C 4.wav lokey=60", inst + u"Piano Samples/C 4.wav", u"C 4" },
        { "<region>sample=a.wav", inst + u"a.wav", u"a" },
        { "<region>sample=..\\Samples\\a.wav", lib + u"Samples/a.wav", u"a" },
        { "<region>sample=../Samples/b.aiff", lib + u"Samples/b.aiff", u"b" },
        { "<region>sample=Sub\\..\\x.WAV", inst + u"Sub/../x.WAV", u"x" },
        { "<region>sample=C:\\Lib\\d.wav", u"C:\\Lib\\d.wav", u"d" },
        { "<region>sample=/abs/s.wav", u"/abs/s.wav", u"s" },
        { "<control>default_path=Samples/<region>sample=e.wav", inst + u"Samples/e.wav", u"e" },
        { "<control>default_path=../Shared\\<region>sample=f.wav", lib + u"Shared/f.wav", u"f" },
        { "<group>sample=g.wav<region>lokey=1", inst + u"g.wav", u"g" },
        { "<region>lokey=1", u"<none>", u"" },
        { "<region>sample=", u"<none>", u"" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const auto [full, name] = samplePath(c.text);
        EXPECT_EQ(full, c.full);
        EXPECT_EQ(name, c.name);
    }
}

TEST_F(SfzListing, OneEntryPerSampleInFirstUseOrder)
{
    write("inst/Samples/b.wav", "");
    // The headers count from 0: control, group, then the regions for b.wav and a.wav at 2 and 3.
    // The second b.wav region adds no entry, nor does the last region, which has no sample.
    const std::filesystem::path sfz =
        write("inst/a.sfz", "<control>default_path=Samples/\n<group>\n<region>sample=b.wav\n<region>sample=a.wav "
                            "lokey=1\n<effect>\n<region>sample=b.wav\n<region>lokey=5");
    const SamplerObjectList entries = list(sfz);
    // Stops the test on a wrong count, since the loop below indexes the expected table by entry.
    ASSERT_EQ(entries.size(), 2u);
    const struct {
        const char* name;
        std::filesystem::path path;
        // Position of the header that first uses the sample, so b.wav keeps 2 although a later
        // region names it again.
        int32_t offset;
    } kExpected[] = {
        { "b.wav", dir_ / "inst/Samples/b.wav", 2 },
        { "a.wav", dir_ / "inst/Samples/a.wav", 3 }, // missing on disk, listed all the same
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const CSamplerObject& e = *entries[i];
        EXPECT_EQ(listingUtf8(e.name), kExpected[i].name);
        EXPECT_EQ(listingUtf8(e.path), kExpected[i].path.string());
        EXPECT_EQ(e.typeCode, 198);
        EXPECT_EQ(e.offset, kExpected[i].offset);
        EXPECT_EQ(listingUtf8(e.reference), sfz.string());
        EXPECT_EQ(e.hasContent, 0);
        EXPECT_EQ(e.isContainer, 0);
    }
    // With the stop flag already raised, one of the two entries still comes back.
    EXPECT_EQ(list(sfz, 1).size(), 1u);

    // The source listing reaches it through the import driver.
    InstallImportDriverListing();
    CSamplerObject request;
    InitSamplerObject(request);
    SetItemNameAndPath(request, u"a.sfz", u16(sfz));
    request.typeCode = 345;
    const uint8_t stop = 0;
    EXPECT_EQ(SubDirs(request, nullptr, &stop, nullptr).size(), 2u);
    ClearSamplerObject(request);

    EXPECT_TRUE(list(dir_ / "inst/missing.sfz").empty());
    // A folder whose name ends in .sfz must give an empty list, just like a missing file.
    std::filesystem::create_directories(dir_ / "inst/folder.sfz");
    EXPECT_TRUE(list(dir_ / "inst/folder.sfz").empty());
}

TEST_F(SfzListing, SampleNamesInEitherEncodingFindTheFile)
{
    write("inst/Fl\xc3\xbbte.wav", "");
    // The same name once in UTF-8, where the accented letter takes the two bytes c3 bb, and once
    // in a single-byte encoding, where it is fb. Both must lead to the one file on disk.
    for (const std::string& encoded : { std::string("Fl\xc3\xbbte.wav"), std::string("Fl\xfbte.wav") }) {
        // Hex, because the single-byte form isn't valid UTF-8 and would garble the trace.
        SCOPED_TRACE(zt::toHex(encoded));
        const SamplerObjectList entries = list(write("inst/flute.sfz", "<region>sample=" + encoded));
        ASSERT_EQ(entries.size(), 1u);
        const std::filesystem::path path(std::u16string(entries[0]->path));
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(listingUtf8(entries[0]->name), "Fl\xc3\xbbte.wav");
    }
}

// An instrument made on another machine names its sample in other case:
// the listing names the file on disk, so that opening the entry finds it.
TEST_F(SfzListing, ASampleNamedInOtherCaseIsListedByItsNameOnDisk)
{
    write("inst/My Samples/piano c4.wav", "");
    // Folder and file both differ in case from the disk, and the separator is a backslash, so each
    // part of the path has to be matched on its own.
    const SamplerObjectList entries = list(write("inst/keys.sfz", "<region>sample=my samples\\PIANO C4.wav"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(listingUtf8(entries[0]->path), (dir_ / "inst/My Samples/piano c4.wav").string());
    EXPECT_EQ(listingUtf8(entries[0]->name), "piano c4.wav");
}

// Debian's polyphone exports every preset of a General MIDI sound font as an
// SFZ instrument with its samples beside it: each file has as many regions
// as python3 counts "<region>" lines, and every sample it names exists.
TEST_F(SfzListing, PolyphoneExportsOfASoundFont)
{
    const std::filesystem::path font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!zt::haveProgram("polyphone") || !zt::haveProgram("python3") || !std::filesystem::exists(font))
        GTEST_SKIP() << "needs polyphone, python3 and timgm6mb-soundfont (tools/install-deps)";
    const std::filesystem::path out = dir_ / "export";
    std::filesystem::create_directories(out);
    // The offscreen platform lets the Qt program run on a machine without a display.
    const zt::CommandResult exported = zt::runCommand("QT_QPA_PLATFORM=offscreen polyphone -3 -i '" + font.string() +
                                                      "' -d '" + out.string() + "' >/dev/null 2>&1");
    ASSERT_EQ(exported.exitCode, 0);

    // Counts lines holding nothing but the region header, apart from surrounding white space, and
    // prints the count, a tab and the path. It shares no code with the tokenizer, so the two
    // counts can check each other.
    const std::string script = "import os,sys\n"
                               "for root,_,files in os.walk(sys.argv[1]):\n"
                               "  for f in sorted(files):\n"
                               "    if f.endswith('.sfz'):\n"
                               "      p=os.path.join(root,f)\n"
                               "      n=sum(1 for l in open(p,'rb') if l.strip()==b'<region>')\n"
                               "      print('%d\\t%s'%(n,p))\n";
    zt::writeFile(dir_ / "count.py", script);
    const zt::CommandResult counted =
        zt::runCommand("python3 '" + (dir_ / "count.py").string() + "' '" + out.string() + "'");
    ASSERT_EQ(counted.exitCode, 0);
    std::istringstream lines(counted.output);
    std::string line;
    int files = 0;
    std::size_t samples = 0;
    while (std::getline(lines, line)) {
        // The count comes first, so the first tab is the divider even if the path contains one.
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        const std::filesystem::path sfz = line.substr(tab + 1);
        SCOPED_TRACE(sfz.string());
        SFZHeaderList blocks;
        ASSERT_TRUE(ReadSFZFile(u16(sfz), blocks));
        std::size_t regions = 0;
        for (const SFZHeaderBlock& block : blocks)
            regions += block.kind == SFZHeaderKind::region ? 1 : 0;
        EXPECT_EQ(regions, std::stoul(line.substr(0, tab)));
        const SamplerObjectList entries = list(sfz);
        EXPECT_FALSE(entries.empty());
        for (const SamplerObjectPtr& entry : entries)
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(std::u16string(entry->path))))
                << listingUtf8(entry->path);
        samples += entries.size();
        ++files;
    }
    // Guards against an empty pass: if the export had written no instruments, the loop above would
    // have checked nothing. A sample used by several instruments counts once for each of them.
    EXPECT_GT(files, 100);
    EXPECT_GT(samples, 100u);
}

} // namespace
} // namespace morvex
