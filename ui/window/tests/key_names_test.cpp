/*
 * Checks the text that shortcut codes turn into, the two name tables behind it and their German
 * translation. The tables are built once per process with the language then set, so the German
 * case runs in a child process and leaves the English names of the other tests alone.
 */
#include "ui/window/key_names.h"

#include "varave/gp/library.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

using QV::UIA::KeyCode;

// The leading bracket shows that the text is appended to what is there, and that a code without a
// key leaves it untouched.
std::string textOf(int32_t code, bool* appended = nullptr)
{
    std::string text = "[";
    const bool result = QV::UIA::appendAcceleratorText(text, code);
    if (appended)
        *appended = result;
    return text;
}

TEST(KeyNames, ShortcutTextsListModifiersInTableOrderThenTheKey)
{
    struct Case {
        int32_t code;
        const char* text;
        bool appended;
    };
    // Modifiers alone append nothing, not even "Ctrl+". Caps Lock has no name in the table and
    // vanishes from the text.
    const Case cases[] = {
        {KeyCode::ModCtrl | 'S', "[Ctrl+S", true},
        {KeyCode::ModShift | KeyCode::ModAlt | KeyCode::ModCtrl | (KeyCode::F1 + 4), "[Ctrl+Alt+Shift+F5", true},
        {KeyCode::ModWin | KeyCode::ModNum | KeyCode::ModShift | KeyCode::Del, "[Shift+Win+Num Del", true},
        {KeyCode::ModNum | '1', "[Num 1", true},
        {KeyCode::ModCtrl, "[", false},
        {0, "[", false},
        {KeyCode::ModCapsLock | 'A', "[A", true},
        {0x141, "[A", true},                     // in neither table: its low byte
        {KeyCode::Space, "[Space", true},
        {KeyCode::F12, "[F12", true},
        {0xDC, "[\xC3\x9C", true},               // a layout's character, U+00DC
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a result that was never written fails.
        bool appended = !c.appended;
        EXPECT_EQ(textOf(c.code, &appended), c.text) << std::hex << c.code;
        EXPECT_EQ(appended, c.appended) << std::hex << c.code;
    }
}

TEST(KeyNames, TheTablesListEveryNameOnceAndEndWithZero)
{
    int keys = 0;
    for (const QV::UIA::KeyName* k = QV::UIA::getKeyNames(); k->code != 0; ++k) {
        EXPECT_EQ(*k->displayName, k->name); // no language: the listed names
        ++keys;
    }
    EXPECT_EQ(keys, 31);
    std::string modifiers;
    for (const QV::UIA::KeyName* m = QV::UIA::getModifierNames(); m->code != 0; ++m)
        modifiers += m->name;
    // Each name carries its own separator; Num ends in a space, which gives "Num 1" and not
    // "Num+1".
    EXPECT_EQ(modifiers, "Ctrl+Alt+Shift+Win+Num ");
}

// A fresh process: the tables are built once, with the language of the moment.
TEST(KeyNamesDeathTest, AGermanKeysCatalogueTranslatesTheNames)
{
    // GoogleTest runs suites named DeathTest first, so a forked child does not inherit tables
    // already built in English. The exit code carries the comparison; the text goes to stderr to
    // be seen on failure.
    EXPECT_EXIT(
        {
            QV::GP::setLanguage(&platform::thisModule(), "DEU");
            const std::string text = textOf(KeyCode::ModCtrl | KeyCode::ModShift | KeyCode::ModNum | KeyCode::Del)
                                     + textOf(KeyCode::ModAlt | KeyCode::Home) + textOf(KeyCode::End);
            std::fprintf(stderr, "%s\n", text.c_str());
            std::exit(text == "[Strg+Umschalt+Ziffernblock Entf[Alt+Pos1[End" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
