#pragma once
// QV::DB::PropertyValue: the value of one item property: empty, a 32-bit
// integer, a text, a list of texts or a date-time, in that alternative order
// (the order sorts by). The value types QV::DB::Attribute (an attribute
// text) and QV::DB::Property (a property entry) name the two kinds of facts
// an item carries.
//
// A plain value: copyable, one thread at a time; copies of a text list share
// its members until one is changed.

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace QV::DB {

// An ordered list of texts, shared between copies and copied on change.
class TextList {
public:
    TextList() = default;
    TextList(std::initializer_list<std::string> texts);
    explicit TextList(std::vector<std::string> texts);

    const std::vector<std::string>& texts() const;
    // The list, unshared first.
    std::vector<std::string>& edit();
    std::size_t size() const { return texts().size(); }
    bool empty() const { return texts().empty(); }

    bool operator==(const TextList& other) const { return texts() == other.texts(); }
    bool operator<(const TextList& other) const { return texts() < other.texts(); }

private:
    std::shared_ptr<std::vector<std::string>> texts_;
};

class PropertyValue {
public:
    // Alternative numbers (also the order of values of different kinds).
    enum Kind : int32_t { kEmpty = 0, kInteger = 1, kText = 2, kTextList = 3, kDateTime = 4 };

    PropertyValue() = default;
    PropertyValue(int32_t value) : value_(value) {}
    PropertyValue(std::string text) : value_(std::move(text)) {}
    PropertyValue(const char* text) : value_(std::string(text)) {}
    PropertyValue(TextList list) : value_(std::move(list)) {}
    PropertyValue(const boost::posix_time::ptime& time) : value_(time) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isEmpty() const { return kind() == kEmpty; }
    // The value of each kind, or 0, an empty text, an empty list or
    // not-a-date-time for a value of another kind.
    int32_t integer() const;
    const std::string& text() const;
    const TextList& textList() const;
    boost::posix_time::ptime dateTime() const;

    bool operator==(const PropertyValue& other) const { return value_ == other.value_; }
    // Kinds by number first, then the kind's own order (integers and
    // date-times numerically, texts by bytes, lists member by member).
    bool operator<(const PropertyValue& other) const { return value_ < other.value_; }

private:
    std::variant<std::monostate, int32_t, std::string, TextList, boost::posix_time::ptime> value_;
};

// A date-time as the stored form's 64-bit tick count: microseconds since the
// start of Julian day 0 (1970-01-01 is 210,866,803,200,000,000). The special
// values: not-a-date-time 0x7FFFFFFFFFFFFFFE, +infinity 0x7FFFFFFFFFFFFFFF,
// -infinity 0x8000000000000000.
int64_t dateTimeTicks(const boost::posix_time::ptime& time);
boost::posix_time::ptime dateTimeFromTicks(int64_t ticks);
// The 8 stored bytes (little-endian ticks) and back; other lengths read as
// not-a-date-time.
std::string dateTimeBytes(const boost::posix_time::ptime& time);
boost::posix_time::ptime dateTimeFromBytes(const std::string& bytes);

struct Attribute {
    std::string text;
    bool operator==(const Attribute&) const = default;
};

struct Property {
    int32_t entry = -1;
    bool operator==(const Property&) const = default;
};

} // namespace QV::DB
