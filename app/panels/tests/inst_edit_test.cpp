// The instrument edit view on a real engine, its form 141 from the
// program's resources and test panels under the panel classes' names: the
// modulator, effect and filter panels chosen by the type tables, the
// modulation assignment strips made, kept and re-addressed in place, the
// editor keys, the jump's scroll steps, and removed panels freed only once
// the dispatch that reached them returned.
#include "inst_edit_support.h"

#include "engine/model/zone.h"

#include "app/panels/inst_header.h"

#include "ui/mainwindow/editor_popups.h"
#include "ui/toolkit/dispatch_scope.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include "platform/window/window_styles.h"

namespace {

using editviewtest::EditViewTest;
using editviewtest::StubPanel;

// The fixture hosts the view in a control of 660 × 400, which is where the expected width and
// height come from. The fixed panels are checked by their control ids in the form, as nothing has
// been rebuilt yet.
TEST_F(EditViewTest, TheViewIsBuiltFromItsFormWithTheHeaderAndTheFixedPanels)
{
    EXPECT_EQ(form().resourceId(), InstEdit::kFormId);
    EXPECT_NE(form().findControl(InstEdit::kBigHeader), nullptr);
    for (int32_t id : {InstEdit::kMappingSwitch, InstEdit::kWaveSwitch, InstEdit::kGroupSwitch,
                       InstEdit::kDetachMappingSwitch, InstEdit::kDetachWaveSwitch, InstEdit::kScriptSwitch,
                       InstEdit::kOptionsSwitch})
        EXPECT_NE(dynamic_cast<QV::QGL::SwitchControl*>(form().findControl(id)), nullptr) << id;
    auto* bus = dynamic_cast<InstEditSubFormCtrl*>(form().findControl(InstEdit::kBusAmplifier));
    auto* insert = dynamic_cast<InstEditSubFormCtrl*>(form().findControl(InstEdit::kInsertChain));
    ASSERT_NE(bus, nullptr);
    ASSERT_NE(insert, nullptr);
    EXPECT_TRUE(bus->followsSelectedBus());
    EXPECT_EQ(insert->column(), 1);
    // The view takes its host's size, at least 200 × 200.
    EXPECT_EQ(view->width(), 660);
    EXPECT_EQ(view->height(), kViewHeight);
    EXPECT_TRUE(view->hasMinimumSize());
    // The multi view finds it by its interface on the hosted form.
    EXPECT_EQ(dynamic_cast<RackEditView*>(control->embeddedForm()), static_cast<RackEditView*>(view));
}

TEST_F(EditViewTest, TheTickReachesTheHeaderWithThePanels)
{
    auto* host = dynamic_cast<InstHeaderBigSFC*>(form().findControl(InstEdit::kBigHeader));
    ASSERT_NE(host, nullptr);
    InstHeaderBig* header = host->panel();
    ASSERT_NE(header, nullptr);
    auto* memory = dynamic_cast<QV::QGL::LabelControl*>(header->QV::QGL::Form::findControl(InstHeaderBase::kMemoryLabel));
    auto* voices = dynamic_cast<QV::QGL::LabelControl*>(header->QV::QGL::Form::findControl(InstHeaderBase::kVoicesLabel));
    ASSERT_NE(memory, nullptr);
    ASSERT_NE(voices, nullptr);
    // The rebuild comes before the tick so that the header shows the edited instrument, which the
    // next line asserts.
    rebuild();
    ASSERT_EQ(header->instrumentAddress(), kAddress);
    // Both labels get a text the header would not write itself, so finding "0" afterwards proves
    // that the tick wrote them.
    memory->setText("x");
    voices->setText("x");
    view->tickPanels();
    EXPECT_EQ(memory->text(), "0") << "the instrument holds no sample";
    EXPECT_EQ(voices->text(), "0");
}

// A modulator panel's control id is 20000 plus its slot, so slot 3 gives 20003. Its class id packs
// kind and subtype: 0x10000 + (1 << 8) + 5 is 0x10105 for an LFO of subtype 5. The test then
// changes one input at a time and checks whether the panel is replaced, kept or removed.
TEST_F(EditViewTest, ModulatorPanelsFollowTheKindSubtypeAndTargets)
{
    modulator(3, BParInternalMod::kLFO, 5, {2});
    rebuild();
    InstEditSubFormCtrl* panel = view->modulatorPanel(3);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->id(), 20003);
    EXPECT_EQ(panel->formClassName(), "GroupLFOMultiModule");
    EXPECT_EQ(panel->formId(), 173);
    EXPECT_EQ(panel->moduleIndex(), 3);
    EXPECT_EQ(panel->column(), -1);
    ASSERT_NE(stub(panel), nullptr);
    EXPECT_EQ(stub(panel)->moduleClassId(), 0x10000u + (1u << 8) + 5u);
    EXPECT_EQ(view->storedClassId(panel), 0x10105u);

    // Subtype 2: the plain LFO's panel takes its place.
    group().internalModulators.slot(3)->lfo.waveform = 2;
    rebuild();
    ASSERT_NE(view->modulatorPanel(3), nullptr);
    EXPECT_EQ(view->modulatorPanel(3)->formClassName(), "GroupLFOModule");
    EXPECT_EQ(view->modulatorPanel(3)->formId(), 172);
    // The replacement takes over the id of the panel it replaced, so a lookup by id must give the
    // new control and not the old one.
    EXPECT_EQ(form().findControl(20003), view->modulatorPanel(3));

