// The effect chain panels on the program's compiled forms 137, 138, 139 and
// 179, hosted as the edit view hosts them, over a real instrument with two
// edit-selected groups: their chains and addresses, the kinds their menus
// offer, the icons and lights a refresh shows, inserting through the menus
// and by drops from the browser, moves by dragging, bypass, the Edit flag's
// clicks, "Edit All Buses" and the post-amp split. Every edit is undone
// through the undo history to the saved instrument, byte for byte, but for
// the chains' open effects, which an undo leaves as the user left them.
#include "effect_panels_support.h"

#include "app/file_dialog.h"
#include "app/panels/effect_chains.h"
#include "app/tests/file_dialog_script.h"

#include "engine/files/undo_store.h"
#include "engine/edit/undo_history.h"
#include "engine/files/patch_header.h"
#include "engine/model/program.h"
#include "engine/paths/program_folders.h"
#include "engine/patchio/tests/container_test_support.h"

#include "ui/browser/effect_slot_icon.h"
#include "ui/browser/module_categories.h"
#include "ui/controls/button_menu.h"
#include "ui/controls/drop_payloads.h"
#include "ui/controls/value_edit.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/direct_data_object.h"
#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"
#include "platform/window/drag_drop.h"

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace chainstest {

using fxpanelstest::EffectPanelsTest;

using containertest::sameBytes;

// The menu's entries as text, depth first; "-" a separator, "name>" a
// sub-menu followed by its entries and "<".
void listMenu(const QV::QGL::PopupMenu& menu, std::vector<std::string>& out)
{
    // Recursion keeps the order the menu shows: a sub-menu's entries stand between its "name>" and
    // "<". An empty sub-menu still gives that pair, so a preset menu without presets lists as
    // "Factory>", "<", "User>", "<". The ">" is added to the caption as it stands: "Effects "
    // gives "Effects >", "LowPass" gives "LowPass>".
    for (int32_t i = 0; i < menu.itemCount(); ++i) {
        const QV::QGL::PopupMenuItem* item = menu.item(i);
        // A disabled entry without text counts as a separator too. This test comes before the
        // sub-menu's, so such an entry is listed as "-" and not entered.
        if (item->separator || (item->text.empty() && item->disabled)) {
            out.push_back("-");
        } else if (const QV::QGL::PopupMenu* sub = menu.subMenu(i)) {
            out.push_back(item->text + ">");
            listMenu(*sub, out);
            out.push_back("<");
        } else {
            out.push_back(item->text);
        }
    }
}

// The item of the tree with that text: its menu and index.
bool findItem(QV::QGL::PopupMenu& menu, const std::string& text, QV::QGL::PopupMenu*& in, int32_t& index)
{
    // Depth first, and the first match wins. An entry that opens a sub-menu is searched but its
    // own caption is not compared, so a title such as "Effects " cannot be found. On false, `in`
    // and `index` keep what the caller put there.
    for (int32_t i = 0; i < menu.itemCount(); ++i) {
        if (QV::QGL::PopupMenu* sub = menu.subMenu(i)) {
            // The inner call sets both results, so `index` counts within the sub-menu named by
            // `in`, not within the top menu.
            if (findItem(*sub, text, in, index))
                return true;
        } else if (menu.item(i)->text == text) {
            in = &menu;
            index = i;
            return true;
        }
    }
    return false;
}

// A drag holding an internal payload of the program.
struct PayloadDrag {
    // Takes the payload's address, not a copy of it: the payload must live as long as the drag.
    // The tests declare the payload first and the drag right after it.
    explicit PayloadDrag(QV::UIA::InternalPayload& payload)
        : format(&payload, nullptr), object(new QV::UIA::DETAIL::DirectDataObject(format))
    {
        drag.dataObject = object.get();
        // Offers a copy alone. These drags stand for ones that come from outside the chain; moving
        // an effect within a chain goes through mouse events instead.
        drag.offeredEffects = platform::window::DROPEFFECT_COPY;
    }
    // `format` must stay declared before `object`: members are initialised in declaration order,
    // and the data object is built from the format.
    QV::UIA::InternalClipBoardFormat format;
    platform::window::ComPtr<platform::window::DataObject> object;
    QV::UIA::DragDropData drag;
};

// Fixture with two groups selected for editing and helpers that send a panel what the user's input
// would: menu picks, mouse events and drops go straight to the panel's own handlers. `tone` points
// to the instrument in the rack. An undo reads that instrument anew, so the pointer, and any slot
// pointer taken from it, must be fetched again afterwards, as undoAll does.
class EffectChainsTest : public EffectPanelsTest {
protected:
    void SetUp() override
    {
        EffectPanelsTest::SetUp();
        // A fatal failure or a skip in the base SetUp returns from that function alone; without
        // this check the lines below would run on an engine that may not be set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        registerDropFormats();
        // The answer is the index by which the tests then address the second group.
        ASSERT_EQ(engine->addGroup(kAddress, -1, false), 1);
        tone = engine->rack().program(kAddress);
        // The menu test depends on both groups being selected: a pick in group 0's panel reaches
        // group 1 through that selection.
        ASSERT_TRUE(tone->group(0)->selectedForEdit && tone->group(1)->selectedForEdit);
    }

    // The four panels, placed one under the other.
    IFXChainModule* groupChain(int32_t column = 0)
    {
        // After the form id come slot, column and top. Column 0 addresses the edited group's
        // chain; with column 1 the same panel class works on the instrument's chain instead.
        return panel<IFXChainModuleGroup>(IFXChainModuleGroup::className(), IFXChainModule::kGroupForm, 0, column, 0);
    }
    IFXChainModule* insertChain()
    {
        return panel<IFXChainModuleInst>(IFXChainModuleInst::className(), IFXChainModule::kInstrumentForm, 0, 1, 70);
    }
    IFXChainModule* busChain()
    {
        // Column 0 is passed here, yet the panel's column() answers 6 when bus 3 is selected: the
        // bus comes from storedEditor.selectedBus. The tests set that before they make this panel.
        return panel<IFXChainModuleBus>(IFXChainModuleBus::className(), IFXChainModule::kBusForm, 0, 0, 140);
    }
    SFXChainModule* sendChain()
    {
        return panel<SFXChainModule>(SFXChainModule::className(), SFXChainModule::kFormId, 0, 0, 210);
    }

    static ButtonMenuControlWrapper* menuOf(EffectChainPanel& p, int32_t slot)
    {
        // Null when the slot has no menu or its control is of another class; entries() and
        // choose() both allow for it.
        return dynamic_cast<ButtonMenuControlWrapper*>(p.slotMenu(slot));
    }
    static std::vector<std::string> entries(EffectChainPanel& p, int32_t slot)
    {
        // A missing menu gives an empty list, the same as an empty menu. Check that a list is not
        // empty before comparing two of them, or two missing menus would pass as equal.
        std::vector<std::string> out;
        if (ButtonMenuControlWrapper* m = menuOf(p, slot))
            listMenu(m->model(), out);
        return out;
    }
    // The user picks the entry of slot `slot`'s menu with that text.
    static bool choose(EffectChainPanel& p, int32_t slot, const std::string& text)
    {
        ButtonMenuControlWrapper* m = menuOf(p, slot);
        QV::QGL::PopupMenu* in = nullptr;
        int32_t index = -1;
        // Answers false before anything is selected or sent, so a mistyped caption leaves the
        // panel as it was. Callers assert the answer.
        if (!m || !findItem(m->model(), text, in, index))
            return false;
        // Clears the whole tree from the top, as the last pick may sit in another sub-menu than
        // `in`; otherwise two entries could be selected when the panel looks for the pick.
        m->model().clearSelections();
        in->setSelectedIndex(index);
        // The selection is made first, because the panel reads it from the menu while it handles
        // this event. kMenuIds turns the slot into the id of its menu control.
        p.onControlEvent(EffectChainPanel::kMenuIds[slot], QV::QGL::kValueChangedEvent, 0);
        return true;
    }

    // Works in the panel's own coordinates, which mouse() and move() hand to the panel
    // unconverted; dropAt() converts them itself.
    static QV::UIA::Point centre(const QV::GP::Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    static bool mouse(QV::QGL::Form& p, int32_t action, QV::UIA::Point at)
    {
        QV::UIA::MouseButtonEventData m{at.x, at.y, 0, QV::UIA::MouseButton::Left, action};
        return p.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&m));
    }
    static void move(QV::QGL::Form& p, QV::UIA::Point at)
    {
        QV::UIA::MouseEventData m{at.x, at.y, 0};
        p.handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&m));
    }
    // A drag over, then a drop at a panel point; answers the drop's.
    static bool dropAt(QV::QGL::Form& p, QV::UIA::DragDropData& drag, QV::UIA::Point at, bool& hovered)
    {
        // A drag carries window coordinates, unlike the mouse helpers. toWindow converts
        // rectangles, so the point goes through as one of 1 by 1 and its top left corner is read
        // back.
        const QV::GP::Rect w = p.toWindow(QV::GP::Rect{at.x, at.y, at.x + 1, at.y + 1});
        drag.x = w.left;
        drag.y = w.top;
        // One drag may be dropped on several panels in turn, as the reverb is, so the target and
        // effect left by the drop before are cleared.
        drag.acceptingTarget = nullptr;
        drag.effect = 0;
        // The drop is sent even when the hover was refused. A panel must therefore refuse a wrong
        // payload at both events, and the tests see both answers.
        hovered = p.handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&drag));
        return p.handleEvent(QV::UIA::kDropEvent, reinterpret_cast<intptr_t>(&drag));
    }

    // Null for an empty slot. Tests that read through the pointer fill the slot first; the rest
    // use the type readers below, which answer 0 for an empty slot.
    BParFX* groupSlotOf(int32_t group, int32_t slot) { return tone->group(group)->insertEffects.slot(slot); }
    int32_t groupType(int32_t group, int32_t slot)
    {
        const BParFX* fx = groupSlotOf(group, slot);
        return fx ? fx->type : 0;
    }
    int32_t busType(int32_t bus, int32_t slot)
    {
        const BParFX* fx = tone->buses[bus].effectBlocks.slot(slot);
        return fx ? fx->type : 0;
    }
    int32_t sendType(int32_t slot)
    {
        const BParFX* fx = tone->sendBlocks.slot(slot);
        return fx ? fx->type : 0;
    }

    // The instrument as a save writes it: the patch header and the item's
    // chunk stream (the container names its items afresh on every save).
    std::string save()
    {
        // The same file is used for each save, so the old one is removed first: a save that wrote
        // nothing could otherwise be read back as the bytes of the one before.
        const std::filesystem::path file = temp.path() / "Chains.zqi";
        std::filesystem::remove(file);
        if (engine->savePatchFile(0, diskPath(file), BPath(), 0, true, -1, false, false, nullptr) != 0)
            return "<not saved>";
        return containertest::savedInstrumentBytes(file);
    }
    // Starts the history from the instrument as saved now and answers
    // those bytes.
    std::string startHistory()
    {
        // As every instrument read from a file has it (and an undo's read
        // sets it).
        tone->loadingFlags |= kPatchFlagLibraryIdHex;
        // Saved after the flag is set and before the history starts, so these bytes describe the
        // very state that undoing every step must bring back.
        const std::string saved = save();
        engine->startUndoHistory(kAddress);
        // undoAll() needs this record. A test that calls undoAll() must have started its history
        // here, not through the engine directly.
        editedAtStart = editedEffects();
        return saved;
    }
    // Which effect of each chain is open for editing: the view, which an
    // undo keeps, not the instrument it brings back.
    struct EditedEffects {
        // The flag says whether the effect is open, the number which slot it is; the vector is
        // indexed by group.
        std::vector<std::pair<bool, int32_t>> groups;
        std::pair<bool, int32_t> insert, send;
    };
    // Covers the groups, the insert chain and the send chain. The bus chains' open effect is kept
    // in tone->editor, apart from storedEditor, and is not recorded.
    EditedEffects editedEffects() const
    {
        EditedEffects edited;
        for (int32_t g = 0; g < tone->groupCount(); ++g)
            edited.groups.emplace_back(tone->group(g)->fxBeingEdited, tone->group(g)->idxFXBeingEdited);
        edited.insert = {tone->storedEditor.insertEffectEdited, tone->storedEditor.insertEffectIdx};
        edited.send = {tone->storedEditor.sendEffectEdited, tone->storedEditor.sendEffectIdx};
        return edited;
    }
    void reopenEffects(const EditedEffects& edited)
    {
        // Stops at the shorter of the two lists, so a group count that differs from the recorded
        // one is not read past its end. std::tie assigns the flag and the slot together.
        for (int32_t g = 0; g < tone->groupCount() && size_t(g) < edited.groups.size(); ++g)
            std::tie(tone->group(g)->fxBeingEdited, tone->group(g)->idxFXBeingEdited) = edited.groups[size_t(g)];
        std::tie(tone->storedEditor.insertEffectEdited, tone->storedEditor.insertEffectIdx) = edited.insert;
        std::tie(tone->storedEditor.sendEffectEdited, tone->storedEditor.sendEffectIdx) = edited.send;
    }
    EditedEffects editedAtStart;
    // Undoes every step back to the start; the instrument is read anew.
    void undoAll(int32_t steps)
    {
        // A negative count steps back. Going back exactly `steps` must work and one step more must
        // fail, which together prove how many steps the edits made: too few fail here, too many on
        // the next line.
        ASSERT_TRUE(engine->stepUndoHistory(kAddress, -steps));
        EXPECT_FALSE(engine->stepUndoHistory(kAddress, -1)) << "the edit made " << steps << " step(s)";
        // The old pointer must not be used after the undo. The open effects are then put back by
        // hand, since the undo keeps the user's view while a save writes it; a byte comparison
        // would fail on them alone.
        tone = engine->rack().program(kAddress);
        reopenEffects(editedAtStart);
    }
};

