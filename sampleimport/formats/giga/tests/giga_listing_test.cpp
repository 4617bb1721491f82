// The GigaStudio listing through SubDirs, over small files laid out here:
// instruments with their region links, wave pools with cue tables, a split
// version-3 set and an articulation file.

#include "sampleimport/formats/giga/giga_listing.h"
#include "sampleimport/support/tests/listing_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {
namespace {

// Builds small RIFF images as strings, writes them to a temporary folder, lists them through
// SubDirs and compares the entries with the layout they came from. The byte helpers nest into
// chunks and lists, and build joins these into a file while it notes in the layout where each
// instrument and wave landed. Those notes are the expected offsets, so build has to run before a
// test reads them. It appends to them, so a layout is built once. The last test replaces the
// listing route for a moment and puts the old one back.
std::string le32(uint32_t v)
{
    return { char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF) };
}
std::string le16(uint32_t v) { return { char(v & 0xFF), char(v >> 8 & 0xFF) }; }
// Sizes are kept even, so that nothing is padded.
std::string chunk(const std::string& id, std::string data)
{
    // The zero is added before the size is taken, so it counts as data: a name "w1" with its
    // ending zero is 3 bytes and is stored as 4. A reader that adds up sizes without padding then
    // still lands on the next chunk.
    if (data.size() % 2 != 0)
        data.push_back('\0');
    return id + le32(static_cast<uint32_t>(data.size())) + data;
}
// The type is counted in the size, and the body starts 12 bytes after the start of the list. The
// position sums in build rely on this.
std::string list(const std::string& type, const std::string& body) { return chunk("LIST", type + body); }
std::string info(const std::string& name) { return list("INFO", chunk("INAM", name + std::string(1, '\0'))); }

struct GigaInstrument {
    std::string name;
    // A number indexes the cue table, not the list of waves, so extra cues shift it; -1 is a link
    // without a wave.
    std::vector<std::vector<int32_t>> regions; // wave-pool numbers per region
};

// What a file holds and where its parts landed.
struct GigaLayout {
    // Selects the slot count, 8 for version 3 and 5 otherwise, and with it the place of the wave
    // numbers in a region link. It also decides the cue width, unless fourByteCues is set.
    int version = 2;
    int32_t declaredInstruments = -1; // the count stated; -1: the real one
    std::vector<GigaInstrument> instruments;
    std::vector<std::string> waves;
    std::vector<uint32_t> extraCues; // cue offsets placed after the first wave's
    std::string extensionFile;       // "xfil": the pool lies there
    // When false, neither the cue table nor the pool is written, as in a .gig whose waves lie in
    // an extension file.
    bool poolHere = true;
    bool fourByteCues = false; // a version-3 cue table of offsets alone, as libgig writes it

    // Positions from the start of the file, filled in by build. The wave lengths include the list
    // header of each wave.
    std::vector<int64_t> instrumentAt;
    std::vector<int64_t> waveAt;
    std::vector<int64_t> waveBytes;
};

