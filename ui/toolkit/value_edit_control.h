#pragma once
// Value edits: a number field registered as "ValueEdit". It holds a typed
// value, shows it through its format, takes a typed number (a text edit's
// running entry, at most kMaxEntryBytes) and changes with vertical drags.
// Values are clamped to the minimum and maximum; "???" (the undefined
// text) stands in until the next value is set.
//
// Listeners hear kValueChangedEvent with a ValueEditRecord: on every drag
// move (final false), on the release and on a committed entry (final
// true), and on setValue with notify.
//
// Formats are printf-like but read by the edit itself, never handed to the
// C library: a literal prefix, one conversion %[+][0][width][.precision]
// with f, e, g (numbers) or d, i, u, x (integers), a literal suffix; "%%"
// is a percent sign. Anything else is refused and the format stays.
//
// Resource part "VEDT" version 1 after the text edit's parts: i32 value
// type, f64 value, f64 minimum, f64 maximum, string format, f64 drag
// sensitivity, u8 undefined.
//
// Threads: GUI thread.

#include "ui/toolkit/text_edit_control.h"

#include <cstdint>
#include <functional>
#include <string>

namespace QV::QGL {

// A value of one of the edit's types.
struct EditValue {
    static constexpr int32_t kFloat = 0;
    static constexpr int32_t kInt32 = 1;
    static constexpr int32_t kUInt32 = 2;
    static constexpr int32_t kInt64 = 3;
    static constexpr int32_t kDouble = 4;

    int32_t type = kFloat;
    double number = 0.0; // integers are whole numbers in range of their kind

    bool isInteger() const noexcept { return type >= kInt32 && type <= kInt64; }
    float toFloat() const noexcept { return float(number); }
    double toDouble() const noexcept { return number; }
    int64_t toInteger() const noexcept;
    // The number made to fit the type (rounded and limited for integers,
    // rounded to float precision for kFloat).
    static double fit(int32_t type, double number) noexcept;
};

struct ValueEditRecord {
    EditValue value;
    bool final = false;
};

class ValueEditControl : public TextEditControl {
public:
    static const uint32_t kValueEditTag;
    static constexpr uint32_t kValueEditVersion = 1;
    static constexpr uint32_t kMaxEntryBytes = 64;
    // Edit states.
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kTyping = 1;
    static constexpr int32_t kDragging = 2;

    static const char* className() noexcept { return "ValueEdit"; }
    static Control* create();

    ValueEditControl();

    // --- Value ------------------------------------------------------------------------
    const EditValue& value() const noexcept { return value_; }
    // Fitted to the type and clamped to [minimum, maximum]; clears the
    // undefined look. The same value repaints nothing but still notifies
    // when asked.
    void setValue(double value, bool notify = false);
    void setValue(const EditValue& value, bool notify = false) { setValue(value.number, notify); }
    int32_t valueType() const noexcept { return value_.type; }
    // Types outside 0..4 are refused; the value is fitted to the new type.
    void setValueType(int32_t type);
    double minimum() const noexcept { return minimum_; }
    double maximum() const noexcept { return maximum_; }
    // Each re-clamps the value; a minimum above the maximum moves it too.
    void setMinimum(double minimum);
    void setMaximum(double maximum);
    const std::string& format() const noexcept { return format_; }
    // False (the format stays) for a format the edit does not read.
    bool setFormat(const std::string& format);
    // The value through the format, and any value of the edit's type as it
    // would show.
    std::string formattedValue() const { return formattedValue(value_); }
    std::string formattedValue(const EditValue& value) const;
    // Parses an entry: false for text that is not a number. A fraction
    // typed into an integer edit is taken; storing it rounds it half away
    // from zero, as every value set on the edit is fitted to its type.
    bool parse(const std::string& text, double& out) const;

    // Value units per pixel of vertical drag.
    double dragSensitivity() const noexcept { return sensitivity_; }
    void setDragSensitivity(double perPixel) noexcept { sensitivity_ = perPixel; }
    // Told of a typed entry the edit refused (the text typed; the value
    // stays), so that its panel can say why. None by default.
    void setRefusalHandler(std::function<void(const std::string&)> handler) { refused_ = std::move(handler); }
    bool isUndefined() const noexcept { return undefined_; }
    void setUndefined(bool on);
    static const char* undefinedText() noexcept { return "???"; }
    int32_t editState() const noexcept;

    // --- Control ------------------------------------------------------------------------
    bool handleEvent(int32_t code, intptr_t data) override;
    void detach() override;
    // A disabled value field is dimmed: the tempo a clock leads must not
    // look as if a drag would change it. Plain text edits stay as drawn:
    // some are disabled only to serve as lines of read-only text.
    void draw(QV::UIA::Picture& picture) override;
    bool readResource(QV::GP::Stream& stream) override;
    bool writeResource(QV::GP::Stream& stream) const override;

protected:
    const std::string& shownText() const override { return shown_; }
    void commitEntry(TextEditResult& result) override;
    std::string entryStartText() const override { return undefined_ ? std::string() : formattedValue(); }
    // A refused entry: the value shows again, and the refusal handler hears
    // of it unless nothing was typed.
    void refuseEntry(const std::string& text);

private:
    struct Format {
        std::string prefix;
        std::string suffix;
        bool plus = false;
        bool zero = false;
        int32_t width = 0;
        int32_t precision = -1;
        char conversion = 'g';
    };
    static bool parseFormat(const std::string& text, Format& out);
    void store(double number, bool notify, bool final);
    void updateShown();

    EditValue value_;
    double minimum_ = -1e300;
    double maximum_ = 1e300;
    std::string format_;
    Format parsed_;
    double sensitivity_ = 1.0;
    bool undefined_ = false;
    std::function<void(const std::string&)> refused_;
    std::string shown_;
    bool dragging_ = false;
    bool moved_ = false;
    int32_t dragY_ = 0;
    double dragStart_ = 0.0;
};

} // namespace QV::QGL
