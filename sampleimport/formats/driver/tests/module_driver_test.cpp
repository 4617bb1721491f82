// The import driver: listing and conversion routing with a recording double
// in every module slot, the argument form each entry receives, the writer
// slot, the conversion titles and the direct-conversion codes.

#include "sampleimport/formats/driver/conversion_titles.h"
#include "sampleimport/formats/driver/import_modules.h"
#include "sampleimport/formats/driver/module_driver.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/tests/assert_recorder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace morvex {
namespace {

// What the last entry called saw.
struct Call {
    // The name of the double that ran last. It is empty after a reset, which is how the tests see
    // that no module was called.
    std::string entry;
    // The argument form of a conversion double. Listing doubles leave it empty.
    std::string form;
    const CSamplerObject* request = nullptr;
    const uint8_t* stopFlag = nullptr;
    std::u16string source;
    // Stays -1 in the item and sample forms, whose entries have no such argument; they get the
    // request record instead.
    int32_t typeCode = -1;
    int32_t location = -1;
    std::u16string instrumentFolder;
    std::u16string sampleFolder;
    int32_t target = -1;
    CSampler** writer = nullptr;
    // Whether the slot was there and held null when the module was entered, noted before the
    // double puts a writer in it.
    bool writerEmpty = false;
    // Starts non-null because the tests pass a null spare. With a null default, the check would
    // pass even if nothing had been recorded.
    void* spare = reinterpret_cast<void*>(1);
    const CProgressContext* context = nullptr;
    CProgressInfo** slots = nullptr;
    const CImportOptions* options = nullptr;
    const SamplerObjectList* results = nullptr;
    const uint8_t* session = nullptr;
    void* owner = nullptr;
};
// The doubles are plain functions without state of their own, so they share these four variables
// with the tests. The fixture resets them before each of its tests.
Call lastCall;
// The status that the conversion doubles return, set by a test before it converts.
int32_t nextStatus = 2;
// When true, a double that receives a writer slot leaves a new CountedWriter in it.
bool leaveWriter = false;
int writersDestroyed = 0;

// A writer that counts its destruction; no slot is called by these tests.
class CountedWriter : public CSampler {
public:
    // The one member that matters here: the count shows whether the driver destroyed the writer
    // left in its slot, and how often.
    ~CountedWriter() override { ++writersDestroyed; }
    void SetTargetType(const int32_t*) override {}
    int32_t AddParameters(const std::u16string&, const std::u16string&, int32_t, StringVector&) override { return 1; }
    int32_t AddSample(CZantrelStruct&) override { return 1; }
    int32_t WriteFile(const std::u16string&, const std::u16string&, StringVector&) override { return 1; }
    int32_t AddWaveMap(const CWaveMap&) override { return 0; }
    int32_t AddWave(const std::u16string&, const std::u16string&, const std::u16string&) override { return 0; }
    int32_t GetCount() override { return 0; }
    void SetSamplesByIndex(const uint8_t*) override {}
    uint8_t GetSamplesByIndex() override { return 0; }
    void SetSourceFileType(const int32_t*) override {}
    uint8_t SetOptions(const CImportOptions*) override { return 0; }
};

// The name is a template argument so that each module slot gets a distinct function of the plain
// listing signature, with nowhere else to carry its name.
template <const char* Name>
SamplerObjectList fakeListing(const CSamplerObject& request, const uint8_t* stopFlag)
{
    lastCall = {};
    lastCall.entry = Name;
    lastCall.request = &request;
    lastCall.stopFlag = stopFlag;
    // One entry is enough to tell a module's list from the empty list that the driver gives for an
    // unrouted code.
    SamplerObjectList list;
    // Widens the name character by character, which is right as long as the names are plain ASCII.
    list.push_back(NewListingEntry(std::u16string(Name, Name + std::char_traits<char>::length(Name)), u"x"));
    return list;
}

// Records what the four conversion forms have in common. It clears the record first, so arguments
// that a form lacks keep their defaults; a double must therefore call it before it stores anything
// of its own. The references are kept as addresses, so a test can tell the caller's object from an
// equal copy.
void recordCommon(const char* name, const char* form, void* owner, const std::u16string& source, int32_t target,
                  void* spare, CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                  SamplerObjectList& results, uint8_t& session)
{
    lastCall = {};
    lastCall.entry = name;
    lastCall.form = form;
    lastCall.owner = owner;
    lastCall.source = source;
    lastCall.target = target;
    lastCall.spare = spare;
    lastCall.context = &context;
    lastCall.slots = &slots;
    lastCall.options = options;
    lastCall.results = &results;
    lastCall.session = &session;
}

// Looks at the writer slot and, when a test asks for it, fills it. The look must come first, or
// the slot would be seen as filled by the double itself.
void useWriter(CSampler** writer)
{
    lastCall.writer = writer;
    lastCall.writerEmpty = writer != nullptr && *writer == nullptr;
    // The new writer is left to the driver; no test deletes it, so writersDestroyed can reach 1
    // only through the driver.
    if (leaveWriter && writer != nullptr)
        *writer = new CountedWriter;
}

// The form without a request record or writer slot: code, location and both folders arrive as
// separate arguments.
template <const char* Name>
int32_t fakeStandard(void* owner, std::u16string& source, int32_t& typeCode, int32_t& location,
                     const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                     void* spare, CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                     SamplerObjectList& results, uint8_t& session)
{
    recordCommon(Name, "standard", owner, source, target, spare, context, slots, options, results, session);
    lastCall.typeCode = typeCode;
    lastCall.location = location;
    lastCall.instrumentFolder = instrumentFolder;
    lastCall.sampleFolder = sampleFolder;
    return nextStatus;
}

// The standard form plus a writer slot, which sits between the target and the spare argument.
template <const char* Name>
int32_t fakeWriterSlot(void* owner, std::u16string& source, int32_t& typeCode, int32_t& location,
                       const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                       CSampler** writer, void* spare, CProgressContext& context, CProgressInfo*& slots,
                       CImportOptions* options, SamplerObjectList& results, uint8_t& session)
{
    recordCommon(Name, "writer slot", owner, source, target, spare, context, slots, options, results, session);
    lastCall.typeCode = typeCode;
    lastCall.location = location;
    lastCall.instrumentFolder = instrumentFolder;
    lastCall.sampleFolder = sampleFolder;
    useWriter(writer);
    return nextStatus;
}

// The form that gets the whole request record in place of a separate code and location, together
// with both folders and a writer slot.
template <const char* Name>
int32_t fakeItem(void* owner, std::u16string& source, CSamplerObject* request, const std::u16string& instrumentFolder,
                 const std::u16string& sampleFolder, int32_t& target, CSampler** writer, void* spare,
                 CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                 SamplerObjectList& results, uint8_t& session)
{
    recordCommon(Name, "item", owner, source, target, spare, context, slots, options, results, session);
    lastCall.request = request;
    lastCall.instrumentFolder = instrumentFolder;
    lastCall.sampleFolder = sampleFolder;
    useWriter(writer);
    return nextStatus;
}

// The shortest form: the request record, but no folders and no writer slot. The options come
// before the spare argument here, so recordCommon is given them in a different order from the
// parameters.
template <const char* Name>
int32_t fakeSample(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                   CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                   SamplerObjectList& results, uint8_t& session)
{
    recordCommon(Name, "sample", owner, source, target, spare, context, slots, options, results, session);
    lastCall.request = request;
    return nextStatus;
}

// Named arrays with static storage, because a string literal cannot be a template argument. The
// same arrays serve as the expected names in the test tables.
constexpr char kSFZList[] = "SubDirs_SFZ", kASRXList[] = "SubDirs_ASRX", kDR008List[] = "SubDirs_DR008",
               kYamahaList[] = "SubDirs_Yamaha", kUnityList[] = "SubDirs_Unity",
               kVSamplerList[] = "SubDirs_VSampler", kMPCList[] = "SubDirs_MPC5000",
               kDrumagogList[] = "SubDirs_Drumagog", kMotifList[] = "SubDirs_Motif",
               kFantomList[] = "SubDirs_Fantom", kTritonList[] = "SubDirs_Triton", kFusionList[] = "SubDirs_Fusion";
constexpr char kSFZ[] = "SFZToEXS", kDR008[] = "DR008ToEXS", kASRX[] = "ASRXToEXS", kYamaha[] = "YamahaToEXS",
               kVSampler[] = "VSamplerToEXS", kUnity[] = "UnityToEXS", kUnityWAV[] = "UnityWAVToEXS",
               kDrumagog[] = "DrumagogToEXS", kMPC[] = "MPC5000ToEXS", kMotif[] = "MotifToEXS",
               kFantom[] = "FantomToEXS", kTriton[] = "TritonToEXS", kFusion[] = "FusionToEXS";

// Fills the module slots with doubles whose signatures match the slot types, so a module given the
// wrong argument form does not compile.
ImportModules fakeModules()
{
    ImportModules m;
    m.subDirsSFZ = fakeListing<kSFZList>;
    m.subDirsASRX = fakeListing<kASRXList>;
    m.subDirsDR008 = fakeListing<kDR008List>;
    m.subDirsYamaha = fakeListing<kYamahaList>;
    m.subDirsUnity = fakeListing<kUnityList>;
    m.subDirsVSampler = fakeListing<kVSamplerList>;
    m.subDirsMPC5000 = fakeListing<kMPCList>;
    m.subDirsDrumagog = fakeListing<kDrumagogList>;
    m.subDirsMotif = fakeListing<kMotifList>;
    m.subDirsFantom = fakeListing<kFantomList>;
    m.subDirsTriton = fakeListing<kTritonList>;
    m.subDirsFusion = fakeListing<kFusionList>;
    m.sfzToEXS = fakeStandard<kSFZ>;
    m.dr008ToEXS = fakeStandard<kDR008>;
    m.asrxToEXS = fakeStandard<kASRX>;
    m.yamahaToEXS = fakeStandard<kYamaha>;
    m.vsamplerToEXS = fakeStandard<kVSampler>;
    m.unityToEXS = fakeStandard<kUnity>;
    // The one slot of the sample form; code 370 leads to it.
    m.unityWAVToEXS = fakeSample<kUnityWAV>;
    m.drumagogToEXS = fakeWriterSlot<kDrumagog>;
    m.mpc5000ToEXS = fakeWriterSlot<kMPC>;
    m.motifToEXS = fakeItem<kMotif>;
    m.fantomToEXS = fakeItem<kFantom>;
    m.tritonToEXS = fakeItem<kTriton>;
    m.fusionToEXS = fakeItem<kFusion>;
    return m;
}

// Puts the doubles in place of the real modules for the length of a test and clears the installed
// driver, so that the session's entry points reach the doubles through the library's own driver.
class ModuleDriver : public ::testing::Test {
protected:
    // Both setters return what was installed before, and the destructor needs those values to put
    // the process-wide settings back.
    ModuleDriver() : previous_(SetImportModules(fakeModules())), previousDriver_(SetImportDriver(nullptr))
    {
        lastCall = {};
        nextStatus = 2;
        leaveWriter = false;
        writersDestroyed = 0;
    }
    // Runs after failed expectations too, so a failing test does not leave its doubles behind for
    // the next one.
    ~ModuleDriver() override
    {
        SetImportModules(previous_);
        SetImportDriver(previousDriver_);
    }