    // A change of subtype that keeps the form keeps the panel.
    InstEditSubFormCtrl* kept = view->modulatorPanel(3);
    // Subtypes 2 and 0 differ in class id but share class and form 172, so the rebuild has no
    // reason to make a new panel. The pointer comparison proves that it is the same object.
    group().internalModulators.slot(3)->lfo.waveform = 0;
    rebuild();
    EXPECT_EQ(view->modulatorPanel(3), kept);

    // Without targets, no panel; an envelope of an unknown kind neither.
    group().internalModulators.slot(3)->targetCount = 0;
    group().internalModulators.slot(3)->targets[0].destination = 0;
    // This envelope has a target, so it is the subtype 7 and not a lack of targets that leaves it
    // without a panel.
    modulator(5, BParInternalMod::kEnvelope, 7, {2});
    rebuild();
    EXPECT_EQ(view->modulatorPanel(3), nullptr);
    EXPECT_EQ(view->modulatorPanel(5), nullptr);
    EXPECT_EQ(form().findControl(20003), nullptr);

    // The modulation section closed removes every modulator panel.
    modulator(3, BParInternalMod::kLFO, 5, {2});
    rebuild();
    ASSERT_NE(view->modulatorPanel(3), nullptr);
    // Modulator 3 still has its target here. The closed section alone is enough to remove the
    // panel.
    program->editor.modVisible = false;
    rebuild();
    EXPECT_EQ(view->modulatorPanel(3), nullptr);
}

// The form depends on how many send effects the instrument has: five give form 97, four give form
// 12. The class id holds only the effect's type, 0x40000 + (12 << 8) = 0x40C00, and says nothing
// about that count.
TEST_F(EditViewTest, TheSendLevelsPanelTakesItsFormFromTheSendEffectCount)
{
    for (int32_t s = 0; s < 5; ++s)
        effect(program->sendBlocks, s, BParFX::kReverb);
    effect(program->insertBus.effectBlocks, 2, BParFX::kSendLevels);
    // The focus panel needs all of this together: a slot index, the edited flag and a visible
    // insert section. The index comes back as the panel's module index.
    program->storedEditor.insertEffectIdx = 2;
    program->storedEditor.insertEffectEdited = true;
    program->editor.ifxVisible = true;
    rebuild();
    InstEditSubFormCtrl* panel = view->insertEffectPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->id(), InstEdit::kInsertEffectId);
    EXPECT_EQ(panel->formClassName(), "SendLevelsModuleInst");
    EXPECT_EQ(panel->formId(), 97);
    EXPECT_EQ(panel->moduleIndex(), 2);
    EXPECT_EQ(panel->column(), 1);
    EXPECT_EQ(view->storedClassId(panel), 0x40000u + (12u << 8));

    // Four send effects remain in slots 0 to 3. The insert effect itself has not changed, yet the
    // rebuild has to swap the panel because its form is now another one.
    program->sendBlocks.releaseSlot(4);
    rebuild();
    ASSERT_NE(view->insertEffectPanel(), nullptr);
    EXPECT_EQ(view->insertEffectPanel()->formId(), 12);

    // The section hidden: no focus panel.
    program->editor.ifxVisible = false;
    rebuild();
    EXPECT_EQ(view->insertEffectPanel(), nullptr);
}

// Both slots hold a compressor, so class and form are the same for either. Only the module index
// tells the panels apart, and a change of index must give a new panel here, unlike the strips
// under the amplifier, which are re-addressed.
TEST_F(EditViewTest, AnotherSlotWithTheSameEffectReplacesTheFocusPanel)
{
    effect(program->insertBus.effectBlocks, 0, BParFX::kCompressor);
    effect(program->insertBus.effectBlocks, 1, BParFX::kCompressor);
    program->storedEditor.insertEffectIdx = 0;
    program->storedEditor.insertEffectEdited = true;
    rebuild();
    ASSERT_NE(view->insertEffectPanel(), nullptr);
    EXPECT_EQ(view->insertEffectPanel()->formClassName(), "CompModuleInst");
    EXPECT_EQ(view->insertEffectPanel()->moduleIndex(), 0);
    // Taken after the first rebuild, so the comparisons below count just the panels freed from
    // this point on.
    const int32_t freed = StubPanel::destroyed;

    // The same slot again keeps it.
    rebuild();
    EXPECT_EQ(StubPanel::destroyed, freed);

    program->storedEditor.insertEffectIdx = 1;
    rebuild();
    ASSERT_NE(view->insertEffectPanel(), nullptr);
    EXPECT_EQ(view->insertEffectPanel()->moduleIndex(), 1);
    EXPECT_EQ(StubPanel::destroyed, freed + 1);

    // The panel closed: none.
    program->storedEditor.insertEffectEdited = false;
    rebuild();
    EXPECT_EQ(view->insertEffectPanel(), nullptr);
}