// Hosts the four panels together and checks three things in turn: which group, column and bus a
// panel addresses, which kinds its slot menus list, and how the preset menus fill.
TEST_F(EffectChainsTest, EachChainAddressesItsSlotsAndOffersItsKinds)
{
    // Set before the bus panel is made. Bus 3 then shows as column 6, three more than the bus
    // number.
    tone->storedEditor.selectedBus = 3;
    IFXChainModule* group = groupChain();
    IFXChainModule* instrument = insertChain();
    IFXChainModule* bus = busChain();
    SFXChainModule* send = sendChain();
    ASSERT_TRUE(group && instrument && bus && send);
    // -1 stands for "no group" or "no bus". The insert, group and bus chains share preset kind 5,
    // the send chain has 6.
    struct Place {
        const char* what;
        InstEditModule* panel;
        int32_t group, column, bus, presetKind;
    };
    for (const Place& p : {Place{"group", group, 0, 0, -1, 5}, Place{"instrument", instrument, -1, 1, -1, 5},
                           Place{"bus 3", bus, -1, 6, 3, 5}, Place{"send", send, -1, 0, -1, 6}}) {
        EXPECT_EQ(p.panel->groupIndex(), p.group) << p.what;
        EXPECT_EQ(p.panel->column(), p.column) << p.what;
        EXPECT_EQ(p.panel->presetKind(), p.presetKind) << p.what;
        // The send chain is not an IFXChainModule, so the cast gives null and the bus in its row
        // is not compared.
        if (auto* chain = dynamic_cast<IFXChainModule*>(p.panel))
            EXPECT_EQ(chain->busIndex(), p.bus) << p.what;
    }
    // A group chain panel in column 1 addresses the instrument's chain.
    IFXChainModule* inColumnOne = groupChain(1);
    ASSERT_NE(inColumnOne, nullptr);
    EXPECT_EQ(inColumnOne->groupIndex(), -1);
    // Compares addresses, not contents: the panel must work on the instrument's own chain.
    EXPECT_EQ(inColumnOne->chainSlots(), &tone->insertBus.effectBlocks);
    EXPECT_EQ(bus->chainSlots(), &tone->buses[3].effectBlocks);

    // Compares whole entries as listMenu writes them, so a sub-menu is looked up with its ">" and
    // with any space its caption ends in.
    const auto has = [](const std::vector<std::string>& list, const char* text) {
        return std::find(list.begin(), list.end(), text) != list.end();
    };
    const std::vector<std::string> ofGroup = entries(*group, 7);
    const std::vector<std::string> ofInstrument = entries(*instrument, 0);
    ASSERT_FALSE(ofGroup.empty());
    EXPECT_EQ(ofGroup, entries(*group, 0)) << "every slot offers the same kinds";
    const auto effectsAt = [](const std::vector<std::string>& list) {
        return std::find(list.begin(), list.end(), "Effects >");
    };
    ASSERT_NE(effectsAt(ofGroup), ofGroup.end());
    // The entry after a sub-menu's title is its first child. The assertion above matters here:
    // with the title missing, the iterator would be stepped past the end.
    EXPECT_EQ(*(effectsAt(ofGroup) + 1), "XMT Filter") << "the group's effects begin with the XMT filter";
    EXPECT_EQ(*(effectsAt(ofInstrument) + 1), "Holvik");
    // Inside this loop `send` is a caption and hides the panel of the same name.
    for (const char* send : {"Reverb", "Delay", "Chorus", "Convolution", "Gainer"}) {
        EXPECT_FALSE(has(ofGroup, send)) << send;
        EXPECT_TRUE(has(ofInstrument, send)) << send;
    }
    EXPECT_FALSE(has(ofInstrument, "XMT Filter"));
    EXPECT_EQ(entries(*bus, 4), ofInstrument) << "the bus chains offer the instrument's kinds";
    for (const auto* list : {&ofGroup, &ofInstrument})
        for (const char* never : {"Zaz51", "ACBox", "HotSolo"})
            EXPECT_FALSE(has(*list, never)) << never;
    // The filters: six families, then the equalisers.
    const std::vector<std::string> head(ofGroup.begin(), ofGroup.begin() + 4);
    EXPECT_EQ(head, (std::vector<std::string>{"Filters >", "LowPass>", "SV LP1", "SV LP2"}));
    for (const char* family : {"HighPass>", "BandPass>", "Peak/Notch >", "Multi>", "Effect>", "EQ>"})
        EXPECT_TRUE(has(ofGroup, family)) << family;
    ButtonMenuControlWrapper* first = menuOf(*group, 0);
    ASSERT_NE(first, nullptr);
    QV::QGL::PopupMenu* in = nullptr;
    int32_t index = -1;
    ASSERT_TRUE(findItem(first->model(), "SV LP4", in, index));
    // An entry's id is the effect's class code, with the filter's variant in the low byte: 0x2D is
    // 45, the variant the refresh test below sets to get the same 0x4082D.
    EXPECT_EQ(in->item(index)->id, 0x4082D);
    ASSERT_TRUE(findItem(first->model(), "Compressor", in, index));
    EXPECT_EQ(in->item(index)->id, 0x40200);

    EXPECT_EQ(entries(*send, 5), (std::vector<std::string>{"Delay", "Chorus", "Flanger", "Phaser", "-", "Convolution",
                                                            "Reverb", "-", "Gainer"}));

    // The chain presets: the menu is filled as it first opens, from the
    // chains' own preset folders.
    for (auto [chain, menuId, folder] : {std::tuple{static_cast<EffectChainPanel*>(group), IFXChainModule::kPresetMenu,
                                                    "Effect Chains (insert)"},
                                         std::tuple{static_cast<EffectChainPanel*>(send), SFXChainModule::kPresetMenu,
                                                    "Effect Chains (send)"}}) {
        auto* presets = dynamic_cast<ButtonMenuControlWrapper*>(chain->Form::findControl(menuId));
        ASSERT_NE(presets, nullptr) << folder;
        // Making the panel leaves the menu empty. The event on the next line fills it, so the list
        // must be read after that.
        EXPECT_EQ(presets->model().itemCount(), 0);
        EXPECT_TRUE(chain->onControlEvent(menuId, 100101, 0));
        std::vector<std::string> shown;
        listMenu(presets->model(), shown);
        // The two spaces after "Save Preset..." belong to the caption, and the empty pairs show
        // that neither folder holds a preset.
        EXPECT_EQ(shown, (std::vector<std::string>{"Factory>", "<", "User>", "<", "Save Preset...  "})) << folder;
        EXPECT_EQ(chain->presetModulePath().toText(false, BPath::kPosix), std::string(folder) + "/");
    }
}

