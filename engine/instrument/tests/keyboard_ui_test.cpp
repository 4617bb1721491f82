#include "engine/instrument/keyboard_ui.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyboardUI, ColoursFollowExplicitValuesThenMarks)
{
    BKeyboardUI keys;
    EXPECT_EQ(keys.keyColour(60), 20);
    EXPECT_EQ(keys.keyRecord(60)->keyType.load(), 1);
    keys.setKeyColour(60, 9);
    EXPECT_EQ(keys.keyColour(60), 9);
    keys.keyRecord(60)->marks = BKeyRecord::kMapped;
    keys.setKeyColour(60, 0);
    EXPECT_EQ(keys.keyColour(60), 19) << "0 restores the default of the marks";
    keys.keyRecord(60)->marks = BKeyRecord::kMapped | BKeyRecord::kKeySwitch;
    keys.setKeyColour(60, 0);
    EXPECT_EQ(keys.keyColour(60), 4);
    keys.reset();
    EXPECT_EQ(keys.keyColour(60), 20);
    EXPECT_EQ(keys.keyRecord(60)->explicitColour.load(), 0);

    for (int32_t key : {-1, 128}) {
        EXPECT_EQ(keys.keyRecord(key), nullptr) << key;
        EXPECT_EQ(keys.keyColour(key), 0) << key;
        keys.setKeyColour(key, 5);
        keys.setKeyPressed(key, 1);
        EXPECT_EQ(keys.keyPressed(key), 0) << key;
    }
}

TEST(KeyboardUI, PressedStatesNeedPressedSupport)
{
    BKeyboardUI keys;
    keys.setKeyPressed(60, 1);
    EXPECT_EQ(keys.keyRecord(60)->pressed.load(), 0) << "pressed support is off";

    keys.setPressedSupport(1);
    keys.setKeyPressed(60, 5);
    keys.setKeyPressed(60, 7);
    EXPECT_EQ(keys.keyPressed(60), 1);
    EXPECT_EQ(keys.keyRecord(60)->pressedChangeCount.load(), 1) << "only a change counts";
    keys.setKeyPressed(60, 0);
    EXPECT_EQ(keys.keyPressed(60), 0);
    EXPECT_EQ(keys.keyRecord(60)->pressedChangeCount.load(), 2);

    keys.setKeyPressed(61, 1);
    keys.setPressedSupport(2);
    EXPECT_EQ(keys.pressedSupport(), 1) << "modes other than 0 and 1 are ignored";
    EXPECT_EQ(keys.keyPressed(61), 1);
    keys.reset();
    EXPECT_EQ(keys.pressedSupport(), 1) << "a reset keeps pressed support";
    keys.setKeyPressed(61, 1);
    EXPECT_EQ(keys.clearPressed(), 1);
    EXPECT_EQ(keys.keyPressed(61), 0);
    EXPECT_EQ(keys.keyRecord(61)->pressedChangeCount.load(), 0);
    keys.setKeyPressed(62, 1);
    keys.setPressedSupport(0);
    EXPECT_EQ(keys.keyRecord(62)->pressed.load(), 0) << "switching support clears the states";
}

} // namespace
