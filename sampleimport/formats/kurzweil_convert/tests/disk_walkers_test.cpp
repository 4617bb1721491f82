// The recursive disk walkers over disk images made by independent tools
// (mkfs.fat and mtools for Kurzweil disks) or the readers' byte-layout
// builder (Ensoniq disks): the levels they mirror into the destinations,
// the converters they call and when they stop.

#include "sampleimport/formats/akai_convert/tests/akai_convert_support.h"
#include "sampleimport/formats/ensoniq/tests/ensoniq_builder.h"
#include "sampleimport/formats/hfs/tests/hfs_images.h"
#include "sampleimport/formats/kurzweil/tests/fat_images.h"
#include "sampleimport/formats/kurzweil/tests/kurzweil_builder.h"
#include "sampleimport/session/builtin_listings.h"
#include "sampleimport/session/disk_walkers.h"
#include "sampleimport/formats/kurzweil_convert/kurzweil_converter.h"
#include "sampleimport/formats/samplecell_convert/tests/sc_convert_builder.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/settings_file.h"

namespace morvex::test {
namespace {

// A Kurzweil object file of one program over one sample with words.
KurzweilBytes walkKurzweilFile(const std::string& program)
{
    // The three parts are tied together by number: the layer plays keymap 1, keymap 1 names sample
    // 200, and the sample is added under 200. Change one number and its partner has to follow, or
    // the program has no sample to play.
    KurzweilFileBuilder builder;
    KurzweilLayerSpec layer;
    layer.lowKey = 36;
    layer.highKey = 59;
    layer.firstKeymap = 1;
    builder.program(1, { layer }, program);
    builder.keymap(1, 200, 3, 2, kurzweilEntries(2, 0, 0));
    KurzweilSampleHeaderSpec header;
    header.pitchAdjust = 6000;
    header.secondAddress = 40;
    header.loopAddress = 10;
    // The sample takes the program's name plus "S", so the program UPRIGHT comes with a sample
    // file UPRIGHTS.wav that a test can look for.
    builder.sample(200, { header }, program + "S");
    // The highest address in the header is 40, so 41 words are needed for indexes 0 to 40.
    builder.setWords(std::vector<uint16_t>(41, 0x1234));
    return builder.build();
}

// Every call a converter double was given: its source and two folders.
struct WalkCall {
    // The strings are kept as UTF-8, so a test converts its own wide paths with WideToUtf8 before
    // comparing.
    std::string source, instruments, samples;
};
// The doubles are plain functions placed in the converter table and can't capture a fixture, so
// what they record has to live at namespace scope. It outlives a test: SetUp empties it, and a
// test that walks more than once with a double clears it between walks.
std::vector<WalkCall> walkCalls;
// The status every double returns. A test sets it to see how a walker reacts to it: some walkers
// go on after 1, others end.
int32_t walkAnswer = 2;

// A double writes no file and adds nothing to the results, so whatever appears on disk in a test
// using it comes from the walker. The parameter list has to match the table's slot exactly,
// because the address is assigned without a cast.
int32_t recordKurzweil(void*, std::u16string& source, int32_t&, int32_t&, int32_t&, const std::u16string& instruments,
    const std::u16string& samples, int32_t&, uint8_t&, CSamplerObject*, void*, CProgressContext&, CProgressInfo*&,
    CImportOptions*, SamplerObjectList&, uint8_t&)
{
    // The source is copied at the time of the call. It is a reference to the walker's own string,
    // which is back at the disk's path once the walk is over.
    walkCalls.push_back({ WideToUtf8(source), WideToUtf8(instruments), WideToUtf8(samples) });
    return walkAnswer;
}
int32_t recordRoland(void*, std::u16string& source, int32_t&, int32_t&, const std::u16string& instruments,
    const std::u16string& samples, int32_t&, uint8_t&, CSamplerObject*, void*, CProgressContext&, CProgressInfo*&,
    CImportOptions*, SamplerObjectList&, uint8_t&)
{
    walkCalls.push_back({ WideToUtf8(source), WideToUtf8(instruments), WideToUtf8(samples) });
    return walkAnswer;
}
// This slot, like the SampleCell one, takes no flag byte, no request and no trailing session byte,
// so the Kurzweil or Roland double would not fit it.
int32_t recordAkai(void*, std::u16string& source, int32_t&, int32_t&, const std::u16string& instruments,
    const std::u16string& samples, int32_t&, void*, CProgressContext&, CProgressInfo*&, CImportOptions*,
    SamplerObjectList&)
{
    walkCalls.push_back({ WideToUtf8(source), WideToUtf8(instruments), WideToUtf8(samples) });
    return walkAnswer;
}
int32_t recordEmu(void*, std::u16string& source, int32_t&, int32_t&, int32_t&, const std::u16string& instruments,
    const std::u16string& samples, int32_t&, uint8_t& flag, CSamplerObject*, void*, CProgressContext&,
    CProgressInfo*&, CImportOptions*, SamplerObjectList&, uint8_t&)
{
    // The flag byte is joined to the source behind a "#", so one comparison checks both: a source
    // "{disk}" called with flag 1 is recorded as "{disk}#1".
    walkCalls.push_back({ WideToUtf8(source) + "#" + std::to_string(flag), WideToUtf8(instruments),
        WideToUtf8(samples) });
    return walkAnswer;
}
// Where the Kurzweil slot has a flag byte and a request, this one has a ScratchList, so it needs a
// double of its own.
int32_t recordMpc(void*, std::u16string& source, int32_t&, int32_t&, int32_t&, const std::u16string& instruments,
    const std::u16string& samples, int32_t&, ScratchList&, void*, CProgressContext&, CProgressInfo*&,
    CImportOptions*, SamplerObjectList&, uint8_t&)
{
    walkCalls.push_back({ WideToUtf8(source), WideToUtf8(instruments), WideToUtf8(samples) });
    return walkAnswer;
}
int32_t recordEnsoniq(void*, std::u16string& source, int32_t&, int32_t&, const std::u16string& instruments,
    const std::u16string& samples, int32_t&, uint8_t&, CSamplerObject*, void*, CProgressContext&, CProgressInfo*&,
    CImportOptions*, SamplerObjectList&, uint8_t&)
{
    walkCalls.push_back({ WideToUtf8(source), WideToUtf8(instruments), WideToUtf8(samples) });
    return walkAnswer;
}
int32_t recordSampleCell(void*, std::u16string& source, int32_t&, int32_t&, const std::u16string& instruments,
    const std::u16string& samples, int32_t&, void*, CProgressContext&, CProgressInfo*&, CImportOptions*,
    SamplerObjectList&)
{
    walkCalls.push_back({ WideToUtf8(source), WideToUtf8(instruments), WideToUtf8(samples) });
    return walkAnswer;
}

// Adds the walkers' needs to the conversion fixture, which supplies the scratch folder, options,
// progress and results: the built-in listings, clean recording state, and builders for a Kurzweil
// and an Ensoniq disk.
class DiskWalkers : public AkaiConvertTest {
protected:
    void SetUp() override
    {
        AkaiConvertTest::SetUp();
        InstallBuiltInListings();
        walkCalls.clear();
        // A test that does not care about statuses gets 2, the answer on which every walker here
        // goes on.
        walkAnswer = 2;
    }
    void TearDown() override
    {
        // Tests swap single converters for doubles. TearDown also runs after a failed ASSERT, so
        // the real table is back before the next test, which may expect real files.
        SetConverters(BuiltInConverters());
        AkaiConvertTest::TearDown();
    }
    // Runs one of the two walkers over a whole disk and checks on the way that the source string
    // is restored and the started flag set. The caller judges the status.
    int32_t walk(bool kurzweil, const std::u16string& path, int32_t type, const std::string& name = "")
    {
        SamplerObjectPtr request = NewSamplerObject();
        request->path = DupWStr(path);
        request->name = DupWStr(Utf8ToWide(name));
        request->typeCode = type;
        // The walker gets a copy it may change, as it takes the string by reference and adds
        // levels to it. `path` stays untouched for the comparison afterwards.
        std::u16string source = path;
        // KurzweilToEXS answers 1 for any target but 271, so another value here would make the
        // walk fail for a reason no test is about.
        int32_t target = 271;
        // The flag starts at 0 so that the 1 expected below can only have been set by the walker.
        uint8_t started = 0, session = 1;
        // This choice compiles only while both walkers have the same signature. The S-550, Akai,
        // Emu and MPC walkers take no started flag and are therefore called directly in their
        // tests.
        const auto walker = kurzweil ? &KurzweilReCur : &EnsoniqReCur;
        const int32_t status = walker(nullptr, source, request.get(), akaiWide(dir / "out"),
            akaiWide(dir / "samples"), target, started, &options, nullptr, progress.context, progress.slots, results,
            session);
        EXPECT_EQ(source, path) << "every level of the source is undone";
        EXPECT_EQ(started, 1);
        return status;
    }
    std::u16string kurzweilDisk()
    {
        const fs::path image = dir / "kurz.img";
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and can't stand
        // in a function that returns a string.
        EXPECT_EQ(makeFatImage(image, {},
                      { fatCopy("BANK.KRZ", walkKurzweilFile("GRAND")), fatFolder("BANKS"),
                          fatCopy("BANKS/PIANO.KRZ", walkKurzweilFile("UPRIGHT")) }),
            "");
        // The OEM name the device recognition knows a Kurzweil CD by.
        patchFatImage(image, 3, { 'K', 'C', 'D', 'M' });
        // A disk source is the image's path in braces. Levels inside the disk follow the closing
        // brace, as in "{image}\BANK.krz\SECOND".
        return u"{" + akaiWide(image) + u"}";
    }
    std::u16string ensoniqDisk()
    {
        EnsoniqInstrumentBuilder instrument;
        EnsoniqLayerSpec layer;
        layer.play(1, 0, 87);
        instrument.layer(layer);
        EnsoniqWaveSpec wave;
        wave.number = 1;
        // Bytes 4 and 5 hold one number, high byte first: 2112 + 64 = 2176 = 0x0880, so byte 4 is
        // 0x08 and byte 5 is 0x80.
        wave.header = { { 4, uint8_t((2112 + 64) >> 8) }, { 5, uint8_t(2112 + 64) }, { 10, 'W' }, { 170, 60 },
            { 272, 1 } };
        for (int i = 240; i < 272; ++i)
            wave.header[i] = 0;
        // This has to come after the loop, which sets bytes 240 to 271 to zero and would wipe it.
        // Byte 272 lies just past the loop's end and keeps the 1 given above.
        wave.header[250] = 1;
        wave.data = EnsoniqBytes(400, 0x21);
        instrument.wave(wave);
        const EnsoniqBytes body = instrument.instrument();
        const int blocks = int(body.size() / 512);
        // The two copies of the instrument lie back to back from block 20. With 5 blocks each they
        // take blocks 20 to 24 and 25 to 29, within the 50 asked for here.
        EnsoniqDiskBuilder disk(40 + 2 * blocks);
        std::vector<int> first(static_cast<std::size_t>(blocks)), second(static_cast<std::size_t>(blocks));
        for (int i = 0; i < blocks; ++i)
            first[size_t(i)] = 20 + i, second[size_t(i)] = 20 + blocks + i;
        // The same body is placed twice, so PIANO and ORGAN differ only in name and position, and
        // a test can tell whether the walk got past the first.
        disk.place(body, first);
        disk.place(body, second);
        // The last argument has to agree with the block lists above: 20 for the first copy and 20
        // + blocks for the second.
        disk.entry(3, 1, 3, "PIANO", blocks, blocks, 20);
        disk.entry(3, 2, 3, "ORGAN", blocks, blocks, 20 + blocks);
        EnsoniqBytes bytes = disk.disk();
        // The disk's identification the device recognition reads.
        bytes[550] = 'I', bytes[551] = 'D', bytes[1052] = 'O', bytes[1053] = 'S';
        zt::writeFile(dir / "ens.img", std::string(bytes.begin(), bytes.end()));
        return u"{" + akaiWide(dir / "ens.img") + u"}";
    }
};

TEST_F(DiskWalkers, KurzweilDiskMirrorsItsFolders)
{
    // The shell chain is non-zero when either tool is missing, and the test is then skipped
    // instead of failing.
    if (std::system("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null") != 0)
        GTEST_SKIP() << "dosfstools and mtools are installed by tools/install-deps";
    const std::u16string disk = kurzweilDisk();
    options.folderPerInstrument = 1;
    ASSERT_EQ(walk(true, disk, 13), 2);
    // Each object file lands in its own sample folder under the mirrored level.
    EXPECT_TRUE(fs::exists(dir / "out" / "Kurzweil CD" / "BANK" / "GRAND.zqi"));
    EXPECT_TRUE(fs::exists(dir / "out" / "Kurzweil CD" / "BANKS" / "PIANO" / "UPRIGHT.zqi"));
    EXPECT_TRUE(fs::exists(dir / "samples" / "Kurzweil CD" / "BANKS" / "PIANO" / "UPRIGHTS.wav"));

    // A status of 1 does not stop the walk; 3 does.
    SetConverters([] {
        // Starting from the built-in table and replacing one slot leaves the walker itself real;
        // only the conversion is faked.
        ConverterTable table = BuiltInConverters();
        table.kurzweilToEXS = &recordKurzweil;
        return table;
    }());
    walkAnswer = 1;
    // Both object files are converted although the first answered 1, and the 1 is still what the
    // whole walk returns.
    EXPECT_EQ(walk(true, disk, 13), 1);
    EXPECT_EQ(walkCalls.size(), 2u);
    // Without this the second walk's single call would be counted on top of the two from the
    // first.
    walkCalls.clear();
    walkAnswer = 3;
    EXPECT_EQ(walk(true, disk, 13), 3);
    EXPECT_EQ(walkCalls.size(), 1u);
}

TEST_F(DiskWalkers, KurzweilProgramOnADiskAtItsLocation)
{
    if (std::system("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null") != 0)
        GTEST_SKIP() << "dosfstools and mtools are installed by tools/install-deps";
    // Two programs in one object file on the disk; the request names the
    // second at its position in the file.
    KurzweilFileBuilder builder;
    KurzweilLayerSpec layer;
    layer.lowKey = 36;
    layer.highKey = 59;
    layer.firstKeymap = 1;
    builder.program(1, { layer }, "FIRST");
    // The return value identifies the program object; the builder's object() later turns it into
    // the position in the file.
    const std::size_t second = builder.program(2, { layer }, "SECOND");
    builder.keymap(1, 200, 3, 2, kurzweilEntries(2, 0, 0));
    KurzweilSampleHeaderSpec header;
    header.pitchAdjust = 6000;
    header.secondAddress = 40;
    header.loopAddress = 10;
    builder.sample(200, { header }, "S");
    builder.setWords(std::vector<uint16_t>(41, 0x1234));
    const fs::path image = dir / "one.img";
    ASSERT_EQ(makeFatImage(image, {}, { fatCopy("BANK.KRZ", builder.build()) }), "");
    // The last level names the program, and the temporary copy is named after it: the test looks
    // for SECOND.krz, not BANK.krz. Which program is converted is decided by the location, not by
    // this name.
    std::u16string source = u"{" + akaiWide(image) + u"}\\BANK.krz\\SECOND";
    int32_t type = 212, block = 0, location = builder.object(second), target = 271;
    uint8_t bulk = 0, session = 1;
    ASSERT_EQ(KurzweilToEXS(nullptr, source, type, block, location, akaiWide(dir / "out"), akaiWide(dir / "samples"),
                  target, bulk, nullptr, nullptr, progress.context, progress.slots, &options, results, session),
        2);
    // One instrument only, although the file holds two programs: a location other than 0 leaves
    // FIRST out.
    ASSERT_EQ(made().closed.size(), 1u);
    EXPECT_EQ(made().closed[0].name, "SECOND");
    // The object file read is kept in the library's temporary folder.
    bool kept = false;
    // The whole install folder is searched, so the test does not depend on where below it the
    // temporary folder lies.
    for (const auto& file : fs::recursive_directory_iterator(dir / "install"))
        kept = kept || file.path().filename() == "SECOND.krz";
    EXPECT_TRUE(kept);
}

TEST_F(DiskWalkers, EnsoniqDiskAtItsRootAndStops)
{
    const std::u16string disk = ensoniqDisk();
    options.folderPerInstrument = 1;
    ASSERT_EQ(walk(false, disk, 12), 2);
    // The instrument in the walker's folder, its samples in a folder of
    // their own.
    EXPECT_TRUE(fs::exists(dir / "out" / "Ensoniq CD" / "PIANO.zqi"));
    EXPECT_TRUE(fs::exists(dir / "out" / "Ensoniq CD" / "ORGAN.zqi"));
    // Unlike a Kurzweil object file, an Ensoniq instrument gets no level of its own under "out"
    // even with folderPerInstrument set; only its samples do.
    EXPECT_FALSE(fs::exists(dir / "out" / "Ensoniq CD" / "PIANO" / "PIANO.zqi"));
    EXPECT_TRUE(fs::is_directory(dir / "samples" / "Ensoniq CD" / "PIANO"));

    SetConverters([] {
        ConverterTable table = BuiltInConverters();
        table.ensoniqToEXS = &recordEnsoniq;
        return table;
    }());
    // Here 1 already ends the walk, whereas the Kurzweil walker goes on after it. PIANO is tried
    // and ORGAN is never reached.
    walkAnswer = 1;
    EXPECT_EQ(walk(false, disk, 12), 1);
    ASSERT_EQ(walkCalls.size(), 1u) << "any status but 2 ends the walk";
    EXPECT_EQ(walkCalls[0].source, WideToUtf8(disk) + "\\PIANO");
}

TEST_F(DiskWalkers, ALinkedLevelIsNotEntered)
{
    const std::u16string disk = ensoniqDisk();
    fs::create_directories(dir / "elsewhere");
    // The link takes the very name under which the walker would make its level, so the walk meets
    // it where it expects a folder.
    fs::create_directory_symlink(dir / "elsewhere", dir / "out" / "Ensoniq CD");
    options.folderPerInstrument = 1;
    SetConverters([] {
        ConverterTable table = BuiltInConverters();
        table.ensoniqToEXS = &recordEnsoniq;
        return table;
    }());
    // Refusing the level is not a failure: the answer stays 2, no converter is called and nothing
    // lands behind the link.
    EXPECT_EQ(walk(false, disk, 12), 2);
    EXPECT_TRUE(walkCalls.empty());
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST_F(DiskWalkers, S550DiskIntoRolandCD)
{
    // An S-550 disk whose name block holds two names (one every 512 bytes).
    std::vector<uint8_t> image(140 * 512, 0);
    // Copies the characters alone. The rest of each block keeps the zeros the image was filled
    // with, which end the name.
    const auto put = [&](std::size_t at, const std::string& text) { std::copy(text.begin(), text.end(), image.begin() + long(at)); };
    put(2, "ROLAND S-550");
    put(126 * 512, "FIRST");
    put(126 * 512 + 512, "SECOND");
    zt::writeFile(dir / "s550.img", std::string(image.begin(), image.end()));
    const std::u16string disk = u"{" + akaiWide(dir / "s550.img") + u"}";
    SetConverters([] {
        ConverterTable table = BuiltInConverters();
        table.rolandToEXS = &recordRoland;
        return table;
    }());
    // The doubles answer 1, yet the walker is expected to return 2 below: it neither stops at this
    // status nor passes it on.
    walkAnswer = 1;
    SamplerObjectPtr request = NewSamplerObject();
    request->path = DupWStr(disk);
    request->typeCode = 26;
    std::u16string source = disk;
    int32_t target = 271;
    uint8_t session = 1;
    EXPECT_EQ(S550ReCur(nullptr, source, request.get(), akaiWide(dir / "out"), akaiWide(dir / "samples"), target,
                  &options, nullptr, progress.context, progress.slots, results, session),
        2);
    // A status of 1 does not stop the walk.
    ASSERT_GE(walkCalls.size(), 2u);
    EXPECT_EQ(walkCalls[0].source, WideToUtf8(disk) + "\\Patches\\FIRST");
    EXPECT_EQ(fs::path(walkCalls[0].instruments), dir / "out" / "Roland CD");
    EXPECT_EQ(fs::path(walkCalls[0].samples), dir / "samples" / "Roland CD");
    // The double creates nothing, so a folder found here could only be the walker's.
    EXPECT_FALSE(fs::exists(dir / "out" / "Roland CD")) << "the walker creates no folder itself";
    EXPECT_EQ(BuiltInConverters().s550ReCur, &S550ReCur);
    EXPECT_EQ(BuiltInConverters().kurzweilReCur, &KurzweilReCur);
    EXPECT_EQ(BuiltInConverters().ensoniqReCur, &EnsoniqReCur);
}

TEST_F(DiskWalkers, AkaiCdPartitionsAndWriteFlat)
{
    // Partition A is marked but holds no volume; B holds one.
    zt::writeFile(dir / "jobs.json", std::string(R"([{"kind": "disk", "out": "akai.img", "sizes": [128, 128],
        "partitions": {"0": {"volumes": []}, "1": {"volumes": [{"name": "VOL ONE", "kind": 3, "dir": 3}]}}}])"));
    // Standard error is joined to the output, so a failing script shows its message in the
    // assertion. This local `made` hides the fixture's made() for the rest of the test.
    const zt::CommandResult made = zt::runCommand("python3 '"
        + (zt::sourceDir() / "sampleimport/formats/akai/tests/data/akai_builder.py").string() + "' '"
        + (dir / "jobs.json").string() + "' 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::u16string disk = u"{" + akaiWide(dir / "akai.img") + u"}";
    SetConverters([] {
        ConverterTable table = BuiltInConverters();
        table.akaiToEXS = &recordAkai;
        return table;
    }());
    const fs::path ini = fs::path(WideToUtf8(AddPathSeparator(GetAppPath()))) / "morvex.ini";
    // The setting is matched by exact case: "yes" writes straight into the destination, while
    // "Yes" counts for no more than no setting and gives every level. "6" keeps the "Akai CD"
    // level and drops the partition and volume below it.
    const struct {
        const char* setting; // null: not set
        fs::path level;
    } cases[] = {
        { nullptr, fs::path("Akai CD") / "Partition B" / "VOL ONE" },
        { "yes", "" },
        { "Yes", fs::path("Akai CD") / "Partition B" / "VOL ONE" },
        { "6", "Akai CD" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(not set)");
        if (c.setting)
            zt::writeFile(ini, std::string("WriteFlat=") + c.setting + "\r\n");
        else
            fs::remove(ini);
        // The settings are reset after each change to the ini file, so that the walk sees this
        // case's value and not the previous one's.
        ResetSettingsForTests();
        walkCalls.clear();
        SamplerObjectPtr request = NewSamplerObject();
        request->path = DupWStr(disk);
        request->typeCode = 10;
        std::u16string source = disk;
        int32_t target = 271;
        uint8_t session = 1;
        EXPECT_EQ(AkaiReCur(nullptr, source, request.get(), akaiWide(dir / "out"), akaiWide(dir / "samples"), target,
                      &options, nullptr, progress.context, progress.slots, results, session),
            2);
        ASSERT_EQ(walkCalls.size(), 1u);
        // The empty level needs its own branch: appending an empty path adds a trailing separator,
        // and "out/" does not compare equal to "out".
        const auto below = [&](const char* folder) { return c.level.empty() ? dir / folder : dir / folder / c.level; };
        EXPECT_EQ(fs::path(walkCalls[0].instruments), below("out"));
        EXPECT_EQ(fs::path(walkCalls[0].samples), below("samples"));
        // Flattening touches the destinations only. The source names the partition and the volume
        // in every case.
        EXPECT_EQ(walkCalls[0].source, WideToUtf8(disk) + "\\Partition B\\VOL ONE");
    }
    fs::remove(ini);
    ResetSettingsForTests();
}

TEST_F(DiskWalkers, EmuCdOfOneOrTwoBanks)
{
    SetConverters([] {
        ConverterTable table = BuiltInConverters();
        // Both slots get the same double, so the test holds whichever of the two converters the
        // walker picks for a bank.
        table.eosToEXS = &recordEmu;
        table.esiToEXS = &recordEmu;
        return table;
    }());
    const std::string bank = R"({"eos": {"toc": true, "chunks": [{"tag": "E3S1", "number": 1, "name": "S", "frames": 3000}]}})";
    for (const int banks : { 1, 2 }) {
        SCOPED_TRACE(banks);
        // substr(1) drops the bank's opening brace, so its members continue the object begun here
        // and its closing brace ends it. The name holds a slash on purpose: taken literally,
        // "ONE/.." would lead back to the level above.
        std::string objects = R"({"name": "ONE/..", "blocks": [1], )" + bank.substr(1);
        if (banks == 2)
            objects += R"(, {"name": "TWO", "blocks": [2], )" + bank.substr(1);
        zt::writeFile(dir / "jobs.json", R"([{"kind": "disk", "out": "emu.img", "e": 0, "blocks": 4, "objects": [)"
                + objects + "]}]");
        const zt::CommandResult made = zt::runCommand("python3 '"
            + (zt::sourceDir() / "sampleimport/formats/emu/tests/data/emu_builder.py").string() + "' '"
            + (dir / "jobs.json").string() + "' 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::u16string disk = u"{" + akaiWide(dir / "emu.img") + u"}";
        walkCalls.clear();
        SamplerObjectPtr request = NewSamplerObject();
        request->path = DupWStr(disk);
        request->typeCode = 11;
        std::u16string source = disk;
        int32_t target = 271;
        uint8_t session = 1;
        EXPECT_EQ(EmuReCur(nullptr, source, request.get(), akaiWide(dir / "out"), akaiWide(dir / "samples"), target,
                      &options, nullptr, progress.context, progress.slots, results, session),
            2);
        ASSERT_EQ(walkCalls.size(), std::size_t(banks));
        if (banks == 1) {
            // A single bank gets no level of its own, neither in the destination nor in the
            // source, and the converter is called with flag 1.
            EXPECT_EQ(fs::path(walkCalls[0].instruments), dir / "out" / "Emu CD");
            EXPECT_EQ(walkCalls[0].source, WideToUtf8(disk) + "#1");
        } else {
            // Each bank in a sanitised level of its own.
            EXPECT_EQ(fs::path(walkCalls[0].instruments), dir / "out" / "Emu CD" / "ONE_..");
            // The first bank is checked by its instrument folder and the second by its sample
            // folder, so both destinations are covered.
            EXPECT_EQ(fs::path(walkCalls[1].samples), dir / "samples" / "Emu CD" / "TWO");
        }
    }
}

TEST_F(DiskWalkers, MpcPartitionAndItsPrograms)
{
    if (std::system("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null") != 0)
        GTEST_SKIP() << "dosfstools and mtools are installed by tools/install-deps";
    const fs::path image = dir / "mpc.img";
    ASSERT_EQ(makeFatImage(image, {},
                  { fatCopy("KIT.PGM", std::vector<uint8_t>(600, 7)), fatCopy("KICK.SND", std::vector<uint8_t>(600, 1)),
                      fatCopy("DRUMS.PGM", std::vector<uint8_t>(600, 7)) }),
        "");
    // The OEM name the device recognition knows an MPC disk by.
    patchFatImage(image, 3, { 'M', 'P', 'C', '2', '0', '0', '0' });
    const std::u16string disk = u"{" + akaiWide(image) + u"}";
    SetConverters([] {
        ConverterTable table = BuiltInConverters();
        table.mpcToEXS = &recordMpc;
        return table;
    }());
    // Both rounds expect the walker to return 2; only the number of calls shows that a 1 ended the
    // walk after the first program.
    for (const int32_t answer : { 2, 1 }) {
        SCOPED_TRACE(answer);
        walkAnswer = answer;
        walkCalls.clear();
        SamplerObjectPtr request = NewSamplerObject();
        request->path = DupWStr(disk);
        request->typeCode = 326;
        std::u16string source = disk;
        int32_t target = 271;
        uint8_t session = 1;
        EXPECT_EQ(MPCReCur(nullptr, source, request.get(), akaiWide(dir / "out"), akaiWide(dir / "samples"), target,
                      &options, nullptr, progress.context, progress.slots, results, session),
            2);
        // Programs only; a status other than 2 ends the walk.
        ASSERT_EQ(walkCalls.size(), answer == 2 ? 2u : 1u);
        EXPECT_EQ(fs::path(walkCalls[0].instruments), dir / "out" / "Partition A");
        // Only the disk and the separator after it are compared, which leaves open which of the
        // two programs comes first.
        EXPECT_EQ(walkCalls[0].source.substr(0, WideToUtf8(disk).size() + 1), WideToUtf8(disk) + "\\")
            << "the source gets no partition level";
        EXPECT_EQ(source, disk);
    }
    EXPECT_EQ(BuiltInConverters().mpcReCur, &MPCReCur);
    EXPECT_EQ(BuiltInConverters().emuReCur, &EmuReCur);
    EXPECT_EQ(BuiltInConverters().akaiReCur, &AkaiReCur);
}

TEST_F(DiskWalkers, MpcCdWithAPartitionTable)
{
    if (std::system("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null") != 0)
        GTEST_SKIP() << "dosfstools and mtools are installed by tools/install-deps";
    // A volume at block 64 behind block 0's partition table (at byte 64:
    // one start block every 4 bytes), whose first entry names block 1,
    // where no volume lies.
    const fs::path image = dir / "mpccd.img";
    ASSERT_EQ(makeFatImage(image, { 10200, 2, 64, "" },
                  { fatCopy("KIT.PGM", std::vector<uint8_t>(600, 7)), fatCopy("KICK.SND", std::vector<uint8_t>(600, 1)),
                      fatCopy("DRUMS.PGM", std::vector<uint8_t>(600, 7)) }),
        "");
    // Block 0 is no volume here, so it gets the name written by hand, at byte 3 as on a volume.
    patchFatImage(image, 0, { 0xEB, 0x3C, 0x90, 'M', 'P', 'C', '2', '0', '0', '0' });
    // The numbers are little-endian: entry 0 at byte 64 reads 1 and entry 1 at byte 68 reads 64.
    // The second has to agree with the block the volume was placed at.
    patchFatImage(image, 64, { 1, 0, 0, 0, 64, 0, 0, 0 });
    // The volume's first block starts at byte 64 * 512 = 32768, so its name goes to byte 32771.
    patchFatImage(image, 64 * 512 + 3, { 'M', 'P', 'C', '2', '0', '0', '0' });
    const std::u16string disk = u"{" + akaiWide(image) + u"}";
    SetConverters([] {
        ConverterTable table = BuiltInConverters();
        table.mpcToEXS = &recordMpc;
        return table;
    }());
    SamplerObjectPtr request = NewSamplerObject();
    request->path = DupWStr(disk);
    request->typeCode = 8;
    std::u16string source = disk;
    int32_t target = 271;
    uint8_t session = 1;
    EXPECT_EQ(MPCReCur(nullptr, source, request.get(), akaiWide(dir / "out"), akaiWide(dir / "samples"), target,
                  &options, nullptr, progress.context, progress.slots, results, session),
        2);
    // The empty first partition is skipped; the second keeps its letter.
    ASSERT_EQ(walkCalls.size(), 2u);
    for (const WalkCall& call : walkCalls) {
        EXPECT_EQ(fs::path(call.instruments), dir / "out" / "Akai MPC CD" / "Partition B");
        EXPECT_EQ(fs::path(call.samples), dir / "samples" / "Akai MPC CD" / "Partition B");
    }
    // With a partition table the source does carry the partition level, unlike the plain MPC disk
    // above. The volume is the table's second entry, hence B.
    EXPECT_EQ(walkCalls[0].source, WideToUtf8(disk) + "\\Partition B\\KIT.pgm");
    EXPECT_EQ(source, disk);
}

TEST_F(DiskWalkers, SampleCellDiskMirrorsItsFoldersAndPassesSamplesOver)
{
    // A mono AIFF of 500 frames, and two instruments playing it: one at the
    // root, one in a folder beside a sample file of its own.
    samplecell::ByteBuilder aiff;
    aiff.ascii("FORM");
    // The FORM size counts what follows it: 4 for "AIFF", 26 for COMM (8 + 18), 16 for the SSND
    // header with its offset and block size, and 1000 for 500 mono frames of 2 bytes. It is 1046
    // in all and has to change with the frame count.
    aiff.u32(4 + 26 + 16 + 1000);
    aiff.ascii("AIFF");
    aiff.ascii("COMM");
    // 18 bytes: channels (2), frames (4), bits (2) and the ten-byte sample rate written by the
    // loop below.
    aiff.u32(18);
    aiff.u16(1);
    aiff.u32(500);
    aiff.u16(16);
    for (const uint8_t b : { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 })
        aiff.u8(b);
    aiff.ascii("SSND");
    aiff.u32(8 + 1000);
    // 8 zero bytes for the offset and block size, then 1000 bytes of silence.
    aiff.zeros(1008);
    ScInstrumentSpec shape;
    shape.samples = { { "Tone", 2 } };
    shape.slots = { 0 };
    shape.keys = { { 108, { { 0, 0, -1, 60 } } } };
    // The folder step stands first because two of the files added below go into it.
    std::vector<HfsStep> steps = { hfsFolder(":Inst") };
    for (std::vector<HfsStep> more : { hfsFile(":Lead", scConvertInstrument(shape), "SCin"),
             hfsFile(":Inst:Bell", scConvertInstrument(shape), "SCin"), hfsFile(":Tone", aiff.bytes, "AIFF"),
             hfsFile(":Inst:Voice.wav", aiff.bytes, "WAVE") })
        steps.insert(steps.end(), more.begin(), more.end());
    ASSERT_EQ(makeHfsImage(dir / "mac.img", 1600, "Library", steps), "");
    const std::u16string disk = u"{" + akaiWide(dir / "mac.img") + u"}";
    // Does for SampleCell what the fixture's walk() does for the other two, with the same checks
    // on the source and the started flag.
    const auto walkMac = [&](const std::u16string& path, int32_t type) {
        SamplerObjectPtr request = NewSamplerObject();
        request->path = DupWStr(path);
        request->typeCode = type;
        std::u16string source = path;
        int32_t target = 271;
        uint8_t started = 0, session = 1;
        const int32_t status = SampleCellReCur(nullptr, source, request.get(), akaiWide(dir / "out"),
            akaiWide(dir / "samples"), target, started, &options, nullptr, progress.context, progress.slots, results,
            session);
        EXPECT_EQ(source, path);
        EXPECT_EQ(started, 1);
        return status;
    };

    // The real converter: "Mac HFS CD", the folder's level, then each
    // instrument's own folder.
    options.folderPerInstrument = 1;
    ASSERT_EQ(walkMac(disk, 15), 2);
    std::vector<std::pair<std::string, fs::path>> programs;
    // Instruments are gathered over all records, so the comparison does not depend on how many
    // writers the walk used. It does fix the order: Bell in the folder comes before Lead at the
    // root.
    for (const ConvertRecord& record : KeepingWriter::records)
        for (const ClosedInstrument& instrument : record.closed)
            programs.emplace_back(instrument.name, fs::path(instrument.folder).lexically_normal());
    EXPECT_EQ(programs,
        (std::vector<std::pair<std::string, fs::path>> { { "Bell", dir / "out" / "Mac HFS CD" / "Inst" / "Bell" },
            { "Lead", dir / "out" / "Mac HFS CD" / "Lead" } }));
    EXPECT_TRUE(fs::exists(dir / "samples" / "Mac HFS CD" / "Lead" / "Tone.wav"));

    // Sample files give no call and no failure; 1 does not stop the walk,
    // 3 does.
    SetConverters([] {
        ConverterTable table = BuiltInConverters();
        table.sampleCellToEXS = &recordSampleCell;
        return table;
    }());
    for (const int32_t answer : { 2, 1, 3 }) {
        SCOPED_TRACE(answer);
        walkAnswer = answer;
        walkCalls.clear();
        // The real conversion above left its results here. They have to go, or the check that the
        // walker adds none itself would fail.
        results.clear();
        // The status comes back unchanged even for 1, where both instruments were still visited.
        EXPECT_EQ(walkMac(disk, 15), answer);
        ASSERT_EQ(walkCalls.size(), answer == 3 ? 1u : 2u);
        EXPECT_EQ(walkCalls[0].source, WideToUtf8(disk) + "\\Inst\\Bell");
        EXPECT_EQ(fs::path(walkCalls[0].instruments), dir / "out" / "Mac HFS CD" / "Inst");
        EXPECT_TRUE(results.empty());
    }
    EXPECT_EQ(BuiltInConverters().sampleCellReCur, &SampleCellReCur);
}

} // namespace
} // namespace morvex::test
