// The mapping editor in the real main window on a private Xvfb server: the
// program's panels and classes, a real engine with an instrument of two
// zones in slot 0 (60-64 unselected, 70-74 selected and current), opened
// for editing with the mapping editor shown. The edit view makes the
// panel from its compiled form; at zoom level 0 the pixel at the centre of
// the first zone's rectangle has the zone's fill over the map, one key
// right of it the map's own colour, and the selected zone's frame differs
// from the unselected one's. The value edits show the current zone's
// keys. The window is kept as build/artefacts/map_editor.png; the mapping
// editor popup, on its background picture under its own caption, as
// map_editor_popup.png. Two samples dropped from the Files tab on the
// empty map of a new instrument, which has no group yet, become zones of a
// group made for them, drawn where the drop was (map_editor_drop.png).
// The root key dragged along the keyboard strip with the pointer moves the
// zone's root (map_editor_root_drag.png). A zone dragged past the visible
// edge scrolls the map with it (map_editor_drag_scroll.png). Zones mapped
// by the root keys in their names reach halfway to the next root key
// (auto_mapped_roots.png).
#include "app/panels/inst_edit.h"
#include "app/panels/map_editor.h"
#include "app/panels/multi.h"
#include "app/panels/rack_container.h"
#include "app/panels/sample_editor_module.h"
#include "app/panels/wave_form_form.h"
#include "app/panels/zone_map_form.h"

#include "ui/window/screens.h"
#include "ui/browser/browser_container.h"
#include "ui/browser/browser_view_files.h"
#include "ui/controls/file_list.h"
#include "engine/base/gui_calls.h"
#include "engine/files/file_kinds.h"
#include "varave/gp/file_type.h"
#include "engine/settings/preferences.h"
#include "varave/gp/volumes.h"
#include "testsupport/path_test_support.h"

#include "app/program/program_panels.h"
#include "x11_program_window_support.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/zone_list.h"
#include "ui/toolkit/menu_level_window.h"
#include "ui/mainwindow/auto_mapping_dialog.h"
#include "ui/toolkit/label_control.h"
#include "app/tests/dialog_script.h"
#include "ui/toolkit/tests/toolkit_window_support.h"

#include "ui/controls/sample_boundary.h"
#include "ui/controls/slice_grid.h"
#include "ui/controls/value_edit.h"
#include "ui/window/key_codes.h"
#include "ui/controls/zone_map.h"
#include "ui/quickload/browser_list_drop_data.h"
#include "ui/window/drag_drop.h"

#include "platform/window/drag_drop.h"
#include "platform/x11/x11_test_client.h"
#include "testsupport/path_test_support.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"

#include "instrument_builder.h"
#include "offline_instrument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace {

class X11MapEditorTest : public panelstest::X11ProgramWindowTest {
protected:
    // The instrument of a recipe of two zones in slot 0, its second zone
    // selected and current, the mapping editor open; null on failure.
    BProgram* twoZoneInstrument(BEngine& engine, const zt::InstrumentRecipe& recipe)
    {
        std::string error;
        BProgram* program = zt::buildInstrument(engine, recipe, 0, error);
        EXPECT_NE(program, nullptr) << error;
        if (!program || program->zoneCount() != 2) {
            ADD_FAILURE() << "two zones";
            return nullptr;
        }
        program->zone(0)->editorState.selected = false;
        program->zone(1)->editorState.selected = true;
        program->editor.masterZoneIdx = 1;
        program->storedEditor.editorsOpen[0] = true;
        return program;
    }
    // The instrument of a recipe in slot 0, its first zone current, the
    // mapping editor open; null on failure.
    BProgram* mappedInstrument(BEngine& engine, const zt::InstrumentRecipe& recipe)
    {
        std::string error;
        BProgram* program = zt::buildInstrument(engine, recipe, 0, error);
        EXPECT_NE(program, nullptr) << error;
        if (!program)
            return nullptr;
        program->editor.masterZoneIdx = 0;
        program->storedEditor.editorsOpen[0] = true;
        return program;
    }
    // The mapping editor the edit view shows, null when there is none.
    static MapEditorModule* shownMapEditor(InstEdit& view)
    {
        auto* host =
            dynamic_cast<InstEditSubFormCtrl*>(static_cast<QV::QGL::Form&>(view).findControl(InstEdit::kMappingEditor));
        return host ? dynamic_cast<MapEditorModule*>(host->panel()) : nullptr;
    }
    // The window's edit view opened on the mapping editor it shows.
    void openMapEditor(RackWindow& window, MapEditorModule*& panel)
    {
        Multi* multi = nullptr;
        InstEdit* view = nullptr;
        ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
        panel = shownMapEditor(*view);
        ASSERT_NE(panel, nullptr);
    }
    // A tone instrument whose one zone spans `low` to `high` with its root
    // at `root`, the mapping editor open; null on failure.
    BProgram* oneZoneInstrument(BEngine& engine, const std::string& name, int32_t low, int32_t high, int32_t root)
    {
        zt::InstrumentRecipe recipe = toneRecipe(name);
        recipe.zones[0].lowKey = low;
        recipe.zones[0].highKey = high;
        recipe.zones[0].rootKey = root;
        return mappedInstrument(engine, recipe);
    }
    // The mapping editor opened in the window and refreshed, with its zone
    // map form.
    void openZoneMap(RackWindow& window, MapEditorModule*& panel, ZoneMapForm*& form)
    {
        ASSERT_NO_FATAL_FAILURE(openMapEditor(window, panel));
        form = panel->zoneMapForm();
        ASSERT_NE(form, nullptr);
        panel->refresh();
    }
};

TEST_F(X11MapEditorTest, TheEditViewShowsTheZonesOnTheMapWithTheirValues)
{
    BEngine engine;
    const std::filesystem::path wav = temp.path() / "tone.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 0.05 sine 440").exitCode, 0);
    zt::InstrumentRecipe recipe;
    recipe.name = "Mapping";
    zt::BuiltZone low{wav};
    low.lowKey = 60;
    low.highKey = 64;
    zt::BuiltZone high{wav};
    high.lowKey = 70;
    high.highKey = 74;
    high.rootKey = 72;
    recipe.zones = {low, high};
    BProgram* program = twoZoneInstrument(engine, recipe);
    ASSERT_NE(program, nullptr);

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;
    auto* rack = dynamic_cast<RackContainerForm*>(manager.rack());
    EXPECT_EQ(engine.rack().editorAddress.load(), 0) << "the engine's editor focus: its held notes are published";
    auto* host = dynamic_cast<InstEditSubFormCtrl*>(static_cast<QV::QGL::Form*>(view)->findControl(InstEdit::kMappingEditor));
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->isVisible());
    auto* panel = dynamic_cast<MapEditorModule*>(host->panel());
    ASSERT_NE(panel, nullptr) << "the edit view made the mapping editor from form 33";
    ZoneMapForm* form = panel->zoneMapForm();
    ASSERT_NE(form, nullptr);
    ZoneMap* map = form->zoneMap();
    ASSERT_NE(map, nullptr);
    form->zoomHorizontally(-1);
    ASSERT_EQ(form->horizontalZoom(), 0);
    EXPECT_EQ(form->octaveWidth(), 48);
    panel->refresh();
    settle(manager, frame);

    // "Select Zone via Midi" on the rack's tick: a held key selects its zone.
    BProgram* edited = engine.rack().program(0);
    edited->editor.mapEditorSwitches[MapEditorModule::kSelectViaMidiFlag] = true;
    edited->setHeldNote(0, 62, 100);
    rack->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_TRUE(edited->zone(0)->editorState.selected) << "the tick reached the panel";
    EXPECT_FALSE(edited->zone(1)->editorState.selected);
    edited->setHeldNote(0, 62, 0);
    edited->editor.mapEditorSwitches[MapEditorModule::kSelectViaMidiFlag] = false;
    edited->zone(0)->editorState.selected = false;
    edited->zone(1)->editorState.selected = true;
    edited->editor.masterZoneIdx = 1;
    panel->refresh();

    // The current zone's keys in the value edits.
    ValueEditEx* lowKey = panel->valueEdit(MapEditorModule::kLowKeyEdit);
    ASSERT_NE(lowKey, nullptr);
    EXPECT_EQ(lowKey->value(), 70.0);
    EXPECT_TRUE(lowKey->isVisible());

    // A zone's rectangle in the window: the map lies in the form's scrolled
    // content.
    const auto inWindow = [&](int32_t z) {
        QV::GP::Rect r = map->zoneRect(z);
        const QV::QGL::PanePoint offset = form->scrollOffset();
        const int32_t dx = map->rect().left + offset.x, dy = map->rect().top + offset.y;
        return form->toWindow(QV::GP::Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy});
    };
    const QV::GP::Rect zone = inWindow(0);
    const QV::GP::Rect selected = inWindow(1);
    ASSERT_FALSE(zone.isEmpty());
    const QV::UIA::Point centre{(zone.left + zone.right) / 2, (zone.top + zone.bottom) / 2};
    const QV::UIA::Point besides{zone.right + map->keyWidth() / 2 + 1, centre.y};
    const uint32_t background = frame.backBuffer().at(besides.x, besides.y);
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(manager, frame, [&] { return centre; }, frame.backBuffer().at(centre.x, centre.y)));
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const std::string inZone = screenPixel(id, centre);
    const std::string outside = screenPixel(id, besides);
    EXPECT_EQ(outside, rgb(background));
    EXPECT_NE(inZone, outside) << "the zone's fill over the map";
    // The frames: the unselected zone's and the selected one's left edges.
    const std::string unselectedFrame = screenPixel(id, {zone.left, centre.y});
    const std::string selectedFrame = screenPixel(id, {selected.left, (selected.top + selected.bottom) / 2});
    EXPECT_NE(unselectedFrame, selectedFrame);
    // Between the grid's lines the map shows its own field, inside its
    // one-pixel edge (read in the middle of a key's column).
    const QV::GP::Rect whole = form->toWindow(QV::GP::Rect{map->rect().left + form->scrollOffset().x,
                                                           map->rect().top + form->scrollOffset().y,
                                                           map->rect().right + form->scrollOffset().x,
                                                           map->rect().bottom + form->scrollOffset().y});
    const int32_t column = whole.left + 30 * map->keyWidth() + map->keyWidth() / 2;
    EXPECT_EQ(screenPixel(id, {column, whole.top + 2}), rgb(0xFF181B1Eu)) << "the map's field";
    EXPECT_EQ(screenPixel(id, {column, whole.top}), rgb(0xFF2E3236u)) << "the map's edge";
    keepScreenshot(id, "map_editor.png");

    // The user's keys: a click in the map gives it the keys (Ctrl+A selects
    // every zone); a click on the instrument header takes them away, so
    // that Delete removes no zone.
    const auto key = [&](int32_t code) {
        QV::UIA::KeyEventData k;
        k.key = code;
        k.firstPress = true;
        manager.handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&k));
    };
    const QV::UIA::Point empty{besides.x + 4 * map->keyWidth(), zone.top + 4};
    qgl_test::click(manager, empty.x, empty.y);
    EXPECT_TRUE(panel->mapFocused());
    key('A' | MapEditorModule::kCtrlBit);
    EXPECT_TRUE(engine.rack().program(0)->zone(0)->editorState.selected) << "Ctrl+A reached the map";
    const QV::GP::Rect header = view->toWindow(QV::GP::Rect{0, 0, 633, 68});
    qgl_test::click(manager, header.left + 300, header.top + 40);
    EXPECT_FALSE(panel->mapFocused());
    key(MapEditorModule::kKeyDelete);
    EXPECT_EQ(engine.rack().program(0)->zoneCount(), 2);

    // An Alt-drag over the map opens the zoom band; its release zooms in.
    ASSERT_EQ(form->horizontalZoom(), 0);
    QV::UIA::MouseButtonEventData press{empty.x, empty.y, QV::UIA::KeyCode::ModAlt, 1, QV::UIA::kMousePress};
    manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    QV::UIA::MouseEventData drag{empty.x + 120, empty.y + 60, QV::UIA::KeyCode::ModAlt};
    manager.handleEvent(QV::UIA::kMouseDragMoveEvent, reinterpret_cast<intptr_t>(&drag));
    QV::UIA::MouseButtonEventData release{drag.x, drag.y, QV::UIA::KeyCode::ModAlt, 1, QV::UIA::kMouseRelease};
    manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    EXPECT_GT(form->horizontalZoom(), 0);
    EXPECT_FALSE(form->rubberBand()->isEnabled()) << "the map takes the next press again";

    // The "-" and "+" keys step the map's width: at level 0 the first zone
    // (keys 60 to 64) is 5 keys of 4 pixels, at level 2 of 10; level 0 is
    // the last step down, 3 the last up.
    EXPECT_TRUE(panel->mapFocused());
    while (form->zoomOutVertically()) {
    }
    for (int i = 0; i < 4; ++i)
        key('-');
    EXPECT_EQ(form->horizontalZoom(), 0);
    const auto zoneAt = [&](int32_t zoomLevel) {
        EXPECT_EQ(form->horizontalZoom(), zoomLevel);
        // Scrolled as the user does, the zone 40 pixels into the view.
        form->scrollTo({-(map->rect().left + map->zoneRect(0).left - 40), form->scrollOffset().y});
        panel->refresh();
        settle(manager, frame);
        return inWindow(0);
    };
    // How many of the 3 x 3 pixels 33 pixels into the zone (between two
    // key lines at level 2) have its fill.
    const auto fillAt33 = [&](const QV::GP::Rect& r, uint32_t fill) {
        return pixelsOf(id, fill, r.left + 33, r.top + 40, 3, 3);
    };
    const QV::GP::Rect narrow = zoneAt(0);
    EXPECT_EQ(narrow.right - narrow.left, 5 * 4);
    const uint32_t fill = frame.backBuffer().at(narrow.left + 10, narrow.top + 41) & 0xFFFFFFu;
    EXPECT_EQ(pixelsOf(id, fill, narrow.left + 9, narrow.top + 40, 3, 3), 9) << "the zone's fill";
    EXPECT_EQ(fillAt33(narrow, fill), 0) << "13 pixels right of the zone: the map";
    key('+');
    key('+');
    const QV::GP::Rect wide = zoneAt(2);
    EXPECT_EQ(wide.right - wide.left, 5 * 10);
    EXPECT_EQ(fillAt33(wide, fill), 9) << "inside the zone at level 2";
    EXPECT_EQ(pixelsOf(id, fill, wide.right + 9, wide.top + 40, 3, 3), 0);
    keepScreenshot(id, "map_editor_zoomed.png");
    key('+');
    key('+');
    EXPECT_EQ(form->horizontalZoom(), 3);
    manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

