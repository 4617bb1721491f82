// The morph map and morph layer dialogs from their form resources, run
// modally and scripted by clicks, menu picks and typing, with the message
// boxes answered by the presenter: the rules that hold the map selector,
// the 64 layer slots, a layer's deletion taking its maps, the state
// without maps and the smoothing range, over the opener's copies. Kept as
// screenshots.
#include "ui/mainwindow/morph_dialogs.h"

#include "ui/mainwindow/tests/morph_test_support.h"

#include "ui/mainwindow/tests/resource_dialog_test.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/dialog_list.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"

#include "engine/model/program.h"
#include "ui/toolkit/font.h"

#include <sstream>

namespace {

using morphtest::Copies;
using morphtest::layer;
using morphtest::map;

using qv::platform::BoxButton;
using Action = qv::platform::HeadlessPresenter::Action;



// Keeps the maps' own order, so the tests that compare names check the order as well as the
// contents.
std::vector<std::string> mapNames(const std::vector<BDyxMorphMap>& maps)
{
    std::vector<std::string> names;
    for (const auto& one : maps)
        names.push_back(one.name);
    return names;
}

// Runs each dialog on copies that the test owns. The steps given to Script run while runModal
// holds the dialog open, and write what they read into locals that are compared after it returns.
// The static helpers work on the running dialog through its controls. Their fatal assertions leave
// only the helper, and the script step goes on.
class MorphDialogsTest : public apptest::ResourceDialogTest {
protected:
    // Runs the map dialog over the copies, map `selectId` selected first:
    // its result, and the id of the map selected last (-1 none).
    int32_t runMapDialog(Copies& copies, int32_t selectId, int32_t* selectedId = nullptr)
    {
        // The dialog is handed the copies' own layers and maps, and the tests read the outcome
        // from those same vectors afterwards. A `selectId` of -1 names no map; the dialog then
        // starts on the first one if there is one.
        MorphMapDialog dialog(&resources, copies.layers, copies.maps, selectId);
        if (!dialog.runModal(nullptr, "Create morph map", true))
            return -1;
        // selectedMap() is an index into the maps, not an id, so it is looked up after the run.
        // With maps of ids 4 and 0, index 1 yields id 0. An index out of range becomes -1, and the
        // caller's variable stays untouched when the dialog could not run.
        const int32_t selected = dialog.selectedMap();
        if (selectedId)
            *selectedId =
                selected >= 0 && selected < int32_t(copies.maps.size()) ? copies.maps[size_t(selected)].id : -1;
        return dialog.result();
    }
    // The cast is unchecked, so it holds only in steps scripted for a MorphMapDialog.
    static MorphMapDialog& mapDialog(ResourceFormDialog& running) { return static_cast<MorphMapDialog&>(running); }
    // Picks entry `index` of the map selector as a click on its row does.
    static void pickMap(MorphMapDialog& dialog, int32_t index)
    {
        ButtonMenuControlWrapper* menu = dialog.mapMenu();
        ASSERT_NE(menu, nullptr);
        // The rows have positions only once the menu is open, so it is opened first and its top
        // level is then measured.
        ASSERT_TRUE(menu->openMenu());
        EasyPopupMenuControl& drawn = menu->menuControl();
        ASSERT_FALSE(drawn.levels().empty());
        const auto& top = *drawn.levels()[0];
        // A point inside the row: 20 pixels in from the menu's left and 5 below the row's top. The
        // menu takes screen positions, so the events go straight to it and not through the form
        // manager.
        const QV::QGL::MenuPoint at{top.position().x + 20, top.position().y + top.rowTop(index) + 5};
        QV::UIA::MouseEventData moved{at.x, at.y, 0};
        // The move comes before the release so that the pointer is already on the row when the
        // button goes up. No press is sent.
        drawn.handleScreenMouse(QV::UIA::kMouseMoveEvent, at, reinterpret_cast<intptr_t>(&moved));
        QV::UIA::MouseButtonEventData up{at.x, at.y, 0, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease};
        drawn.handleScreenMouse(QV::UIA::kMouseButtonEvent, at, reinterpret_cast<intptr_t>(&up));
    }
    // A click on a list's row.
    static void clickRow(ResourceFormDialog& dialog, int32_t listId, int32_t row)
    {
        auto* list = dialog.control<DialogList>(listId, DialogList::className());
        ASSERT_NE(list, nullptr);
        ASSERT_LT(row, list->rowCount());
        // The cell's rectangle starts below the header and is relative to the list, so the list's
        // corner and the header's height are added to reach the form's coordinates.
        const QV::GP::Rect cell = list->cellRect(row, 0);
        int32_t x = list->rect().left + (cell.left + cell.right) / 2;
        int32_t y = list->rect().top + list->headerHeight() + (cell.top + cell.bottom) / 2;
        // Converts x and y in place from form to window coordinates, which is what the form
        // manager's click expects.
        dialog.form().toWindow(x, y);
        qgl_test::click(dialog.formManager(), x, y);
    }
    static void type(ResourceFormDialog& dialog, int32_t id, const std::string& text)
    {
        auto* edit = dialog.control<QV::QGL::TextEditControl>(id, "TextEdit");
        ASSERT_NE(edit, nullptr);
        // A field that is already being edited, such as one the dialog itself put the caret in, is
        // not started a second time.
        if (!edit->isEditing())
            ASSERT_TRUE(edit->beginEdit());
        // Selecting the whole text makes the insertion replace it: typing 20 over 0.50 gives 20,
        // not a mix of the two. No Enter follows, so the text is still in the open edit when the
        // next button is pressed.
        edit->setSelection(0, edit->editText().size());
        edit->insertText(text);
    }
    static std::vector<std::string> rows(MorphMapDialog&, DialogList* list)
    {
        // Reads column 0 of each row from top to bottom. A null list gives no rows, the same as an
        // empty one.
        std::vector<std::string> out;
        for (int32_t row = 0; list && row < list->rowCount(); ++row)
            out.push_back(list->cellText(row, 0));
        return out;
    }
    static bool shown(ResourceFormDialog& dialog, int32_t id)
    {
        // Asks for visible and enabled together, so a control that is missing, hidden or disabled
        // counts as not shown.
        const QV::QGL::Control* control = dialog.form().findControl(id);
        return control && control->isVisible() && control->isEnabled();
    }
    static int32_t switchValue(ResourceFormDialog& dialog, int32_t id)
    {
        auto* box = dialog.control<QV::QGL::SwitchControl>(id, "Switch");
        // The -1 for a missing switch stays apart from the values 0 and 1 that the tests expect.
        return box ? box->value() : -1;
    }
    std::vector<std::string> boxTexts() const
    {
        // Lists each box the current presenter has shown, in order, so comparing the whole list
        // also proves that no further box came up.
        std::vector<std::string> texts;
        for (const auto& box : presenter->shown())
            texts.push_back(box.text);
        return texts;
    }
};

// Follows one new map from its creation through three refusals to the OK that is accepted once it
// has a layer.
TEST_F(MorphDialogsTest, ANewMapIsAVelocityMapThatCannotBeLeftUntilItHoldsOneLayer)
{
    Copies copies;
    // The id 4 tells the ways of numbering apart: the smallest free id is 0, while counting the
    // maps would give 1 and going past the highest would give 5.
    copies.maps = {map(4, BDyxMorphMap::kVelocity, {0}, "vel")};
    std::string title, menuText;
    std::vector<std::string> available, inMap;
    int32_t velocity = -1, articulation = -1, selectedAfterPick = -1;
    bool stillOpen = false;
    Script script;
    script.then([&](ResourceFormDialog& running) {
        MorphMapDialog& dialog = mapDialog(running);
        title = titleOf(dialog);
        // The name has to be in its field before Add is pressed; without one Add only asks for it.
        type(dialog, MorphMapDialog::kNameId, "art");
        press(dialog, MorphMapDialog::kAddId);
        velocity = switchValue(dialog, MorphMapDialog::kVelocityId);
        articulation = switchValue(dialog, MorphMapDialog::kArticulationId);
        menuText = dialog.mapMenu()->text();
        inMap = rows(dialog, dialog.mapList());
        available = rows(dialog, dialog.availableList());
        // The new map is still empty, so this pick, the next Add and the OK are each refused with
        // the velocity rule. That makes the three boxes expected below, and the name "more" does
        // not become a map.
        pickMap(dialog, 0);
        selectedAfterPick = dialog.selectedMap();
        type(dialog, MorphMapDialog::kNameId, "more");
        press(dialog, MorphMapDialog::kAddId);
        press(dialog, MorphMapDialog::kOkId);
    });
    // This step is reached only because the refused OK left the dialog open.
    script.then([&](ResourceFormDialog& running) {
        MorphMapDialog& dialog = mapDialog(running);
        stillOpen = true;
        // Row 1 is "mid", whose layer id is 1. Putting it into the map satisfies the rule for one
        // layer, so the OK that follows closes the dialog.
        clickRow(dialog, MorphMapDialog::kAvailableListId, 1);
        press(dialog, MorphMapDialog::kPutLayerId);
        screenshot("morph_map_dialog.png");
        press(dialog, MorphMapDialog::kOkId);
    });
    int32_t mapId = -1;
    EXPECT_EQ(runMapDialog(copies, 4, &mapId), MorphMapDialog::kOk);
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(stillOpen) << "OK was refused";
    EXPECT_EQ(title, "Create morph map");
    EXPECT_EQ(velocity, 1);
    EXPECT_EQ(articulation, 0);
    EXPECT_EQ(menuText, "art");
    EXPECT_TRUE(inMap.empty());
    EXPECT_EQ(available, (std::vector<std::string>{"soft", "mid", "hard"}));
    EXPECT_EQ(selectedAfterPick, 1) << "the selector snapped back";
    EXPECT_EQ(boxTexts(), std::vector<std::string>(3, MorphMapEditor::kVelocityRule));
    ASSERT_EQ(mapNames(copies.maps), (std::vector<std::string>{"vel", "art"}));
    EXPECT_EQ(copies.maps[1].id, 0) << "the smallest free id";
    EXPECT_EQ(copies.maps[1].type, BDyxMorphMap::kVelocity);
    EXPECT_EQ(copies.maps[1].groupIds[0], 1);
    // A slot without a layer holds -1, so the map has exactly its first slot filled.
    EXPECT_EQ(copies.maps[1].groupIds[1], -1);
    EXPECT_EQ(mapId, 0);
}

// An articulation map left with one layer snaps the selector back; a map
// with its 64 slots used takes no layer; closing the window answers
// kClosed, which the opener takes as leaving the instrument alone.
TEST_F(MorphDialogsTest, AnArticulationMapWithOneLayerHoldsTheSelectorAndAFullMapTakesNoLayer)
{
    std::vector<int32_t> full(BDyxMorphMap::kGroupIds);
    // Three layers cannot fill 64 slots once each, so the ids 0 and 1 alternate: slot 0 holds 0,
    // slot 1 holds 1, slot 2 holds 0 again. The list then shows a row for each used slot, not for
    // each different layer.
    for (int32_t i = 0; i < BDyxMorphMap::kGroupIds; ++i)
        full[size_t(i)] = i % 2;
    Copies copies;
    copies.maps = {map(0, BDyxMorphMap::kArticulation, {0, 1}, "art"), map(1, BDyxMorphMap::kVelocity, {2}, "vel"),
                        map(2, BDyxMorphMap::kArticulation, full, "full")};
    std::vector<std::string> afterTake, fullRows;
    std::string menuText;
    int32_t selected = -1, articulation = -1;
    int32_t fullUsed = 0;
    Script script;
    script.then([&](ResourceFormDialog& running) {
        MorphMapDialog& dialog = mapDialog(running);
        // Takes "soft" out of "art" and leaves only "mid". One layer is too few for an
        // articulation map, so the pick of "vel" below is answered with a box and the selection
        // stays at 0.
        clickRow(dialog, MorphMapDialog::kMapListId, 0);
        press(dialog, MorphMapDialog::kTakeLayerId);
        afterTake = rows(dialog, dialog.mapList());
        pickMap(dialog, 1);
        selected = dialog.selectedMap();
        menuText = dialog.mapMenu()->text();
        articulation = switchValue(dialog, MorphMapDialog::kArticulationId);
        // Puts "soft", now the first available row, back. With two layers again "art" lets go of
        // the selector, and the pick of the full map succeeds.
        clickRow(dialog, MorphMapDialog::kAvailableListId, 0);
        press(dialog, MorphMapDialog::kPutLayerId);
        pickMap(dialog, 2);
        fullRows = rows(dialog, dialog.mapList());
        // "hard" is the one layer the full map does not hold, so it is row 0 here. Putting it is
        // refused silently: the only box expected in this test is the articulation rule from the
        // first pick.
        clickRow(dialog, MorphMapDialog::kAvailableListId, 0);
        press(dialog, MorphMapDialog::kPutLayerId);
        for (int32_t id : dialog.editor().maps()[2].groupIds)
            fullUsed += id >= 0 ? 1 : 0;
        closeByWindow(dialog);
    });
    EXPECT_EQ(runMapDialog(copies, -1), MorphMapDialog::kClosed);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(afterTake, std::vector<std::string>{"mid"});
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(menuText, "art");
    EXPECT_EQ(articulation, 1);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{MorphMapEditor::kArticulationRule});
    EXPECT_EQ(fullRows.size(), 64u);
    EXPECT_EQ(fullUsed, 64) << "no slot was free";
}