// The same effect slot goes through three filter types. Type 16 gives class id 0x40000 + (8 << 8)
// + 16 = 0x40810 and the label of its family. Type 20 has no panel, and as it comes last it also
// shows that the ladder panel before it is taken away.
TEST_F(EditViewTest, FilterTypesPickTheFamilyPanelAndItsLabel)
{
    const struct {
        int32_t filter;
        const char* className;
        int32_t form;
        const char* label;
    } cases[] = {
        {16, "FilterModuleGroup", 15, "Orlavin"},
        {25, "FilterLadderModuleGroup", 193, "Ladder"},
        {20, nullptr, -1, nullptr},
    };
    group().fxBeingEdited = true;
    group().idxFXBeingEdited = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        BParFX& fx = effect(group().insertEffects, 0, BParFX::kFilter);
        fx.filter.type = c.filter;
        rebuild();
        InstEditSubFormCtrl* panel = view->groupEffectPanel();
        if (!c.className) {
            EXPECT_EQ(panel, nullptr);
            continue;
        }
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->id(), InstEdit::kGroupEffectId);
        EXPECT_EQ(panel->formClassName(), c.className);
        EXPECT_EQ(panel->formId(), c.form);
        ASSERT_NE(stub(panel), nullptr);
        EXPECT_EQ(stub(panel)->label(6), c.label);
        EXPECT_EQ(view->storedClassId(panel), 0x40000u + (8u << 8) + uint32_t(c.filter));
    }
}

// The arguments are the effect type, the filter type, whether the effect belongs to a group, and
// the number of send effects. Type 5 has a panel only in a group and type 31 only outside one.
// Type 12 switches forms between four and five send effects, as in the send levels test.
TEST_F(EditViewTest, TheTypeTablesNameEveryFamily)
{
    const struct {
        InstEditPanelClass got;
        const char* className;
        int32_t form;
    } cases[] = {
        {effectPanelClass(5, 0, true, 0), "DyxModuleGroup", 223},
        {effectPanelClass(5, 0, false, 0), nullptr, -1},
        {effectPanelClass(31, 0, true, 0), nullptr, -1},
        {effectPanelClass(31, 0, false, 0), "ReverbModule", 109},
        {effectPanelClass(12, 0, true, 5), "SendLevelsModuleGroup", 97},
        {effectPanelClass(12, 0, true, 4), "SendLevelsModuleGroup", 12},
        {effectPanelClass(8, 19, false, 0), "Filter3x2ModuleInst", 16},
        {effectPanelClass(8, 33, false, 0), "FilterLadderModuleInst", 193},
        {effectPanelClass(8, 5, false, 0), nullptr, -1},
        {effectPanelClass(8, 88, true, 0), "FilterEQ3ModuleGroup", 18},
        {effectPanelClass(26, 0, false, 0), nullptr, -1},
        {sendEffectPanelClass(34), "GainerModule", 182},
        {sendEffectPanelClass(2), nullptr, -1},
        {modulatorPanelClass(2, 1), "GroupOstrelModule", 170},
        {modulatorPanelClass(4, 9), "GroupEnvFModule", 169},
        {modulatorPanelClass(3, 1), nullptr, -1},
        {modulatorPanelClass(6, 0), nullptr, -1},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // This comparison accepts two null pointers as equal and a null against a name as
        // different, so the rows without a panel need no branch of their own. Their form number is
        // not compared.
        EXPECT_STREQ(c.got.className, c.className) << i;
        if (c.className)
            EXPECT_EQ(c.got.formId, c.form) << i;
    }
    EXPECT_STREQ(effectPanelClass(8, 36, true, 0).label, "State-Var");
    EXPECT_EQ(effectPanelClass(8, 86, true, 0).label, nullptr);
}

