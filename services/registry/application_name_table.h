#pragma once
// The process-wide table between application ids and application names,
// through which descriptions name the applications their content is for.
//
// Names are kept normalised: a name with a blank at or after the third
// character from its end is cut at the first such blank (a trailing version
// such as " 5" goes), then every blank is removed and the rest lower-cased.
// Lookups by name normalise first.
//
// Built on first use from built-in rows: 5 "Zantrel" and 10 "Zantrel Player",
// the two host applications whose ids the visibility rules of product
// descriptions name. Readers enter the pairs they find (add).
//
// Thread safety: any thread; one mutex guards the table.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace QV::Pelvar {

std::string normaliseApplicationName(std::string_view name);

class ApplicationNameTable {
public:
    // The two applications of the visibility rules.
    static constexpr std::int32_t kMainApplication = 5;
    static constexpr std::int32_t kPlayerApplication = 10;

    static ApplicationNameTable& instance();

    // 0 for an empty or unknown name.
    static std::int32_t idForName(std::string_view name) { return instance().findId(name); }
    // The stored (normalised) name, or empty text.
    static std::string nameForId(std::int32_t id) { return instance().findName(id); }
    // Enters a non-empty name, normalised: an existing name keeps its id; an
    // id that has a name keeps that name for nameForId, and an id whose name
    // belongs to another id gets none.
    static void add(std::int32_t id, std::string_view name) { instance().insert(id, name); }

    std::int32_t findId(std::string_view name) const;
    std::string findName(std::int32_t id) const;
    void insert(std::int32_t id, std::string_view name);

private:
    ApplicationNameTable();

    mutable std::mutex mutex_;
    std::map<std::string, std::int32_t, std::less<>> ids_;
    std::map<std::int32_t, std::string> names_;
};

// The name the product database and its readers use for the same table.
using ApplicationTable = ApplicationNameTable;

} // namespace QV::Pelvar