TEST_F(EffectChainsTest, ARefreshShowsEachSlotsIconLightAndTheEditState)
{
    // The slots cover the states a refresh tells apart: 0 holds an effect that is not selected, 1
    // the selected one, 2 nothing, 3 a bypassed one. They are set before the panel is made, so its
    // first display must already be right.
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kDistortion, 0, 0));
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 1, BParFX::kFilter, 45, 0));
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 3, BParFX::kCompressor, 0, 0));
    groupSlotOf(0, 3)->bypass = true;
    BGroup& g = group();
    g.idxFXBeingEdited = 1;
    g.fxBeingEdited = true;
    IFXChainModule* p = groupChain();
    ASSERT_NE(p, nullptr);
    struct Shown {
        int32_t slot;
        bool visible;
        int32_t light;
        int32_t classId;
    };
    const auto check = [&](std::initializer_list<Shown> rows) {
        for (const Shown& s : rows) {
            ASSERT_NE(p->icon(s.slot), nullptr);
            ASSERT_NE(p->light(s.slot), nullptr);
            EXPECT_EQ(p->icon(s.slot)->isVisible(), s.visible) << s.slot;
            EXPECT_EQ(p->light(s.slot)->isVisible(), s.visible) << s.slot;
            EXPECT_EQ(p->light(s.slot)->isEnabled(), s.visible) << s.slot;
            // A hidden slot's light value and class mean nothing, so the zeros in its row are
            // placeholders and are not compared.
            if (!s.visible)
                continue;
            EXPECT_EQ(p->light(s.slot)->value(), s.light) << s.slot;
            ASSERT_NE(p->iconForm(s.slot), nullptr);
            EXPECT_EQ(p->iconForm(s.slot)->moduleClass(), s.classId) << s.slot;
            EXPECT_EQ(p->iconForm(s.slot)->highlighted(), s.slot == p->chainPosition()) << s.slot;
            EXPECT_EQ(p->iconForm(s.slot)->slot(), s.slot);
            EXPECT_EQ(p->iconForm(s.slot)->group(), 0);
        }
    };
    // The filter was set with variant 45, hence 0x4082D, while the distortion and the compressor,
    // set with variant 0, end in 00.
    check({{0, true, EffectChainPanel::kLightOther, 0x40B00},
           {1, true, EffectChainPanel::kLightSelected, 0x4082D},
           {2, false, 0, 0},
           {3, true, EffectChainPanel::kLightBypassed, 0x40200}});
    ASSERT_NE(p->editSwitch(), nullptr);
    EXPECT_EQ(p->editSwitch()->value(), 1);
    EXPECT_EQ(p->chainPosition(), 1);
    // A bypassed slot shows 1 selected too; an empty selected slot puts
    // the Edit switch off with the flag still set.
    g.idxFXBeingEdited = 3;
    p->refresh();
    // Slot 3 is now the edited one, yet its light still says bypassed: bypass wins over selected.
    // Slot 1 falls back to the light of an ordinary effect.
    check({{1, true, EffectChainPanel::kLightOther, 0x4082D}, {3, true, EffectChainPanel::kLightBypassed, 0x40200}});
    g.idxFXBeingEdited = 2;
    p->refresh();
    EXPECT_EQ(p->editSwitch()->value(), 0);
    EXPECT_TRUE(g.fxBeingEdited);
}

