#include "services/registry/property.h"

#include "varave/gp/text_encoding.h"

#include <limits>
#include <type_traits>

namespace QV::Pelvar {

std::optional<std::uint32_t> unsignedNumberText(std::string_view text)
{
    const bool hex = text.size() > 2 && text[0] == '0' && text[1] == 'x';
    const std::string_view digits = hex ? text.substr(2) : text;
    if (digits.empty())
        return std::nullopt;
    const std::uint64_t base = hex ? 16 : 10;
    std::uint64_t value = 0;
    for (const char c : digits) {
        std::uint64_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = std::uint64_t(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = std::uint64_t(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = std::uint64_t(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * base + digit;
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

namespace {

template <class T>
std::optional<T> propertyValueFromText(const std::string& text)
{
    if constexpr (std::is_same_v<T, std::string>)
        return text;
    else
        return unsignedNumberText(text);
}

template <class T>
std::optional<T> propertyValueFromJson(const JSON::Value& value)
{
    if constexpr (std::is_same_v<T, std::string>) {
        const std::string* text = JSON::stringOf(value);
        return text ? std::optional<T>(*text) : std::nullopt;
    } else {
        const std::optional<double> number = JSON::numberOf(value);
        return number ? JSON::integerOf<T>(*number) : std::nullopt;
    }
}

template <class T>
void addPropertyValueJson(JSON::Object& object, std::string key, const T& value)
{
    if constexpr (std::is_same_v<T, std::string>)
        object.addText(std::move(key), value);
    else
        object.addNumber(std::move(key), value);
}

} // namespace

template <class T>
Property<T>::Property(std::string name)
    : name_(std::move(name))
    , tag_(GP::makeValidUTF8String(name_.data(), name_.size()))
{
}

template <class T>
Property<T>::~Property() = default;

template <class T>
bool Property<T>::readJson(const JSON::Object& object)
{
    const JSON::Value* member = object.find(name_);
    if (member == nullptr)
        return false;
    if (std::optional<T> plain = propertyValueFromJson<T>(*member)) {
        append(PropertyCondition(), std::move(*plain));
        return true;
    }
    const auto readEntry = [this](const JSON::Object& entry) {
        const JSON::Value* value = entry.find("Value");
        std::optional<T> read = value ? propertyValueFromJson<T>(*value) : std::nullopt;
        if (!read)
            return false;
        PropertyCondition condition;
        condition.readJson(entry);
        append(condition, std::move(*read));
        return true;
    };
    if (const std::shared_ptr<JSON::Object> single = JSON::objectOf(*member))
        return readEntry(*single);
    if (const std::shared_ptr<JSON::Array> list = JSON::arrayOf(*member)) {
        for (std::size_t i = 0; i < list->size(); ++i)
            if (const std::shared_ptr<JSON::Object> entry = list->getObject(i))
                readEntry(*entry);
        return true;
    }
    return false;
}

template <class T>
bool Property<T>::readXml(const XML::XmlNode& element)
{
    XML::XmlNode child = element;
    if (!XML::xmlFirstChildElement(child, tag_))
        return false;
    do {
        std::string text;
        if (!XML::xmlGetElementText(child, text))
            continue;
        std::optional<T> value = propertyValueFromText<T>(text);
        if (!value)
            continue;
        PropertyCondition condition;
        condition.readXml(child);
        append(condition, std::move(*value));
    } while (XML::xmlNextSiblingElement(child, tag_));
    return true;
}

template <class T>
void Property<T>::writeJson(JSON::Object& parent) const
{
    if (entries_.empty())
        return;
    const auto entryObject = [](const Entry& entry) {
        auto object = std::make_shared<JSON::Object>();
        entry.condition.writeJson(*object);
        addPropertyValueJson(*object, "Value", entry.value);
        return object;
    };
    if (entries_.size() == 1) {
        if (entries_.front().condition.isDefault())
            addPropertyValueJson(parent, name_, entries_.front().value);
        else
            parent.addObject(name_, entryObject(entries_.front()));
        return;
    }
    auto list = std::make_shared<JSON::Array>();
    for (const Entry& entry : entries_)
        list->append(entryObject(entry));
    parent.addArray(name_, list);
}

template <class T>
void Property<T>::writeXml(const XML::XmlNode& parent) const
{
    for (const Entry& entry : entries_) {
        XML::XmlNode element;
        if (!XML::addXmlTextElement(parent, tag_, nullptr, &element))
            return;
        entry.condition.writeXml(element);
        XML::setXmlElementText(element, entry.value);
    }
}

template <class T>
const typename Property<T>::Entry& Property<T>::entry(std::size_t index) const
{
    static const Entry shared {};
    return index < entries_.size() ? entries_[index] : shared;
}

template <class T>
bool Property<T>::entryApplies(std::size_t index, TargetMask targets, const VersionNumber& version) const
{
    return index < entries_.size() && entries_[index].condition.matches(targets, version);
}

template <class T>
bool Property<T>::anyApplies(TargetMask targets, const VersionNumber& version) const
{
    for (const Entry& entry : entries_)
        if (entry.condition.matches(targets, version))
            return true;
    return false;
}

template <class T>
T Property<T>::valueFor(TargetMask targets, const VersionNumber& version, const T& fallback) const
{
    const Entry* best = nullptr;
    int bestScore = -1;
    for (const Entry& entry : entries_) {
        if (!entry.condition.matches(targets, version))
            continue;
        const int score = entry.condition.specificity();
        if (score >= bestScore) {
            best = &entry;
            bestScore = score;
        }
    }
    return best ? best->value : fallback;
}

template class Property<std::uint32_t>;
template class Property<std::string>;

PlatformProperty::PlatformProperty(std::string name, std::string defaultText)
    : Property<std::string>(std::move(name))
    , resolvedText_(std::move(defaultText))
{
}

bool PlatformProperty::readJson(const JSON::Object& object)
{
    if (!Property<std::string>::readJson(object))
        return false;
    resolve();
    return true;
}

bool PlatformProperty::readXml(const XML::XmlNode& element)
{
    if (!Property<std::string>::readXml(element))
        return false;
    resolve();
    return true;
}

void PlatformProperty::setResolved(std::string text)
{
    resolvedText_ = std::move(text);
    resolved_ = true;
}

void PlatformProperty::clearResolution(std::string defaultText)
{
    resolvedText_ = std::move(defaultText);
    resolved_ = false;
}

void PlatformProperty::resolve()
{
    const VersionNumber zero;
    if (!anyApplies(kTargetStandalone, zero))
        return;
    resolvedText_ = valueFor(kTargetStandalone, zero, resolvedText_);
    resolved_ = true;
}

} // namespace QV::Pelvar
