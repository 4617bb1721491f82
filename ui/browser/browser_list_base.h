#pragma once
// The database browser's item lists: a toolkit list whose rows are content
// database items and whose cells are read, each time they are painted,
// from the item's property of the column's key (the nine result columns,
// browsernames::kResultsListColumns). Nothing is cached.
//
// Sizes are stored in kilobytes and shown as "%.0f KB" up to 512, "%.2f MB"
// up to 524288 and "%.2f GB" beyond (both bounds strict); tempos in
// thousandths, shown with three decimals; 0 shows nothing for either. Text
// lists are joined with ", "; date-times show as the user's local short
// date and time. The "Path" column is shortened in its middle, every other
// column at its end, with "...".
//
// While the redraw hold counter is above 0 the list's repaint requests are
// dropped, so that a batch of changes repaints once.
//
// Threads: GUI thread.

#include "app/browser_names.h"

#include "database/property_value.h"

#include "ui/toolkit/list_control.h"

#include <cstdint>
#include <string>

namespace QV::DB {
class Database;
}

namespace BRWS {

// The column ids of the result columns.
inline constexpr int32_t kNameColumn = 0;
inline constexpr int32_t kPathColumn = 4;
inline constexpr int32_t kSizeColumn = 7;
inline constexpr int32_t kTempoColumn = 8;
inline constexpr int32_t kResultColumnCount = int32_t(browsernames::kResultsListColumns.size());

// What every browser list answers: which database item a row shows.
class BrowserListData {
public:
    virtual ~BrowserListData() = default;
    // The item of a row the list has.
    virtual void itemOfRow(int32_t row, int32_t& item) const = 0;

    // Above 0: repaint requests of the list are dropped.
    int32_t redrawHold = 0;
};

// Whether a list notice is a drag leaving the list over one of its rows,
// which the browser lists keep from their listeners.
bool isDragLeaveOverRow(int32_t code, intptr_t data) noexcept;

// The texts of the fixed formats.
std::string sampleSizeText(int32_t kilobytes);
std::string tempoText(int32_t thousandths);
// Integers in decimal, texts as they are, lists joined with ", ", a
// date-time in local time (unconverted when it cannot be converted; empty
// for the special values), nothing for an empty value.
std::string propertyValueText(const QV::DB::PropertyValue& value);
// The cell of an item for a result column id: empty for an id past the
// columns or a value the item lacks.
std::string itemCellText(QV::DB::Database& database, int32_t item, int32_t column);

// Paints a cell's text, shortened where it does not fit: at its end, or in
// the middle while `middle` is set (a path keeps its start and its file).
class BrowserTextPainter : public QV::QGL::ListTextPainter {
public:
    void paintText(QV::UIA::Picture& picture, const QV::GP::Rect& rect, const std::string& text,
        QV::QGL::Font* font, uint32_t colour, const std::string& truncation) const override;
    bool middle = false;
};

// The text shown for `text` in `room` pixels: the whole text when it fits;
// else whole characters dropped from the end (or, with `middle`, from the
// middle outwards) until the rest with `truncation` in the gap fits.
std::string shortenedText(const std::string& text, int32_t room, const QV::QGL::Font& font,
    const std::string& truncation, bool middle);

template <class T> class BrowserListBase : public T, public BrowserListData {
public:
    static constexpr const char* kEllipsis = "...";

    BrowserListBase() { T::setTextPainter(&painter_); }
    ~BrowserListBase() override { T::setTextPainter(nullptr); }

    std::string cellText(int32_t row, int32_t column) const override;
    // Every column may be resized that the column table lets resize.
    bool isColumnResizable(int32_t position) const;
    const browsernames::ResultsListColumn* columnRecord(int32_t column) const;

    void invalidate(uint32_t flags = 0) override;
    // The toolkit attach, then the browser's look: no side insets, both
    // bars always shown, cut texts end in "...".
    void attach(QV::QGL::Form& form) override;

protected:
    void paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column, const QV::GP::Rect& rect) override;

private:
    mutable BrowserTextPainter painter_;
};

} // namespace BRWS
