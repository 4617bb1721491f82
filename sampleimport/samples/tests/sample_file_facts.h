#pragma once
// What tools we did not write read in the sample files an extraction wrote:
// python3's wave and aifc modules give rate, channels, width, frames and the
// sample bytes, its struct module the root key and loop of the "smpl"
// chunk (WAV) or the "INST" and "MARK" chunks (AIFF); `sox --i` and
// sndfile-info must agree on rate, channels and frames. One interpreter run
// reads every file.

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace morvex::test {

struct SampleFileFacts {
    int rate = 0;
    int channels = 0;
    int width = 0; // bytes per sample
    int frames = 0;
    int rootKey = -1;
    int loops = 0;
    // WAV: the "smpl" loop's first and last frame; AIFF: the two markers.
    int loopStart = -1;
    int loopEnd = -1;
    // sox --i and sndfile-info report the same rate, channels and frames.
    bool toolsAgree = false;
    // The sample bytes as they stand in the file.
    std::vector<uint8_t> data;
};

inline bool haveSampleFileTools()
{
    return zt::haveProgram("python3") && zt::haveProgram("sox") && zt::haveProgram("sndfile-info");
}

// The facts of every file, by path; a file no tool could read is missing.
inline std::map<std::string, SampleFileFacts> sampleFileFacts(const std::vector<std::filesystem::path>& paths)
{
    static const char* const kScript = R"PY(
import aifc, re, struct, subprocess, sys, warnings, wave
warnings.simplefilter('ignore')
def chunks(data, start, order):
    p = start
    while p + 8 <= len(data):
        tag = data[p:p+4]; size = struct.unpack(order + 'I', data[p+4:p+8])[0]
        yield tag, data[p+8:p+8+size]
        p += 8 + size + (size & 1)
for path in sys.argv[1:]:
    raw = open(path, 'rb').read()
    root, loops, ls, le = -1, 0, -1, -1
    if path.lower().endswith('.wav'):
        w = wave.open(path)
        for tag, body in chunks(raw, 12, '<'):
            if tag == b'smpl' and len(body) >= 36:
                root = struct.unpack('<I', body[12:16])[0]
                loops = struct.unpack('<I', body[28:32])[0]
                if loops and len(body) >= 60:
                    ls, le = struct.unpack('<II', body[44:52])
    else:
        w = aifc.open(path)
        marks = {}
        inst = None
        for tag, body in chunks(raw, 12, '>'):
            if tag == b'MARK':
                n = struct.unpack('>H', body[0:2])[0]; q = 2
                for _ in range(n):
                    mid, pos = struct.unpack('>hI', body[q:q+6]); q += 6
                    count = body[q]; q += 1 + count + ((1 + count) & 1)
                    marks[mid] = pos
            if tag == b'INST' and len(body) >= 14:
                inst = body
        if inst is not None:
            root = inst[0]
            mode, begin, end = struct.unpack('>hhh', inst[8:14])
            loops = 1 if mode != 0 else 0
            ls, le = marks.get(begin, -1), marks.get(end, -1)
    rate, ch, width, frames = w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes()
    data = w.readframes(frames)
    sox = subprocess.run(['sox', '--i', path], capture_output=True, text=True).stdout
    info = subprocess.run(['sndfile-info', path], capture_output=True, text=True).stdout
    def num(pattern, text):
        m = re.search(pattern, text)
        return int(m.group(1)) if m else -1
    agree = (num(r'Channels\s*:\s*(\d+)', sox) == ch and num(r'Sample Rate\s*:\s*(\d+)', sox) == rate
             and num(r'= (\d+) samples', sox) == frames and num(r'\nFrames\s*:\s*(\d+)', info) == frames
             and num(r'\nChannels\s*:\s*(\d+)', info) == ch and num(r'\nSample Rate\s*:\s*(\d+)', info) == rate)
    print(rate, ch, width, frames, root, loops, ls, le, int(agree), data.hex() or '-', path)
)PY";
    std::map<std::string, SampleFileFacts> facts;
    const std::filesystem::path script = std::filesystem::temp_directory_path() /
                                          ("zantrel_sample_file_facts_" + std::to_string(::getpid()) + ".py");
    zt::writeFile(script, std::string(kScript));
    std::string command = "python3 -W ignore '" + script.string() + "'";
    for (const auto& path : paths)
        command += " '" + path.string() + "'";
    const zt::CommandResult result = zt::runCommand(command);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        SampleFileFacts f;
        int agree = 0;
        std::string hex;
        if (!(fields >> f.rate >> f.channels >> f.width >> f.frames >> f.rootKey >> f.loops >> f.loopStart >>
              f.loopEnd >> agree >> hex))
            continue;
        std::string path;
        std::getline(fields >> std::ws, path);
        f.toolsAgree = agree != 0;
        for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
            f.data.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        facts[path] = f;
    }
    return facts;
}

inline SampleFileFacts sampleFileFacts(const std::filesystem::path& path)
{
    std::map<std::string, SampleFileFacts> all = sampleFileFacts(std::vector<std::filesystem::path> { path });
    EXPECT_EQ(all.count(path.string()), 1u) << path;
    return all[path.string()];
}

} // namespace morvex::test
