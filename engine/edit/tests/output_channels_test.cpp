// The output section's editor and the strip a rack slot plays into: strips
// added, deleted and resized with the channel map following, the refusals,
// and the slot buffers and programs taking the strip's channel count.

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/model/script_processor.h"

#include "engine/model/tests/engine_test_support.h"

#include "engine/files/undo_store.h"

#include "varave/gp/message_box.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

// Drives strip edits through a real engine and reads back what must stay in step: the strips, the
// 128 map entries and the slots playing into the strips. The map holds the strips' channels back
// to back, so a strip's first entry is the sum of the channel counts before it: with strips of 2
// and 6 channels the second owns entries 2 to 7. An entry of 128 stands where an edit opened a gap
// or emptied the tail. Strips are laid out before instruments are put on them, and refusals arrive
// as recorded message box texts.
class OutputChannelsTest : public enginetest::PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        // Set before the engine is constructed; the slot tests expect exactly two buffers per
        // slot.
        gPreferences.numCPUsInUse = 2;
        engine = std::make_unique<BEngine>();
        // The checks sit inside the replacement, so a box with another icon or other buttons fails
        // whichever test raised it. Returning ok lets the engine call finish without a window.
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int buttons, int, int icon, const char*) {
            messages.push_back(std::string(text));
            EXPECT_EQ(icon, QV::GP::MessageBoxIcon::error);
            EXPECT_EQ(buttons, QV::GP::MessageBoxButtons::ok);
            return QV::GP::MessageBoxResult::ok;
        });
    }
    void TearDown() override
    {
        // The replacement holds this fixture's pointer, so it goes before anything it writes to.
        // The engine then goes before the base class ends what it set up in its own SetUp.
        QV::GP::setMessageBoxReplacement(nullptr);
        engine.reset();
        PoolsTest::TearDown();
    }

    BOutputConfiguration& outputs() { return engine->rack().outputs; }
    // Strips of these channel counts (ordinary ones), the rest unused, the
    // identity map.
    void layout(const std::vector<int16_t>& counts)
    {
        // The reset also drops map entries and aux marks from an earlier layout, so a test can
        // call this again midway. Slots are not told of the new counts, which is why
        // instrumentOn() comes after it.
        outputs().resetPartitions();
        for (size_t i = 0; i < counts.size(); ++i) {
            outputs().strips[i].numChannels = counts[i];
            outputs().strips[i].setName(("s" + std::to_string(i)).c_str());
        }
    }
    std::vector<int32_t> counts()
    {
        std::vector<int32_t> out;
        // Unused strips are skipped, so a position in the result equals a strip index only while
        // the used strips have no gap between them.
        for (const OutputPartition& s : outputs().strips)
            if (s.numChannels > 0)
                out.push_back(s.numChannels);
        return out;
    }
    std::vector<int32_t> map(size_t n)
    {
        return std::vector<int32_t>(outputs().physOutMapping, outputs().physOutMapping + n);
    }
    void setMap(const std::vector<int32_t>& entries)
    {
        // Writes just the given entries; those behind them keep what they held, which is the
        // identity after layout().
        std::copy(entries.begin(), entries.end(), outputs().physOutMapping);
    }
    // An instrument in `slot` playing into strip `strip`.
    BProgram& instrumentOn(int32_t slot, int32_t strip)
    {
        // An address is the slot times 128 plus the program number: slot 3 gives 384, its program
        // 0.
        BProgram* p = engine->rack().createInstrument(slot * 128);
        EXPECT_NE(p, nullptr);
        // Forced, because a slot that already plays into this strip would otherwise skip the call
        // and keep its old channel count.
        engine->rack().slot(slot)->setOutputStrip(strip, true);
        return *p;
    }
    std::vector<int32_t> bufferChannels(int32_t slot)
    {
        std::vector<int32_t> out;
        const BProgramContainer& c = *engine->rack().slot(slot);
        for (int32_t t = 0; t < c.buffers.elementCount(); ++t)
            out.push_back(c.buffers.element(t)->channels);
        return out;
    }

    std::unique_ptr<BEngine> engine;
    std::vector<std::string> messages;
};

