/*
 * Keeps the sets and user values of a sound's record consistent while they are edited. User values
 * hang on attribute words, so adding a value adds its word and removing a word drops its value.
 * Replacing the modules also empties the components.
 */
#include "sound/sound_info.h"

namespace QV::SND {

void SoundInfo::clear()
{
    *this = SoundInfo();
}

bool SoundInfo::operator==(const SoundInfo& other) const
{
    return name == other.name && vendor == other.vendor && author == other.author && comment == other.comment
        && inputs == other.inputs && outputs == other.outputs && color == other.color && banks == other.banks
        && modules == other.modules && components == other.components && attributes == other.attributes
        && userValues == other.userValues;
}

bool SoundInfo::isEmpty() const
{
    return *this == SoundInfo();
}

bool SoundInfo::addAttribute(const std::string& word)
{
    if (word.empty())
        return false;
    return attributes.insert(word).second;
}

bool SoundInfo::setUserValue(const std::string& word, const std::string& value)
{
    if (word.empty())
        return false;
    // The word goes in before the value is looked at, so each user value set here has its
    // attribute.
    const bool isNew = attributes.insert(word).second;
    if (value.empty())
        return isNew;
    // try_emplace leaves an existing value alone. Setting "1" and then "2" on a word returns true
    // twice; "2" again returns false, and an empty value keeps "2".
    const auto [entry, inserted] = userValues.try_emplace(word, value);
    if (inserted)
        return true;
    if (entry->second == value)
        return isNew;
    entry->second = value;
    return true;
}

bool SoundInfo::removeAttribute(const std::string& word)
{
    // Both erasures run before the results are combined; a direct || would skip the second one.
    const bool hadWord = attributes.erase(word) > 0;
    const bool hadValue = userValues.erase(word) > 0;
    return hadWord || hadValue;
}

void SoundInfo::setBank(const std::string& bankName)
{
    banks.clear();
    if (!bankName.empty())
        banks.insert(bankName);
}

void SoundInfo::setBanks(const std::set<std::string>& names)
{
    if (&names != &banks)
        banks = names;
}

std::string SoundInfo::firstBank() const
{
    return banks.empty() ? std::string() : *banks.begin();
}

void SoundInfo::setModules(const std::set<std::string>& names)
{
    if (&names != &modules)
        modules = names;
    // The old components need not be among the new modules, so they are dropped; setComponents has
    // to come after this call.
    components.clear();
}

void SoundInfo::setComponents(const std::set<std::string>& names)
{
    if (&names != &components)
        components = names;
}

bool SoundInfo::addModule(const std::string& moduleName)
{
    if (moduleName.empty())
        return false;
    return modules.insert(moduleName).second;
}

} // namespace QV::SND