TEST_F(EffectChainsTest, AMenuPickReplacesTheEditedGroupsEffectAndFillsTheOtherSelectedGroups)
{
    panelstest::TestUndoStore undo(*engine, temp.path());
    // The last argument is the group. Filling slot 2 in group 0 alone lets one pick show both
    // cases: an effect replaced in the edited group and an empty slot filled in the other.
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 2, BParFX::kDistortion, 0, 0));
    const std::string saved = startHistory();
    IFXChainModule* p = groupChain();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(choose(*p, 2, "Compressor"));
    EXPECT_EQ(groupType(0, 2), BParFX::kCompressor) << "the distortion went first";
    EXPECT_EQ(groupType(1, 2), BParFX::kCompressor) << "the other selected group's empty slot";
    EXPECT_TRUE(group().fxBeingEdited);
    EXPECT_EQ(group().idxFXBeingEdited, 2);
    EXPECT_EQ(p->light(2)->value(), EffectChainPanel::kLightSelected);

    // A separator or a sub-menu's title is no kind.
    ButtonMenuControlWrapper* m = menuOf(*p, 2);
    // The pick before is cleared first; if it stayed selected, the event would deliver the
    // compressor again and the check below would prove nothing. Index 0 is the title of the
    // filters' sub-menu.
    m->model().clearSelections();
    m->model().setSelectedIndex(0);
    p->onControlEvent(EffectChainPanel::kMenuIds[2], QV::QGL::kValueChangedEvent, 0);
    QV::QGL::PopupMenu* effects = m->model().subMenu(2);
    ASSERT_NE(effects, nullptr);
    ASSERT_TRUE(effects->item(1)->separator || effects->item(1)->disabled);
    effects->setSelectedIndex(1);
    p->onControlEvent(EffectChainPanel::kMenuIds[2], QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(groupType(0, 2), BParFX::kCompressor);
    EXPECT_EQ(groupType(0, 0), 0);

    // One step covers the removal of the distortion and the compressor put into both groups. The
    // two picks without a kind left no step, or undoAll's extra undo would succeed.
    undoAll(1);
    EXPECT_TRUE(sameBytes(save(), saved));
    EXPECT_EQ(groupType(0, 2), BParFX::kDistortion);
    EXPECT_EQ(groupType(1, 2), 0);
}

