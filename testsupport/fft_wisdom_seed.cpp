// The FFT planner's knowledge for the test programs: every engine a test
// builds plans the morph effect's transforms patiently, which without
// knowledge takes many seconds. A fresh sandbox has no stored "fftw"
// setting (its engines then load the knowledge the program ships), but a
// test that plans from a text of its own would pay that once: the shipped
// knowledge is loaded into the planner before any test runs instead. Where it does not
// fit the machine's processor, the planner measures as it would anyway.
#include "test_support.h"

#include <fftw3.h>

namespace zt {

void seedFftWisdom()
{
    const std::filesystem::path file = sourceDir() / "engine" / "effects" / "fftw_wisdom.txt";
    (void)fftwf_import_wisdom_from_filename(file.c_str());
}

} // namespace zt
