#include "sampleimport/samples/sample_lookup.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "recording_writer.h"
#include "sample_bytes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace morvex {
namespace {

using test::Bytes;
using test::putLe;

// A 16-bit mono WAV of `frames` frames at 22,050 Hz.
Bytes plainWav(uint32_t frames)
{
    Bytes body = { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' };
    putLe(body, 16, 4);
    putLe(body, 1, 2);
    putLe(body, 1, 2);
    putLe(body, 22050, 4);
    putLe(body, 44100, 4);
    putLe(body, 2, 2);
    putLe(body, 16, 2);
    body.insert(body.end(), { 'd', 'a', 't', 'a' });
    putLe(body, frames * 2, 4);
    body.resize(body.size() + frames * 2, 0x21);
    Bytes file = { 'R', 'I', 'F', 'F' };
    putLe(file, body.size(), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

TEST(SliceZones, OneKeyOrWholeKeyboard)
{
    zt::TempDir dir;
    const auto wav = dir.path() / "loop.wav";
    zt::writeFile(wav, plainWav(4000));
    const std::u16string path = test::u16(wav);
    CWAVFileInfo asRead;
    int32_t type = 198;
    ReadWAVFileInfo(path, asRead, type);
    ASSERT_EQ(asRead.sampleRate, 22050);

    CZantrelStruct slice;
    EXPECT_EQ(GetSliceParams(slice, path, 3, 60, false, 1000, 2000), 2);
    EXPECT_EQ(slice.sampleFile, path);
    EXPECT_EQ(slice.sample.lowKey, 60);
    EXPECT_EQ(slice.sample.highKey, 60);
    EXPECT_EQ(slice.sample.rootKey, 60);
    EXPECT_EQ(slice.sample.csoIndex, 3);
    EXPECT_EQ(slice.sample.sampleStart, 1000);
    EXPECT_EQ(slice.sample.sampleEnd, 2000);
    EXPECT_EQ(slice.sample.sampleRate, 22050);

    CZantrelStruct whole;
    GetSliceParams(whole, path, 3, 61, true, 1000, 2000);
    EXPECT_EQ(whole.sample.sampleStart, asRead.sampleStart);
    EXPECT_EQ(whole.sample.sampleEnd, asRead.sampleEnd);
    EXPECT_EQ(whole.sample.rootKey, 61);

    CZantrelStruct keyboard;
    GetSliceParams(keyboard, path, 5, -1, false, 1000, 2000);
    EXPECT_EQ(keyboard.sample.lowKey, 0);
    EXPECT_EQ(keyboard.sample.highKey, 127);
    EXPECT_EQ(keyboard.sample.csoIndex, 0);
    EXPECT_EQ(keyboard.sample.rootKey, asRead.rootKey);
    EXPECT_EQ(keyboard.sample.sampleEnd, asRead.sampleEnd);

    // An unreadable file keeps the defaults; path and keys are still set.
    CZantrelStruct missing;
    EXPECT_EQ(GetSliceParams(missing, path + u".gone", 1, 40, false, 5, 9), 2);
    EXPECT_EQ(missing.sample.sampleRate, 44100);
    EXPECT_EQ(missing.sample.lowKey, 40);
    EXPECT_EQ(missing.sample.sampleEnd, 9);
}

TEST(SliceZones, AddSliceSampleHandsTheZoneOver)
{
    zt::TempDir dir;
    const auto wav = dir.path() / "one.wav";
    zt::writeFile(wav, plainWav(100));
    test::WriterRecord record;
    test::RecordingWriter writer(record);
    EXPECT_EQ(AddSliceSample(writer, test::u16(wav), 2, 36, false, 0, 50), 2);
    writer.answer = 1;
    EXPECT_EQ(AddSampleZone(writer, test::u16(wav), 0, -1, false, 0, 0), 1);
    ASSERT_EQ(record.zones.size(), 2u);
    EXPECT_EQ(record.zones[0].sample.lowKey, 36);
    EXPECT_EQ(record.zones[0].sample.sampleEnd, 50);
    EXPECT_EQ(record.zones[1].sample.highKey, 127);
}

TEST(SliceZones, SampleFileType)
{
    struct Case {
        int32_t target;
        bool aiff;
        int32_t type;
    };
    const Case cases[] = {
        { 215, false, 217 }, { 200, false, 201 }, { 256, true, 258 },  { 212, false, 212 }, { 213, false, 212 },
        { 214, true, 212 },  { 241, false, 212 }, { 245, false, 212 }, { 275, false, 270 }, { 290, false, 270 },
        { 351, true, 270 },  { 206, false, 206 }, { 206, true, 206 },  { 303, true, 303 },  { 271, true, 199 },
        { 271, false, 198 }, { 0, true, 199 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetSampleFileType(c.target, c.aiff), c.type) << c.target << " / " << c.aiff;
}

TEST(SampleLookup, FindsByNameBelowTheFolder)
{
    test::AssertRecorder reports;
    zt::TempDir dir;
    const auto root = dir.path() / "lib";
    std::filesystem::create_directories(root / "A" / "B");
    std::filesystem::create_directories(root / "C");
    zt::writeFile(root / "top.ksf", "x");
    zt::writeFile(root / "A" / "B" / "deep.ksf", "x");
    zt::writeFile(root / "C" / "deep.ksf", "x");
    zt::writeFile(dir.path() / "outside.ksf", "x");
    const std::u16string folder = test::u16(root);
    // Two levels down; A is listed (and searched, B with it) before C.
    EXPECT_EQ(GetKSFCopyFile(u"deep.ksf", folder), test::u16(root / "A" / "B" / "deep.ksf"));
    // A name from another machine in another case still finds the file.
    EXPECT_EQ(GetKSFCopyFile(u"DEEP.KSF", folder), test::u16(root / "A" / "B" / "DEEP.KSF"));
    reports.clear();
    // The folder itself is not searched.
    EXPECT_EQ(GetKSFCopyFile(u"top.ksf", folder), u"");
    // Names that would lead out of the folder find nothing.
    for (const char16_t* name : { u"../outside.ksf", u"../../outside.ksf", u"..", u".", u"", u"A/B/deep.ksf",
                                  u"..\\outside.ksf" })
        EXPECT_EQ(GetKSFCopyFile(name, folder + u"/A"), u"") << std::string(name, name + std::char_traits<char16_t>::length(name));
    EXPECT_EQ(reports.count("GetKSFCopyFile"), 8u);
    EXPECT_EQ(GetKSFCopyFile(u"deep.ksf", test::u16(dir.path() / "none")), u"");
}

} // namespace
} // namespace morvex