// A file that holds only a cue table and a wave pool (an extension file),
// or a whole .gig.
std::string build(GigaLayout& g, bool poolOnly = false)
{
    const int32_t slots = g.version == 3 ? 8 : 5;
    std::string top;
    if (!poolOnly) {
        const int32_t count = g.declaredInstruments < 0 ? int32_t(g.instruments.size()) : g.declaredInstruments;
        top += chunk("vers", le16(0) + le16(uint32_t(g.version)) + le32(0));
        top += chunk("colh", le32(uint32_t(count)));
        if (!g.extensionFile.empty()) {
            // The file name takes a fixed field of 128 bytes, filled up with zeros, with 16 more
            // zero bytes behind it.
            std::string name = g.extensionFile;
            name.resize(128, '\0');
            top += chunk("xfil", le32(1) + name + std::string(16, '\0'));
        }
        std::string instruments;
        std::vector<int64_t> within;
        for (const GigaInstrument& instrument : g.instruments) {
            std::string regions;
            for (const std::vector<int32_t>& links : instrument.regions) {
                // The bytes for the slots stay zero, but they must be there: the wave numbers
                // start behind the count and 8 bytes per slot, at 44 in the chunk data for five
                // slots and at 68 for eight.
                std::string link = le32(uint32_t(links.size())) + std::string(8 * size_t(slots), '\0');
                for (int32_t index : links)
                    link += le32(uint32_t(index));
                regions += list("rgn ", chunk("3lnk", link));
            }
            // Noted before the instrument is appended, so it is the start of that instrument
            // within the list body.
            within.push_back(int64_t(instruments.size()));
            instruments += list("ins ", info(instrument.name) +
                                            chunk("insh", le32(uint32_t(instrument.regions.size())) + le32(0) + le32(0)) +
                                            list("lrgn", regions));
        }
        // The 12 bytes are the RIFF header. This has to be taken before the list is added to top;
        // the further 12 added below step over the list's own header to its first instrument.
        const int64_t lins = 12 + int64_t(top.size());
        for (int64_t w : within)
            g.instrumentAt.push_back(lins + 12 + w);
        top += list("lins", instruments);
    }
    if (g.poolHere) {
        std::string waves;
        std::vector<uint32_t> cues;
        for (const std::string& name : g.waves) {
            // A cue is the distance of a wave from the first byte behind the pool's list header,
            // so it is taken before the wave is appended.
            cues.push_back(uint32_t(waves.size()));
            waves += list("wave", info(name) + chunk("data", std::string(6, '\x11')));
            g.waveBytes.push_back(int64_t(waves.size()) - cues.back());
        }
        // The extra cues go in as number 1 onwards and push the later waves up, which needs at
        // least one wave in the pool. For the piano and strings layout the cues become 0,
        // 0x7FFFFF00, 52 and 102, so "w1" is number 2 and "w2" number 3.
        cues.insert(cues.begin() + 1, g.extraCues.begin(), g.extraCues.end());
        std::string table = le32(0) + le32(uint32_t(cues.size()));
        for (uint32_t cue : cues)
            table += (g.version == 3 && !g.fourByteCues ? le32(0) : std::string()) + le32(cue);
        top += chunk("ptbl", table);
        // Taken after the cue table has been added and before the pool is: 12 bytes of RIFF
        // header, everything so far, and 12 bytes of the pool's list header.
        const int64_t base = 12 + int64_t(top.size()) + 12;
        // Wave 0 keeps cue 0, and a later wave w is found at w plus the number of extra cues. With
        // one extra cue, wave 1 takes its offset from cue 2.
        for (size_t w = 0; w < g.waves.size(); ++w)
            g.waveAt.push_back(base + cues[w == 0 ? 0 : w + g.extraCues.size()]);
        top += list("wvpl", waves);
    }
    // The size counts the four bytes of the form type "DLS " as well, but not the id or the size
    // field.
    return "RIFF" + le32(uint32_t(top.size() + 4)) + "DLS " + top;
}

GigaLayout pianoAndStrings()
{
    GigaLayout g;
    // The tab and the control character around "Piano" must not reach the entry's name. "Strings"
    // names cue 3 twice and has one empty link, to test that a wave is listed once and that -1 is
    // passed over.
    g.instruments = { { "\t Piano\x01", { { 0 } } }, { "Strings", { { 3, 0 }, { -1, 3 } } } };
    g.waves = { "w0  ", "w1", "w2" };
    g.extraCues = { 0x7FFFFF00u }; // a cue past the end of the file, number 1
    return g;
}

SamplerObjectList listGiga(const std::filesystem::path& file, int32_t type, int32_t offset = 0, uint8_t stop = 0)
{
    // The offset selects the instrument when one is to be opened. A stop of 0 lists everything;
    // with 1 an instrument gives only its first wave and a .gig gives a single probe entry.
    return test::listThroughSubDirs(file, type, { offset, 0, stop });
}

