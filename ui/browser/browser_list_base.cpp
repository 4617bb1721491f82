/*
 * Turns database items into the text of list cells and paints that text shortened to the room it
 * has. A cell request goes from row to item through itemOfRow, then from column to property key to
 * database entry, and the value is formatted by column or by kind. When painting, paintItem sets a
 * flag in the painter before it hands over to the toolkit list, and the painter reads that flag to
 * choose where to cut. The template bodies live here, so a further base class needs its own
 * instantiation line at the end.
 */
#include "ui/browser/browser_list_base.h"

#include "ui/browser/list_control_fit_custom_columns.h"

#include "app/browser_list_style.h"
#include "database/database.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/truetype_font.h"

#include "varave/gp/file_info.h"
#include "varave/gp/string_utils.h"

#include <cstdio>

namespace BRWS {

namespace {

std::string printed(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The start of the character before `end`.
std::size_t previousCharacter(const std::string& text, std::size_t end)
{
    // UTF-8 continuation bytes have the form 10xxxxxx; they are stepped over first, then the lead
    // byte. For the bytes 61 C3 A9 and end 3 the result is 1.
    while (end > 0 && (uint8_t(text[end - 1]) & 0xC0) == 0x80)
        --end;
    return end > 0 ? end - 1 : 0;
}

// The end of the character that starts at `start`.
std::size_t nextCharacter(const std::string& text, std::size_t start)
{
    // The lead byte is passed unconditionally, so a caller's loop advances on each call; `start`
    // must be below the text's size.
    ++start;
    while (start < text.size() && (uint8_t(text[start]) & 0xC0) == 0x80)
        ++start;
    return start;
}

} // namespace

bool isDragLeaveOverRow(int32_t code, intptr_t data) noexcept
{
    // The code is tested first, because only for this notice is `data` read as a ListDragEvent.
    if (code != QV::QGL::kListDragLeaveEvent || !data)
        return false;
    return reinterpret_cast<const QV::QGL::ListDragEvent*>(data)->row != -1;
}

std::string sampleSizeText(int32_t kilobytes)
{
    if (kilobytes == 0)
        return {};
    // The thresholds and divisions are single precision, as the sizes have
    // always been shown.
    const float x = float(kilobytes);
    // With the strict bounds 512 shows as "512 KB" but 513 as "0.50 MB", and 524288 as "512.00 MB"
    // but 524289 as "0.50 GB".
    if (x > 524288.0f)
        return printed("%.2f GB", double(x / 1024.0f / 1024.0f));
    if (x > 512.0f)
        return printed("%.2f MB", double(x / 1024.0f));
    return printed("%.0f KB", double(x));
}

std::string tempoText(int32_t thousandths)
{
    if (thousandths == 0)
        return {};
    return printed("%.3f", double(float(thousandths) * 0.001f));
}

std::string propertyValueText(const QV::DB::PropertyValue& value)
{
    switch (value.kind()) {
    case QV::DB::PropertyValue::kInteger:
        return std::to_string(value.integer());
    case QV::DB::PropertyValue::kText:
        return value.text();
    case QV::DB::PropertyValue::kTextList: {
        std::string joined;
        for (const std::string& text : value.textList().texts())
            joined += (joined.empty() ? "" : ", ") + text;
        return joined;
    }
    case QV::DB::PropertyValue::kDateTime: {
        const boost::posix_time::ptime utc = value.dateTime();
        // Not-a-date and the infinities have no calendar date to format.
        if (utc.is_special())
            return {};
        boost::posix_time::ptime local;
        return QV::GP::formatDateTime(QV::GP::toLocalTime(utc, local) ? local : utc);
    }
    case QV::DB::PropertyValue::kEmpty:
        break;
    }
    return {};
}

std::string itemCellText(QV::DB::Database& database, int32_t item, int32_t column)
{
    if (column < 0 || column >= kResultColumnCount)
        return {};
    const int32_t key
        = database.keyForPath(browsernames::kResultsListColumns[std::size_t(column)].propertyKey);
    // A negative entry means that the item has no value for this key, which leaves the cell empty.
    const int32_t entry = database.itemEntryForKey(item, key);
    if (entry < 0)
        return {};
    const QV::DB::PropertyValue value = database.entryValue(entry);
    // A value that is not an integer is passed on as 0, which both formatters turn into an empty
    // cell.
    if (column == kSizeColumn)
        return sampleSizeText(value.kind() == QV::DB::PropertyValue::kInteger ? value.integer() : 0);
    if (column == kTempoColumn)
        return tempoText(value.kind() == QV::DB::PropertyValue::kInteger ? value.integer() : 0);
    return propertyValueText(value);
}

std::string shortenedText(const std::string& text, int32_t room, const QV::QGL::Font& font,
    const std::string& truncation, bool middle)
{
    if (font.textWidth(text) <= room)
        return text;
    // With 10 pixels for each character and 60 of room, "Kick.wav" becomes "Kic...". If nothing
    // fits, the loop ends with an empty text and the truncation is returned alone, even when it is
    // wider than the room.
    if (!middle) {
        std::string shown = text;
        while (!shown.empty()) {
            shown.erase(previousCharacter(shown, shown.size()));
            if (font.textWidth(shown + truncation) <= room)
                break;
        }
        return shown + truncation;
    }
    // Characters go alternately from the end of the head and the start of
    // the tail, so that the start of the path and its file stay in sight.
    std::size_t headEnd = text.size() / 2;
    // The split moves back to the start of a character, so that neither half begins or ends inside
    // one.
    while (headEnd > 0 && (uint8_t(text[headEnd]) & 0xC0) == 0x80)
        --headEnd;
    std::size_t tailStart = headEnd;
    bool fromHead = true;
    while (headEnd > 0 || tailStart < text.size()) {
        // Once one side is used up the other gives the characters, so each pass shortens the text
        // and the loop ends. At 10 pixels a character and 60 of room, "abcdefgh" goes through
        // "abc...efgh", "abc...fgh", "ab...fgh" and "ab...gh" to "a...gh".
        if ((fromHead && headEnd > 0) || tailStart >= text.size())
            headEnd = previousCharacter(text, headEnd);
        else
            tailStart = nextCharacter(text, tailStart);
        fromHead = !fromHead;
        const std::string shown = text.substr(0, headEnd) + truncation + text.substr(tailStart);
        if (font.textWidth(shown) <= room)
            return shown;
    }
    return truncation;
}

void BrowserTextPainter::paintText(QV::UIA::Picture& picture, const QV::GP::Rect& r, const std::string& text,
    QV::QGL::Font* font, uint32_t colour, const std::string& truncation) const
{
    if (!font || !font->trueType() || text.empty() || r.isEmpty())
        return;
    // Two pixels stay free on each side; the same room serves for measuring and for drawing, so
    // the two agree.
    const int32_t room = r.width() - 4;
    const std::string shown = shortenedText(text, room, *font, truncation, middle);
    font->trueType()->drawText(picture, r.left + 2, r.top, room, r.height(), colour, shown,
        font->rendering() != QV::QGL::Font::kRenderTwoLevels);
}

template <class T> std::string BrowserListBase<T>::cellText(int32_t row, int32_t column) const
{
    // itemOfRow answers only for rows the list has, so the range is checked before it is asked.
    if (row < 0 || row >= this->rowCount())
        return {};
    int32_t item = -1;
    itemOfRow(row, item);
    return itemCellText(QV::DB::Database::instance(), item, column);
}

template <class T>
const browsernames::ResultsListColumn* BrowserListBase<T>::columnRecord(int32_t column) const
{
    if (column < 0 || column >= kResultColumnCount)
        return nullptr;
    return &browsernames::kResultsListColumns[std::size_t(column)];
}

template <class T> bool BrowserListBase<T>::isColumnResizable(int32_t position) const
{
    if (position < 0)
        return false;
    // `position` is a place in the shown order and is translated into a column id, which is what
    // the column table is indexed by.
    const browsernames::ResultsListColumn* record = columnRecord(this->columnAtPosition(position));
    return record && record->resizable;
}

template <class T> void BrowserListBase<T>::invalidate(uint32_t flags)
{
    // Dropped requests are not remembered: a repaint must be requested again once the counter is
    // back at 0.
    if (redrawHold > 0)
        return;
    T::invalidate(flags);
}

template <class T> void BrowserListBase<T>::attach(QV::QGL::Form& form)
{
    T::attach(form);
    styleListControl(*this);
    // These settings follow the shared style, so they hold whatever it sets.
    this->setContentInsetLeft(0);
    this->setContentInsetRight(0);
    this->setVerticalScrollbarPolicy(QV::QGL::DETAIL::ScrollablePane::kAlways);
    this->setHorizontalScrollbarPolicy(QV::QGL::DETAIL::ScrollablePane::kAlways);
    this->setTruncationTexts(kEllipsis, kEllipsis);
}

template <class T>
void BrowserListBase<T>::paintItem(
    QV::UIA::Picture& picture, int32_t row, int32_t column, const QV::GP::Rect& rect)
{
    if (row >= this->rowCount())
        return;
    // The column arrives as a position too, so the path is still recognised after columns were
    // moved. The flag is cleared afterwards, since the painter is shared by all cells of the list.
    painter_.middle = this->columnAtPosition(column) == kPathColumn;
    T::paintItem(picture, row, column, rect);
    painter_.middle = false;
}

template class BrowserListBase<QV::QGL::DETAIL::ListControlDefImpl>;
template class BrowserListBase<ListControlFitCustomColumns>;

} // namespace BRWS
