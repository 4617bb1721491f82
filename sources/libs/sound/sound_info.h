#pragma once
// QV::SND::SoundInfo: the descriptive record of one sound (an instrument,
// multi, bank or preset file, or a sound of a sound pack) as the sound-info
// documents carry it (sound_info_document.h).
//
// Texts are UTF-8; sets are ordered byte-wise and case-sensitively, without
// duplicates. A plain value: copyable, one thread at a time.

#include <map>
#include <set>
#include <string>

namespace QV::SND {

class SoundInfo {
public:
    // Every text, set and the map emptied; legacyModules false.
    void clear();
    // The seven texts, the four sets and userValues; legacyModules is not compared.
    bool operator==(const SoundInfo& other) const;
    // True when the record equals an empty one (writers skip the block then).
    bool isEmpty() const;

    // False for an empty word; otherwise inserts it, true when it was new.
    bool addAttribute(const std::string& word);
    // False for an empty word. Inserts the word; an empty value changes
    // nothing more (the result is whether the word was new). Otherwise the
    // word's user value becomes value; true when the word was new, had no
    // user value or had another one.
    bool setUserValue(const std::string& word, const std::string& value);
    // Removes the word and its user value; true when either was there.
    bool removeAttribute(const std::string& word);

    // banks becomes {name}, or empty for an empty name.
    void setBank(const std::string& name);
    void setBanks(const std::set<std::string>& names);
    void clearBanks() { banks.clear(); }
    // The first bank in sorted order, or empty text.
    std::string firstBank() const;

    // modules becomes a copy and components empty.
    void setModules(const std::set<std::string>& names);
    void setComponents(const std::set<std::string>& names);
    // False for an empty name; otherwise inserts it into modules, true when new.
    bool addModule(const std::string& name);

    std::string name;
    std::string vendor;
    std::string author;
    std::string comment;
    std::string inputs;  // decimal count, empty when unknown ("s" from old documents)
    std::string outputs; // decimal count, empty when unknown
    std::string color;
    std::set<std::string> banks;
    std::set<std::string> modules; // a superset of components after reading
    std::set<std::string> components;
    std::set<std::string> attributes;
    std::map<std::string, std::string> userValues; // every key is also in attributes
    // True when the last document read predates module lists.
    bool legacyModules = false;
};

} // namespace QV::SND
