#include "services/registry/application_name_table.h"

#include "services/registry/registry_text.h"

#include "varave/gp/string_utils.h"

#include <algorithm>
#include <stdexcept>

namespace QV::Pelvar {

std::string normaliseApplicationName(std::string_view name)
{
    std::string text(name);
    const std::size_t from = text.size() > 3 ? text.size() - 3 : 0;
    if (const std::size_t blank = text.find(' ', from); blank != std::string::npos)
        text.erase(blank);
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    try {
        GP::toLowerCase(text);
    } catch (const std::out_of_range&) {
        // Not valid UTF-8: the ASCII letters are all that can be compared.
        text = asciiLowerCase(text);
    }
    return text;
}

ApplicationNameTable& ApplicationNameTable::instance()
{
    static ApplicationNameTable table;
    return table;
}

ApplicationNameTable::ApplicationNameTable()
{
    insert(kMainApplication, "Zantrel");
    insert(kPlayerApplication, "Zantrel Player");
}

std::int32_t ApplicationNameTable::findId(std::string_view name) const
{
    const std::string key = normaliseApplicationName(name);
    if (key.empty())
        return 0;
    std::lock_guard guard(mutex_);
    const auto found = ids_.find(key);
    return found == ids_.end() ? 0 : found->second;
}

std::string ApplicationNameTable::findName(std::int32_t id) const
{
    std::lock_guard guard(mutex_);
    const auto found = names_.find(id);
    return found == names_.end() ? std::string() : found->second;
}

void ApplicationNameTable::insert(std::int32_t id, std::string_view name)
{
    std::string key = normaliseApplicationName(name);
    if (key.empty())
        return;
    std::lock_guard guard(mutex_);
    // A name that another id holds gives this id no name: written back, it
    // would read as the other id.
    const auto named = ids_.try_emplace(key, id).first;
    if (named->second == id)
        names_.try_emplace(id, std::move(key));
}

} // namespace QV::Pelvar
