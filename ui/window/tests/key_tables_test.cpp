#include "window_test_support.h"

#include "ui/window/key_codes.h"
#include "ui/window/key_tables.h"

#include "platform/window/virtual_keys.h"
#include "platform/x11/xkb_keymap.h"

namespace uia_test {
namespace {

using QV::UIA::KeyCode;

class KeyTablesTest : public WindowLayerTest {
protected:
    // Switches the back end to a keymap compiled from rule names and adapts
    // the tables to it, as a layout change does.
    bool useLayout(const char* layout)
    {
        keymap = platform::x11::XkbKeymap::fromNames("evdev", "pc105", layout);
        if (!keymap)
            return false;
        backend.setKeyboardLayout(keymap.get());
        QV::UIA::adaptKeyTablesToLayout();
        return true;
    }
    void TearDown() override
    {
        backend.setKeyboardLayout(nullptr);
        QV::UIA::adaptKeyTablesToLayout();
        WindowLayerTest::TearDown();
    }

    // The key code and scan key of releasing the key at an evdev code.
    std::pair<int32_t, int32_t> keyUp(uint32_t evdevCode, bool numLock)
    {
        const auto position = keymap->positionOf(evdevCode + 8, numLock);
        EXPECT_TRUE(position.has_value()) << evdevCode;
        if (!position)
            return {0, 0};
        int32_t scanKey = 0;
        const int32_t key = QV::UIA::translateKeyUp(
            position->virtualKey, pw::makeKeyLParam(position->scanCode, position->extended, true), &scanKey);
        return {key, scanKey};
    }

    std::unique_ptr<platform::x11::XkbKeymap> keymap;
};

TEST_F(KeyTablesTest, TheModifierStateFollowsTheHeldKeys)
{
    struct Case {
        std::vector<uint32_t> held;
        bool capsLock;
        int32_t state;
    };
    const Case cases[] = {
        {{}, false, 0},
        {{pw::VK_CONTROL}, false, KeyCode::ModCtrl},
        {{pw::VK_LWIN}, false, 0}, // the Windows key alone counts for nothing
        {{pw::VK_CONTROL, pw::VK_RWIN}, false, KeyCode::ModCtrl | KeyCode::ModWin},
        {{pw::VK_SHIFT, pw::VK_MENU}, false, KeyCode::ModShift | KeyCode::ModAlt},
        {{pw::VK_LWIN}, true, KeyCode::ModCapsLock | KeyCode::ModWin},
        {{pw::VK_NUMLOCK}, false, 0},
    };
    for (const Case& c : cases) {
        backend.releaseAllKeys();
        for (uint32_t vk : c.held)
            backend.setKeyHeld(vk, true);
        backend.setKeyToggled(pw::VK_CAPITAL, c.capsLock);
        EXPECT_EQ(QV::UIA::getModifierState(), c.state) << std::hex << c.state;
    }
    backend.releaseAllKeys();
    backend.setKeyHeld(pw::VK_LBUTTON, true);
    backend.setKeyHeld(pw::VK_MBUTTON, true);
    EXPECT_EQ(QV::UIA::getMouseButtonState(), QV::UIA::MouseButton::Left | QV::UIA::MouseButton::Middle);
}

TEST_F(KeyTablesTest, TheTablesHoldTheSpecialKeysAndTheKeypad)
{
    EXPECT_EQ(QV::UIA::virtualKeyTableEntry(pw::VK_ESCAPE), KeyCode::Esc);
    EXPECT_EQ(QV::UIA::virtualKeyTableEntry(pw::VK_F1 + 11), KeyCode::F12);
    EXPECT_EQ(QV::UIA::virtualKeyTableEntry(pw::VK_DECIMAL), 0x80002C);
    EXPECT_EQ(QV::UIA::virtualKeyTableEntry('A'), -1); // no layout: no characters
    EXPECT_EQ(QV::UIA::scanCodeTableEntry(16), 'Q');
    EXPECT_EQ(QV::UIA::scanCodeTableEntry(41), '~');
    EXPECT_EQ(QV::UIA::scanCodeTableEntry(210), 0x800030);
    EXPECT_EQ(QV::UIA::scanCodeTableEntry(84), -1);
    EXPECT_EQ(QV::UIA::scanCodeTableEntry(300), -1);
}

TEST_F(KeyTablesTest, KeysTakeTheirCharactersFromTheLayout)
{
    if (!useLayout("us"))
        GTEST_SKIP() << "the xkb keyboard data (xkb-data) is missing";
    EXPECT_EQ(keyUp(16, true), std::make_pair(int32_t('Q'), int32_t('Q')));
    EXPECT_EQ(QV::UIA::virtualKeyTableEntry(pw::VK_SPACE), KeyCode::Space);
    EXPECT_EQ(QV::UIA::virtualKeyTableEntry(pw::VK_OEM_1), ';');

    ASSERT_TRUE(useLayout("de"));
    // The key right of T types Z in German; its scan key stays Y.
    EXPECT_EQ(keyUp(21, true), std::make_pair(int32_t('Z'), int32_t('Y')));
    EXPECT_EQ(QV::UIA::virtualKeyTableEntry(pw::VK_OEM_1), 0xD6); // the key right of L: Ö
    EXPECT_EQ(QV::UIA::virtualKeyTableEntry(pw::VK_SHIFT), -1);
}

TEST_F(KeyTablesTest, TheKeypadReadsByNumLockAndModifiersJoinTheKeyUp)
{
    if (!useLayout("us"))
        GTEST_SKIP() << "the xkb keyboard data (xkb-data) is missing";
    EXPECT_EQ(keyUp(71, false), std::make_pair(int32_t(0x80000A), int32_t(0x800037)));
    EXPECT_EQ(keyUp(71, true), std::make_pair(int32_t(0x800037), int32_t(0x800037)));
    // The dedicated Home key is extended: no keypad bit.
    EXPECT_EQ(keyUp(102, true), std::make_pair(int32_t(KeyCode::Home), int32_t(KeyCode::Home)));
    // Keypad Enter lies past the scan-code table's keypad part.
    EXPECT_EQ(keyUp(96, true), std::make_pair(int32_t(0x800005), int32_t(-1)));
    backend.setKeyHeld(pw::VK_CONTROL, true);
    EXPECT_EQ(keyUp(31, true), std::make_pair(int32_t(KeyCode::ModCtrl | 'S'), int32_t('S')));
}

TEST_F(KeyTablesTest, AKeyOutsideTheTableIsRememberedOnlyOnKeyUp)
{
    if (!useLayout("us"))
        GTEST_SKIP() << "the xkb keyboard data (xkb-data) is missing";
    // Adaptation filled 'A'; clear it by going back to no layout and
    // looking the key up again with the layout present.
    backend.setKeyboardLayout(nullptr);
    QV::UIA::adaptKeyTablesToLayout();
    backend.setKeyboardLayout(keymap.get());
    EXPECT_EQ(QV::UIA::keyValueFromVirtualKey('A', 30, false), 'A');
    EXPECT_EQ(QV::UIA::virtualKeyTableEntry('A'), -1);
    EXPECT_EQ(QV::UIA::keyValueFromVirtualKey('A', 30, true), 'A');
    EXPECT_EQ(QV::UIA::virtualKeyTableEntry('A'), 'A');
    EXPECT_EQ(QV::UIA::keyValueFromVirtualKey(pw::VK_SHIFT, 42, true), 0);
}

} // namespace
} // namespace uia_test
