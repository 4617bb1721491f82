// Addressing groups and zones by instrument address, releasing script
// slots, exchanging zone sample references, the target slot record's blocks,
// path status records, the strip tables, the rack's slot order and MIDI
// channel query, and the small formatters.
#include "engine/model/object_operations.h"

#include "engine/import/foreign_path.h"
#include "engine/memory/heap_mem.h"
#include "engine/paths/path_status_record.h"
#include "engine/memory/pool_mem.h"
#include "engine/effects/effect_spatial.h"
#include "engine/model/bank.h"
#include "engine/model/model_queries.h"
#include "engine/model/object_class_ids.h"
#include "engine/model/output_configuration.h"
#include "engine/model/script_processor.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/serialisation/blocks/note_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using ObjectOperations = enginetest::OneEngineTest;

TEST_F(ObjectOperations, GroupsAndZonesAreReachedByAddressAndNothingOutsideTheRack)
{
    // Two neighbouring instruments with the same groups and zones, so a lookup that lands one
    // address off still finds something, but the wrong object.
    BProgram* other = engine->rack().createInstrument(128 + 1);
    BProgram* program = engine->rack().createInstrument(128 + 2);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(program, nullptr);
    for (BProgram* p : {other, program}) {
        // addGroup and addZone return the index of the new entry. The zone goes into group 1 and
        // still gets index 0, because zones are numbered across the whole instrument.
        ASSERT_EQ(p->addGroup(-1, nullptr, false), 0);
        ASSERT_EQ(p->addGroup(-1, nullptr, false), 1);
        ASSERT_EQ(p->addZone(1, nullptr), 0);
    }
    // 130 is 1 * 128 + 2, the address used to create the second instrument.
    EXPECT_EQ(groupAtAddress(*engine, 130, 0), program->group(0));
    EXPECT_EQ(groupAtAddress(*engine, 130, 1), program->group(1));
    EXPECT_EQ(zoneAtAddress(*engine, 130, 0), program->zone(0));
    EXPECT_NE(zoneAtAddress(*engine, 130, 0), other->zone(0));

    struct Miss {
        int32_t address, index;
    };
    // The misses in turn: a group past the last, a negative group, an address without an
    // instrument, a negative address, and two addresses from 64 * 128 = 8192 upwards, past the end
    // of the rack.
    for (const Miss m : {Miss{130, 2}, Miss{130, -1}, Miss{131, 0}, Miss{-1, 0}, Miss{8192, 0}, Miss{64 * 128 + 2, 0}}) {
        EXPECT_EQ(groupAtAddress(*engine, m.address, m.index), nullptr) << m.address << " " << m.index;
    }
    EXPECT_EQ(zoneAtAddress(*engine, 130, 1), nullptr);
    EXPECT_EQ(zoneAtAddress(*engine, 9000, 0), nullptr);
}

TEST_F(ObjectOperations, ReleasingAScriptSlotGivesTheProcessorBackToThePool)
{
    BPoolMem* pool = globalObjectPool();
    ScriptProcessor* table[8] = {};
    BEngine* owner = engine.get();
    // The processor has to come from the same pool that releaseScriptSlot returns it to, since the
    // byte counts below are taken there.
    table[3] = BPoolMem::allocateArray<ScriptProcessor>(pool, 1, owner);
    ASSERT_NE(table[3], nullptr);
    const uint64_t held = pool->bytesInUse();

    // An empty slot and the indices on either side of the eight entries are ignored, without a
    // change to the pool or to slot 3.
    releaseScriptSlot(table, 2); // empty
    releaseScriptSlot(table, -1);
    releaseScriptSlot(table, 8);
    EXPECT_EQ(pool->bytesInUse(), held);
    EXPECT_NE(table[3], nullptr);

    // The table entry is set to null along with the release, so a second release of the slot would
    // find it empty.
    releaseScriptSlot(table, 3);
    EXPECT_EQ(table[3], nullptr);
    EXPECT_EQ(held - pool->bytesInUse(), sizeof(ScriptProcessor));
}