// The zones carry their samples' names while "Show sample names" is on:
// the band along a wide zone's top, where its name goes, changes when the
// option is switched on (map_editor_sample_names.png).
TEST_F(X11MapEditorTest, ZonesShowTheirSampleNamesWhileTheOptionIsOn)
{
    BEngine engine;
    const std::filesystem::path wav = temp.path() / "Strings.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 0.05 sine 440").exitCode, 0);
    zt::InstrumentRecipe recipe;
    recipe.name = "Names";
    zt::BuiltZone wide{wav};
    wide.lowKey = 36;
    wide.highKey = 84;
    recipe.zones = {wide};
    BProgram* program = mappedInstrument(engine, recipe);
    ASSERT_NE(program, nullptr);
    program->zone(0)->editorState.selected = true;
    const bool shown = gPreferences.showSampleNames;
    gPreferences.showSampleNames = false;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;
    MapEditorModule* panel = shownMapEditor(*view);
    ASSERT_NE(panel, nullptr);
    ZoneMapForm* form = panel->zoneMapForm();
    ASSERT_NE(form, nullptr);
    ZoneMap* map = form->zoneMap();
    ASSERT_NE(map, nullptr);
    panel->refresh();
    settle(manager, frame);

    // The zone's top band in the window, inside the visible map.
    const QV::GP::Rect r = map->zoneRect(0);
    ASSERT_FALSE(r.isEmpty());
    form->scrollTo({-(map->rect().left + r.left - 10), form->scrollOffset().y});
    panel->refresh();
    settle(manager, frame);
    const QV::QGL::PanePoint scrolled = form->scrollOffset();
    const QV::GP::Rect zone = form->toWindow(QV::GP::Rect{r.left + map->rect().left + scrolled.x,
        r.top + map->rect().top + scrolled.y, r.right + map->rect().left + scrolled.x,
        r.bottom + map->rect().top + scrolled.y});
    const QV::GP::Rect band{zone.left + 4, zone.top + 2, zone.left + 60, zone.top + 14};
    std::vector<uint32_t> without;
    for (int32_t y = band.top; y < band.bottom; ++y)
        for (int32_t x = band.left; x < band.right; ++x)
            without.push_back(frame.backBuffer().at(x, y));

    gPreferences.showSampleNames = true;
    panel->refresh();
    settle(manager, frame);
    int32_t changed = 0;
    QV::UIA::Point letter{-1, -1};
    std::size_t i = 0;
    for (int32_t y = band.top; y < band.bottom; ++y)
        for (int32_t x = band.left; x < band.right; ++x, ++i)
            if (frame.backBuffer().at(x, y) != without[i]) {
                ++changed;
                if (letter.x < 0)
                    letter = {x, y};
            }
    EXPECT_GT(changed, 20) << "the name's letters along the zone's top";
    ASSERT_GE(letter.x, 0);
    const uint32_t before = without[std::size_t((letter.y - band.top) * band.width() + (letter.x - band.left))];
    ASSERT_NO_FATAL_FAILURE(
        waitUntilShown(manager, frame, [&] { return letter; }, frame.backBuffer().at(letter.x, letter.y)));
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    EXPECT_NE(screenPixel(id, letter), rgb(before & 0xFFFFFFu)) << "a letter on the screen";
    keepScreenshot(id, "map_editor_sample_names.png");
    gPreferences.showSampleNames = shown;
    manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

// A zone's sample name shows whole letters inside the zone or none at all.
// On a two-key zone at the second zoom level the name runs down the zone,
// each letter as wide as it was measured (the right part of an "n" is no
// longer cut off, which made it read as an "r"); in the list view the same
// row, too narrow for the first letter, shows no sliver of it, and a wider
// row shows the letters that fit whole, none cut at the box's edge. Kept as build/artefacts/map_editor_name_letters.png.
TEST_F(X11MapEditorTest, ZoneNamesShowWholeLettersInsideTheirZones)
{
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Letters");
    const std::filesystem::path wav = temp.path() / "nnnnnnnn.wav";
    std::filesystem::copy_file(recipe.zones[0].sampleFile, wav);
    zt::BuiltZone narrow{wav};
    narrow.lowKey = narrow.rootKey = 40;
    narrow.highKey = 41;
    recipe.zones = {narrow, narrow};
    BProgram* program = mappedInstrument(engine, recipe);
    ASSERT_NE(program, nullptr);
    const bool shown = gPreferences.showSampleNames;
    RackWindow window(engine);
    MapEditorModule* panel = nullptr;
    ZoneMapForm* form = nullptr;
    ASSERT_NO_FATAL_FAILURE(openZoneMap(window, panel, form));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;
    ZoneMap* map = form->zoneMap();
    ASSERT_NE(map, nullptr);
    while (form->zoomHorizontally(-1)) {
    }
    form->zoomHorizontally(1);
    const QV::QGL::Font* font = map->nameFont();
    ASSERT_NE(font, nullptr);
    const int32_t kw = map->keyWidth();
    const int32_t m = font->textWidth(std::string_view("n"));
    ASSERT_GT(m, 2 * kw - 8) << "an n does not fit the narrow box the letters had";
    ASSERT_LE(m, 2 * kw - 4) << "the two-key zone writes its name downwards";
    // The second zone: as many keys as leave a letter whole and the next
    // one cut in its box.
    int32_t keys = 3;
    while (keys < 8 && ((keys * kw - 8) % m < 3 || (keys * kw - 8) % m > m - 2))
        ++keys;
    ASSERT_LT(keys, 8);
    program->zone(1)->lowKey = 60;
    program->zone(1)->highKey = int16_t(59 + keys);

    // The pixels of a zone's rectangle (window coordinates) that the name
    // changes: drawn once without names and once with them.
    const auto inWindow = [&](int32_t z) {
        const QV::GP::Rect r = map->zoneRect(z);
        const QV::QGL::PanePoint offset = form->scrollOffset();
        const int32_t dx = map->rect().left + offset.x, dy = map->rect().top + offset.y;
        return form->toWindow(QV::GP::Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy});
    };
    const auto nameInk = [&](int32_t z) {
        form->scrollTo({-(map->rect().left + map->zoneRect(z).left - 40), 0});
        const auto snapshot = [&](bool names) {
            gPreferences.showSampleNames = names;
            panel->refresh();
            settle(manager, frame);
            const QV::GP::Rect r = inWindow(z);
            std::vector<uint32_t> pixels;
            for (int32_t y = r.top - 3; y < r.top + 40; ++y)
                for (int32_t x = r.left - 3; x <= r.right + 3; ++x)
                    pixels.push_back(frame.backBuffer().at(x, y));
            return pixels;
        };
        const std::vector<uint32_t> without = snapshot(false), with = snapshot(true);
        const QV::GP::Rect r = inWindow(z);
        std::vector<QV::UIA::Point> ink;
        std::size_t i = 0;
        for (int32_t y = r.top - 3; y < r.top + 40; ++y)
            for (int32_t x = r.left - 3; x <= r.right + 3; ++x, ++i)
                if (without[i] != with[i])
                    ink.push_back({x - r.left, y - r.top});
        return ink;
    };

    // Downwards on the two-key zone: letters whose right parts reach into
    // the last four columns, and nothing outside the zone's frame.
    std::vector<QV::UIA::Point> ink = nameInk(0);
    EXPECT_GT(ink.size(), 20u) << "the name's letters";
    int32_t right = 0, outside = 0;
    for (const QV::UIA::Point& p : ink) {
        right += p.x >= 2 * kw - 4 && p.x < 2 * kw;
        outside += p.x <= 0 || p.x >= 2 * kw || p.y <= 0;
    }
    EXPECT_GT(right, 3) << "the n's right strokes";
    EXPECT_EQ(outside, 0);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    keepScreenshot(id, "map_editor_name_letters.png");

    // The list view's rows: one letter's box too narrow, a wider one that
    // cuts a letter.
    program->storedEditor.mapListMode = true;
    panel->refresh();
    settle(manager, frame);
    ASSERT_GT(map->rowHeight(), 0);
    EXPECT_EQ(nameInk(0).size(), 0u) << "no sliver of a letter in a two-key row";
    const int32_t whole = (keys * kw - 8) / m;
    ink = nameInk(1);
    EXPECT_GT(ink.size(), std::size_t(whole) * 5) << "the letters that fit";
    int32_t past = 0;
    for (const QV::UIA::Point& p : ink)
        past += p.x >= 4 + font->textWidth(std::string(std::size_t(whole), 'n')) && p.x < keys * kw;
    EXPECT_EQ(past, 0) << "no part of the next letter at the box's edge";
    keepScreenshot(id, "map_editor_name_letters_list.png");
    gPreferences.showSampleNames = shown;
    manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

