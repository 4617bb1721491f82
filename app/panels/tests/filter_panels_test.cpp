// The filter panels on a real instrument and the program's compiled forms:
// every registered class built on its form with its knobs bound, the type
// menu's texts and what a choice writes, the Mod flag across the group's
// slots, the titles, preset folders and the knob rules by type, the
// response heights and redraws, removal, and the edit view making the
// registered panel for a group filter.
#include "modulator_panels_support.h"

#include "inst_edit_support.h"

#include "app/panels/filter_panels.h"
#include "app/option_pages.h"
#include "app/panels/inst_edit.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/graph_display.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

// A named namespace: the unity build joins this file with the other panel
// tests, whose helpers have the same names.
namespace filterpanelstest {

using editviewtest::EditViewTest;
using modpanelstest::ModulatorPanelsTest;

// The path's elements joined by "/".
std::string joined(const BPath& path)
{
    std::string out;
    for (int i = 0; i < path.elementCount(); ++i)
        out += (i ? "/" : "") + path.element(i);
    return out;
}

template <class T>
T* child(QV::QGL::Form& form, int32_t id)
{
    return dynamic_cast<T*>(form.findControl(id));
}

// A knob's last notice of a gesture.
struct KnobRelease {
    QV::UIA::MouseButtonEventData mouse{0, 0, 0, 1, QV::UIA::kMouseRelease};
    ControlNotice notice;
    explicit KnobRelease(QV::QGL::Control* sender)
    {
        notice.code = QV::UIA::kMouseButtonEvent;
        notice.data = reinterpret_cast<intptr_t>(&mouse);
        notice.sender = sender;
        notice.final = true;
        notice.fromMouse = true;
    }
    intptr_t data() { return reinterpret_cast<intptr_t>(&notice); }
};

class FilterPanelsTest : public ModulatorPanelsTest {
protected:
    static constexpr int32_t kInsertColumn = 1;

    BParFX* groupSlot(int32_t slot) { return group().insertEffects.slot(slot); }
    BParFX* insertSlot(int32_t slot) { return tone->insertBus.effectBlocks.slot(slot); }

    // A group filter of `type` in slot 0 and its group panel.
    template <class P>
    P* groupFilter(int32_t type, int32_t slot = 0)
    {
        EXPECT_TRUE(engine->setGroupEffectType(kAddress, slot, BParFX::kFilter, type, -1));
        EXPECT_NE(groupSlot(slot), nullptr);
        if (groupSlot(slot))
            EXPECT_EQ(groupSlot(slot)->filter.type, type);
        return panel<P>(P::className(), P::kFormId, slot, 0);
    }

