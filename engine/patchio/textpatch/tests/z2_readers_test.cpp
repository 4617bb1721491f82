/*
 * Feeds short lists of key and value texts to the SER read functions and checks the model fields
 * they leave behind. A test builds a list, calls one reader on a program, zone, rack or small
 * block, then compares fields and often the returned count. Targets are often filled beforehand or
 * read twice, so that clearing, keeping and replacing a value can be told apart. Version texts are
 * read as hexadecimal and choose how other values are converted. The sample tests also need files
 * on disk with set times, and the automation tests need the parameter name map built first.
 */
#include "engine/patchio/textpatch/z2_readers.h"

#include "engine/settings/preferences.h"
#include "engine/model/automation_object.h"
#include "engine/model/group_blocks.h"
#include "engine/model/output_configuration.h"
#include "engine/model/par_script.h"
#include "engine/parameters/parameter_name_maps.h"
#include "engine/patchio/tests/patchio_test_support.h"
#include "engine/patchio/textpatch/tests/z2_test_lists.h"
#include "engine/serialisation/blocks/mod_shaping.h"
#include "engine/serialisation/blocks/mod_target.h"
#include "engine/serialisation/blocks/morph_blocks.h"
#include "engine/voices/voice_limit.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

using z2test::EntryList;

namespace {

// Maps a null text to "", so a field that was cleared and one that holds an empty text compare
// alike.
std::string strReaders(const BString& text) { return text.isNull() ? std::string() : std::string(text.text()); }

// Holds one program per test, made on first use, and a way to get a zone whose sample has a chosen
// length.
class Z2Readers : public patchiotest::TreeTest {
protected:
    // The first call makes the program in slot 0 and later calls return that same one, so a second
    // read in a test sees what the first left.
    BProgram& program() { return program_ ? *program_ : *(program_ = &makeProgram(0)); }
    BZone& zoneWithFrames(int32_t frames)
    {
        // The frame count must be entered under the path before the sample is added, because the
        // loader of the test looks it up while adding.
        loader.frames["/z2/zone.wav"] = frames;
        return addZoneWithSample(program(), "/z2/zone.wav");
    }

private:
    // Null until program() is first called; this fixture does not free what it points to.
    BProgram* program_ = nullptr;
};

// --- Instrument, multi, bank -------------------------------------------------

TEST_F(Z2Readers, InstrumentTuneHoldsOctavesFromVersion0x70AndIsHeldWithinThreeOctaves)
{
    // From version 0x70 the text is a number of octaves: "1" gives 2^1 = 2 and "10" is held at 2^3
    // = 8. Below that it is the factor itself: "1" stays 1, and "0" is raised to 2^-3 = 0.125.
    const struct {
        const char* version;
        const char* tune;
        float expected;
    } cases[] = {
        {"0.70", "1", 2.0f}, {"0.6f", "1", 1.0f}, {"0.80", "-1", 0.5f}, {"0.80", "10", 8.0f},
        {"0.6f", "0", 0.125f}, {"0.80", nullptr, 1.0f}, {"0.6f", nullptr, 1.0f},
    };
    for (const auto& c : cases) {
        // The rows share one program, so their order matters: the row without a tune at 0.80
        // follows one that left 0.125, and proves that an absent key resets the factor to 1.
        EntryList list{{"version", c.version}};
        if (c.tune)
            list.add("tune", c.tune);
        SER::readInstrumentKeys(program(), list, BPath());
        EXPECT_FLOAT_EQ(program().tune, c.expected) << c.version << " " << (c.tune ? c.tune : "-");
    }
}

TEST_F(Z2Readers, InstrumentLibraryIdIsRecodedAndMovedByFlag16)
{
    // The decimal digits are taken over as hexadecimal digits, so 1234 becomes 0x1234, and bit
    // 0x20 of the loading flags is set afterwards.
    const EntryList plain{{"libraryID", "1234"}};
    SER::readInstrumentKeys(program(), plain, BPath());
    EXPECT_EQ(program().libraryID, 0x1234u);
    EXPECT_NE(program().loadingFlags & 0x20u, 0u);

    // Above 9999 the thousands go into one hexadecimal digit: 12345 is 12 thousands and 345,
    // giving 0xC345. The flag value 32 in the same list does not stop the recoding.
    const EntryList big{{"libraryID", "12345"}, {"loadingFlags", "32"}};
    SER::readInstrumentKeys(program(), big, BPath());
    EXPECT_EQ(program().libraryID, 0xC345u);

    // Clears what the two reads above left, so the values checked below can come from the third
    // list alone.
    program().fingerPrint = 0;
    program().libraryID = 0;
    program().loadingFlags = 0;
    // With flag 16 the number goes to the upper half of the fingerprint and libraryID stays 0. It
    // is not recoded on the way: 77 is shifted as 77, not as 0x77.
    const EntryList moved{{"loadingFlags", "16"}, {"libraryID", "77"}};
    SER::readInstrumentKeys(program(), moved, BPath());
    EXPECT_EQ(program().fingerPrint, 77u << 16);
    EXPECT_EQ(program().libraryID, 0u);
}

TEST_F(Z2Readers, InstrumentAbsentKeysClearWhatTheyMust)
{
    // These three fields get values that differ from their cleared state. Were they left fresh, a
    // reader that ignored absent keys would pass as well.
    program().cc7MaxVolume = -6;
    program().instrumentAuthor = "someone";
    program().editor.wallpaperFile = BPath("picture.png");
    const EntryList list{{"instrumentCredits", "from Morvex"},
                         {"cc64Mode", "cc64_mode_controller_only"},
                         {"zorazidCellColor", "0"},
                         {"muted", "no"}};
    // The result is a count of entries, and it can be smaller than the list: here two of four.
    EXPECT_EQ(SER::readInstrumentKeys(program(), list, BPath()), 2);
    EXPECT_EQ(program().cc7MaxVolume, 0);
    EXPECT_EQ(strReaders(program().instrumentAuthor), "");
    EXPECT_EQ(strReaders(program().instrumentCredits), "from Morvex");
    EXPECT_EQ(program().cc64Mode, 3);
    EXPECT_TRUE(program().editor.wallpaperFile.isEmpty());
}

TEST_F(Z2Readers, MultiSlotOrderIsRepairedPageByPageAndPreferencesHold)
{
    // Slot numbers in the keys have three digits. The list covers slot 7 and also slot 63, the
    // latter with a send level.
    EntryList list{{"masterVolume", "0.5"}, {"midiChannel_slot007", "3"}, {"mute_slot007", "yes"},
                   {"auxSendLevel2_slot063", "0.25"}};
    char key[32];
    // Gives all sixteen places of the first page the same index, the worst kind of duplicate the
    // repair has to sort out.
    for (int i = 0; i < 16; ++i) {
        std::snprintf(key, sizeof key, "reorderIdx_%03d", i);
        list.add(key, "3");
    }
    // Differs from the 0.5 in the list, so the check below shows which of the two wins: the
    // preference does.
    gPreferences.masterVolume = 0.75f;
    BBank& rack = engine->rack();
    SER::readMultiKeys(rack, list);
    // The first place keeps its 3. The later duplicates are replaced by the numbers not yet used,
    // in rising order: 0, 1, 2, then 4 and up.
    const int32_t expected[16] = {3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(rack.reorderIdx[i], expected[i]) << i;
        // reorderPos must be the inverse of reorderIdx after the repair. Index 3 sits at place 0,
        // so reorderPos[3] is 0.
        EXPECT_EQ(rack.reorderPos[expected[i]], i);
    }
    EXPECT_FLOAT_EQ(rack.masterVolume, 0.75f);
    EXPECT_EQ(rack.midiChannel[7], 3);
    EXPECT_TRUE(rack.mute[7]);
    EXPECT_FLOAT_EQ(rack.auxSends[63][2], 0.25f);
    // The preferences are global and outlive this test, so the volume is put back to 1 for the
    // tests that run after it.
    gPreferences.masterVolume = 1.0f;
}

TEST_F(Z2Readers, BankSettingsApplyOncePerClearedSlot)
{
    BBank& rack = engine->rack();
    rack.outputs.applyDefaultLayout(); // strips of 2, 2, 6, 2, 2, 2, 2 channels
    BProgramContainer& slot = *rack.slot(0);
    // Marks the slot as still waiting for its settings; the first read below uses this up.
    slot.attributesPending = true;
    // The mask packs two numbers: 131073 is 0x20001, with the channel count 2 in the upper 16 bits
    // and the zero-based position 1 among strips of that width in the lower. In the default layout
    // that is strip 1.
    const EntryList first{{"volume", "0.25"}, {"outputMask", "131073"}}; // second strip of two channels
    EXPECT_EQ(SER::readBankKeys(slot, rack.outputs, first), 2);
    EXPECT_FLOAT_EQ(slot.volume, 0.25f);
    EXPECT_EQ(slot.outputStrip, 1);

    // The slot has had its settings, so this volume must not land. The reader still returns 3, the
    // full length of the list, unknown keys included.
    const EntryList second{{"volume", "0.75"}, {"a", "b"}, {"c", "d"}};
    EXPECT_EQ(SER::readBankKeys(slot, rack.outputs, second), 3);
    EXPECT_FLOAT_EQ(slot.volume, 0.25f);
}

// --- Group, output bus, mapping ---------------------------------------------------

TEST_F(Z2Readers, GroupVersionsDecideTuneAndChannelMeaning)
{
    BGroup& group = *program().group(0);
    const struct {
        // The version stands last in the list below, yet it decides how the tune and channel
        // before it are read. Tune "1" is a factor at 0x8f and one octave, 2, at 0x90. Channel "0"
        // means -1 at 0x7f but stays 0 at 0x8f, while channel 5 is the same in old versions.
        const char* version;
        const char* channel;
        float tune;
        int16_t expectedChannel;
    } cases[] = {{"0.8f", "0", 1.0f, 0}, {"0.90", "0", 2.0f, 0}, {"0.7f", "0", 1.0f, -1}, {"0.7f", "5", 1.0f, 5}};
    for (const auto& c : cases) {
        const EntryList list{{"tune", "1"}, {"midiChannel", c.channel}, {"version", c.version}};
        SER::readGroupKeys(group, &engine->rack().outputs, list);
        EXPECT_FLOAT_EQ(group.tune, c.tune) << c.version;
        EXPECT_EQ(group.midiChannel, c.expectedChannel) << c.version;
    }
}

TEST_F(Z2Readers, GroupOutputMaskAndRoutingWords)
{
    BGroup& group = *program().group(0);
    BOutputConfiguration& outputs = engine->rack().outputs;
    outputs.applyDefaultLayout();
    // The arguments are column, row and value. One word of sixteen digits fills one row, so a text
    // of that length for outRouting_2 reaches row 0 and leaves this cell in row 1 alone.
    group.routing.outRouting_2.set(0, 1, 9); // the second word, kept by a short text
    group.routing.outRouting_3.set(5, 2, 7); // a table the list leaves out keeps its cells
    const EntryList list{{"outputMask", "-1"},
                         {"outRouting_1", "ffffffffffffffff"},
                         {"outRouting_2", "00000000000000ff"},
                         {"outRouting_4", "0123456789abcdeffedcba9876543210"},
                         {"lowVelocity", "1"},
                         {"fadeLowKey", "0"}};
    // Four of the six entries count.
    EXPECT_EQ(SER::readGroupKeys(group, &outputs, list), 4);
    EXPECT_EQ(group.outputTarget, -1);
    for (int32_t column = 0; column < 16; ++column)
        EXPECT_EQ(group.routing.outRouting_1.get(column, 0), 15);
    // The last two digits "ff" fill columns 0 and 1. The zeros before them are written too, which
    // is why column 2 reads 0.
    EXPECT_EQ(group.routing.outRouting_2.get(0, 0), 15);
    EXPECT_EQ(group.routing.outRouting_2.get(1, 0), 15);
    EXPECT_EQ(group.routing.outRouting_2.get(2, 0), 0);
    EXPECT_EQ(group.routing.outRouting_2.get(0, 1), 9);
    EXPECT_EQ(group.routing.outRouting_3.get(5, 2), 7);
    // Byte b of a word, counted from its last two digits, holds columns 2b
    // (the low digit) and 2b + 1.
    for (int32_t column = 0; column < 16; ++column) {
        // The first word ends in "ef", so column 0 gets 15 and column 1 gets 14, falling to 0 at
        // column 15. The second word ends in "10", so its values rise with the column.
        EXPECT_EQ(group.routing.outRouting_4.get(column, 0), 15 - column) << column;
        EXPECT_EQ(group.routing.outRouting_4.get(column, 1), column) << column;
    }

    const EntryList strip{{"outputMask", "131073"}};
    SER::readGroupKeys(group, &outputs, strip);
    EXPECT_EQ(group.outputTarget, 1);
    const EntryList missing{{"outputMask", "65537"}}; // one-channel strips: none
    SER::readGroupKeys(group, &outputs, missing);
    // A mask that matches no strip falls back to target 0 instead of keeping the 1 from the read
    // before. That differs from the mask -1, which is stored as -1.
    EXPECT_EQ(group.outputTarget, 0);
}

TEST_F(Z2Readers, OutputBusWithoutNameAndPhysicalMapping)
{
    BOutputConfiguration& outputs = engine->rack().outputs;
    // The list below has no name, and for a bus that clears the old one.
    outputs.strips[2].setName("old");
    const EntryList bus{{"numChannels", "6"}, {"auxIdx", "-1"}, {"volume", "0.5"}, {"version", "0.70"}};
    SER::readOutputBusKeys(outputs, 2, bus);
    EXPECT_EQ(strReaders(outputs.strips[2].name), "");
    EXPECT_EQ(outputs.strips[2].numChannels, 6);
    EXPECT_EQ(outputs.strips[2].storedVersion, 0x70);

    // Uses both ends of the table, 0 and 127. The key padded with zeros, "007", is not accepted,
    // so two of the three entries count.
    const EntryList mapping{{"physOutMapping_0", "5"}, {"physOutMapping_127", "9"}, {"physOutMapping_007", "1"}};
    EXPECT_EQ(SER::readPhysOutMappingKeys(outputs.physOutMapping, mapping), 2);
    EXPECT_EQ(outputs.physOutMapping[0], 5);
    EXPECT_EQ(outputs.physOutMapping[127], 9);
}

// --- Zone, sample, loop, slices, envelopes ------------------------------------------

TEST_F(Z2Readers, ZoneRangesAreClampedAndThePlayedRangeFitted)
{
    BProgram& p = program();
    // A null sample makes a zone without one, so nothing is known about its length.
    BZone& bare = *p.zone(p.addZone(0, nullptr));
    // Velocities are held in 1 .. 127 and the root key at 127. The low key 90 lies above the high
    // key 80 and is pulled down to it. Without a sample the end 100 becomes 0, and the absent
    // sampleStartModRange becomes -1.
    const EntryList ranges{{"lowVelocity", "0"}, {"highVelocity", "200"}, {"lowKey", "90"}, {"highKey", "80"},
                           {"rootKey", "300"},   {"sampleEnd", "100"},    {"curEditorTab", "3"}};
    SER::readZoneKeys(bare, ranges);
    EXPECT_EQ(bare.lowVelocity, 1);
    EXPECT_EQ(bare.highVelocity, 127);
    EXPECT_EQ(bare.lowKey, 80);
    EXPECT_EQ(bare.highKey, 80);
    EXPECT_EQ(bare.rootKey, 127);
    EXPECT_EQ(bare.sampleEnd, 0);
    EXPECT_EQ(bare.sampleStartModRange, -1);
    EXPECT_EQ(bare.editorState.curEditorTab, 0);

    BZone& played = zoneWithFrames(1000);
    const EntryList start{{"sampleStart", "999"}, {"sampleEnd", "0"}};
    SER::readZoneKeys(played, start);
    // The start is held four frames before the end of the sample: 1000 - 4 = 996. The working copy
    // must follow the fitted value, not the 999 of the text.
    EXPECT_EQ(played.sampleStart, 996);
    EXPECT_EQ(played.sampleStartWork, 996);
}

TEST_F(Z2Readers, ZoneFixUpAtCloseFitsWhatTheSettingsCouldNot)
{
    BProgram& p = program();
    BZone& zone = *p.zone(p.addZone(0, nullptr));
    const EntryList settings{{"sampleStart", "5000"}};
    SER::readZoneKeys(zone, settings); // no sample yet: nothing to fit against
    EXPECT_EQ(zone.sampleStart, 5000);
    loader.frames["/z2/later.wav"] = 1000;
    loader.loadZoneSample(p, zone, BPath("/z2/later.wav"), nullptr, false);
    zone.sampleStart = 5000; // the loader fits too; the text's value is what the close sees
    // The sample is known by now, so the start that had to be left at 5000 can be fitted to 1000 -
    // 4 = 996.
    SER::finishTextZone(zone);
    EXPECT_EQ(zone.sampleStart, 996);
}

TEST_F(Z2Readers, LoopDefaultsAndWorkingCopies)
{
    BLoop loop;
    // Mode and crossfade start away from their defaults, so the first list shows that an unknown
    // mode word gives kModeUntilEnd and an absent crossfade gives 0. Neither keeps the old value.
    loop.mode = BLoop::kModeOneShot;
    loop.xfadeLength = 50;
    const EntryList onlyStart{{"loopStart", "100"}, {"mode", "ping_pong"}};
    // The unknown word "ping_pong" does not count, though it does change the mode.
    EXPECT_EQ(SER::readLoopKeys(loop, onlyStart), 1);
    EXPECT_EQ(loop.mode, BLoop::kModeUntilEnd);
    EXPECT_EQ(loop.xfadeLength, 0);
    EXPECT_EQ(loop.workingStart, 100);

    const EntryList full{{"loopLength", "10"}, {"mode", "until_release"}, {"xfadeLength", "4"}};
    SER::readLoopKeys(loop, full);
    EXPECT_EQ(loop.mode, BLoop::kModeUntilRelease);
    // Working length and crossfade must be refreshed along with the stored settings; a stale copy
    // here would still hold the values of the first read.
    EXPECT_EQ(loop.workingLength, 10);
    EXPECT_EQ(loop.workingXfade, 4);
}

TEST_F(Z2Readers, SlicesAreStoredAtTheirIndex)
{
    BZone& zone = zoneWithFrames(1000);
    // An "index" entry opens a slice and the entries after it belong to that slice. Index 1 comes
    // first on purpose: the place in the list must follow the index, not the order of the text.
    const EntryList list{{"index", "1"}, {"pos", "200"}, {"flags", "0"},
                         {"index", "0"}, {"pos", "100"}, {"flags", "2"}};
    EXPECT_EQ(SER::readSliceKeys(zone, list), 6);
    ASSERT_NE(zone.sliceList(), nullptr);
    ASSERT_EQ(zone.sliceList()->count(), 2);
    // The end comes from the 1000 frames of the sample, since the text does not give one.
    EXPECT_EQ(zone.sliceList()->endPosition(), 1000);
    EXPECT_EQ(zone.sliceList()->entries()[0].position, 100);
    // With no value in the text, the value is the position as a float.
    EXPECT_FLOAT_EQ(zone.sliceList()->entries()[0].value, 100.0f);
    EXPECT_EQ(zone.sliceList()->entries()[0].flags, 2);
    EXPECT_EQ(zone.sliceList()->entries()[1].position, 200);

    BProgram& p = program();
    BZone& empty = *p.zone(p.addZone(0, nullptr));
    // A zone without a sample takes no slices, and the reader reports 0 entries.
    EXPECT_EQ(SER::readSliceKeys(empty, list), 0);
}

TEST_F(Z2Readers, ZoneEnvelopesFillTheirIndicesAndIgnoreFarPoints)
{
    BZone& zone = zoneWithFrames(1000);
    // An "index" entry selects the envelope, and the digits after x, y and c number its points.
    // Envelope 2 gets one point; the keys with point numbers 2000000000 and -1 must be dropped
    // without growing it.
    const EntryList list{{"index", "0"},   {"extModIdx", "3"}, {"x0", "0"},         {"y0", "0.5"},
                         {"x1", "100"},    {"y1", "1"},        {"c1", "0.25"},      {"index", "2"},
                         {"x0", "10"},     {"x2000000000", "5"}, {"y-1", "1"}};
    SER::readZoneEnvelopeKeys(zone, list);
    ASSERT_EQ(zone.envelopes[0].pointCount(), 2);
    EXPECT_EQ(zone.envelopes[0].extModIdx, 3);
    EXPECT_FLOAT_EQ(zone.envelopes[0].pointData()[1].curve, 0.25f);
    EXPECT_EQ(zone.envelopes[0].pointData()[1].position, 100);
    ASSERT_EQ(zone.envelopes[2].pointCount(), 1);
    EXPECT_EQ(zone.envelopes[2].extModIdx, 3); // settings carry over
    for (int32_t k : {1, 3, 4, 15})
        EXPECT_EQ(zone.envelopes[k].pointCount(), 0) << k;

    // Points out of order are a damaged envelope: not stored.
    const EntryList backwards{{"index", "5"}, {"extModIdx", "1"}, {"x0", "500"}, {"x1", "100"}};
    SER::readZoneEnvelopeKeys(zone, backwards);
    EXPECT_EQ(zone.envelopes[5].pointCount(), 0);
    // The damaged envelope is refused as a whole: its source 1 is not taken over either, and the
    // field stays at -1.
    EXPECT_EQ(zone.envelopes[5].extModIdx, -1);
}

// The sample reader against files on disk whose times the test sets.
class Z2SampleReader : public Z2Readers {
protected:
    // A file whose modification time is `seconds` since 1970, and its
    // stored path text.
    std::string fileAt(const std::string& leaf, int64_t seconds)
    {
        const auto path = dir / leaf;
        // Write first, set the time second, since writing would move the time again. Four bytes
        // are enough for these tests.
        zt::writeFile(path, std::string("RIFF"));
        std::filesystem::last_write_time(
            path, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
        BPath stored;
        stored.setText(path.string(), BPath::kPosix);
        // The text belongs to a temporary, so it is returned as a std::string, which copies it
        // before the temporary goes.
        return stored.toStoredString().text();
    }
    EntryList sampleList(const std::string& stored, int64_t savedAt)
    {
        // A complete stored format that agrees with itself: 1000 frames of 2 channels in 4000
        // bytes leave 2 bytes per sample. The stored time decides whether the reader may use it.
        EntryList list{{"sampleDataType", "2"}, {"sampleRate", "44100"}, {"numChannels", "2"},
                       {"numFrames", "1000"},   {"fileOffsetAudio", "44"}, {"fileOffsetContainer", "0"},
                       {"rootNote", "60"},      {"expectedDataSize", "4000"}};
        list.add("file_ex2", stored).add("lastFileModified", std::to_string(savedAt));
        return list;
    }
    zt::TempDir dir;
};

TEST_F(Z2SampleReader, StoredFormatTrustedWithinSevenSecondsFromVersion0x92)
{
    BProgram& p = program();
    const int64_t saved = 1700000000;
    const struct {
        const char* version;
        int64_t fileOffset;
        // The limit is inclusive on both sides: 7 seconds early or late is accepted, 8 is not. At
        // 0.91 even an exact match does not count.
        bool trusted;
    } cases[] = {{"0.92", 7, true}, {"0.92", -7, true}, {"0.92", 8, false}, {"0.91", 0, false}};
    int32_t n = 0;
    for (const auto& c : cases) {
        const std::string stored = fileAt("s" + std::to_string(n++) + ".wav", saved + c.fileOffset);
        const int32_t index = p.addZone(0, nullptr);
        const EntryList version{{"version", c.version}};
        // The sample list has no version of its own, so the zone must have read its version before
        // the sample reader runs.
        SER::readZoneKeys(*p.zone(index), version);
        EXPECT_EQ(SER::readSampleKeys(engine.get(), p, index, sampleList(stored, saved), BPath(), false), 0);
        // A format that is not trusted does not fail the load: the call above still returns 0, and
        // the loader is just not handed the stored values.
        EXPECT_EQ(loader.lastHadStored, c.trusted) << c.version << " " << c.fileOffset;
        ASSERT_NE(p.zone(index)->sample, nullptr);
        // The time is kept in microseconds and is that of the file on disk, also where it differs
        // from the saved one.
        EXPECT_EQ(p.zone(index)->sample->fileTime / 1000000, saved + c.fileOffset);
    }
}

TEST_F(Z2SampleReader, MissingFileKeepsTheZoneWithItsPath)
{
    BProgram& p = program();
    const int32_t index = p.addZone(0, nullptr);
    BPath gone;
    gone.setText((dir / "gone.wav").string(), BPath::kPosix);
    const EntryList list{{"file_ex2", gone.toStoredString().text()}, {"purged", "yes"}};
    // Counting loads before and after shows that the loader is not even asked for a file that does
    // not exist.
    const int32_t loadsBefore = loader.loads;
    EXPECT_EQ(SER::readSampleKeys(engine.get(), p, index, list, BPath(), false), SER::kSampleFileNotFound);
    EXPECT_EQ(loader.loads, loadsBefore);
    // The zone still gets a sample entry that holds the path, so the reference survives the failed
    // load. The purged setting is applied as well.
    ASSERT_NE(p.zone(index)->sample, nullptr);
    EXPECT_TRUE(p.zone(index)->sample->path == gone);
    EXPECT_TRUE(p.zone(index)->purged);
}

// A folder of the sample's name is no sample: unless the user found the
// file elsewhere, nothing is loaded from it.
TEST_F(Z2SampleReader, AFolderInTheSamplesPlacePlaysTheFileFoundInstead)
{
    BProgram& p = program();
    const int64_t saved = 1700000000;
    std::filesystem::create_directory(dir / "folder.wav");
    BPath folder;
    folder.setText((dir / "folder.wav").string(), BPath::kPosix);
    const int32_t loadsBefore = loader.loads;
    const int32_t alone = p.addZone(0, nullptr);
    EXPECT_EQ(SER::readSampleKeys(engine.get(), p, alone, sampleList(folder.toStoredString().text(), saved), BPath(),
                                  false),
              SER::kSampleFileNotFound);
    EXPECT_EQ(loader.loads, loadsBefore);

    // Called for the file it makes; the returned path text is not needed here.
    fileAt("found.wav", saved);
    // Ties the path in the text to the file that replaces it. The entry must be in the list of the
    // engine before the second read, which looks there when the stored path gives no sample.
    SER::UnresolvedFile entry;
    entry.path = folder;
    entry.newPath.setText((dir / "found.wav").string(), BPath::kPosix);
    engine->unresolvedFiles().insert(entry);
    const int32_t found = p.addZone(0, nullptr);
    EXPECT_EQ(SER::readSampleKeys(engine.get(), p, found, sampleList(folder.toStoredString().text(), saved), BPath(),
                                  false),
              0);
    ASSERT_NE(p.zone(found)->sample, nullptr);
    EXPECT_TRUE(p.zone(found)->sample->path == entry.newPath);
    // Takes the entry out again, so it cannot redirect a later lookup.
    engine->unresolvedFiles().clear();
}

// A sample named in other letter case than on disk (written where names
// ignore case) plays the file on disk; the zone names that file.
TEST_F(Z2SampleReader, ASampleNamedInOtherCasePlaysTheFileOnDisk)
{
    BProgram& p = program();
    const int64_t saved = 1700000000;
    // The text below asks for "Piano C4.wav", which differs from this name both in the stem and in
    // the ending.
    fileAt("piano c4.WAV", saved);
    BPath stored, onDisk;
    stored.setText((dir / "Piano C4.wav").string(), BPath::kPosix);
    onDisk.setText((dir / "piano c4.WAV").string(), BPath::kPosix);
    const int32_t index = p.addZone(0, nullptr);
    EXPECT_EQ(SER::readSampleKeys(engine.get(), p, index, sampleList(stored.toStoredString().text(), saved), BPath(),
                                  false),
              0);
    ASSERT_NE(p.zone(index)->sample, nullptr);
    EXPECT_TRUE(p.zone(index)->sample->path == onDisk) << p.zone(index)->sample->path.toText(false, BPath::kPosix);
}

TEST_F(Z2SampleReader, LegacyZonesGetTheTempoGridAndStopEndsTheLoad)
{
    BProgram& p = program();
    const struct {
        int32_t frames;
        float scaling;
    } cases[] = {{4 * 44100, 2.0f}, {2 * 44100, 1.0f}};
    for (const auto& c : cases) {
        const std::string stored = fileAt("legacy" + std::to_string(c.frames) + ".wav", 1700000000);
        BPath native;
        // The loader of the test knows files by their native path text, so the stored text is
        // converted before it can serve as a key.
        native.setStoredText(stored.c_str(), false);
        loader.frames[native.toText(false, BPath::kNativeStyle)] = c.frames;
        const int32_t index = p.addZone(0, nullptr);
        const EntryList version{{"version", "0.7f"}};
        SER::readZoneKeys(*p.zone(index), version);
        const EntryList list{{"file_ex2", stored.c_str()}, {"isVolatile", "yes"}};
        SER::readSampleKeys(engine.get(), p, index, list, BPath(), false);
        EXPECT_FLOAT_EQ(p.zone(index)->tempoScaling, c.scaling) << c.frames;
        EXPECT_TRUE(p.zone(index)->sample->isVolatile);
    }

    const std::string stopped = fileAt("stop.wav", 1700000000);
    BPath native;
    native.setStoredText(stopped.c_str(), false);
    // Makes the loader answer "stop" for this path. The reader must hand that result on unchanged,
    // so that its caller can end the whole load.
    loader.results[native.toText(false, BPath::kNativeStyle)] = SER::TreeServices::kStopLoading;
    const EntryList list{{"file_ex2", stopped.c_str()}};
    EXPECT_EQ(SER::readSampleKeys(engine.get(), p, p.addZone(0, nullptr), list, BPath(), false),
              SER::TreeServices::kStopLoading);
}

// --- Script, source, criteria, voice groups, automation, morphs ----------------------

TEST(Z2SmallReaders, SourceModeVersionsConvertLegatoAndFormant)
{
    // The text says legato "no" in all rows, but at 0x8f with retrigger on it still becomes true;
    // from 0x90 the text holds. The formant shift 2 is ignored up to 0xff, the last version below
    // 1.0, and taken from 1.0 on.
    const struct {
        const char* version;
        bool legato;
        float formant;
    } cases[] = {{"0.8f", true, 1.0f}, {"0.90", false, 1.0f}, {"0.ff", false, 1.0f}, {"1.0", false, 2.0f}};
    for (const auto& c : cases) {
        BParSrcMode source;
        const EntryList list{{"type", "time_machine2"}, {"retrigger", "yes"}, {"legato", "no"},
                             {"formantShift", "2"}, {"noteValue_speed", "0"}, {"version", c.version}};
        SER::readSourceKeys(source, list);
        EXPECT_EQ(source.type, BParSrcMode::kTimeMachine2);
        EXPECT_EQ(source.legato, c.legato) << c.version;
        EXPECT_FLOAT_EQ(source.formantShift, c.formant) << c.version;
        // A note value of "0" becomes mode 1 and is not synced.
        EXPECT_EQ(source.noteValue_speed.mode, 1);
        EXPECT_FALSE(source.noteValue_speed.synced);
    }
}

TEST(Z2SmallReaders, StartCriterionAndVoiceGroupWords)
{
    BParStartCriteria criterion;
    criterion.reset();
    // "xor" is not a known word, so the link falls back to kAnd and four of the five entries
    // count.
    const EntryList list{{"mode", "on_controller"}, {"controller", "64"}, {"cc_max", "127"},
                         {"nextCriteria", "xor"},   {"sequencerOnly", "yes"}};
    EXPECT_EQ(SER::readStartCriterionKeys(criterion, list), 4);
    EXPECT_EQ(criterion.mode, BParStartCriteria::kOnController);
    EXPECT_EQ(criterion.controller, 64);
    EXPECT_EQ(criterion.nextCriteria, BParStartCriteria::kAnd);
    EXPECT_TRUE(criterion.sequencerOnly);

    BVoiceLimit voices;
    // For a voice group an absent name keeps the old one, unlike the output bus, where it is
    // cleared.
    voices.name = "kept";
    const EntryList group{{"mode", "kill_highest"}, {"maxNumVoices", "32"}, {"version", "0.60"}};
    SER::readVoiceGroupKeys(voices, group);
    EXPECT_EQ(strReaders(voices.name), "kept");
    EXPECT_EQ(voices.mode, BVoiceLimit::kKillHighest);
    EXPECT_EQ(voices.maxNumVoices, 32);
    EXPECT_EQ(voices.storedVersion, 0x60);
}

// The automation reader finds parameters by name, so the name map must exist before any test body
// runs.
class Z2Automation : public ::testing::Test {
protected:
    void SetUp() override { buildParameterNameMap(); }
    void TearDown() override { destroyParameterNameMap(); }
    // Gives "" for a tag without a name, so a test can check for that before it uses the name as
    // list text.
    static std::string nameOf(int32_t tag)
    {
        const char* name = parameterNameFromTag(tag);
        return name ? name : "";
    }
};

TEST_F(Z2Automation, OldRangesRescaleAndChainsFollowTheTag)
{
    ASSERT_FALSE(nameOf(296).empty());
    BAutomationObject old;
    // At version 0x6f this parameter covered what is now the middle third of its range: 0 moves to
    // 1/3 and 1 to 2/3.
    const EntryList rescaled{{"parTag", nameOf(296).c_str()}, {"rangeFrom", "0"}, {"rangeTo", "1"},
                             {"version", "0.6f"}, {"adressMode", "midi_ctrl"}, {"adress", "7"}};
    SER::readAutomationKeys(old, 5, -1, rescaled);
    EXPECT_NEAR(old.rangeFrom, 1.0 / 3.0, 1e-6);
    EXPECT_NEAR(old.rangeTo, 2.0 / 3.0, 1e-6);
    EXPECT_EQ(old.adressMode, BAutomationObject::kModeMidiController);
    EXPECT_EQ(old.adress, 7);
    EXPECT_EQ(old.ownerAddress, 5);

    const struct {
        int32_t tag;
        int32_t group;
        int32_t chain;
    } cases[] = {{250, -1, 1}, {2, -1, -1}, {20, -1, 1}, {250, 0, 0}};
    // All rows say "yes" to the insert chain. Without a group, tags 250 and 20 get chain 1 and tag
    // 2 gets -1; inside group 0, tag 250 gets chain 0.
    for (const auto& c : cases) {
        ASSERT_FALSE(nameOf(c.tag).empty()) << c.tag;
        BAutomationObject entry;
        const EntryList list{{"parTag", nameOf(c.tag).c_str()}, {"programSendFXIsInInsertChain", "yes"}};
        SER::readAutomationKeys(entry, 0, c.group, list);
        EXPECT_EQ(entry.parTag, c.tag);
        EXPECT_EQ(entry.chain, c.chain) << c.tag;
    }
    BAutomationObject unknown;
    const EntryList list{{"parTag", "noSuchParameter"}};
    SER::readAutomationKeys(unknown, 0, -1, list);
    // An unknown name is no error: the object ends with tag 0.
    EXPECT_EQ(unknown.parTag, 0);
}

TEST(Z2SmallReaders, ScriptVariablesAndPasswordLock)
{
    BParScript slot;
    // The key prefix "persistent_var_" is cut off, and the rest is joined to the value by a space,
    // giving "x 5".
    const EntryList first{{"sourceText", "on init\nend on"}, {"persistent_var_x", "5"}, {"password", "secret"},
                          {"bypass", "yes"}};
    SER::readScriptKeys(slot, first);
    ASSERT_EQ(slot.storedVariables.size(), 1u);
    EXPECT_EQ(strReaders(slot.storedVariables[0]), "x 5");
    // The slot keeps a digest of 16 bytes, which the later reads compare with the digest of the
    // new password.
    EXPECT_EQ(slot.passwordDigest.size(), 16u);
    EXPECT_TRUE(slot.bypass);
    // After a read the script still has to run its init part, so its values do not count as saved
    // yet.
    EXPECT_FALSE(slot.valuesSaved());
    EXPECT_TRUE(slot.initPending());

    // The same password again leaves the lock state as it was.
    slot.unlocked = true;
    SER::readScriptKeys(slot, first);
    EXPECT_TRUE(slot.unlocked);
    // Another one: unlocked only when it matches the digest held before.
    const EntryList other{{"password", "other"}};
    SER::readScriptKeys(slot, other);
    EXPECT_FALSE(slot.unlocked);
    const EntryList none{{"description", "d"}};
    // A list without a password removes the digest, so the slot no longer has one to match.
    SER::readScriptKeys(slot, none);
    EXPECT_TRUE(slot.passwordDigest.empty());
}

TEST(Z2SmallReaders, ModTableInterpolatesGapsAndHoldsIndices)
{
    BModTarget row;
    // Flags alone do not make a table: without a single "t" entry the pointer stays null, even
    // with tableOpen set.
    const EntryList none{{"tableActive", "no"}, {"tableOpen", "yes"}};
    SER::readModTableKeys(row, none);
    EXPECT_EQ(row.table, nullptr);
    EXPECT_FALSE(row.tableMode);

    // Index 200 is held at 127, the last entry, and still counts, so all four entries do.
    const EntryList list{{"t0", "0"}, {"t4", "1"}, {"t200", "0.5"}, {"tableActive", "no"}};
    EXPECT_EQ(SER::readModTableKeys(row, list), 4);
    ASSERT_NE(row.table, nullptr);
    // Entries 0 and 4 are given, so the three between them rise in steps of (1 - 0) / 4 = 0.25.
    const float expected[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(row.table->values[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(row.table->values[127], 0.5f);
    // "t200" is entry 127, so 5 .. 126 lie between 1 (at 4) and 0.5 (at 127).
    EXPECT_NEAR(row.table->values[100], 1.0f - 0.5f * 96.0f / 123.0f, 1e-6);
    EXPECT_TRUE(row.table->isMarked(4));
    // Filled entries are not marked, which keeps them apart from the ones the text gave.
    EXPECT_FALSE(row.table->isMarked(2));
    EXPECT_FALSE(row.table->active);
    // A table with points switches the row to table mode although tableActive says "no"; that
    // setting goes to the table itself.
    EXPECT_TRUE(row.tableMode);
}

TEST(Z2SmallReaders, MorphLayerAndMapAttributes)
{
    BDyxMorphGroup layer;
    // "Yes" with a capital letter is not read as true, so tonal stays false. Version "0.0" is
    // replaced by 0x50.
    const EntryList attributes{{"name", "soft"}, {"id", "4"}, {"colour", "red"}, {"tonal", "Yes"},
                               {"version", "0.0"}, {"smoothing", "0.25"}};
    EXPECT_EQ(SER::readMorphGroupKeys(layer, attributes), 5);
    EXPECT_EQ(layer.name, "soft");
    EXPECT_EQ(layer.id, 4);
    EXPECT_FALSE(layer.tonal);
    EXPECT_EQ(layer.blockVersion, 0x50);
    EXPECT_FLOAT_EQ(layer.smoothing, 0.25f);
    const EntryList version{{"version", "1.2"}};
    SER::readMorphGroupKeys(layer, version);
    // The number before the dot goes into the high byte and the hexadecimal digits after it into
    // the low one, so "1.2" is 0x0102.
    EXPECT_EQ(layer.blockVersion, 0x0102);

    BDyxMorphMap map;
    // The type appears twice and the later, "articulation", wins. The group ids use both ends of
    // the table, 0 and 63.
    const EntryList mapList{{"type", "pressure"}, {"morph_group_id_63", "9"}, {"type", "articulation"},
                            {"morph_group_id_0", "4"}};
    EXPECT_EQ(SER::readMorphMapKeys(map, mapList), 3);
    EXPECT_EQ(map.type, BDyxMorphMap::kArticulation);
    EXPECT_EQ(map.groupIds[0], 4);
    EXPECT_EQ(map.groupIds[63], 9);
}

} // namespace
