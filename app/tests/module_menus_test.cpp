// The modulation-source, external-source, output routing and MIDI channel
// menus: their items, texts and ids on a real engine, and chosen ids
// checked against the rack as it is when they arrive.
#include "module_value_support.h"

#include "engine/model/group.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include "ui/toolkit/popup_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using QV::QGL::PopupMenu;

// Destination numbers go into a modulator's target list. The "Existing" texts checked below show
// how the menu names them: pitch, volume and frequency.
constexpr int32_t kPitch = 6;
constexpr int32_t kVolume = 2;
constexpr int32_t kFrequency = 19; // a modulator's own frequency

// Separators stay in this list as empty strings, while ids() drops them, so the two lists line up
// by position only in a menu without separators.
std::vector<std::string> texts(const PopupMenu& menu)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < menu.itemCount(); ++i)
        out.push_back(menu.item(i)->text);
    return out;
}

std::vector<int64_t> ids(const PopupMenu& menu)
{
    std::vector<int64_t> out;
    for (int32_t i = 0; i < menu.itemCount(); ++i)
        if (!menu.item(i)->separator)
            out.push_back(menu.item(i)->id);
    return out;
}

// The first item with exactly this text wins, and nullptr means that no item has it. Look the
// result up again after each rebuild of the menu, as the cycle test does.
const PopupMenu* subMenuNamed(const PopupMenu& menu, const std::string& text)
{
    for (int32_t i = 0; i < menu.itemCount(); ++i)
        if (menu.item(i)->text == text)
            return menu.subMenu(i);
    return nullptr;
}

class ModuleMenus : public apptest::PanelEngineTest {
protected:
    // Modulator `slot` of the group, of a type, with targets (destination,
    // named modulator or -1).
    void modulator(int32_t slot, int32_t type, std::vector<std::pair<int32_t, int32_t>> targets)
    {
        // Writes through group, so groupPanel() has to run first in a test; until then the pointer
        // is null.
        BParInternalMod* block = group->internalModulators.resetSlot(slot);
        // A fatal assertion in a helper leaves only the helper: the test is marked failed but
        // carries on with its next statement.
        ASSERT_NE(block, nullptr);
        block->type = type;
        block->targetCount = int32_t(targets.size());
        for (std::size_t i = 0; i < targets.size(); ++i) {
            block->targets[i].destination = targets[i].first;
            // The cast turns the -1 of "no named modulator" into 255, the value the engine block
            // then holds.
            block->targets[i].objectIndex = uint8_t(targets[i].second);
        }
    }
    apptest::PlacedPanel& groupPanel()
    {
        // A second call in the same test reuses the group, so modulators already set up stay where
        // they are.
        group = group ? group : addGroup();
        return makePanel(-1, 0);
    }

    // Null at the start of each test, because gtest builds a new fixture object for every one.
    BGroup* group = nullptr;
};

TEST_F(ModuleMenus, TheSourceMenuHasTheFixedSubMenusAndNoExistingItemWithoutTargets)
{
    apptest::PlacedPanel& p = groupPanel();
    // Slot 0 has no target at all and slot 1 has one with destination 0. Neither gives rise to an
    // "Existing" item.
    modulator(0, BParInternalMod::kLFO, {});
    modulator(1, BParInternalMod::kEnvelope, {{0, -1}});
    PopupMenu menu;
    // The builder must empty the menu it is given; a leftover "stale" would break the exact
    // comparison of texts.
    menu.addItem("stale", nullptr, 9);
    p.buildModulationSourceMenu(menu, false, -1);
    EXPECT_EQ(texts(menu), (std::vector<std::string>{"External Sources", "LFOs", "Envelopes", "Others"}));
    // Ids do not rise with menu position: triangle is shown second but carries 0x10102, and
    // rectangle, third, carries 0x10101. Reordering the items must not renumber them.
    EXPECT_EQ(ids(*menu.subMenu(1)), (std::vector<int64_t>{0x10100, 0x10102, 0x10101, 0x10103, 0x10104, 0x10105}));
    EXPECT_EQ(texts(*menu.subMenu(1)),
              (std::vector<std::string>{"sine", "triangle", "rectangle", "sawtooth", "random", "multi"}));
    EXPECT_EQ(ids(*menu.subMenu(2)), (std::vector<int64_t>{0x10200, 0x10201, 0x10202}));
    EXPECT_EQ(texts(*menu.subMenu(3)),
              (std::vector<std::string>{"32x step modulator", "envelope follower", "glide"}));
    EXPECT_EQ(ids(*menu.subMenu(3)), (std::vector<int64_t>{0x10300, 0x10400, 0x10500}));
}