TEST_F(ObjectOperations, ExchangingSampleReferencesTwiceRestoresBothZonesAndTheirSamplesLists)
{
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    for (int32_t i = 0; i < 3; ++i)
        ASSERT_EQ(program->addZone(0, nullptr), i);
    BZone* a = program->zone(0);
    BZone* b = program->zone(1);
    BZone* c = program->zone(2);
    BSamplePoolItem* x = BSamplePoolItem::create(BPath("/nowhere/x.wav"));
    BSamplePoolItem* y = BSamplePoolItem::create(BPath("/nowhere/y.wav"));
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    for (BZone* z : {a, b, c})
        z->purgedShared = true;
    // The order of attaching decides the order in the sample's list: x holds a, then c.
    a->attachSample(x);
    c->attachSample(x);
    b->attachSample(y);
    // sampleFileValue should travel with the sample reference, while rootKey belongs to the zone
    // and should stay.
    a->sampleFileValue = 11;
    b->sampleFileValue = 22;
    a->rootKey = 40;
    b->rootKey = 50;

    // Collects the zones in list order, so the comparisons below check places as well as
    // membership.
    auto zonesOf = [](const BSamplePoolItem* s) {
        std::vector<const BZone*> zones;
        s->forEachZone([&](const BZone& z) { zones.push_back(&z); });
        return zones;
    };

    exchangeZoneSampleReference(*a, *b);
    EXPECT_EQ(a->sample, y);
    EXPECT_EQ(b->sample, x);
    EXPECT_EQ(a->sampleFileValue, 22);
    EXPECT_EQ(b->sampleFileValue, 11);
    EXPECT_EQ(a->rootKey, 40) << "only the reference moves";
    EXPECT_EQ(zonesOf(x), (std::vector<const BZone*>{b, c})) << "b takes a's place in x's list";
    EXPECT_EQ(zonesOf(y), (std::vector<const BZone*>{a}));

    // The second exchange must undo the first completely, including the order: a stands in front
    // of c again instead of being appended behind it.
    exchangeZoneSampleReference(*a, *b);
    EXPECT_EQ(a->sample, x);
    EXPECT_EQ(b->sample, y);
    EXPECT_EQ(a->sampleFileValue, 11);
    EXPECT_EQ(b->sampleFileValue, 22);
    EXPECT_EQ(zonesOf(x), (std::vector<const BZone*>{a, c}));
    EXPECT_EQ(zonesOf(y), (std::vector<const BZone*>{b}));
    EXPECT_EQ(x->zoneCount(), 2u);
    EXPECT_EQ(y->zoneCount(), 1u);

    // Two zones of one sample keep their places.
    exchangeZoneSampleReference(*a, *c);
    EXPECT_EQ(zonesOf(x), (std::vector<const BZone*>{a, c}));

    // The zones still point at x and y, so the program is reset before the samples are destroyed.
    program->reset();
    BSamplePoolItem::destroy(x);
    BSamplePoolItem::destroy(y);
}

// Adds one to the caller's counter when it is deleted. It keeps a reference, so the counter has to
// outlive the object.
class CountedObject final : public BTargetSlotObject {
public:
    explicit CountedObject(int32_t& deleted) : deleted_(deleted) {}
    ~CountedObject() override { ++deleted_; }

private:
    int32_t& deleted_;
};

