// The Motif element translation on element records laid out by hand, and
// the zone of a key bank over files written by data/motif_module_builder.py:
// the element template filled once, a sample path written once, numbers
// out of range.

#include "sampleimport/formats/motif/motif_params.h"
#include "sampleimport/formats/motif/tests/motif_module_fixture.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/numeric_helpers.h"

#include <cmath>

namespace morvex {
namespace {

namespace fs = std::filesystem;
using test::MotifModuleTest;

// The rows are filled by position, so the order of the fields is part of the table: first the
// bytes put into the element, then the values expected from them.
struct ElementCase {
    int32_t family;
    int32_t type;
    // The cutoff is spread over two bytes. The pair 1, 127 stands for 128 + 127 = 255, the top of
    // the scale, and 0, 100 for 100 out of 255.
    int32_t cutoffHigh;
    int32_t cutoffLow;
    int32_t volume;
    int32_t pan;
    // Expected.
    int32_t filterOn;
    int32_t cutoff;
    int32_t filterType;
    int32_t poles;
    float decibels;
    int32_t zonePan;
};

// Each row gets a fresh image and a fresh result, so no value can carry over from the row before.
TEST(MotifElementParams, FilterLevelAndPanOfWElements)
{
    // Volume runs from -96 dB at 0 to 0 dB at 127: 64 gives 64 * 0.7559055 - 96, about -47.6 dB.
    // Pan is centred on 64, with 0 giving -127 and 127 giving 127. The last row repeats type 5 in
    // the other family to check the shifted layout.
    const ElementCase cases[] = {
        { 279, 21, 1, 127, 127, 64, 0, 20000, 1, 2, 0.0f, 0 },
        { 279, 5, 1, 127, 0, 0, 1, 20000, 0, 1, -96.0f, -127 },
        { 279, 0, 0, 0, 127, 127, 1, 57, 0, 4, 0.0f, 127 },
        { 279, 22, 0, 100, 64, 64, 0, GetCutoffFreq(100, 255), 0, 2, 64 * 0.7559055f - 96.0f, 0 },
        { 376, 5, 0, 0, 127, 64, 1, 57, 0, 1, 0.0f, 0 },
    };
    for (const ElementCase& c : cases) {
        ByteArray image;
        image.Allocate(400);
        const int64_t shift = c.family == 376 ? 1 : 0; // W7 elements hold every value one byte later
        image[static_cast<uint64_t>(87 + shift)] = static_cast<uint8_t>(c.type);
        image[static_cast<uint64_t>(88 + shift)] = static_cast<uint8_t>(c.cutoffHigh);
        image[static_cast<uint64_t>(89 + shift)] = static_cast<uint8_t>(c.cutoffLow);
        image[static_cast<uint64_t>(28 + shift)] = static_cast<uint8_t>(c.volume);
        image[static_cast<uint64_t>(8 + shift)] = static_cast<uint8_t>(c.pan);
        CZantrelStruct t;
        GetElementParams(image, 0, 0, c.family, 314, t);
        // Names the row in the message of any expectation that fails below.
        SCOPED_TRACE(testing::Message() << "family " << c.family << ", type " << c.type);
        EXPECT_EQ(t.filterOn, c.filterOn);
        EXPECT_EQ(t.filterCutoff, c.cutoff);
        EXPECT_EQ(t.filterType, c.filterType);
        EXPECT_EQ(t.filterPoles, c.poles);
        EXPECT_NEAR(t.zoneVolume, c.decibels, 1e-4);
        EXPECT_EQ(t.pan, c.zonePan);
        EXPECT_EQ(t.paramsApplied, 1);
        EXPECT_EQ(t.ampFlex, 1);
        // The loop index and level of the volume envelope are expected to be the same in every
        // row, as none of the row's inputs bears on them.
        EXPECT_EQ(t.flexEnv[CZantrelStruct::kVolumeEnv].loopIndex, 3);
        EXPECT_EQ(t.flexEnv[CZantrelStruct::kVolumeEnv].levels[1], 127);
    }
}

// Gives the first routing with this source and target among the modCount entries in use, or null.
// The pointer leads into `t`, so it is good for as long as `t` is, and callers assert it before
// reading through it.
const CMod* findRouting(const CZantrelStruct& t, int32_t source, int32_t target)
{
    for (int32_t i = 0; i < t.modCount; ++i)
        if (t.mods[static_cast<size_t>(i)].source == source && t.mods[static_cast<size_t>(i)].target == target)
            return &t.mods[static_cast<size_t>(i)];
    return nullptr;
}

// The controller slots belong to the voice, five bytes each from byte 124, while the element holds
// a bit mask saying which of them apply to it. The test therefore writes to both places and checks
// what comes out for one element.
TEST(MotifElementParams, ControllerSetSlotsApplyByTheElementsBits)
{
    ByteArray image;
    image.Allocate(800);
    // The element starts behind the slots, whose last byte written here is 127 + 5 * 2 = 137, so
    // the two areas do not overlap.
    const int32_t element = 257;
    // A destination is split into 64s and a remainder: 38 is stored as 0 and 38, and 70 would be
    // stored as 1 and 6.
    const auto slot = [&](int32_t i, int32_t source, int32_t destination, int32_t depth) {
        image[static_cast<uint64_t>(124 + 5 * i)] = static_cast<uint8_t>(source);
        image[static_cast<uint64_t>(125 + 5 * i)] = static_cast<uint8_t>(destination / 64);
        image[static_cast<uint64_t>(126 + 5 * i)] = static_cast<uint8_t>(destination % 64);
        image[static_cast<uint64_t>(127 + 5 * i)] = static_cast<uint8_t>(depth);
    };
    slot(0, 1, 1, 32);          // source 1 to volume
    slot(1, 7, 38, 0xC0);       // depth -64 into LFO 1's pitch depth
    slot(2, 5, 3, 20);          // not switched on for the element
    // Bits 0 and 1 switch on slots 0 and 1. Bit 2 stays clear, so slot 2 must leave no routing
    // although its bytes are filled in.
    image[static_cast<uint64_t>(element + 25)] = 0b011;
    image[static_cast<uint64_t>(element + 149)] = 10; // LFO 1 to amplitude
    CZantrelStruct t;
    GetElementParams(image, 0, element, 279, 314, t);

    // The numbers asked for are those of the translated routing, not the bytes: source 1 and
    // destination 1 both become 2.
    const CMod* volume = findRouting(t, 2, 2);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->amountMin, -1000);
    // The span counts both ends: -1000 to 1000 is 2001 values.
    EXPECT_EQ(volume->amountSpan, 2001);
    // A depth of 64 corresponds to 1000, so 32 gives 500 and the -64 of slot 1 gives -1000.
    EXPECT_EQ(volume->amount, 500);
    EXPECT_EQ(volume->source2, 0);