    // Picks the type menu's entry titled `name` as the menu's pick tells it.
    static bool pickType(FilterBaseModule& p, const std::string& name)
    {
        auto* menu = child<ButtonMenuControl2>(p, FilterBaseModule::kTypeMenu);
        if (!menu)
            return false;
        const QV::QGL::DETAIL::MenuDataTreeNode& root = menu->menuControl().root();
        for (std::size_t c = 0; c < root.children.size(); ++c)
            for (std::size_t e = 0; e < root.children[c]->children.size(); ++e)
                if (root.children[c]->children[e]->entry->label == name) {
                    const QV::QGL::MenuPath path{int32_t(c), int32_t(e)};
                    ButtonMenuNotice notice;
                    notice.data = reinterpret_cast<intptr_t>(&path);
                    p.onControlEvent(FilterBaseModule::kTypeMenu, QV::QGL::kValueChangedEvent,
                                     reinterpret_cast<intptr_t>(&notice));
                    return true;
                }
        return false;
    }
};

TEST_F(FilterPanelsTest, EveryRegisteredClassBuildsOnItsFormWithItsKnobsBound)
{
    struct Row {
        const char* stem;
        int32_t form;
        int32_t type; // the filter type, or 0 for the equaliser
        std::vector<int32_t> knobs;
    };
    const std::vector<Row> rows = {
        {"FilterModule", 15, 6, {2, 3}},
        {"Filter3x2Module", 16, 19, {1, 2, 3, 4, 12, 32, 36, 40, 44, 48, 52, 56, 61}},
        {"FilterLadderModule", 193, 22, {2, 5, 3, 23}},
        {"FilterSVModule", 196, 40, {2, 5}},
        {"FilterMultiSVModule", 218, 57, {2, 5, 7}},
        {"FilterDaftModule", 197, 62, {2, 5, 3}},
        {"FilterFormantModule", 220, 66, {2, 5, 7}},
        {"FilterDJModule", 199, 70, {2, 5}},
        {"FilterSimpleLPHPModule", 31, 82, {2, 5}},
        {"FilterEQ1Module", 17, 86, {2, 3, 12}},
        {"FilterEQ2Module", 19, 87, {2, 3, 12, 20, 14, 32}},
        {"FilterEQ3Module", 18, 88, {2, 3, 12, 20, 14, 32, 40, 36, 44}},
        {"SSLGEQModule", 99, 0, {1, 32, 2, 36, 52, 3, 40, 56, 7, 12, 5, 21, 23}},
    };
    int32_t slot = 0;
    for (const Row& r : rows) {
        for (const bool inGroup : {true, false}) {
            SCOPED_TRACE(std::string(r.stem) + (inGroup ? " group" : " instrument"));
            const int32_t type = r.type ? BParFX::kFilter : BParFX::kSSLGEQ;
            if (inGroup) {
                engine->removeGroupEffect(kAddress, 0, 0, true);
                ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, type, r.type, -1));
            } else {
                engine->removeInstrumentEffect(kAddress, 0);
                ASSERT_TRUE(engine->setInstrumentEffectType(kAddress, 0, type, r.type));
            }
            const std::string name = std::string(r.stem) + (inGroup ? "Group" : "Inst");
            auto* p = panel<FilterBaseModule>(name.c_str(), r.form, 0, inGroup ? 0 : kInsertColumn, 120 * slot++);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->groupIndex() >= 0, inGroup);
            EXPECT_EQ(p->filterBlock(), inGroup ? groupSlot(0) : insertSlot(0));
            for (int32_t id : {FilterBaseModule::kBypassSwitch, FilterBaseModule::kTypeMenu,
                               FilterBaseModule::kPresetMenu, FilterBaseModule::kModSwitch,
                               FilterBaseModule::kResponseDisplay, FilterBaseModule::kTitleLabel})
                EXPECT_NE(p->Form::findControl(id), nullptr) << id;
            for (int32_t id : r.knobs) {
                QV::QGL::Control* c = p->Form::findControl(id);
                ASSERT_NE(c, nullptr) << id;
                if (auto* knob = dynamic_cast<ComboKnob*>(c))
                    EXPECT_NE(knob->parameterTag(), 0) << id << " has a row in the control-to-parameter table";
                else
                    EXPECT_NE(dynamic_cast<QV::QGL::SwitchControl*>(c), nullptr) << id;
            }
            // The instrument classes find their edge labels.
            EXPECT_EQ(p->frameControl(0) != nullptr, !inGroup);
            // The title and type caption follow the shown type.
            auto* menu = child<QV::QGL::SwitchControl>(*p, FilterBaseModule::kTypeMenu);
            ASSERT_NE(menu, nullptr);
            EXPECT_NE(menu->text(), "***");
        }
    }
}

TEST_F(FilterPanelsTest, TheTypeMenuHasItsSevenCategoriesAndAChoiceWritesTheType)
{
    auto* p = groupFilter<FilterModuleGroup>(6);
    ASSERT_NE(p, nullptr);
    auto* menu = child<ButtonMenuControl2>(*p, FilterBaseModule::kTypeMenu);
    ASSERT_NE(menu, nullptr);
    const auto& root = menu->menuControl().root();
    const std::vector<std::pair<std::string, std::size_t>> categories = {
        {"LowPass ", 17}, {"HighPass ", 14}, {"BandPass ", 9}, {"Peak/Notch  ", 4},
        {"Multi ", 5},    {"Effect ", 5},    {"EQ ", 4}};
    ASSERT_EQ(root.children.size(), categories.size());
    std::vector<int32_t> ids;
    for (std::size_t c = 0; c < categories.size(); ++c) {
        EXPECT_EQ(root.children[c]->entry->label, categories[c].first);
        ASSERT_EQ(root.children[c]->children.size(), categories[c].second) << categories[c].first;
        for (const auto& e : root.children[c]->children)
            ids.push_back(e->entry->id());
    }
    EXPECT_EQ(root.children[0]->children[3]->entry->label, "Ladder LP1");
    EXPECT_EQ(root.children[0]->children[12]->entry->label, "Legacy LP1");
    EXPECT_EQ(root.children[6]->children[0]->entry->label, "Kalvo G-EQ");
    EXPECT_EQ(root.children[6]->children[0]->entry->id(), 0x4085B);
    // The six-pole state-variable types have no entry.
    for (int32_t type : {51, 52, 53, 54})
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x40800 | type), 0) << type;

    // "Ladder LP1" writes 22; the views then rebuild the slot's panel. The
    // new type is saved with the instrument: removing it now asks first.
    tone->unsavedChanges = false;
    ASSERT_TRUE(pickType(*p, "Ladder LP1"));
    EXPECT_EQ(groupSlot(0)->type, BParFX::kFilter);
    EXPECT_EQ(groupSlot(0)->filter.type, 22);
    EXPECT_TRUE(tone->unsavedChanges);
    // A negative id does nothing.
    p->applyTypeChoice(-1);
    EXPECT_EQ(groupSlot(0)->filter.type, 22);
    // "Kalvo G-EQ" writes 91, which makes the slot the equaliser.
    ASSERT_TRUE(pickType(*p, "Kalvo G-EQ"));
    EXPECT_EQ(groupSlot(0)->type, BParFX::kSSLGEQ);
}

