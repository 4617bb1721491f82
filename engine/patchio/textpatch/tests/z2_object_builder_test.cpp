// The object builder behind the real grammar: where each kind of object
// lands, which ones are ignored, and what ends a load.

#include "engine/model/automation_object.h"
#include "engine/model/group_blocks.h"
#include "engine/parameters/parameter_name_maps.h"
#include "engine/patchio/textpatch/tests/z2_reader_fixture.h"
#include "engine/serialisation/blocks/morph_blocks.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The base fixture brings the directory, the loader double, the builder and load(); this class
// adds the one helper the sample tests need.
class Z2Builder : public z2test::BuilderTest {
protected:
    // A sample file on disk and its stored path text.
    std::string sampleFile(const std::string& leaf)
    {
        // Four letters hold no audio, so a length in frames cannot come from the file. A test that
        // needs one enters it in loader.frames.
        zt::writeFile(dir / leaf, std::string("RIFF"));
        // The stored form belongs in a file_ex2 value, while loader.frames and loader.results are
        // keyed by the plain path string. Mixing up the two would leave the double without an
        // entry for the file.
        return pathOf(leaf).toStoredString().text();
    }
};

// Both arguments are pasted in as they are, so neither may hold a quote, an ampersand or an angle
// bracket.
std::string autObj(const char* parTag, const char* address)
{
    return std::string("<AutObj version=\"0.71\">\n<V name=\"adressMode\" value=\"midi_ctrl\"/>\n"
                       "<V name=\"adress\" value=\"")
         + address + "\"/>\n<V name=\"parTag\" value=\"" + parTag + "\"/>\n</AutObj>\n";
}