TEST_F(EffectChainsTest, AKindTheEngineRefusesLeavesTheSlotButSelectsIt)
{
    IFXChainModule* p = insertChain();
    SFXChainModule* send = sendChain();
    ASSERT_TRUE(p && send);
    // putEffect is called directly because the menus do not list this kind. The slot stays empty,
    // but the chain's selection still moves to it and opens it for editing.
    p->putEffect(4, EffectChainPanel::effectClassId(BParFX::kZaz51, 0), false);
    EXPECT_EQ(tone->insertBus.effectBlocks.slot(4), nullptr);
    EXPECT_EQ(tone->storedEditor.insertEffectIdx, 4);
    EXPECT_TRUE(tone->storedEditor.insertEffectEdited);
    // The compressor is a valid kind for the insert chain, so the refusal here comes from the
    // chain and not from the effect.
    send->putEffect(2, EffectChainPanel::effectClassId(BParFX::kCompressor, 0), false);
    EXPECT_EQ(sendType(2), 0) << "the send chain takes only send effects";
    EXPECT_EQ(tone->storedEditor.sendEffectIdx, 2);
}

// A chain preset carries the impulses of the chain's convolutions: its
// "Save Preset..." offers the sample options while the chain holds one, and
// not for a chain without.
TEST_F(EffectChainsTest, AChainPresetSaveOffersTheSampleOptionsWhileTheChainHoldsAConvolution)
{
    IFXChainModule* insert = insertChain();
    SFXChainModule* send = sendChain();
    ASSERT_TRUE(insert && send);
    apptest::ScriptedFileDialogs script;
    setFileDialogBackEndFactory([&script] { return std::make_unique<apptest::ScriptedBackEnd>(script); });
    // Declared after `script`, so it is destroyed first: the factory, which holds a reference to
    // the script, is gone before the script is. As a destructor it also runs when an assertion
    // leaves the test early.
    struct Restore {
        ~Restore() { setFileDialogBackEndFactory(nullptr); }
    } restore;
    // The user cancels the dialog: what it offered is all that counts.
    const auto offersSamples = [&](EffectChainPanel& chain) {
        BPath module;
        module.setText("Effect Chains", BPath::kNativeStyle);
        module.markAsFolder();
        chain.setPresetModulePath(module);
        QV::QGL::PopupMenu menu;
        // The menu's builder answers which entry is the save, so the test does not depend on that
        // entry's place.
        const int32_t save = chain.buildPresetMenu(menu);
        EXPECT_TRUE(menu.selectItem(save));
        const size_t runs = script.runs.size();
        chain.onPresetMenuChoice(menu, chain.presetKind());
        EXPECT_EQ(script.runs.size(), runs + 1);
        // The count is tested again because EXPECT_EQ lets the lambda go on: with no dialog run,
        // back() could be called on an empty list, or read the run of the chain asked before.
        return script.runs.size() == runs + 1 && script.runs.back().saveOptions;
    };
    // Both chains first hold an ordinary effect. The false answers then show that it takes a
    // convolution, not just a filled slot, to get the sample options.
    send->putEffect(1, EffectChainPanel::effectClassId(BParFX::kDelay, 0), false);
    insert->putEffect(2, EffectChainPanel::effectClassId(BParFX::kCompressor, 0), false);
    EXPECT_FALSE(offersSamples(*send));
    EXPECT_FALSE(offersSamples(*insert));
    send->putEffect(3, EffectChainPanel::effectClassId(BParFX::kConvolution, 0), false);
    insert->putEffect(5, EffectChainPanel::effectClassId(BParFX::kConvolution, 0), false);
    ASSERT_EQ(sendType(3), BParFX::kConvolution);
    EXPECT_TRUE(offersSamples(*send));
    EXPECT_TRUE(offersSamples(*insert));
    // remove_all also accepts a folder that does not exist, so this works whether or not the
    // dialog's path was created.
    std::filesystem::remove_all(send->presetFolder(true).toText(false, BPath::kNativeStyle));
}

