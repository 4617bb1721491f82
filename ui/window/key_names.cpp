#include "ui/window/key_names.h"

#include "varave/gp/library.h"
#include "varave/gp/text_encoding.h"

#include <vector>

namespace QV::UIA {

namespace {

struct ListedName {
    int32_t code;
    const char* name;
};

constexpr ListedName kKeys[] = {
    {KeyCode::Esc, "Esc"},       {KeyCode::BkSp, "BkSp"},         {KeyCode::Tab, "Tab"},
    {KeyCode::CapsLock, "CapsLock"}, {KeyCode::Enter, "Enter"},   {KeyCode::Shift, "Shift"},
    {KeyCode::Ctrl, "Ctrl"},     {KeyCode::Ins, "Ins"},           {KeyCode::Del, "Del"},
    {KeyCode::Home, "Home"},     {KeyCode::End, "End"},           {KeyCode::PgUp, "PgUp"},
    {KeyCode::PgDn, "PgDn"},     {KeyCode::Up, "Up"},             {KeyCode::Down, "Down"},
    {KeyCode::Left, "Left"},     {KeyCode::Right, "Right"},       {KeyCode::NumLock, "NumLock"},
    {KeyCode::Space, "Space"},   {KeyCode::F1 + 0, "F1"},         {KeyCode::F1 + 1, "F2"},
    {KeyCode::F1 + 2, "F3"},     {KeyCode::F1 + 3, "F4"},         {KeyCode::F1 + 4, "F5"},
    {KeyCode::F1 + 5, "F6"},     {KeyCode::F1 + 6, "F7"},         {KeyCode::F1 + 7, "F8"},
    {KeyCode::F1 + 8, "F9"},     {KeyCode::F1 + 9, "F10"},        {KeyCode::F1 + 10, "F11"},
    {KeyCode::F1 + 11, "F12"},
};

constexpr ListedName kModifiers[] = {
    {KeyCode::ModCtrl, "Ctrl+"}, {KeyCode::ModAlt, "Alt+"}, {KeyCode::ModShift, "Shift+"},
    {KeyCode::ModWin, "Win+"},   {KeyCode::ModNum, "Num "},
};

template <std::size_t N>
std::vector<KeyName> buildTable(const ListedName (&listed)[N])
{
    QV::GP::TranslationTable& catalogue = keyNameCatalogue();
    std::vector<KeyName> table;
    table.reserve(N + 1);
    for (const ListedName& entry : listed)
        table.push_back({entry.code, entry.name, &catalogue.translate(entry.name)});
    table.push_back({});
    return table;
}

const KeyName* findKey(const KeyName* table, int32_t code)
{
    for (; table->code != 0; ++table) {
        if (table->code == code)
            return table;
    }
    return nullptr;
}

} // namespace

QV::GP::TranslationTable& keyNameCatalogue()
{
    static QV::GP::TranslationTable table = [] {
        QV::GP::Catalogue catalogue;
        if (const char* language = QV::GP::language())
            QV::GP::loadCatalogue(catalogue, "keys", language);
        return QV::GP::TranslationTable("keys", std::move(catalogue));
    }();
    return table;
}

const KeyName* getKeyNames()
{
    static const std::vector<KeyName> table = buildTable(kKeys);
    return table.data();
}

const KeyName* getModifierNames()
{
    static const std::vector<KeyName> table = buildTable(kModifiers);
    return table.data();
}

bool appendAcceleratorText(std::string& text, int32_t keyCode)
{
    const int32_t key = keyCode & KeyCode::KeyMask;
    if (keyCode == 0 || key == 0)
        return false;
    for (const KeyName* modifier = getModifierNames(); modifier->code != 0; ++modifier) {
        if (keyCode & modifier->code)
            text += *modifier->displayName;
    }
    if (const KeyName* named = findKey(getKeyNames(), key))
        text += *named->displayName;
    else
        text += QV::GP::toUTF8String(std::u32string(1, static_cast<char32_t>(key & 0xFF)));
    return true;
}

} // namespace QV::UIA