// Turned into the graphic EQ, a filter loses the modulation of its cutoff,
// which the EQ does not have (reading the instrument again would drop it
// too); the modulator that had no other target goes with it, one with
// another target keeps that one. A filter type that has a cutoff keeps it.
TEST_F(FilterPanelsTest, ATypePickDropsTheModulationOfParametersTheNewTypeLacks)
{
    constexpr int32_t kCutoff = 24;
    constexpr int32_t kPitch = 2;
    auto* p = groupFilter<FilterModuleGroup>(6);
    ASSERT_NE(p, nullptr);
    const int32_t only = addModulator(BParInternalMod::kLFO, 0, kCutoff, 0);
    const int32_t both = addModulator(BParInternalMod::kLFO, 0, kPitch);
    ASSERT_GE(only, 0);
    ASSERT_GE(both, 0);
    BParInternalMod& shared = *modulator(both);
    shared.targets[1] = shared.targets[0];
    shared.targets[1].destination = kCutoff;
    shared.targets[1].objectIndex = 0;
    shared.targetCount = 2;

    ASSERT_TRUE(pickType(*p, "Ladder LP1"));
    EXPECT_EQ(modulator(only)->targetCount, 1);
    EXPECT_EQ(modulator(both)->targetCount, 2);

    ASSERT_TRUE(pickType(*p, "Kalvo G-EQ"));
    ASSERT_EQ(groupSlot(0)->type, BParFX::kSSLGEQ);
    EXPECT_TRUE(modulator(only) == nullptr || modulator(only)->type == 0) << "no target left";
    ASSERT_NE(modulator(both), nullptr);
    ASSERT_EQ(modulator(both)->targetCount, 1);
    EXPECT_EQ(modulator(both)->targets[0].destination, kPitch);
}

// A formant filter takes talk, size and sharp where the others take cutoff
// and resonance: turned into one, a filter's cutoff modulation goes (it
// drove nothing, and its row named a parameter the formant's destination
// menu does not hold), and the talk modulation picked next stays.
TEST_F(FilterPanelsTest, AFormantPickDropsTheCutoffModulationAndKeepsItsTalk)
{
    constexpr int32_t kCutoff = 24;
    constexpr int32_t kTalk = 27;
    auto* p = groupFilter<FilterModuleGroup>(6);
    ASSERT_NE(p, nullptr);
    const int32_t cutoff = addModulator(BParInternalMod::kLFO, 0, kCutoff, 0);
    ASSERT_GE(cutoff, 0);
    ASSERT_TRUE(pickType(*p, "Formant I"));
    ASSERT_EQ(groupSlot(0)->filter.type, 66);
    EXPECT_TRUE(modulator(cutoff) == nullptr || modulator(cutoff)->type == 0) << "the cutoff row goes";

    const int32_t talk = addModulator(BParInternalMod::kLFO, 0, kTalk, 0);
    ASSERT_GE(talk, 0);
    ASSERT_TRUE(pickType(*p, "Formant II"));
    ASSERT_NE(modulator(talk), nullptr);
    ASSERT_EQ(modulator(talk)->targetCount, 1);
    EXPECT_EQ(modulator(talk)->targets[0].destination, kTalk);
}

// The undo of that pick brings the filter and its cutoff modulation back.
TEST_F(FilterPanelsTest, TheUndoOfAnEqualiserPickBringsTheCutoffModulationBack)
{
    panelstest::TestUndoStore undo(*engine, temp.path());
    auto* p = groupFilter<FilterModuleGroup>(6);
    ASSERT_NE(p, nullptr);
    const int32_t lfo = addModulator(BParInternalMod::kLFO, 0, 24, 0);
    ASSERT_GE(lfo, 0);
    engine->startUndoHistory(kAddress);
    ASSERT_TRUE(pickType(*p, "Kalvo G-EQ"));
    ASSERT_TRUE(modulator(lfo) == nullptr || modulator(lfo)->type == 0);
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    tone = engine->rack().program(kAddress);
    ASSERT_NE(groupSlot(0), nullptr);
    EXPECT_EQ(groupSlot(0)->type, BParFX::kFilter);
    ASSERT_NE(modulator(lfo), nullptr);
    ASSERT_EQ(modulator(lfo)->targetCount, 1);
    EXPECT_EQ(modulator(lfo)->targets[0].destination, 24);
}

