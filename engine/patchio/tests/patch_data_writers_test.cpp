// The sound-info block the packed writer puts after the payload.
#include "engine/patchio/patch_data_writers.h"

#include "engine/files/file_mem.h"

#include "testsupport/test_support.h"

#include "sound/sound_info.h"
#include "varave/qvxml/init_xml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> packed(const QV::SND::SoundInfo* info, bool& ok)
{
    std::vector<uint8_t> stream(300);
    for (size_t i = 0; i < stream.size(); ++i)
        stream[i] = uint8_t(i % 7);
    BPatchHeader header;
    header.init();
    BFileMem out;
    EXPECT_EQ(out.setBuffer(nullptr, 0, true), BFileBase::kOk);
    ok = SER::writeCompressedPatchData(out, header, stream.data(), uint32_t(stream.size()), info);
    return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

TEST(CompressedPatchWriter, ASoundRecordFollowsThePayloadAsASoundInfoBlock)
{
    // The program starts the XML library at start-up; documents need it.
    if (!QV::XML::isXmlSubsystemStarted())
        QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
    QV::SND::SoundInfo info;
    info.name = "Warm Pad";
    info.author = "someone";
    info.setBank("Keys");
    bool ok = false;
    const std::vector<uint8_t> file = packed(&info, ok);
    ASSERT_TRUE(ok);

    // Python reads the layout: the block starts where the stored size ends;
    // its document is well-formed XML naming the sound.
    zt::TempDir dir;
    zt::writeFile(dir / "p.bin", file);
    const std::string script =
        "import struct,sys\n"
        "import xml.etree.ElementTree as ET\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "s=struct.unpack_from('<I',d,4)[0]\n"
        "t,v,h,n=struct.unpack_from('<IHHI',d,222+s)\n"
        "doc=d[222+s+12:]\n"
        "r=ET.fromstring(doc)\n"
        "print(hex(t), hex(v), h, n==len(doc), r.tag, 'Warm Pad' in doc.decode('utf-8'))\n";
    zt::writeFile(dir / "check.py", script);
    const zt::CommandResult r =
        zt::runCommand("python3 '" + (dir / "check.py").string() + "' '" + (dir / "p.bin").string() + "'");
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "0xb00ee1ae 0x101 12 True soundinfo True\n");

    // No record, or an empty one: the file ends with the payload.
    const QV::SND::SoundInfo empty;
    for (const QV::SND::SoundInfo* none : {static_cast<const QV::SND::SoundInfo*>(nullptr), &empty}) {
        bool plain = false;
        const std::vector<uint8_t> bare = packed(none, plain);
        ASSERT_TRUE(plain);
        uint32_t stored = 0;
        std::memcpy(&stored, bare.data() + 4, 4);
        EXPECT_EQ(bare.size(), 222u + stored);
    }

    // A document a reader would refuse (1 MiB or more) fails the write.
    QV::SND::SoundInfo huge;
    huge.comment.assign(0x100000, 'x');
    bool refused = true;
    packed(&huge, refused);
    EXPECT_FALSE(refused);
}

} // namespace
