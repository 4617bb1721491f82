#pragma once
// Helpers of the product-registry tests: XML documents from texts and back,
// a JSON tree as compact text, the service log and the notification channel
// captured, the running Windows version set for one test, xmllint, the
// service's folders in a temporary folder.

#include "services/registry/product_info.h"
#include "services/registry/service_environment.h"
#include "services/support/json.h"
#include "services/support/service_log.h"
#include "services/support/text_scrambling.h"

#include "testsupport/test_support.h"
#include "varave/gp/file_name.h"
#include "varave/gp/file_type.h"
#include "varave/gp/system_facts.h"
#include "varave/qvxml/init_xml.h"
#include "varave/qvxml/qvxml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace registry_test {

namespace XML = QV::XML;
namespace JSON = QV::Pelvar::JSON;

inline void startXml()
{
    if (!XML::isXmlSubsystemStarted())
        XML::initXmlSubsystem(XML::kXmlInterfaceVersion, XML::kXmlBuildWord);
}

// A document parsed from text, with its root element.
struct XmlText {
    explicit XmlText(const std::string& text)
    {
        startXml();
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        EXPECT_TRUE(XML::parseXmlDocument(document, bytes)) << text;
        EXPECT_TRUE(XML::xmlDocumentElement(document, root)) << text;
    }
    // The first child element of that name of the root.
    XML::XmlNode child(std::string_view name) const
    {
        XML::XmlNode node = root;
        EXPECT_TRUE(XML::xmlFirstChildElement(node, name)) << name;
        return node;
    }

    XML::XmlDocument document;
    XML::XmlNode root;
};

// A new document with an empty root element to write into.
struct XmlOut {
    explicit XmlOut(std::string_view rootName = "Product")
    {
        startXml();
        XML::createXmlDocument(document, rootName);
        XML::xmlDocumentElement(document, root);
    }
    std::string text() const
    {
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(XML::serialiseXmlDocumentToBuffer(document, bytes));
        return std::string(bytes.begin(), bytes.end());
    }

    XML::XmlDocument document;
    XML::XmlNode root;
};

// The root of a JSON text that must parse as an object.
struct JsonText {
    explicit JsonText(std::string_view text)
    {
        EXPECT_TRUE(JSON::parseText(root, text)) << text;
        object = dynamic_cast<JSON::Object*>(root.get());
        EXPECT_NE(object, nullptr) << text;
    }
    const JSON::Object& operator*() const { return *object; }
    const JSON::Object* operator->() const { return object; }

    std::unique_ptr<JSON::ObjectBase> root;
    JSON::Object* object = nullptr;
};

// Compact JSON text of a tree, keys in their key order (duplicates
// included), integral numbers without a fraction.
inline std::string jsonText(const JSON::Value& value);

inline std::string jsonObjectText(const JSON::Object& object)
{
    std::string text = "{";
    for (std::size_t i = 0; i < object.keys().size(); ++i) {
        const std::string& key = object.keys()[i];
        text += (i ? ",\"" : "\"") + key + "\":" + jsonText(*object.find(key));
    }
    return text + "}";
}

inline std::string jsonText(const JSON::Value& value)
{
    if (const std::string* text = JSON::stringOf(value))
        return "\"" + *text + "\"";
    if (const auto number = JSON::numberOf(value)) {
        if (std::trunc(*number) == *number && std::fabs(*number) < 1e15)
            return std::to_string(static_cast<long long>(*number));
        std::ostringstream out;
        out << *number;
        return out.str();
    }
    if (const auto flag = JSON::boolOf(value))
        return *flag ? "true" : "false";
    if (const auto object = JSON::objectOf(value))
        return jsonObjectText(*object);
    if (const auto array = JSON::arrayOf(value)) {
        std::string text = "[";
        for (std::size_t i = 0; i < array->size(); ++i)
            text += (i ? "," : "") + jsonText(array->elements()[i]);
        return text + "]";
    }
    return "null";
}