TEST_F(ObjectOperations, ATargetSlotRecordFreesTheBlocksItsMaskNamesAndDeletesWhatItOwns)
{
    BPoolMem* pool = globalObjectPool();
    constexpr uint64_t kBlock = 256 * 1024; // above the pool's block caches
    void* kept = nullptr;
    int32_t deleted = 0;
    const uint64_t before = pool->bytesInUse();
    {
        // The record lives in an inner scope because its destructor is what the test is about; the
        // checks follow after the closing brace.
        BTargetSlotRecord record;
        EXPECT_EQ(record.blockMask, 0);
        EXPECT_EQ(record.value32, 0);
        EXPECT_EQ(record.value8, 0);
        EXPECT_EQ(record.value64, 0);
        for (BTargetSlotObject* o : record.owned)
            EXPECT_EQ(o, nullptr);
        for (int32_t i = 0; i < 3; ++i) {
            record.blocks[i] = pool->alloc(kBlock);
            ASSERT_NE(record.blocks[i], nullptr);
        }
        // The pointer is saved because the record is gone by the time block 1 has to be freed.
        kept = record.blocks[1];
        // 0x05 is binary 101, which names blocks 0 and 2 and leaves out block 1.
        record.blockMask = 0x05;
        // Owned objects do not depend on the mask: bit 3 is clear, yet the object in place 3 is
        // deleted too. The empty places between them are null.
        record.owned[0] = new CountedObject(deleted);
        record.owned[3] = new CountedObject(deleted);
        EXPECT_EQ(pool->bytesInUse() - before, 3 * kBlock);
    }
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(pool->bytesInUse() - before, kBlock) << "blocks 0 and 2 freed, block 1 not";
    // A block whose bit is clear stays with whoever allocated it, so the test gives it back
    // itself.
    pool->free(kept);
    EXPECT_EQ(pool->bytesInUse(), before);
}

TEST_F(ObjectOperations, APathStatusRecordStartsWithItsFileOnlyAndKeepsAForeignImplementation)
{
    // The record is filled with old values first, to show that it can be reused: the call has to
    // replace the path and the state and clear the second path and the time stamp.
    PathStatusRecord record;
    record.secondPath = BPath("/old/second.zqi");
    record.timeStamp = boost::posix_time::ptime(boost::gregorian::date(2020, 1, 1));
    record.state = 9;
    const BPath file("/library/piano.zqi");
    // The result is the record that was passed in, not a new one.
    EXPECT_EQ(&makePathStatusRecord(record, file), &record);
    EXPECT_EQ(record.path, file);
    EXPECT_TRUE(record.secondPath.isEmpty());
    EXPECT_TRUE(record.timeStamp.is_not_a_date_time());
    EXPECT_EQ(record.state, 3);

    // A foreign path carries an implementation object with this descriptor, beyond its plain text.
    MorvexWrapperData data;
    data.typeCode = 210;
    data.sourcePath = "/disks/bank.e4b";
    data.displayName = "Program 1";
    BPath foreign;
    foreign.setForeignPath(data);
    ASSERT_TRUE(foreign.hasImplementation());
    makePathStatusRecord(record, foreign);
    ASSERT_TRUE(record.path.hasImplementation());
    // The pointers differ while the descriptors are equal, so the record does not depend on the
    // path it was made from.
    EXPECT_NE(record.path.implementation(), foreign.implementation()) << "a copy, not the same object";
    EXPECT_EQ(*record.path.implementation()->descriptor(), data);
}

TEST(OutputStripTables, StripsAreFoundCountedAndNamedByTheirChannelCount)
{
    BOutputConfiguration outputs;
    const int16_t layout[] = {2, 1, 2, 2, 6};
    // Strips from 5 on have no channels, which marks the end of the strips in use.
    for (int32_t i = 0; i < BOutputConfiguration::kStrips; ++i)
        outputs.strips[i].numChannels = i < 5 ? layout[i] : 0;
    outputs.strips[1].auxIdx = 0;
    // Strips 0 to 4 have channels, so 5 is the first one left.
    EXPECT_EQ(outputs.firstFreeOutputChannel(true), 5);
    EXPECT_EQ(outputs.firstFreeOutputChannel(false), 1) << "an aux return is not free for a normal output";
    // 2 + 1 + 2 + 2 + 6 = 13.
    EXPECT_EQ(outputs.usedOutputChannelCount(), 13);

    // A reference has the channel count in its upper 16 bits and, below, the strip's place among
    // strips of that count, starting at 0. The stereo strips are 0, 2 and 3, so strip 3 is 2 *
    // 65536 + 2.
    EXPECT_EQ(outputs.encodeStripReference(3), 0x20002) << "the third stereo strip";
    EXPECT_EQ(outputs.decodeStripReference(0x20002), 3);
    // The only strip with six channels, so its place is 0.
    EXPECT_EQ(outputs.encodeStripReference(4), 0x60000);
    // A reference without a match falls back to strip 0.
    EXPECT_EQ(outputs.decodeStripReference(0x20003), 0) << "no fourth stereo strip";
    // The walk stops at the first strip without channels.
    outputs.strips[7].numChannels = 2;
    // Strip 7 would be the fourth stereo strip, but the walk ends at strip 5. For the same reason
    // its channels are not part of the 13.
    EXPECT_EQ(outputs.decodeStripReference(0x20003), 0);
    EXPECT_EQ(outputs.usedOutputChannelCount(), 13);

    for (auto& strip : outputs.strips)
        strip.numChannels = 1;
    // With no strip left, the result is the number of strips, one past the last valid index, so a
    // caller must compare it before using it.
    EXPECT_EQ(outputs.firstFreeOutputChannel(true), BOutputConfiguration::kStrips);
}