TEST_F(MorphDialogsTest, DeletingALayerUsedByTwoMapsRemovesBothAfterTheQuestion)
{
    // The answers are used in the order they are scripted: the first Delete meets Cancel, the
    // second OK.
    presenter->script(Action::press(BoxButton::cancel));
    presenter->script(Action::press(BoxButton::ok));
    Copies copies;
    // Layer 1 is shared by "art" and "vel", so both go with it, although "art" would still have
    // "soft" left. "soft" itself stays as a layer without a map, and "hard" is untouched.
    copies.maps = {map(0, BDyxMorphMap::kArticulation, {0, 1}, "art"), map(1, BDyxMorphMap::kVelocity, {1}, "vel"),
                        map(2, BDyxMorphMap::kVelocity, {2}, "hard")};
    std::vector<std::string> afterCancel, afterOk, available;
    bool deleteEnabled = true, deleteAfterClick = false;
    Script script;
    script.then([&](ResourceFormDialog& running) {
        MorphMapDialog& dialog = mapDialog(running);
        // Read before any row is clicked, since a click on a row is what enables Delete.
        deleteEnabled = dialog.form().findControl(MorphMapDialog::kDeleteLayerId)->isEnabled();
        clickRow(dialog, MorphMapDialog::kMapListId, 1);
        deleteAfterClick = dialog.form().findControl(MorphMapDialog::kDeleteLayerId)->isEnabled();
        press(dialog, MorphMapDialog::kDeleteLayerId);
        afterCancel = mapNames(dialog.editor().maps());
        // Pressed without choosing a row again: the cancelled question leaves the layer selected.
        press(dialog, MorphMapDialog::kDeleteLayerId);
        afterOk = mapNames(dialog.editor().maps());
        available = rows(dialog, dialog.availableList());
        press(dialog, MorphMapDialog::kOkId);
    });
    EXPECT_EQ(runMapDialog(copies, 0), MorphMapDialog::kOk);
    EXPECT_TRUE(script.done());
    EXPECT_FALSE(deleteEnabled) << "no layer chosen yet";
    EXPECT_TRUE(deleteAfterClick);
    EXPECT_EQ(afterCancel, (std::vector<std::string>{"art", "vel", "hard"})) << "Cancel deletes nothing";
    EXPECT_EQ(afterOk, std::vector<std::string>{"hard"});
    EXPECT_EQ(available, std::vector<std::string>{"soft"});
    ASSERT_EQ(presenter->shown().size(), 2u);
    // rfind with position 0 matches only at the start, so this compares the opening sentence and
    // leaves the rest of the message open.
    EXPECT_EQ(presenter->shown()[0].text.rfind("the selected morph layer is referenced by one or more morph maps.", 0),
              0u);
    EXPECT_EQ(mapNames(copies.maps), std::vector<std::string>{"hard"});
    ASSERT_EQ(copies.layers.size(), 2u);
    EXPECT_EQ(copies.layers[1].name, "hard");
}