TEST_F(ModuleMenus, ExistingModulatorsNameTheirFirstTargetAndLeaveOutCycles)
{
    apptest::PlacedPanel& p = groupPanel();
    modulator(0, BParInternalMod::kLFO, {{kPitch, -1}});
    // Only the first target is named, and the rest shrink to "& others", hence "LFO [-> volume &
    // others]" for these three.
    modulator(1, BParInternalMod::kLFO, {{kVolume, -1}, {kPitch, -1}, {kVolume, -1}});
    // 2 drives 3's frequency, 3 drives 4's: either would close a loop
    // through 2; 5 drives 2, which adds no loop.
    modulator(2, BParInternalMod::kStepModulator, {{kFrequency, 3}});
    modulator(3, BParInternalMod::kLFO, {{kFrequency, 4}});
    modulator(4, BParInternalMod::kEnvelope, {{kPitch, -1}});
    modulator(5, BParInternalMod::kLFO, {{kFrequency, 2}});

    PopupMenu menu;
    p.buildModulationSourceMenu(menu, true, -1);
    const PopupMenu* existing = subMenuNamed(menu, "Existing");
    ASSERT_NE(existing, nullptr);
    // An existing modulator's id is 0x50000 plus 0x100 times its slot, so slot 3 gives 0x50300.
    // With -1 as the last argument no slot is filtered out.
    EXPECT_EQ(ids(*existing), (std::vector<int64_t>{0x50000, 0x50100, 0x50200, 0x50300, 0x50400, 0x50500}));
    EXPECT_EQ(existing->item(0)->text, "LFO [-> pitch]");
    EXPECT_EQ(existing->item(1)->text, "LFO [-> volume & others]");
    EXPECT_EQ(existing->item(2)->text, "Step Modulator [-> frequency]");
    EXPECT_EQ(existing->item(4)->text, "Envelope [-> pitch]");

    // Now slot 2 is the one being modulated. The chain 2 to 3 to 4 drops both followers, and slot
    // 2 itself goes too, leaving 0, 1 and 5.
    p.buildModulationSourceMenu(menu, true, 2);
    existing = subMenuNamed(menu, "Existing");
    ASSERT_NE(existing, nullptr);
    EXPECT_EQ(ids(*existing), (std::vector<int64_t>{0x50000, 0x50100, 0x50500}));
    EXPECT_EQ(texts(*menu.subMenu(0))[0], "learn MIDI CC#");

    // A chosen id names a modulator only while it is still in use.
    EXPECT_EQ(p.existingModulatorOfMenuId(0x50300), 3);
    group->internalModulators.releaseSlot(3);
    EXPECT_EQ(p.existingModulatorOfMenuId(0x50300), -1);
    // 0x51000 works out as slot 16, and 0x50280 falls between slots 2 and 3. Neither may be
    // rounded to a nearby modulator.
    EXPECT_EQ(p.existingModulatorOfMenuId(0x51000), -1);
    EXPECT_EQ(p.existingModulatorOfMenuId(0x50280), -1);
}

