// Entry of the link-check shared object; the writer's objects come in whole.
#include "sampleimport/writer/text_buffer.h"

extern "C" __attribute__((visibility("default"))) unsigned long long sampleimportWriterLinkCheck()
{
    morvex::CTextBuffer buffer;
    buffer.Append(u"link");
    return buffer.Length();
}