// Removing a map asks twice; Yes to the second deletes the layers that no
// other map uses.
TEST_F(MorphDialogsTest, RemovingAMapDeletesItsOrphanedLayersOnYes)
{
    // The first answer confirms removing the map, the second agrees to delete the orphaned layers.
    presenter->script(Action::press(BoxButton::ok));
    presenter->script(Action::press(BoxButton::yes));
    Copies copies;
    // Removing "art" puts layers 0 and 1 in question. Layer 1 is still used by "vel", so 0 is the
    // only orphan. Layer 2 belongs to no map at all, but it was not in "art" and is left alone.
    copies.maps = {map(0, BDyxMorphMap::kArticulation, {0, 1}, "art"), map(1, BDyxMorphMap::kVelocity, {1}, "vel")};
    std::string menuText;
    Script script;
    script.then([&](ResourceFormDialog& running) {
        MorphMapDialog& dialog = mapDialog(running);
        press(dialog, MorphMapDialog::kRemoveId);
        // With the selected map gone, the selector moves to the one that remains.
        menuText = dialog.mapMenu()->text();
        press(dialog, MorphMapDialog::kOkId);
    });
    EXPECT_EQ(runMapDialog(copies, 0), MorphMapDialog::kOk);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(menuText, "vel");
    ASSERT_EQ(presenter->shown().size(), 2u);
    EXPECT_EQ(presenter->shown()[0].text, "really remove morph map?\nreferencing filter modules will be bypassed");
    const auto orphans = presenter->shown()[1];
    EXPECT_EQ(orphans.text, "Should orphaned morph-layers be deleted?");
    ASSERT_EQ(orphans.buttons.size(), 2u);
    // `defaultButton` is an index into the box's buttons, so the button is looked up and not
    // compared directly.
    EXPECT_EQ(orphans.buttons[orphans.defaultButton], BoxButton::yes);
    EXPECT_EQ(mapNames(copies.maps), std::vector<std::string>{"vel"});
    ASSERT_EQ(copies.layers.size(), 2u) << "soft went, mid stays with vel";
    EXPECT_EQ(copies.layers[0].name, "mid");
    EXPECT_EQ(copies.layers[1].name, "hard") << "a layer of no map is no orphan of this one";
}