// The service log of the process, opened for one test at a trace level (7
// unless given); lines() gives the messages written so far, stamps cut off.
class LogCapture {
public:
    explicit LogCapture(std::int32_t level = 7)
    {
        QV::GP::registerPredefinedFileTypes();
        QV::Pelvar::ServiceLog::instance().close();
        path_ = dir_ / QV::Pelvar::ServiceLog::kFileName;
        EXPECT_TRUE(QV::Pelvar::ServiceLog::instance().open(QV::GP::FileName(path_.string()), level, "Test\n\n"));
    }
    ~LogCapture() { QV::Pelvar::ServiceLog::instance().close(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const
    {
        const std::vector<std::uint8_t> bytes = zt::readFile(path_);
        const std::string text(bytes.begin(), bytes.end());
        std::istringstream rest(text.substr(text.find("\n\n") + 2));
        std::vector<std::string> messages;
        for (std::string line; std::getline(rest, line);) {
            std::string clear = QV::Pelvar::scrambleText(line, QV::Pelvar::ServiceLog::kDefaultKey, true);
            // "[stamp] [thread]" and the level's indent.
            const std::size_t stamp = clear.find("] [");
            const std::size_t body = stamp == std::string::npos ? 0 : clear.find(']', stamp + 3);
            if (body != std::string::npos && body + 1 < clear.size())
                clear = clear.substr(clear.find_first_not_of(' ', body + 1));
            messages.push_back(clear);
        }
        return messages;
    }

private:
    zt::TempDir dir_;
    std::filesystem::path path_;
};

// Whether the log holds the line, as written.
inline bool logged(const LogCapture& log, const std::string& line)
{
    const auto lines = log.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The UPID the record tests give their products.
inline const std::string kUpidText = "6b4c8f0e-2f5a-4d3a-9a51-1c2b3d4e5f60";

// The codes and messages a description reports through its notification
// callback.
struct Reports {
    void attach(QV::Pelvar::SupportsNotification& target)
    {
        target.setNotificationCallback([this](std::int32_t code, const std::string& message) {
            entries.emplace_back(code, message);
        });
    }
    std::vector<std::pair<std::int32_t, std::string>> entries;
};

// The running Windows version (major, minor 0) for one test.
class RunningWindows {
public:
    explicit RunningWindows(std::uint32_t major) : previous_(QV::GP::windowsMajorVersion())
    {
        QV::GP::setWindowsMajorVersion(major);
    }
    ~RunningWindows() { QV::GP::setWindowsMajorVersion(previous_); }
    RunningWindows(const RunningWindows&) = delete;
    RunningWindows& operator=(const RunningWindows&) = delete;

private:
    std::uint32_t previous_;
};

// xmllint's verdict on a document text: empty when well-formed, else its
// complaint.
inline std::string xmllintProblems(const std::string& text)
{
    zt::TempDir dir;
    const auto path = dir / "written.xml";
    zt::writeFile(path, text);
    const zt::CommandResult lint = zt::runCommand("xmllint --noout '" + path.string() + "' 2>&1");
    return lint.exitCode == 0 ? std::string() : "xmllint " + std::to_string(lint.exitCode) + ": " + lint.output;
}

// The service's folders as sub-folders of one temporary folder. Picture
// requests are answered by `fillPicture` (none: no client fills it), and
// counted.
class FolderEnvironment : public QV::Pelvar::ServiceEnvironment {
public:
    bool getFolder(Folder kind, QV::GP::FileName& out, bool create) override
    {
        const std::filesystem::path folder = dir / std::to_string(static_cast<int>(kind));
        if (create)
            std::filesystem::create_directories(folder);
        out = QV::GP::FileName(folder.string() + "/");
        return true;
    }
    bool getUseElevation() const override { return false; }
    bool requestImage(QV::UIA::Picture& picture, const std::string& name) override
    {
        requested.push_back(name);
        return fillPicture && fillPicture(picture);
    }
    std::filesystem::path folder(Folder kind)
    {
        QV::GP::FileName name;
        getFolder(kind, name, true);
        return name.fullPath();
    }

    zt::TempDir dir;
    std::function<bool(QV::UIA::Picture&)> fillPicture;
    std::vector<std::string> requested;
};

// A PNG of that size written by python3's zlib and struct, and its bytes.
inline std::vector<std::uint8_t> writePng(const std::filesystem::path& path, int width, int height)
{
    std::filesystem::create_directories(path.parent_path());
    const std::string script =
        "import struct,sys,zlib\n"
        "w,h=int(sys.argv[2]),int(sys.argv[3])\n"
        "def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
        "rows=b''.join(b'\\x00'+b'\\x10\\x20\\x30\\xff'*w for _ in range(h))\n"
        "png=b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,h,8,6,0,0,0))"
        "+chunk(b'IDAT',zlib.compress(rows))+chunk(b'IEND',b'')\n"
        "open(sys.argv[1],'wb').write(png)\n";
    zt::TempDir dir;
    zt::writeFile(dir / "png.py", script);
    EXPECT_EQ(zt::runCommand("python3 '" + (dir / "png.py").string() + "' '" + path.string() + "' " +
                             std::to_string(width) + " " + std::to_string(height))
                  .exitCode,
              0);
    return zt::readFile(path);
}

} // namespace registry_test
