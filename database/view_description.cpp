/*
 * Turns description strings into typed column trees and splits a storage's structure into single
 * descriptions. The parser reads names and brackets by recursive descent, and parseViewDescription
 * then flattens the blocked form and checks the nesting that remains. Splitting only counts
 * brackets, so its parts still have to be parsed before their names can be relied on.
 */
#include "database/view_description.h"

#include <cstddef>

namespace QV::DB {

// Compares against ASCII ranges directly, so the locale has no influence and every byte of a
// non-ASCII character is refused.
bool isPlainName(const std::string& name)
{
    if (name.empty())
        return false;
    for (const char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

namespace {

// A recursive-descent reader over one description text.
class Parser {
public:
    explicit Parser(const std::string& text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }

    bool name(std::string& out)
    {
        // Reads up to the next delimiter and checks the whole run afterwards, so "A;DROP" is taken
        // as one name and refused, not cut short at the ";".
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != '[' && text_[pos_] != ']' && text_[pos_] != ','
               && text_[pos_] != ':')
            ++pos_;
        out = text_.substr(start, pos_ - start);
        return isPlainName(out);
    }

    bool accept(char c)
    {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // "[col,col,...]" after a view name; depth counts the nested levels.
    bool columns(std::vector<ColumnDescription>& out, int depth)
    {
        if (!accept('['))
            return false;
        // Empty brackets are accepted, so "Items[]" is a view without columns. After a comma a
        // name is required, which refuses "Items[A:I,]".
        if (accept(']'))
            return true;
        do {
            ColumnDescription column;
            if (!name(column.name))
                return false;
            if (accept(':')) {
                if (pos_ >= text_.size())
                    return false;
                column.type = text_[pos_++];
                if (column.type != 'I' && column.type != 'B' && column.type != 'S')
                    return false;
            } else {
                // Two nested levels are let through because the blocked form needs them: "_B" is
                // read at depth 0, "UsedBy" at depth 1 and "Item" at depth 2. "Items[A[B[C:I]]]"
                // therefore passes here and is refused by the last check in parseViewDescription.
                if (depth >= 2)
                    return false;
                column.type = 'V';
                if (!columns(column.columns, depth + 1))
                    return false;
            }
            out.push_back(std::move(column));
        } while (accept(','));
        return accept(']');
    }

private:
    // Held by reference, so the text must outlive the parser.
    const std::string& text_;
    std::size_t pos_ = 0;
};

} // namespace

std::optional<ViewDescription> parseViewDescription(const std::string& text)
{
    Parser parser(text);
    ViewDescription view;
    view.text = text;
    if (!parser.name(view.name) || !parser.columns(view.columns, 0) || !parser.atEnd())
        return std::nullopt;
    // The blocked form: one nested column "_B" whose columns are the view's.
    if (view.columns.size() == 1 && view.columns[0].name == "_B" && view.columns[0].type == 'V') {
        // The inner columns are moved out first, because assigning to view.columns destroys the
        // "_B" element that owns them.
        std::vector<ColumnDescription> inner = std::move(view.columns[0].columns);
        view.columns = std::move(inner);
        view.blocked = true;
    }
    // Below the top level (after the blocked form is flattened) no column may
    // nest further.
    for (const ColumnDescription& column : view.columns)
        for (const ColumnDescription& nested : column.columns)
            if (nested.type == 'V')
                return std::nullopt;
    return view;
}

std::vector<std::string> splitStructure(const std::string& structure)
{
    std::vector<std::string> parts;
    int depth = 0;
    std::string current;
    for (const char c : structure) {
        // Only commas outside all brackets separate, and empty pieces are dropped, so
        // "A[x:I],,B[y:B]" gives two parts.
        if (c == ',' && depth == 0) {
            if (!current.empty())
                parts.push_back(current);
            current.clear();
            continue;
        }
        // A stray "]" at depth 0 is kept in the text but not counted; a negative depth would stop
        // later commas from splitting.
        if (c == '[')
            ++depth;
        else if (c == ']' && depth > 0)
            --depth;
        current.push_back(c);
    }
    if (!current.empty())
        parts.push_back(current);
    return parts;
}

} // namespace QV::DB