TEST(GigaListing, AFileListsItsInstrumentsThenEveryWaveOfItsPool)
{
    const zt::TempDir dir;
    GigaLayout g = pianoAndStrings();
    g.declaredInstruments = 7; // more than the list holds: the list's end ends the walk
    zt::writeFile(dir / "p.gig", build(g));
    const SamplerObjectList entries = listGiga(dir / "p.gig", kGigaGigFile);
    // Two instruments and three waves. The cue past the end of the file adds no entry.
    ASSERT_EQ(entries.size(), 5u);
    const std::string path = (dir / "p.gig").string();
    const struct {
        int32_t type;
        std::string name;
        int64_t offset;
        int64_t size;
        uint8_t convertible;
    } expected[] = {
        { kGigaInstrumentEntry, "Piano", g.instrumentAt[0], 0, 1 },
        { kGigaInstrumentEntry, "Strings", g.instrumentAt[1], 0, 1 },
        { kGigaWaveEntry, "w0", g.waveAt[0], g.waveBytes[0], 0 },
        { kGigaWaveEntry, "w1", g.waveAt[1], g.waveBytes[1], 0 },
        { kGigaWaveEntry, "w2", g.waveAt[2], g.waveBytes[2], 0 },
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        const CSamplerObject& e = *entries[i];
        EXPECT_EQ(e.typeCode, expected[i].type) << i;
        EXPECT_EQ(test::entryText(e.name), expected[i].name) << i;
        EXPECT_EQ(test::entryText(e.reference), expected[i].name) << i;
        EXPECT_EQ(test::entryText(e.path), path) << i;
        EXPECT_EQ(e.offset, expected[i].offset) << i;
        EXPECT_EQ(e.size, expected[i].size) << i;
        EXPECT_EQ(e.hasContent, 0) << i;
        EXPECT_EQ(e.isContainer, expected[i].convertible) << i;
        EXPECT_EQ(e.part, 0) << i;
        EXPECT_EQ(e.volume, 0) << i;
    }
}

TEST(GigaListing, AnInstrumentListsTheWavesItLinksOnceInPoolOrder)
{
    const zt::TempDir dir;
    GigaLayout g = pianoAndStrings();
    zt::writeFile(dir / "p.gig", build(g));
    // Links 3, 0, -1, 3: cue 3 is the third wave (cue 1 lies past the end).
    const SamplerObjectList strings = listGiga(dir / "p.gig", kGigaInstrumentEntry, int32_t(g.instrumentAt[1]));
    // The region links name cue 3 before cue 0, yet "w0" comes first: the order is that of the
    // pool, not of the links.
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(test::entryText(strings[0]->name), "w0");
    EXPECT_EQ(test::entryText(strings[1]->name), "w2");
    EXPECT_EQ(strings[1]->offset, g.waveAt[2]);
    EXPECT_EQ(strings[1]->typeCode, kGigaWaveEntry);

    // Two waves are linked, but with a stop of 1 the listing ends after the first.
    EXPECT_EQ(listGiga(dir / "p.gig", kGigaInstrumentEntry, int32_t(g.instrumentAt[1]), 1).size(), 1u);
    const SamplerObjectList piano = listGiga(dir / "p.gig", kGigaInstrumentEntry, int32_t(g.instrumentAt[0]));
    ASSERT_EQ(piano.size(), 1u);
    EXPECT_EQ(test::entryText(piano[0]->name), "w0");
    // Position 3 lies inside the RIFF header, so no instrument starts there and the list must be
    // empty.
    EXPECT_TRUE(listGiga(dir / "p.gig", kGigaInstrumentEntry, 3).empty()) << "no instrument there";
}