// One strip stands for each modulation target on the amplifier, followed by one for adding a
// modulator. Modulator 1 has two such targets, so its strips have module index 1 and columns 0 and
// 1, the column being the target's place in the modulator. The strip for adding has column -1 and
// class id 0.
TEST_F(EditViewTest, AmplifierStripsAreMadeAndThenReAddressedInPlace)
{
    BParInternalMod& lfo = modulator(1, BParInternalMod::kLFO, 0, {2, 3});
    program->storedEditor.ampRouterOpen = true;
    rebuild();
    // A copy of the list, so the control pointers can be compared with those the view holds after
    // later rebuilds.
    const std::vector<InstEditSubFormCtrl*> strips = view->amplifierStrips();
    ASSERT_EQ(ids(strips), (std::vector<int32_t>{120000, 120001, 120002}));
    EXPECT_EQ(strips[0]->formClassName(), "GroupRouterModule");
    EXPECT_EQ(strips[0]->formId(), 36);
    EXPECT_EQ(strips[0]->moduleIndex(), 1);
    EXPECT_EQ(strips[0]->column(), 0);
    EXPECT_EQ(strips[1]->column(), 1);
    EXPECT_EQ(strips[2]->formClassName(), "GroupRouterAddModuleAmp");
    EXPECT_EQ(strips[2]->formId(), 29);
    EXPECT_EQ(strips[2]->column(), -1);
    EXPECT_EQ(view->storedClassId(strips[0]), 0x10100u);
    EXPECT_EQ(view->storedClassId(strips[2]), 0u);
    // The strips' top line is hidden.
    ASSERT_NE(stub(strips[0]), nullptr);
    EXPECT_FALSE(static_cast<QV::QGL::Form*>(stub(strips[0]))->findControl(3)->isVisible());
    // Stacked under the amplifier.
    const QV::GP::Rect amp = form().findControl(InstEdit::kAmplifier)->rect();
    EXPECT_EQ(strips[0]->rect().top, amp.bottom);
    EXPECT_EQ(strips[1]->rect().top, strips[0]->rect().bottom);

    // A depth changes: the same strips in place, refreshed through notices.
    lfo.targets[0].intensity = 0.25f;
    const int32_t freed = StubPanel::destroyed;
    rebuild();
    EXPECT_EQ(view->amplifierStrips(), strips);
    EXPECT_EQ(StubPanel::destroyed, freed);

    // The second target moves to another modulator: the counts match, so
    // the strip is re-addressed.
    lfo.targets[1].destination = 0;
    // Modulator 1 gives up its target on destination 3 and modulator 4 gains one, so the total
    // stays at two. The second strip therefore keeps its control and goes from module 1, column 1
    // to module 4, column 0.
    lfo.targetCount = 1;
    modulator(4, BParInternalMod::kLFO, 0, {3});
    rebuild();
    EXPECT_EQ(view->amplifierStrips(), strips);
    EXPECT_EQ(strips[1]->moduleIndex(), 4);
    EXPECT_EQ(strips[1]->column(), 0);
    EXPECT_EQ(StubPanel::destroyed, freed);

    // An external source on the volume changes the counts: made anew.
    BParExternalMod* velocity = group().externalModulators.resetSlot(2);
    ASSERT_NE(velocity, nullptr);
    velocity->sourceType = BParExternalMod::kExternalSource;
    velocity->source = 7;
    velocity->targetCount = 1;
    velocity->targets[0].destination = 2;
    rebuild();
    // The earlier strips may be freed by now, so the old list must not be followed any more and
    // the checks use a new one.
    const std::vector<InstEditSubFormCtrl*> anew = view->amplifierStrips();
    ASSERT_EQ(ids(anew), (std::vector<int32_t>{120000, 120001, 120002, 120003}));
    // External modulators are numbered after the 16 internal ones, so external slot 2 appears as
    // module index 18. Its class id is 0x20000 + (1 << 8) + 7 = 0x20107, and its strip stands
    // after the internal ones and before the one for adding.
    EXPECT_EQ(anew[2]->moduleIndex(), 16 + 2);
    EXPECT_EQ(view->storedClassId(anew[2]), 0x20000u + (1u << 8) + 7u);
    EXPECT_GT(StubPanel::destroyed, freed);

    // The list closed: no strips.
    program->storedEditor.ampRouterOpen = false;
    rebuild();
    EXPECT_TRUE(view->amplifierStrips().empty());
}

TEST_F(EditViewTest, ModulatorStripsNeedTheirOwnRouterFlagAndTheOwnerSlot)
{
    BParInternalMod& source = modulator(0, BParInternalMod::kLFO, 0, {19});
    // The helper stores 255 as the owner slot. It has to be 6 here, since destination 19 is a
    // modulator's parameter and the slot says which modulator is meant.
    source.targets[0].objectIndex = 6;
    // Modulator 6 gets a target of its own because a modulator without targets has no panel, and
    // its strips are placed under that panel.
    BParInternalMod& target = modulator(6, BParInternalMod::kLFO, 0, {2});
    rebuild();
    EXPECT_TRUE(view->modulatorStrips(6).empty());
    target.routersOpen = true;
    rebuild();
    const std::vector<InstEditSubFormCtrl*> strips = view->modulatorStrips(6);
    ASSERT_EQ(ids(strips), (std::vector<int32_t>{36000, 36001}));
    EXPECT_EQ(strips[0]->moduleIndex(), 0);
    EXPECT_EQ(strips[1]->formClassName(), "GroupRouterAddModuleIntMod");
    // The strip for adding has no source modulator, so its column carries the slot of the
    // modulator being modulated. Under the amplifier the same field is -1.
    EXPECT_EQ(strips[1]->column(), 6);
    // Under modulator 6's panel.
    ASSERT_NE(view->modulatorPanel(6), nullptr);
    EXPECT_EQ(strips[0]->rect().top, view->modulatorPanel(6)->rect().bottom);
}

// The panels get no keyboard focus of their own: Delete given to the view
// goes to the one panel showing its selection frame, and to none while no
// frame shows.
TEST_F(EditViewTest, DeleteOnTheViewReachesOnlyTheFramedPanel)
{
    modulator(1, BParInternalMod::kLFO, 0, {2, 3});
    program->storedEditor.ampRouterOpen = true;
    rebuild();
    const std::vector<InstEditSubFormCtrl*> strips = view->amplifierStrips();
    ASSERT_EQ(strips.size(), 3u);
    StubPanel* first = stub(strips[0]);
    StubPanel* second = stub(strips[1]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    QV::UIA::KeyEventData del{QV::UIA::KeyCode::Del, 9, true};
    // The event travels as a pointer in an integer argument, so the key data has to stay alive for
    // as long as press is used.
    const auto press = [&] { return view->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&del)); };
    EXPECT_FALSE(press()) << "no frame shows";
    first->showFrame(true);
    second->showFrame(true);
    // showFrame alone is not enough: both strips have had it, and framedPanel() still picks the
    // one whose frame was made visible.
    second->setFrameVisible(true);
    EXPECT_EQ(view->framedPanel(), second);
    EXPECT_TRUE(press());
    // The test panel only counts the request and leaves the modulator in place, so both strips
    // still exist for the last press, which must find no frame.
    EXPECT_EQ(second->removals, 1);
    EXPECT_EQ(first->removals, 0);
    second->setFrameVisible(false);
    EXPECT_FALSE(press());
    EXPECT_EQ(second->removals, 1);
}