// Two zones on the same keys (a kit's layered note) do not write their
// names over each other: the one drawn on top, the current zone, shows its
// name alone, the same letters as when the other zone lies elsewhere; the
// other zone's name shows again where it lies alone, and its first letters
// where the top zone starts a few keys further right
// (map_editor_layered_names.png, map_editor_layered_names_shifted.png).
TEST_F(X11MapEditorTest, ZonesOnTheSameKeysShowOneNameNotTwoOverEachOther)
{
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Layers");
    const std::filesystem::path click = temp.path() / "Met Click.wav", wood = temp.path() / "Woodblock.wav";
    std::filesystem::copy_file(recipe.zones[0].sampleFile, click);
    std::filesystem::copy_file(recipe.zones[0].sampleFile, wood);
    zt::BuiltZone under{click}, top{wood};
    under.lowKey = top.lowKey = 36;
    under.highKey = top.highKey = 59;
    recipe.zones = {under, top};
    BProgram* program = twoZoneInstrument(engine, recipe);
    ASSERT_NE(program, nullptr);
    const bool shown = gPreferences.showSampleNames;
    RackWindow window(engine);
    MapEditorModule* panel = nullptr;
    ZoneMapForm* form = nullptr;
    ASSERT_NO_FATAL_FAILURE(openZoneMap(window, panel, form));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;
    ZoneMap* map = form->zoneMap();
    ASSERT_NE(map, nullptr);
    form->scrollTo({-(map->rect().left + map->zoneRect(1).left - 20), 0});

    // The pixels the names change along the top of a zone's rectangle.
    const auto nameInk = [&](int32_t z) {
        const auto snapshot = [&](bool names) {
            gPreferences.showSampleNames = names;
            panel->refresh();
            settle(manager, frame);
            const QV::GP::Rect r = map->zoneRect(z);
            const QV::QGL::PanePoint offset = form->scrollOffset();
            const int32_t dx = map->rect().left + offset.x, dy = map->rect().top + offset.y;
            const QV::GP::Rect w = form->toWindow(QV::GP::Rect{r.left + dx, r.top + dy, r.right + dx, r.top + dy + 20});
            std::vector<uint32_t> pixels;
            for (int32_t y = w.top; y < w.bottom; ++y)
                for (int32_t x = w.left; x < w.right; ++x)
                    pixels.push_back(frame.backBuffer().at(x, y));
            return pixels;
        };
        const std::vector<uint32_t> without = snapshot(false), with = snapshot(true);
        std::vector<std::size_t> ink;
        for (std::size_t i = 0; i < with.size(); ++i)
            if (with[i] != without[i])
                ink.push_back(i);
        return ink;
    };
    const std::vector<std::size_t> layered = nameInk(1);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    keepScreenshot(id, "map_editor_layered_names.png");
    program->zone(0)->lowKey = 72;
    program->zone(0)->highKey = 95;
    const std::vector<std::size_t> alone = nameInk(1);
    EXPECT_GT(alone.size(), 20u) << "the top zone's name";
    // Faint edges of letters may round away on one of the two fills.
    std::size_t extra = 0;
    for (std::size_t at : layered)
        extra += !std::binary_search(alone.begin(), alone.end(), at);
    EXPECT_LE(extra, 4u) << "the name under it left out";
    form->scrollTo({-(map->rect().left + map->zoneRect(0).left - 20), 0});
    EXPECT_GT(nameInk(0).size(), 20u) << "the other zone's name where it lies alone";
    // The top zone four keys to the right: the name under it shows the
    // letters that end before the top zone's name begins.
    program->zone(0)->lowKey = 36;
    program->zone(0)->highKey = 59;
    program->zone(1)->lowKey = 40;
    const int32_t width = map->zoneRect(0).width(), clear = map->zoneRect(1).left - map->zoneRect(0).left;
    std::size_t before = 0;
    for (std::size_t at : nameInk(0))
        before += int32_t(at % std::size_t(width)) < clear;
    EXPECT_GT(before, 10u) << "the first letters of the name under it";
    keepScreenshot(id, "map_editor_layered_names_shifted.png");
    gPreferences.showSampleNames = shown;
    manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

// A volume typed with the unit shown beside the edit ("-3 dB") is taken:
// the real window shows the new number in the field, and the zone has it.
TEST_F(X11MapEditorTest, AVolumeTypedWithItsUnitShowsInTheFieldAndReachesTheZone)
{
    BEngine engine;
    BProgram* program = oneZoneInstrument(engine, "Typed", 48, 72, 60);
    ASSERT_NE(program, nullptr);
    program->zone(0)->editorState.selected = true;
    RackWindow window(engine);
    MapEditorModule* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(openMapEditor(window, panel));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;
    panel->refresh();
    settle(manager, frame);
    ValueEditEx* volume = panel->valueEdit(MapEditorModule::kVolumeEdit);
    ASSERT_NE(volume, nullptr);
    ValueEditField* field = volume->valueField();
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field->form(), nullptr);
    const QV::GP::Rect shown = field->form()->toWindow(field->rect());
    ASSERT_FALSE(shown.isEmpty());
    std::vector<uint32_t> before;
    for (int32_t y = shown.top; y < shown.bottom; ++y)
        for (int32_t x = shown.left; x < shown.right; ++x)
            before.push_back(frame.backBuffer().at(x, y));

    ASSERT_TRUE(field->beginEdit());
    field->setSelection(0, field->editText().size());
    field->insertText("-3 dB");
    QV::UIA::KeyEventData enterKey{QV::UIA::KeyCode::Enter};
    EXPECT_TRUE(field->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&enterKey)));
    EXPECT_NEAR(volume->value(), -3.0, 1e-4);
    EXPECT_NEAR(program->zone(0)->zoneVolume, std::pow(2.0f, -3.0f / 6.0f), 1e-5);
    panel->refresh();
    settle(manager, frame);

    QV::UIA::Point changed{-1, -1};
    std::size_t i = 0;
    for (int32_t y = shown.top; y < shown.bottom && changed.x < 0; ++y)
        for (int32_t x = shown.left; x < shown.right; ++x, ++i)
            if (frame.backBuffer().at(x, y) != before[i]) {
                changed = {x, y};
                break;
            }
    ASSERT_GE(changed.x, 0) << "the field shows another number";
    const uint32_t old = before[std::size_t((changed.y - shown.top) * shown.width() + (changed.x - shown.left))];
    ASSERT_NO_FATAL_FAILURE(
        waitUntilShown(manager, frame, [&] { return changed; }, frame.backBuffer().at(changed.x, changed.y)));
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    EXPECT_NE(screenPixel(id, changed), rgb(old)) << "the new number on the screen";
    keepScreenshot(id, "map_editor_typed_unit.png");
    manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

TEST_F(X11MapEditorTest, SamplesDroppedOnANewInstrumentsEmptyMapShowAsZones)
{
    BEngine engine;
    ASSERT_TRUE(engine.createDefaultInstrument(0));
    BProgram* program = engine.rack().program(0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->groupCount(), 0) << "a new instrument without a default file";
    program->storedEditor.editorsOpen[0] = true;
    const std::filesystem::path wav = temp.path() / "tone.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 0.05 sine 440").exitCode, 0);

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;
    auto* host = dynamic_cast<InstEditSubFormCtrl*>(static_cast<QV::QGL::Form*>(view)->findControl(InstEdit::kMappingEditor));
    ASSERT_NE(host, nullptr);
    auto* panel = dynamic_cast<MapEditorModule*>(host->panel());
    ASSERT_NE(panel, nullptr);
    ZoneMapForm* form = panel->zoneMapForm();
    ASSERT_NE(form, nullptr);
    ZoneMap* map = form->zoneMap();
    ASSERT_NE(map, nullptr);
    panel->refresh();
    settle(manager, frame);

    // Half way up the visible map, a third of the way across it.
    const QV::QGL::PanePoint offset = form->scrollOffset();
    const QV::GP::Rect mapRect = map->rect();
    const QV::GP::Rect visible = form->toWindow(QV::GP::Rect{mapRect.left + offset.x, mapRect.top + offset.y,
                                                            mapRect.right + offset.x, mapRect.bottom + offset.y});
    const QV::UIA::Point at{visible.left + 200, (std::max(visible.top, 0) + std::min(visible.bottom, 600)) / 2};
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const std::string before = screenPixel(id, at);

    const BrowserDragPath records[2] = {{diskPath(wav), 2}, {diskPath(wav), 2}};
    BrowserListDropData payload(BrowserListDropData::kFromFiles);
    payload.setPaths({&records[0], &records[1]});
    platform::window::ComPtr<platform::window::DataObject> object(
        new QV::UIA::DETAIL::DirectDataObject(QV::UIA::InternalClipBoardFormat(&payload, nullptr)));
    const auto send = [&](int32_t code) {
        QV::UIA::DragDropData drag;
        drag.dataObject = object.get();
        drag.offeredEffects = platform::window::DROPEFFECT_COPY;
        drag.x = at.x;
        drag.y = at.y;
        return manager.handleEvent(code, reinterpret_cast<intptr_t>(&drag));
    };
    EXPECT_TRUE(send(QV::UIA::kDragOverEvent)) << "the map takes the two samples";
    EXPECT_TRUE(send(QV::UIA::kDropEvent));
    ASSERT_EQ(program->groupCount(), 1) << "a group made for them";
    ASSERT_EQ(program->zoneCount(), 2);
    EXPECT_EQ(program->zone(0)->groupIndex, 0);
    EXPECT_EQ(program->zone(1)->groupIndex, 0);
    panel->refresh();
    settle(manager, frame);
    const QV::GP::Rect first = map->zoneRect(0);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(manager, frame, [&] { return at; }, frame.backBuffer().at(at.x, at.y)));
    EXPECT_NE(screenPixel(id, at), before) << "a zone's fill where the samples were dropped";
    keepScreenshot(id, "map_editor_drop.png");
    manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

