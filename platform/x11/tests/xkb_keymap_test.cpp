#include "platform/x11/xkb_keymap.h"

#include "platform/window/virtual_keys.h"

#include <gtest/gtest.h>

namespace {

namespace pw = platform::window;
using platform::x11::XkbKeymap;

std::unique_ptr<XkbKeymap> keymap(const char* layout)
{
    return XkbKeymap::fromNames("evdev", "pc105", layout);
}

TEST(XkbKeymap, PositionsAgreeWithTheEvdevCodesOfTheKeyboardData)
{
    auto us = keymap("us");
    if (!us)
        GTEST_SKIP() << "the xkb keyboard data (xkb-data) is missing";
    // Under the evdev rules a key's code is its Linux input code + 8, and
    // for the keys a PC keyboard sends without a prefix that input code is
    // the set-1 scan code itself (Pause is sent as a sequence of its own).
    int checked = 0;
    for (uint32_t keycode = 8; keycode < 256; ++keycode) {
        const auto position = us->positionOf(keycode, true);
        if (!position || position->extended || position->virtualKey == pw::VK_PAUSE)
            continue;
        EXPECT_EQ(position->scanCode, keycode - 8) << "xkb key code " << keycode;
        ++checked;
    }
    EXPECT_GE(checked, 80);
}

TEST(XkbKeymap, KeypadKeysReportTheirNavigationMeaningWithoutNumLock)
{
    auto us = keymap("us");
    if (!us)
        GTEST_SKIP() << "the xkb keyboard data (xkb-data) is missing";
    const uint32_t kp7 = us->keycodeOf("KP7");
    ASSERT_EQ(kp7, 71u + 8);
    EXPECT_EQ(us->positionOf(kp7, true)->virtualKey, pw::VK_NUMPAD0 + 7);
    EXPECT_EQ(us->positionOf(kp7, false)->virtualKey, pw::VK_HOME);
    EXPECT_FALSE(us->positionOf(kp7, false)->extended);
    const uint32_t home = us->keycodeOf("HOME");
    EXPECT_EQ(us->positionOf(home, false)->virtualKey, pw::VK_HOME);
    EXPECT_TRUE(us->positionOf(home, false)->extended);
    EXPECT_EQ(us->keycodeOf("NOSUCHKEY"), 0u);
    EXPECT_FALSE(us->positionOf(1, true).has_value());
}

TEST(XkbKeymap, CharactersComeFromTheFirstLevelOfTheLayout)
{
    auto de = keymap("de");
    if (!de)
        GTEST_SKIP() << "the xkb keyboard data (xkb-data) is missing";
    struct Case {
        uint32_t virtualKey;
        uint32_t scanCode;
        char32_t character; // 0: types nothing
    };
    const Case cases[] = {
        {'Y', 0x15, U'z'},
        {'Z', 0x2C, U'y'},
        {pw::VK_OEM_1, 0x27, U'\u00F6'},
        {'1', 0x02, U'1'},
        {pw::VK_SHIFT, 0x2A, 0},
        {pw::VK_F1, 0x3B, 0},
        {pw::VK_OEM_3, 0x29, 0}, // a dead circumflex
        {'A', 0, U'a'},          // found by the virtual key alone
    };
    for (const Case& c : cases) {
        char32_t out[4] = {};
        const int count = de->toUnicode(c.virtualKey, c.scanCode, out, 4);
        EXPECT_EQ(count, c.character ? 1 : 0) << std::hex << c.virtualKey;
        EXPECT_EQ(out[0], c.character) << std::hex << c.virtualKey;
    }
    EXPECT_EQ(de->scanCodeOf('Q'), 0x10u);
    EXPECT_EQ(de->scanCodeOf(pw::VK_HOME), 0x47u);
    EXPECT_EQ(de->scanCodeOf(0xFF), 0u);
    de->setLayoutIndex(5); // a group the keymap lacks types group 0
    char32_t out[1] = {};
    EXPECT_EQ(de->toUnicode('Y', 0x15, out, 1), 1);
    EXPECT_EQ(out[0], U'z');
}

TEST(XkbKeymap, AnUnknownLayoutGivesNoKeymap)
{
    if (!keymap("us"))
        GTEST_SKIP() << "the xkb keyboard data (xkb-data) is missing";
    EXPECT_EQ(keymap("no-such-layout"), nullptr);
}

} // namespace