// The keys map to the editor flags as F6 to 0, F7 to 1, F5 to 2 and F8 to 3. The flag says that an
// editor is open, while the control's visibility says that it stands in the column, and a detached
// editor separates the two.
TEST_F(EditViewTest, EditorKeysFlipTheFlagsAndADetachedMappingEditorStaysHidden)
{
    application->setHostKind(1);
    // The scan number defaults to -1 so that a press cannot be taken for the jump toggle, which
    // goes by the physical numbers 0 and 126.
    const auto key = [&](int32_t code, int32_t scan = -1) {
        QV::UIA::KeyEventData event{code, scan, true};
        return view->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&event));
    };
    rebuild();
    QV::QGL::Control* mapping = form().findControl(InstEdit::kMappingEditor);
    ASSERT_NE(mapping, nullptr);
    EXPECT_FALSE(mapping->isVisible());
    EXPECT_TRUE(key(InstEdit::kKeyF6));
    EXPECT_TRUE(program->storedEditor.editorsOpen[0]);
    EXPECT_TRUE(mapping->isVisible());
    EXPECT_TRUE(key(InstEdit::kKeyF6));
    EXPECT_FALSE(program->storedEditor.editorsOpen[0]);
    EXPECT_FALSE(mapping->isVisible());

    // Detached: the flag flips, the editor in the column stays hidden.
    static_cast<QV::QGL::SwitchControl*>(form().findControl(InstEdit::kDetachMappingSwitch))->setValue(1);
    // The flag was off after the second press, so this one turns it on. The mapping switch follows
    // the flag, and just the editor in the column is held back.
    EXPECT_TRUE(key(InstEdit::kKeyF6));
    EXPECT_TRUE(program->storedEditor.editorsOpen[0]);
    EXPECT_FALSE(mapping->isVisible());
    EXPECT_TRUE(static_cast<QV::QGL::SwitchControl*>(form().findControl(InstEdit::kMappingSwitch))->value() == 1);

    // F5 and F8 the group and script editors; with Ctrl nothing.
    EXPECT_TRUE(key(InstEdit::kKeyF5));
    EXPECT_TRUE(program->storedEditor.editorsOpen[2]);
    EXPECT_TRUE(form().findControl(InstEdit::kGroupEditor)->isVisible());
    key(InstEdit::kKeyF8 | InstEdit::kCtrlBit);
    EXPECT_FALSE(program->storedEditor.editorsOpen[3]);
    EXPECT_TRUE(key(InstEdit::kKeyF8));
    EXPECT_TRUE(program->storedEditor.editorsOpen[3]);

    // In a plug-in host the keys are not the view's.
    application->setHostKind(2);
    key(InstEdit::kKeyF7);
    EXPECT_FALSE(program->storedEditor.editorsOpen[1]);
}