// One load covers the whole instrument: most lists in the document pair an entry that has to land
// with one that has to be dropped. The script at index 9 has no check of its own; it just must not
// stop the load.
TEST_F(Z2Builder, InstrumentObjectsLandInTheirPlaces)
{
    // A parameter outside the effect ranges, so that the instrument's
    // pruning at its end keeps the assignment.
    const char* kept = parameterNameFromTag(296);
    // The name goes into a std::string inside autObj(), which must not be given a null pointer, so
    // the test has to end here if the tag has no name.
    ASSERT_NE(kept, nullptr);
    // Four assignments go in and two come out: the second one on controller 7 repeats the first,
    // and noSuchParameter names no target. The character reference in the script text stands for a
    // line feed.
    const std::string head = "<Parameters>\n<V name=\"volume\" value=\"0.25\"/>\n<V name=\"tune\" value=\"1\"/>\n"
                             "</Parameters>\n<Scripts>\n<Script index=\"1\" version=\"0.60\">\n"
                             "<V name=\"sourceText\" value=\"on init&#010;end on\"/>\n</Script>\n"
                             "<Script index=\"9\" version=\"0.60\">\n<V name=\"bypass\" value=\"yes\"/>\n</Script>\n"
                             "</Scripts>\n<Automation>\n"
                           + autObj(kept, "7") + autObj(kept, "7") + autObj("noSuchParameter", "8")
                           + autObj(kept, "9")
                           + "</Automation>\n<MorphGroups>\n<MorphGroup version=\"0.50\">\n"
                             "<V name=\"id\" value=\"3\"/>\n</MorphGroup>\n</MorphGroups>\n<MorphMaps>\n"
                             "<MorphMap version=\"0.50\">\n<V name=\"type\" value=\"velocity\"/>\n</MorphMap>\n"
                             "</MorphMaps>\n";
    // Indices count from 0, so the criterion at index 1 has to land in startCriteria[1]. The one
    // at index 4 must not slip into startCriteria[3] instead.
    const std::string group = "<Parameters>\n<V name=\"volume\" value=\"0.75\"/>\n</Parameters>\n"
                              "<PlayPosOffset version=\"0.50\"/>\n<LoopOffset version=\"0.50\"/>\n"
                              "<GroupStart>\n<StartCriteria index=\"1\" version=\"0.70\">\n"
                              "<V name=\"mode\" value=\"on_key\"/>\n</StartCriteria>\n"
                              "<StartCriteria index=\"4\" version=\"0.70\">\n<V name=\"mode\" value=\"on_key\"/>\n"
                              "</StartCriteria>\n</GroupStart>\n<PlaybackMode version=\"1.0\">\n"
                              "<V name=\"type\" value=\"tone_machine\"/>\n</PlaybackMode>\n"
                              "<GroupInsertFX/>\n<IntModulators/>\n<ExtModulators/>\n";
    // Has to be set before the load, because the zone is fitted to this length while the document
    // is still being read.
    loader.frames[(dir / "a.wav").string()] = 1000;
    // Two values here cannot stand: the start of 5000 lies past the 1000 frames of the sample, and
    // the low key 90 lies above the high key 80.
    const std::string zones = "<Zones>\n<Z2_Zone index=\"0\" groupIdx=\"0\" version=\"0.80\">\n<Parameters>\n"
                              "<V name=\"sampleStart\" value=\"5000\"/>\n<V name=\"lowKey\" value=\"90\"/>\n"
                              "<V name=\"highKey\" value=\"80\"/>\n</Parameters>\n<Loops>\n"
                              "<Loop index=\"2\" version=\"0.60\">\n<V name=\"loopStart\" value=\"10\"/>\n</Loop>\n"
                              "<Loop index=\"8\" version=\"0.60\">\n<V name=\"loopStart\" value=\"20\"/>\n</Loop>\n"
                              "</Loops>\n<Sample><V name=\"file_ex2\" value=\""
                            + sampleFile("a.wav") + "\"/></Sample>\n<Slices/>\n</Z2_Zone>\n</Zones>\n";
    ASSERT_EQ(load(z2test::instrumentDocument(group, zones, head)), BZ2PatchParser::kLoaded);
    ASSERT_NE(staged(), nullptr);
    BProgram& p = *staged();
    EXPECT_FLOAT_EQ(p.volume, 0.25f);
    // The file says 1, which is read as one octave: 2 to the power of 1 is 2.0. Taken as a plain
    // ratio it would stay 1.0.
    EXPECT_FLOAT_EQ(p.tune, 2.0f); // version 0.80: octaves
    EXPECT_STREQ(p.scriptSlots[1].sourceText.text(), "on init\nend on");
    // Duplicates and unknown targets are dropped; another controller stays.
    ASSERT_EQ(p.automation.elementCount(), 2);
    // The survivors keep the order of the file, so controller 7 comes before 9.
    EXPECT_EQ(p.automation.element(0)->adress, 7);
    EXPECT_EQ(p.automation.element(1)->adress, 9);
    EXPECT_EQ(p.automation.element(0)->ownerEngine, engine.get());
    ASSERT_EQ(p.morphGroups.size(), 1u);
    // The id is the file's own number and not a position: the group with id 3 is the first and
    // sole element.
    EXPECT_EQ(p.morphGroups[0].id, 3);
    ASSERT_EQ(p.morphMaps.size(), 1u);
    EXPECT_EQ(p.morphMaps[0].type, BDyxMorphMap::kVelocity);

    const BGroup& g = *p.group(0);
    EXPECT_FLOAT_EQ(g.volume, 0.75f);
    EXPECT_EQ(g.startCriteria[1].mode, BParStartCriteria::kOnKey);
    EXPECT_EQ(g.startCriteria[3].mode, BParStartCriteria::kNone);
    EXPECT_EQ(g.sourceMode.type, BParSrcMode::kToneMachine);

    ASSERT_EQ(p.zoneCount(), 1);
    const BZone& z = *p.zone(0);
    // The crossed range collapses onto its upper end: 90 is lowered to the high key, 80, and the
    // high key is not raised.
    EXPECT_EQ(z.lowKey, 80);
    EXPECT_EQ(z.loops[2].loopStart, 10);
    EXPECT_EQ(z.loops[8].loopStart, 0); // the ninth entry is not one a file may fill
    ASSERT_NE(z.sample, nullptr);
    // The start arrived before the sample; the zone's close fitted it.
    EXPECT_EQ(z.sampleStart, 996);
}