// The list view's zone list names each zone's sample beside the map: the
// group row shows its marker, the rows' texts are drawn, light on a plain
// zone's row and dark on the selected one's. Kept as build/artefacts/map_editor_list_view.png.
TEST_F(X11MapEditorTest, TheListViewNamesEachZonesSample)
{
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Mapping List");
    recipe.zones.push_back(recipe.zones.front());
    BProgram* program = twoZoneInstrument(engine, recipe);
    ASSERT_NE(program, nullptr);
    program->storedEditor.mapListMode = true;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    auto* host = dynamic_cast<InstEditSubFormCtrl*>(static_cast<QV::QGL::Form*>(view)->findControl(InstEdit::kMappingEditor));
    ASSERT_NE(host, nullptr);
    auto* panel = dynamic_cast<MapEditorModule*>(host->panel());
    ASSERT_NE(panel, nullptr);
    panel->refresh();
    settle(window.manager, window.frame);
    ZoneList* list = panel->zoneList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->rowHeight(), 11);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    keepScreenshot(id, "map_editor_list_view.png");
    // Rows: the group, then its two zones, each row 11 pixels on a pitch of 13.
    const QV::GP::Rect r = panel->toWindow(list->rect());
    const int32_t pitch = list->rowHeight() + 2;
    const auto rowTop = [&](int32_t row) { return r.top + list->rowOffset() + row * pitch; };
    ASSERT_LT(rowTop(3), 640) << "the rows show in the window";
    const int32_t textWidth = std::min(60, r.width() - 16);
    const auto inkOf = [&](int32_t row, uint32_t background) {
        const int32_t area = textWidth * list->rowHeight();
        return area - pixelsOf(id, background, r.left + 16, rowTop(row), textWidth, list->rowHeight());
    };
    EXPECT_GT(pixelsOf(id, 0xD8D4C8u, r.left + 1, rowTop(0) + 1, 9, 9), 5) << "the group's expanded marker";
    EXPECT_GT(inkOf(1, ZoneList::kZoneRowColour & 0xFFFFFFu), 20) << "the plain zone's file name";
    EXPECT_GT(inkOf(2, ZoneList::kSelectedRowColour & 0xFFFFFFu), 20) << "the selected zone's file name";
    window.manager.setEngine(nullptr);
}

// A click on a zone row of the scrolled list view, by the pointer, selects
// that zone and leaves the list where it was: the clicked row is drawn in
// the selected colour. Kept as build/artefacts/map_editor_list_scrolled.png.
TEST_F(X11MapEditorTest, AClickInTheScrolledListSelectsItsZoneWhereItIs)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Long List");
    const zt::BuiltZone first = recipe.zones.front();
    recipe.zones.clear();
    for (int32_t key = 20; key < 60; ++key) {
        zt::BuiltZone zone = first;
        zone.lowKey = zone.highKey = zone.rootKey = key;
        recipe.zones.push_back(zone);
    }
    BProgram* program = mappedInstrument(engine, recipe);
    ASSERT_NE(program, nullptr);
    program->storedEditor.mapListMode = true;
    RackWindow window(engine);
    MapEditorModule* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(openMapEditor(window, panel));
    ZoneMapForm* form = panel->zoneMapForm();
    ASSERT_NE(form, nullptr);
    panel->refresh();
    settle(window.manager, window.frame);
    form->scrollTo({0, -130});
    settle(window.manager, window.frame);
    const int32_t scrolled = form->scrollOffset().y;
    ASSERT_LT(scrolled, 0) << "the list is taller than the view";

    ZoneList* list = panel->zoneList();
    ASSERT_NE(list, nullptr);
    const QV::GP::Rect r = panel->toWindow(list->rect());
    const int32_t pitch = list->rowHeight() + 2;
    const int32_t row = (-scrolled + pitch - 1) / pitch + 1;
    const int32_t shown = program->zonesByGroupIndex.at(size_t(row));
    ASSERT_LT(shown, 40) << "a zone row";
    const int32_t top = r.top + scrolled + row * pitch;
    const QV::UIA::Point at = window.frame.clientToScreen({r.left + 40, top + 5});
    ASSERT_EQ(run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1").exitCode, 0);
    uia_test::pumpUntil(*session.application, backend, [&] { return program->zone(shown)->editorState.selected; },
                        50);
    settle(window.manager, window.frame);
    EXPECT_TRUE(program->zone(shown)->editorState.selected);
    EXPECT_EQ(form->scrollOffset().y, scrolled);
    EXPECT_EQ(list->rowOffset(), scrolled);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    keepScreenshot(id, "map_editor_list_scrolled.png");
    EXPECT_GT(pixelsOf(id, ZoneList::kSelectedRowColour & 0xFFFFFFu, r.left + 2, top + 1, 12, list->rowHeight() - 2),
              80)
        << "the clicked row is the selected one";
    window.manager.setEngine(nullptr);
}

// "Auto Map" on the current zone opens the auto-mapping dialog over the
// main window: the line above the tokens names the template zone's sample
// file, its letters drawn over the label's own fill (0x1F302E). Kept as
// build/artefacts/auto_mapping_template.png.
TEST_F(X11MapEditorTest, AutoMapNamesTheTemplateFileAboveItsTokens)
{
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Auto Map");
    recipe.zones.push_back(recipe.zones.front());
    BProgram* program = twoZoneInstrument(engine, recipe);
    ASSERT_NE(program, nullptr);

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    auto* host = dynamic_cast<InstEditSubFormCtrl*>(static_cast<QV::QGL::Form*>(view)->findControl(InstEdit::kMappingEditor));
    ASSERT_NE(host, nullptr);
    auto* panel = dynamic_cast<MapEditorModule*>(host->panel());
    ASSERT_NE(panel, nullptr);
    panel->refresh();
    settle(window.manager, window.frame);

    int32_t nameInk = -1;
    std::string named;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([](ResourceFormDialog&) {}); // the dialog paints first
    script.then([&](ResourceFormDialog& dialog) {
        const std::string id = std::to_string(backend.nativeWindow(dialog.getHandle()));
        keepScreenshot(id, "auto_mapping_template.png");
        if (auto* label = dialog.control<QV::QGL::LabelControl>(AutoMappingDialog::kTemplateNameId, "Label")) {
            named = label->text();
            const QV::GP::Rect r = dialog.form().toWindow(label->rect());
            const int32_t width = std::min(r.width(), 120);
            nameInk = width * r.height() - pixelsOf(id, 0x1F302Eu, r.left, r.top, width, r.height());
        }
        const QV::GP::Rect at = dialog.form().findControl(AutoMappingDialog::kCloseId)->rect();
        qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    });
    panel->openAutoMappingDialog();
    EXPECT_TRUE(script.done());
    EXPECT_EQ(named, "tone.wav");
    EXPECT_GT(nameInk, 40) << "the file name's letters";
    window.manager.setEngine(nullptr);
}

// Four samples dropped side by side, all with the default root key, mapped
// by the root key in their names from "Auto map - Setup": once Apply is
// pressed the map shows each zone reaching halfway to the next one's root,
// C3 ending at D3 where E3 begins. Kept as build/artefacts/auto_mapped_roots.png.
TEST_F(X11MapEditorTest, AutoMappingByRootKeysShowsEachZoneUpToTheNextRootKey)
{
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Flutes");
    const zt::BuiltZone tone = recipe.zones.front();
    recipe.zones.clear();
    int32_t key = 40;
    for (const char* note : {"C3", "C4", "E3", "G3"}) {
        zt::BuiltZone z = tone;
        z.sampleFile = temp.path() / (std::string("Flute_") + note + "_ff.wav");
        std::filesystem::copy_file(tone.sampleFile, z.sampleFile);
        z.lowKey = z.highKey = key++;
        recipe.zones.push_back(z);
    }
    BProgram* program = mappedInstrument(engine, recipe);
    ASSERT_NE(program, nullptr);
    for (int32_t i = 0; i < program->zoneCount(); ++i)
        program->zone(i)->editorState.selected = true;

    RackWindow window(engine);
    MapEditorModule* panel = nullptr;
    ZoneMapForm* form = nullptr;
    ASSERT_NO_FATAL_FAILURE(openZoneMap(window, panel, form));
    ZoneMap* map = form->zoneMap();
    ASSERT_NE(map, nullptr);
    form->zoomHorizontally(-1);
    panel->refresh();
    settle(window.manager, window.frame);
    const QV::QGL::PanePoint offset = form->scrollOffset();
    const QV::GP::Rect whole = form->toWindow(QV::GP::Rect{map->rect().left + offset.x, map->rect().top + offset.y,
                                                           map->rect().right + offset.x, map->rect().bottom + offset.y});
    const int32_t width = map->keyWidth();
    const int32_t y = (std::max(whole.top, 0) + std::min(whole.bottom, 600)) / 2;
    // In the middle of key 50's column, and on the last pixel of D3 (62).
    const QV::UIA::Point inside{whole.left + 50 * width + width / 2, y};
    const QV::UIA::Point edge{whole.left + 63 * width - 1, y};
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const std::string empty = screenPixel(id, inside);

    const int32_t wasRoles[6] = {gPreferences.automapToken[0], gPreferences.automapToken[1],
                                 gPreferences.automapToken[2], gPreferences.automapToken[3],
                                 gPreferences.automapToken[4], gPreferences.automapToken[5]};
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([&](ResourceFormDialog& dialog) {
        // "Make Root Key" picked from the menu under "C3".
        ButtonMenuControlWrapper* menu = static_cast<AutoMappingDialog&>(dialog).roleMenu(1);
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->openMenu());
        EasyPopupMenuControl& drawn = menu->menuControl();
        ASSERT_FALSE(drawn.levels().empty());
        const auto& top = *drawn.levels()[0];
        const QV::QGL::MenuPoint at{top.position().x + 20, top.position().y + top.rowTop(kRootKeyToken) + 5};
        QV::UIA::MouseEventData moved{at.x, at.y, 0};
        drawn.handleScreenMouse(QV::UIA::kMouseMoveEvent, at, reinterpret_cast<intptr_t>(&moved));
        QV::UIA::MouseButtonEventData up{at.x, at.y, 0, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease};
        drawn.handleScreenMouse(QV::UIA::kMouseButtonEvent, at, reinterpret_cast<intptr_t>(&up));
        ASSERT_EQ(gPreferences.automapToken[1], kRootKeyToken);
        for (int32_t button : {int32_t(AutoMappingDialog::kApplyId), int32_t(AutoMappingDialog::kCloseId)}) {
            const QV::GP::Rect at = dialog.form().findControl(button)->rect();
            qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
        }
    });
    panel->openAutoMappingDialog();
    EXPECT_TRUE(script.done());
    const std::vector<std::array<int32_t, 3>> mapped{{0, 62, 60}, {70, 127, 72}, {63, 65, 64}, {66, 69, 67}};
    for (int32_t i = 0; i < 4; ++i) {
        const BZone* z = program->zone(i);
        EXPECT_EQ((std::array<int32_t, 3>{z->lowKey, z->highKey, z->rootKey}), mapped[size_t(i)]) << "zone " << i;
    }
    panel->refresh();
    settle(window.manager, window.frame);
    const QV::GP::Rect z0 = map->zoneRect(0);
    const int32_t dx = map->rect().left + offset.x, dy = map->rect().top + offset.y;
    const QV::GP::Rect first = form->toWindow(QV::GP::Rect{z0.left + dx, z0.top + dy, z0.right + dx, z0.bottom + dy});
    ASSERT_NO_FATAL_FAILURE(
        waitUntilShown(window.manager, window.frame, [&] { return inside; }, window.frame.backBuffer().at(inside.x, inside.y)));
    EXPECT_NE(screenPixel(id, inside), empty) << "C3's fill over key 50";
    EXPECT_EQ(screenPixel(id, edge), screenPixel(id, {first.left, y})) << "C3's frame ends at D3 as it begins";
    keepScreenshot(id, "auto_mapped_roots.png");
    for (int32_t i = 0; i < 6; ++i)
        gPreferences.automapToken[size_t(i)] = wasRoles[i];
    window.manager.setEngine(nullptr);
}