TEST_F(EffectChainsTest, DraggingAnEffectMovesItToTheGapUnderThePointerOnly)
{
    panelstest::TestUndoStore undo(*engine, temp.path());
    // Group 1's chain differs, so group 0 moves alone.
    for (auto [slot, type] : {std::pair{0, BParFX::kDistortion}, std::pair{1, BParFX::kCompressor},
                              std::pair{2, BParFX::kLoFi}, std::pair{3, BParFX::kLimiter}})
        ASSERT_TRUE(engine->setGroupEffectType(kAddress, slot, type, 0, 0));
    // The history starts after the four effects are in place, so the undo at the end takes back
    // the drag alone.
    const std::string saved = startHistory();
    IFXChainModule* p = groupChain();
    ASSERT_NE(p, nullptr);
    const QV::GP::Rect icon0 = p->icon(0)->rect();
    const QV::GP::Rect icon3 = p->icon(3)->rect();
    const QV::GP::Rect icon5 = p->icon(5)->rect();
    const int32_t y = (icon0.top + icon0.bottom) / 2;

    // Between slots 0 and 1: no move, no marker.
    ASSERT_TRUE(mouse(*p, QV::UIA::kMousePress, centre(icon0)));
    EXPECT_EQ(p->draggedSlot(), 0);
    EXPECT_EQ(group().idxFXBeingEdited, 0) << "the press selects";
    // This gap lies right after the dragged effect's own slot. Dropping it there would leave the
    // order as it is, so the panel reports -1 instead of position 1.
    move(*p, {icon0.right + 2, y});
    EXPECT_EQ(p->dropSlot(), -1);
    EXPECT_EQ(p->shownMarker(), -1);
    ASSERT_NE(p->dragImage(), nullptr);
    EXPECT_TRUE(p->dragImage()->isVisible());
    // Between slots 5 and 6, both empty: no marker either.
    move(*p, {icon5.right + 2, y});
    EXPECT_EQ(p->shownMarker(), -1);
    mouse(*p, QV::UIA::kMouseRelease, {icon0.right + 2, y});
    EXPECT_EQ(p->draggedSlot(), -1);
    EXPECT_FALSE(p->dragImage()->isVisible());
    EXPECT_EQ(groupType(0, 0), BParFX::kDistortion);

    // Past slot 3's right quarter: to position 4, after the limiter.
    ASSERT_TRUE(mouse(*p, QV::UIA::kMousePress, centre(icon0)));
    move(*p, {icon3.right - 3, y});
    // Positions count gaps in the chain as it stands before the move: 4 is the gap after slot 3.
    // Once the distortion leaves slot 0, the others move down by one and it lands in slot 3, not
    // 4.
    EXPECT_EQ(p->dropSlot(), 4);
    EXPECT_EQ(p->shownMarker(), 4);
    // The drag image stays inside the panel.
    move(*p, {icon3.right - 3 + 2000, y});
    EXPECT_LE(p->dragImage()->rect().right, p->width());
    // Brings the pointer back over the gap after the limiter before the release, since the far
    // move above took it out of the panel.
    move(*p, {icon3.right - 3, y});
    mouse(*p, QV::UIA::kMouseRelease, {icon3.right - 3, y});
    EXPECT_EQ(p->shownMarker(), -1);
    const int32_t order[] = {groupType(0, 0), groupType(0, 1), groupType(0, 2), groupType(0, 3)};
    EXPECT_EQ(std::vector<int32_t>(std::begin(order), std::end(order)),
              (std::vector<int32_t>{BParFX::kCompressor, BParFX::kLoFi, BParFX::kLimiter, BParFX::kDistortion}));

    // The first drag, which moved nothing, and the presses that selected slot 0 must leave no
    // step, or more than one could be undone.
    undoAll(1);
    EXPECT_TRUE(sameBytes(save(), saved));
}