TEST_F(Z2Builder, StreamingFallsBackForSamplesThatCannotStream)
{
    // A group import into an instrument whose group already plays a file
    // that cannot stream from disk.
    BProgram& p = *staging->rack().createInstrument(0);
    // The later lines address group 0 by number, so the new group has to get exactly that index.
    ASSERT_EQ(p.addGroup(-1, nullptr, true), 0);
    BZone& zone = *p.zone(p.addZone(0, nullptr));
    // The sample has to be in place before the import, since the streaming mode is judged against
    // a file the instrument already plays.
    loader.loadZoneSample(p, zone, BPath("/z2/loop.ogg"), nullptr, false);
    const std::string group = "<Parameters/>\n<PlayPosOffset version=\"0.50\"/>\n<LoopOffset version=\"0.50\"/>\n"
                              "<GroupStart/>\n<PlaybackMode version=\"1.0\">\n<V name=\"type\" value=\"streaming\"/>\n"
                              "</PlaybackMode>\n<GroupInsertFX/>\n<IntModulators/>\n<ExtModulators/>\n";
    // The kind in the header has to go with the load mode: group data here for kLoadGroupsKeep
    // below, where the tests that use load() read whole instruments.
    z2test::HeaderOptions options;
    options.patchKind = PatchKind::kGroupData;
    const std::vector<uint8_t> file = z2test::patchFile(z2test::instrumentDocument(group), options);
    ASSERT_EQ(builder->loadFromMemory(file.data(), file.size(), nullptr, BZ2PatchParser::kLoadGroupsKeep, 0, 0),
              BZ2PatchParser::kLoaded);
    // A mode that cannot be used does not fail the load: the result above is still kLoaded, and
    // the fallback shows in the type alone.
    EXPECT_EQ(p.group(0)->sourceMode.type, BParSrcMode::kSampler);
}

TEST_F(Z2Builder, MissingSampleKeepsItsZoneAndAStopEndsTheLoad)
{
    // Nothing writes gone.wav, so this path names a file that does not exist in the test's
    // directory.
    BPath gone;
    gone.setText((dir / "gone.wav").string(), BPath::kPosix);
    const std::string zones = "<Zones>\n<Z2_Zone index=\"0\" groupIdx=\"0\" version=\"0.80\">\n<Parameters/>\n"
                              "<Loops/>\n<Sample><V name=\"file_ex2\" value=\""
                            + std::string(gone.toStoredString().text())
                            + "\"/><V name=\"purged\" value=\"yes\"/></Sample>\n<Slices/>\n</Z2_Zone>\n</Zones>\n";
    ASSERT_EQ(load(z2test::instrumentDocument(z2test::kGroupBody, zones)), BZ2PatchParser::kLoaded);
    ASSERT_EQ(staged()->zoneCount(), 1);
    // The zone keeps a sample item although there is no file behind it, and the item still carries
    // the path, so the reference is not lost.
    ASSERT_NE(staged()->zone(0)->sample, nullptr);
    EXPECT_TRUE(staged()->zone(0)->sample->path == gone);
    // The loader double takes the item from the pool and frees it with its own.
    loader.adopt(staged()->zone(0)->sample);

    // This file does exist, so the stop comes from the result entered for it in the double and not
    // from a missing sample.
    const std::string stop = sampleFile("stop.wav");
    loader.results[(dir / "stop.wav").string()] = SER::TreeServices::kStopLoading;
    const std::string stopped = "<Zones>\n<Z2_Zone index=\"0\" groupIdx=\"0\" version=\"0.80\">\n<Parameters/>\n"
                                "<Loops/>\n<Sample><V name=\"file_ex2\" value=\""
                              + stop + "\"/></Sample>\n<Slices/>\n</Z2_Zone>\n</Zones>\n";
    EXPECT_EQ(load(z2test::instrumentDocument(z2test::kGroupBody, stopped)), BZ2PatchParser::kFailed);
    // kFailed by itself does not say why the load ended; the flag shows that the loader's stop
    // reached the builder.
    EXPECT_TRUE(builder->aborted);
}