TEST_F(EditViewTest, TheDetachSwitchInAPluginHostIsRefusedWithAMessage)
{
    application->setHostKind(5);
    rebuild();
    auto* detach = static_cast<QV::QGL::SwitchControl*>(form().findControl(InstEdit::kDetachWaveSwitch));
    // The switch is set first and the event sent by hand, in the order of a user's click. The view
    // must then undo the value itself, so 0 means that it refused.
    detach->setValue(1);
    view->onControlEvent(InstEdit::kDetachWaveSwitch, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(detach->value(), 0);
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Not available in plugin version"}));
}

TEST_F(EditViewTest, TheDetachSwitchShowsThePopupAndClosingItTurnsTheSwitchOff)
{
    // The popups are made only on request and not in every kind of host, so the host kind has to
    // be set before createPopups().
    application->setHostKind(1);
    view->createPopups();
    ASSERT_NE(view->mapPopup(), nullptr);
    ASSERT_NE(view->samplePopup(), nullptr);
    auto* mappingSwitch = static_cast<QV::QGL::SwitchControl*>(form().findControl(InstEdit::kMappingSwitch));
    auto* detach = static_cast<QV::QGL::SwitchControl*>(form().findControl(InstEdit::kDetachMappingSwitch));
    QV::QGL::Control* mapping = form().findControl(InstEdit::kMappingEditor);
    // The mapping editor switched on shows in the column.
    mappingSwitch->setValue(1);
    view->onControlEvent(InstEdit::kMappingSwitch, QV::QGL::kValueChangedEvent, 0);
    EXPECT_TRUE(program->storedEditor.editorsOpen[0]);
    EXPECT_TRUE(mapping->isVisible());
    // Detached: in the popup, no longer in the column.
    detach->setValue(1);
    view->onControlEvent(InstEdit::kDetachMappingSwitch, QV::QGL::kValueChangedEvent, 0);
    EXPECT_TRUE(view->mapPopup()->isVisible());
    EXPECT_FALSE(mapping->isVisible());
    // Empties the queue of notices left by the two switches. Without this the check for a pending
    // notice after the popup closes could pass on an old one.
    manager->editContext().deliverPending(true);
    // The user closes the popup: the switch goes off, a notice brings the
    // editor back into the column.
    backend.windows().sendMessage(view->mapPopup()->getHandle(), platform::window::WM_CLOSE, 0, 0);
    EXPECT_EQ(detach->value(), 0);
    EXPECT_FALSE(view->mapPopup()->isVisible());
    EXPECT_TRUE(manager->editContext().hasPending({kAddress, 0}));
    // Delivering the notice reaches the owner panel, which rebuilds and lays out the view. That
    // layout, and not the closing itself, makes the editor visible in the column again.
    manager->editContext().deliverPending(true);
    EXPECT_TRUE(mapping->isVisible());
    // Closing the popups from the rack, and leaving the edit view, hide
    // them and turn the switch off.
    detach->setValue(1);
    view->onControlEvent(InstEdit::kDetachMappingSwitch, QV::QGL::kValueChangedEvent, 0);
    ASSERT_TRUE(view->mapPopup()->isVisible());
    view->closeEditorPopups();
    EXPECT_FALSE(view->mapPopup()->isVisible());
    EXPECT_EQ(detach->value(), 0);
    detach->setValue(1);
    view->onControlEvent(InstEdit::kDetachMappingSwitch, QV::QGL::kValueChangedEvent, 0);
    view->removePanels();
    EXPECT_FALSE(view->mapPopup()->isVisible());
    EXPECT_EQ(detach->value(), 0);

    // A plug-in host of kind 8 makes no popups.
    application->setHostKind(8);
    // Closing the view drops the popups made earlier under host kind 1. Without it the last check
    // could find those instead of showing that none are made.
    view->close();
    EXPECT_EQ(view->mapPopup(), nullptr);
    view->open();
    view->createPopups();
    EXPECT_EQ(view->mapPopup(), nullptr);
}

// Each tick covers a quarter of the remaining way, rounded down, but at least 20 pixels and never
// more than what is left. From 300 the step is 75, then 225 / 4 = 56, then 42, 31 and 24. With 72
// left a quarter would be 18, so 20 is used three times, and the last 12 finish it.
TEST_F(EditViewTest, AJumpScrollsAQuarterOfTheWayEachTickButAtLeastTwentyPixels)
{
    modulator(3, BParInternalMod::kLFO, 0, {2});
    // The group and mapping editors open above the modulators: a long
    // column.
    program->storedEditor.editorsOpen[0] = true;
    program->storedEditor.editorsOpen[2] = true;
    rebuild();
    InstEditSubFormCtrl* target = view->modulatorPanel(3);
    ASSERT_NE(target, nullptr);
    const int32_t viewHeight = view->clientRect().height();
    // The target's bottom 300 pixels below the view's.
    ASSERT_GT(target->rect().bottom - 300 - viewHeight, 0);
    // Scroll offsets are negative as the column moves up, hence the minus sign. The assertion
    // before it makes sure the column is long enough for such an offset to exist.
    ASSERT_TRUE(view->scrollTo({0, -(target->rect().bottom - 300 - viewHeight)}));
    const int32_t start = view->scrollOffset().y;
    view->jumpTo(InstEdit::kJumpToSource, 2, -1, 3, false);
    EXPECT_EQ(view->jumpKind(), InstEdit::kJumpToSource);
    EXPECT_EQ(view->scrollTargetId(), 20003);
    EXPECT_TRUE(stub(target)->frameVisible());
    std::vector<int32_t> steps;
    // The limit of 30 ticks ends the loop even if the jump does not finish, so a failure shows in
    // the checks below instead of as a hang. Ticks that move nothing are left out of the list.
    for (int32_t tick = 0; tick < 30 && view->jumpKind() != InstEdit::kJumpNone; ++tick) {
        const int32_t before = view->scrollOffset().y;
        view->scrollStep();
        if (view->scrollOffset().y != before)
            steps.push_back(before - view->scrollOffset().y);
    }
    EXPECT_EQ(steps, (std::vector<int32_t>{75, 56, 42, 31, 24, 20, 20, 20, 12}));
    EXPECT_EQ(view->jumpKind(), InstEdit::kJumpNone);
    EXPECT_EQ(start - view->scrollOffset().y, 300);
    // The jump ends as soon as the panel's bottom edge meets the bottom of the view. It does not
    // go on to centre the panel or bring it to the top.
    EXPECT_EQ(-view->scrollOffset().y + viewHeight, target->rect().bottom);
}

TEST_F(EditViewTest, JumpsToATargetOpenTheListAndFrameTheStripOrEndWithoutATargetPanel)
{
    modulator(2, BParInternalMod::kLFO, 0, {2});
    rebuild();
    EXPECT_TRUE(view->amplifierStrips().empty());

    // To the volume target: the amplifier's list opens, its strip is framed.
    view->jumpTo(InstEdit::kJumpToTarget, 2, -1, 2, false);
    EXPECT_TRUE(program->storedEditor.ampRouterOpen);
    EXPECT_EQ(view->jumpKind(), InstEdit::kJumpToTarget);
    EXPECT_EQ(view->scrollTargetId(), InstEdit::kAmplifier);
    ASSERT_EQ(ids(view->amplifierStrips()), (std::vector<int32_t>{120000, 120001}));
    EXPECT_EQ(view->includedStripId(), 120000);
    EXPECT_TRUE(stub(view->amplifierStrips()[0])->frameVisible());
    EXPECT_GT(owner->notices, 0);

    // The toggle goes back to the source.
    view->jumpTo(InstEdit::kJumpToggle, -1, -1, -1, false);
    EXPECT_EQ(view->jumpKind(), InstEdit::kJumpToSource);
    EXPECT_EQ(view->scrollTargetId(), 20002);
    // So does a key of physical number 0 or 126 in the program: back to the
    // target, then to the source again; another key is not the view's.
    application->setHostKind(1);
    const auto key = [&](int32_t scan) {
        QV::UIA::KeyEventData event{'j', scan, true};
        return view->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&event));
    };
    EXPECT_TRUE(key(0));
    EXPECT_EQ(view->jumpKind(), InstEdit::kJumpToTarget);
    EXPECT_TRUE(key(126));
    EXPECT_EQ(view->jumpKind(), InstEdit::kJumpToSource);
    EXPECT_FALSE(key(40));
    EXPECT_EQ(view->jumpKind(), InstEdit::kJumpToSource);

    // Destinations the source strips list but no panel shows end at once.
    for (int32_t destination : {160, 161}) {
        SCOPED_TRACE(destination);
        // The offset is kept to show that a jump which ended at once leaves nothing behind: a
        // further tick must not scroll.
        const QV::QGL::PanePoint before = view->scrollOffset();
        view->jumpTo(InstEdit::kJumpToTarget, destination, -1, 2, false);
        EXPECT_EQ(view->jumpKind(), InstEdit::kJumpNone);
        view->scrollStep();
        EXPECT_EQ(view->scrollOffset(), before);
    }
    // A modulator without a panel: no jump.
    view->jumpTo(InstEdit::kJumpToSource, 2, -1, 9, false);
    EXPECT_EQ(view->jumpKind(), InstEdit::kJumpNone);
}