TEST_F(ObjectOperations, TheRackOrderBecomesPermutationsWithInverses)
{
    BBank& rack = engine->rack();
    // A damaged page: 3 appears twice, 20 is outside the 16 places of a page, and the rest is
    // filled with -1 below.
    int32_t page2[16] = {3, 3, 20};
    std::fill(page2 + 3, page2 + 16, -1);
    // Each page has 16 entries, so offset 32 is the start of the page with index 2.
    std::copy(std::begin(page2), std::end(page2), rack.reorderIdx + 32);
    rack.normalizeRackOrder();
    // The first 3 keeps its place. The duplicate, the value out of range and the -1 entries are
    // dropped, and the numbers not yet used follow in ascending order.
    const int32_t want[16] = {3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(rack.reorderIdx[32 + k], want[k]) << k;
        // reorderPos is the inverse within the page: reorderIdx[32] is 3, so reorderPos[35] is 0.
        EXPECT_EQ(rack.reorderPos[32 + want[k]], k) << k;
    }
}

TEST_F(ObjectOperations, SlotsOnAMidiChannelByTheirSettingOrTheirGroups)
{
    BBank& rack = engine->rack();
    // Queried for channel 4, counted from 0: the settings 0 and -1 match, 5 means channel 4
    // because settings count from 1, and 6 and 7 name other channels.
    const int32_t settings[] = {0, 5, 6, -1, 7};
    for (int32_t s = 0; s < 5; ++s) {
        ASSERT_NE(rack.createInstrument(s * 128), nullptr);
        rack.midiChannel[s] = settings[s];
    }
    // This setting would match, but a slot without an instrument is not reported.
    rack.midiChannel[5] = 0; // empty slot
    // Slot 4 has a setting for another channel and is found through bit 4 of its groups' channel
    // mask.
    rack.program(4 * 128)->groupMidiChannels = uint64_t(1) << 4;
    int32_t slots[64] = {};
    ASSERT_EQ(rack.slotsOnMidiChannel(4, slots, 64), 4);
    EXPECT_EQ(std::vector<int32_t>(slots, slots + 4), (std::vector<int32_t>{0, 1, 3, 4}));
    // The capacity limits both the number written and the number returned.
    EXPECT_EQ(rack.slotsOnMidiChannel(4, slots, 2), 2);
    // 64 is past the last channel, so even the slots with a setting of 0 or -1 stay out.
    EXPECT_EQ(rack.slotsOnMidiChannel(64, slots, 64), 0);
}