// Tries the controls in turn on an instrument with layers but no maps. Two boxes are expected in
// all, one from Delete and one from Add without a name, so the other presses must pass without a
// word.
TEST_F(MorphDialogsTest, WithoutMapsOnlyAddAndDeleteWork)
{
    // This OK is meant for the layer's deletion. Had Remove asked a question earlier in the step,
    // it would have used the answer up.
    presenter->script(Action::press(BoxButton::ok));
    Copies copies;
    std::string menuText;
    bool labelShown = false, arrowsHidden = false;
    std::vector<std::string> before, afterIgnored, afterDelete;
    int32_t velocityAfterClick = -1;
    std::vector<std::string> mapsAfterAdd;
    bool nameTypedAgain = false;
    Script script;
    script.then([&](ResourceFormDialog& running) {
        MorphMapDialog& dialog = mapDialog(running);
        menuText = dialog.mapMenu()->text();
        labelShown = shown(dialog, MorphMapDialog::kNoMapsLabelId);
        arrowsHidden = !shown(dialog, MorphMapDialog::kPutLayerId) && !shown(dialog, MorphMapDialog::kTakeLayerId) &&
                       !shown(dialog, MorphMapDialog::kArticulationCaptionId);
        screenshot("morph_map_dialog_empty.png");
        before = rows(dialog, dialog.availableList());
        press(dialog, MorphMapDialog::kArticulationId);
        velocityAfterClick = switchValue(dialog, MorphMapDialog::kVelocityId);
        press(dialog, MorphMapDialog::kRemoveId);
        // The selector still opens and has a row to click, but picking it changes nothing.
        pickMap(dialog, 0);
        afterIgnored = rows(dialog, dialog.availableList());
        clickRow(dialog, MorphMapDialog::kAvailableListId, 0);
        press(dialog, MorphMapDialog::kDeleteLayerId);
        afterDelete = rows(dialog, dialog.availableList());
        // The name has not been typed yet, so this Add only brings up the message and puts the
        // caret in the name field, which is read before type() could start the edit itself.
        press(dialog, MorphMapDialog::kAddId);
        auto* name = dialog.control<QV::QGL::TextEditControl>(MorphMapDialog::kNameId, "TextEdit");
        nameTypedAgain = name && name->isEditing();
        type(dialog, MorphMapDialog::kNameId, "first");
        press(dialog, MorphMapDialog::kAddId);
        mapsAfterAdd = mapNames(dialog.editor().maps());
        // The new map "first" holds no layer, so OK would be refused. The step ends the dialog
        // directly instead, and the result is not looked at.
        dialog.finish(MorphMapDialog::kClosed);
    });
    runMapDialog(copies, -1);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(menuText, MorphMapDialog::kNoMaps);
    EXPECT_TRUE(labelShown);
    EXPECT_TRUE(arrowsHidden);
    EXPECT_EQ(before, (std::vector<std::string>{"soft", "mid", "hard"}));
    EXPECT_EQ(velocityAfterClick, 1) << "the kind switches are ignored";
    EXPECT_EQ(afterIgnored, before);
    EXPECT_EQ(afterDelete, (std::vector<std::string>{"mid", "hard"}));
    EXPECT_TRUE(nameTypedAgain) << "after the box the name asked for is typed without a click";
    EXPECT_EQ(mapsAfterAdd, std::vector<std::string>{"first"});
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"really remove morph layer?", MorphMapEditor::kNameMissing}));
}

