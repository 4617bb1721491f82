#include "ui/toolkit/value_edit_control.h"

#include "ui/toolkit/resource_part.h"

#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace QV::QGL {

namespace {

constexpr int32_t kMaxFormatField = 32;

bool valueEditContains(const Rect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

int64_t EditValue::toInteger() const noexcept
{
    return int64_t(fit(kInt64, number));
}

double EditValue::fit(int32_t type, double number) noexcept
{
    if (std::isnan(number))
        number = 0.0;
    switch (type) {
    case kInt32:
        return std::clamp(std::round(number), double(INT32_MIN), double(INT32_MAX));
    case kUInt32:
        return std::clamp(std::round(number), 0.0, double(UINT32_MAX));
    case kInt64:
        // The largest doubles below the limits (2^63 itself does not fit).
        return std::clamp(std::round(number), -9223372036854775808.0, 9223372036854774784.0);
    case kFloat:
        return double(float(std::clamp(number, double(-std::numeric_limits<float>::max()),
                                       double(std::numeric_limits<float>::max()))));
    default:
        return number;
    }
}

const uint32_t ValueEditControl::kValueEditTag = partTag("VEDT");

Control* ValueEditControl::create()
{
    return new ValueEditControl;
}

ValueEditControl::ValueEditControl()
{
    setMaxLength(kMaxEntryBytes);
    setAlignment(DETAIL::TextItem::kEnd);
    updateShown();
}

// --- Format ------------------------------------------------------------------------------

bool ValueEditControl::parseFormat(const std::string& text, Format& out)
{
    Format f;
    std::size_t i = 0;
    std::string* literal = &f.prefix;
    bool converted = false;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '%') {
            literal->push_back(c);
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            literal->push_back('%');
            i += 2;
            continue;
        }
        if (converted)
            return false; // one conversion only
        ++i;
        for (; i < text.size() && (text[i] == '+' || text[i] == '0'); ++i)
            (text[i] == '+' ? f.plus : f.zero) = true;
        auto number = [&](int32_t& field) {
            int32_t value = 0;
            bool any = false;
            for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
                value = value * 10 + (text[i] - '0');
                any = true;
                if (value > kMaxFormatField)
                    return false;
            }
            if (any)
                field = value;
            return true;
        };
        if (!number(f.width))
            return false;
        if (i < text.size() && text[i] == '.') {
            ++i;
            f.precision = 0;
            if (!number(f.precision))
                return false;
        }
        if (i >= text.size())
            return false;
        f.conversion = text[i++];
        if (std::string_view("fegdiux").find(f.conversion) == std::string_view::npos)
            return false;
        converted = true;
        literal = &f.suffix;
    }
    if (!converted)
        return false;
    out = std::move(f);
    return true;
}

bool ValueEditControl::setFormat(const std::string& format)
{
    Format parsed;
    if (!format.empty() && !parseFormat(format, parsed))
        return false;
    format_ = format;
    parsed_ = format.empty() ? Format{} : parsed;
    updateShown();
    return true;
}

std::string ValueEditControl::formattedValue(const EditValue& value) const
{
    const Format& f = parsed_;
    char spec[32];
    char out[128];
    const bool integerConversion = std::string_view("diux").find(f.conversion) != std::string_view::npos;
    int n = 0;
    if (format_.empty()) {
        // Integers in decimal, numbers with the shortest form that reads back.
        if (value.isInteger())
            n = std::snprintf(out, sizeof out, "%lld", static_cast<long long>(value.toInteger()));
        else
            n = std::snprintf(out, sizeof out, value.type == EditValue::kFloat ? "%.7g" : "%.15g", value.number);
    } else {
        // The conversion is rebuilt from the fields read, never copied.
        std::snprintf(spec, sizeof spec, "%%%s%s%.0d%s%s%s%c", f.plus ? "+" : "", f.zero ? "0" : "", f.width,
                      f.precision >= 0 ? "." : "", f.precision >= 0 ? std::to_string(f.precision).c_str() : "",
                      integerConversion ? "ll" : "", f.conversion);
        if (integerConversion)
            n = std::snprintf(out, sizeof out, spec, static_cast<long long>(value.toInteger()));
        else
            n = std::snprintf(out, sizeof out, spec, value.number);
    }
    const std::string number(out, std::size_t(std::clamp(n, 0, int(sizeof out) - 1)));
    return f.prefix + number + f.suffix;
}

bool ValueEditControl::parse(const std::string& text, double& out) const
{
    std::string body = text;
    // The format's own prefix and suffix may be typed along.
    if (!parsed_.prefix.empty() && body.rfind(parsed_.prefix, 0) == 0)
        body.erase(0, parsed_.prefix.size());
    if (!parsed_.suffix.empty() && body.size() >= parsed_.suffix.size() &&
        body.compare(body.size() - parsed_.suffix.size(), parsed_.suffix.size(), parsed_.suffix) == 0)
        body.erase(body.size() - parsed_.suffix.size());
    const auto first = body.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    body = body.substr(first, body.find_last_not_of(" \t") - first + 1);
    std::replace(body.begin(), body.end(), ',', '.');
    char* end = nullptr;
    errno = 0;
    const double number = std::strtod(body.c_str(), &end);
    if (end != body.c_str() + body.size() || errno == ERANGE || !std::isfinite(number))
        return false;
    out = number;
    return true;
}

// --- Value -------------------------------------------------------------------------------

