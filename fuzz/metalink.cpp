// The download file lists: the input parsed as a metalink document, read
// into a list (both layouts, pieces, limits), checked as a whole, compared,
// written back and read again.

#include "fuzz_support.h"

#include "services/download/metalink_file_list.h"

#include "varave/qvxml/init_xml.h"
#include "varave/qvxml/qvxml.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace XML = QV::XML;
    XML::XmlDocument document;
    XML::parseXmlDocument(document, data, size);
    QV::Pelvar::MetalinkFileList list;
    if (!list.readXml(document))
        return 0;
    list.isValid();
    for (auto& file : list.files)
        file.checkParts();
    XML::XmlDocument written;
    list.writeXml(written);
    std::vector<uint8_t> bytes;
    XML::serialiseXmlDocumentToBuffer(written, bytes);
    QV::Pelvar::MetalinkFileList back;
    back.readXml(written);
    (void)(back == list);
    return 0;
}