// A type pick is an undo step of its own: the undo takes back the pick alone
// and leaves the cutoff turned before it, and the redo brings the type back.
TEST_F(FilterPanelsTest, ATypePickIsAnUndoStepOfItsOwn)
{
    panelstest::TestUndoStore undo(*engine, temp.path());
    auto* p = groupFilter<FilterLadderModuleGroup>(27);
    ASSERT_NE(p, nullptr);
    engine->startUndoHistory(kAddress);
    auto* cutoff = child<ComboKnob>(*p, 2);
    ASSERT_NE(cutoff, nullptr);
    cutoff->setValue(0.7f);
    KnobRelease release(cutoff);
    EXPECT_TRUE(p->onControlEvent(2, QV::QGL::kValueChangedEvent, release.data()));
    const float turnedCutoff = groupSlot(0)->filter.cutoff;
    ASSERT_TRUE(pickType(*p, "SV LP2"));
    ASSERT_EQ(groupSlot(0)->filter.type, 40);
    EXPECT_EQ(UndoRedoPage(engine.get(), kAddress, false).rows().size(), 2u);

    const auto history = [&](int32_t steps) {
        const bool stepped = engine->stepUndoHistory(kAddress, steps);
        tone = engine->rack().program(kAddress);
        return stepped && groupSlot(0);
    };
    ASSERT_TRUE(history(-1));
    EXPECT_EQ(groupSlot(0)->filter.type, 27) << "the pick is taken back";
    EXPECT_FLOAT_EQ(groupSlot(0)->filter.cutoff, turnedCutoff) << "the turned cutoff stays";
    ASSERT_TRUE(history(1));
    EXPECT_EQ(groupSlot(0)->filter.type, 40) << "the redo brings the pick back";
}

TEST_F(FilterPanelsTest, ModFlagsTheGroupsModulatableEffectsOnlyAndTheInstrumentPanelHasNoMod)
{
    auto* p = groupFilter<FilterModuleGroup>(6, 0);
    ASSERT_NE(p, nullptr);
    const std::vector<std::pair<int32_t, bool>> others = {{BParFX::kDistortion, true},
                                                          {BParFX::kLoFi, true},
                                                          {BParFX::kTape, true},
                                                          {BParFX::kSSLGEQ, true},
                                                          {BParFX::kCompressor, false}};
    for (std::size_t i = 0; i < others.size(); ++i)
        ASSERT_TRUE(engine->setGroupEffectType(kAddress, int32_t(i + 1), others[i].first, 0, -1)) << i;
    groupSlot(5)->routersOpen = true;
    auto* mod = child<QV::QGL::SwitchControl>(*p, FilterBaseModule::kModSwitch);
    ASSERT_NE(mod, nullptr);
    mod->setValue(1);
    p->onControlEvent(FilterBaseModule::kModSwitch, QV::QGL::kValueChangedEvent, 0);
    EXPECT_TRUE(groupSlot(0)->routersOpen) << "the filter";
    for (std::size_t i = 0; i < others.size(); ++i)
        EXPECT_EQ(groupSlot(int32_t(i + 1))->routersOpen, others[i].second) << others[i].first;
    // The refresh shows the slot's flag; off clears them all.
    mod->setValue(0);
    p->refresh();
    EXPECT_EQ(mod->value(), 1);
    mod->setValue(0);
    p->onControlEvent(FilterBaseModule::kModSwitch, QV::QGL::kValueChangedEvent, 0);
    EXPECT_FALSE(groupSlot(0)->routersOpen);
    EXPECT_FALSE(groupSlot(1)->routersOpen);

    ASSERT_TRUE(engine->setInstrumentEffectType(kAddress, 0, BParFX::kFilter, 6));
    auto* inst = panel<FilterModuleInst>(FilterModuleInst::className(), FilterModuleBase::kFormId, 0, kInsertColumn,
                                         120);
    ASSERT_NE(inst, nullptr);
    inst->applyScopeLook(inst->lookForScope());
    QV::QGL::Control* instMod = inst->Form::findControl(FilterBaseModule::kModSwitch);
    ASSERT_NE(instMod, nullptr);
    EXPECT_FALSE(instMod->isVisible());
    EXPECT_FALSE(instMod->isEnabled());
    // An instrument-level Mod event changes no group flag.
    child<QV::QGL::SwitchControl>(*inst, FilterBaseModule::kModSwitch)->setValue(1);
    inst->onControlEvent(FilterBaseModule::kModSwitch, QV::QGL::kValueChangedEvent, 0);
    EXPECT_FALSE(groupSlot(0)->routersOpen);
}

