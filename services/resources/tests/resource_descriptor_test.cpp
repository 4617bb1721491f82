#include "services/resources/resource_descriptor.h"

#include "services/registry/tests/registry_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The document as xmllint reads it: well-formed, and the element names
// below the root in order.
std::string savedChildren(const QV::Pelvar::ResourceEntry& entry, const zt::TempDir& dir)
{
    registry_test::startXml();
    QV::XML::XmlDocument document;
    EXPECT_TRUE(QV::Pelvar::writeResourceDescriptor(entry, document));
    const auto file = dir / "resource.xml";
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(QV::XML::serialiseXmlDocumentToBuffer(document, bytes));
    zt::writeFile(file, bytes);
    QV::XML::releaseXmlDocument(document);
    EXPECT_EQ(zt::runCommand("xmllint --noout '" + file.string() + "'").exitCode, 0);
    return zt::runCommand("xmllint --xpath \"concat(count(/resource/*), ' ', name(/resource/*[1]), ' ', "
                          "name(/resource/*[2]), ' ', name(/resource/*[3]), ' ', /resource/version, ' ', "
                          "/resource/*[2])\" '" +
                          file.string() + "'")
        .output;
}

TEST(ResourceDescriptor, ChildrenInOrderVendorOnlyWhenGiven)
{
    zt::TempDir dir;
    EXPECT_EQ(savedChildren({qv::commons::VersionNumber(5, 6, 0, 0), "", "Strings", "image"}, dir),
              "3 version name type 5.6.0.0 Strings\n");
    EXPECT_EQ(savedChildren({qv::commons::VersionNumber(1, 2, 3, 4), "Acme & Co", "Strings <2>", "image"}, dir),
              "4 version vendor name 1.2.3.4 Acme & Co\n");
}

} // namespace