TEST(ModelFormatters, KiloValuesSampleFormatCodesAndNoteLengthCodes)
{
    struct Kilo {
        double value;
        const char* text;
    };
    // The number is padded to five characters. From 1000 on it is divided by 1000 and gets a k, so
    // 2500 becomes 2.5k, while 999 stays as it is. 0.25 keeps its second decimal.
    for (const Kilo k : {Kilo{2500.0, "  2.5k"}, Kilo{999.0, "999.0"}, Kilo{0.25, " 0.25"}, Kilo{1.0, "  1.0"},
                         Kilo{1000.0, "  1.0k"}}) {
        char text[16];
        EXPECT_STREQ(formatKiloValue(text, sizeof text, k.value), k.text) << k.value;
    }
    // Four bytes hold three characters and the terminating zero, so the text is cut but still ends
    // properly.
    char tiny[4];
    EXPECT_STREQ(formatKiloValue(tiny, sizeof tiny, 2500.0), "  2") << "cut to the buffer";

    struct Format {
        int32_t bits;
        bool isFloat, alt8;
        int32_t code;
    };
    // alt8 changes the code of 8 bits from 1 to 21. Float has a code at 32 bits, which is 0 and
    // therefore a valid answer; widths without a code give -1.
    for (const Format f : {Format{8, false, false, 1}, Format{8, false, true, 21}, Format{16, false, false, 2},
                           Format{24, false, false, 3}, Format{32, false, false, 4}, Format{32, true, false, 0},
                           Format{24, true, false, -1}, Format{12, false, false, -1}, Format{64, true, false, -1}}) {
        EXPECT_EQ(sampleFormatCode(f.bits, f.isFloat, f.alt8), f.code) << f.bits << " " << f.isFloat;
    }

    // The length is set already, but while the note is not synced it is ignored: the code is 0 and
    // the length counts as 1.
    BNoteValue note;
    note.length = 0.1f;
    EXPECT_EQ(note.lengthCode(), 0) << "not synced";
    EXPECT_EQ(note.lengthOrOne(), 1.0f);
    // Syncing makes the stored length count. 0.1 matches no entry of the table and gets code 9,
    // yet lengthOrOne returns it unchanged.
    note.synced = true;
    EXPECT_EQ(note.lengthCode(), 9) << "a length outside the table";
    EXPECT_FLOAT_EQ(note.lengthOrOne(), 0.1f);
    // 1/24 is in the table, as code 20.
    note.length = 1.0f / 24.0f;
    EXPECT_EQ(note.lengthCode(), 20);
}

TEST_F(ObjectOperations, TheZoneForDisplayIsTheRememberedMarkedZoneElseTheFirstMarkedElseTheFirst)
{
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
    EXPECT_EQ(BGroup::zoneForDisplay(*program, 0), nullptr) << "no zone";
    EXPECT_EQ(BGroup::zoneForDisplay(*program, 2), nullptr) << "no group";
    // The first zone goes to group 1, so group 0 starts at zone index 1. Zone indices run across
    // the program, which matters for referenceZoneIdx below.
    ASSERT_EQ(program->addZone(1, nullptr), 0);
    ASSERT_EQ(program->addZone(0, nullptr), 1);
    ASSERT_EQ(program->addZone(0, nullptr), 2);
    BZone* other = program->zone(0);
    BZone* first = program->zone(1);
    BZone* third = program->zone(2);
    BGroup* group = program->group(0);
    EXPECT_EQ(BGroup::zoneForDisplay(*program, 0), first) << "the group's first zone is remembered and marked";

    // Now both zones of group 0 are marked. The remembered index decides for the later one, ahead
    // of the first marked zone.
    third->isReferenceZone = true;
    group->referenceZoneIdx = 2;
    EXPECT_EQ(BGroup::zoneForDisplay(*program, 0), third);
    first->isReferenceZone = false;
    // Zone 0 belongs to group 1, so the remembered index is not used for group 0 and the search
    // falls back to the marks.
    group->referenceZoneIdx = 0; // a zone of another group, even marked
    EXPECT_EQ(BGroup::zoneForDisplay(*program, 0), third) << "the first marked zone";
    // Without a mark in the group the search falls through to its first zone.
    third->isReferenceZone = false;
    EXPECT_EQ(BGroup::zoneForDisplay(*program, 0), first) << "the first zone";
    // An index past the last zone is ignored rather than followed.
    group->referenceZoneIdx = 99;
    EXPECT_EQ(BGroup::zoneForDisplay(*program, 0), first);
    EXPECT_EQ(BGroup::zoneForDisplay(*program, 1), other);
}