    // Slot 1 controls the depth of another modulation, so the LFO is the routing's source and the
    // controller, 7, sits in source2.
    const CMod* depth = findRouting(t, 15, 4);
    ASSERT_NE(depth, nullptr) << "kept: its depth is the first amount";
    EXPECT_EQ(depth->source2, 7);
    EXPECT_EQ(depth->amount, -1000);
    EXPECT_EQ(depth->amount2Min, -1000);
    EXPECT_EQ(depth->amount2Span, 2001);

    EXPECT_EQ(findRouting(t, 18, 28), nullptr) << "slot 2's bit is clear";
    const CMod* lfo = findRouting(t, 7, 2);
    ASSERT_NE(lfo, nullptr);
    EXPECT_EQ(lfo->amount, 10);
    EXPECT_EQ(lfo->amountMin, -64);

    // The bytes and offsets are the same as before and just the type code changes from 314 to 315,
    // so the missing routings can come from nothing else.
    CZantrelStruct drum;
    GetElementParams(image, 0, element, 279, 315, drum);
    EXPECT_EQ(drum.modCount, 0) << "drum keys have no routings";
}

using MotifKeyBankZones = MotifModuleTest;

// Calls GetMotifParams several times with the same `element`, `group` and `written`, which carry
// over what earlier calls did. The order of the calls matters: the first fills them, and the later
// ones show what is reused. It returns 2 for a zone and 1 for none.
TEST_F(MotifKeyBankZones, TheElementIsTranslatedOnceAndASamplePathWrittenOnce)
{
    // Byte 87 of the element is its filter type. Type 5 gives one pole, which the checks below use
    // to recognise this element.
    const fs::path file = build("Song.w2v", R"("waveforms": [{"name": "Strings", "keybanks": [
            {"lo": 30, "hi": 59, "root": 48, "frames": 300, "loop": [100, 250]},
            {"lo": 60, "hi": 90, "root": 72, "frames": 200, "stereo": true, "bits": 8}]}],
        "voices": [{"name": "Pad", "slot": 0, "elements": [{"wave": 0, "bytes": {"87": 5, "28": 127}}]}])");
    // Walks down one level per call: the file's first entry, its voices, the voice's waveforms,
    // the waveform's key banks.
    const SamplerObjectList voices = list(*list(file, 279)[0]);
    ASSERT_EQ(voices.size(), 1u);
    const SamplerObjectList waveforms = list(*voices[0]);
    ASSERT_EQ(waveforms.size(), 1u);
    const SamplerObjectList banks = list(*waveforms[0]);
    ASSERT_EQ(banks.size(), 2u);
    ByteArray image;
    ASSERT_TRUE(LoadFile(Utf8ToWide(file.string()), image));
    const std::u16string wave = MotifWaveFilePath(Utf8ToWide(file.string()));
    const std::u16string folder = Utf8ToWide(samples().string());
    // The fixture makes no samples folder, and GetMotifParams is called here directly with that
    // path.
    fs::create_directories(samples());

    CZantrelStruct group;
    CZantrelStruct element;
    // Remembers the sample files already written, so it must be the same object in each call.
    MotifWrittenSamples written;
    CZantrelStruct first;
    ASSERT_EQ(GetMotifParams(first, group, element, image, 279, u"Strings", 0, *voices[0], waveforms[0].get(), *banks[0],
                             wave, folder, written, 198),
              2);
    EXPECT_EQ(first.filterPoles, 1);
    EXPECT_EQ(element.paramsApplied, 1);
    EXPECT_EQ(group.paramsApplied, 1);
    // A later key bank takes the element as it was filled.
    image[static_cast<uint64_t>(voices[0]->offset + 257 + 87)] = 6;
    // The image now holds type 6 for the element, so a second translation would start from a
    // different byte than the first.
    CZantrelStruct second;
    ASSERT_EQ(GetMotifParams(second, group, element, image, 279, u"Strings", 1, *voices[0], waveforms[0].get(), *banks[1],
                             wave, folder, written, 198),
              2);
    EXPECT_EQ(second.filterPoles, 1);
    EXPECT_EQ(second.filterType, 0);
    // The file number is the key bank's index plus one: index 1 gives "0002".
    EXPECT_EQ(WideToUtf8(second.sampleFile), (samples() / "Strings 0002.wav").string());
    EXPECT_EQ(second.sample.lowKey, 60);
    EXPECT_EQ(second.sample.rootKey, 72);
    EXPECT_EQ(second.sample.csoIndex, 1);
    EXPECT_EQ(soxInfo(samples() / "Strings 0002.wav", "-c"), "2\n");
    EXPECT_EQ(soxInfo(samples() / "Strings 0002.wav", "-b"), "16\n") << "8-bit data widened";
    EXPECT_EQ(soxInfo(samples() / "Strings 0002.wav", "-s"), "200\n");

    // The first key bank again: nothing is written, the description copied.
    fs::remove(samples() / "Strings 0001.wav");
    // The file has just been removed, so it would reappear if this call wrote it again.
    CZantrelStruct again;
    ASSERT_EQ(GetMotifParams(again, group, element, image, 279, u"Strings", 0, *voices[0], waveforms[0].get(),
                             *banks[0], wave, folder, written, 198),
              2);
    EXPECT_FALSE(fs::exists(samples() / "Strings 0001.wav"));
    EXPECT_EQ(written.paths.size(), 2u);
    EXPECT_EQ(again.sampleFile, first.sampleFile);
    EXPECT_EQ(again.sample.csoIndex, 0);
    // `again` started out blank, so equal loop points and sizes show that the description was
    // filled in without the file being written.
    EXPECT_EQ(again.sample.loopStart, first.sample.loopStart);
    EXPECT_EQ(again.sample.loopEnd, first.sample.loopEnd);
    EXPECT_EQ(again.sample.dataBytes, first.sample.dataBytes);

    // Element and drum-key numbers out of range, and a key bank past the
    // wave file's end, give no zone.
    CZantrelStruct none;
    SamplerObjectPtr farElement = NewSamplerObject();
    CopySamplerObject(*farElement, *waveforms[0]);
    // The part packs the voice's offset times 128 and the element's number. The job built one
    // element, so number 5 does not exist. Everything else is copied from a good entry, which
    // leaves the number as the reason for the refusal.
    farElement->part = voices[0]->offset * 128 + 5;
    // `element` is already filled and would be taken as it is, so the refusals need one that has
    // not been translated yet.
    CZantrelStruct fresh;
    EXPECT_EQ(GetMotifParams(none, group, fresh, image, 279, u"Strings", 0, *voices[0], farElement.get(), *banks[0], wave,
                             folder, written, 198),
              1);
    SamplerObjectPtr drumVoice = NewSamplerObject();
    CopySamplerObject(*drumVoice, *voices[0]);
    drumVoice->typeCode = 315;
    SamplerObjectPtr farKey = NewSamplerObject();
    CopySamplerObject(*farKey, *banks[0]);
    farKey->part = 100;
    // For a drum voice there is no waveform entry, and the key's number comes from the part of the
    // key bank entry.
    EXPECT_EQ(GetMotifParams(none, group, fresh, image, 279, u"MS", 0, *drumVoice, nullptr, *farKey, wave, folder,
                             written, 198),
              1);
    // The part is made good again so that the offset alone causes the refusal: 1 << 24 is about
    // 16.8 million bytes, while the two key banks built above hold 1000 bytes of samples.
    farKey->part = 0;
    farKey->offset = 1 << 24;
    EXPECT_EQ(GetMotifParams(none, group, fresh, image, 279, u"MS", 0, *drumVoice, nullptr, *farKey, wave, folder,
                             written, 198),
              1);
}

} // namespace
} // namespace morvex