    // A conversion of `code` through the session's entry point; the status.
    int32_t convert(int32_t code)
    {
        // Cleared for each conversion, so an empty entry afterwards means that this code called no
        // module.
        lastCall = {};
        request_.typeCode = code;
        // An arbitrary location that differs from the -1 default and from the codes used, so a
        // mixed-up argument shows.
        request_.offset = 77;
        int32_t typeCode = code;
        int32_t location = request_.offset;
        int32_t target = kTargetInstrument;
        // The entry point takes the address of the options pointer, while the modules take the
        // pointer itself. The tests expect &options_ at the module, which proves that one level
        // was removed.
        return SendToImportDriver(owner_, &request_, source_, typeCode, location, instruments_, samples_, target,
                                  nullptr, context_, slots_, &optionsPointer_, results_, session_);
    }

    ImportModules previous_;
    ImportDriver* previousDriver_;
    // Set up by InitSamplerObject inside a lambda, so the record is ready before any test body
    // runs.
    CSamplerObject request_ = [] {
        CSamplerObject r;
        InitSamplerObject(r);
        return r;
    }();
    // A made-up address that is compared but not dereferenced; it shows that the owner is passed
    // through unchanged.
    void* owner_ = reinterpret_cast<void*>(0x5eed);
    std::u16string source_ = u"/src/kit.file";
    std::u16string instruments_ = u"/out/inst";
    std::u16string samples_ = u"/out/samples";
    CProgressContext context_ {};
    CProgressInfo* slots_ = nullptr;
    CImportOptions options_ {};
    // The second level of indirection that the session's entry point asks for.
    CImportOptions* optionsPointer_ = &options_;
    SamplerObjectList results_;
    uint8_t session_ = 1;
};

// Listing and conversion do not route alike, hence the separate tables. Codes 268, 347, 463 and
// 466 list nothing here although their conversion reaches a module, while 381, 386 and 387 list
// through the Fusion module although their conversion is not handled.
TEST_F(ModuleDriver, ListingRoutesEachCodeToItsModule)
{
    const struct {
        int32_t code;
        const char* entry; // empty: the driver's empty list
    } kCases[] = {
        { 345, kSFZList },     { 220, kASRXList },     { 285, kDR008List },    { 236, kYamahaList },
        { 275, kUnityList },   { 290, kUnityList },    { 351, kUnityList },    { 267, kVSamplerList },
        { 467, kMPCList },     { 468, kMPCList },      { 473, kDrumagogList }, { 279, kMotifList },
        { 310, kMotifList },   { 507, kMotifList },    { 305, kFantomList },   { 318, kFantomList },
        { 325, kFantomList },  { 457, kFantomList },   { 462, kFantomList },   { 215, kTritonList },
        { 216, kTritonList },  { 331, kTritonList },   { 496, kTritonList },   { 372, kFusionList },
        { 373, kFusionList },  { 381, kFusionList },   { 386, kFusionList },   { 387, kFusionList },
        { 347, "" },           { 463, "" },            { 464, "" },            { 465, "" },
        { 466, "" },           { 268, "" },            { 374, "" },            { 0, "" },
        { 198, "" },           { 206, "" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.code);
        // Without this reset, a code that calls no module would still show the entry of the case
        // before it.
        lastCall = {};
        request_.typeCode = c.code;
        const uint8_t stop = 1;
        const SamplerObjectList list = ListImportItems(request_, &stop);
        EXPECT_EQ(lastCall.entry, c.entry);
        if (*c.entry == '\0') {
            EXPECT_TRUE(list.empty());
        } else {
            EXPECT_EQ(list.size(), 1u);
            // Compares addresses: the module must get the caller's own request and stop flag, not
            // copies.
            EXPECT_EQ(lastCall.request, &request_);
            EXPECT_EQ(lastCall.stopFlag, &stop);
        }
    }
}

// Checks the listing from the outer end: SubDirs must find the import driver's route by the
// file-type code and come out at the same double as a direct listing.
TEST_F(ModuleDriver, SourceListingReachesTheDriverThroughItsRoute)
{
    // Empties the route, so that the install call below has something to fill, and keeps the
    // former listing for the end of the test.
    const ListingFunction previous = SetListing(ListingRoute::importDriver, nullptr);
    InstallImportDriverListing();
    request_.typeCode = 345;
    SetItemNameAndPath(request_, u"a.sfz", u"/lib/a.sfz");
    const uint8_t stop = 0;
    const SamplerObjectList list = SubDirs(request_, nullptr, &stop, nullptr);
    EXPECT_EQ(lastCall.entry, kSFZList);
    EXPECT_EQ(list.size(), 1u);
    ClearSamplerObject(request_);

    // A listing a test installed stays.
    SetListing(ListingRoute::importDriver, [](const ListingCall&) { return SamplerObjectList {}; });
    // Called again with the route taken. The lambda does not touch lastCall, so an empty entry
    // below proves that it answered and was not replaced.
    InstallImportDriverListing();
    lastCall = {};
    EXPECT_TRUE(SubDirs(request_, nullptr, &stop, nullptr).empty());
    EXPECT_EQ(lastCall.entry, "");
    // The fixture does not restore the listing routes, so this test has to do it.
    SetListing(ListingRoute::importDriver, previous);
}

// Each row names the module and the argument form for a code. Neighbouring codes can part ways:
// 494 and 495 go to Fantom, but 496 goes to Triton.
TEST_F(ModuleDriver, ConversionRoutesEachCodeInItsArgumentForm)
{
    const struct {
        int32_t code;
        const char* entry;
        const char* form;
    } kCases[] = {
        { 345, kSFZ, "standard" },     { 285, kDR008, "standard" },      { 220, kASRX, "standard" },
        { 236, kYamaha, "standard" },  { 267, kVSampler, "standard" },   { 268, kVSampler, "standard" },
        { 275, kUnity, "standard" },   { 290, kUnity, "standard" },      { 351, kUnity, "standard" },
        { 370, kUnityWAV, "sample" },  { 473, kDrumagog, "writer slot" }, { 467, kMPC, "writer slot" },
        { 468, kMPC, "writer slot" },  { 279, kMotif, "item" },          { 508, kMotif, "item" },
        { 450, kMotif, "item" },       { 470, kMotif, "item" },          { 505, kMotif, "item" },
        { 305, kFantom, "item" },      { 347, kFantom, "item" },         { 463, kFantom, "item" },
        { 466, kFantom, "item" },      { 494, kFantom, "item" },         { 215, kTriton, "item" },
        { 496, kTriton, "item" },      { 452, kTriton, "item" },         { 372, kFusion, "item" },
        { 373, kFusion, "item" },      { 495, kFantom, "item" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.code);
        // Varies the status by parity, 1 for code 345 and 2 for code 268, so a driver that
        // returned a constant instead of the module's answer would fail.
        nextStatus = c.code % 2 == 0 ? 2 : 1;
        EXPECT_EQ(convert(c.code), nextStatus);
        EXPECT_EQ(lastCall.entry, c.entry);
        EXPECT_EQ(lastCall.form, c.form);
        // What every form passes: owner, source, target, spare, progress,
        // the options record itself, the result list and the session flag.
        EXPECT_EQ(lastCall.owner, owner_);
        EXPECT_EQ(lastCall.source, source_);
        EXPECT_EQ(lastCall.target, kTargetInstrument);
        EXPECT_EQ(lastCall.spare, nullptr);
        EXPECT_EQ(lastCall.context, &context_);
        EXPECT_EQ(lastCall.slots, &slots_);
        EXPECT_EQ(lastCall.options, &options_);
        EXPECT_EQ(lastCall.results, &results_);
        EXPECT_EQ(lastCall.session, &session_);
        const std::string form = c.form;
        // These two forms take the code and location as arguments; 77 is the offset that convert()
        // put in the request.
        if (form == "standard" || form == "writer slot") {
            EXPECT_EQ(lastCall.typeCode, c.code);
            EXPECT_EQ(lastCall.location, 77);
        }
        // The sample form has no folder arguments, so its recorded folders stay empty and are not
        // compared.
        if (form != "sample") {
            EXPECT_EQ(lastCall.instrumentFolder, instruments_);
            EXPECT_EQ(lastCall.sampleFolder, samples_);
        }
        if (form == "item" || form == "sample") {
            EXPECT_EQ(lastCall.request, &request_);
        }
        // Only these two forms have a writer slot, and the module must find it empty.
        if (form == "item" || form == "writer slot") {
            EXPECT_TRUE(lastCall.writerEmpty);
        }
    }
}

// Code 374 belongs here although it has a Fusion title, and so do 381, 386 and 387, which can be
// listed. A title or a listing does not imply a conversion.
TEST_F(ModuleDriver, CodesNoModuleTakesGiveNotHandledWithOneReport)
{
    for (const int32_t code : { 0, 374, 381, 386, 387, 198, 206, 600 }) {
        SCOPED_TRACE(code);
        // A new recorder for each code, so that the count of 1 belongs to this code alone.
        test::AssertRecorder asserts;
        EXPECT_EQ(convert(code), kStatusNotHandled);
        EXPECT_EQ(lastCall.entry, "");
        EXPECT_EQ(asserts.count("SendToImportDriver"), 1u);
    }
    // A module this build lacks is a code no module takes.
    ImportModules without = fakeModules();
    // Code 345 reaches this slot in the routing test, so the null slot is the only reason for the
    // refusal here.
    without.sfzToEXS = nullptr;
    // The fixture's destructor puts the earlier table back, so this replacement needs no undoing
    // here.
    SetImportModules(without);
    test::AssertRecorder asserts;
    EXPECT_EQ(convert(345), kStatusNotHandled);
    EXPECT_EQ(asserts.count("SendToImportDriver"), 1u);
}

// The six codes stand for the six modules that receive a writer slot: 473 and 467 in the writer
// slot form, the other four in the item form.
TEST_F(ModuleDriver, AWriterLeftInTheSlotIsDestroyedWhateverTheResult)
{
    leaveWriter = true;
    for (const int32_t status : { 1, 2, 3 }) {
        for (const int32_t code : { 473, 467, 279, 305, 215, 372 }) {
            SCOPED_TRACE(code);
            nextStatus = status;
            writersDestroyed = 0;
            EXPECT_EQ(convert(code), status);
            EXPECT_TRUE(lastCall.writerEmpty);
            // Exactly one destruction, already counted when convert() returns: 0 would be a leak
            // or a late release.
            EXPECT_EQ(writersDestroyed, 1);
        }
    }
}

// Checks that each listed code gives its row's title without a report, then that unknown codes
// give the fallback title with one report each.
TEST(ConversionTitles, EveryRowInItsOrder)
{
    const struct {
        std::vector<int32_t> codes;
        const char16_t* title;
    } kRows[] = {
        { { 254 }, u"Folder Bulk Conversion" },
        { { 33 }, u"Akai Volume Conversion" },
        { { 34, 35, 208, 207 }, u"Akai Program Conversion" },
        { { 233 }, u"Akai Multi Conversion" },
        { { 200, 259 }, u"Creamware Dizavo/STS Conversion" },
        { { 223, 224 }, u"Akai MESA Conversion" },
        { { 44, 45, 222, 210 }, u"Emu EOS Bank Conversion" },
        { { 40, 41, 276, 277, 209 }, u"Emu E3/ESI Bank Conversion" },
        { { 47, 48 }, u"Emu EmaxII Conversion" },
        { { 61, 62, 211, 264, 265, 517 }, u"Roland Conversion" },
        { { 30, 192, 193 }, u"Ensoniq Instrument Conversion" },
        { { 81 }, u"Ensoniq Wavesample Conversion" },
        { { 212, 213, 214, 241, 245 }, u"Kurzweil Conversion" },
        { { 239, 468, 467 }, u"Akai MPC Conversion" },
        { { 225 }, u"Apple EXS24 Conversion" },
        { { 251 }, u"Steinberg HALion Conversion" },
        { { 292 }, u"MOTU MachFive Conversion" },
        { { 206 }, u"SoundFont Conversion" },
        { { 243 }, u"SoundFont Preset Conversion" },
        { { 232 }, u"Akai S-5000 Series Conversion" },
        { { 275, 290, 351 }, u"Bitheadz Unity Conversion" },
        { { 227 }, u"SampleCell Conversion" },
        { { 229 }, u"ACID Conversion" },
        { { 369 }, u"Apple Loops Conversion" },
        { { 228, 234 }, u"Recycle Conversion" },
        { { 364 }, u"Beat Creator Conversion" },
        { { 281 }, u"Steinberg LM-4 Conversion" },
        { { 221 }, u"Drovane Conversion" },
        { { 263 }, u"Zorazid Conversion" },
        { { 278 }, u"Reason NN-XT Conversion" },
        { { 202, 242 }, u"Giga Conversion" },
        { { 236 }, u"Yamaha Conversion" },
        { { 345 }, u"SFZ Conversion" },
        { { 285 }, u"FXpansion DR-008 Conversion" },
        { { 220 }, u"Ensoniq ASR-X Conversion" },
        { { 267, 268 }, u"VSampler Conversion" },
        { { 279, 310, 317, 376, 421, 427, 442, 449, 497, 504, 507, 508, 470, 450, 505 }, u"Motif Conversion" },
        { { 305, 318, 325, 347, 457, 466, 494 }, u"Fantom Conversion" },
        { { 215, 216, 327, 331, 452, 496 }, u"Triton/M3 Conversion" },
        { { 372, 373, 374 }, u"Fusion Conversion" },
        { { 10, 32 }, u"Akai Bulk Conversion" },
        { { 14, 66, 67 }, u"Roland Bulk Conversion" },
        { { 26 }, u"Roland S-550 Bulk Conversion" },
        { { 11, 43 }, u"Emu Bulk Conversion" },
        { { 13 }, u"Kurzweil Bulk Conversion" },
        { { 12, 31 }, u"Ensoniq Bulk Conversion" },
        { { 8, 326 }, u"Akai MPC Bulk Conversion" },
        { { 37, 36, 201 }, u"Akai Sample Conversion" },
        { { 64 }, u"Roland Sample Conversion" },
        { { 46, 42 }, u"Emu Sample Conversion" },
        { { 240 }, u"MPC SND Conversion" },
        { { 371 }, u"GigaStudio Sample Conversion" },
        { { 247 }, u"SoundFont Sample Conversion" },
        { { 370 }, u"Unity Sample Conversion" },
        { { 226 }, u"Recycle Slice Conversion" },
        { { 473 }, u"Drumagog Conversion" },
        { { 198, 199, 217, 218, 309, 350 }, u"Sample Conversion" },
    };
    test::AssertRecorder asserts;
    for (const auto& row : kRows) {
        for (const int32_t code : row.codes) {
            SCOPED_TRACE(code);
            // Starts with other text, so the check below proves that the title replaces the old
            // content and is not appended to it.
            std::u16string text = u"old";
            // The title comes back twice, as the result and in the text argument. The source text
            // has no influence on these codes.
            EXPECT_EQ(GetFormatConversionText(text, &code, u"ignored"), row.title);
            EXPECT_EQ(text, row.title);
        }
    }
    // The recorder was made before the loop, so this covers all the rows at once.
    EXPECT_EQ(asserts.count(), 0u);

    for (const int32_t code : { 0, 1, 400, 600 }) {
        SCOPED_TRACE(code);
        EXPECT_EQ(ConversionTitle(code, u""), u"Unspecified Conversion");
    }
    // The report bears the name GetFormatConversionText even when ConversionTitle is called
    // directly; four unknown codes make four reports.
    EXPECT_EQ(asserts.count("GetFormatConversionText"), 4u);
}

// For code 29 the title depends on the number before the backslash, masked with 0xFC0: 960 stays
// 960 and names a Mac HFS drive. 64 has no title of its own, and 99999999999 does not fit in 32
// bits; both give the plain title and one report.
TEST(ConversionTitles, BulkSourceOnADriveByItsDeviceType)
{
    const struct {
        const char16_t* source;
        const char16_t* title;
        std::size_t reports;
    } kCases[] = {
        { u"832\\Volume 1", u"Kurzweil Bulk Conversion", 0 },
        { u"960\\", u"Mac HFS Conversion", 0 },
        { u"4928\\Part A", u"Kurzweil Bulk Conversion", 0 }, // 4928 & 0xFC0 is 832
        { u"64\\", u"Bulk Conversion", 1 },
        { u"99999999999\\", u"Bulk Conversion", 1 },
    };
    for (const auto& c : kCases) {
        // Narrows the source character by character for the trace message, which suits the ASCII
        // texts above.
        SCOPED_TRACE(std::string(c.source, c.source + std::char_traits<char16_t>::length(c.source)).c_str());
        test::AssertRecorder asserts;
        EXPECT_EQ(ConversionTitle(29, c.source), c.title);
        EXPECT_EQ(asserts.count("GetFormatConversionText"), c.reports);
    }
}

// Walks the whole range from 0 to 600, so a code offered by mistake fails just as a missing one
// does. Relatives of a listed code can be absent: 267 is in the set but 268 is not.
TEST(DirectConversion, TheCodesOfferedWithoutOpening)
{
    const std::set<int32_t> expected = { 192, 193, 215, 216, 220, 221, 225, 227, 232, 233, 236, 239, 251, 263,
                                         267, 278, 281, 285, 292, 297, 303, 329, 345, 372, 373, 382, 467, 468,
                                         473, 496, 212, 213, 214, 241, 245, 200, 259, 223, 224 };
    // This test has no fixture, so it clears and restores the driver itself. The expectations
    // below do not end the test early, so the restoring line is reached after a mismatch too.
    const ImportDriver* previous = SetImportDriver(nullptr);
    for (int32_t code = 0; code <= 600; ++code)
        EXPECT_EQ(IsDirectConversionType(&code), expected.count(code) == 1) << code;
    EXPECT_FALSE(IsDirectConversionType(nullptr));
    SetImportDriver(const_cast<ImportDriver*>(previous));
}

} // namespace
} // namespace morvex