TEST_F(X11MapEditorTest, ThePopupShowsThePanelOnItsBackgroundUnderItsOwnCaption)
{
    BEngine engine;
    ASSERT_NE(mappedInstrument(engine, toneRecipe("Mapping Popup")), nullptr);

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    MapPopup* popup = view->mapPopup();
    ASSERT_NE(popup, nullptr);
    popup->showPopup(true);
    settle(window.manager, window.frame);
    auto* panel = dynamic_cast<MapEditorModule*>(popup->panel());
    ASSERT_NE(panel, nullptr) << "the popup holds a mapping editor of its own";
    panel->refresh();
    settle(window.manager, window.frame);
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 5);
    keepScreenshot(std::to_string(backend.nativeWindow(popup->getHandle())), "map_editor_popup.png");
    // The first row's menu ends at 514 once the panel moved left; the size
    // menu starts at 531 in the popup's narrowest size.
    expectPopupLook(*popup, *panel, {521, 12}, 1001); // "K.Range:"
    popup->showPopup(false);
    window.manager.setEngine(nullptr);
}

// In the mapping editor's own window a user clicks a zone, then opens the
// zone's volume for typing and presses Backspace to clear it: the key
// edits the text and the zone stays, where it used to be deleted.
TEST_F(X11MapEditorTest, BackspaceInAValueTypedInThePopupLeavesTheZone)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = oneZoneInstrument(engine, "Popup Keys", 48, 72, 60);
    ASSERT_NE(program, nullptr);
    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    MapPopup* popup = view->mapPopup();
    ASSERT_NE(popup, nullptr);
    popup->showPopup(true);
    auto* panel = dynamic_cast<MapEditorModule*>(popup->panel());
    ASSERT_NE(panel, nullptr);
    panel->refresh();
    settle(window.manager, window.frame);
    ZoneMapForm* form = panel->zoneMapForm();
    ASSERT_NE(form, nullptr);
    ZoneMap* map = form->zoneMap();
    ASSERT_NE(map, nullptr);
    const QV::GP::Rect z = map->zoneRect(0);
    form->scrollTo({-(map->rect().left + z.left - 20), form->scrollOffset().y});
    settle(window.manager, window.frame);
    const QV::QGL::PanePoint offset = form->scrollOffset();
    const QV::GP::Rect zone = form->toWindow(QV::GP::Rect{z.left + map->rect().left + offset.x,
        z.top + map->rect().top + offset.y, z.right + map->rect().left + offset.x,
        z.bottom + map->rect().top + offset.y});
    const auto clickAt = [&](int32_t x, int32_t y, int32_t clicks) {
        const QV::UIA::Point at = popup->clientToScreen({x, y});
        ASSERT_EQ(run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click --repeat " +
                      std::to_string(clicks) + " 1").exitCode, 0);
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 10);
    };
    ASSERT_NO_FATAL_FAILURE(clickAt(zone.left + 10, zone.top + 40, 1));
    ASSERT_TRUE(program->zone(0)->editorState.selected) << "the click reached the map";
    ValueEditEx* volume = panel->valueEdit(MapEditorModule::kVolumeEdit);
    ASSERT_NE(volume, nullptr);
    ValueEditField* field = volume->valueField();
    ASSERT_NE(field, nullptr);
    const QV::GP::Rect r = field->form()->toWindow(field->rect());
    ASSERT_NO_FATAL_FAILURE(clickAt(r.left + 8, (r.top + r.bottom) / 2, 2));
    ASSERT_TRUE(field->isEditing()) << "the volume opened for typing";
    ASSERT_EQ(run("xdotool key BackSpace").exitCode, 0);
    uia_test::pumpUntil(*session.application, backend, [&] { return field->editText().empty(); }, 50);
    EXPECT_EQ(program->zoneCount(), 1) << "the zone stays";
    EXPECT_TRUE(field->editText().empty()) << "the key reached the text";
    popup->showPopup(false);
    window.manager.setEngine(nullptr);
}

// The pointer resting on the sample name of the mapping editor in its own
// window: the hint with the sample's path shows there, just above the name,
// as it does over the panel in the rack, not over the main window. Kept as
// build/artefacts/map_editor_popup_hint.png.
TEST_F(X11MapEditorTest, ThePopupShowsTheSamplePathHintAtItsSampleName)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    ASSERT_NE(mappedInstrument(engine, toneRecipe("Popup Hint")), nullptr);
    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    MapPopup* popup = view->mapPopup();
    ASSERT_NE(popup, nullptr);
    popup->showPopup(true);
    auto* panel = dynamic_cast<MapEditorModule*>(popup->panel());
    ASSERT_NE(panel, nullptr);
    panel->refresh();
    settle(window.manager, window.frame);
    QV::QGL::LabelControl* name = panel->sampleNameLabel();
    ASSERT_NE(name, nullptr);
    const QV::GP::Rect r = static_cast<QV::QGL::Form*>(panel)->toWindow(name->rect());
    const QV::UIA::Point over = popup->clientToScreen({r.left + 5, (r.top + r.bottom) / 2});
    run("xdotool mousemove " + std::to_string(over.x - 2) + " " + std::to_string(over.y) + " mousemove " +
        std::to_string(over.x) + " " + std::to_string(over.y));
    uia_test::pumpUntil(*session.application, backend, [&] { return window.manager.hintControl() != nullptr; }, 100);
    auto* hint = dynamic_cast<QV::QGL::LabelControl*>(window.manager.hintControl());
    ASSERT_NE(hint, nullptr) << "no hint showed";
    EXPECT_NE(hint->text().find("tone"), std::string::npos) << hint->text();
    const QV::UIA::Point at = window.frame.clientToScreen({hint->rect().left, hint->rect().top});
    const QV::UIA::Point want = popup->clientToScreen({r.left, r.top - 16});
    EXPECT_EQ(at.y, want.y);
    // The sample's path (a temporary folder's random name in a proportional
    // font) may reach past the main window's edge, which the popup overlaps,
    // or the screen's: the hint then moves left to end there.
    const QV::UIA::Point origin = window.frame.clientToScreen({0, 0});
    const QV::UIA::Size client = window.manager.windowClientSize();
    int32_t edge = QV::UIA::findNearestMonitor(want.x, want.y).workArea.right;
    if (want.x < origin.x + client.x && want.y >= origin.y && want.y < origin.y + client.y)
        edge = std::min(edge, origin.x + client.x);
    EXPECT_EQ(at.x, std::max(std::min(want.x, edge - hint->width()), origin.x)) << hint->text();
    // The hint's letters over the popup, where the window shows it.
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    const QV::UIA::Point topLeft = popup->clientToScreen({0, 0});
    const int32_t ink = pixelsOf(std::to_string(backend.nativeWindow(popup->getHandle())) + " -screen",
                                 hint->textColour() & 0xFFFFFF, at.x - topLeft.x, at.y - topLeft.y,
                                 std::min(hint->width(), popup->getSize(true).x - (at.x - topLeft.x)), hint->height());
    EXPECT_GT(ink, 10) << "the hint is drawn over the popup";
    run("xwd -silent -root | convert xwd:- -crop 1280x800+0+0 png:'" +
        (qgl_test::artefactFolder() / "map_editor_popup_hint.png").string() + "'");
    popup->showPopup(false);
    window.manager.setEngine(nullptr);
}

// The pointer resting on the sample name of the mapping editor in the main
// window, near its right edge: a sample path longer than the room to the
// window's edge moves its hint left, so that the path shows whole inside
// the window instead of running off its edge; the pointer leaving the
// window straight from the name hides it. Kept as
// build/artefacts/map_editor_long_path_hint.png.
TEST_F(X11MapEditorTest, ALongSamplePathsHintStaysInsideTheWindowAndLeavesWithThePointer)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Long Path Hint");
    const std::filesystem::path deep =
        temp.path() / "Acoustic Pianos" / "Concert Grand";
    std::filesystem::create_directories(deep);
    std::filesystem::copy_file(recipe.zones[0].sampleFile, deep / "Grand Sustain Pedal Down C4.wav");
    recipe.zones[0].sampleFile = deep / "Grand Sustain Pedal Down C4.wav";
    ASSERT_NE(mappedInstrument(engine, recipe), nullptr);
    RackWindow window(engine);
    MapEditorModule* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(openMapEditor(window, panel));
    panel->refresh();
    settle(window.manager, window.frame);
    QV::QGL::LabelControl* name = panel->sampleNameLabel();
    ASSERT_NE(name, nullptr);
    const QV::GP::Rect r = static_cast<QV::QGL::Form*>(panel)->toWindow(name->rect());
    const QV::UIA::Point over = window.frame.clientToScreen({r.left + 5, (r.top + r.bottom) / 2});
    run("xdotool mousemove " + std::to_string(over.x - 2) + " " + std::to_string(over.y) + " mousemove " +
        std::to_string(over.x) + " " + std::to_string(over.y));
    uia_test::pumpUntil(*session.application, backend, [&] { return window.manager.hintControl() != nullptr; }, 100);
    auto* hint = dynamic_cast<QV::QGL::LabelControl*>(window.manager.hintControl());
    ASSERT_NE(hint, nullptr) << "no hint showed";
    ASSERT_NE(hint->text().find("Sustain Pedal Down C4.wav"), std::string::npos) << hint->text();
    const QV::UIA::Size client = window.frame.getSize(true);
    ASSERT_GT(r.left + hint->width(), client.x) << "the path fits beside its name: no edge to test";
    EXPECT_EQ(hint->rect().top, r.top - 16);
    EXPECT_GE(hint->rect().left, 0);
    EXPECT_LE(hint->rect().right, client.x) << "the hint runs off the window's right edge";
    // The path's last letters, at the hint's right end, show in the window.
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    const std::string screen = std::to_string(backend.nativeWindow(window.frame.getHandle())) + " -screen";
    const int32_t right = std::min(hint->rect().right, client.x);
    EXPECT_GT(pixelsOf(screen, hint->textColour() & 0xFFFFFF, right - 40, hint->rect().top, 40, hint->height()), 10)
        << "the end of the path is drawn";
    run("xwd -silent -root | convert xwd:- -crop 1280x800+0+0 png:'" +
        (qgl_test::artefactFolder() / "map_editor_long_path_hint.png").string() + "'");
    // The pointer leaving the window straight from the name takes the hint
    // with it: it does not stay over whatever lies outside.
    const QV::UIA::Point outside = window.frame.clientToScreen({client.x + 20, (r.top + r.bottom) / 2});
    ASSERT_LT(outside.x, 1280);
    run("xdotool mousemove " + std::to_string(outside.x) + " " + std::to_string(outside.y));
    uia_test::pumpUntil(*session.application, backend, [&] { return window.manager.hintControl() == nullptr; }, 20);
    EXPECT_EQ(window.manager.hintControl(), nullptr) << "the hint stays after the pointer left the window";
    window.manager.hideHint();
    window.manager.setEngine(nullptr);
}

