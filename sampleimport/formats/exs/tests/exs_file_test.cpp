// EXS24 files built from their byte layout: the object walk and layout, the
// zone velocity ranges, and the sample objects' file references in each
// folder form.

#include "sampleimport/formats/exs/exs_file.h"
#include "sampleimport/formats/exs/tests/exs_builder.h"
#include "sampleimport/support/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex {
namespace {

using test::ExsBuilder;

// A header counting `zones`, `groups` and one sample, then the objects.
ExsBuilder instrument(int zones, int zonePayload, int groups, int groupPayload, bool little = true)
{
    // The header object takes 84 + 40 = 124 bytes, so the first zone, or whatever follows when
    // there is none, starts at 124. It has to be appended first, because the counts are written
    // into bytes that must already exist.
    ExsBuilder exs(little);
    exs.object(0, 40, 40);
    exs.put32(88, static_cast<uint32_t>(zones));
    exs.put32(92, static_cast<uint32_t>(groups));
    exs.put32(96, 1);
    for (int z = 0; z < zones; ++z)
        exs.object(1, static_cast<uint32_t>(zonePayload), zonePayload);
    for (int g = 0; g < groups; ++g)
        exs.object(2, static_cast<uint32_t>(groupPayload), groupPayload);
    exs.object(3, 336, 336);
    return exs;
}

// Checks three things in turn: finding an object by index and kind, the record lengths and
// positions of the layout, and the velocity range worked out from zone and group.
TEST(ExsObjects, WalkLayoutAndVelocity)
{
    const ExsBuilder three = instrument(3, 100, 0, 0);
    const ByteArray file = three.array();
    const int32_t p = FindEXSObject(file, 0, 1);
    // The index counts from 0 within a kind. Zones of 84 + 100 = 184 bytes follow the header at
    // 124, so they start at 124, 308 and 492.
    EXPECT_EQ(p, 124);
    EXPECT_EQ(FindEXSObject(file, 1, 1), p + 184);
    EXPECT_EQ(FindEXSObject(file, 2, 1), p + 368);
    EXPECT_EQ(FindEXSObject(file, 0, 2), 0); // no groups counted
    // The sample comes after the three zones, at 124 + 552 = 676.
    EXPECT_EQ(FindEXSObject(file, 0, 3), p + 3 * 184);
    EXPECT_FALSE(FirstByteIsZero(file));

    // One layout is used for several calls, so every call has to set the fields again: groupLength
    // goes from 0 to 170 and longRecords from true to false.
    EXSLayout layout;
    GetEXSLayout(instrument(2, 116, 0, 0).array(), layout);
    EXPECT_EQ(layout.zoneLength, 200);
    EXPECT_EQ(layout.groupLength, 0);
    // Zones of 200 bytes count as long records when there are no groups; below, a group of 170
    // bytes is enough to turn that off.
    EXPECT_TRUE(layout.longRecords);
    EXPECT_FALSE(layout.bigEndian);
    GetEXSLayout(instrument(2, 116, 1, 86).array(), layout);
    EXPECT_EQ(layout.groupLength, 170);
    EXPECT_FALSE(layout.longRecords);
    EXPECT_EQ(layout.sampleLength, 420);
    EXPECT_FALSE(layout.longSamples);
    GetEXSLayout(instrument(1, 100, 1, 100, false).array(), layout);
    // Big-endian sizes lead to the same positions as in a little-endian file.
    EXPECT_TRUE(layout.bigEndian);
    EXPECT_EQ(layout.zonePos, 124);
    EXPECT_EQ(layout.groupPos, 124 + 184);

    ExsBuilder v = instrument(1, 100, 1, 100);
    const int32_t z = 124;
    const int32_t g = 124 + 184;
    ByteArray bytes = v.array();
    struct Case {
        uint8_t flags;
        int zoneLow, zoneHigh, groupLow, groupHigh;
        int32_t group, shift;
        int low, high;
    };
    // Without flag 8 the zone's own range is ignored, so the first case gives 0 to 127. The second
    // intersects 20-100 with the group's 40-127 to 40-100. In the third a shift of 5 raises the
    // group's high from 110 to 120 and leaves the low at 40. A low of 2 becomes 0, and the
    // reversed range 90-60 becomes 90-90.
    for (const Case& c : { Case { 0, 0, 0, 0, 0, 0, 10, 0, 127 }, Case { 8, 20, 100, 40, 127, g, 0, 40, 100 },
             Case { 0, 20, 100, 40, 110, g, 5, 40, 120 }, Case { 8, 2, 50, 0, 0, 0, 0, 0, 50 },
             Case { 8, 90, 60, 0, 0, 0, 0, 90, 90 } }) {
        bytes[z + 84] = c.flags;
        bytes[z + 93] = static_cast<uint8_t>(c.zoneLow);
        bytes[z + 94] = static_cast<uint8_t>(c.zoneHigh);
        bytes[g + 89] = static_cast<uint8_t>(c.groupLow);
        bytes[g + 90] = static_cast<uint8_t>(c.groupHigh);
        // Starts outside the velocity range, so a value that is not set fails the comparison.
        int32_t low = -1;
        int32_t high = -1;
        GetEXSVelocityRange(bytes, z, c.group, c.shift, low, high);
        EXPECT_EQ(low, c.low) << int(c.flags) << " " << c.zoneLow;
        EXPECT_EQ(high, c.high) << int(c.flags) << " " << c.zoneLow;
    }
}

// A sample object of payload size `size` (the field as stored) whose folder
// and names are given.
ByteArray sampleObject(bool little, const char* tag, uint32_t size, const std::string& folder,
                       const std::string& shortName, const std::string& longName, int64_t payload = 700)
{
    // The size field and the real payload are given separately, so an object can state 65872 bytes
    // while holding 784. Texts that would run past the end are left out by the builder, and the
    // zero fill ends those that are written.
    ExsBuilder exs(little, tag);
    exs.object(3, size, payload);
    exs.text(164, folder);
    exs.text(20, shortName);
    exs.text(420, longName);
    return exs.array();
}

TEST(ExsSampleFiles, NamesFoldersAndEmbeddedFiles)
{
    struct Case {
        bool little;
        const char* tag;
        uint32_t size;
        std::string folder;
        std::u16string path;
        std::u16string name;
    };
    // Sizes under the "JBOS" tag count by their low 15 bits: 65872 is 336, and 65873 is 337. A
    // payload of 336 ends at byte 420, where the long name starts, so the short name is used up to
    // 336 and the long one above it. A missing backslash is added to the folder, a colon path
    // becomes one below /Volumes, and ".." turns into "__".
    for (const Case& c : {
             Case { true, "JBOS", 65872, "C:\\Samples", u"C:\\Samples\\short", u"short" },
             Case { true, "JBOS", 65873, "C:\\Samples\\", u"C:\\Samples\\long name", u"long name" },
             Case { false, "SOBJ", 400, "/Users/me/Samples", u"/Users/me/Samples/long name", u"long name" },
             Case { true, "JBOS", 300, "Disk:Samples:Piano:", u"/Volumes/Disk/Samples/Piano/short", u"short" },
             Case { true, "JBOS", 300, "Disk:..:Piano:", u"/Volumes/Disk/__/Piano/short", u"short" },
         }) {
        std::u16string name;
        EXPECT_EQ(GetEXSSampleFileName(sampleObject(c.little, c.tag, c.size, c.folder, "short", "long name"), 0, name),
            c.path)
            << c.folder;
        EXPECT_EQ(name, c.name);
    }
    std::u16string name;
    // A slash in a stored name becomes a colon, since it would otherwise read as one more folder
    // in the resulting path.
    EXPECT_EQ(GetEXSSampleFileName(sampleObject(true, "JBOS", 300, "Disk:Samples:Piano:", "C4/D4", ""), 0, name),
        u"/Volumes/Disk/Samples/Piano/C4:D4");
    EXPECT_EQ(name, u"C4:D4");

    // Objects of more than 592 bytes carry the audio file.
    ByteArray slash = sampleObject(true, "JBOS", 600, "/Users/me", "short", "long name", 1200);
    // With this folder form the audio starts at 84 + 592 = 676. FORM sizes are big-endian: 0x3E8
    // is 1000, and 8 bytes for tag and size make 1008.
    slash.CopyMem(676, reinterpret_cast<const unsigned char*>("FORM\0\0\x03\xe8"), 8);
    EXPECT_EQ(GetEXSSampleFileName(slash, 0, name), u"INTERNAL;FORM;676;1008");
    EXPECT_EQ(name, u"long name");
    ByteArray drive = sampleObject(true, "JBOS", 600, "C:\\x", "short", "", 1200);
    // With a drive folder the audio starts at 420, where the long name would stand, so the name
    // comes from the short field. RIFF sizes are little-endian: 16 + 8 = 24.
    drive.CopyMem(420, reinterpret_cast<const unsigned char*>("RIFF\x10\0\0\0"), 8);
    EXPECT_EQ(GetEXSSampleFileName(drive, 0, name), u"INTERNAL;RIFF;420;24");
    EXPECT_EQ(name, u"short");
    // Cut short: nothing is read outside the array.
    ByteArray cut = sampleObject(true, "JBOS", 600, "/x", "", "", 100);
    // The object holds only 184 bytes, so position 676 lies outside it; the reference keeps its
    // four parts, with an empty tag and length 0.
    EXPECT_EQ(GetEXSSampleFileName(cut, 0, name), u"INTERNAL;;676;0");
}

TEST(ExsSampleFiles, FoldersWrittenBackInTheStoredForm)
{
    struct Case {
        std::string stored;
        std::u16string path;
        std::string folder;
    };
    // The form of the folder already stored decides how the new path is written, whatever form
    // that path has: a colon folder takes "Disk:Samples:", and a slash folder turns a colon path
    // into one below /Volumes.
    for (const Case& c : { Case { "Disk:Old:", u"/Volumes/Disk/Samples/C4", "Disk:Samples:" },
             Case { "C:\\Old\\", u"D:\\New\\C4", "D:\\New\\" }, Case { "/Old", u"Disk:Samples:C4", "/Volumes/Disk/Samples" },
             Case { "/Old", u"/Users/x/C4", "/Users/x/" } }) {
        ByteArray object = sampleObject(true, "JBOS", 700, c.stored, "old short", "old long");
        SetEXSSampleFileName(object, 0, c.path);
        std::u16string name;
        const std::string folder(reinterpret_cast<const char*>(object.data()) + 164);
        EXPECT_EQ(folder, c.folder) << c.stored;
        // The old name was longer, so this holds only if a zero is written right after the new
        // one.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(object.data()) + 20), "C4");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(object.data()) + 420), "C4"); // a large object
    }
}

TEST(ExsSampleFiles, LocationsWithTheSizeMask)
{
    // "J" at the tag: every kind's size is masked to 15 bits.
    ExsBuilder exs(true, "JBOS");
    // 0x10000 + 40 has bit 16 set, which the mask removes to leave 40. Unmasked, the first step
    // would already lead far beyond the end of the file.
    exs.object(0, 0x10000 + 40, 40);
    exs.put32(88, 2);
    exs.put32(92, 1);
    exs.put32(96, 1);
    exs.object(1, 0x8000 + 100, 100);
    exs.object(1, 0x8000 + 100, 100);
    exs.object(2, 50, 50);
    exs.object(3, 0x18000 + 336, 336);
    EXSLocations locations;
    EXPECT_EQ(LogEXSLocations(exs.array(), locations), 2);
    EXPECT_EQ(locations.ZoneLoc, 124);
    EXPECT_EQ(locations.GroupLoc, 124 + 2 * 184);
    EXPECT_EQ(locations.SampleLoc, 124 + 2 * 184 + 134);
    EXPECT_EQ(locations.ZoneAmt, 2);
    EXPECT_EQ(locations.ZoneLen, 184);
    // 84 + 50: this group's size has no high bits and passes the mask unchanged.
    EXPECT_EQ(locations.GroupLen, 134);
    EXPECT_EQ(locations.SampleLen, 420);
    // Judged by the masked size of 336, not by the raw field of 0x18000 + 336.
    EXPECT_EQ(locations.LargeSamples, 0);
}

} // namespace
} // namespace morvex