// The layer dialog of a large instrument: the number of zones, up to the
// most an instrument holds, and the widest smoothing it takes read whole
// in their fields, and every caption fits its label.
TEST_F(MorphDialogsTest, TheLayerDialogShowsTheLargestZoneCountAndSmoothingWhole)
{
    MorphLayerParameters start;
    // Twenty itself is refused, so 19.99 is the largest value with two decimals, and with its five
    // characters among the longest the field has to show.
    start.smoothing = 19.99f;
    MorphGroupDialog dialog(&resources, BProgram::kMaxZones, start, nullptr, -1, -1);
    // Gathers each text that is too wide, with its measured width and its room, so that one run
    // reports all of them and not just the first.
    std::ostringstream cut;
    Script script;
    script.then([&](ResourceFormDialog& running) {
        for (const int32_t id : {MorphGroupDialog::kZoneCountId, MorphGroupDialog::kSmoothingId}) {
            const auto* field = running.control<QV::QGL::TextEditControl>(id, "TextEdit");
            ASSERT_NE(field, nullptr);
            ASSERT_NE(field->font(), nullptr);
            const auto& insets = field->panel().item().insets;
            // The room for text is the field's width less the two side insets. A text exactly as
            // wide as the room still fits.
            const int32_t room = field->rect().width() - insets[0] - insets[1];
            const int32_t width = field->font()->textWidth(field->text());
            if (width > room)
                cut << "field " << id << ": \"" << field->text() << "\", " << width << " px in " << room << "\n";
        }
        // Goes through all the form's controls, so a label added to the resource later is measured
        // too. Hidden labels, empty ones and those without a font have nothing to measure.
        for (const std::unique_ptr<QV::QGL::Control>& c : running.form().controls()) {
            const auto* label = dynamic_cast<const QV::QGL::LabelControl*>(c.get());
            if (!label || !label->isVisible() || label->textItem().text.empty() || !label->font())
                continue;
            const auto& item = label->textItem();
            const int32_t room = label->rect().width() - item.insets[0] - item.insets[1];
            if (const int32_t width = item.width(label->font()); width > room)
                cut << "label " << label->id() << ": \"" << item.text << "\", " << width << " px in " << room << "\n";
        }
        running.finish(MorphGroupDialog::kCancel);
    });
    // runModal returns true although the step cancels: it tells that the dialog ran, and result()
    // tells how it ended.
    ASSERT_TRUE(dialog.runModal(nullptr, "Create morph layer", true));
    EXPECT_TRUE(script.done());
    EXPECT_EQ(cut.str(), "");
}