// A multi with its own settings, a multi script, an output bus and a
// physical mapping, and one bank in slot 0.
std::string multiDocumentObjectBuilder()
{
    // Volume appears both in the output, as 0.5, and in the bank, as 0.3, so a value that lands in
    // the wrong object is noticed. The limit of 12 voices later serves as the mark by which the
    // merged bank is found.
    return "<?xml version=\"1.0\"?>\n<Z2_Bank name=\"m\" version=\"0.60\">\n<Parameters>\n"
           "<V name=\"midiChannel_slot000\" value=\"9\"/>\n<V name=\"mute_slot001\" value=\"yes\"/>\n</Parameters>\n"
           "<Scripts>\n<Script index=\"0\" version=\"0.60\">\n<V name=\"sourceText\" value=\"multi\"/>\n</Script>\n"
           "</Scripts>\n<Outputs>\n<Parameters>\n<V name=\"physOutMapping_0\" value=\"7\"/>\n</Parameters>\n"
           "<Output index=\"0\" name=\"main\" version=\"0.60\">\n<Parameters>\n<V name=\"volume\" value=\"0.5\"/>\n"
           "</Parameters>\n<FXChain/>\n</Output>\n</Outputs>\n<Slots>\n"
           "<Z2_Container index=\"0\" name=\"b\" type=\"single_program\" version=\"0.50\">\n<Parameters>\n"
           "<V name=\"volume\" value=\"0.3\"/>\n</Parameters>\n<Polyphony>\n<VoiceGroup index=\"0\" version=\"0.60\">\n"
           "<V name=\"maxNumVoices\" value=\"12\"/>\n</VoiceGroup>\n</Polyphony>\n<Programs/>\n</Z2_Container>\n"
           "</Slots>\n</Z2_Bank>\n";
}

// The same file is loaded twice with the same arguments except the last: false applies the multi's
// own settings, true merges its banks into the rack.
TEST_F(Z2Builder, MultiSettingsScriptsBusesAndMappingApplyUnlessMerged)
{
    z2test::HeaderOptions options;
    options.patchKind = PatchKind::kMulti;
    const std::vector<uint8_t> file = z2test::patchFile(multiDocumentObjectBuilder(), options);
    // load() takes a path, so the image has to be on disk; both loads read this one file.
    zt::writeFile(dir / "multi.zqm", std::string(file.begin(), file.end()));
    BPath path;
    path.setText((dir / "multi.zqm").string(), BPath::kPosix);

    ASSERT_EQ(builder->load(path, BZ2PatchParser::kLoadMulti, -1, -1, nullptr, false, false),
              BZ2PatchParser::kLoaded);
    BBank& rack = staging->rack();
    EXPECT_EQ(rack.midiChannel[0], 9);
    EXPECT_TRUE(rack.mute[1]);
    EXPECT_STREQ(rack.multiScriptSlots[0].sourceText.text(), "multi");
    EXPECT_EQ(rack.outputs.physOutMapping[0], 7);
    EXPECT_FLOAT_EQ(rack.outputs.strips[0].volume, 0.5f);
    EXPECT_STREQ(rack.outputs.strips[0].name.text(), "main");
    ASSERT_NE(rack.slot(0), nullptr);
    EXPECT_FLOAT_EQ(rack.slot(0)->volume, 0.3f);
    EXPECT_EQ(rack.slot(0)->voiceLimit.maxNumVoices, 12);

    // Merged into the free slots: the bank is placed, the multi's own parts
    // of the file are the rack's business and are left alone.
    restage();
    // The merge is judged on the rack that restage() sets up, because in the one filled above the
    // values 9, 7 and 0.5 would already be in place.
    BBank& merged = staging->rack();
    // The values are read before the merge and not assumed, so the test does not depend on the
    // defaults of a new rack.
    const int32_t channelBefore = merged.midiChannel[0];
    const int32_t mappingBefore = merged.outputs.physOutMapping[0];
    const float busBefore = merged.outputs.strips[0].volume;
    const int32_t result = builder->load(path, BZ2PatchParser::kLoadMulti, -1, -1, nullptr, false, true);
    ASSERT_EQ(result, BZ2PatchParser::kLoaded);
    EXPECT_EQ(merged.midiChannel[0], channelBefore);
    EXPECT_FALSE(merged.mute[1]);
    // Either form of an empty script will do, a null string or one of length zero; the null test
    // has to come first because the other half reads the first character.
    EXPECT_TRUE(merged.multiScriptSlots[0].sourceText.isNull() || *merged.multiScriptSlots[0].sourceText.text() == 0);
    EXPECT_EQ(merged.outputs.physOutMapping[0], mappingBefore);
    EXPECT_FLOAT_EQ(merged.outputs.strips[0].volume, busBefore);
    // The test does not fix which free slot the bank gets. It counts the slots with a limit of 12
    // voices, so a bank that was lost gives 0 and one placed twice gives 2.
    int32_t banks = 0;
    for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot)
        banks += merged.slot(slot) && merged.slot(slot)->voiceLimit.maxNumVoices == 12 ? 1 : 0;
    EXPECT_EQ(banks, 1);
}

} // namespace
