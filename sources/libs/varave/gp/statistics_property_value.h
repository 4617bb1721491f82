#pragma once
// A property value of the usage statistics: a signed or unsigned 64-bit
// integer, a double, a text, a list of values or a map from texts to values.
// The host information providers answer texts; the statistics client nests
// lists and maps when it builds its events.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class StatisticsPropertyValue {
public:
    enum class Kind { signedInteger, unsignedInteger, floatingPoint, text, list, map };
    using List = std::vector<StatisticsPropertyValue>;
    using Map = std::map<std::string, StatisticsPropertyValue>;

    StatisticsPropertyValue() : value_(std::int64_t{0}) {}
    StatisticsPropertyValue(std::int64_t v) : value_(v) {}   // NOLINT(google-explicit-constructor)
    StatisticsPropertyValue(std::uint64_t v) : value_(v) {}  // NOLINT
    StatisticsPropertyValue(double v) : value_(v) {}         // NOLINT
    StatisticsPropertyValue(std::string v) : value_(std::move(v)) {} // NOLINT
    StatisticsPropertyValue(const char* v) : value_(std::string(v != nullptr ? v : "")) {} // NOLINT
    StatisticsPropertyValue(List v) : value_(Boxed<List>(std::move(v))) {} // NOLINT
    StatisticsPropertyValue(Map v) : value_(Boxed<Map>(std::move(v))) {}   // NOLINT

    Kind kind() const { return static_cast<Kind>(value_.index()); }

    // The value of the kind asked for; throws std::bad_variant_access for another kind.
    std::int64_t asSigned() const { return std::get<std::int64_t>(value_); }
    std::uint64_t asUnsigned() const { return std::get<std::uint64_t>(value_); }
    double asDouble() const { return std::get<double>(value_); }
    const std::string& asText() const { return std::get<std::string>(value_); }
    const List& asList() const { return *std::get<Boxed<List>>(value_).value; }
    const Map& asMap() const { return *std::get<Boxed<Map>>(value_).value; }
    // The same, to change in place.
    List& asList() { return *std::get<Boxed<List>>(value_).value; }
    Map& asMap() { return *std::get<Boxed<Map>>(value_).value; }

    friend bool operator==(const StatisticsPropertyValue& a, const StatisticsPropertyValue& b) {
        return a.value_ == b.value_;
    }

private:
    // Lists and maps hold values of this very type, so they live on the heap;
    // copies are deep.
    template <class T> struct Boxed {
        explicit Boxed(T v) : value(std::make_unique<T>(std::move(v))) {}
        Boxed(const Boxed& o) : value(std::make_unique<T>(*o.value)) {}
        Boxed(Boxed&&) noexcept = default;
        Boxed& operator=(const Boxed& o) {
            value = std::make_unique<T>(*o.value);
            return *this;
        }
        Boxed& operator=(Boxed&&) noexcept = default;
        bool operator==(const Boxed& o) const { return *value == *o.value; }
        std::unique_ptr<T> value;
    };
    std::variant<std::int64_t, std::uint64_t, double, std::string, Boxed<List>, Boxed<Map>> value_;
};