TEST_F(ObjectOperations, SurroundPannersSetTheChannelCountsOfChainsAndInstruments)
{
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    program->channelCount = 2;
    BInsertBus& chain = program->insertBus;
    chain.channelCount = 2;
    // Without a panner, the chain and the instrument report their own channel counts.
    EXPECT_EQ(chain.routedChannelCount(), 2);
    EXPECT_EQ(program->outputChannelCount(), 2);

    // One effect of the chain: its position, the channels it puts out and whether it is live.
    struct Panner {
        int32_t position, outputs;
        bool live;
    };
    for (const Panner p : {Panner{2, 6, true}, Panner{5, 4, true}, Panner{7, 8, false}}) {
        BSoundObjSlot& slot = chain.effects.primary[p.position];
        slot.create<BEffectSurroundPanner>();
        // The slot's object pointer is checked before it is used, since creating the effect may
        // leave it null.
        ASSERT_NE(slot.object, nullptr);
        slot.object->classId = kSurroundPannerClassId;
        static_cast<BEffectBase*>(slot.object)->outputChannelCount = p.outputs;
        slot.live = p.live;
    }
    // Of the live panners, the one at position 2 sets the chain's count to 6 and the one at
    // position 5 sets the instrument's count to 4. The 8 at position 7 is ignored.
    EXPECT_EQ(chain.routedChannelCount(), 6) << "the chain's first panner";
    EXPECT_EQ(program->outputChannelCount(), 4) << "the instrument's last panner; one not live does not count";
    for (int32_t position : {2, 5, 7}) {
        // live goes off before the release, so the slot is not marked live while it has no object.
        chain.effects.primary[position].live = false;
        chain.effects.primary[position].release();
    }
    // With the panners gone, the instrument's own count applies again.
    EXPECT_EQ(program->outputChannelCount(), 2);
}

TEST_F(ObjectOperations, APlayedRangeIsClampedToItsSampleKeepingFourFrames)
{
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(program->addZone(0, nullptr), 0);
    BZone* zone = program->zone(0);
    EXPECT_FALSE(zone->clampPlayRange(-1, true)) << "no sample, no limit";
    // The sample is a local object, so the pointer is set directly instead of attaching the zone
    // to it.
    BSamplePoolItem sample(BPath("range.wav"));
    sample.playback.frameCount = 1000;
    zone->sample = &sample;

    // A limit of -1 stands for the sample's own length. end is an offset from the end of the
    // sample, so valid values are zero or negative: -496 of 1000 frames means frame 504.
    struct Case {
        int32_t limit, start, end, clampedStart, clampedEnd;
    };
    // For start 500 and end -600 the end would lie at frame 400, before the start. It moves to
    // -500, which is frame 500, and then to -496 to leave four frames. A positive end is cut to 0,
    // a negative start to 0, and with a limit of 500 a start of 700 becomes 499.
    const Case cases[] = {
        {-1, -5, 0, 0, 0},
        {-1, 100, 10, 100, 0},
        {-1, 1000, 0, 996, 0},      // limit - 1, then 4 frames before the end
        {-1, 998, -1, 998, -1},     // nothing adjusted, nothing moved
        {-1, 500, -600, 500, -496}, // the end at the start, then 4 frames after it
        {-1, -3, 3, 0, 0},
        {500, 700, 0, 499, 0},
        {500, 300, -900, 300, -200},
    };
    for (const Case& c : cases) {
        zone->sampleStart = c.start;
        zone->sampleEnd = c.end;
        const bool changed = zone->clampPlayRange(c.limit, false);
        EXPECT_EQ(zone->sampleStart, c.clampedStart) << c.limit << " " << c.start << " " << c.end;
        EXPECT_EQ(zone->sampleEnd, c.clampedEnd) << c.limit << " " << c.start << " " << c.end;
        // The work copies must follow the clamped values, or playback positions kept in two places
        // would drift apart.
        EXPECT_EQ(zone->sampleStartWork, c.clampedStart);
        EXPECT_EQ(zone->sampleEndWork, c.clampedEnd);
        // The return value tells whether the start or the end was changed, so a range that already
        // fits gives false.
        EXPECT_EQ(changed, c.start != c.clampedStart || c.end != c.clampedEnd) << c.start << " " << c.end;
    }
    // The sample is destroyed at the end of this test, before the fixture's engine, so the zone
    // must not keep the pointer.
    zone->sample = nullptr;
}

