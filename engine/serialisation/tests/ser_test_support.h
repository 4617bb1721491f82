#pragma once
// Memory streams and a python3 struct oracle for the serialisation tests.

#include "engine/serialisation/context.h"

#include "testsupport/test_support.h"
#include "varave/gp/stream.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace sertest {

// A stream that grows as it is written; bytes() is what was written so far.
class Buffer : public QV::GP::MemoryStream {
public:
    explicit Buffer(int32_t order = QV::GP::Stream::kLittleEndian)
    {
        memoryStorage().open(QV::GP::kModeReadWrite, 16, 2.0f);
        setByteOrder(order);
    }
    std::string bytes()
    {
        return std::string(reinterpret_cast<const char*>(memory_.data()), size_t(memory_.position()));
    }
};

// A read-only stream over exactly the given bytes.
class Reader : public QV::GP::MemoryStream {
public:
    explicit Reader(std::string bytes, int32_t order = QV::GP::Stream::kLittleEndian) : data_(std::move(bytes))
    {
        memoryStorage().openExternal(QV::GP::kModeRead, data_.data(), data_.size());
        setByteOrder(order);
    }
    int64_t position() { return storage()->position(); }

private:
    std::string data_;
};

// The bytes of python3 expressions (with struct imported), e.g.
// "struct.pack('<HI', 40, 0)", all from one interpreter run. Fails the test
// when python3 cannot evaluate them.
inline std::vector<std::string> pythonBytes(const std::vector<std::string>& expressions)
{
    zt::TempDir dir;
    std::string script = "import struct, sys\n";
    for (const auto& expression : expressions)
        script += "sys.stdout.write((" + expression + ").hex() + '\\n')\n";
    zt::writeFile(dir / "oracle.py", script);
    const auto result = zt::runCommand("python3 '" + (dir / "oracle.py").string() + "'");
    EXPECT_EQ(result.exitCode, 0) << "python3 failed on " << script;
    std::vector<std::string> out;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        out.push_back(zt::fromHex(line));
    EXPECT_EQ(out.size(), expressions.size());
    out.resize(expressions.size());
    return out;
}

inline std::string pythonBytes(const std::string& expression)
{
    return pythonBytes(std::vector<std::string>{expression})[0];
}

// Runs body and returns the code of the SER exception it throws, or -1.
template <class Body>
int32_t serErrorCode(Body&& body, std::string* message = nullptr)
{
    try {
        body();
    } catch (const SER::BSerError& e) {
        if (message)
            *message = e.what();
        return e.code();
    }
    return -1;
}

} // namespace sertest