// The last argument of jumpTo says that the source is an external modulator, here the one the
// zone's envelope is stored under. The view searches the zones for an envelope with that source,
// selects its zone, shows the envelope on tab 2 and opens the wave editor.
TEST_F(EditViewTest, AJumpToAZoneEnvelopeSelectsItsZoneAndTargetsTheWaveEditor)
{
    ASSERT_EQ(program->addZone(0, nullptr), 0);
    ASSERT_EQ(program->addZone(0, nullptr), 1);
    const int32_t slot = engine->addZoneEnvelope(kAddress, 1, 0);
    ASSERT_GE(slot, 0);
    BZone& zone = *program->zone(1);
    const int32_t source = zone.envelopes[slot].extModIdx;
    ASSERT_GE(source, 0);
    // Zone 0 is selected on purpose, because the envelope belongs to zone 1 and the jump has to
    // change the selection for the check to pass.
    program->editor.masterZoneIdx = 0;
    rebuild();
    view->jumpTo(InstEdit::kJumpToSource, 2, -1, source, true);
    EXPECT_TRUE(program->storedEditor.editorsOpen[1]);
    EXPECT_TRUE(form().findControl(InstEdit::kWaveEditor)->isVisible());
    EXPECT_EQ(program->editor.masterZoneIdx, 1);
    EXPECT_EQ(zone.editorState.zleIdxDisplayed, slot);
    EXPECT_EQ(zone.editorState.curEditorTab, 2);
    EXPECT_EQ(view->scrollTargetId(), InstEdit::kWaveEditor);
    EXPECT_EQ(view->jumpKind(), InstEdit::kJumpToSource);

    // No zone has an envelope of that source: the selection stays, the wave
    // editor is still the target.
    program->editor.masterZoneIdx = 0;
    view->jumpTo(InstEdit::kJumpToSource, 2, -1, source + 1, true);
    EXPECT_EQ(program->editor.masterZoneIdx, 0);
    EXPECT_EQ(view->scrollTargetId(), InstEdit::kWaveEditor);
}

TEST_F(EditViewTest, AJumpToAnEffectParameterOpensTheEffectAndFramesItsStrip)
{
    effect(group().insertEffects, 1, BParFX::kCompressor);
    BParInternalMod& lfo = modulator(2, BParInternalMod::kLFO, 0, {30});
    // Ties the target to effect slot 1, in place of the 255 the helper wrote. The jump below names
    // the same slot as its second number, and the strip is found by the two together.
    lfo.targets[0].objectIndex = 1;
    rebuild();
    EXPECT_EQ(view->groupEffectPanel(), nullptr);
    // One jump has to do three things before the strip exists: mark the group's effects as being
    // edited, select slot 1 and open that effect's list. The strips made then are the modulator's
    // and the one for adding, whose column is the slot.
    view->jumpTo(InstEdit::kJumpToTarget, 30, 1, 2, false);
    EXPECT_TRUE(group().fxBeingEdited);
    EXPECT_EQ(group().idxFXBeingEdited, 1);
    EXPECT_TRUE(group().insertEffects.slot(1)->routersOpen);
    ASSERT_NE(view->groupEffectPanel(), nullptr);
    EXPECT_EQ(view->groupEffectPanel()->formClassName(), "CompModuleGroup");
    EXPECT_EQ(view->groupEffectPanel()->moduleIndex(), 1);
    ASSERT_EQ(ids(view->groupEffectStrips()), (std::vector<int32_t>{100000, 100001}));
    EXPECT_EQ(view->groupEffectStrips()[1]->formClassName(), "GroupRouterAddModuleFX");
    EXPECT_EQ(view->groupEffectStrips()[1]->column(), 1);
    EXPECT_EQ(view->scrollTargetId(), InstEdit::kGroupEffectId);
    EXPECT_EQ(view->includedStripId(), 100000);

    // A modulator parameter whose entry is not found: the separator.
    view->jumpTo(InstEdit::kJumpToTarget, 19, 5, 2, false);
    EXPECT_EQ(view->scrollTargetId(), InstEdit::kModulatorSeparator);
    EXPECT_TRUE(program->editor.modVisible);
}