// A right click on the zone map (xdotool) opens the Edit menu where the
// pointer is, as a context menu. Kept as build/artefacts/map_editor_context_menu.png.
TEST_F(X11MapEditorTest, ARightClickOnTheMapOpensTheEditMenuAtThePointer)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    ASSERT_NE(mappedInstrument(engine, toneRecipe("Context Menu")), nullptr);
    RackWindow window(engine);
    MapEditorModule* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(openMapEditor(window, panel));
    ButtonMenuControl2* button = panel->editMenuButton();
    ASSERT_NE(button, nullptr);
    ZoneMapForm* form = panel->zoneMapForm();
    ASSERT_NE(form, nullptr);
    panel->refresh();
    settle(window.manager, window.frame);
    const QV::GP::Rect map = static_cast<QV::QGL::Form*>(form)->toWindow(form->zoneMap()->rect());
    const QV::UIA::Point at = window.frame.clientToScreen({map.left + 40, map.top + 30});
    run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 3");
    uia_test::pumpUntil(*session.application, backend, [&] { return button->menuControl().isOpen(); }, 20);
    EasyPopupMenuControl& menu = button->menuControl();
    ASSERT_TRUE(menu.isOpen()) << "the right click opened no menu";
    ASSERT_EQ(menu.levels().size(), 1u);
    const QV::UIA::Point corner = menu.levels()[0]->position();
    EXPECT_NEAR(corner.x, at.x, 4);
    EXPECT_NEAR(corner.y, at.y, 4);
    EXPECT_EQ(menu.root().children[0]->entry->label.rfind("Cut zone(s)", 0), 0u);
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    run("xwd -silent -root | convert xwd:- -crop 1280x800+0+0 png:'" +
        (qgl_test::artefactFolder() / "map_editor_context_menu.png").string() + "'");
    menu.close();
    settle(window.manager, window.frame);
}

// The zone Edit menu in the main window, worked by the pointer (xdotool):
// "Batch tools" opens its sub-menu, which finds no room on the right of
// the menu and opens on its left, overlapping the menu by the drawn menus'
// 8 pixels as it does on the right. A diagonal move from "Batch tools"
// towards the sub-menu crosses "Create XMT morph layer" without closing it:
// the sub-menu's row under the pointer lights, and the parent's entry
// stays lit. Kept as build/artefacts/map_editor_edit_submenu.png.
TEST_F(X11MapEditorTest, TheEditMenusSubMenuStaysOpenOnTheWayToIt)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    ASSERT_NE(mappedInstrument(engine, toneRecipe("Edit Menu")), nullptr);
    RackWindow window(engine);
    MapEditorModule* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(openMapEditor(window, panel));
    ButtonMenuControl2* button = panel->editMenuButton();
    ASSERT_NE(button, nullptr);
    panel->refresh();
    settle(window.manager, window.frame);
    const auto screen = [&](QV::UIA::Point at) { return std::to_string(at.x) + " " + std::to_string(at.y); };
    const auto pump = [&] { uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2); };
    const QV::GP::Rect shown = static_cast<QV::QGL::Form*>(panel)->toWindow(button->rect());
    run("xdotool mousemove " +
        screen(window.frame.clientToScreen({(shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2})) +
        " click 1");
    pump();
    EasyPopupMenuControl& menu = button->menuControl();
    ASSERT_TRUE(menu.isOpen());
    ASSERT_EQ(menu.levels().size(), 1u);
    const auto& top = *menu.levels()[0];
    int32_t batch = -1;
    for (std::size_t i = 0; i < menu.root().children.size(); ++i)
        if (const auto& e = menu.root().children[i]->entry; e && e->label.rfind("Batch tools", 0) == 0)
            batch = int32_t(i);
    ASSERT_GE(batch, 0);
    ASSERT_EQ(menu.entryAt({batch + 1})->kind(), QV::QGL::DETAIL::MenuEntry::kSeparator);
    constexpr int32_t kRow = QV::QGL::DETAIL::StandardMenuControl::kRowHeight;
    const int32_t y0 = top.position().y + top.rowTop(batch) + kRow / 2;
    const int32_t x0 = top.position().x + top.width() - 30;
    run("xdotool mousemove " + screen({x0 - 4, y0}) + " mousemove " + screen({x0, y0}));
    pump();
    ASSERT_EQ(menu.levels().size(), 2u) << "\"Batch tools\" opened its sub-menu";
    const auto& sub = *menu.levels()[1];
    EXPECT_EQ(sub.position().x + sub.width(), top.position().x + 8) << "on the left, overlapping by 8 pixels";
    // Over "Create XMT morph layer" on the line to the sub-menu's middle,
    // then into the sub-menu's fourth row, in one go.
    const int32_t y1 = top.position().y + top.rowTop(batch + 2) + kRow / 2;
    const int32_t edge = sub.position().x + sub.width() - 1;
    const int32_t aimY = sub.position().y + sub.height() / 2;
    ASSERT_GT(aimY, y1);
    const int32_t x1 = x0 - (x0 - edge) * (y1 - y0) / (aimY - y0);
    const QV::UIA::Point inSub{sub.position().x + sub.width() - 40, sub.position().y + sub.rowTop(3) + kRow / 2};
    run("xdotool mousemove " + screen({x1, y1}) + " mousemove " + screen(inSub));
    pump();
    ASSERT_EQ(menu.levels().size(), 2u) << "crossing the next entry closed the sub-menu";
    EXPECT_EQ(menu.levels()[1]->hotRow(), 3);
    EXPECT_EQ(top.hotRow(), batch);
    pump();
    QV::QGL::DETAIL::MenuLevelWindow* subWindow = menu.levelWindow(1);
    QV::QGL::DETAIL::MenuLevelWindow* topWindow = menu.levelWindow(0);
    ASSERT_NE(subWindow, nullptr);
    ASSERT_NE(topWindow, nullptr);
    // The lit rows differ from a plain row beside them, in either popup.
    const std::string subId = std::to_string(backend.nativeWindow(subWindow->getHandle()));
    const std::string topId = std::to_string(backend.nativeWindow(topWindow->getHandle()));
    const int32_t subX = sub.width() - 12;
    EXPECT_NE(screenPixel(subId, {subX, sub.rowTop(3) + kRow / 2}), screenPixel(subId, {subX, sub.rowTop(0) + kRow / 2}))
        << "the sub-menu's row under the pointer lights";
    const int32_t topX = top.width() - 12;
    EXPECT_NE(screenPixel(topId, {topX, top.rowTop(batch) + kRow / 2}),
              screenPixel(topId, {topX, top.rowTop(batch + 2) + kRow / 2}))
        << "\"Batch tools\" stays lit";
    const auto png = qgl_test::artefactFolder() / "map_editor_edit_submenu.png";
    std::filesystem::remove(png);
    EXPECT_EQ(run("xwd -silent -root | convert xwd:- png:'" + png.string() + "'").exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(png));
    menu.close();
    window.manager.setEngine(nullptr);
}

// A sample dragged from the Files tab (xdotool: pressed on its row, moved
// over the zone map, held there) shows the rectangle of the zone it would
// make while it hovers: the window goes on painting during the drag, and
// the preview's light fill lies over the map where the pointer rests. The
// release makes that zone. Kept as
// build/artefacts/map_editor_drop_preview.png.
TEST_F(X11MapEditorTest, ASampleHoveringOverTheMapShowsTheZoneItWouldMake)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    const bool ownQueue = !guiThreadQueue();
    if (ownQueue)
        ASSERT_TRUE(startGuiThreadQueue());
    ASSERT_TRUE(QV::GP::initVolumes());
    struct Done {
        bool ownQueue;
        ~Done()
        {
            QV::GP::exitVolumes();
            if (ownQueue)
                stopGuiThreadQueue();
        }
    } done{ownQueue};
    const std::filesystem::path folder = temp.path() / "Samples";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + (folder / "drop.wav").string() + "' synth 0.05 sine 440")
                  .exitCode,
              0);
    gPreferences.lastBrowserView = BrowserContainerForm::kFiles;
    gPreferences.idxLastBrowserPathFiles = 0;
    gPreferences.lastBrowserPathFiles[0] = diskFolderPath(folder);
    gPreferences.browserViewFiles_Sep1PosY = 40;
    gPreferences.browserViewFiles_InfoVisible = false;

    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Drop Preview");
    recipe.zones[0].lowKey = 24;
    recipe.zones[0].highKey = 30;
    ASSERT_NE(mappedInstrument(engine, recipe), nullptr);
    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ZantrelFormManager& manager = window.manager;
    MapEditorModule* panel = shownMapEditor(*view);
    ASSERT_NE(panel, nullptr);
    ZoneMapForm* form = panel->zoneMapForm();
    ASSERT_NE(form, nullptr);
    ZoneMap* map = form->zoneMap();
    ASSERT_NE(map, nullptr);
    auto* container = dynamic_cast<BrowserContainerForm*>(manager.browser());
    ASSERT_NE(container, nullptr);
    auto* files = dynamic_cast<BrowserViewFiles*>(container->view(BrowserContainerForm::kFiles));
    ASSERT_NE(files, nullptr);
    FileList& list = *files->list();
    uia_test::pumpUntil(*session.application, backend, [&] {
        if (InvokeInGuiThread* queue = guiThreadQueue())
            queue->queue().runAll();
        return !files->isBusy() && list.rowCount() == 2;
    });
    ASSERT_EQ(list.rowCount(), 2) << "\"..\" and the sample";
    panel->refresh();
    settle(manager, window.frame);

    // The sample's row and, over the map, a free key's column halfway up.
    const QV::GP::Rect listClient = files->toWindow(list.clientRect());
    const QV::UIA::Point row{listClient.left + 40,
                             listClient.top + list.headerHeight() + list.scrollOffset().y + list.rowHeight() +
                                 list.rowHeight() / 2};
    const QV::GP::Rect free = [&] {
        const QV::GP::Rect zone = map->zoneRect(0);
        const QV::QGL::PanePoint offset = form->scrollOffset();
        const int32_t dx = map->rect().left + offset.x, dy = map->rect().top + offset.y;
        return form->toWindow(QV::GP::Rect{zone.right + 20 * map->keyWidth() + dx, zone.top + dy,
                                           zone.right + 21 * map->keyWidth() + dx, zone.bottom + dy});
    }();
    const QV::UIA::Point over{(free.left + free.right) / 2, free.top + free.height() / 2};
    const uint32_t mapColour = window.frame.backBuffer().at(over.x, over.y);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const auto screen = [&](QV::UIA::Point at) {
        const QV::UIA::Point s = window.frame.clientToScreen(at);
        return std::to_string(s.x) + " " + std::to_string(s.y);
    };
    // Pressed on the row, held past the drag delay, then carried over.
    ASSERT_EQ(run("xdotool mousemove " + screen(row) + " mousedown 1 mousemove " + screen({row.x + 1, row.y})).exitCode,
              0);
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 10);
    ASSERT_EQ(run("xdotool mousemove " + screen({row.x + 30, row.y}) + " mousemove " +
                  screen({(row.x + over.x) / 2, (row.y + over.y) / 2}) + " mousemove " + screen({over.x - 2, over.y}) +
                  " mousemove " + screen(over))
                  .exitCode,
              0);
    // The drag runs inside the loop; its ticks look at the hovering preview
    // and then release the button. Should the window not paint during the
    // drag, a watch releases it after a few seconds instead.
    std::string shown;
    std::atomic<bool> released{false};
    std::atomic<bool> dropped{false};
    std::thread watch([&] {
        for (int i = 0; i < 200 && !released.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!released.load())
            run("xdotool mouseup 1");
        dropped = true;
    });
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
        if (!released && !map->dropPreview().empty() && window.frame.backBuffer().at(over.x, over.y) != mapColour) {
            shown = screenPixel(id, over);
            keepScreenshot(id, "map_editor_drop_preview.png");
            released = run("xdotool mouseup 1").exitCode == 0;
        }
        return dropped && engine.rack().program(0)->zoneCount() == 2;
    })) << "the dropped sample makes its zone";
    released = true;
    watch.join();
    ASSERT_FALSE(shown.empty()) << "no preview showed while the sample hovered over the map";
    EXPECT_NE(shown, rgb(mapColour)) << "the preview's fill on the screen";
    ASSERT_EQ(engine.rack().program(0)->zoneCount(), 2) << "the release made the zone";
    const BZone* made = engine.rack().program(0)->zone(1);
    ASSERT_NE(made, nullptr);
    const int32_t key = (over.x - (form->toWindow(map->rect()).left + form->scrollOffset().x)) / map->keyWidth();
    EXPECT_LE(made->lowKey, key);
    EXPECT_GE(made->highKey, key) << "the zone lies where the preview showed";
    EXPECT_TRUE(map->dropPreview().empty());
    manager.setEngine(nullptr);
}