TEST_F(OutputChannelsTest, ASlotTakesItsStripsChannelCountForItsBuffersAndPrograms)
{
    // Strip 1 is the wider valid target, strips 3 to 5 are unused, and strip 6 has one count that
    // a slot does not take.
    layout({2, 6, 2, 0, 0, 0, 17});
    // An index of 0 or more makes the strip an aux return; ordinary strips hold -1.
    outputs().strips[2].auxIdx = 1;
    BProgram& p = instrumentOn(0, 0);
    BProgramContainer& slot = *engine->rack().slot(0);
    EXPECT_EQ(bufferChannels(0), (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(p.channelCount, 2);

    engine->setSlotOutput(0, 1);
    EXPECT_EQ(slot.outputStrip, 1);
    EXPECT_EQ(bufferChannels(0), (std::vector<int32_t>{6, 6}));
    EXPECT_EQ(p.channelCount, 6);
    // The program's insert bus has a count of its own and must follow as well, or its inserts
    // would run at the old width.
    EXPECT_EQ(p.insertBus.channelCount, 6);

    // The slot stood on strip 1 and ends on strip 0, so asking for an aux strip is not ignored: it
    // sends the slot back to the first strip.
    engine->setSlotOutput(0, 2);
    EXPECT_EQ(slot.outputStrip, 0) << "an aux strip takes no instruments";
    EXPECT_EQ(p.channelCount, 2);

    for (int32_t strip : {5, 6, 128, -1}) {
        engine->setSlotOutput(0, strip);
        EXPECT_EQ(slot.outputStrip, 0) << strip << ": 0 or 17 channels, or no strip, change nothing";
        EXPECT_EQ(bufferChannels(0), (std::vector<int32_t>{2, 2})) << strip;
    }

    // The current strip again: nothing without force; with it the programs
    // take the count, and no buffer is made anew.
    p.setChannelCount(1);
    // The program's count was set to 1 behind the slot's back. The strip is unchanged, so this
    // call returns early and the 1 stays.
    engine->setSlotOutput(0, 0);
    EXPECT_EQ(p.channelCount, 1);
    // The address of the samples is kept, since an equal channel count alone would not show
    // whether the buffer was allocated again.
    const float* before = slot.buffers.element(1)->data;
    slot.setOutputStrip(0, true);
    EXPECT_EQ(p.channelCount, 2);
    EXPECT_EQ(slot.buffers.element(1)->data, before);

    // An empty slot keeps its strip.
    engine->setSlotOutput(9, 1);
    EXPECT_EQ(engine->rack().slot(9)->outputStrip, 0);
}

TEST_F(OutputChannelsTest, RaisingAndLoweringAStripMovesTheChannelMap)
{
    layout({2, 2, 6});
    // 128 channels less 2 + 2 + 6 in use.
    EXPECT_EQ(engine->freeOutputChannelCount(), 118);
    // Strip 1 already has 2 channels, so it can reach 2 + 118 = 120. 121 is refused whole, not cut
    // down to what fits.
    engine->setOutputChannelCount(1, 121);
    EXPECT_EQ(messages, std::vector<std::string>{"Not enough channels available!"});
    EXPECT_EQ(counts(), (std::vector<int32_t>{2, 2, 6}));
    engine->setOutputChannelCount(1, 120);
    EXPECT_EQ(counts(), (std::vector<int32_t>{2, 120, 6}));
    EXPECT_EQ(engine->freeOutputChannelCount(), 0);

    layout({2, 2});
    setMap({0, 1, 2, 3});
    // Strip 0 owned entries 0 and 1. Its two new channels open entries 2 and 3 with 128, and strip
    // 1's outputs 2 and 3 move on to entries 4 and 5.
    engine->setOutputChannelCount(0, 4);
    EXPECT_EQ(map(6), (std::vector<int32_t>{0, 1, 128, 128, 2, 3}));

    layout({4, 2});
    // Strip 0 owns entries 0 to 3 and strip 1 entries 4 and 5. Lowering strip 0 to 2 channels
    // drops its entries 2 and 3 (outputs 5 and 6), and strip 1's outputs 2 and 3 move down with
    // their strip.
    std::vector<int32_t> entries(128);
    std::iota(entries.begin(), entries.end(), 0);
    entries[2] = 5;
    entries[3] = 6;
    entries[4] = 2;
    entries[5] = 3;
    setMap(entries);
    engine->setOutputChannelCount(0, 2);
    EXPECT_EQ(map(4), (std::vector<int32_t>{0, 1, 2, 3}));
    // Everything behind the dropped entries moved down by two, which frees the last two places.
    EXPECT_EQ(outputs().physOutMapping[126], 128);
    EXPECT_EQ(outputs().physOutMapping[127], 128);

    // Forgets the box from the 121 channels, so the empty list at the end shows that the calls
    // below are ignored silently.
    messages.clear();
    // Two counts below 1, then the count the strip already has.
    for (int32_t count : {0, -3, 2}) {
        engine->setOutputChannelCount(0, count);
        EXPECT_EQ(counts(), (std::vector<int32_t>{2, 2})) << count;
    }
    engine->setOutputChannelCount(128, 4);
    EXPECT_EQ(counts(), (std::vector<int32_t>{2, 2}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(OutputChannelsTest, ASlotOnAResizedStripFollowsIt)
{
    layout({2, 2});
    BProgram& p = instrumentOn(3, 1);
    // No call names slot 3; the engine has to find the slots on the strip and rebuild their
    // buffers itself.
    engine->setOutputChannelCount(1, 4);
    EXPECT_EQ(bufferChannels(3), (std::vector<int32_t>{4, 4}));
    EXPECT_EQ(p.channelCount, 4);
}

TEST_F(OutputChannelsTest, AddingAStripOpensAGapInTheMapAndMovesLaterSlots)
{
    layout({2, 2});
    BProgram& onFirst = instrumentOn(0, 0);
    BProgram& onSecond = instrumentOn(1, 1);
    // Marks the strip, so the test can tell a moved strip from one whose name alone was copied.
    outputs().strips[1].effects[0].type = BParFX::kDelay;
    // The new strip goes behind the given index, so it becomes strip 1 and the old strip 1 becomes
    // strip 2.
    engine->addOutputChannel(0, 6);
    EXPECT_EQ(counts(), (std::vector<int32_t>{2, 6, 2}));
    EXPECT_STREQ(outputs().strips[1].name.text(), "<new>");
    EXPECT_EQ(outputs().strips[1].auxIdx, -1);
    EXPECT_FLOAT_EQ(outputs().strips[1].volume, 1.0f);
    EXPECT_EQ(outputs().strips[1].effects[0].type, BParFX::kNone);
    EXPECT_STREQ(outputs().strips[2].name.text(), "s1");
    EXPECT_EQ(outputs().strips[2].effects[0].type, BParFX::kDelay) << "the strip moved with its effects";
    // Entries 0 and 1 stay with strip 0, the six new channels take entries 2 to 7 without an
    // output, and the old second strip's outputs 2 and 3 land on entries 8 and 9.
    EXPECT_EQ(map(10), (std::vector<int32_t>{0, 1, 128, 128, 128, 128, 128, 128, 2, 3}));
    EXPECT_EQ(engine->rack().slot(0)->outputStrip, 0);
    EXPECT_EQ(engine->rack().slot(1)->outputStrip, 2);
    EXPECT_EQ(onFirst.channelCount, 2);
    EXPECT_EQ(onSecond.channelCount, 2);

    // Index -1 puts the strip before the first one, so the slot on strip 0 moves too and the map
    // opens at entry 0.
    engine->addOutputChannel(-1, 1);
    EXPECT_EQ(counts(), (std::vector<int32_t>{1, 2, 6, 2}));
    EXPECT_EQ(map(3), (std::vector<int32_t>{128, 0, 1}));
    EXPECT_EQ(engine->rack().slot(0)->outputStrip, 1);

    layout({2, 2});
    // Nine lies past the strips in use; the new strip becomes strip 2, leaving no unused strip in
    // between.
    engine->addOutputChannel(9, 2);
    EXPECT_EQ(counts(), (std::vector<int32_t>{2, 2, 2})) << "a new strip joins the strips in use";

    EXPECT_TRUE(messages.empty());
    // 61 strips of 2 channels and one of 5 make 127, so a single channel is free.
    std::vector<int16_t> full(61, 2);
    full.push_back(5); // 127 channels
    layout(full);
    engine->addOutputChannel(3, 2);
    // One channel would fit the free count, yet behind strip 127 the request ends in the same box.
    engine->addOutputChannel(127, 1);
    EXPECT_EQ(messages, (std::vector<std::string>(2, "Not enough channels available!")));
    EXPECT_EQ(counts().size(), 62u);
    engine->addOutputChannel(3, 0);
    EXPECT_EQ(counts().size(), 62u) << "a count below 1 changes nothing";
}

TEST_F(OutputChannelsTest, DeletingAStripClosesItsMapEntriesAndMovesSlotsDown)
{
    layout({2});
    engine->deleteOutputChannel(0);
    EXPECT_EQ(messages, std::vector<std::string>{"Cannot delete last output!"});
    layout({2, 2});
    // Strip 1 now counts as a return, which leaves strip 0 as the last ordinary strip. The refusal
    // goes by ordinary strips, not by strips in use.
    outputs().strips[1].auxIdx = 0;
    engine->deleteOutputChannel(0);
    EXPECT_EQ(messages.size(), 2u) << "strip 1 returns an aux send";
    EXPECT_EQ(counts(), (std::vector<int32_t>{2, 2}));

    layout({2, 4, 2});
    outputs().strips[1].effects[2].type = BParFX::kReverb;
    BProgram& onLast = instrumentOn(0, 2);
    instrumentOn(1, 1);
    instrumentOn(2, 0);
    std::vector<int32_t> entries(128);
    // Entry i holds i + 10, so each value tells where it came from. Strip 1 owns entries 2 to 5;
    // once they go, entry 6 (16) moves to 2 and entry 127 (137) moves to 123.
    std::iota(entries.begin(), entries.end(), 10);
    setMap(entries);
    engine->deleteOutputChannel(1);
    EXPECT_EQ(counts(), (std::vector<int32_t>{2, 2}));
    EXPECT_STREQ(outputs().strips[1].name.text(), "s2");
    EXPECT_EQ(outputs().strips[2].numChannels, 0);
    EXPECT_EQ(map(4), (std::vector<int32_t>{10, 11, 16, 17}));
    EXPECT_EQ(outputs().physOutMapping[123], 137);
    // The first of the four places freed at the end of the map.
    EXPECT_EQ(outputs().physOutMapping[124], 128);
    EXPECT_EQ(engine->rack().slot(0)->outputStrip, 1);
    EXPECT_EQ(engine->rack().slot(1)->outputStrip, 0) << "the deleted strip's slots go to the strip before";
    EXPECT_EQ(engine->rack().slot(2)->outputStrip, 0);
    EXPECT_EQ(onLast.channelCount, 2);
    // The slot moved from a strip of 4 channels to one of 2, so its buffers had to change with it.
    EXPECT_EQ(bufferChannels(1), (std::vector<int32_t>{2, 2}));
}

// Ordinary strips after the aux returns (a multi made so, or an older
// section) are deleted as any other; an instrument on one goes to strip 0
// rather than onto the aux return below it.
TEST_F(OutputChannelsTest, StripsAfterTheAuxReturnsAreDeletedAndTheirSlotsSkipTheReturns)
{
    layout({2, 2, 2, 2});
    outputs().strips[1].auxIdx = 0;
    instrumentOn(0, 2);
    instrumentOn(1, 3);
    engine->deleteOutputChannel(3);
    EXPECT_TRUE(messages.empty()) << "three ordinary strips were in use";
    EXPECT_EQ(counts(), (std::vector<int32_t>{2, 2, 2}));
    EXPECT_EQ(engine->rack().slot(1)->outputStrip, 2) << "the strip before is ordinary";
    // Slot 0 sat on this strip and slot 1 came here with the deletion before. The strip below is
    // the return, so both go to strip 0.
    engine->deleteOutputChannel(2);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(engine->rack().slot(0)->outputStrip, 0) << "never onto the aux return";
    EXPECT_EQ(engine->rack().slot(1)->outputStrip, 0);
    // Strip 0 is the last ordinary strip here, although the return is still in use.
    engine->deleteOutputChannel(0);
    EXPECT_EQ(messages, std::vector<std::string>{"Cannot delete last output!"});
    EXPECT_EQ(counts(), (std::vector<int32_t>{2, 2}));
}

// A group or a bus routed straight to a strip keeps playing into that strip
// when strips before it are added or deleted; one routed to a deleted strip
// goes back to its instrument's own output. The insert slot selected in the
// output section moves with its strip too, and goes with a deleted one.
TEST_F(OutputChannelsTest, GroupsAndBusesOnAStripFollowItWhenStripsMove)
{
    layout({2, 2, 2, 2});
    // A reference, so the checks below read the engine's current selection rather than a copy.
    int32_t& selected = engine->guiState.selectedOutputInsert;
    // The strip is in the bits from 8 up and the insert slot below them: 3 << 8 | 1 is 769, insert
    // 1 of strip 3. -1 means nothing is selected.
    selected = 3 << 8 | 1;
    BProgram& p = instrumentOn(0, 0);
    ASSERT_EQ(p.addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(p.addGroup(-1, nullptr, false), 1);
    ASSERT_EQ(p.addGroup(-1, nullptr, false), 2);
    BGroup& onThird = *p.group(0);
    BGroup& onBus = *p.group(1);
    BGroup& onInstrument = *p.group(2);
    // One field holds both kinds of target: a strip index from 0, or kBusTargetBase plus a bus
    // number. -1 is the instrument's own output.
    onThird.outputTarget = 3;
    onBus.outputTarget = BGroup::kBusTargetBase + 2;
    p.buses[0].output = 2;
    p.buses[1].output = 1;
    p.buses[2].output = -2; // the instrument's output, past its inserts
    p.buses[3].output = 0;

    // Strips 1, 2 and 3 become 2, 3 and 4, and the targets on them go up by one; strip 0 and the
    // negative targets stay.
    engine->addOutputChannel(0, 1);
    EXPECT_STREQ(outputs().strips[4].name.text(), "s3");
    EXPECT_EQ(onThird.outputTarget, 4) << "with its strip";
    EXPECT_EQ(p.buses[0].output, 3);
    EXPECT_EQ(p.buses[1].output, 2);
    EXPECT_EQ(p.buses[3].output, 0) << "a strip before the new one stays";
    EXPECT_EQ(selected, 4 << 8 | 1);

    engine->deleteOutputChannel(2); // "s1", where bus 1 plays
    EXPECT_STREQ(outputs().strips[3].name.text(), "s3");
    EXPECT_EQ(onThird.outputTarget, 3);
    EXPECT_EQ(p.buses[0].output, 2);
    EXPECT_EQ(p.buses[1].output, -1) << "its strip is gone: back to the instrument";
    EXPECT_EQ(p.buses[3].output, 0);
    EXPECT_EQ(selected, 3 << 8 | 1);
    // Strip 3 is "s3", which both the selection and the first group name at this point.
    engine->deleteOutputChannel(3);
    EXPECT_EQ(selected, -1) << "its strip is gone";
    EXPECT_EQ(onThird.outputTarget, -1);

    // Strip edits must leave bus targets out of their shifting, or the group would end up on
    // another bus.
    EXPECT_EQ(onBus.outputTarget, BGroup::kBusTargetBase + 2) << "a bus target is no strip";
    EXPECT_EQ(onInstrument.outputTarget, -1);
    EXPECT_EQ(p.buses[2].output, -2);
    EXPECT_TRUE(messages.empty());
}

TEST_F(OutputChannelsTest, NamesVolumesAndMapEntries)
{
    layout({2, 2});
    // 20 letters are cut to 16, in the name and in its copy alike.
    engine->setOutputName(1, "abcdefghijklmnopqrst");
    EXPECT_STREQ(outputs().strips[1].name.text(), "abcdefghijklmnop");
    EXPECT_STREQ(outputs().strips[1].nameCopy.text(), "abcdefghijklmnop");
    // Three characters of two bytes each and 16 plain ones. The cut counts characters, so 3 + 13
    // stay, which is 19 bytes. The literal is split because the digits after \xBC would otherwise
    // be read as part of that escape.
    engine->setOutputName(0, "\xC3\xA4\xC3\xB6\xC3\xBC" "0123456789abcdef");
    EXPECT_STREQ(outputs().strips[0].name.text(), "\xC3\xA4\xC3\xB6\xC3\xBC" "0123456789abc") << "16 characters";
    engine->setOutputVolume(1, 4.0f);
    EXPECT_FLOAT_EQ(outputs().strips[1].volume, 4.0f);
    engine->setOutputChannelMapEntry(5, 40);
    // Entry 128 is one past the map, and the strips 200 and -1 below do not exist; these calls
    // must return without writing.
    engine->setOutputChannelMapEntry(128, 41);
    EXPECT_EQ(outputs().physOutMapping[5], 40);
    engine->setOutputName(200, "x");
    engine->setOutputVolume(-1, 2.0f);
}

TEST_F(OutputChannelsTest, ExchangedProgramsTakeEachOthersAddressEverywhere)
{
    // Slot 5, program 1, address 641. Its partner in the exchange, 649, is an empty place.
    BProgram* a = engine->rack().createInstrument(5 * 128 + 1);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->addGroup(-1, nullptr, true), 0);
    ASSERT_EQ(a->automation.setCount(1), kHeapOk);
    // Each assignment holds its own copy of the owner's address, which the exchange has to rewrite
    // one by one.
    a->automation.element(0)->ownerAddress = a->address;
    ASSERT_EQ(a->group(0)->automation.setCount(2), kHeapOk);
    for (int32_t i = 0; i < 2; ++i)
        a->group(0)->automation.element(i)->ownerAddress = a->address;
    auto* processor = BPoolMem::allocateArray<ScriptProcessor>(globalObjectPool(), 1, engine.get());
    ASSERT_NE(processor, nullptr);
    // The processor also remembers its owner's address and its script slot; the exchange changes
    // the first and must keep the second.
    processor->setOwner(a->address, 3);
    a->scriptProcessors[3] = processor;
    zt::TempDir snapshots;
    zt::writeFile(snapshots / "snapshot.zqi", std::string("instrument state"));
    // Undo histories are found by address, so without a move this one would stay behind at 641.
    engine->undoStore()->startHistory(a->address, diskPath(snapshots / "snapshot.zqi"));
    ASSERT_TRUE(engine->undoStore()->hasHistory(5 * 128 + 1));

    engine->exchangeProgramAddresses(5 * 128 + 1, 5 * 128 + 9);
    EXPECT_TRUE(engine->undoStore()->hasHistory(5 * 128 + 9)) << "the history follows the instrument";
    EXPECT_FALSE(engine->undoStore()->hasHistory(5 * 128 + 1));
    EXPECT_EQ(a->address, 5 * 128 + 9);
    EXPECT_EQ(a->automation.element(0)->ownerAddress, 5 * 128 + 9);
    EXPECT_EQ(a->group(0)->automation.element(1)->ownerAddress, 5 * 128 + 9);
    EXPECT_EQ(processor->address, 5 * 128 + 9);
    EXPECT_EQ(processor->scriptSlot, 3);
    // The exchange rewrites addresses but does not move the program within its slot, so looking up
    // 649 still finds nothing.
    EXPECT_EQ(engine->rack().program(5 * 128 + 9), nullptr) << "the empty place stays empty";
}

} // namespace