TEST_F(EditViewTest, TheUpDownMixIsCentredOnRequestAndADisabledViewTakesEveryEvent)
{
    program->storedEditor.editorsOpen[0] = true;
    program->storedEditor.editorsOpen[2] = true;
    program->storedEditor.upDownMixOpen = true;
    // Panels below the mix, so that the view has room to centre it.
    for (int32_t m = 0; m < 5; ++m)
        modulator(m, BParInternalMod::kLFO, 0, {2});
    rebuild();
    InstEditSubFormCtrl* mix = view->upDownMixPanel();
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix->formClassName(), "UpDownMixModule");
    EXPECT_EQ(mix->formId(), 95);
    view->requestCentreUpDownMix();
    view->layoutPanels();
    const int32_t height = view->clientRect().height();
    // The middle of the panel is to meet the middle of the view. For example, a panel 40 high at
    // 500 in a view 400 high gives 200 - 20 - 500 = -320, which puts its middle, 520, at 200.
    EXPECT_EQ(view->scrollOffset().y, height / 2 - mix->rect().height() / 2 - mix->rect().top);
    // The request is used once.
    view->scrollTo({0, 0});
    view->layoutPanels();
    EXPECT_EQ(view->scrollOffset().y, 0);

    // In this kind of host F6 normally flips the mapping editor's flag, so an unchanged flag can
    // only come from the disabled view. The event still counts as handled and is not passed on.
    application->setHostKind(1);
    control->setEnabled(false);
    EXPECT_FALSE(view->viewEnabled());
    QV::UIA::KeyEventData f6{InstEdit::kKeyF6, -1, true};
    const bool before = program->storedEditor.editorsOpen[0];
    EXPECT_TRUE(view->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&f6)));
    EXPECT_EQ(program->storedEditor.editorsOpen[0], before);
    control->setEnabled(true);
    EXPECT_TRUE(view->viewEnabled());
}

// A panel may ask for its own removal from inside one of its handlers. It therefore leaves the
// view and the form at once, but its memory is kept until the outermost dispatch ends, so that the
// handler can still return into it.
TEST_F(EditViewTest, PanelsRemovedWhileADispatchRunsAreFreedWhenItReturns)
{
    BParInternalMod& lfo = modulator(3, BParInternalMod::kLFO, 0, {2});
    rebuild();
    ASSERT_NE(view->modulatorPanel(3), nullptr);
    const int32_t freed = StubPanel::destroyed;
    {
        // As a handler of the panel itself would run it.
        QV::QGL::DETAIL::DispatchScope handler;
        lfo.targets[0].destination = 0;
        rebuild();
        EXPECT_EQ(view->modulatorPanel(3), nullptr);
        EXPECT_EQ(form().findControl(20003), nullptr);
        EXPECT_EQ(StubPanel::destroyed, freed);
    }
    // The scope has ended, so exactly the one removed panel is freed now.
    EXPECT_EQ(StubPanel::destroyed, freed + 1);

    // Leaving the edit view removes every dynamic panel.
    lfo.targets[0].destination = 2;
    program->storedEditor.upDownMixOpen = true;
    rebuild();
    ASSERT_NE(view->modulatorPanel(3), nullptr);
    ASSERT_NE(view->upDownMixPanel(), nullptr);
    EXPECT_EQ(view->upDownMixPanel()->id(), InstEdit::kUpDownMixId);
    view->removePanels();
    EXPECT_EQ(view->modulatorPanel(3), nullptr);
    // The up/down mix is the rebuild's.
    program->storedEditor.upDownMixOpen = false;
    // removePanels() is not what this part checks for the mix: it goes when its flag is off and
    // the view is rebuilt.
    rebuild();
    EXPECT_EQ(view->upDownMixPanel(), nullptr);
}

// The modulator is set up fully, so only the lack of an edited instrument can keep its panel away.
// The edited group reads 0 in that state and not -1, so the address is the value to test for
// having no instrument.
TEST_F(EditViewTest, WithoutAnEditedInstrumentNothingIsMade)
{
    modulator(3, BParInternalMod::kLFO, 0, {2});
    engine->rack().setCurrentInstrument(-1);
    rebuild();
    EXPECT_EQ(view->modulatorPanel(3), nullptr);
    EXPECT_EQ(view->editedAddress(), -1);
    EXPECT_EQ(view->editedGroup(), 0);
    view->jumpTo(InstEdit::kJumpToSource, 2, -1, 3, false);
    EXPECT_EQ(view->jumpKind(), InstEdit::kJumpNone);
    // No owner: no engine, nothing edited.
    control->setOwner(nullptr);
    EXPECT_EQ(view->owner(), nullptr);
    // An instrument is current again, yet the address stays -1: the view reaches the engine
    // through its owner, so without one it cannot see the rack's choice.
    engine->rack().setCurrentInstrument(kAddress);
    EXPECT_EQ(view->editedAddress(), -1);
}

} // namespace