TEST_F(MorphDialogsTest, TheLayerDialogTakesASmoothingStrictlyBetweenZeroAndTwenty)
{
    // Both limits are outside the range: 0 and 20 are refused, while 0.01 and 19.99 pass. Text
    // that is no number gets the same message as a value out of range. The row for the missing
    // name has a valid smoothing of 0.5, so only the name can be at fault.
    const struct {
        const char* name;
        const char* smoothing;
        const char* message; // null: accepted
        int32_t retyped;     // the field typed in again after the message
    } cases[] = {
        {"layer", "0", MorphGroupDialog::kSmoothingRange, MorphGroupDialog::kSmoothingId},
        {"layer", "20", MorphGroupDialog::kSmoothingRange, MorphGroupDialog::kSmoothingId},
        {"layer", "19.99", nullptr, 0},
        {"layer", "abc", MorphGroupDialog::kSmoothingRange, MorphGroupDialog::kSmoothingId},
        {"", "0.5", MorphGroupDialog::kNameMissing, MorphGroupDialog::kNameId},
        {"layer", "0.01", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.smoothing);
        // A presenter keeps the boxes it has shown, so each case gets a new one, and boxTexts()
        // then holds this case's messages only. The old one's scope ends before the new one is
        // installed.
        presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
        scopedPresenter.reset();
        scopedPresenter.emplace(presenter);
        MorphLayerParameters start;
        // The shift of 5 is set while tonal is off, which hides its controls. Switching tonal on
        // must show them again and hand the 5 back unchanged in the result.
        start.tonal = false;
        start.rootKeyShift = 5;
        MorphGroupDialog dialog(&resources, 3, start, nullptr, -1, -1);
        bool shiftHidden = false, shiftShownAfterTonal = false, nameTakesTyping = false;
        std::string smoothingText, countText;
        Script script;
        script.then([&](ResourceFormDialog& running) {
            const auto* name = running.control<QV::QGL::TextEditControl>(MorphGroupDialog::kNameId, "TextEdit");
            // Has to be read before type() runs, which would start the edit itself and hide
            // whether the dialog had done so.
            nameTakesTyping = name && name->isEditing();
            shiftHidden = !shown(running, MorphGroupDialog::kShiftId) && !shown(running, MorphGroupDialog::kShiftCaptionId);
            smoothingText = running.control<QV::QGL::TextEditControl>(MorphGroupDialog::kSmoothingId, "TextEdit")->text();
            countText = running.control<QV::QGL::TextEditControl>(MorphGroupDialog::kZoneCountId, "TextEdit")->text();
            press(running, MorphGroupDialog::kTonalId);
            shiftShownAfterTonal = shown(running, MorphGroupDialog::kShiftId) &&
                                   shown(running, MorphGroupDialog::kShiftFrameId);
            type(running, MorphGroupDialog::kNameId, c.name);
            type(running, MorphGroupDialog::kSmoothingId, c.smoothing);
            // An accepted OK ends the dialog here and the second step does not run. A refused one
            // leaves it open for that step, so script.done() is not checked in this test.
            press(running, MorphGroupDialog::kOkId);
        });
        // The field refused takes the typing at once, its text selected.
        int32_t typedIn = 0;
        // No case types this word, so the comparison below can pass only after the second step has
        // really read a field.
        std::string selected = "unread";
        script.then([&](ResourceFormDialog& running) {
            for (const int32_t id : {MorphGroupDialog::kNameId, MorphGroupDialog::kSmoothingId})
                if (const auto* field = running.control<QV::QGL::TextEditControl>(id, "TextEdit");
                    field && field->isEditing()) {
                    typedIn = id;
                    selected = field->selectedText();
                }
            // Ends the refused cases with Cancel, so that the result below shows the earlier OK
            // did not close the dialog.
            running.finish(MorphGroupDialog::kCancel);
        });
        ASSERT_TRUE(dialog.runModal(nullptr, "Create morph layer", true));
        EXPECT_TRUE(nameTakesTyping) << "the new layer's name is typed without a click";
        EXPECT_TRUE(shiftHidden);
        EXPECT_TRUE(shiftShownAfterTonal);
        EXPECT_EQ(smoothingText, "0.50");
        EXPECT_EQ(countText, "3");
        if (c.message) {
            EXPECT_EQ(dialog.result(), MorphGroupDialog::kCancel);
            EXPECT_EQ(boxTexts(), std::vector<std::string>{c.message});
            EXPECT_EQ(typedIn, c.retyped);
            // The text selected must be the whole entry that was refused, so the next typing
            // replaces it: after "20" the field has "20" selected.
            EXPECT_EQ(selected, c.retyped == MorphGroupDialog::kNameId ? c.name : c.smoothing);
        } else {
            EXPECT_EQ(dialog.result(), MorphGroupDialog::kOk);
            EXPECT_TRUE(boxTexts().empty());
            EXPECT_EQ(dialog.parameters().name, c.name);
            EXPECT_FLOAT_EQ(dialog.parameters().smoothing, float(std::strtod(c.smoothing, nullptr)));
            EXPECT_TRUE(dialog.parameters().tonal);
            EXPECT_EQ(dialog.parameters().rootKeyShift, 5);
        }
    }
}

} // namespace