void ValueEditControl::store(double number, bool notify, bool final)
{
    number = std::clamp(EditValue::fit(value_.type, number), minimum_, maximum_);
    number = EditValue::fit(value_.type, number);
    const bool changed = number != value_.number || undefined_;
    value_.number = number;
    undefined_ = false;
    if (changed)
        updateShown();
    if (notify) {
        ValueEditRecord record{value_, final};
        notifyListeners(kValueChangedEvent, reinterpret_cast<intptr_t>(&record));
    }
}

void ValueEditControl::setValue(double value, bool notify)
{
    store(value, notify, true);
}

void ValueEditControl::setValueType(int32_t type)
{
    if (type < EditValue::kFloat || type > EditValue::kDouble || type == value_.type)
        return;
    value_.type = type;
    store(value_.number, false, true);
    updateShown();
}

void ValueEditControl::setMinimum(double minimum)
{
    minimum_ = minimum;
    maximum_ = std::max(maximum_, minimum_);
    if (!undefined_)
        store(value_.number, false, true);
}

void ValueEditControl::setMaximum(double maximum)
{
    maximum_ = maximum;
    minimum_ = std::min(minimum_, maximum_);
    if (!undefined_)
        store(value_.number, false, true);
}

void ValueEditControl::setUndefined(bool on)
{
    if (on == undefined_)
        return;
    undefined_ = on;
    updateShown();
}

void ValueEditControl::updateShown()
{
    std::string shown = undefined_ ? std::string(undefinedText()) : formattedValue();
    if (shown == shown_)
        return;
    shown_ = std::move(shown);
    invalidate();
}

int32_t ValueEditControl::editState() const noexcept
{
    if (isEditing())
        return kTyping;
    return dragging_ ? kDragging : kIdle;
}

void ValueEditControl::commitEntry(TextEditResult& result)
{
    double number = 0;
    if (!parse(result.text, number)) {
        refuseEntry(result.text);
        return;
    }
    store(number, true, true);
}

void ValueEditControl::refuseEntry(const std::string& text)
{
    invalidate(); // the value shows again
    if (refused_ && text.find_first_not_of(" \t") != std::string::npos)
        refused_(text);
}

// --- Control --------------------------------------------------------------------------------

bool ValueEditControl::handleEvent(int32_t code, intptr_t data)
{
    if (isEditing() || !isEnabled())
        return TextEditControl::handleEvent(code, data);
    if (code == QV::UIA::kMouseButtonEvent) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.button != QV::UIA::MouseButton::Left)
            return false;
        if (mouse.action == QV::UIA::kMouseDoubleClick)
            return beginEditAt(mouse.x, mouse.y);
        if (mouse.action == QV::UIA::kMousePress && valueEditContains(rect(), mouse.x, mouse.y)) {
            dragging_ = true;
            moved_ = false;
            dragY_ = mouse.y;
            dragStart_ = value_.number;
            captureMouse();
            return true;
        }
        if (mouse.action == QV::UIA::kMouseRelease && dragging_) {
            dragging_ = false;
            releaseMouse();
            if (!moved_)
                return beginEditAt(mouse.x, mouse.y); // a click types
            store(value_.number, true, true);
            return true;
        }
        return false;
    }
    if ((code == QV::UIA::kMouseMoveEvent || code == QV::UIA::kMouseDragMoveEvent) && dragging_) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        const int32_t dy = dragY_ - mouse.y; // up raises
        if (dy == 0 && !moved_)
            return true;
        moved_ = true;
        store(dragStart_ + double(dy) * sensitivity_, true, false);
        return true;
    }
    return TextEditControl::handleEvent(code, data);
}

void ValueEditControl::draw(QV::UIA::Picture& picture)
{
    TextEditControl::draw(picture);
    if (!isEnabled())
        panelRef().drawDisabledLook(picture, rect());
}

void ValueEditControl::detach()
{
    dragging_ = false;
    TextEditControl::detach();
}

bool ValueEditControl::readResource(QV::GP::Stream& stream)
{
    if (!TextEditControl::readResource(stream))
        return false;
    ResourcePartReader part;
    if (!part.open(stream, kValueEditTag, kValueEditVersion))
        return false;
    QV::GP::Stream& s = part.data();
    const int32_t type = s.readInt32();
    const double value = s.readFloat64();
    const double minimum = s.readFloat64();
    const double maximum = s.readFloat64();
    const std::string format = s.readString();
    const double sensitivity = s.readFloat64();
    const bool undefined = s.readInt8() != 0;
    if (!part.good())
        return false;
    setMaxLength(std::min(maxLength(), kMaxEntryBytes));
    setValueType(type);
    minimum_ = std::isnan(minimum) ? -1e300 : minimum;
    maximum_ = std::isnan(maximum) ? 1e300 : std::max(maximum, minimum_);
    if (!setFormat(format))
        setFormat(std::string());
    sensitivity_ = std::isfinite(sensitivity) ? sensitivity : 1.0;
    setValue(value);
    setUndefined(undefined);
    return true;
}

bool ValueEditControl::writeResource(QV::GP::Stream& stream) const
{
    if (!TextEditControl::writeResource(stream))
        return false;
    ResourcePartWriter part(stream, kValueEditTag, kValueEditVersion);
    QV::GP::Stream& s = part.data();
    s.writeInt32(value_.type);
    s.writeFloat64(value_.number);
    s.writeFloat64(minimum_);
    s.writeFloat64(maximum_);
    s.writeString(format_);
    s.writeFloat64(sensitivity_);
    s.writeInt8(undefined_ ? 1 : 0);
    return part.finish();
}

} // namespace QV::QGL