TEST_F(ObjectOperations, TheRmsOfARangeCountsFramesOutsideAsSilence)
{
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath("/nowhere/rms.wav"));
    ASSERT_NE(sample, nullptr);
    // Two channels of 32 bits and 200 frames; the data is written as float below.
    ASSERT_EQ(sample->createAudio(2, 32, 44100.0, 200), 0);
    auto* data = static_cast<float*>(sample->audio.data());
    // Frames are interleaved: frame f is at 2 * f and 2 * f + 1. The first 100 frames are 0.5 and
    // -0.5, which would cancel in a plain mean but not in a mean of squares.
    for (int32_t f = 0; f < 200; ++f) {
        data[2 * f] = f < 100 ? 0.5f : 0.0f;
        data[2 * f + 1] = f < 100 ? -0.5f : 0.0f;
    }
    struct Case {
        int32_t first, count;
        double expected;
    };
    // Frames outside the sample add nothing to the sum but still count in the divisor. From -50,
    // half of the 100 frames have a square of 0.25, so the mean is 0.125. A count of 0 gives 0
    // instead of a division by zero, and 9000 frames are still divided by 9000.
    for (const Case c : {Case{0, 100, 0.5}, Case{50, 100, std::sqrt(0.125)}, Case{-50, 100, std::sqrt(0.125)},
                         Case{150, 100, 0.0}, Case{0, 0, 0.0}, Case{0, 9000, std::sqrt(0.25 * 100 / 9000)}})
        EXPECT_NEAR(sample->rms(c.first, c.count), c.expected, 1e-6) << c.first << " " << c.count;
    BSamplePoolItem::destroy(sample);
}

TEST_F(ObjectOperations, ASamplesReadCacheIsMadeOnceOnFirstUseAndBoundToIt)
{
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath("/nowhere/aux.wav"));
    ASSERT_NE(sample, nullptr);
    // The cache does not exist until something asks for it.
    ASSERT_EQ(sample->readCache, nullptr);
    BSampleReadCache* reader = sample->auxReader();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader, sample->readCache.get()) << "kept by the sample";
    // The cache points back at its sample, and the sample owns the cache.
    EXPECT_EQ(reader->sample, sample);
    // -1 is not a valid frame, so a new cache cannot be taken for one that already holds frame 0.
    EXPECT_EQ(reader->firstFrame, -1);
    ASSERT_EQ(reader->buffer.size(), 128u);
    const auto* bytes = static_cast<const uint8_t*>(reader->buffer.data());
    EXPECT_TRUE(std::all_of(bytes, bytes + 128, [](uint8_t b) { return b == 0; }));
    // A marker value: a second call that rebuilt or reset the cache would lose the 512.
    reader->firstFrame = 512;
    EXPECT_EQ(sample->auxReader(), reader) << "made once";
    EXPECT_EQ(reader->firstFrame, 512);
    BSamplePoolItem::destroy(sample);
}

