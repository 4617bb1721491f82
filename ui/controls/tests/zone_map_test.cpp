// The zone map on a real instrument built from sox tones: selection and
// drags by the mouse through the panel's form, the drop of sample files as
// new zones, the notices, and the pixels of the picture it paints.
#include "mapping_views_support.h"

#include "ui/controls/mapping_edit_ops.h"

#include "engine/model/engine.h"
#include "engine/services/slot_setters.h"

#include "ui/window/key_codes.h"
#include "ui/window/picture.h"

#include <gtest/gtest.h>

namespace {

using mappingtest::MappingViewsTest;
using QV::UIA::kMouseDoubleClick;
using QV::UIA::kMousePress;
using QV::UIA::kMouseRelease;
constexpr int32_t kMapButton = 1;
constexpr int32_t kMapCtrl = QV::UIA::KeyCode::ModCtrl;

// The engine's own operations, noting for each zone added from a file
// whether the whole-engine lock was already held around it.
class LockWatchingOps final : public MappingEditOps {
public:
    std::vector<int32_t> locksAtAdd; // the engine's lock levels at each add
    int32_t locksTaken = 0;

    void deselectAllZones(BEngine& e, int32_t a) override { real().deselectAllZones(e, a); }
    void selectAllZones(BEngine& e, int32_t a) override { real().selectAllZones(e, a); }
    void selectOnlyZone(BEngine& e, int32_t a, int32_t z) override { real().selectOnlyZone(e, a, z); }
    void toggleZoneSelection(BEngine& e, int32_t a, int32_t z) override { real().toggleZoneSelection(e, a, z); }
    void setZoneMapValue(BEngine& e, int32_t a, int32_t z, int32_t kind, int32_t v) override
    {
        real().setZoneMapValue(e, a, z, kind, v);
    }
    void autoCrossfadeZone(BEngine& e, int32_t a, int32_t z, int32_t axis) override
    {
        real().autoCrossfadeZone(e, a, z, axis);
    }
    void removeZoneFades(BEngine& e, int32_t a, int32_t z, int32_t axis) override
    {
        real().removeZoneFades(e, a, z, axis);
    }
    void refreshInstrument(BEngine& e, int32_t a) override { real().refreshInstrument(e, a); }
    void instrumentChanged(BEngine& e, int32_t a, int32_t kind, int32_t x, int32_t y) override
    {
        real().instrumentChanged(e, a, kind, x, y);
    }
    bool isSlicedLoopFile(const BPath& path) override { return real().isSlicedLoopFile(path); }
    int32_t addSampleZone(BEngine& e, int32_t a, const BPath& path, int32_t group) override
    {
        locksAtAdd.push_back(e.lockCount());
        return real().addSampleZone(e, a, path, group);
    }
    int32_t addSlicedLoopZone(BEngine& e, int32_t a, const BPath& path) override
    {
        locksAtAdd.push_back(e.lockCount());
        return real().addSlicedLoopZone(e, a, path);
    }
    int32_t mapSlicesToZones(BEngine& e, int32_t a, int32_t z, float fadeMs,
                             const std::vector<SliceRectangle>& rectangles) override
    {
        return real().mapSlicesToZones(e, a, z, fadeMs, rectangles);
    }
    int32_t addGroup(BEngine& e, int32_t a, int32_t t) override { return real().addGroup(e, a, t); }
    void setGroupName(BEngine& e, int32_t a, int32_t g, const std::string& n) override
    {
        real().setGroupName(e, a, g, n);
    }
    bool removeEmptyGroup(BEngine& e, int32_t a, int32_t g) override { return real().removeEmptyGroup(e, a, g); }
    int32_t moveZoneToGroup(BEngine& e, int32_t a, int32_t z, int32_t g) override
    {
        return real().moveZoneToGroup(e, a, z, g);
    }
    void copySelectedZones(BEngine& e, int32_t a) override { real().copySelectedZones(e, a); }
    void deleteSelectedZones(BEngine& e, int32_t a) override { real().deleteSelectedZones(e, a); }
    int32_t pasteZones(BEngine& e, int32_t a, int32_t g) override { return real().pasteZones(e, a, g); }
    bool exchangeZoneSample(BEngine& e, int32_t a) override { return real().exchangeZoneSample(e, a); }
    void copySelectedGroups(BEngine& e, int32_t a) override { real().copySelectedGroups(e, a); }
    void deleteSelectedGroups(BEngine& e, int32_t a) override { real().deleteSelectedGroups(e, a); }
    void purgeEmptyGroups(BEngine& e, int32_t a) override { real().purgeEmptyGroups(e, a); }
    int32_t pasteGroups(BEngine& e, int32_t a, bool withSamples) override
    {
        return real().pasteGroups(e, a, withSamples);
    }
    bool hasFlaggedSamples(BEngine& e, int32_t a, int32_t g) override { return real().hasFlaggedSamples(e, a, g); }
    bool groupUsesCompressedSamples(BEngine& e, int32_t a, int32_t g) override
    {
        return real().groupUsesCompressedSamples(e, a, g);
    }
    int32_t saveGroup(BEngine& e, int32_t a, int32_t g, const BPath& path, const BPath& folder, int32_t mode,
                      bool absolutePaths, bool compress) override
    {
        return real().saveGroup(e, a, g, path, folder, mode, absolutePaths, compress);
    }
    int32_t loadGroupFile(BEngine& e, int32_t a, int32_t g, const BPath& path) override
    {
        return real().loadGroupFile(e, a, g, path);
    }
    void lockEngine(BEngine& e) override
    {
        ++locksTaken;
        real().lockEngine(e);
    }
    void releaseEngine(BEngine& e) override { real().releaseEngine(e); }
    bool copySoundingNotes(BEngine& e, int32_t a, HeldNotes& out) override
    {
        return real().copySoundingNotes(e, a, out);
    }

private:
    static MappingEditOps& real() { return engineMappingEditOps(); }
};

class ZoneMapTest : public MappingViewsTest {
protected:
    // A press, moves to each point and a release, Ctrl held or not.
    void drag(int32_t x, int32_t y, std::initializer_list<std::pair<int32_t, int32_t>> to, int32_t modifiers = 0)
    {
        press(x, y, kMapButton, kMousePress, modifiers);
        std::pair<int32_t, int32_t> last{x, y};
        for (const auto& point : to) {
            moveTo(point.first, point.second, modifiers);
            last = point;
        }
        press(last.first, last.second, kMapButton, kMouseRelease, modifiers);
    }
    int32_t value(int32_t zoneIndex, int32_t kind) { return engine->zoneMapValue(0, zoneIndex, kind); }
    // The map painted alone, on its field, into a transparent picture of the
    // panel's size.
    std::unique_ptr<QV::UIA::Picture> paint(ZoneMap& map)
    {
        auto picture = std::make_unique<QV::UIA::Picture>();
        EXPECT_TRUE(picture->resize(300, 160, true));
        picture->fill(0);
        map.draw(*picture);
        return picture;
    }
};

TEST_F(ZoneMapTest, ASelectionDraggedAgainstEitherEndStopsTogetherAndVelocitiesStayAboveZero)
{
    ASSERT_NE(build({{10, 20, 1, 127}, {30, 40, 1, 127}, {60, 70, 20, 60}}), nullptr);
    ZoneMap& map = addMap();
    engine->selectOnlyZone(0, 0);
    engine->toggleZoneSelection(0, 1);
    program->editor.masterZoneIdx = 0;
    // Zone 0's body (keys 10 .. 20 are x 20 .. 42), 50 keys to the left:
    // it stops at key 0 and zone 1 keeps its 20 keys' distance.
    drag(31, 60, {{-69, 60}});
    EXPECT_FALSE(map.dragging());
    std::vector<int32_t> kinds;
    for (const ZoneMapNotice& n : notices.notices)
        kinds.push_back(n.kind);
    EXPECT_EQ(kinds, (std::vector<int32_t>{ZoneMapNotice::kSelection, ZoneMapNotice::kDragging,
                                           ZoneMapNotice::kDragEnded}));
    EXPECT_EQ(value(0, kMapLowKey), 0);
    EXPECT_EQ(value(0, kMapHighKey), 10);
    EXPECT_EQ(value(1, kMapLowKey), 20);
    EXPECT_EQ(value(1, kMapHighKey), 30);
    // And far to the right: zone 1 stops at 127.
    drag(11, 60, {{100, 60}, {311, 60}});
    EXPECT_EQ(value(1, kMapHighKey), 127);
    EXPECT_EQ(value(1, kMapLowKey), 117);
    EXPECT_EQ(value(0, kMapLowKey), 97);
    EXPECT_EQ(value(2, kMapLowKey), 60) << "an unselected zone stays";

    // Zone 2 (velocities 20 .. 60: rows 67 .. 107) dragged 100 rows down.
    press(130, 90, kMapButton, kMousePress);
    press(130, 90, kMapButton, kMouseRelease);
    ASSERT_TRUE(zone(2).editorState.selected);
    ASSERT_FALSE(zone(0).editorState.selected) << "a plain click selects the zone alone";
    drag(130, 90, {{130, 190}});
    EXPECT_EQ(value(2, kMapLowVelocity), 1);
    EXPECT_EQ(value(2, kMapHighVelocity), 41);
}

TEST_F(ZoneMapTest, AZoneDragWhoseMouseIsTakenEndsAsItsReleaseWouldWithTheInstrumentChanged)
{
    // A menu or a dialog taking the mouse mid-drag: the zone stays where it
    // was dragged, the drag's end is told and the instrument marked changed
    // as at a release, and the pointer passing over the map later moves no
    // zone.
    ASSERT_NE(build({{10, 20, 1, 127}, {30, 40, 1, 127}}), nullptr);
    ZoneMap& map = addMap();
    engine->selectOnlyZone(0, 0);
    program->editor.masterZoneIdx = 0;
    engine->setInstrumentChanged(0, false, false);
    press(31, 60, kMapButton, kMousePress);
    moveTo(51, 60);
    ASSERT_TRUE(map.dragging());
    ASSERT_EQ(value(0, kMapLowKey), 20);
    notices.notices.clear();
    manager->handleEvent(QV::UIA::kCaptureLostEvent, 0);
    EXPECT_FALSE(map.dragging());
    ASSERT_FALSE(notices.notices.empty());
    EXPECT_EQ(notices.notices.back().kind, ZoneMapNotice::kDragEnded);
    EXPECT_TRUE(program->unsavedChanges);
    moveTo(91, 60);
    EXPECT_EQ(value(0, kMapLowKey), 20);
}

TEST_F(ZoneMapTest, CtrlGrabsTheFadeLinesAndANarrowCurrentZoneIsAllFade)
{
    ASSERT_NE(build({{40, 60, 1, 127}, {70, 72, 1, 127}}), nullptr);
    ZoneMap& map = addMap();
    engine->selectOnlyZone(0, 0);
    engine->setZoneMapValue(0, 0, kMapLowKeyFade, 3, false);
    // The low-key fade line lies 3 key widths inside the left edge (x 80).
    EXPECT_EQ(map.handleAt(86, 60, true), kZoneHandleLowKeyFade);
    EXPECT_EQ(map.handleAt(80, 60, false), kZoneHandleLeft);
    EXPECT_NE(map.handleAt(80, 60, true), kZoneHandleLeft);
    drag(86, 60, {{90, 60}}, kMapCtrl);
    EXPECT_EQ(value(0, kMapLowKeyFade), 5);
    EXPECT_EQ(value(0, kMapLowKey), 40) << "the edge stays";

    // The cursors over the current zone: edges, fade lines, and the move
    // of a whole zone.
    const struct {
        int32_t x, y, modifiers, cursor;
    } cursors[] = {{81, 60, 0, 5}, {100, 1, 0, 4}, {87, 60, kMapCtrl, 8}, {100, 60, 0, 1}};
    for (const auto& c : cursors) {
        moveTo(c.x, c.y, c.modifiers);
        EXPECT_EQ(map.cursorKind(), c.cursor) << c.x << ", " << c.y;
    }
    press(100, 60, kMapButton, kMousePress);
    moveTo(104, 60);
    EXPECT_EQ(map.cursorKind(), 6);
    press(104, 60, kMapButton, kMouseRelease);
    EXPECT_EQ(map.cursorKind(), 1);

    // Zone 1 is 6 pixels wide: with Ctrl every press grabs a key fade.
    engine->selectOnlyZone(0, 1);
    for (const auto& [x, y] : {std::pair{141, 60}, std::pair{0, 0}, std::pair{250, 120}}) {
        const int32_t handle = map.handleAt(x, y, true);
        EXPECT_TRUE(handle == kZoneHandleLowKeyFade || handle == kZoneHandleHighKeyFade) << x << ", " << y;
    }
}

TEST_F(ZoneMapTest, BelowOneHundredTwentyEightPixelsTheKeysHaveNoWidthAndDragsMoveNoKey)
{
    ASSERT_NE(build({{10, 20, 1, 127}}), nullptr);
    ZoneMap& map = addMap(100, 128);
    EXPECT_EQ(map.keyWidth(), 0);
    engine->selectOnlyZone(0, 0);
    ASSERT_NE(map.handleAt(2, 60, false), kZoneHandleNone);
    drag(2, 60, {{60, 60}, {95, 60}});
    EXPECT_EQ(value(0, kMapLowKey), 10);
    EXPECT_EQ(value(0, kMapHighKey), 20);
}

TEST_F(ZoneMapTest, ACollapsedGroupHasNoRowsInTheListView)
{
    ASSERT_NE(build({{10, 20, 1, 127}, {30, 40, 1, 127}}), nullptr);
    ASSERT_EQ(engine->addGroup(0, -1, false), 1);
    ASSERT_GE(engine->moveZoneToGroup(0, 1, 1), 0);
    ASSERT_EQ(zone(1).groupIndex, 1);
    engine->refreshInstrument(0);
    ZoneMap& map = addMap(256, 140);
    map.setRowHeight(ZoneMap::kListRowHeight);
    // Rows (13 pixels apart): group 0, zone 0, group 1, zone 1.
    EXPECT_EQ(map.zoneAt(30, 13 + 5), 0);
    EXPECT_EQ(map.zoneAt(70, 39 + 5), 1);
    EXPECT_EQ(map.listHeight(), 4 * 13);
    program->group(0)->zonesVisibleInMapListView = false;
    EXPECT_EQ(map.zoneAt(30, 13 + 5), -1) << "zone 0 has no row";
    EXPECT_EQ(map.zoneAt(70, 26 + 5), 1) << "zone 1 moved up a row";
    EXPECT_TRUE(map.zoneRect(0).isEmpty());
    EXPECT_EQ(map.listHeight(), 3 * 13);
}

TEST_F(ZoneMapTest, DroppedSamplesBecomeZonesWhereThePreviewShowedThem)
{
    ASSERT_NE(build({{10, 20, 1, 127}}), nullptr);
    ZoneMap& map = addMap();
    const BPath tonePath = diskPath(tone);
    // One sample at the map's top in mode 0: every key, root 60.
    map.showDropPreview(100, 1.0f, 1, false);
    ASSERT_EQ(map.dropPreview(), (std::vector<ZoneMapDropRect>{{0, 0, 127, 127}}));
    map.dropFiles({tonePath}, 0);
    ASSERT_EQ(program->zoneCount(), 2);
    EXPECT_EQ(value(1, kMapLowKey), 0);
    EXPECT_EQ(value(1, kMapHighKey), 127);
    EXPECT_EQ(value(1, kMapRootKey), 60);
    ASSERT_FALSE(notices.notices.empty());
    EXPECT_EQ(notices.notices.back().kind, ZoneMapNotice::kFilesMapped);

    // Two files over a preview of one: nothing.
    map.dropFiles({tonePath, tonePath}, 0);
    EXPECT_EQ(program->zoneCount(), 2);

    // Four below the map: velocity layers on key 60, the first path lowest;
    // the file the engine refuses is skipped and the others mapped.
    const auto others = {temp.path() / "b.wav", temp.path() / "c.wav"};
    for (const auto& p : others)
        ASSERT_TRUE(writeTone(p));
    zt::writeFile(temp.path() / "noise.wav", std::string("RIFF but not really"));
    map.showDropPreview(120, 0.0f, 4, true);
    ASSERT_EQ(map.dropPreview().size(), 4u);
    map.dropFiles({tonePath, diskPath(temp.path() / "b.wav"), diskPath(temp.path() / "noise.wav"),
                   diskPath(temp.path() / "c.wav")},
                  0);
    ASSERT_EQ(program->zoneCount(), 5);
    int32_t lastHigh = 0;
    for (int32_t z = 2; z < 5; ++z) {
        EXPECT_EQ(value(z, kMapLowKey), 60) << z;
        EXPECT_EQ(value(z, kMapHighKey), 60) << z;
        EXPECT_GE(value(z, kMapLowVelocity), 1) << z;
        EXPECT_GT(value(z, kMapHighVelocity), lastHigh) << "layers rise with the paths: " << z;
        lastHigh = value(z, kMapHighVelocity);
    }
    EXPECT_EQ(value(2, kMapHighVelocity), 31) << "the first path has the lowest layer";
    EXPECT_EQ(value(4, kMapHighVelocity), 127);
    // The key highlight is cleared with (-1, 0, 0, 0).
    map.showDropPreview(-1, 0.0f, 0, false);
    EXPECT_TRUE(map.dropPreview().empty());
}

TEST_F(ZoneMapTest, ADropOfManyFilesLocksTheEngineOnceForAllOfThem)
{
    // Each lock with the audio running waits for the device to fade its
    // voices: a lock per file held a drop of a hundred files up for
    // seconds and faded the sound a hundred times.
    ASSERT_NE(build({{10, 20, 1, 127}}), nullptr);
    ZoneMap& map = addMap();
    LockWatchingOps ops;
    map.setEditOps(&ops);
    constexpr int32_t kFiles = 24;
    map.showDropPreview(0, 0.0f, kFiles, true);
    ASSERT_EQ(map.dropPreview().size(), size_t(kFiles));
    map.dropFiles(std::vector<BPath>(kFiles, diskPath(tone)), 0);
    EXPECT_EQ(program->zoneCount(), 1 + kFiles);
    EXPECT_EQ(ops.locksTaken, 1);
    ASSERT_EQ(ops.locksAtAdd.size(), size_t(kFiles));
    for (int32_t held : ops.locksAtAdd)
        EXPECT_EQ(held, 1) << "every file added under the drop's one lock";
    EXPECT_EQ(engine->lockCount(), 0) << "and the lock given back";
    map.setEditOps(nullptr);
}

TEST_F(ZoneMapTest, SamplesDroppedOnANewInstrumentGetAGroupOfTheirOwn)
{
    // "New instrument" without a default file: an instrument with no group.
    ASSERT_TRUE(engine->createDefaultInstrument(0));
    program = engine->rack().program(0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->groupCount(), 0);
    ZoneMap& map = addMap();
    map.showDropPreview(100, 0.5f, 2, false);
    ASSERT_EQ(map.dropPreview().size(), 2u);
    map.dropFiles({diskPath(tone), diskPath(tone)}, program->editor.activeGroupIdx);
    ASSERT_EQ(program->groupCount(), 1);
    EXPECT_EQ(program->group(0)->name, "default group") << "a group holding zones is not named empty";
    ASSERT_EQ(program->zoneCount(), 2);
    for (int32_t z = 0; z < 2; ++z) {
        EXPECT_EQ(zone(z).groupIndex, 0) << z;
        EXPECT_NE(zone(z).sample, nullptr) << z;
    }
    // At x 100 (key 50) half way up: seven keys each, side by side.
    EXPECT_EQ(value(0, kMapLowKey), 50);
    EXPECT_EQ(value(0, kMapHighKey), 56);
    EXPECT_EQ(value(1, kMapLowKey), 57);
    EXPECT_EQ(notices.notices.back().kind, ZoneMapNotice::kFilesMapped);
}

TEST_F(ZoneMapTest, ABandSelectsTheZonesItTouchesAndReportsEachMove)
{
    ASSERT_NE(build({{10, 20, 1, 127}, {30, 40, 1, 127}, {60, 70, 1, 30}}), nullptr);
    ZoneMap& map = addMap();
    // From an empty place right of every zone, over zone 1 and on into 0.
    press(200, 10, kMapButton, kMousePress);
    EXPECT_TRUE(map.banding());
    moveTo(70, 40);
    EXPECT_FALSE(zone(0).editorState.selected);
    EXPECT_TRUE(zone(1).editorState.selected);
    EXPECT_FALSE(zone(2).editorState.selected) << "its velocities lie below the band";
    moveTo(30, 40);
    EXPECT_TRUE(zone(0).editorState.selected);
    EXPECT_EQ(program->editor.masterZoneIdx, 0) << "the zone under the pointer";
    press(30, 40, kMapButton, kMouseRelease);
    EXPECT_FALSE(map.banding());
    int32_t bandMoves = 0;
    for (const ZoneMapNotice& n : notices.notices)
        bandMoves += n.kind == ZoneMapNotice::kBanding ? 1 : 0;
    EXPECT_EQ(bandMoves, 2);
}

TEST_F(ZoneMapTest, APlainDoubleClickOpensTheZoneTwoTicksLaterWithNoDragLeft)
{
    ASSERT_NE(build({{10, 20, 1, 127}}), nullptr);
    ZoneMap& map = addMap();
    press(31, 60, kMapButton, kMousePress);
    press(31, 60, kMapButton, kMouseRelease);
    press(31, 60, kMapButton, kMouseDoubleClick);
    press(31, 60, kMapButton, kMouseRelease);
    EXPECT_FALSE(map.dragging());
    std::vector<int32_t> kinds;
    for (const ZoneMapNotice& n : notices.notices)
        kinds.push_back(n.kind);
    EXPECT_EQ(kinds, (std::vector<int32_t>{1, 3, 1}));
    map.handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(notices.notices.size(), 3u) << "not after one tick";
    map.handleEvent(QV::QGL::kTimerTickEvent, 0);
    ASSERT_EQ(notices.notices.size(), 4u);
    EXPECT_EQ(notices.notices.back().kind, ZoneMapNotice::kOpened);
    EXPECT_EQ(program->editor.masterZoneIdx, 0);
}

TEST_F(ZoneMapTest, ThePictureShowsStatesGridAndSoundingNotes)
{
    ASSERT_NE(build({{10, 20, 1, 127}, {30, 40, 1, 100}, {60, 70, 1, 50}}), nullptr);
    ZoneMap& map = addMap();
    engine->selectOnlyZone(0, 1);
    engine->toggleZoneSelection(0, 2);
    program->editor.masterZoneIdx = 1;
    // Sounding notes: (60, 100), then the end of the table.
    program->setHeldNote(0, 60, 100);
    program->setHeldNote(1, 0, 0);
    map.pollPlayingNotes();
    EXPECT_EQ(program->notesWatched.load(), 1);
    const auto picture = paint(map);
    // Zone 2 selected (keys 60 .. 70: x 120 .. 142, velocity 50 at row 77),
    // zone 1 current (velocity 100 at row 27): the first pixel of the top
    // border line.
    EXPECT_EQ(picture->at(121, 77), ZoneMap::kSelectedBorder);
    EXPECT_EQ(picture->at(61, 27), ZoneMap::kCurrentBorder);
    EXPECT_EQ(picture->at(21, 0), ZoneMap::kLoadedBorder) << "zone 0 unselected";
    // The strong grid line of key 48 (x 96), where no zone lies, over the
    // map's field (x 97 lies between two key lines).
    const uint32_t field = picture->at(97, 100);
    EXPECT_EQ(field >> 24, 0xFFu) << "the field is opaque";
    EXPECT_EQ(picture->at(96, 100), QV::UIA::compositeOver(ZoneMap::kStrongGridColour, field));
    EXPECT_EQ(picture->at(98, 100), QV::UIA::compositeOver(ZoneMap::kGridColour, field));
    // The note at key 60 (x 120 .. 121), velocity 100 (row 128 - 100).
    EXPECT_EQ(picture->at(120, 28), ZoneMap::kNoteColour);
    EXPECT_EQ(picture->at(121, 28), ZoneMap::kNoteColour);

    // No instrument: nothing drawn.
    address = 5;
    const auto empty = paint(map);
    for (const auto& [x, y] : {std::pair{96, 100}, std::pair{121, 77}, std::pair{120, 28}})
        EXPECT_EQ(empty->at(x, y), 0u);
}

} // namespace
