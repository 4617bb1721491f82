// The sound-info documents: the input read as a document of its own length
// and again as a framed one (the framing taken from its first bytes), in
// both byte orders; whatever was read is written back as a document and
// converted to the sound container's record.

#include "fuzz_support.h"

#include "sound/legacy_sound_info.h"
#include "sound/qvsound/sound_info_record.h"
#include "sound/sound_info_document.h"
#include "varave/qvxml/init_xml.h"
#include "varave/qvxml/qvxml.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    if (!QV::XML::isXmlSubsystemStarted())
        QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
    QV::SND::fillLegacyVocabulary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const int32_t order : {QV::GP::Stream::kLittleEndian, QV::GP::Stream::kBigEndian}) {
        for (const uint32_t length : {uint32_t(size), uint32_t(0)}) {
            fuzz::MemoryReader stream(data, size, order);
            QV::SND::SoundInfo info;
            QV::SND::readSoundInfo(info, stream, length);
            QV::GP::MemoryStream out;
            out.memoryStorage().open(QV::GP::kModeReadWrite, 256, 2.0f);
            QV::SND::writeSoundInfo(info, out);
            QV::SOUND::SoundInfoRecord record;
            QV::SND::soundInfoToRecord(info, record);
            QV::SND::SoundInfo back;
            QV::SND::soundInfoFromRecord(record, back);
        }
    }
    return 0;
}
