/*
 * Converts between MIDI key numbers and note names and plugs both directions into a value edit.
 * Display and the start text of an entry go from key to name; a committed entry is parsed back,
 * checked against the edit's range and then set or refused. Values below key 0 take their own
 * path, which shows and accepts the no-key text.
 */
#include "app/note_value_edit.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr const char* kNoteLetters[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

} // namespace

std::string keyNoteName(int32_t key)
{
    if (key < 0 || key > 127)
        return std::string();
    // Key 61 gives 61 % 12 = 1, "C#", and octave 61 / 12 - 2 = 3, so "C#3".
    return std::string(kNoteLetters[key % 12]) + std::to_string(key / 12 - 2);
}

std::optional<int32_t> keyFromNoteText(const std::string& raw)
{
    std::string text;
    for (char c : raw)
        if (!std::isspace(static_cast<unsigned char>(c)))
            text.push_back(c);
    if (text.empty())
        return std::nullopt;
    std::size_t at = 0;
    int32_t key = 0;
    const char letter = char(std::toupper(static_cast<unsigned char>(text[0])));
    static constexpr int32_t kLetterKeys[7] = {9, 11, 0, 2, 4, 5, 7}; // A .. G
    if (letter >= 'A' && letter <= 'G') {
        key = kLetterKeys[letter - 'A'];
        at = 1;
        if (at < text.size() && text[at] == '#') {
            ++key;
            ++at;
        } else if (at < text.size() && (text[at] == 'b' || text[at] == 'B') && at + 1 < text.size()) {
            // The key may leave 0 .. 11 here: "Cb3" becomes (3 + 2) * 12 - 1 = 59, the same key as
            // "B2".
            --key;
            ++at;
        }
    }
    // The octave (after a note letter) or the key number.
    const bool negative = at < text.size() && text[at] == '-';
    if (negative)
        ++at;
    // At most three characters remain, so the number stays within 999 and the arithmetic below
    // cannot overflow. A letter without an octave also ends here.
    if (at >= text.size() || text.size() - at > 3)
        return std::nullopt;
    int32_t number = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
        number = number * 10 + (text[i] - '0');
    }
    if (negative)
        number = -number;
    // The position tells whether a letter was read: 0, or 1 after a bare minus sign, means a plain
    // number. "C-2" leaves it at 2 and gives (-2 + 2) * 12 + 0 = 0, while "-2" stays a number and
    // falls out of range.
    const int32_t result = at == 0 || (at == 1 && negative) ? number : (number + 2) * 12 + key;
    if (result < 0 || result > 127)
        return std::nullopt;
    return result;
}

bool NoteValueEdit::namesNoKey(const std::string& text) const
{
    std::string typed;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            typed.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    std::string word;
    for (char c : noKeyText_)
        if (!std::isspace(static_cast<unsigned char>(c)))
            word.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    // An empty no-key text matches nothing; commitEntry handles blank entries itself.
    return !word.empty() && typed == word;
}

void NoteValueEdit::setNoKeyText(const std::string& text)
{
    if (text == noKeyText_)
        return;
    noKeyText_ = text;
    invalidate();
}

const std::string& NoteValueEdit::shownText() const
{
    if (isUndefined())
        return ValueEditControl::shownText();
    const int32_t key = int32_t(value().toInteger());
    // The caller gets a reference, so the text lives in a member and changes with the next call.
    noteShown_ = key < 0 ? noKeyText_ : keyNoteName(key);
    return noteShown_;
}

std::string NoteValueEdit::entryStartText() const
{
    // A value below 0 starts an empty entry, which chooses the minimum again if committed
    // untouched.
    return isUndefined() ? std::string() : keyNoteName(int32_t(value().toInteger()));
}

void NoteValueEdit::commitEntry(QV::QGL::TextEditResult& result)
{
    // An edit that reaches below key 0 has a "no key" value there: an emptied
    // entry chooses it, and so does the word the edit shows for it, typed in
    // any letter case.
    if (minimum() < 0 && (std::all_of(result.text.begin(), result.text.end(),
                                      [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }) ||
                          namesNoKey(result.text))) {
        setValue(minimum(), true);
        return;
    }
    const std::optional<int32_t> key = keyFromNoteText(result.text);
    // A parsed key is never negative, so the no-key value is reached only through the branch
    // above.
    if (!key || *key < minimum() || *key > maximum()) {
        refuseEntry(result.text); // the key shows again
        return;
    }
    setValue(*key, true);
}
