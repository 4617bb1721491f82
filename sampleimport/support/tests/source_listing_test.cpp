/*
 * Checks how SubDirs answers a request: it hands it to one listing chosen by path and type code,
 * lists a folder on disk itself, or returns a fixed placeholder. A fake listing is installed for
 * every route, and each one records its call in the shared seen list and returns up to three
 * entries. Tests compare that record with the expected route and the returned list with the
 * expected entries. The route table and seen outlive a single test, so the fixture sets them up
 * and clears the routes again.
 */
#include "sampleimport/support/source_listing.h"

#include "sampleimport/support/text_helpers.h"

#include "file_test_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <utility>

#include <unistd.h>

namespace morvex {
namespace {

using test::u16;
using test::utf8;

// Keeps a null text apart from an empty one, and avoids building a string from a null pointer,
// which is undefined.
std::u16string listingTextOf(const char16_t* text) { return text ? std::u16string(text) : std::u16string(u"<null>"); }

// What a fake listing was given.
struct Seen {
    ListingRoute route;
    std::u16string device;
    int32_t family;
    bool instrumentsOnly;
    bool stopAfterFirst;
};
// Global because SetListing is given plain functions, which cannot carry a pointer to the running
// test.
std::vector<Seen> seen;

// A listing of three entries that tests the stop byte after each, as the
// container listings do.
template <ListingRoute route>
SamplerObjectList fakeListing(const ListingCall& call)
{
    // Recorded before any entry is made, so one call gives one record even if the loop stops
    // early.
    seen.push_back({ route, call.device, call.family, call.instrumentsOnly, call.stopAfterFirst });
    SamplerObjectList list;
    for (int32_t i = 0; i < 3; ++i) {
        SamplerObjectPtr entry = NewListingEntry(u"entry " + IntToStr(i), listingTextOf(call.request.path));
        entry->offset = i;
        // The entry is moved into the list before the result is tested, so the entry that ends the
        // listing is still part of it.
        if (AppendListingEntry(list, std::move(entry), call.stopAfterFirst))
            break;
    }
    return list;
}

// The route is a template argument and must be known at compile time, so a fold over an index
// sequence makes one fake per route instead of a loop.
template <std::size_t... routes>
void installFakes(std::index_sequence<routes...>)
{
    (SetListing(static_cast<ListingRoute>(routes), &fakeListing<static_cast<ListingRoute>(routes)>), ...);
}

// The fields an entry keeps from its initialisation unless its kind sets them.
void expectInitialLocationAndFlags(const CSamplerObject& entry)
{
    EXPECT_EQ(entry.part, 0);
    EXPECT_EQ(entry.volume, 0);
    EXPECT_EQ(entry.offset, 0);
    EXPECT_EQ(entry.spare, 0);
    EXPECT_EQ(entry.translate, 0);
    EXPECT_EQ(entry.hasContent, 1);
    EXPECT_EQ(entry.isContainer, 1);
    EXPECT_EQ(entry.listFlag, 0);
}

// Requests are built by the same function as listing entries: an entry that came out of one
// listing has the form of a request for the next.
SamplerObjectPtr request(const std::u16string& path, int32_t typeCode, const std::u16string& name = u"")
{
    SamplerObjectPtr record = NewListingEntry(name, path);
    record->typeCode = typeCode;
    return record;
}

class SourceListing : public ::testing::Test {
protected:
    // Covers every value below ListingRoute::count, which relies on the routes being numbered from
    // 0 without gaps and count coming last.
    SourceListing()
    {
        installFakes(std::make_index_sequence<static_cast<std::size_t>(ListingRoute::count)>());
        seen.clear();
    }
    ~SourceListing() override
    {
        // Takes the fakes out again, since the table is shared by all tests of the process.
        for (std::size_t r = 0; r < static_cast<std::size_t>(ListingRoute::count); ++r)
            SetListing(static_cast<ListingRoute>(r), nullptr);
    }
    // Creates missing parent folders and a file of size zero bytes, and returns its full path as
    // UTF-16.
    std::u16string write(const std::string& name, std::size_t size)
    {
        std::filesystem::create_directories((dir_ / name).parent_path());
        zt::writeFile(dir_ / name, std::vector<uint8_t>(size, 0));
        return u16(dir_ / name);
    }