TEST_F(FilterPanelsTest, TitlesPresetFoldersAndResonanceFollowTheType)
{
    struct Row {
        int32_t type;
        const char* title;   // the short name
        const char* caption; // the long name
        const char* folder;  // after "Filters", null for none
        bool resonance;
    };
    const Row rows[] = {
        {2, "LP 1", "Legacy LP1", "LowPass", false},   {3, nullptr, "Legacy HP1", "HighPass", false},
        {4, nullptr, "Legacy BP2", "BandPass", false}, {6, nullptr, "Legacy LP2", "LowPass", true},
        {11, nullptr, "Legacy BR4", "Peak-Notch", true}, {13, nullptr, "Phaser", "Effect", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.caption);
        engine->removeGroupEffect(kAddress, 0, 0, true);
        auto* p = groupFilter<FilterModuleGroup>(r.type);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(child<QV::QGL::SwitchControl>(*p, FilterBaseModule::kTypeMenu)->text(), r.caption);
        if (r.title)
            EXPECT_EQ(child<QV::QGL::LabelControl>(*p, FilterBaseModule::kTitleLabel)->text(), r.title);
        EXPECT_EQ(joined(p->presetModulePath()), std::string("Filters/") + r.folder);
        QV::QGL::Control* resonance = p->Form::findControl(FilterModuleBase::kResonanceKnob);
        ASSERT_NE(resonance, nullptr);
        EXPECT_EQ(resonance->isVisible(), r.resonance);
        EXPECT_EQ(resonance->isEnabled(), r.resonance);
        auto* cutoff = child<ComboKnob>(*p, FilterModuleBase::kCutoffKnob);
        ASSERT_TRUE(cutoff && cutoff->subForm() && cutoff->subForm()->unitButton());
        EXPECT_EQ(cutoff->subForm()->unitButton()->text(), ComboKnob::unitCaptionText(r.type == 13 ? "q" : "p"))
            << "the phaser has no cutoff";
    }

    // A six-pole state-variable type: titled, its presets in "Filters" itself.
    auto* sv = groupFilter<FilterSVModuleGroup>(51, 1);
    ASSERT_NE(sv, nullptr);
    const std::string svCaption = child<QV::QGL::SwitchControl>(*sv, FilterBaseModule::kTypeMenu)->text();
    EXPECT_NE(svCaption, "***");
    EXPECT_FALSE(svCaption.empty());
    EXPECT_EQ(joined(sv->presetModulePath()), "Filters");
    // Types 36 and 37 have no resonance; 40 has.
    for (const auto& [type, shown] : {std::pair{36, false}, std::pair{40, true}}) {
        groupSlot(1)->setFilterType(type);
        sv->refresh();
        EXPECT_EQ(sv->Form::findControl(FilterSVModuleBase::kResonanceKnob)->isVisible(), shown) << type;
    }
    // The ladder's title, and the equaliser's folder and names.
    auto* ladder = groupFilter<FilterLadderModuleGroup>(22, 2);
    ASSERT_NE(ladder, nullptr);
    EXPECT_EQ(child<QV::QGL::LabelControl>(*ladder, FilterBaseModule::kTitleLabel)->text(), "LdrL1");
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 3, BParFX::kSSLGEQ, 0, -1));
    auto* geq = panel<SSLGEQModuleGroup>(SSLGEQModuleGroup::className(), SSLGEQModuleBase::kFormId, 3, 0, 240);
    ASSERT_NE(geq, nullptr);
    EXPECT_EQ(joined(geq->presetModulePath()), "Filters/Kalvo G-EQ");
    EXPECT_EQ(child<QV::QGL::LabelControl>(*geq, FilterBaseModule::kTitleLabel)->text(), "KGEQ");
    EXPECT_EQ(child<QV::QGL::SwitchControl>(*geq, FilterBaseModule::kTypeMenu)->text(), "Kalvo G-EQ");
    EXPECT_FALSE(geq->Form::findControl(FilterBaseModule::kResponseDisplay)->isVisible());
}

TEST_F(FilterPanelsTest, KnobsAndTheLadderQualitySwitchReachTheBlock)
{
    auto* p = groupFilter<FilterLadderModuleGroup>(22);
    ASSERT_NE(p, nullptr);
    auto* cutoff = child<ComboKnob>(*p, 2);
    ASSERT_NE(cutoff, nullptr);
    ASSERT_TRUE(cutoff->subForm() && cutoff->subForm()->unitButton());
    EXPECT_EQ(cutoff->subForm()->unitButton()->text(), ComboKnob::unitCaptionText("p")) << "the cutoff's unit";
    cutoff->setValue(0.25f);
    KnobRelease r(cutoff);
    EXPECT_TRUE(p->onControlEvent(2, QV::QGL::kValueChangedEvent, r.data()));
    EXPECT_NEAR(GetEngineParameter(*engine, kAddress, 20, BParValueRequest::kNormalised, 0, 0, -1).asFloat(), 0.25f,
                5e-3);
    auto* quality = child<QV::QGL::SwitchControl>(*p, FilterLadderModuleBase::kQualitySwitch);
    ASSERT_NE(quality, nullptr);
    const bool before = GetEngineParameter(*engine, kAddress, 432, BParValueRequest::kNormalised, 0, 0, -1).asBool();
    quality->setValue(before ? 0 : 1);
    EXPECT_TRUE(p->onControlEvent(FilterLadderModuleBase::kQualitySwitch, QV::QGL::kValueChangedEvent, 0));
    EXPECT_NE(GetEngineParameter(*engine, kAddress, 432, BParValueRequest::kNormalised, 0, 0, -1).asBool(), before);

    // The equaliser's band knobs and bell switches reach its block.
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 1, BParFX::kSSLGEQ, 0, -1));
    auto* geq = panel<SSLGEQModuleGroup>(SSLGEQModuleGroup::className(), SSLGEQModuleBase::kFormId, 1, 0, 120);
    ASSERT_NE(geq, nullptr);
    auto* lowGain = child<ComboKnob>(*geq, 1);
    ASSERT_NE(lowGain, nullptr);
    EXPECT_EQ(lowGain->parameterTag(), 171);
    lowGain->setValue(0.8f);
    KnobRelease g(lowGain);
    EXPECT_TRUE(geq->onControlEvent(1, QV::QGL::kValueChangedEvent, g.data()));
    EXPECT_NEAR(GetEngineParameter(*engine, kAddress, 171, BParValueRequest::kNormalised, 1, 0, -1).asFloat(), 0.8f,
                5e-3);
    auto* bell = child<QV::QGL::SwitchControl>(*geq, SSLGEQModuleBase::kLowBellSwitch);
    ASSERT_NE(bell, nullptr);
    const bool bellBefore = GetEngineParameter(*engine, kAddress, 441, BParValueRequest::kNormalised, 1, 0, -1).asBool();
    bell->setValue(bellBefore ? 0 : 1);
    EXPECT_TRUE(geq->onControlEvent(SSLGEQModuleBase::kLowBellSwitch, QV::QGL::kValueChangedEvent, 0));
    EXPECT_NE(GetEngineParameter(*engine, kAddress, 441, BParValueRequest::kNormalised, 1, 0, -1).asBool(),
              bellBefore);
}