// Version-3 files come with cues of 8 bytes (file number and offset) or of
// the offset alone: both list every wave of the pool, and an instrument
// the waves it links.
TEST(GigaListing, AVersion3FileListsEveryWaveWhateverItsCueWidth)
{
    for (const bool fourByteCues : { false, true }) {
        SCOPED_TRACE(fourByteCues ? "4-byte cues" : "8-byte cues");
        const zt::TempDir dir;
        GigaLayout g = pianoAndStrings();
        g.version = 3;
        g.fourByteCues = fourByteCues;
        zt::writeFile(dir / "v3.gig", build(g));
        const SamplerObjectList entries = listGiga(dir / "v3.gig", kGigaGigFile);
        ASSERT_EQ(entries.size(), 5u);
        // The first two entries are the instruments, so wave w is entry w + 2. Reading cues at the
        // wrong width would take zero fields for offsets or join two offsets into one, and names
        // or positions would no longer match.
        for (size_t w = 0; w < 3; ++w) {
            EXPECT_EQ(entries[w + 2]->typeCode, kGigaWaveEntry) << w;
            EXPECT_EQ(test::entryText(entries[w + 2]->name), "w" + std::to_string(w)) << w;
            EXPECT_EQ(entries[w + 2]->offset, g.waveAt[w]) << w;
        }
        const SamplerObjectList strings = listGiga(dir / "v3.gig", kGigaInstrumentEntry, int32_t(g.instrumentAt[1]));
        ASSERT_EQ(strings.size(), 2u);
        EXPECT_EQ(test::entryText(strings[0]->name), "w0");
        EXPECT_EQ(test::entryText(strings[1]->name), "w2");
    }
}

TEST(GigaListing, AProbeAnswersWithoutOpeningTheFile)
{
    // The path does not exist, so one entry can come back only if the file is not needed. Its null
    // path and type 0 mark it as an answer that something may be inside, not as an object.
    const SamplerObjectList probe = listGiga("/nonexistent/none.gig", kGigaGigFile, 0, 1);
    ASSERT_EQ(probe.size(), 1u);
    EXPECT_EQ(probe[0]->path, nullptr);
    EXPECT_EQ(probe[0]->typeCode, 0);
    EXPECT_EQ(probe[0]->hasContent, 1);
    EXPECT_EQ(probe[0]->isContainer, 1);
    // The same path without the stop has to be read, which fails and gives an empty list.
    EXPECT_TRUE(listGiga("/nonexistent/none.gig", kGigaGigFile).empty());
}

TEST(GigaListing, ASplitSetTakesItsWavesFromTheExtensionFile)
{
    const zt::TempDir dir;
    GigaLayout gig;
    gig.version = 3;
    // Link 1 is the second wave of the other file's pool, "b", so the number must be looked up in
    // the extension file's cue table.
    gig.instruments = { { "Split", { { 1 } } } };
    gig.extensionFile = "set.gx01";
    gig.poolHere = false;
    zt::writeFile(dir / "set.gig", build(gig));
    GigaLayout pool;
    pool.version = 3;
    pool.waves = { "a", "b" };
    zt::writeFile(dir / "set.gx01", build(pool, true));

    const SamplerObjectList all = listGiga(dir / "set.gig", kGigaGigFile);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(test::entryText(all[0]->path), (dir / "set.gig").string());
    for (size_t w = 0; w < 2; ++w) {
        EXPECT_EQ(test::entryText(all[w + 1]->name), pool.waves[w]);
        EXPECT_EQ(test::entryText(all[w + 1]->path), (dir / "set.gx01").string());
        // The offset counts from the start of the extension file, so it is only right together
        // with that file's path.
        EXPECT_EQ(all[w + 1]->offset, pool.waveAt[w]);
    }
    const SamplerObjectList split = listGiga(dir / "set.gig", kGigaInstrumentEntry, int32_t(gig.instrumentAt[0]));
    ASSERT_EQ(split.size(), 1u);
    EXPECT_EQ(test::entryText(split[0]->name), "b");
    EXPECT_EQ(test::entryText(split[0]->path), (dir / "set.gx01").string());

    std::filesystem::remove(dir / "set.gx01");
    // A lost extension file costs only the waves; the instrument is read from the .gig and stays
    // listed.
    EXPECT_EQ(listGiga(dir / "set.gig", kGigaGigFile).size(), 1u) << "instruments without their pool";
}

