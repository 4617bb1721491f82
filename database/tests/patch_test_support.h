#pragma once
// Patch files for the database tests, written by python3 from the header
// layout alone (data/patch_files.py): generation 2 and 3 header fields, and
// a writer that builds many files in one python run.

#include "db_test_support.h"

#include <string>

namespace dbtest {

// Header fields as python tuples (offset, format, value); one list serves
// both byte orders because each field is packed with its own width.
inline const std::string kGen2 = "(0,'I',0x7FA89012),(8,'H',0x100),";
inline const std::string kGen3 = "(0,'I',0x7FA89012),(8,'H',0x110),(10,'I',0xEA37631A),";

// Patch files written by one python run: each is header(size, order,
// fields), then dataBytes of patch data, then the python expression `tail`
// (bytes).
class PatchFiles {
public:
    PatchFiles& add(const std::string& path, int size, char order, const std::string& fields, int dataBytes = 0,
                    const std::string& tail = "b''")
    {
        script_ += "patch_files.write(r'" + path + "', patch_files.header(" + std::to_string(size) + ", '" + order
            + "', [" + fields + "]), data[:" + std::to_string(dataBytes) + "], " + tail + ")\n";
        return *this;
    }
    // prelude: python run first (it may define names the tails use).
    void write(const std::string& prelude = "")
    {
        dbtest::python("import patch_files\n"
                       "C = lambda t: int.from_bytes(t.encode(), 'big')\n"
                       "data = bytes(range(256)) * 4096\n"
                       + prelude + "\n" + script_);
        script_.clear();
    }
    const std::string& script() const { return script_; }
    void clear() { script_.clear(); }

private:
    std::string script_;
};

} // namespace dbtest
