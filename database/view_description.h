#pragma once
// The description strings by which the content database declares its views,
// e.g. "Items[Identifier:I,Properties[Index:I],Attributes[Index:I]]", parsed
// into names and typed columns, and the structure description of a storage
// (its descriptions joined by ",").
//
// Column types: 'I' a 32-bit integer, 'B' a byte string, 'S' a text, 'V' a
// nested view (with its own columns). A blocked view is written as
// "Name_B[_B[columns]]" and presents the inner columns as one flat view.
// Every name is checked against [A-Za-z0-9_]+, because names become SQL
// identifiers. Stateless; any thread.

#include <optional>
#include <string>
#include <vector>

namespace QV::DB {

struct ColumnDescription {
    std::string name;
    char type = 'I';                         // 'I', 'B', 'S' or 'V'
    std::vector<ColumnDescription> columns;  // the nested view's columns, for 'V'
};

struct ViewDescription {
    std::string text;  // the description as declared
    std::string name;  // the view's (and its table's) name
    std::vector<ColumnDescription> columns;  // flat: a blocked view's inner columns
    bool blocked = false;

    // The table that holds the rows of nested column `column` of this view.
    std::string nestedTable(const std::string& column) const { return name + "_" + column; }
};

// True for a non-empty name of letters, digits and "_" only.
bool isPlainName(const std::string& name);

// Parses one view description. Empty when the text is malformed, names a
// column type other than I, B, S or a nested view, nests a view inside a
// nested view (only the blocked form's "_B" level may), or holds a name that
// is not plain.
std::optional<ViewDescription> parseViewDescription(const std::string& text);

// Splits a structure description at its top-level commas. Brackets inside
// a description keep their commas.
std::vector<std::string> splitStructure(const std::string& structure);

} // namespace QV::DB