TEST_F(FilterPanelsTest, ThePresetMenuFillsOnItsFirstOpeningOnly)
{
    auto* p = groupFilter<FilterDJModuleGroup>(70);
    ASSERT_NE(p, nullptr);
    auto* presets = child<ButtonMenuControlWrapper>(*p, FilterBaseModule::kPresetMenu);
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(presets->model().itemCount(), 0);
    EXPECT_TRUE(p->onControlEvent(FilterBaseModule::kPresetMenu, EffectBaseModule::kMenuOpeningEvent, 0));
    const int32_t filled = presets->model().itemCount();
    EXPECT_GT(filled, 0) << "at least the save entry";
    presets->model().addItem("Marker", nullptr, 12345);
    EXPECT_TRUE(p->onControlEvent(FilterBaseModule::kPresetMenu, EffectBaseModule::kMenuOpeningEvent, 0));
    EXPECT_EQ(presets->model().itemCount(), filled + 1) << "not refilled";
    EXPECT_FALSE(p->onControlEvent(FilterBaseModule::kTypeMenu, EffectBaseModule::kMenuOpeningEvent, 0));
}

TEST(FilterResponseHeight, UnityIsTheMiddleAndTheRangeIsSixtyFourEachWay)
{
    const std::pair<float, float> cases[] = {{1.0f, 0.5f},     {0.9995f, 0.5f}, {1.0009f, 0.5f}, {64.0f, 1.0f},
                                             {0.015625f, 0.0f}, {0.0156f, 0.0f}, {0.0f, 0.0f},   {8.0f, 0.75f},
                                             {0.125f, 0.25f},   {1.002f, 0.5f + 0.5f * std::log(1.002f) / std::log(64.0f)}};
    for (const auto& [m, y] : cases)
        EXPECT_NEAR(FilterBaseModule::responseHeight(m), y, 1e-4) << m;
}

TEST_F(FilterPanelsTest, TheResponseRedrawsOnAFilterParameterFlagAndStaysWithoutAFilter)
{
    auto* p = groupFilter<FilterSVModuleGroup>(40); // "SV LP2"
    ASSERT_NE(p, nullptr);
    auto* display = child<GraphDisplay>(*p, FilterBaseModule::kResponseDisplay);
    ASSERT_NE(display, nullptr);
    ASSERT_GT(display->valueCount(), 0);
    const auto values = [&] {
        std::vector<float> v;
        for (int32_t i = 0; i < display->valueCount(); ++i)
            v.push_back(display->storedValue(i));
        return v;
    };
    const std::vector<float> drawn = values();
    // A low-pass: the low end near unity (the middle), the top end below.
    EXPECT_NEAR(drawn.front(), display->unipolarScale * 0.5f, 0.05f);
    EXPECT_LT(drawn.back(), drawn.front());

    // The user turns the cutoff knob down: the curve follows at once.
    auto* cutoff = child<ComboKnob>(*p, 2);
    ASSERT_NE(cutoff, nullptr);
    cutoff->setValue(0.1f);
    KnobRelease r(cutoff);
    p->onControlEvent(2, QV::QGL::kValueChangedEvent, r.data());
    const std::vector<float> turned = values();
    EXPECT_NE(turned, drawn) << "the user's knob moves the curve";
    const auto area = [](const std::vector<float>& v) { return std::accumulate(v.begin(), v.end(), 0.0); };
    EXPECT_LT(area(turned), area(drawn)) << "a lower cutoff passes less";

    // The cutoff moves outside the panel (automation, a script): the tick
    // redraws once the engine flags it.
    const BParValue outside = BParValue::ofFloat(0.05f);
    SetEngineParameter(*engine, kAddress, 20, BParValueRequest::kNormalised, &outside, 0, 0, 0, true, false, true);
    for (int i = 0; i < 2; ++i)
        engine->rollParameterFlagSets();
    ASSERT_FALSE(engine->isParameterFlagSet(kAddress, 20));
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(values(), turned) << "no flag, no redraw";
    engine->setParameterFlag(kAddress, 20);
    if (!engine->isParameterFlagSet(kAddress, 20))
        engine->rollParameterFlagSets();
    ASSERT_TRUE(engine->isParameterFlagSet(kAddress, 20));
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    const std::vector<float> lower = values();
    EXPECT_NE(lower, turned);

    // An automated bypass flips the button on the next tick.
    auto* bypass = child<QV::QGL::SwitchControl>(*p, FilterBaseModule::kBypassSwitch);
    ASSERT_NE(bypass, nullptr);
    ASSERT_EQ(bypass->value(), 0);
    groupSlot(0)->bypass = true;
    engine->setParameterFlag(kAddress, FilterBaseModule::kBypassTag);
    if (!engine->isParameterFlagSet(kAddress, FilterBaseModule::kBypassTag))
        engine->rollParameterFlagSets();
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(bypass->value(), 1);

    // Without a filter in the slot the curve stays as drawn.
    engine->removeGroupEffect(kAddress, 0, 0, true);
    p->drawResponse();
    EXPECT_EQ(values(), lower);
}

