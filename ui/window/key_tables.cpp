#include "ui/window/key_tables.h"

#include "ui/window/app_module.h"
#include "ui/window/application.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_platform.h"

#include "platform/window/virtual_keys.h"
#include "varave/gp/string_utils.h"

#include <array>
#include <mutex>

namespace QV::UIA {

namespace pw = platform::window;

namespace {

using Table = std::array<int32_t, 256>;

struct KeyTables {
    Table virtualKeys;
    Table virtualKeyDefaults;
    Table scanCodes;
};

KeyTables g_tables = [] {
    KeyTables t;
    t.virtualKeys.fill(-1);
    t.virtualKeyDefaults.fill(-1);
    t.scanCodes.fill(-1);
    return t;
}();
std::once_flag g_built;

void fillVirtualKeys(Table& vk)
{
    vk[pw::VK_ESCAPE] = KeyCode::Esc;
    vk[pw::VK_BACK] = KeyCode::BkSp;
    vk[pw::VK_TAB] = KeyCode::Tab;
    vk[pw::VK_RETURN] = KeyCode::Enter;
    vk[pw::VK_INSERT] = KeyCode::Ins;
    vk[pw::VK_DELETE] = KeyCode::Del;
    vk[pw::VK_HOME] = KeyCode::Home;
    vk[pw::VK_END] = KeyCode::End;
    vk[pw::VK_PRIOR] = KeyCode::PgUp;
    vk[pw::VK_NEXT] = KeyCode::PgDn;
    vk[pw::VK_UP] = KeyCode::Up;
    vk[pw::VK_DOWN] = KeyCode::Down;
    vk[pw::VK_LEFT] = KeyCode::Left;
    vk[pw::VK_RIGHT] = KeyCode::Right;
    vk[pw::VK_NUMLOCK] = KeyCode::NumLock;
    for (int32_t digit = 0; digit <= 9; ++digit)
        vk[pw::VK_NUMPAD0 + digit] = KeyCode::ModNum | ('0' + digit);
    vk[pw::VK_MULTIPLY] = KeyCode::ModNum | '*';
    vk[pw::VK_ADD] = KeyCode::ModNum | '+';
    vk[pw::VK_SUBTRACT] = KeyCode::ModNum | '-';
    vk[pw::VK_DECIMAL] = KeyCode::ModNum | ',';
    vk[pw::VK_DIVIDE] = KeyCode::ModNum | '/';
    for (int32_t f = 0; f < 12; ++f)
        vk[pw::VK_F1 + f] = KeyCode::F1 + f;
}

void fillScanCodes(Table& sc)
{
    const char* digits = "1234567890";
    for (int32_t i = 0; i < 10; ++i)
        sc[2 + i] = digits[i];
    sc[1] = KeyCode::Esc;
    sc[12] = '-';
    sc[13] = '=';
    sc[14] = KeyCode::BkSp;
    sc[15] = KeyCode::Tab;
    const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const int32_t rowStarts[] = {16, 30, 44};
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t i = 0; rows[r][i]; ++i)
            sc[rowStarts[r] + i] = rows[r][i];
    }
    sc[26] = '[';
    sc[27] = ']';
    sc[28] = KeyCode::Enter;
    sc[39] = ';';
    sc[40] = '"';
    sc[41] = '~';
    sc[43] = '\\';
    sc[51] = ',';
    sc[52] = '.';
    sc[53] = '/';
    sc[57] = KeyCode::Space;
    for (int32_t f = 0; f < 10; ++f)
        sc[59 + f] = KeyCode::F1 + f;
    sc[71] = KeyCode::Home;
    sc[72] = KeyCode::Up;
    sc[73] = KeyCode::PgUp;
    sc[75] = KeyCode::Left;
    sc[77] = KeyCode::Right;
    sc[79] = KeyCode::End;
    sc[80] = KeyCode::Down;
    sc[81] = KeyCode::PgDn;
    sc[82] = KeyCode::Ins;
    sc[83] = KeyCode::Del;
    sc[87] = KeyCode::F1 + 10;
    sc[88] = KeyCode::F1 + 11;
    // The keypad, at scan code + 0x80.
    sc[181] = KeyCode::ModNum | '/';
    sc[183] = KeyCode::ModNum | '*';
    sc[197] = KeyCode::NumLock;
    sc[199] = KeyCode::ModNum | '7';
    sc[200] = KeyCode::ModNum | '8';
    sc[201] = KeyCode::ModNum | '9';
    sc[202] = KeyCode::ModNum | '-';
    sc[203] = KeyCode::ModNum | '4';
    sc[204] = KeyCode::ModNum | '5';
    sc[205] = KeyCode::ModNum | '6';
    sc[206] = KeyCode::ModNum | '+';
    sc[207] = KeyCode::ModNum | '1';
    sc[208] = KeyCode::ModNum | '2';
    sc[209] = KeyCode::ModNum | '3';
    sc[210] = KeyCode::ModNum | '0';
    sc[211] = KeyCode::ModNum | ',';
}