TEST(ModelSmallServices, ValuesDifferByAThousandthFirstWordsAndBitSetXor)
{
    int32_t object = 0;
    // The object pointer comes back only while the record is enabled; a record as constructed
    // gives null.
    EXPECT_EQ(enabledObject(BEnabledObjectRecord{&object, true}), &object);
    EXPECT_EQ(enabledObject(BEnabledObjectRecord{&object, false}), nullptr);
    EXPECT_EQ(enabledObject(BEnabledObjectRecord{}), nullptr);

    struct Pair {
        double a, b;
        bool differ;
    };
    // The tolerance is relative to the size of the values: 1.0005 and 1.0 count as equal, while
    // 1e-9 and 0.0 differ despite the tiny gap. Two zeros count as equal.
    for (const Pair p : {Pair{1.0, 1.0, false}, Pair{1.0005, 1.0, false}, Pair{1.002, 1.0, true},
                         Pair{0.998, 1.0, true}, Pair{0.0, 0.0, false}, Pair{-1.0, 1.0, false}, Pair{1e-9, 0.0, true}})
        EXPECT_EQ(valuesDiffer(p.a, p.b), p.differ) << p.a << " " << p.b;
    EXPECT_EQ(automationSlotCount(), 512);

    BHeapMem block;
    // A block without memory reads as 0 instead of being dereferenced.
    EXPECT_EQ(firstWordOf(block), 0u) << "no block";
    ASSERT_EQ(block.alloc(8, true), kHeapOk);
    const uint32_t word = 0x12345678;
    // Copying the bytes keeps the machine's own byte order, which is also how the word is read
    // back.
    std::memcpy(block.data(), &word, sizeof word);
    EXPECT_EQ(firstWordOf(block), word);

    // Two sets laid over one another, one word apart.
    uint32_t words[33];
    for (uint32_t i = 0; i < 33; ++i)
        words[i] = i * 0x01010101u;
    // The expected values are worked out first because xorBits overwrites its first argument. The
    // sets overlap, so each word must be combined with its neighbour before that neighbour
    // changes: word 1 becomes 0x01010101 ^ 0x02020202 = 0x03030303.
    uint32_t expected[32];
    for (uint32_t i = 0; i < 32; ++i)
        expected[i] = words[i] ^ words[i + 1];
    xorBits(words, words + 1);
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(words[i], expected[i]) << i;
}

TEST_F(ObjectOperations, DistinctSamplesAreCountedOnceEach)
{
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
    // Zones 0 and 1 go into group 0 and zone 2 into group 1.
    for (int32_t z = 0; z < 3; ++z)
        ASSERT_EQ(program->addZone(z < 2 ? 0 : 1, nullptr), z);
    BSamplePoolItem* shared = BSamplePoolItem::create(BPath("/nowhere/shared.wav"));
    BSamplePoolItem* own = BSamplePoolItem::create(BPath("/nowhere/own.wav"));
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(own, nullptr);
    for (int32_t z = 0; z < 3; ++z)
        program->zone(z)->purgedShared = true;
    // Two zones share one sample, so a sum taken per zone would count its 2,000 bytes twice and
    // give 4,400.
    program->zone(0)->attachSample(shared);
    program->zone(1)->attachSample(shared);
    program->zone(2)->attachSample(own);
    ASSERT_EQ(shared->createAudio(1, 16, 44100.0, 1000), 0); // 2,000 bytes, two blocks of 1,024
    ASSERT_EQ(own->createAudio(2, 16, 44100.0, 100), 0);     // 400 bytes, one block of 2,048

    EXPECT_EQ(program->distinctSampleSize(false, -1, false), int64_t(shared->playback.dataSize + own->playback.dataSize));
    EXPECT_EQ(program->distinctSampleSize(false, -1, false), 2400);
    // With true the sizes are those of whole blocks: 2 * 1,024 for the shared sample and 1 * 2,048
    // for the other.
    EXPECT_EQ(program->distinctSampleSize(true, -1, false), 2048 + 2048);
    EXPECT_EQ(program->distinctSampleSize(false, 0, false), 2000) << "group 0 plays the shared sample only";
    // The second argument picks a group, and -1 stands for the whole program. Group 1 has one
    // stereo sample: 100 frames * 2 channels * 2 bytes = 400.
    EXPECT_EQ(program->distinctSampleSize(false, 1, true), 400);
    // As long as the zones are attached they refer to the samples, so the reset has to come before
    // the two destroy calls.
    program->reset();
    BSamplePoolItem::destroy(shared);
    BSamplePoolItem::destroy(own);
}

} // namespace
