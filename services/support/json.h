#pragma once
// The service library's JSON tree: objects, arrays and their tagged values,
// and the parser that builds a tree from a text, bytes, a stream or a file.
//
// Objects keep every key in the order it was added, duplicates included, and
// a map from key to value in which the first value of a key stays: a writer
// that adds a key twice, or a document that names it twice, lists it twice
// and keeps its first value. Numbers are 64-bit floats, strings UTF-8.
//
// The parser accepts this grammar and nothing else:
// - blanks are space, horizontal tab, CR, LF and CR LF; a form feed, a
//   vertical tab or a byte-order mark is no blank;
// - strings hold any byte but CR, LF, the quote and the backslash; the only
//   escapes are backslash-backslash and backslash-quote (backslash-n fails);
//   invalid UTF-8 is dropped from string values and kept in keys;
// - numbers: an optional sign, digits with an optional fraction (5, 5., .5),
//   an optional exponent; "nan", "nan(...)", "inf" and "infinity" in any case;
// - true, false and null in lower case only;
// - an array or object whose opening bracket is followed by a blank must hold
//   a value ([ ] and { } fail, [] and {} parse); elements and members may be
//   separated by commas or by blanks alone ([1 2] has two elements), but a
//   comma with nothing after it fails ([1,]);
// - at most 512 arrays and objects nested in one another.
// A document is one value with blanks around it. Only an object or an array
// makes a root; a document that is a plain value parses and leaves no root.
//
// Trees carry no lock; one thread uses a tree at a time.

#include "varave/gp/file_name.h"

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace QV::GP {
class Stream;
}

namespace QV::Pelvar::JSON {

class Object;
class Array;

struct Null {
    bool operator==(const Null&) const = default;
};

// The alternatives' order is the value's tag (0 string ... 5 array), which
// code that switches on `index()` relies on.
using Value = std::variant<std::string, double, bool, Null, std::shared_ptr<Object>, std::shared_ptr<Array>>;

enum ValueTag : std::size_t {
    kString = 0,
    kNumber = 1,
    kBool = 2,
    kNull = 3,
    kObject = 4,
    kArray = 5,
};

// The deepest nesting of arrays and objects a parse accepts.
inline constexpr int kMaxNesting = 512;
// The largest file or stream parseFile and parseStream read.
inline constexpr std::uint64_t kMaxDocumentBytes = 64u << 20;

// The number as an integer of type T, its fraction dropped; nothing when it is
// not finite or its integer part lies outside T's range.
template <std::integral T>
std::optional<T> integerOf(double number)
{
    if (!std::isfinite(number))
        return std::nullopt;
    const double whole = std::trunc(number);
    // The bounds as doubles: the lowest is exact (a power of two or zero);
    // the highest rounds up to the next power of two, which is out of range.
    constexpr double lowest = static_cast<double>(std::numeric_limits<T>::lowest());
    constexpr double beyond = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
    if (whole < lowest || whole >= beyond)
        return std::nullopt;
    return static_cast<T>(whole);
}

// Typed access to a value: the value when it has the asked kind, else nothing.
const std::string* stringOf(const Value& value);
std::optional<double> numberOf(const Value& value);
std::optional<bool> boolOf(const Value& value);
std::shared_ptr<Object> objectOf(const Value& value);
std::shared_ptr<Array> arrayOf(const Value& value);

// The base of objects and arrays. The parent is not owned (null for a root
// and for containers a writer builds at top level); the name is the key under
// which the parser opened the container (empty for the root and for
// containers opened outside a member).
class ObjectBase {
public:
    explicit ObjectBase(ObjectBase* parent = nullptr, std::string name = {});
    virtual ~ObjectBase();
    ObjectBase(const ObjectBase&) = delete;
    ObjectBase& operator=(const ObjectBase&) = delete;

    ObjectBase* parent() const { return parent_; }
    const std::string& name() const { return name_; }
    void setParent(ObjectBase* parent) { parent_ = parent; }
    void setName(std::string name) { name_ = std::move(name); }

private:
    ObjectBase* parent_;
    std::string name_;
};

class Object : public ObjectBase {
public:
    explicit Object(ObjectBase* parent = nullptr);
    ~Object() override;

    // Every key as added, duplicates included.
    const std::vector<std::string>& keys() const { return keys_; }
    // Each key once, with its first value; ordered by bytes.
    const std::map<std::string, Value, std::less<>>& members() const { return members_; }

    // Appends the key to the key list, then stores the value unless the key
    // already has one.
    void add(std::string key, Value value);
    template <class T>
        requires std::is_arithmetic_v<T> && (!std::same_as<T, bool>)
    void addNumber(std::string key, T number)
    {
        add(std::move(key), static_cast<double>(number));
    }
    void addString(std::string key, std::string text);
    // A string member from text that may hold invalid UTF-8, which is dropped.
    void addText(std::string key, std::string_view text);
    void addBool(std::string key, bool value);
    void addArray(std::string key, std::shared_ptr<Array> array);
    void addObject(std::string key, std::shared_ptr<Object> object);
    // Empties the key list and the members; parent and name stay.
    void clear();

    // The member of exactly that name, or null.
    const Value* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // The member's value when it has the asked kind; nothing when the member
    // is missing or of another kind. The integer forms drop the fraction and
    // answer nothing for a number that is not finite or does not fit.
    const std::string* getString(std::string_view key) const;
    std::optional<double> getNumber(std::string_view key) const;
    std::optional<bool> getBool(std::string_view key) const;
    std::shared_ptr<Object> getObject(std::string_view key) const;
    std::shared_ptr<Array> getArray(std::string_view key) const;
    bool isNull(std::string_view key) const;
    template <std::integral T>
    std::optional<T> getInteger(std::string_view key) const
    {
        const std::optional<double> number = getNumber(key);
        return number ? integerOf<T>(*number) : std::nullopt;
    }

private:
    std::vector<std::string> keys_;
    std::map<std::string, Value, std::less<>> members_;
};

class Array : public ObjectBase {
public:
    explicit Array(ObjectBase* parent = nullptr, std::string name = {});
    ~Array() override;

    const std::vector<Value>& elements() const { return elements_; }
    std::size_t size() const { return elements_.size(); }
    void append(Value value);

    // The element at `index` when it is an object; null otherwise, also past
    // the end.
    std::shared_ptr<Object> getObject(std::size_t index) const;

private:
    std::vector<Value> elements_;
};

// Each empties the slot, then parses the whole input. True only when the
// input is one document and nothing is left over. After a failure the slot
// may hold a partly built root; callers never read it.
bool parseText(std::unique_ptr<ObjectBase>& slot, std::string_view text);
bool parseBytes(std::unique_ptr<ObjectBase>& slot, const std::vector<std::uint8_t>& bytes);
bool parseBytes(std::unique_ptr<ObjectBase>& slot, const std::uint8_t* bytes, std::size_t size);
// Reads the stream from its position to its end first; false for an empty
// stream or one longer than kMaxDocumentBytes.
bool parseStream(std::unique_ptr<ObjectBase>& slot, GP::Stream& stream);
// Reads the whole file, also a content inside a container file; false when it
// cannot be opened, is longer than kMaxDocumentBytes or does not parse.
bool parseFile(std::unique_ptr<ObjectBase>& slot, const GP::FileName& name);

} // namespace QV::Pelvar::JSON