TEST_F(FilterPanelsTest, RemovalEmptiesTheGroupOrInsertSlotAndLeavesABusFilter)
{
    auto* inGroup = groupFilter<FilterModuleGroup>(6);
    ASSERT_TRUE(engine->setInstrumentEffectType(kAddress, 1, BParFX::kFilter, 6));
    auto* inInsert = panel<FilterModuleInst>(FilterModuleInst::className(), FilterModuleBase::kFormId, 1,
                                             kInsertColumn, 120);
    ASSERT_NE(inGroup, nullptr);
    ASSERT_NE(inInsert, nullptr);
    tone->unsavedChanges = false;
    inInsert->removeModule();
    EXPECT_TRUE(!insertSlot(1) || insertSlot(1)->type == 0);
    EXPECT_TRUE(tone->unsavedChanges);
    ASSERT_NE(groupSlot(0), nullptr);
    EXPECT_EQ(groupSlot(0)->type, BParFX::kFilter);
    inGroup->removeModule();
    EXPECT_TRUE(!groupSlot(0) || groupSlot(0)->type == 0);
    inGroup->removeModule(); // nothing left: nothing happens

    tone->storedEditor.selectedBus = 2;
    ASSERT_TRUE(engine->setBusEffectType(kAddress, 0, BParFX::kFilter, 6, 2));
    auto* onBus = panel<FilterModuleInst>(FilterModuleInst::className(), FilterModuleBase::kFormId, 0,
                                          InstEditModule::kFirstBusColumn, 240);
    ASSERT_NE(onBus, nullptr);
    EXPECT_EQ(onBus->filterBlock(), nullptr) << "a bus column without follow-selected-bus has no block";
    static_cast<InstEditSubFormCtrl*>(onBus->host())->setFollowSelectedBus(true);
    EXPECT_EQ(onBus->filterBlock(), tone->buses[2].effectBlocks.slot(0));
    onBus->removeModule();
    ASSERT_NE(tone->buses[2].effectBlocks.slot(0), nullptr);
    EXPECT_EQ(tone->buses[2].effectBlocks.slot(0)->type, BParFX::kFilter);

    // The output section: the strip's selected slot, removed with the
    // selection cleared; nothing without a selection.
    engine->setOutputEffectType(0, 2, BParFX::kFilter, 6);
    BParFX& stripBlock = engine->rack().outputs.strips[0].effects[2];
    ASSERT_EQ(stripBlock.type, BParFX::kFilter);
    engine->guiState.selectedOutputInsert = -1;
    auto* onStrip = panel<FilterModuleInst>(FilterModuleInst::className(), FilterModuleBase::kFormId, 2,
                                            InstEditModule::kOutputColumn, 360);
    ASSERT_NE(onStrip, nullptr);
    EXPECT_EQ(onStrip->instrumentAddress(), -1);
    EXPECT_EQ(onStrip->filterBlock(), nullptr);
    onStrip->removeModule();
    EXPECT_EQ(stripBlock.type, BParFX::kFilter);
    engine->guiState.selectedOutputInsert = 0x0002;
    EXPECT_EQ(onStrip->instrumentAddress(), 8192);
    EXPECT_EQ(onStrip->groupIndex(), -1);
    EXPECT_EQ(onStrip->filterBlock(), &stripBlock);
    onStrip->removeModule();
    EXPECT_NE(stripBlock.type, BParFX::kFilter);
    EXPECT_EQ(engine->guiState.selectedOutputInsert, -1);
}

