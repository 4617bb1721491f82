#pragma once
// The stored search layouts of the database browser: for each of the four
// search kinds (0 multis, banks and instruments; 1 samples; 2 presets; 3
// groups) the list of the search columns, each a ColumnSetting naming the
// container it shows, how many lists of a tree it shows, its lists' combine
// operator, select mode and cascade flag and, while the program runs, the
// ticked values.
//
// The layouts survive a restart as one blob in the user's preferences:
//   u32 format version (2; 1 is read too)
//   four times (layouts 0 to 3): u32 record count, then each record:
//     u32 record version (2; anything up to 2 is read)
//     wide string name, i32 kind code, u8 user flag, u32 shown levels,
//     i32 combine operator, i32 cascade flag,
//     i32 select mode (record version 2 only; older records read -1)
// all little-endian. The identity's info flag, the ticks, the container id
// and the used flag stay in memory only.
//
// The blob comes from the user's preferences and is not trusted: the
// stored size and every count are checked against the bytes there are
// before anything is allocated for them.
//
// Threads: GUI thread (the search form and the stack form own the layouts).

#include "ui/browser/model/attributes_containers.h"

#include "varave/gp/stream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace BRWS {

class ColumnSetting {
public:
    static constexpr uint32_t kRecordVersion = 2;
    // Combine operators and select modes that are not set.
    static constexpr int32_t kNoCombineOperator = 0;
    static constexpr int32_t kNoSelectMode = -1;

    // No container (empty name, kind ' set'), one shown level, no combine
    // operator, no select mode, cascade on, no ticks.
    ColumnSetting();
    explicit ColumnSetting(const AttributesContainerIdentifier& identity);
    ColumnSetting(const ColumnSetting&) = delete;
    ColumnSetting& operator=(const ColumnSetting&) = delete;

    // A setting with a container becomes one without (empty name, ' set',
    // flags 0) and loses its ticks; one without is left alone.
    void reset();
    // One record of the blob; false for a record version above 2 or a short
    // read.
    bool read(QV::GP::Stream& stream);
    // One record, at the current record version.
    void write(QV::GP::Stream& stream) const;

    // The column's ticks in the column's tick format (the format word 1, the
    // list count, one tick block per list).
    QV::GP::MemoryStream& ticks() { return ticks_; }

    AttributesContainerIdentifier identity;
    uint32_t shownLevels = 1;
    int32_t combineOperator = kNoCombineOperator;
    int32_t selectMode = kNoSelectMode;
    // Stored and read back; a loaded layout does not apply it.
    int32_t cascade = 1;
    // The container the column showed when it was last stored; memory only.
    int32_t containerId = 0;
    // Set when the last load of the layout made a column of it; memory only.
    uint8_t used = 0;

private:
    void openTicks();

    QV::GP::MemoryStream ticks_;
};

inline constexpr int32_t kSearchLayoutCount = 4;
using SearchLayout = std::vector<std::unique_ptr<ColumnSetting>>;
using SearchLayouts = std::array<SearchLayout, kSearchLayoutCount>;

// The names of the two stored values: "BrowserSearchSettings" and "Size" (a
// 32-bit integer, the blob's length) or "Data" (the blob as Base64 text).
const std::string& searchSettingsSizeName();
const std::string& searchSettingsDataName();

// Appends the built-in columns: layout 2 "Category" (a tree showing two
// levels) and "Bank" (property values); layouts 0, 1 and 3 "Type" (a tree
// showing two levels), "Bank" and "Timbre" (a set).
void setDefaultLayouts(SearchLayouts& layouts);
void clearLayouts(SearchLayouts& layouts);

// The blob of the four layouts, every setting in list order.
std::vector<uint8_t> writeSearchLayouts(const SearchLayouts& layouts);
// Fills the (empty) layouts from a blob; false for a format version other
// than 1 and 2 or a record that does not read, and then the layouts are
// emptied again. A version-1 record named "SoundPack" is read as
// "Soundpack".
bool readSearchLayouts(const uint8_t* data, std::size_t size, SearchLayouts& layouts);
// The two stored values into the layouts: a missing value, a size outside
// 0 to 1 MiB, a text that does not decode to exactly that many bytes, or a
// blob that does not read leaves them with the defaults alone. True when
// the stored layouts were taken.
bool loadSearchLayouts(const int32_t* size, const std::string* data, SearchLayouts& layouts);

} // namespace BRWS