TEST_F(EffectChainsTest, TheBypassLightTogglesAndDoubleClicksFlipEditOffTheLightsOnly)
{
    panelstest::TestUndoStore undo(*engine, temp.path());
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kDistortion, 0, 0));
    group().fxBeingEdited = true;
    const std::string saved = startHistory();
    IFXChainModule* p = groupChain();
    ASSERT_NE(p, nullptr);
    QV::QGL::SwitchControl* light = p->light(0);
    ASSERT_EQ(light->value(), EffectChainPanel::kLightSelected);
    // The light of slot n has the id kFirstLight + n. The event is what toggles the bypass; the
    // test does not touch the light's value itself.
    p->onControlEvent(EffectChainPanel::kFirstLight, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(light->value(), EffectChainPanel::kLightBypassed);
    EXPECT_TRUE(groupSlotOf(0, 0)->bypass);
    p->onControlEvent(EffectChainPanel::kFirstLight, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(light->value(), EffectChainPanel::kLightSelected);
    EXPECT_FALSE(groupSlotOf(0, 0)->bypass);

    mouse(*p, QV::UIA::kMouseDoubleClick, centre(light->rect()));
    EXPECT_TRUE(group().fxBeingEdited) << "a double click on a light keeps Edit";
    mouse(*p, QV::UIA::kMouseDoubleClick, centre(p->icon(6)->rect()));
    // Icon 6 belongs to an empty slot, so this counts as the bare panel. Flipping Edit changes the
    // view only: the single step undone below is the light's.
    EXPECT_FALSE(group().fxBeingEdited) << "one on the empty panel flips it";
    mouse(*p, QV::UIA::kMouseDoubleClick, centre(p->icon(6)->rect()));
    EXPECT_TRUE(group().fxBeingEdited);

    // The two toggles of one light are one step, as a value's edits.
    undoAll(1);
    EXPECT_TRUE(sameBytes(save(), saved));
}

// The undo list names a value step by the form and control that made it:
// a chain's bypass light and the post-amp count give theirs, as every
// other control's step does.
TEST_F(EffectChainsTest, BypassAndPostAmpStepsNameTheirFormAndControl)
{
    panelstest::TestUndoStore undo(*engine, temp.path());
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 2, BParFX::kDistortion, 0, 0));
    engine->setFxSlotEffectType(kAddress, 1, BParFX::kDelay);
    // The history starts after both effects are set, so the first edit in the table is step 0. The
    // saved bytes are not needed, as nothing is undone.
    startHistory();
    IFXChainModule* group = groupChain();
    SFXChainModule* send = sendChain();
    ASSERT_TRUE(group && send);
    auto* postAmp = dynamic_cast<ValueEditEx*>(group->Form::findControl(IFXChainModule::kPostAmpEdit));
    ASSERT_NE(postAmp, nullptr);
    const struct {
        const char* what;
        std::function<void()> edit;
        int32_t form, control;
    } steps[] = {
        {"group bypass", [&] { group->onControlEvent(EffectChainPanel::kFirstLight + 2, QV::QGL::kValueChangedEvent, 0); },
         IFXChainModule::kGroupForm, EffectChainPanel::kFirstLight + 2},
        {"post-amp count",
         [&] {
             // Setting the value changes the control; the event after it makes the panel write it
             // to the instrument.
             postAmp->setValue(3.0);
             group->onControlEvent(IFXChainModule::kPostAmpEdit, QV::QGL::kValueChangedEvent, 0);
         },
         IFXChainModule::kGroupForm, IFXChainModule::kPostAmpEdit},
        {"send bypass", [&] { send->onControlEvent(EffectChainPanel::kFirstLight + 1, QV::QGL::kValueChangedEvent, 0); },
         SFXChainModule::kFormId, EffectChainPanel::kFirstLight + 1},
    };
    int32_t index = 0;
    for (const auto& s : steps) {
        s.edit();
        // The index moves on with each edit, so the three edits must give three separate steps.
        // They come from different controls and do not merge, unlike two toggles of one light.
        const auto step = engine->undoStore()->undoStep(kAddress, index++);
        ASSERT_TRUE(step.has_value()) << s.what;
        EXPECT_EQ(step->kind, UndoStepKind::kValueChanged) << s.what;
        // In a step of this kind value1 is the form and value2 the control within it.
        EXPECT_EQ(step->value1, s.form) << s.what;
        EXPECT_EQ(step->value2, s.control) << s.what;
    }
    EXPECT_TRUE(groupSlotOf(0, 2)->bypass);
    EXPECT_TRUE(tone->sendBlocks.slot(1)->bypass);
}

TEST_F(EffectChainsTest, DroppedModulesAndPresetsAreCheckedAgainstTheChain)
{
    panelstest::TestUndoStore undo(*engine, temp.path());
    const std::string saved = startHistory();
    IFXChainModule* p = groupChain();
    SFXChainModule* send = sendChain();
    IFXChainModule* instrument = insertChain();
    ASSERT_TRUE(p && send && instrument);
    DragDropDataModule reverb(EffectChainPanel::effectClassId(BParFX::kReverb, 0));
    PayloadDrag reverbDrag(reverb);
    // Starts as true, so the false expected below must come from the panel's answer to the hover.
    bool hovered = true;
    EXPECT_FALSE(dropAt(*p, reverbDrag.drag, centre(p->icon(1)->rect()), hovered));
    EXPECT_FALSE(hovered);
    EXPECT_EQ(groupType(0, 1), 0) << "no send effect in a group chain";
    // The same drag that the group chain refused is taken here, so the chain's own kinds decide,
    // not the payload.
    EXPECT_TRUE(dropAt(*send, reverbDrag.drag, centre(send->icon(1)->rect()), hovered));
    EXPECT_TRUE(hovered);
    EXPECT_EQ(sendType(1), BParFX::kReverb);
    EXPECT_EQ(tone->storedEditor.sendEffectIdx, 1);
    EXPECT_TRUE(tone->storedEditor.sendEffectEdited);
    EXPECT_EQ(send->highlightedFrame(), -1) << "the drop clears the highlight";

    // Codes of another family, an unknown class and a module outside the
    // slots are refused.
    for (int32_t code : {0x10100, 0x4C800, EffectChainPanel::effectClassId(BParFX::kMorphFilter, 0)}) {
        DragDropDataModule module(code);
        PayloadDrag drag(module);
        EXPECT_FALSE(dropAt(*instrument, drag.drag, centre(instrument->icon(0)->rect()), hovered)) << code;
    }
    // A module record without its class word.
    BrowserDropPayload cut(gDropFormatIds[1], {});
    PayloadDrag cutDrag(cut);
    EXPECT_FALSE(dropAt(*instrument, cutDrag.drag, centre(instrument->icon(0)->rect()), hovered));
    // The insert chain does take a compressor, so the refusal at {2, 2} is due to the place alone.
    DragDropDataModule compressor(EffectChainPanel::effectClassId(BParFX::kCompressor, 0));
    PayloadDrag compressorDrag(compressor);
    EXPECT_FALSE(dropAt(*instrument, compressorDrag.drag, {2, 2}, hovered)) << "outside every slot";
    EXPECT_EQ(tone->insertBus.effectBlocks.slot(0), nullptr);

    // A preset: only from a known effect preset folder.
    BPath unknown = localAppDataFolder();
    unknown.append(BPath("Squash.zqp"));
    // The file name is the same as that of the accepted preset below. The folder decides: a
    // preset's effect kind is looked up from the path it lies in.
    PresetDropData stray(unknown);
    PayloadDrag strayDrag(stray);
    EXPECT_FALSE(dropAt(*instrument, strayDrag.drag, centre(instrument->icon(0)->rect()), hovered));
    EXPECT_EQ(tone->insertBus.effectBlocks.slot(0), nullptr);
    BPath known = presetsFolder();
    known.append(BPath("Effects", true));
    known.append(BPath("Compressor", true));
    known.append(BPath("Squash.zqp"));
    ASSERT_EQ(presetFolderClassId(known), 0x40200) << "the program's preset folders";
    std::vector<int32_t> loads;
    // The loader is shared by the whole program. It is put back right after the drop, before the
    // next assertion can leave the test, because the replacement refers to the local `loads`.
    const ModulePresetLoader before = modulePresetLoader();
    // Records the group, slot and kind it is asked for and reads no file, so the preset need not
    // exist on disk.
    setModulePresetLoader([&](BEngine&, const BPath&, int32_t, int32_t group, int32_t slot, int32_t, int32_t kind) {
        loads.insert(loads.end(), {group, slot, kind});
        return 0;
    });
    PresetDropData preset(known);
    PayloadDrag presetDrag(preset);
    EXPECT_TRUE(dropAt(*instrument, presetDrag.drag, centre(instrument->icon(3)->rect()), hovered));
    setModulePresetLoader(before);
    ASSERT_NE(tone->insertBus.effectBlocks.slot(3), nullptr);
    // The replaced loader puts no effect in, so the compressor in slot 3 comes from the drop
    // itself, by the class of the preset's folder.
    EXPECT_EQ(tone->insertBus.effectBlocks.slot(3)->type, BParFX::kCompressor);
    EXPECT_EQ(loads, (std::vector<int32_t>{-1, 3, 0})) << "the insert slot's preset";

    // Two steps: the reverb in the send chain and the compressor with its preset in the insert
    // chain. None of the refused drops may add one.
    undoAll(2);
    EXPECT_TRUE(sameBytes(save(), saved));
}