TEST_F(EditViewTest, AGroupFilterGetsTheRegisteredPanelOfItsFamily)
{
    group().fxBeingEdited = true;
    group().idxFXBeingEdited = 0;
    effect(group().insertEffects, 0, BParFX::kFilter);
    group().insertEffects.slot(0)->setFilterType(40);
    rebuild();
    InstEditSubFormCtrl* host = view->groupEffectPanel();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->formId(), FilterSVModuleBase::kFormId);
    EXPECT_NE(dynamic_cast<FilterSVModuleGroup*>(host->panel()), nullptr);
}

} // namespace filterpanelstest

namespace filterpanelstest {

// Before an audio device gives the engine its rate the filters whose shown
// cutoff only their object knows have none: the knob shows the cutoff at
// the common rate, the one the live filter shows once the rate is set, and
// for the versatile filter the published pitch of its note (111 x + 20).
TEST_F(FilterPanelsTest, CutoffTextsBeforeTheEngineHasARate)
{
    ASSERT_FALSE(engine->sampleRate > 0.0f) << "the fixture's engine has no device";
    const int32_t types[] = {6, 8, 12, 16, 19};
    std::vector<std::string> before;
    for (std::size_t s = 0; s < std::size(types); ++s) {
        const int32_t slot = int32_t(s);
        ASSERT_TRUE(engine->setGroupEffectType(kAddress, slot, BParFX::kFilter, types[s], -1));
        const char* text = GetEngineParameter(*engine, kAddress, 20, BParValueRequest::kText, slot, 0, -1).asText();
        before.emplace_back(text ? text : "");
        const float hz = std::strtof(before.back().c_str(), nullptr);
        EXPECT_TRUE(std::isfinite(hz) && hz > 20.0f) << types[s] << ": '" << before.back() << "'";
    }
    const float cutoff = groupSlot(4)->filter.cutoff;
    const float pitchHz = 440.0f * std::exp2((111.0f * cutoff + 20.0f - 69.0f) / 12.0f);
    EXPECT_NEAR(std::strtof(before[4].c_str(), nullptr), pitchHz, pitchHz * 0.005f);
    auto* p = panel<Filter3x2ModuleGroup>(Filter3x2ModuleGroup::className(), Filter3x2ModuleGroup::kFormId, 4, 0);
    ASSERT_NE(p, nullptr);
    auto* knob = child<ComboKnob>(*p, 1);
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->valueText(), before[4]) << "the panel's cutoff knob";

    engine->setSampleRate(44100.0);
    for (std::size_t s = 0; s < std::size(types); ++s) {
        const char* text =
            GetEngineParameter(*engine, kAddress, 20, BParValueRequest::kText, int32_t(s), 0, -1).asText();
        EXPECT_EQ(before[s], text ? text : "") << "the live filter's text at 44.1 kHz, type " << types[s];
    }
}

} // namespace filterpanelstest
namespace filterpanelstest {

// A filter put on the instrument's insert chain runs as a second object that
// computes its coefficients only when it first renders: before any note the
// panel shows the cutoff and curve the block asks for, those of the same
// filter in a group slot, not 0 Hz and no curve.
TEST_F(FilterPanelsTest, AnInsertFilterShowsItsCutoffAndCurveBeforeItRenders)
{
    engine->setSampleRate(44100.0);
    constexpr int32_t kPoints = 32;
    for (const int32_t type : {6, 8, 12, 17}) {
        SCOPED_TRACE("filter type " + std::to_string(type));
        engine->removeGroupEffect(kAddress, 0, 0, true);
        engine->removeInstrumentEffect(kAddress, 1);
        ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kFilter, type, -1));
        ASSERT_TRUE(engine->setInstrumentEffectType(kAddress, 1, BParFX::kFilter, type));
        const BParValue v = BParValue::ofFloat(0.2f);
        SetEngineParameter(*engine, kAddress, 20, BParValueRequest::kNormalised, &v, 0, 0, 0, false, false, true);
        SetEngineParameter(*engine, kAddress, 20, BParValueRequest::kNormalised, &v, 1, -1, 1, false, false, true);
        ASSERT_FLOAT_EQ(insertSlot(1)->filter.cutoff, 0.2f);
        const std::string inGroup = GetEngineParameter(*engine, kAddress, 20, BParValueRequest::kText, 0, 0, -1).asText();
        const std::string inChain = GetEngineParameter(*engine, kAddress, 20, BParValueRequest::kText, 1, -1, 1).asText();
        EXPECT_EQ(inChain, inGroup);
        EXPECT_GT(std::strtof(inChain.c_str(), nullptr), 20.0f) << inChain;
        std::vector<float> group(kPoints), chain(kPoints);
        ASSERT_EQ(engine->filterResponse(kAddress, 0, -2, 0, kPoints, group.data()), 0);
        ASSERT_EQ(engine->filterResponse(kAddress, -1, -1, 1, kPoints, chain.data()), 0);
        EXPECT_EQ(chain, group);
        EXPECT_GT(chain.front(), 0.5f) << "a low-pass passes the low end";
        EXPECT_LT(chain.back(), 0.01f) << "and not the top";
    }
}

} // namespace filterpanelstest