// A slice of the wave editor's grid, pressed and carried over the mapping
// editor above it in the same edit view (xdotool), shows the zone it
// would make while it hovers, and the release maps it into the new group.
// A fixed grid's slices were refused: none had been placed by hand. Kept
// as build/artefacts/map_editor_slice_drop_preview.png.
TEST_F(X11MapEditorTest, ASliceDraggedFromTheWaveEditorShowsAndMakesItsZone)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Slice Drop");
    recipe.zones[0].lowKey = 24;
    recipe.zones[0].highKey = 30;
    BProgram* program = mappedInstrument(engine, recipe);
    ASSERT_NE(program, nullptr);
    program->storedEditor.editorsOpen[1] = true;
    BZone& sliced = *program->zone(0);
    sliced.editorState.selected = true;
    sliced.editorState.curEditorTab = SampleEditorModule::kSyncSlicePage;
    sliced.gridMode = BZone::kGridModeFixed;
    const int32_t frames = sliced.sample ? sliced.sample->playback.frameCount : 0;
    ASSERT_GT(frames, 400);
    ASSERT_EQ(sliced.resizeSliceList(5, frames), 0);
    for (int32_t i = 0; i < 5; ++i) {
        sliced.sliceList()->entries()[i].position = frames * i / 4;
        sliced.sliceList()->entries()[i].value = float(frames * i / 4);
        sliced.sliceList()->entries()[i].flags = 0;
    }
    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ZantrelFormManager& manager = window.manager;
    MapEditorModule* panel = shownMapEditor(*view);
    ASSERT_NE(panel, nullptr);
    ZoneMapForm* form = panel->zoneMapForm();
    ASSERT_NE(form, nullptr);
    ZoneMap* map = form->zoneMap();
    ASSERT_NE(map, nullptr);
    auto* waveHost =
        dynamic_cast<InstEditSubFormCtrl*>(static_cast<QV::QGL::Form*>(view)->findControl(InstEdit::kWaveEditor));
    ASSERT_NE(waveHost, nullptr);
    auto* wavePanel = dynamic_cast<SampleEditorModule*>(waveHost->panel());
    ASSERT_NE(wavePanel, nullptr);
    WaveFormForm* wave = wavePanel->waveForm();
    ASSERT_NE(wave, nullptr);
    SliceGrid* grid = wave->sliceGrid();
    ASSERT_NE(grid, nullptr);
    panel->refresh();
    wavePanel->refresh();
    // The edit view scrolled so that the map's lower part and the wave
    // editor's grid both show.
    view->scrollTo({0, -(waveHost->rect().top - 150)});
    settle(manager, window.frame);
    ASSERT_TRUE(grid->isVisible() && grid->showSelection) << "the grid of the Sync / Slice page";

    // The second slice's region, halfway down the grid; a free key's column
    // of the map, low on the map.
    QV::UIA::Point press{grid->rect().left + (frames * 3 / 8) / std::max(1, sliced.editorState.zoomScaleX),
                         (grid->rect().top + grid->rect().bottom) / 2};
    wave->controlsToWindow(press.x, press.y);
    const QV::GP::Rect zone = map->zoneRect(0);
    QV::UIA::Point over{map->rect().left + zone.right + 20 * map->keyWidth() + map->keyWidth() / 2,
                        map->rect().top + zone.bottom - 20};
    form->controlsToWindow(over.x, over.y);
    const QV::UIA::Size client = window.frame.getSize(true);
    ASSERT_TRUE(press.y > 0 && press.y < client.y && over.y > 0 && over.y < press.y)
        << "both in the window: " << press.y << " " << over.y << " of " << client.y;
    const uint32_t mapColour = window.frame.backBuffer().at(over.x, over.y);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const auto screen = [&](QV::UIA::Point at) {
        const QV::UIA::Point s = window.frame.clientToScreen(at);
        return std::to_string(s.x) + " " + std::to_string(s.y);
    };
    ASSERT_EQ(run("xdotool mousemove " + screen(press) + " mousedown 1").exitCode, 0);
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 10);
    // The drag starts inside the loop below, once the pointer moved past
    // the grid's drag distance, and runs until the release.
    ASSERT_EQ(run("xdotool mousemove " + screen({press.x + 8, press.y - 8}) + " mousemove " +
                  screen({(press.x + over.x) / 2, (press.y + over.y) / 2}) + " mousemove " +
                  screen({over.x - 2, over.y}) + " mousemove " + screen(over))
                  .exitCode,
              0);
    std::string shown;
    std::atomic<bool> released{false};
    std::atomic<bool> dropped{false};
    std::thread watch([&] {
        for (int i = 0; i < 200 && !released.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!released.load())
            run("xdotool mouseup 1");
        dropped = true;
    });
    uia_test::pumpUntil(*session.application, backend, [&] {
        if (!released && !map->dropPreview().empty() && window.frame.backBuffer().at(over.x, over.y) != mapColour) {
            shown = screenPixel(id, over);
            keepScreenshot(id, "map_editor_slice_drop_preview.png");
            released = run("xdotool mouseup 1").exitCode == 0;
        }
        return dropped && engine.rack().program(0)->zoneCount() == 2;
    });
    released = true;
    watch.join();
    ASSERT_FALSE(shown.empty()) << "no preview showed while the slice hovered over the map";
    EXPECT_NE(shown, rgb(mapColour)) << "the preview's fill on the screen";
    ASSERT_EQ(engine.rack().program(0)->zoneCount(), 2) << "the release made the slice's zone";
    ASSERT_EQ(engine.rack().program(0)->groupCount(), 2);
    EXPECT_EQ(engine.rack().program(0)->group(1)->name, "slices mapped");
    EXPECT_TRUE(engine.rack().program(0)->unsavedChanges);
    manager.setEngine(nullptr);
}

// A sample dragged in from a file manager and dropped on a free key of the
// map becomes a zone there, and the file manager hears that the drop was
// taken with the copy action, also when it proposed a move (its default
// within one file system) or a link: the program reads the file and leaves
// it where it is.
TEST_F(X11MapEditorTest, ASampleDroppedFromAFileManagerIsTakenAsACopy)
{
    // The file groups by which drops are sorted, as the program's start
    // registers them.
    ASSERT_TRUE(QV::GP::registerPredefinedFileTypes());
    registerFileKinds();
    const std::filesystem::path wav = temp.path() / "outside.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 0.05 sine 440").exitCode, 0);
    platform::x11::X11TestClient fileManager;
    ASSERT_TRUE(fileManager.open(server.display()));

    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Outside Drop");
    recipe.zones[0].lowKey = 24;
    recipe.zones[0].highKey = 30;
    ASSERT_NE(mappedInstrument(engine, recipe), nullptr);
    RackWindow window(engine);
    MapEditorModule* panel = nullptr;
    ZoneMapForm* form = nullptr;
    ASSERT_NO_FATAL_FAILURE(openZoneMap(window, panel, form));
    ZoneMap* map = form->zoneMap();
    ASSERT_NE(map, nullptr);
    settle(window.manager, window.frame);
    const uint32_t native = uint32_t(backend.nativeWindow(window.frame.getHandle()));
    const std::string id = std::to_string(native);

    int32_t freeKey = 40;
    for (const char* action : {"XdndActionCopy", "XdndActionMove", "XdndActionLink"}) {
        SCOPED_TRACE(action);
        const int32_t zones = engine.rack().program(0)->zoneCount();
        // A third of the way down the visible map, in the column of a key no
        // zone covers.
        const QV::QGL::PanePoint offset = form->scrollOffset();
        const QV::GP::Rect shown = form->toWindow(form->visibleContent());
        const int32_t x = form->toWindow(map->rect()).left + offset.x + freeKey * map->keyWidth() + map->keyWidth() / 2;
        ASSERT_LT(x, shown.right) << "the key's column is in view";
        const QV::UIA::Point client{x, shown.top + shown.height() / 3};
        const QV::UIA::Point at = window.frame.clientToScreen(client);
        const std::string before = screenPixel(id, client);
        const std::string uri = "file://" + wav.string();
        std::atomic<bool> done{false};
        bool taken = false;
        std::thread source([&] {
            taken = fileManager.dropUriList(native, at.x, at.y, uri + "\r\n", action);
            done = true;
        });
        EXPECT_TRUE(uia_test::pumpUntil(
            *session.application, backend, [&] { return done.load(); }, 400))
            << "the drag's source program ends";
        source.join();
        EXPECT_TRUE(taken) << "the file manager heard of a copy";
        ASSERT_EQ(engine.rack().program(0)->zoneCount(), zones + 1) << "the drop made a zone";
        const BZone* made = engine.rack().program(0)->zone(zones);
        ASSERT_NE(made, nullptr);
        EXPECT_LE(made->lowKey, freeKey);
        EXPECT_GE(made->highKey, freeKey) << "the zone lies where the sample was dropped";
        panel->refresh();
        settle(window.manager, window.frame);
        EXPECT_NE(screenPixel(id, client), before) << "the new zone's fill where the sample was dropped";
        freeKey += 10;
    }
    keepScreenshot(id, "map_editor_outside_drop.png");
    window.manager.setEngine(nullptr);
}