TEST(GigaListing, AnArticulationFileListsThePoolOfItsGig)
{
    const zt::TempDir dir;
    GigaLayout g = pianoAndStrings();
    const std::string bytes = build(g);
    zt::writeFile(dir / "alone.art", bytes);
    // The content is a complete file with a pool, but without a .gig of the same name beside it
    // nothing is listed.
    EXPECT_TRUE(listGiga(dir / "alone.art", kGigaArticulationType).empty());

    zt::writeFile(dir / "b.art", bytes);
    zt::writeFile(dir / "b.gig", bytes);
    // Both files hold the same bytes, so only the paths show the source of an entry: instruments
    // come from the .art and waves from the .gig.
    const SamplerObjectList entries = listGiga(dir / "b.art", kGigaArticulationType);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(test::entryText(entries[0]->path), (dir / "b.art").string());
    EXPECT_EQ(test::entryText(entries[4]->path), (dir / "b.gig").string());
}

TEST(GigaListing, ATruncatedFileListsWhatItHolds)
{
    const zt::TempDir dir;
    GigaLayout g = pianoAndStrings();
    const std::string bytes = build(g);
    const struct {
        size_t cut;
        // The cuts follow from the layout: the name of "Strings" takes bytes 32 to 39 of its
        // instrument, so a cut at 12 loses it and one at 44 keeps it. Cutting 30 bytes off the end
        // leaves 20 of the last wave's 50, which is too few to reach its name.
        size_t instruments; // those whose name lies before the cut
    } cases[] = { { 0, 0 }, { 20, 0 }, { size_t(g.instrumentAt[1] + 4), 1 }, { size_t(g.instrumentAt[1] + 12), 1 },
                  { size_t(g.instrumentAt[1] + 44), 2 }, { bytes.size() - 30, 2 } };
    for (const auto& c : cases) {
        zt::writeFile(dir / "t.gig", bytes.substr(0, c.cut));
        const SamplerObjectList entries = listGiga(dir / "t.gig", kGigaGigFile);
        // Only an upper limit is checked for the total, as the number of waves depends on the cut;
        // the instruments are counted exactly.
        EXPECT_LE(entries.size(), 5u) << c.cut;
        size_t instruments = 0;
        for (const SamplerObjectPtr& e : entries) {
            EXPECT_LT(e->offset, int64_t(c.cut)) << c.cut;
            EXPECT_FALSE(test::entryText(e->name).empty()) << c.cut << ": a nameless entry can only fail to load";
            instruments += e->typeCode == kGigaInstrumentEntry ? 1 : 0;
        }
        EXPECT_EQ(instruments, c.instruments) << c.cut;
    }
}

SamplerObjectList twoBlanks(const ListingCall&)
{
    // Two entries are a result the real listing cannot give for an absent file, so the count shows
    // which function ran.
    SamplerObjectList list;
    list.push_back(NewSamplerObject());
    list.push_back(NewSamplerObject());
    return list;
}

TEST(GigaListing, ARouteInstalledBeforeTheSessionStays)
{
    const ListingFunction before = SetListing(ListingRoute::giga, twoBlanks);
    EXPECT_EQ(listGiga("/nonexistent/none.gig", kGigaGigFile).size(), 2u);
    // The route outlives the test, so the function that was set before has to go back or later
    // listings would get the two blanks.
    SetListing(ListingRoute::giga, before);
}

} // namespace
} // namespace morvex
