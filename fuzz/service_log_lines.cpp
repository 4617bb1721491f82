// The service log read back: the input as a log file, its clear header
// passed over and every following line deciphered under the log key, as one
// reading a log does; then the input as a single scrambled text under a key
// taken from its first bytes.

#include "fuzz_support.h"

#include "services/support/service_log.h"
#include "services/support/text_scrambling.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QV::Pelvar::TextScrambler logKey(QV::Pelvar::ServiceLog::kDefaultKey);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t header = text.find("\n\n");
    std::size_t at = header == std::string_view::npos ? 0 : header + 2;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        logKey.scramble(text.substr(at, end - at), true);
        at = end + 1;
    }
    const std::size_t keyLength = size > 0 ? data[0] % 16 : 0;
    if (size > keyLength + 1) {
        const std::string_view key = text.substr(1, keyLength);
        QV::Pelvar::scrambleText(QV::Pelvar::scrambleText(text.substr(keyLength + 1), key, true), key, false);
    }
    return 0;
}