    zt::TempDir dir_;
};

TEST_F(SourceListing, Routes)
{
    // Both images have 1536 bytes and differ only in the seven bytes at offset 128, so those alone
    // decide whether akai.iso is recognised and blank.iso is not.
    std::vector<uint8_t> akai(1536, 0);
    std::memcpy(akai.data() + 128, ";4@AENJ", 7);
    zt::writeFile(dir_ / "akai.iso", akai);
    const std::u16string akaiImage = u16(dir_ / "akai.iso");
    const std::u16string blankImage = write("blank.iso", 1536);
    const std::u16string file = u"/lib/source";

    using R = ListingRoute;
    // A number at the head of a path names a device as family times 64 plus drive: 644 is 10 * 64
    // + 4, and 1664 is 26 * 64. A path in braces names an image file, whose content gives the
    // family. For other paths the type code picks the route and is passed on as the family, with
    // an empty device. Type 306 comes before the device rule, so 644\x still goes to the E-mu
    // listing.
    const struct {
        std::u16string path;
        int32_t typeCode;
        std::optional<ListingRoute> route; // none: an empty list without a listing
        std::u16string device;
        int32_t family;
    } cases[] = {
        { u"644\\Partition A", 0, R::akai, u"644", 10 }, // family 10 on drive 4
        { u"640.000000\\", 0, R::akai, u"640.000000", 10 },
        { u"704", 0, R::emu, u"704", 11 },
        { u"768\\x", 0, R::ensoniq, u"768", 12 },
        { u"512", 0, R::mpc, u"512", 8 },
        { u"832", 0, R::kurzweilDisk, u"832", 13 },
        { u"896", 0, R::roland, u"896", 14 },
        { u"1664", 0, R::roland, u"1664", 26 },
        { u"960", 0, R::hfs, u"960", 15 },
        { u"576", 0, std::nullopt, u"", 0 }, // family 9: nothing lists it
        { u"{" + akaiImage + u"}\\Partition A", 0, R::akai, akaiImage, 10 },
        { u"{" + blankImage + u"}", 254, std::nullopt, u"", 0 }, // not recognised
        { u"{" + u16(dir_ / "missing.iso") + u"}", 0, std::nullopt, u"", 0 },
        { u"/lib/bank.em1", 306, R::emu, u"", 306 }, // the E-mu listing whatever the path
        { u"644\\x", 306, R::emu, u"", 306 },
        { file, 232, R::akai, u"", 232 },     { file, 208, R::akai, u"", 208 },
        { file, 35, R::akai, u"", 35 },       { file, 259, R::akai, u"", 259 },
        { file, 239, R::mpc, u"", 239 },      { file, 277, R::emuBank, u"", 277 },
        { file, 211, R::roland, u"", 211 },   { file, 237, R::roland, u"", 237 },
        { file, 264, R::roland, u"", 264 },   { file, 80, R::ensoniq, u"", 80 },
        { file, 193, R::ensoniq, u"", 193 },  { file, 220, R::souFile, u"", 220 },
        { file, 245, R::kurzweilFile, u"", 245 }, { file, 299, R::giga, u"", 299 },
        { file, 246, std::nullopt, u"", 0 },  { file, 244, R::soundFont, u"", 244 },
        { file, 249, R::exs, u"", 249 },      { file, 260, R::halion, u"", 260 },
        { file, 62, std::nullopt, u"", 0 },   { file, 278, R::nnxt, u"", 278 },
        { file, 297, R::plugData, u"", 297 }, { file, 222, R::eosBank, u"", 222 },
        { file, 292, R::machFive, u"", 292 }, { file, 351, R::unity, u"", 351 },
        { file, 279, R::motif, u"", 279 },    { file, 317, R::motif, u"", 317 },
        { file, 305, R::fantom, u"", 305 },   { file, 318, R::fantom, u"", 318 },
        { file, 216, R::triton, u"", 216 },   { file, 496, R::triton, u"", 496 },
        { file, 263, R::zorazidKit, u"", 263 }, { file, 364, R::zeroXSlices, u"", 364 },
        { file, 281, R::sampleList, u"", 281 }, { file, 221, R::drovane, u"", 221 },
        { file, 345, R::importDriver, u"", 345 }, { file, 467, R::importDriver, u"", 467 },
        { file, 0, std::nullopt, u"", 0 },    { file, 339, std::nullopt, u"", 0 },
    };
    const uint8_t one = 1;
    for (const auto& c : cases) {
        // Cleared for each case, or the count of one call below would include earlier rows.
        seen.clear();
        const SamplerObjectPtr r = request(c.path, c.typeCode);
        // The second argument arrives as instrumentsOnly and the third as the stop byte; both are
        // pointers that may be null.
        const SamplerObjectList list = SubDirs(*r, &one, nullptr, nullptr);
        const std::string what = utf8(c.path) + " " + std::to_string(c.typeCode);
        if (!c.route) {
            EXPECT_TRUE(list.empty()) << what;
            EXPECT_TRUE(seen.empty()) << what;
            continue;
        }
        // Must end the test when it fails, because the lines below read seen[0].
        ASSERT_EQ(seen.size(), 1u) << what;
        EXPECT_EQ(seen[0].route, *c.route) << what;
        EXPECT_EQ(seen[0].device, c.device) << what;
        EXPECT_EQ(seen[0].family, c.family) << what;
        EXPECT_TRUE(seen[0].instrumentsOnly) << what;
        EXPECT_FALSE(seen[0].stopAfterFirst) << what << ": a null stop byte reads as 0";
        EXPECT_EQ(list.size(), 3u) << what << ": the listing's own list is the result";
    }

    // Kept until after the table, which needs the giga route. Type 202 takes the same route as 299
    // there.
    SetListing(ListingRoute::giga, nullptr);
    EXPECT_TRUE(SubDirs(*request(file, 202), nullptr, nullptr, nullptr).empty()) << "a route not filled in";
}

TEST_F(SourceListing, StopByteAndPlaceholder)
{
    const uint8_t zero = 0;
    const uint8_t set = 1;
    const SamplerObjectPtr gig = request(u"/lib/piano.gig", 202);
    EXPECT_EQ(SubDirs(*gig, &zero, &zero, nullptr).size(), 3u);
    // The fake stops through the result of AppendListingEntry, so this covers both the passing of
    // the byte and the helper that acts on it.
    const SamplerObjectList one = SubDirs(*gig, &zero, &set, nullptr);
    ASSERT_EQ(one.size(), 1u) << "with the stop byte the listing ends after its first entry";
    EXPECT_EQ(listingTextOf(one[0]->name), u"entry 0");
    EXPECT_EQ(listingTextOf(one[0]->path), u"/lib/piano.gig");
    EXPECT_FALSE(seen.back().instrumentsOnly);
    EXPECT_TRUE(seen.back().stopAfterFirst);

    // These types give one blank entry instead of a listing. The request's name and path are not
    // copied into it: its three texts are null, not empty.
    for (int32_t type : { 271, 272, 333, 334, 301 }) {
        seen.clear();
        const SamplerObjectList list = SubDirs(*request(u"/lib/own.zqi", type, u"own"), &zero, &set, nullptr);
        ASSERT_EQ(list.size(), 1u) << type;
        const CSamplerObject& entry = *list[0];
        EXPECT_EQ(entry.path, nullptr);
        EXPECT_EQ(entry.name, nullptr);
        EXPECT_EQ(entry.reference, nullptr);
        EXPECT_EQ(entry.typeCode, 0);
        EXPECT_EQ(entry.size, 0);
        expectInitialLocationAndFlags(entry);
        EXPECT_TRUE(seen.empty());
    }
}

TEST_F(SourceListing, FolderListing)
{
    const std::u16string lib = u16(dir_ / "Lib");
    write("Lib/b.sf2", 1234);
    write("Lib/c.gig", 5);
    write("Lib/a.wav", 100);     // a single sample: not listed
    write("Lib/notes.xyz", 100); // an unknown type: not listed
    write("Lib/Sub/deep.sf2", 10); // below a sub-folder: not entered
    std::filesystem::create_directories(dir_ / "Lib" / "Folder.sf2");
    write("Lib/huge.sf2", 0);
    // 3 GiB is 3,221,225,472 bytes; cut to a signed 32-bit value it would read as -1,073,741,824.
    std::filesystem::resize_file(dir_ / "Lib" / "huge.sf2", 3ull << 30); // sparse: 3 GiB in a few blocks

    // The order is by name without regard to case, with folders among the files: Folder.sf2 stands
    // between c.gig and huge.sf2.
    const struct {
        std::u16string name;
        int32_t typeCode;
        int32_t size;
    } expected[] = {
        { u"b.sf2", 206, 1234 },
        { u"c.gig", 202, 5 },
        { u"Folder.sf2", 206, 0 },         // a folder keeps the type of its name
        { u"huge.sf2", 206, INT32_MAX },   // too large for 32 bits: the largest, not a wrapped size
        { u"Sub", 254, 0 },
    };
    const uint8_t set = 1;
    // A folder on disk is listed as one whatever type code the request carries, even 206. The
    // trailing slash of the third request is not doubled in the entry paths but stays in their
    // reference.
    const SamplerObjectPtr requests[] = {
        request(lib, 254),
        request(lib, 304),
        request(lib + u"/", 206, u"Fantom Card"),
    };
    for (const SamplerObjectPtr& r : requests) {
        const SamplerObjectList list = SubDirs(*r, &set, &set, nullptr);
        ASSERT_EQ(list.size(), std::size(expected)) << "the stop byte does not end a folder listing";
        for (std::size_t i = 0; i < list.size(); ++i) {
            const CSamplerObject& entry = *list[i];
            EXPECT_EQ(listingTextOf(entry.name), expected[i].name);
            EXPECT_EQ(listingTextOf(entry.path), lib + u"/" + expected[i].name);
            EXPECT_EQ(listingTextOf(entry.reference), listingTextOf(r->path)) << "the request's path";
            EXPECT_EQ(entry.typeCode, expected[i].typeCode) << utf8(expected[i].name);
            EXPECT_EQ(entry.size, expected[i].size) << utf8(expected[i].name);
            expectInitialLocationAndFlags(entry);
        }
    }
    EXPECT_TRUE(seen.empty()) << "folders are listed here";

    // The .WAV file shows that the extension is matched without regard to case.
    write("Samples/x.wav", 10);
    write("Samples/y.WAV", 10);
    write("Samples/z.aif", 10);
    std::filesystem::create_directories(dir_ / "Samples" / "More");
    const SamplerObjectList samples = SubDirs(*request(u16(dir_ / "Samples"), 254), nullptr, nullptr, nullptr);
    ASSERT_EQ(samples.size(), 1u) << "single samples are not listed, sub-folders are";
    EXPECT_EQ(listingTextOf(samples[0]->name), u"More");
}

TEST_F(SourceListing, GroupPathsAreFoldersOfTheCurrentFolder)
{
    // The current folder belongs to the whole process, so it is saved here and must be put back
    // before the test ends.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    // None of these names exists in the temporary folder yet, so each gives an empty list.
    for (const char16_t* group : { u"Desktop", u"My Computer", u"SCSI-ATAPI Drives", u"Virtual Drives", u"SMDI Devices" })
        EXPECT_TRUE(SubDirs(*request(group, 999), nullptr, nullptr, nullptr).empty()) << utf8(group);
    EXPECT_TRUE(seen.empty()) << "no group reaches a listing";

    write("My Computer/x.sf2", 3);
    const SamplerObjectList list = SubDirs(*request(u"My Computer", 0), nullptr, nullptr, nullptr);
    // Restored before the ASSERT below, which would leave the function on failure and skip it.
    std::filesystem::current_path(before);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(listingTextOf(list[0]->name), u"x.sf2");
    // The name is joined with a backslash here, while the slash-separated paths in FolderListing
    // are joined with a slash.
    EXPECT_EQ(listingTextOf(list[0]->path), u"My Computer\\x.sf2");
    EXPECT_EQ(list[0]->typeCode, 206);
    EXPECT_EQ(list[0]->size, 3);
}

} // namespace
} // namespace morvex
