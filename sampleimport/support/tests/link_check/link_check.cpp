// Entry of the link-check shared object; the library's objects come in whole.
#include "sampleimport/support/smart_array.h"

extern "C" __attribute__((visibility("default"))) unsigned long long sampleimportSupportLinkCheck()
{
    morvex::ByteArray bytes;
    bytes.SetSize(4);
    return bytes.size();
}
