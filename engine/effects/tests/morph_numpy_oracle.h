#pragma once
// numpy and scipy as the oracle of the morph analysis tests: arrays of
// doubles go to a python3 script as `inputs` (a list of float64 arrays) and
// come back from the list `outputs` it sets, bit for bit.

#include "engine/voices/tests/python_oracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace morphtest {

inline std::vector<std::vector<double>> numpyArrays(const std::string& script,
                                                    const std::vector<std::vector<double>>& inputs)
{
    zt::TempDir dir;
    std::string program = "import numpy as np\nimport scipy.interpolate\nimport scipy.signal\ninputs = []\n";
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::filesystem::path path = dir / ("in" + std::to_string(i));
        std::vector<uint8_t> bytes(inputs[i].size() * sizeof(double));
        if (!bytes.empty())
            std::memcpy(bytes.data(), inputs[i].data(), bytes.size());
        zt::writeFile(path, bytes);
        program += "inputs.append(np.fromfile('" + path.string() + "', dtype=np.float64))\n";
    }
    program += script + "\n";
    program += "for i, o in enumerate(outputs):\n"
               "    np.asarray(o, dtype=np.float64).tofile('" + (dir / "out").string() + "%d' % i)\n"
               "print(len(outputs))\n";
    const std::vector<double> count = voicestest::pythonNumbers(program);
    std::vector<std::vector<double>> outputs;
    if (count.size() != 1)
        return outputs;
    for (size_t i = 0; i < size_t(count[0]); ++i) {
        const std::vector<uint8_t> bytes = zt::readFile(dir / ("out" + std::to_string(i)));
        std::vector<double> values(bytes.size() / sizeof(double));
        if (!values.empty())
            std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
        outputs.push_back(std::move(values));
    }
    return outputs;
}

} // namespace morphtest
