#pragma once
// An ALSA configuration of the test's own, for machines without a sound
// card: ALSA_CONFIG_PATH names the system's alsa.conf and a file that
// defines
// - "zt_null": a null PCM (takes any format, plays nothing);
// - "zt_float_file" and "zt_int_file": file PCMs over it that record the
//   raw interleaved samples passing through into the given files;
// - "zt_linear": a linear PCM over "zt_int_file" whose slave format is
//   S16_LE, so it refuses FLOAT_LE;
// - "zt_missing": a PCM whose slave does not exist.
// ALSA reads its configuration again when the list of files changes, or a
// file's modification time does, which it keeps in whole seconds: a second
// configuration written at the same path within the same second would go
// unseen and the PCMs would still record into the first one's files. So each
// configuration is a file of its own. The guard puts the variable back as it
// was.

#include "testsupport/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zt {

class AlsaTestConfig {
public:
    AlsaTestConfig(const std::filesystem::path& folder, const std::filesystem::path& floatFile,
        const std::filesystem::path& intFile);
    ~AlsaTestConfig()
    {
        if (hadPrevious)
            ::setenv("ALSA_CONFIG_PATH", previous.c_str(), 1);
        else
            ::unsetenv("ALSA_CONFIG_PATH");
    }
    AlsaTestConfig(const AlsaTestConfig&) = delete;
    AlsaTestConfig& operator=(const AlsaTestConfig&) = delete;

private:
    bool hadPrevious = false;
    std::string previous;
};

inline AlsaTestConfig::AlsaTestConfig(const std::filesystem::path& folder, const std::filesystem::path& floatFile,
    const std::filesystem::path& intFile)
{
    if (const char* value = std::getenv("ALSA_CONFIG_PATH")) {
        hadPrevious = true;
        previous = value;
    }
    static int configurations = 0;
    const std::filesystem::path conf = folder / ("zt_asound_" + std::to_string(++configurations) + ".conf");
    writeFile(conf,
        "pcm.zt_null { type null }\n"
        "pcm.zt_float_file { type file slave.pcm \"zt_null\" file \""
            + floatFile.string()
            + "\" format \"raw\" }\n"
              "pcm.zt_int_file { type file slave.pcm \"zt_null\" file \""
            + intFile.string()
            + "\" format \"raw\" }\n"
              "pcm.zt_linear { type linear slave { pcm \"zt_int_file\" format S16_LE } }\n"
              "pcm.zt_missing { type plug slave.pcm \"zt_no_such_pcm\" }\n");
    ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + conf.string()).c_str(), 1);
}

} // namespace zt
