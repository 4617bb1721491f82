/*
 * Builds fixture files by running sox and python3 as outside commands, and records a test failure
 * when one of them exits with an error. A script is the prelude followed by the caller's body, so
 * a body can call the prelude's helpers directly. Audio that gets extra chunks needs runSox first
 * and runPython second, because append_chunks opens an existing file and rewrites its size field.
 * The wav and grid helpers create their files from nothing and need no earlier step.
 */
#pragma once
// Files for the slice and grid reader tests: audio made by sox, chunks and
// grid files packed by python3's struct module, so that the byte layouts do
// not come from the code under test.

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace slicetest {

// Python helpers every fixture script starts with.
inline const char* kPythonPrelude = R"PY(
import struct, sys

def append_chunks(path, chunks, big=False):
    """Appends (id, payload) chunks to a RIFF or FORM file and fixes its size."""
    data = bytearray(open(path, 'rb').read())
    order = '>' if big else '<'
    for cid, payload in chunks:
        data += cid + struct.pack(order + 'I', len(payload)) + payload
        if len(payload) % 2:
            data += b'\0'
    data[4:8] = struct.pack(order + 'I', len(data) - 8)
    open(path, 'wb').write(bytes(data))

def wav(path, channels, rate, bits, data_size, chunks):
    """A WAV file packed from scratch: fmt, the extra chunks, data."""
    fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * channels * (bits // 8), channels * (bits // 8), bits)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt
    for cid, payload in chunks:
        body += cid + struct.pack('<I', len(payload)) + payload
    body += b'data' + struct.pack('<I', data_size) + b'\0' * data_size
    open(path, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)

def strc(frames, count=None):
    n = len(frames) if count is None else count
    return b'strc', struct.pack('<II', 0, n) + b''.join(b'\0' * 28 + struct.pack('<I', f) for f in frames)

def acid(beats, meter=(4, 4)):
    return b'acid', struct.pack('<IHHfI', 0, 0, 0, 0.0, beats) + struct.pack('<HHf', meter[0], meter[1], 120.0)

def trns(frames, count=None):
    n = len(frames) if count is None else count
    return b'trns', b'\0' * 72 + struct.pack('>I', n) + b''.join(struct.pack('>II', 0, f) + b'\0' * 16 for f in frames)

def basc(beats, meter=(4, 4)):
    return b'basc', struct.pack('>IIHHHH', 1, beats, 0, 0, meter[0], meter[1])

def grid(path, seed, tempo, positions, names=(b'a', b'bc'), peaks=None, wav_path=None, extras=None,
         count=None, header_length=51):
    mask = (seed * seed) % 2**32
    out = struct.pack('<I', header_length) + b'Zavo-D Grid' + b'\0' * 16 + struct.pack('<d', tempo)
    out += b'\0' * 8 + struct.pack('<II', seed, 0)
    out += b'Positions' + struct.pack('<I', len(positions) if count is None else count)
    out += b''.join(struct.pack('<I', p ^ mask) for p in positions)
    if count is not None and count > len(positions):
        open(path, 'wb').write(out)
        return
    out += b'Names' + struct.pack('<I', len(names)) + b''.join(struct.pack('<I', len(n)) + n for n in names)
    if peaks is not None:
        out += b'Peaks' + struct.pack('<I', len(peaks)) + peaks
    if wav_path is not None:
        out += b'Wav Path' + struct.pack('<I', len(wav_path)) + wav_path
    if extras is not None:
        out += b'Extras 1' + struct.pack('<II', 44, 0) + struct.pack('<ii', *extras) + b'\0' * 32
    open(path, 'wb').write(out)
)PY";

// Falls back to the bare name, which the shell looks up in PATH, only when the fixed path does not
// exist.
inline std::string python()
{
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// Runs the prelude and `body` in the folder.
inline void runPython(const std::filesystem::path& folder, const std::string& body)
{
    // Each run in the same folder overwrites the script of the run before, so only the last one
    // remains to be looked at.
    const auto script = folder / "make_fixture.py";
    // The chdir lets a body name its files relative to the folder. The folder is put between
    // single quotes here and in the shell command, so its path must not contain one.
    zt::writeFile(script, std::string(kPythonPrelude) + "\nimport os\nos.chdir('" + folder.string() + "')\n" + body);
    const zt::CommandResult r = zt::runCommand(python() + " '" + script.string() + "' 2>&1");
    // ASSERT_EQ needs a function returning void and leaves only this helper: after a failure the
    // calling test still goes on, without its fixture.
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// A sine file made by sox ("-n" synthesis), in the folder.
inline void runSox(const std::filesystem::path& folder, const std::string& arguments)
{
    // The cd makes the output name inside `arguments` relative to the folder, and 2>&1 puts sox's
    // error text into the output that the assertion prints.
    const zt::CommandResult r = zt::runCommand("cd '" + folder.string() + "' && sox -n " + arguments + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << arguments << r.output;
}

} // namespace slicetest