// The current zone's root key pressed on the keyboard strip under the map
// and dragged three keys right with the pointer (xdotool): the zone's root
// follows the pointer while the button is held, and the strip marks the
// new root.
TEST_F(X11MapEditorTest, TheRootKeyDraggedAlongTheKeyboardStripMovesTheRoot)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = oneZoneInstrument(engine, "Root Drag", 55, 65, 60);
    ASSERT_NE(program, nullptr);
    program->zone(0)->editorState.selected = true;
    RackWindow window(engine);
    MapEditorModule* panel = nullptr;
    ZoneMapForm* form = nullptr;
    ASSERT_NO_FATAL_FAILURE(openZoneMap(window, panel, form));
    settle(window.manager, window.frame);

    QV::GP::Rect upper, lower;
    ASSERT_TRUE(form->keyRects(60, upper, lower));
    const QV::QGL::PanePoint offset = form->scrollOffset();
    const QV::GP::Rect key =
        form->toWindow(QV::GP::Rect{lower.left + offset.x, lower.top + offset.y, lower.right + offset.x,
                                    lower.bottom + offset.y});
    const int32_t keyWidth = form->octaveWidth() / 12;
    ASSERT_GT(keyWidth, 0);
    const auto screen = [&](int32_t x, int32_t y) {
        const QV::UIA::Point s = window.frame.clientToScreen({x, y});
        return std::to_string(s.x) + " " + std::to_string(s.y);
    };
    const auto pump = [&] { uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2); };
    const int32_t x0 = key.left + 2, y = key.top + key.height() / 2;
    ASSERT_EQ(run("xdotool mousemove " + screen(x0, y) + " mousedown 1").exitCode, 0);
    pump();
    for (int32_t step = 1; step <= 3; ++step) {
        run("xdotool mousemove " + screen(x0 + step * keyWidth, y));
        pump();
    }
    EXPECT_EQ(program->zone(0)->rootKey, 63) << "the root follows the held pointer";
    run("xdotool mouseup 1");
    settle(window.manager, window.frame);
    EXPECT_EQ(program->zone(0)->rootKey, 63);
    keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), "map_editor_root_drag.png");
    window.manager.setEngine(nullptr);
}

// With "Select Zone via Midi" on, a note held on the MIDI keyboard selects
// the zone under it, and the wave editor beside the map follows that zone
// as it follows a click: its sample name is the new zone's, not the one
// shown before (map_editor_midi_select.png).
TEST_F(X11MapEditorTest, AZoneSelectedByPlayingIsTheOneTheWaveEditorShows)
{
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Midi Select");
    const std::filesystem::path low = temp.path() / "low_tone.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + low.string() + "' synth 0.08 sine 220").exitCode, 0);
    recipe.zones.push_back({low});
    recipe.zones[0].lowKey = 60;
    recipe.zones[0].highKey = 64;
    recipe.zones[1].lowKey = 40;
    recipe.zones[1].highKey = 50;
    BProgram* program = twoZoneInstrument(engine, recipe);
    ASSERT_NE(program, nullptr);
    program->storedEditor.editorsOpen[1] = true;
    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    MapEditorModule* panel = shownMapEditor(*view);
    ASSERT_NE(panel, nullptr);
    auto* waveHost =
        dynamic_cast<InstEditSubFormCtrl*>(static_cast<QV::QGL::Form*>(view)->findControl(InstEdit::kWaveEditor));
    ASSERT_NE(waveHost, nullptr);
    auto* wavePanel = dynamic_cast<SampleEditorModule*>(waveHost->panel());
    ASSERT_NE(wavePanel, nullptr);
    QV::QGL::LabelControl* name = wavePanel->labelAt(SampleEditorModule::kSampleNameLabel);
    ASSERT_NE(name, nullptr);
    panel->refresh();
    wavePanel->refresh();
    settle(window.manager, window.frame);
    ASSERT_EQ(name->text(), "low_tone.wav") << "the current zone's sample";

    QV::QGL::SwitchControl* via = panel->switchAt(MapEditorModule::kSelectViaMidiSwitch);
    ASSERT_NE(via, nullptr);
    via->setValue(1);
    panel->onControlEvent(MapEditorModule::kSelectViaMidiSwitch, QV::QGL::kValueChangedEvent, 0);
    program->setHeldNote(0, 62, 100);
    panel->handleEvent(QV::UIA::kTimerTickEvent, 0);
    settle(window.manager, window.frame);
    ASSERT_EQ(program->editor.masterZoneIdx, 0) << "the zone under the played key";
    EXPECT_EQ(name->text(), "tone.wav") << "the wave editor shows the zone picked by playing";
    keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), "map_editor_midi_select.png");
    program->setHeldNote(0, 0, 0);
    window.manager.setEngine(nullptr);
}

// The main keyboard's '+' (Shift and '=' on a US layout) and '-' pressed
// over the map zoom it in and out as the keypad's do: the zone's drawn
// rectangle widens with the keys (map_editor_plus_zoom.png).
TEST_F(X11MapEditorTest, PlusAndMinusOnTheMainKeyboardZoomTheMap)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = oneZoneInstrument(engine, "Plus Zoom", 12, 16, 14);
    ASSERT_NE(program, nullptr);
    RackWindow window(engine);
    MapEditorModule* panel = nullptr;
    ZoneMapForm* form = nullptr;
    ASSERT_NO_FATAL_FAILURE(openZoneMap(window, panel, form));
    ZoneMap* map = form->zoneMap();
    ASSERT_NE(map, nullptr);
    settle(window.manager, window.frame);
    ASSERT_EQ(form->horizontalZoom(), 1);

    const auto inWindow = [&] {
        const QV::GP::Rect r = map->zoneRect(0);
        const QV::QGL::PanePoint offset = form->scrollOffset();
        const int32_t dx = map->rect().left + offset.x, dy = map->rect().top + offset.y;
        return form->toWindow(QV::GP::Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy});
    };
    const auto screen = [&](int32_t x, int32_t y) {
        const QV::UIA::Point s = window.frame.clientToScreen({x, y});
        return std::to_string(s.x) + " " + std::to_string(s.y);
    };
    const QV::GP::Rect before = inWindow();
    ASSERT_FALSE(before.isEmpty());
    const int32_t y = (before.top + before.bottom) / 2;
    // A click on the zone gives the map the keys.
    ASSERT_EQ(run("xdotool mousemove " + screen((before.left + before.right) / 2, y) + " click 1").exitCode, 0);
    settle(window.manager, window.frame);
    ASSERT_TRUE(program->zone(0)->editorState.selected);

    ASSERT_EQ(run("xdotool key plus").exitCode, 0);
    settle(window.manager, window.frame);
    EXPECT_EQ(form->horizontalZoom(), 2) << "'+' zooms in";
    const QV::GP::Rect after = inWindow();
    ASSERT_GT(after.width(), before.width());
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    // The zone now reaches past where it ended: its fill there, the map's
    // own colour a key beyond it.
    const QV::UIA::Point inside{after.right - 3, y};
    const QV::UIA::Point beyond{after.right + map->keyWidth() / 2 + 1, y};
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(window.manager, window.frame, [&] { return inside; },
                                           window.frame.backBuffer().at(inside.x, inside.y)));
    EXPECT_NE(screenPixel(id, inside), screenPixel(id, beyond)) << "the zone drawn over its wider keys";
    keepScreenshot(id, "map_editor_plus_zoom.png");

    ASSERT_EQ(run("xdotool key minus").exitCode, 0);
    settle(window.manager, window.frame);
    EXPECT_EQ(form->horizontalZoom(), 1) << "'-' zooms out";
    window.manager.setEngine(nullptr);
}

// A zone dragged past the map's visible right edge at the widest zoom
// scrolls the map with it, so it can be moved to keys that were out of
// view and stays in sight (map_editor_drag_scroll.png).
TEST_F(X11MapEditorTest, AZoneDraggedPastTheVisibleEdgeScrollsTheMapWithIt)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = oneZoneInstrument(engine, "Drag Scroll", 12, 16, 14);
    ASSERT_NE(program, nullptr);
    program->zone(0)->editorState.selected = true;
    RackWindow window(engine);
    MapEditorModule* panel = nullptr;
    ZoneMapForm* form = nullptr;
    ASSERT_NO_FATAL_FAILURE(openZoneMap(window, panel, form));
    ZoneMap* map = form->zoneMap();
    ASSERT_NE(map, nullptr);
    while (form->horizontalZoom() < ZoneMapForm::kMaxZoom)
        ASSERT_TRUE(form->zoomHorizontally(1));
    form->scrollTo({0, form->scrollOffset().y});
    settle(window.manager, window.frame);
    ASSERT_EQ(form->scrollOffset().x, 0);

    const auto inWindow = [&](const QV::GP::Rect& r) {
        const QV::QGL::PanePoint offset = form->scrollOffset();
        const int32_t dx = map->rect().left + offset.x, dy = map->rect().top + offset.y;
        return form->toWindow(QV::GP::Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy});
    };
    const auto screen = [&](int32_t x, int32_t y) {
        const QV::UIA::Point s = window.frame.clientToScreen({x, y});
        return std::to_string(s.x) + " " + std::to_string(s.y);
    };
    const auto pump = [&] { uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2); };
    const QV::GP::Rect view = form->toWindow(form->clientRect());
    const QV::GP::Rect start = inWindow(map->zoneRect(0));
    ASSERT_GT(start.left, view.left);
    ASSERT_LT(start.right, view.right);
    const int32_t keyWidth = map->keyWidth();
    ASSERT_GT(keyWidth, 0);
    const int32_t x0 = (start.left + start.right) / 2, y = (start.top + start.bottom) / 2;
    // The most the drag could reach without scrolling: the pointer held at
    // the visible edge.
    const int32_t unscrolledLow = 12 + (view.right - x0) / keyWidth;

    ASSERT_EQ(run("xdotool mousemove " + screen(x0, y) + " mousedown 1").exitCode, 0);
    pump();
    run("xdotool mousemove " + screen(view.right - 4, y));
    pump();
    for (int32_t step = 0; step < 8; ++step) {
        run("xdotool mousemove " + screen(view.right + 10 + step % 2, y));
        pump();
    }
    run("xdotool mouseup 1");
    settle(window.manager, window.frame);
    EXPECT_LT(form->scrollOffset().x, 0) << "the map scrolled with the dragged zone";
    const BZone* zone = program->zone(0);
    EXPECT_GT(zone->lowKey, unscrolledLow) << "the zone went on past the keys first in view";
    EXPECT_EQ(zone->highKey - zone->lowKey, 4) << "the zone kept its width";

    // Drawn where its keys now are, in sight; the map's own colour where it
    // was.
    QV::GP::Rect shown = inWindow(map->zoneRect(0));
    shown.intersect(view);
    ASSERT_GT(shown.width(), 2) << "the zone stays in view";
    const QV::UIA::Point inside{(shown.left + shown.right) / 2, y};
    const QV::UIA::Point left{view.left + keyWidth / 2 + 1, y};
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(window.manager, window.frame, [&] { return inside; },
                                           window.frame.backBuffer().at(inside.x, inside.y)));
    EXPECT_NE(screenPixel(id, inside), screenPixel(id, left)) << "the zone's fill over the map";
    keepScreenshot(id, "map_editor_drag_scroll.png");
    window.manager.setEngine(nullptr);
}

} // namespace
