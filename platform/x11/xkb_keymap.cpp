/*
 * Translates between xkb key codes, PC key positions and characters by joining an xkbcommon keymap
 * to a constant table keyed by xkb key names. The two factories build the context and keymap, and
 * the object then owns both until its destructor. Incoming key codes go through the keymap to a
 * name and from there to a table row; character lookups run the other way, from virtual key and
 * scan code to a row, then to the keymap's symbol. Because the table is searched front to back,
 * its row order decides which key answers an ambiguous lookup.
 */
#include "platform/x11/xkb_keymap.h"

#include "platform/window/virtual_keys.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <string>

namespace platform::x11 {

namespace pw = platform::window;

namespace {

// One physical key. Neither code identifies a row alone: VK_RETURN with 0x1C is both RTRN and
// KPEN, and only the extended flag separates them.
struct PositionEntry {
    // Spelled as the keymap spells it, without angle brackets, and NUL-terminated, so toUnicode
    // can pass it straight to xkbcommon.
    const char* name;
    // Belongs to the position, not to the active layout: AD06 is 'Y' even where the layout types
    // 'z' there.
    std::uint32_t virtualKey;
    std::uint32_t scanCode;
    bool extended;
    // 0 means Num Lock makes no difference, as for KPDV or KPEN.
    std::uint32_t numLockOffKey; // keypad keys: the virtual key while Num Lock is off
};

// Main-keyboard keys first, so that a virtual key found on both the main
// keyboard and the keypad maps to its main-keyboard scan code.
constexpr PositionEntry kPositions[] = {
    {"ESC", pw::VK_ESCAPE, 0x01, false, 0},
    {"AE01", '1', 0x02, false, 0},
    {"AE02", '2', 0x03, false, 0},
    {"AE03", '3', 0x04, false, 0},
    {"AE04", '4', 0x05, false, 0},
    {"AE05", '5', 0x06, false, 0},
    {"AE06", '6', 0x07, false, 0},
    {"AE07", '7', 0x08, false, 0},
    {"AE08", '8', 0x09, false, 0},
    {"AE09", '9', 0x0A, false, 0},
    {"AE10", '0', 0x0B, false, 0},
    {"AE11", pw::VK_OEM_MINUS, 0x0C, false, 0},
    {"AE12", pw::VK_OEM_PLUS, 0x0D, false, 0},
    {"BKSP", pw::VK_BACK, 0x0E, false, 0},
    {"TAB", pw::VK_TAB, 0x0F, false, 0},
    {"AD01", 'Q', 0x10, false, 0},
    {"AD02", 'W', 0x11, false, 0},
    {"AD03", 'E', 0x12, false, 0},
    {"AD04", 'R', 0x13, false, 0},
    {"AD05", 'T', 0x14, false, 0},
    {"AD06", 'Y', 0x15, false, 0},
    {"AD07", 'U', 0x16, false, 0},
    {"AD08", 'I', 0x17, false, 0},
    {"AD09", 'O', 0x18, false, 0},
    {"AD10", 'P', 0x19, false, 0},
    {"AD11", pw::VK_OEM_4, 0x1A, false, 0},
    {"AD12", pw::VK_OEM_6, 0x1B, false, 0},
    {"RTRN", pw::VK_RETURN, 0x1C, false, 0},
    {"LCTL", pw::VK_CONTROL, 0x1D, false, 0},
    {"AC01", 'A', 0x1E, false, 0},
    {"AC02", 'S', 0x1F, false, 0},
    {"AC03", 'D', 0x20, false, 0},
    {"AC04", 'F', 0x21, false, 0},
    {"AC05", 'G', 0x22, false, 0},
    {"AC06", 'H', 0x23, false, 0},
    {"AC07", 'J', 0x24, false, 0},
    {"AC08", 'K', 0x25, false, 0},
    {"AC09", 'L', 0x26, false, 0},
    {"AC10", pw::VK_OEM_1, 0x27, false, 0},
    {"AC11", pw::VK_OEM_7, 0x28, false, 0},
    {"TLDE", pw::VK_OEM_3, 0x29, false, 0},
    {"LFSH", pw::VK_SHIFT, 0x2A, false, 0},
    {"BKSL", pw::VK_OEM_5, 0x2B, false, 0},
    {"AB01", 'Z', 0x2C, false, 0},
    {"AB02", 'X', 0x2D, false, 0},
    {"AB03", 'C', 0x2E, false, 0},
    {"AB04", 'V', 0x2F, false, 0},
    {"AB05", 'B', 0x30, false, 0},
    {"AB06", 'N', 0x31, false, 0},
    {"AB07", 'M', 0x32, false, 0},
    {"AB08", pw::VK_OEM_COMMA, 0x33, false, 0},
    {"AB09", pw::VK_OEM_PERIOD, 0x34, false, 0},
    {"AB10", pw::VK_OEM_2, 0x35, false, 0},
    {"RTSH", pw::VK_SHIFT, 0x36, false, 0},
    {"LALT", pw::VK_MENU, 0x38, false, 0},
    {"SPCE", pw::VK_SPACE, 0x39, false, 0},
    {"CAPS", pw::VK_CAPITAL, 0x3A, false, 0},
    {"FK01", pw::VK_F1 + 0, 0x3B, false, 0},
    {"FK02", pw::VK_F1 + 1, 0x3C, false, 0},
    {"FK03", pw::VK_F1 + 2, 0x3D, false, 0},
    {"FK04", pw::VK_F1 + 3, 0x3E, false, 0},
    {"FK05", pw::VK_F1 + 4, 0x3F, false, 0},
    {"FK06", pw::VK_F1 + 5, 0x40, false, 0},
    {"FK07", pw::VK_F1 + 6, 0x41, false, 0},
    {"FK08", pw::VK_F1 + 7, 0x42, false, 0},
    {"FK09", pw::VK_F1 + 8, 0x43, false, 0},
    {"FK10", pw::VK_F1 + 9, 0x44, false, 0},
    {"SCLK", pw::VK_SCROLL, 0x46, false, 0},
    {"LSGT", pw::VK_OEM_102, 0x56, false, 0},
    {"FK11", pw::VK_F1 + 10, 0x57, false, 0},
    {"FK12", pw::VK_F1 + 11, 0x58, false, 0},
    {"RCTL", pw::VK_CONTROL, 0x1D, true, 0},
    {"PRSC", pw::VK_SNAPSHOT, 0x37, true, 0},
    {"RALT", pw::VK_MENU, 0x38, true, 0},
    {"PAUS", pw::VK_PAUSE, 0x45, false, 0},
    {"HOME", pw::VK_HOME, 0x47, true, 0},
    {"UP", pw::VK_UP, 0x48, true, 0},
    {"PGUP", pw::VK_PRIOR, 0x49, true, 0},
    {"LEFT", pw::VK_LEFT, 0x4B, true, 0},
    {"RGHT", pw::VK_RIGHT, 0x4D, true, 0},
    {"END", pw::VK_END, 0x4F, true, 0},
    {"DOWN", pw::VK_DOWN, 0x50, true, 0},
    {"PGDN", pw::VK_NEXT, 0x51, true, 0},
    {"INS", pw::VK_INSERT, 0x52, true, 0},
    {"DELE", pw::VK_DELETE, 0x53, true, 0},
    {"LWIN", pw::VK_LWIN, 0x5B, true, 0},
    {"RWIN", pw::VK_RWIN, 0x5C, true, 0},
    {"COMP", pw::VK_APPS, 0x5D, true, 0},
    // The keypad.
    {"NMLK", pw::VK_NUMLOCK, 0x45, true, 0},
    {"KPDV", pw::VK_DIVIDE, 0x35, true, 0},
    {"KPMU", pw::VK_MULTIPLY, 0x37, false, 0},
    {"KPSU", pw::VK_SUBTRACT, 0x4A, false, 0},
    {"KPAD", pw::VK_ADD, 0x4E, false, 0},
    {"KPEN", pw::VK_RETURN, 0x1C, true, 0},
    {"KP7", pw::VK_NUMPAD0 + 7, 0x47, false, pw::VK_HOME},
    {"KP8", pw::VK_NUMPAD0 + 8, 0x48, false, pw::VK_UP},
    {"KP9", pw::VK_NUMPAD0 + 9, 0x49, false, pw::VK_PRIOR},
    {"KP4", pw::VK_NUMPAD0 + 4, 0x4B, false, pw::VK_LEFT},
    {"KP5", pw::VK_NUMPAD0 + 5, 0x4C, false, pw::VK_CLEAR},
    {"KP6", pw::VK_NUMPAD0 + 6, 0x4D, false, pw::VK_RIGHT},
    {"KP1", pw::VK_NUMPAD0 + 1, 0x4F, false, pw::VK_END},
    {"KP2", pw::VK_NUMPAD0 + 2, 0x50, false, pw::VK_DOWN},
    {"KP3", pw::VK_NUMPAD0 + 3, 0x51, false, pw::VK_NEXT},
    {"KP0", pw::VK_NUMPAD0 + 0, 0x52, false, pw::VK_INSERT},
    {"KPDL", pw::VK_DECIMAL, 0x53, false, pw::VK_DELETE},
};

// Compares whole names in a linear scan. Null means the key has no row, which positionOf turns
// into an empty result.
const PositionEntry* entryByName(std::string_view name)
{
    for (const PositionEntry& entry : kPositions) {
        if (name == entry.name)
            return &entry;
    }
    return nullptr;
}

// The entry a (virtual key, scan code) pair came from: both matching first
// (the keypad's 7 answers VK_HOME or VK_NUMPAD7), then the scan code alone,
// then the virtual key alone.
const PositionEntry* entryByKey(std::uint32_t virtualKey, std::uint32_t scanCode)
{
    for (const PositionEntry& e : kPositions) {
        // The scan code must match as well, which keeps VK_SHIFT with 0x36 on RTSH instead of the
        // earlier LFSH row.
        if (e.scanCode == scanCode && (e.virtualKey == virtualKey || e.numLockOffKey == virtualKey))
            return &e;
    }
    // Reached when the virtual key disagrees with the table, as a layout-dependent one may: 'Z'
    // with 0x15 still finds AD06. No row has scan code 0, so 0 serves as "not given" and leaves
    // the choice to the virtual key.
    if (scanCode != 0) {
        for (const PositionEntry& e : kPositions) {
            if (e.scanCode == scanCode)
                return &e;
        }
    }
    for (const PositionEntry& e : kPositions) {
        if (e.virtualKey == virtualKey)
            return &e;
    }
    return nullptr;
}

} // namespace

XkbKeymap::~XkbKeymap()
{
    // The factories construct the object only with both pointers set, and copying is deleted, so
    // each reference is dropped exactly once.
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

std::unique_ptr<XkbKeymap> XkbKeymap::fromNames(const char* rules, const char* model, const char* layout,
                                                const char* variant, const char* options)
{
    // The flag makes xkbcommon ignore the XKB_DEFAULT_* environment variables, so null names
    // resolve to its built-in defaults whatever the user's environment holds.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context)
        return nullptr;
    const xkb_rule_names names{rules, model, layout, variant, options};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        // No XkbKeymap owns the context yet, so it has to be released by hand on this path.
        xkb_context_unref(context);
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique. From here the object owns both
    // references.
    return std::unique_ptr<XkbKeymap>(new XkbKeymap(context, keymap));
}

// The connection is only borrowed: it is used during this call, not stored and not closed. The
// keymap is a snapshot, so a later layout change on the server needs a new object.
std::unique_ptr<XkbKeymap> XkbKeymap::fromXcbConnection(void* xcbConnection)
{
    auto* connection = static_cast<xcb_connection_t*>(xcbConnection);
    // The extension has to be set up on the connection before the device and keymap requests below
    // can work.
    if (!connection
        || !xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                        XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return nullptr;
    // xkbcommon reports failure as -1, hence the signed type.
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0)
        return nullptr;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context)
        return nullptr;
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    return std::unique_ptr<XkbKeymap>(new XkbKeymap(context, keymap));
}

std::uint32_t XkbKeymap::keycodeOf(std::string_view keyName) const
{
    // A string_view need not end in NUL, but xkbcommon expects a C string, hence the copy.
    const std::string name(keyName);
    const xkb_keycode_t keycode = xkb_keymap_key_by_name(keymap_, name.c_str());
    // XKB_KEYCODE_INVALID is 0xffffffff, so it is mapped to the 0 callers test for.
    return keycode == XKB_KEYCODE_INVALID ? 0 : keycode;
}

std::optional<KeyPosition> XkbKeymap::positionOf(std::uint32_t keycode, bool numLockOn) const
{
    const char* name = xkb_keymap_key_get_name(keymap_, keycode);
    // A code without a name yields null, which must not reach the string_view parameter.
    const PositionEntry* entry = name ? entryByName(name) : nullptr;
    if (!entry)
        return std::nullopt;
    // With Num Lock off KP4 becomes VK_LEFT but keeps extended false, which still tells it from
    // the LEFT key with the same scan code 0x4B.
    const std::uint32_t virtualKey = (!numLockOn && entry->numLockOffKey) ? entry->numLockOffKey : entry->virtualKey;
    return KeyPosition{virtualKey, entry->scanCode, entry->extended};
}

// The first row wins: VK_SHIFT gives 0x2A (left), VK_RETURN 0x1C. The extended flag is not part of
// the answer, and Num Lock alternates are not searched.
std::uint32_t XkbKeymap::scanCodeOf(std::uint32_t virtualKey) const
{
    for (const PositionEntry& e : kPositions) {
        if (e.virtualKey == virtualKey)
            return e.scanCode;
    }
    return 0;
}

// Writes at most one character and returns how many were written. Under a German layout, 'Y' with
// 0x15 finds AD06 and yields 'z'.
int XkbKeymap::toUnicode(std::uint32_t virtualKey, std::uint32_t scanCode, char32_t* out,
                         std::size_t capacity) const
{
    const PositionEntry* entry = entryByKey(virtualKey, scanCode);
    if (!entry || capacity == 0)
        return 0;
    const xkb_keycode_t keycode = xkb_keymap_key_by_name(keymap_, entry->name);
    if (keycode == XKB_KEYCODE_INVALID)
        return 0;
    xkb_layout_index_t layout = layoutIndex_;
    // The number of groups can differ from key to key, so the check is made per key. Without it
    // xkbcommon would bring the index into range by its own rule, by default wrapping: index 3 of
    // 2 groups would become 1, not 0.
    if (layout >= xkb_keymap_num_layouts_for_key(keymap_, keycode))
        layout = 0;
    const xkb_keysym_t* symbols = nullptr;
    // Level 0 is the unmodified symbol, so Shift and Caps Lock play no part. The symbol array
    // belongs to the keymap and must not be freed.
    const int count = xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, 0, &symbols);
    if (count < 1)
        return 0;
    const std::uint32_t character = xkb_keysym_to_utf32(symbols[0]);
    // Keysyms without a character, such as arrows and function keys, convert to 0 and leave `out`
    // untouched.
    if (character == 0)
        return 0;
    out[0] = static_cast<char32_t>(character);
    return 1;
}

} // namespace platform::x11