// The upper-case form of the last character the layout types for a key;
// 0 when it types nothing or there is no layout.
int32_t layoutCharacter(uint32_t virtualKey, uint32_t scanCode)
{
    pw::Backend* backend = windowPlatform();
    const pw::KeyboardLayout* layout = backend ? backend->keyboardLayout() : nullptr;
    if (!layout)
        return 0;
    char32_t buffer[10] = {};
    const int count = layout->toUnicode(virtualKey, scanCode, buffer, 10);
    if (count <= 0)
        return 0;
    return static_cast<int32_t>(QV::GP::toUpperCodePoint(buffer[count - 1]));
}

bool held(pw::KeyState& state, uint32_t virtualKey) { return (state.getKeyState(virtualKey) & pw::kKeyHeld) != 0; }

} // namespace

bool buildKeyTables()
{
    std::call_once(g_built, [] {
        fillVirtualKeys(g_tables.virtualKeys);
        g_tables.virtualKeyDefaults = g_tables.virtualKeys;
        fillScanCodes(g_tables.scanCodes);
    });
    return true;
}

void adaptKeyTablesToLayout()
{
    g_tables.virtualKeys = g_tables.virtualKeyDefaults;
    pw::Backend* backend = windowPlatform();
    const pw::KeyboardLayout* layout = backend ? backend->keyboardLayout() : nullptr;
    if (!layout)
        return;
    for (uint32_t vk = 0; vk < 256; ++vk) {
        if (g_tables.virtualKeys[vk] != -1)
            continue;
        if (const int32_t character = layoutCharacter(vk, layout->scanCodeOf(vk)))
            g_tables.virtualKeys[vk] = character;
    }
}

int32_t virtualKeyTableEntry(uint32_t virtualKey) { return virtualKey < 256 ? g_tables.virtualKeys[virtualKey] : -1; }

int32_t scanCodeTableEntry(uint32_t index) { return index < 256 ? g_tables.scanCodes[index] : -1; }

int32_t keyValueFromVirtualKey(uint32_t virtualKey, uint32_t scanCode, bool remember)
{
    if (virtualKey < 256 && g_tables.virtualKeys[virtualKey] != -1)
        return g_tables.virtualKeys[virtualKey];
    const int32_t character = layoutCharacter(virtualKey, scanCode);
    if (character != 0 && remember && virtualKey < 256)
        g_tables.virtualKeys[virtualKey] = character;
    return character;
}

bool isKeypadKey(uint32_t virtualKey, intptr_t lParam)
{
    const bool extended = (lParam & (intptr_t(1) << 24)) != 0;
    if (virtualKey == pw::VK_RETURN)
        return extended;
    if ((virtualKey >= pw::VK_PRIOR && virtualKey <= pw::VK_DOWN) || virtualKey == pw::VK_INSERT
        || virtualKey == pw::VK_DELETE)
        return !extended;
    return virtualKey >= pw::VK_NUMPAD0 && virtualKey <= pw::VK_DIVIDE;
}

int32_t translateKeyUp(uint32_t virtualKey, intptr_t lParam, int32_t* scanKey)
{
    const uint32_t scanCode = static_cast<uint32_t>(lParam >> 16) & 0xFF;
    const bool keypad = isKeypadKey(virtualKey, lParam);
    int32_t key = keyValueFromVirtualKey(virtualKey, scanCode, true);
    if (keypad)
        key |= KeyCode::ModNum;
    if (scanKey)
        // A keypad key at scan code + 0x80 can lie past the table's end.
        *scanKey = scanCodeTableEntry(scanCode + (keypad ? 0x80 : 0));
    return key | getModifierState();
}

int32_t getModifierState()
{
    pw::Backend* backend = windowPlatform();
    if (!backend)
        return 0;
    pw::KeyState& state = backend->keyState();
    int32_t modifiers = 0;
    if (held(state, pw::VK_SHIFT))
        modifiers |= KeyCode::ModShift;
    if (held(state, pw::VK_CONTROL))
        modifiers |= KeyCode::ModCtrl;
    if (held(state, pw::VK_MENU))
        modifiers |= KeyCode::ModAlt;
    if (state.getKeyState(pw::VK_CAPITAL) & pw::kKeyToggled)
        modifiers |= KeyCode::ModCapsLock;
    if (modifiers == 0)
        return 0;
    if (held(state, pw::VK_LWIN) || held(state, pw::VK_RWIN))
        modifiers |= KeyCode::ModWin;
    const Application* application = getApplication();
    if (application && application->hostKind() == 8 && (state.getAsyncKeyState(pw::VK_MENU) & pw::kKeyHeld))
        modifiers |= KeyCode::ModAlt;
    return modifiers;
}

int32_t getMouseButtonState()
{
    pw::Backend* backend = windowPlatform();
    if (!backend)
        return 0;
    pw::KeyState& state = backend->keyState();
    int32_t buttons = 0;
    if (held(state, pw::VK_LBUTTON))
        buttons |= MouseButton::Left;
    if (held(state, pw::VK_RBUTTON))
        buttons |= MouseButton::Right;
    if (held(state, pw::VK_MBUTTON))
        buttons |= MouseButton::Middle;
    return buttons;
}

} // namespace QV::UIA