TEST_F(EffectChainsTest, EditAllBusesFillsThatSlotOfEveryBus)
{
    panelstest::TestUndoStore undo(*engine, temp.path());
    // Set before the first save, so the selected bus is the same in both saves that are compared
    // at the end.
    tone->storedEditor.selectedBus = 5;
    const std::string saved = startHistory();
    IFXChainModule* p = busChain();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(choose(*p, 1, "Distortion"));
    // With the switch still off, the pick must stay in bus 5, the selected one.
    for (int32_t b = 0; b < BProgram::kBuses; ++b)
        EXPECT_EQ(busType(b, 1), b == 5 ? BParFX::kDistortion : 0) << b;
    engine->setEditAllBuses(kAddress, true);
    ASSERT_TRUE(choose(*p, 2, "Compressor"));
    for (int32_t b = 0; b < BProgram::kBuses; ++b)
        EXPECT_EQ(busType(b, 2), BParFX::kCompressor) << b;
    EXPECT_TRUE(tone->editor.busEffectEdited);
    EXPECT_EQ(tone->editor.busEffectIdx, 2);
    // Puts the switch back as it was when the history started, so it cannot make the two saves
    // differ. Switching it made no step of its own: the two picks are all there is to undo.
    engine->setEditAllBuses(kAddress, false);
    undoAll(2);
    EXPECT_TRUE(sameBytes(save(), saved));
}

TEST_F(EffectChainsTest, ThePostAmpSplitPlacesTheDividerOverThePostAmpSlots)
{
    IFXChainModule* p = groupChain();
    ASSERT_NE(p, nullptr);
    QV::QGL::Control* divider = p->Form::findControl(IFXChainModule::kPostAmpDivider);
    auto* edit = dynamic_cast<ValueEditEx*>(p->Form::findControl(IFXChainModule::kPostAmpEdit));
    ASSERT_TRUE(divider && edit);
    // `first` is the first slot after the amp, `left` the divider's left edge and `shown` the
    // count in the edit. The slots are 57 wide from 70 on, so left = first * 57 + 70 (3 gives
    // 241), and the count is 8 - first (3 gives 5).
    struct Split {
        int32_t first, left, shown;
    };
    for (const Split& s : {Split{8, 526, 0}, Split{3, 241, 5}, Split{0, 70, 8}}) {
        group().fxIdxAmpSplitPoint = s.first;
        p->refresh();
        // The right edge stays at 623 and just the left one moves. With no slot after the amp,
        // first = 8, the divider still runs from 526 to 623.
        EXPECT_EQ(divider->rect(), (QV::GP::Rect{s.left, 3, 623, 61})) << s.first;
        EXPECT_EQ(int32_t(edit->value()), s.shown) << s.first;
    }
    // The edit's count writes the first post-amp slot.
    edit->setValue(2.0);
    p->onControlEvent(IFXChainModule::kPostAmpEdit, QV::QGL::kValueChangedEvent, 0);
    // The edit holds a count and the group stores an index, so 2 is written as 8 - 2 = 6, and the
    // divider moves to 412.
    EXPECT_EQ(group().fxIdxAmpSplitPoint, 6);
    EXPECT_EQ(divider->rect().left, 6 * 57 + 70);
    // The instrument's chain has no split.
    IFXChainModule* instrument = insertChain();
    ASSERT_NE(instrument, nullptr);
    // The forms differ here: the instrument's has no such control at all, so code shared by the
    // chains must expect a null from this lookup.
    EXPECT_EQ(instrument->Form::findControl(IFXChainModule::kPostAmpEdit), nullptr);
}

} // namespace chainstest
