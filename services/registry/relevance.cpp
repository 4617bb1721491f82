#include "services/registry/relevance.h"

#include "services/registry/application_name_table.h"
#include "services/registry/registry_text.h"

namespace QV::Pelvar {

bool readApplicationRefXml(const XML::XmlNode& element, ApplicationRef& application)
{
    if (!XML::xmlNodeIsNamed(element, "Application") || !readVersionRangeXml(element, application.range))
        return false;
    std::string native;
    if (XML::xmlGetAttribute(element, "nativeContent", native) && asciiLowerCase(native) == "true")
        application.nativeContent = true;
    const std::string text = XML::xmlElementText(element);
    if (const std::optional<std::int32_t> id = decimalInt32Text(text); id && *id >= 1) {
        application.applicationId = *id;
        return true;
    }
    application.applicationId = ApplicationNameTable::idForName(text);
    return application.applicationId != 0;
}

bool readApplicationRefJson(const JSON::Object& object, ApplicationRef& application)
{
    if (!readVersionRangeJson(object, application.range))
        return false;
    if (const std::optional<bool> native = object.getBool("nativeContent"))
        application.nativeContent = *native;
    if (const std::optional<std::int32_t> id = object.getInteger<std::int32_t>("value"); id && *id >= 1) {
        application.applicationId = *id;
        return true;
    }
    const std::string* name = object.getString("value");
    if (name == nullptr)
        return false;
    application.applicationId = ApplicationNameTable::idForName(*name);
    return application.applicationId != 0;
}

void writeApplicationRefXml(const XML::XmlNode& parent, const ApplicationRef& application)
{
    XML::XmlNode element;
    if (!XML::addXmlTextElement(parent, "Application", nullptr, &element))
        return;
    writeVersionRangeXml(element, application.range);
    if (application.nativeContent)
        XML::setXmlAttribute(element, "nativeContent", "true");
    XML::setXmlElementText(element, ApplicationNameTable::nameForId(application.applicationId));
}

void writeApplicationRefJson(JSON::Object& object, const ApplicationRef& application)
{
    writeVersionRangeJson(object, application.range);
    object.addBool("nativeContent", application.nativeContent);
    object.addText("value", ApplicationNameTable::nameForId(application.applicationId));
}

bool readRelevanceXml(const XML::XmlNode& element, Relevance& relevance)
{
    VersionRange range;
    if (!XML::xmlNodeIsNamed(element, "Relevance") || !readVersionRangeXml(element, range))
        return false;
    ApplicationList& list = relevance[range];
    XML::XmlNode child = element;
    for (bool more = XML::xmlFirstChildElement(child, "Application"); more;
         more = XML::xmlNextSiblingElement(child, "Application")) {
        ApplicationRef application;
        if (readApplicationRefXml(child, application))
            list.push_back(application);
    }
    return true;
}

bool readRelevanceJson(const JSON::Object& object, Relevance& relevance)
{
    VersionRange range;
    if (!readVersionRangeJson(object, range))
        return false;
    const std::shared_ptr<JSON::Array> applications = object.getArray("Application");
    if (!applications)
        return false;
    ApplicationList& list = relevance[range];
    for (std::size_t i = 0; i < applications->size(); ++i) {
        const std::shared_ptr<JSON::Object> entry = applications->getObject(i);
        ApplicationRef application;
        if (entry && readApplicationRefJson(*entry, application))
            list.push_back(application);
    }
    return true;
}

void writeRelevanceXml(const XML::XmlNode& parent, const Relevance& relevance)
{
    for (const auto& [range, applications] : relevance) {
        XML::XmlNode element;
        if (!XML::addXmlTextElement(parent, "Relevance", nullptr, &element))
            return;
        writeVersionRangeXml(element, range);
        for (const ApplicationRef& application : applications)
            writeApplicationRefXml(element, application);
    }
}

void writeRelevanceJson(JSON::Object& object, const Relevance& relevance)
{
    if (relevance.empty())
        return;
    auto entries = std::make_shared<JSON::Array>();
    for (const auto& [range, applications] : relevance) {
        auto entry = std::make_shared<JSON::Object>();
        writeVersionRangeJson(*entry, range);
        auto list = std::make_shared<JSON::Array>();
        for (const ApplicationRef& application : applications) {
            auto item = std::make_shared<JSON::Object>();
            writeApplicationRefJson(*item, application);
            list->append(item);
        }
        entry->addArray("Application", list);
        entries->append(entry);
    }
    object.addArray("Relevance", entries);
}

std::pair<VersionRange, ApplicationList> relevanceFor(const Relevance& relevance, const VersionNumber& version)
{
    for (const auto& [range, applications] : relevance)
        if (version.isZero() || range.contains(version))
            return { range, applications };
    return {};
}

bool readZQSEnabledXml(const XML::XmlNode& element, ZQSEnabled& zqs)
{
    const std::string text = XML::xmlElementText(element);
    if (text != "true" && text != "false")
        return false;
    zqs.value = text == "true";
    return readVersionRangeXml(element, zqs.range);
}

bool readZQSEnabledJson(const JSON::Object& description, ZQSEnabled& zqs)
{
    const std::shared_ptr<JSON::Object> member = description.getObject("ZQSEnabled");
    if (!member)
        return false;
    const std::optional<bool> value = member->getBool("value");
    if (!value)
        return false;
    zqs.value = *value;
    return readVersionRangeJson(*member, zqs.range);
}

void writeZQSEnabledXml(const XML::XmlNode& parent, const ZQSEnabled& zqs)
{
    XML::XmlNode element;
    if (!XML::addXmlTextElement(parent, "ZQSEnabled", nullptr, &element))
        return;
    writeVersionRangeXml(element, zqs.range);
    XML::setXmlElementText(element, zqs.value ? "true" : "false");
}

void writeZQSEnabledJson(JSON::Object& description, const ZQSEnabled& zqs)
{
    auto member = std::make_shared<JSON::Object>();
    writeVersionRangeJson(*member, zqs.range);
    member->addBool("value", zqs.value);
    description.addObject("ZQSEnabled", member);
}

} // namespace QV::Pelvar
