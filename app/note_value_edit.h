#pragma once
// A key edit: a value edit of a MIDI key (0 .. 127) that shows the key as a
// note name, key 0 = "C-2", key 60 = "C3", key 127 = "G8", sharps written
// "#". A typed entry is read as a note name (sharps "#", flats "b", any
// letter case) or as a key number; anything else is refused and the key
// stays. An edit whose minimum lies below key 0 takes an emptied entry as
// that minimum, the panel's "no key", which shows as the edit's no-key text
// (empty unless set); that text typed back chooses it too. It is a parameter edit: a panel may write it as any
// other.
//
// Threads: GUI thread.

#include "app/parameter_controls.h"

#include <cstdint>
#include <optional>
#include <string>

// "C-2" .. "G8"; empty outside 0 .. 127.
std::string keyNoteName(int32_t key);
// The key of a note name or a decimal key number; none for any other text or
// a key outside 0 .. 127.
std::optional<int32_t> keyFromNoteText(const std::string& text);

class NoteValueEdit : public ParameterValueEdit {
public:
    // The text shown for a value below key 0 ("off").
    void setNoKeyText(const std::string& text);

protected:
    const std::string& shownText() const override;
    std::string entryStartText() const override;
    void commitEntry(QV::QGL::TextEditResult& result) override;

private:
    // Whether the entry is the no-key text (letter case and blanks aside).
    bool namesNoKey(const std::string& text) const;

    mutable std::string noteShown_;
    std::string noKeyText_;
};
