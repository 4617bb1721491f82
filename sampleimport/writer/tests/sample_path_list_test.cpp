/*
 * Checks the references under which an instrument stores its sample paths, written relative to the
 * instrument file's own folder. Windows paths are compared as text only; POSIX paths are also
 * handed to the engine's BPath, which must arrive at the original path again. The last test runs
 * ConvertSamplePaths over zone text, where each <Sample> is rewritten and samples inside a bank
 * get their names from the CWaveMap.
 */
#include "sampleimport/writer/sample_path_list.h"

#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/xml_values.h"

#include "engine/paths/path.h"
#include "varave/gp/text_encoding.h"

#include <gtest/gtest.h>

namespace morvex {
namespace {

std::string narrow(const std::u16string& text)
{
    return QV::GP::toUTF8String(text);
}

struct ReferenceCase {
    std::u16string path;
    std::u16string reference;
};

TEST(SamplePathList, WindowsReferences)
{
    // Only the folder C:\Out counts as the starting point. C:\Lib\a.wav therefore becomes b (up,
    // out of Out), d003Lib (down into a three-letter folder) and F with the file name, whose
    // length is the 005. Another drive cannot be reached by going up, so the reference then starts
    // with v and the drive letter. The lengths are counted after the % escapes but before the
    // entities: 50%%.wav counts 8, while A&amp;B.wav counts 7.
    const std::u16string base = u"C:\\Out\\My Control File.zqi";
    const ReferenceCase cases[] = {
        {u"C:\\Out\\a.wav", u"@F-0001005000a.wav"},
        {u"C:\\Out\\Sub\\a.wav", u"@d003SubF-0001005000a.wav"},
        {u"C:\\Lib\\a.wav", u"@bd003LibF-0001005000a.wav"},
        {u"C:\\a.wav", u"@bF-0001005000a.wav"},
        {u"C:\\Up\\Up2\\..\\a.wav", u"@bd002Upd003Up2bF-0001005000a.wav"},
        {u"D:\\Samples\\Kick & Snare.wav", u"@v001Dd007SamplesF-0001016000Kick &amp; Snare.wav"},
        {u"d:\\a.wav", u"@v001dF-0001005000a.wav"},
        {u"/Volumes/Disk/a.wav", u"@v000d007Volumesd004DiskF-0001005000a.wav"},
        // Letter case does not matter for Windows-form folders.
        {u"c:\\OUT\\a.wav", u"@F-0001005000a.wav"},
        {u"C:\\Out\\A&B.wav", u"@F-0001007000A&amp;B.wav"},
        {u"C:\\Out\\50%.wav", u"@F-000100800050%%.wav"},
        {u"C:\\Out\\\u00e9.wav", u"@F-0001009000%00e9.wav"},
        // Folder names lose their blanks, the file name keeps them.
        {u"C:\\Out\\ Sub \\ a.wav", u"@d003SubF-0001006000 a.wav"},
    };
    for (const ReferenceCase& c : cases)
        EXPECT_EQ(EncodeSampleReference(c.path, base), c.reference) << narrow(c.path);
}

TEST(SamplePathList, PosixReferencesReadBackByTheProgram)
{
    // An empty expected reference means that the exact text is not compared; the path must still
    // survive being read back.
    const std::u16string base = u"/out/My Control File.zqi";
    const ReferenceCase cases[] = {
        {u"/out/a.wav", u"@F-0001005000a.wav"},
        {u"/out/Sub/a.wav", u"@d003SubF-0001005000a.wav"},
        {u"/lib/a.wav", u"@bd003libF-0001005000a.wav"},
        {u"/a.wav", u"@bF-0001005000a.wav"},
        // The file system is case-sensitive: /Out is another folder.
        {u"/Out/a.wav", u"@bd003OutF-0001005000a.wav"},
        {u"/out/R&B \"live\" <1> 50% caf\u00e9.wav", u""},
        {u"/lib/R&B/\u4e22 'x'.wav", u""},
    };
    BPath folder;
    folder.setText("/out/", BPath::kPosix);
    for (const ReferenceCase& c : cases) {
        const std::u16string reference = EncodeSampleReference(c.path, base);
        if (!c.reference.empty()) {
            EXPECT_EQ(reference, c.reference) << narrow(c.path);
        }
        // The document holds the reference inside a quoted attribute: it must
        // survive there, and the program's reader must find the path again.
        EXPECT_EQ(reference.find_first_of(u"\"<"), std::u16string::npos) << narrow(reference);
        BPath read;
        // Entities are undone first, because the lengths in a reference count an entity as one
        // character. The stored text is still relative, so it has to be resolved against the
        // instrument's folder and normalised before it can equal the absolute path.
        read.setStoredText(narrow(UnescapeXMLEntities(reference)).c_str(), false);
        read.resolveAgainst(folder);
        read.normalise();
        std::string text;
        read.toString(text, BPath::kPosix);
        EXPECT_EQ(text, narrow(c.path)) << narrow(reference);
    }
}

TEST(SamplePathList, RewritesEverySampleElement)
{
    CWaveMap map;
    // Entry 12 is the one that 12.varnell inside Piano.gig refers to below; its name, Snare, ends
    // up as the file name of the reference.
    map.Set(12, u"snare.wav", u"Snare", 12, u"");

    // Three kinds of element: a plain file whose name carries spelled-out quote and angle
    // brackets, a sample inside a bank, and one with no path at all. The first name decodes to
    // a"b<c>.wav, ten characters, hence the 010 in the result. The bank sample is stored with its
    // drive even though it shares C: with the instrument.
    CTextBuffer zone;
    zone.Append(u"<Z2_Zone index=\"0\" groupIdx=\"0\" version=\"0.80\">\r\n"
                u"<Sample>\r\n"
                u"<V name=\"file\" value=\"C:\\Out\\aISAQOTEbIsaTagcisaendtag.wav\"/>\r\n"
                u"\r\n"
                u"<V name=\"isVolatile\" value=\"no\"/>\r\n"
                u"<V name=\"purged\" value=\"no\"/>\r\n"
                u"</Sample>\r\n"
                u"<Sample>\r\n"
                u"<V name=\"file_ex\" value=\"C:\\Tmp\\Piano.gig\\12.varnell\"/>\r\n"
                u"</Sample>\r\n"
                u"<Sample>\r\n"
                u"<V name=\"other\" value=\"1\"/>\r\n"
                u"</Sample>\r\n"
                u"</Z2_Zone>\r\n");
    ConvertSamplePaths(map, zone, u"C:\\Out\\My Control File.zqi");
    // The line ends are part of the comparison: inside a rewritten <Sample> they are a bare \r and
    // the blank line is gone, while the text around the element keeps its \r\n.
    EXPECT_EQ(BufferToText(zone),
              u"<Z2_Zone index=\"0\" groupIdx=\"0\" version=\"0.80\">\r\n"
              u"<Sample>\r"
              u"<V name=\"file_ex2\" value=\"@F-0001010000a&quot;b&lt;c>.wav\" />\r"
              u"<V name=\"isVolatile\" value=\"no\" />\r"
              u"<V name=\"purged\" value=\"no\" />\r"
              u"</Sample>\r\r\n"
              u"<Sample>\r"
              u"<V name=\"file_ex2\" value=\"@v001Cd003Tmpg009Piano.gigd001sF00012005000Snare\" />\r"
              u"</Sample>\r\r\n"
              u"<Sample>\r"
              u"<V name=\"other\" value=\"1\" />\r"
              u"</Sample>\r\r\n"
              u"</Z2_Zone>\r\n");

    // Without a <Sample> nothing changes; an absent entry gives an empty name.
    CTextBuffer plain;
    plain.Append(u"<Z2_Zone>\r\n</Z2_Zone>\r\n");
    ConvertSamplePaths(map, plain, u"C:\\Out\\x.zqi");
    EXPECT_EQ(BufferToText(plain), u"<Z2_Zone>\r\n</Z2_Zone>\r\n");
    CTextBuffer absent;
    // Entry 7 is not in the map, so the name has length 000 and nothing follows it. The upper-case
    // extension is recognised as well.
    absent.Append(u"<Sample>\r\n<V name=\"file\" value=\"/t/R&B.gig/7.VARNELL\"/>\r\n</Sample>\r\n");
    ConvertSamplePaths(map, absent, u"/out/x.zqi");
    EXPECT_EQ(BufferToText(absent),
              u"<Sample>\r<V name=\"file_ex2\" value=\"@v000d001tg007R&amp;B.gigd001sF00007000000\" />\r</Sample>\r\r\n");
}

} // namespace
} // namespace morvex
