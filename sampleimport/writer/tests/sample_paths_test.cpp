/*
 * Checks the conversions between the forms a sample path can take: a reference resolved against
 * the file that names it, an absolute path made relative to an instrument, and the encoded form
 * with its counted fields. Windows and POSIX paths go through the same functions, and the cases
 * fix where the two differ in separator, root and letter case. Encoded text is decoded again in
 * the same test, with the XML entities undone in between.
 */
#include "sampleimport/writer/sample_paths.h"

#include "sampleimport/writer/xml_values.h"

#include <gtest/gtest.h>

namespace morvex {
namespace {

struct ResolveCase {
    std::u16string base;
    std::u16string reference;
    std::u16string expected;
};

TEST(SamplePaths, ResolveRelativePath)
{
    // In the first case the base loses its file name, ".." then removes Rock, and Samples\a.wav is
    // appended to C:\Kits. In the last one the backslashes of the reference come out as "/",
    // following the base.
    const ResolveCase cases[] = {
        {u"C:\\Kits\\Rock\\kit.zqi", u"..\\Samples\\a.wav", u"C:\\Kits\\Samples\\a.wav"},
        {u"C:\\Kits\\kit.sfz", u"a.wav", u"C:\\Kits\\a.wav"},
        // The walk stops at the root.
        {u"C:\\a.sfz", u"..\\..\\x.wav", u"C:\\x.wav"},
        // A reference with a folder is appended to the base text itself.
        {u"C:\\Kits\\kit.sfz", u"Samples\\a.wav", u"C:\\Kits\\kit.sfz\\Samples\\a.wav"},
        {u"C:\\Kits", u"Samples\\a.wav", u"C:\\Kits\\Samples\\a.wav"},
        {u"C:\\Kits\\kit.sfz", u"D:\\x.wav", u"D:\\x.wav"},
        {u"/anything", u"D:\\x.wav", u"D:\\x.wav"},
        // POSIX: "/" is the root and the separator.
        {u"/lib/kits/kit.sfz", u"../samples/a.wav", u"/lib/samples/a.wav"},
        {u"/lib/kits/kit.sfz", u"a.wav", u"/lib/kits/a.wav"},
        {u"/kit.sfz", u"../../a.wav", u"/a.wav"},
        {u"/lib/kits", u"Samples/a.wav", u"/lib/kits/Samples/a.wav"},
        {u"/lib/kits/kit.sfz", u"/abs/a.wav", u"/abs/a.wav"},
        // A Windows-form reference walked from a POSIX file.
        {u"/lib/kits/kit.sfz", u"..\\s\\a.wav", u"/lib/s/a.wav"},
    };
    for (const ResolveCase& c : cases)
        EXPECT_EQ(ResolveRelativePath(c.base, c.reference), c.expected)
            << std::string(c.base.begin(), c.base.end()) << " + " << std::string(c.reference.begin(), c.reference.end());
}

TEST(SamplePaths, RelativePath)
{
    // The struct is borrowed with other meanings: its base member holds the target and its
    // reference member the file to start from. Each folder of the starting file that is not shared
    // costs one "..", so C:\x.wav seen from C:\A\B\x.zqi needs two. Without a common root the
    // target comes back unchanged.
    const ResolveCase cases[] = {
        // {target, base, expected}
        {u"C:\\Lib\\Samples\\a.wav", u"C:\\Lib\\Inst\\piano.zqi", u"..\\Samples\\a.wav"},
        {u"c:\\lib\\Samples\\a.wav", u"C:\\Lib\\Inst\\piano.zqi", u"..\\Samples\\a.wav"},
        {u"C:\\Lib\\a.wav", u"C:\\Lib\\piano.zqi", u"a.wav"},
        {u"C:\\Lib\\Inst\\Samples\\a.wav", u"C:\\Lib\\Inst\\piano.zqi", u"Samples\\a.wav"},
        {u"D:\\x.wav", u"C:\\Lib\\piano.zqi", u"D:\\x.wav"},
        {u"C:\\a.wav", u"C:\\Out\\x.zqi", u"..\\a.wav"},
        {u"C:\\x.wav", u"C:\\A\\B\\x.zqi", u"..\\..\\x.wav"},
        // The base's file name never matches a folder of the target.
        {u"C:\\Lib\\x.zqi\\a.wav", u"C:\\Lib\\x.zqi", u"x.zqi\\a.wav"},
        // POSIX: joined with "/", compared exactly.
        {u"/out/a.wav", u"/out/My Control File.zqi", u"a.wav"},
        {u"/out/Sub/a.wav", u"/out/My Control File.zqi", u"Sub/a.wav"},
        {u"/lib/a.wav", u"/out/My Control File.zqi", u"../lib/a.wav"},
        {u"/Out/a.wav", u"/out/My Control File.zqi", u"../Out/a.wav"},
        {u"C:\\x.wav", u"/out/My Control File.zqi", u"C:\\x.wav"},
    };
    for (const ResolveCase& c : cases)
        EXPECT_EQ(RelativePath(c.base, c.reference), c.expected) << std::string(c.base.begin(), c.base.end());

    int32_t levels = 0;
    // MakeRelativePath leaves the climbing to its caller: it returns the path below the shared
    // folder and reports the steps up in levels, here 1 for Inst. RelativePath gives
    // ..\Samples\a.wav for the same pair.
    EXPECT_EQ(MakeRelativePath(u"C:\\Lib\\Samples\\a.wav", u"C:\\Lib\\Inst\\piano.zqi", levels), u"Samples\\a.wav");
    EXPECT_EQ(levels, 1);
    // A value no call here would produce, to show that levels is not written in the next two
    // calls; a caller has to initialise it.
    levels = 7;
    EXPECT_EQ(MakeRelativePath(u"D:\\x.wav", u"C:\\Lib\\piano.zqi", levels), u"D:\\x.wav");
    EXPECT_EQ(MakeRelativePath(u"C:\\Lib\\a.wav", u"C:\\Lib\\piano.zqi", levels), u"a.wav");
    EXPECT_EQ(levels, 7) << "another drive and the same folder leave the count alone";
}

TEST(SamplePaths, ResolveKitSamplePath)
{
    // A bare file name is looked for in a folder named after the kit, with the extension replaced
    // by " samples". References with a folder, a leading ".." or a drive resolve as in
    // ResolveRelativePath.
    EXPECT_EQ(ResolveKitSamplePath(u"kick.wav", u"C:\\Kits\\Rock.tqk1"), u"C:\\Kits\\Rock samples\\kick.wav");
    EXPECT_EQ(ResolveKitSamplePath(u"Snare\\s1.wav", u"C:\\Kits\\Rock.tqk1"), u"C:\\Kits\\Rock.tqk1\\Snare\\s1.wav");
    EXPECT_EQ(ResolveKitSamplePath(u"..\\Shared\\s1.wav", u"C:\\Kits\\Rock.tqk1"), u"C:\\Shared\\s1.wav");
    EXPECT_EQ(ResolveKitSamplePath(u"E:\\s1.wav", u"C:\\Kits\\Rock.tqk1"), u"E:\\s1.wav");
    EXPECT_EQ(ResolveKitSamplePath(u"kick.wav", u"/kits/Rock.tqk1"), u"/kits/Rock samples/kick.wav");
    EXPECT_EQ(ResolveKitSamplePath(u"../Shared/s1.wav", u"/kits/rock/Rock.tqk1"), u"/kits/Shared/s1.wav");
}

TEST(SamplePaths, EncodeAndDecode)
{
    // An index of -1 marks a plain file. With 0 or more the path names a bank: its last part is
    // written as a g field, followed by a folder s and the sample's name. The decoded text may
    // differ from path, for example by a doubled separator after a bare drive.
    struct Case {
        std::u16string path;
        int32_t index;
        std::u16string name;
        std::u16string encoded;
        std::u16string decoded;
    };
    // The index takes five places: -1 is written -0001, 3 is 00003, and 123456 keeps its last five
    // digits, 23456.
    const Case cases[] = {
        {u"C:\\Samples\\Piano\\a.wav", -1, u"", u"@v001Cd007Samplesd005PianoF-0001005000a.wav",
         u"C:\\Samples\\Piano\\a.wav"},
        {u"c:\\a.wav", -1, u"", u"@v001CF-0001005000a.wav", u"C:\\\\a.wav"},
        {u"..\\Samples\\a.wav", -1, u"", u"@bd007SamplesF-0001005000a.wav", u"..\\Samples\\a.wav"},
        {u"C:\\Lib\\bank.zqm", 3, u"Piano C3", u"@v001Cd003Libg008bank.zqmd001sF00003008000Piano C3",
         u"C:\\Lib\\s\\Piano C3"},
        // Lengths as the reader counts them after entity decoding.
        {u"C:\\R&amp;B\\a.wav", -1, u"", u"@v001Cd003R&amp;BF-0001005000a.wav", u"C:\\R&B\\a.wav"},
        // One component: no "@", so decoding leaves it alone.
        {u"a.wav", -1, u"", u"F-0001005000a.wav", u"F-0001005000a.wav"},
        // Folders lose blanks at both ends, the file name keeps them.
        {u"C:\\ Lib \\ a.wav ", -1, u"", u"@v001Cd003LibF-0001007000 a.wav ", u"C:\\Lib\\ a.wav "},
        // This system's own paths start at the POSIX root.
        {u"/Volumes/Disk/a.wav", -1, u"", u"@v000d007Volumesd004DiskF-0001005000a.wav", u"/Volumes/Disk/a.wav"},
        {u"/x/bank.zqm", 123456, u"", u"@v000d001xg008bank.zqmd001sF23456000000", u"/x/s/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeSamplePath(c.path, c.index, c.name), c.encoded) << std::string(c.path.begin(), c.path.end());
        // Decoding has to see the text without entities, because it takes characters by count:
        // d003 applied to R&amp;B would take "R&a" and lose step with the fields after it.
        EXPECT_EQ(DecodeSamplePath(UnescapeXMLEntities(c.encoded)), c.decoded) << std::string(c.path.begin(), c.path.end());
    }

    EXPECT_EQ(EncodedLength(7), u"007");
    // Three digits are all a length field holds, so 1234 keeps its last three.
    EXPECT_EQ(EncodedLength(1234), u"234");
    // A name of 1001 characters is announced as 001, yet all of its characters are still written.
    EXPECT_EQ(EncodeSamplePath(u"C:\\" + std::u16string(1001, u'x'), -1, u""),
              u"@v001CF-0001001000" + std::u16string(1001, u'x'));

    EXPECT_EQ(DecodeSamplePath(u"@bF-0001005000a.wav"), u"..\\\\a.wav");
    // With no file field, the result ends in the last folder without a separator.
    EXPECT_EQ(DecodeSamplePath(u"@v001Dd005Audio"), u"D:\\Audio");
    EXPECT_EQ(DecodeSamplePath(u"C:\\x"), u"C:\\x");
    EXPECT_EQ(DecodeSamplePath(u"@"), u"");
    // The m field joins its text to the folder before it without a separator, giving Sub.bak. The
    // f field has two lengths: 005 takes a.wav and 002 covers XY, which is passed over. The
    // closing s field adds nothing to the path.
    EXPECT_EQ(DecodeSamplePath(u"@d003Subm004.bakf005002a.wavXYs001z"), u"Sub.bak\\a.wav");
    // Lengths that run past the end stop there.
    EXPECT_EQ(DecodeSamplePath(u"@d999ab"), u"ab");
    // A file field that breaks off within its index still yields the separator that precedes a
    // name, with an empty name behind it.
    EXPECT_EQ(DecodeSamplePath(u"@F-00"), u"\\");
}

} // namespace
} // namespace morvex