TEST_F(ModuleMenus, TheExternalSourcesAreElevenKindsWithoutKindFive)
{
    apptest::PlacedPanel& p = groupPanel();
    PopupMenu menu;
    buildExternalSourceMenu(p, menu, false);
    // The id is the kind, not the row: with 5 left out, "key position" in the fifth row has id 6.
    EXPECT_EQ(ids(menu), (std::vector<int64_t>{1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(texts(menu),
              (std::vector<std::string>{"pitch bend", "poly. aftertouch", "mono. aftertouch", "midi CC", "key position",
                                        "velocity", "release velocity", "rls. trig. counter", "constant",
                                        "random unipolar", "random bipolar"}));
    // Adds to the menu without clearing it and puts the learn item in front, so the eleven kinds
    // become twelve items.
    p.addInstrumentModulationEntries(menu);
    ASSERT_EQ(menu.itemCount(), 12);
    EXPECT_EQ(menu.item(0)->id, kLearnMidiControllerMenuId);
}

TEST_F(ModuleMenus, TheRoutingListEndsAtTheFirstStripWithoutChannelsAndSkipsAuxStrips)
{
    setHostOutputChannelCountProvider([] { return 3; });
    BOutputConfiguration& outputs = engine->rack().outputs;
    outputs.resetPartitions();
    const char* names[] = {"st. 1", "aux", "st. 2", "gap", "late"};
    // The zero at index 3 ends the list, so "late" is never offered although it has two channels.
    const int16_t channels[] = {2, 2, 2, 0, 2};
    for (int32_t s = 0; s < 5; ++s) {
        outputs.strips[s].setName(names[s]);
        outputs.strips[s].numChannels = channels[s];
    }
    // An auxIdx of 0 already marks an aux strip. Such a strip is passed over without ending the
    // list.
    outputs.strips[1].auxIdx = 0;
    program->buses[3].name = "Drums";
    apptest::PlacedPanel& p = makePanel(-1);

    PopupMenu menu;
    buildOutputRoutingMenu(p, menu, 1);
    EXPECT_EQ(texts(menu), (std::vector<std::string>{"default (insertFX)", "program out (bypass insertFX)", "",
                                                     "st. 1 [2 ch. routed 1|2]", "st. 2 [2 ch. routed -|-]"}));
    // A strip's id is its index in the rack, so "st. 2" keeps 2 although the aux strip before it
    // is not shown. The separator's empty text has no counterpart here.
    EXPECT_EQ(ids(menu), (std::vector<int64_t>{-1, -2, 0, 2}));
    EXPECT_EQ(menu.item(3)->displayText, "Output: st. 1 ");
    EXPECT_EQ(menu.item(1)->displayText, "Output: pgm");

    // This variant offers no program out, and its display texts lack the "Output: " prefix.
    buildOutputRoutingMenu(p, menu, 2);
    EXPECT_EQ(ids(menu), (std::vector<int64_t>{-1, 0, 2}));
    EXPECT_EQ(menu.item(0)->displayText, "Create new");
    EXPECT_EQ(menu.item(2)->displayText, "st. 1 ");

    buildOutputRoutingMenu(p, menu, 0);
    // Sixteen buses come first, then three further rows, then the two strips that can be listed.
    ASSERT_EQ(menu.itemCount(), 16 + 3 + 2);
    EXPECT_EQ(menu.item(3)->text, "Drums");
    EXPECT_EQ(menu.item(3)->displayText, "Output: Drums");
    // Bus ids start at 1024, so bus 3 gives 1027 and cannot collide with a strip index.
    EXPECT_EQ(menu.item(3)->id, 1027);
    EXPECT_EQ(menu.item(17)->text, "default (instrument)");
    EXPECT_EQ(menu.item(17)->id, -1);

    // Chosen ids against the rack of the moment.
    EXPECT_EQ(checkedOutputRoutingId(p, 1, 2), 2);
    EXPECT_EQ(checkedOutputRoutingId(p, 1, 1), kStaleMenuId);  // an aux strip
    EXPECT_EQ(checkedOutputRoutingId(p, 1, 4), kStaleMenuId);  // after the gap
    EXPECT_EQ(checkedOutputRoutingId(p, 1, -2), -2);
    // An id is valid only for the menu variant that offers it: -2 passes for variant 1 but not for
    // 2, and bus id 1027 only for variant 0.
    EXPECT_EQ(checkedOutputRoutingId(p, 2, -2), kStaleMenuId);
    EXPECT_EQ(checkedOutputRoutingId(p, 0, 1027), 1027);
    EXPECT_EQ(checkedOutputRoutingId(p, 1, 1027), kStaleMenuId);
    // Strip 2 itself is unchanged, but the list now ends at strip 0, so the id accepted above has
    // become stale.
    outputs.strips[0].numChannels = 0; // the rack changed while the menu was open
    EXPECT_EQ(checkedOutputRoutingId(p, 1, 2), kStaleMenuId);
    setHostOutputChannelCountProvider(nullptr);
}

TEST_F(ModuleMenus, TheMidiMenuCountsPortsTimesSixteenPlusTheChannel)
{
    apptest::PlacedPanel& p = makePanel(-1);
    PopupMenu menu;
    p.buildMidiChannelMenu(menu, false);
    // Omni and four port submenus.
    ASSERT_EQ(menu.itemCount(), 5);
    EXPECT_EQ(menu.item(0)->text, "omni");
    EXPECT_EQ(menu.item(0)->id, 0);
    EXPECT_EQ(menu.item(1)->text, "Port A [not available]  ");
    const PopupMenu* portD = menu.subMenu(4);
    ASSERT_NE(portD, nullptr);
    ASSERT_EQ(portD->itemCount(), 16);
    // Port index times 16 plus the channel counted from 1: port D, channel 16 is 3 * 16 + 16 = 64.
    // Zero stays free for omni.
    EXPECT_EQ(portD->item(15)->id, 64);
    EXPECT_EQ(portD->item(15)->text, "  16  ");
    EXPECT_EQ(portD->item(15)->displayText, "[D]  16");
    EXPECT_EQ(menu.subMenu(1)->item(0)->id, 1);

    p.buildMidiChannelMenu(menu, true);
    // The default item and a separator go in front, which moves port D from item 4 to item 6.
    ASSERT_EQ(menu.itemCount(), 7);
    EXPECT_EQ(menu.item(0)->text, "default (instrument)  ");
    EXPECT_EQ(menu.item(0)->displayText, "MIDI: default");
    EXPECT_EQ(menu.item(0)->id, -1);
    EXPECT_TRUE(menu.item(1)->separator);
    EXPECT_EQ(menu.subMenu(6)->item(15)->displayText, "MIDI: [D]  16");

    // Both ends of the range 0 to 64 and the values just outside them. The -1 passes only when the
    // default item is on offer, as the check after the loop shows.
    const std::pair<int64_t, int32_t> cases[] = {{-1, kStaleMenuId}, {0, 0}, {64, 64}, {65, kStaleMenuId}};
    for (const auto& [id, checked] : cases)
        EXPECT_EQ(checkedMidiChannelId(id, false), checked) << id;
    EXPECT_EQ(checkedMidiChannelId(-1, true), -1);
    EXPECT_EQ(portLetter(3), "D");
}

} // namespace
