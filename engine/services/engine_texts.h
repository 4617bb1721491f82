#pragma once
// Texts and small accessors the engine's clients share: the product's name
// and its identifier in the product registry, an instrument's file-path
// text and the kind byte at the start of a record.
//
// Threads: productNameText and loadFirstByte any thread; the product
// registry is installed before clients ask for the identifier and taken away
// only when none asks; refreshInstrumentPathText on the control thread (it
// touches the disk).

#include <cstdint>
#include <string>

class BProgram;

// The program's name as the user folders and the engine's memory set-up use
// it: "Zantrel 5".
const char* productNameText() noexcept;

// What the engine asks of the product registry: the program's own numeric
// product identifier.
class BProductRegistry {
public:
    virtual ~BProductRegistry() = default;
    // The program's own product number in the registry; false when the
    // registry does not know the program.
    virtual bool ownProductNumber(uint32_t& number) const = 0;
};

// Installs the registry (null takes it away; not owned).
void setProductRegistry(const BProductRegistry* registry) noexcept;
const BProductRegistry* productRegistry() noexcept;

// The program's product identifier in decimal text form; "" while no
// registry is installed or the registry does not know the program.
std::string productIdText();

// Normalises a copy of the instrument's file path; when that file exists its
// full text becomes the instrument's pathText, otherwise "" does. The stored
// path itself is left as it was.
void refreshInstrumentPathText(BProgram& instrument);

// The first byte of a record, zero-extended (the kind of many editor and
// script records). `record` must not be null.
inline int32_t loadFirstByte(const void* record) noexcept
{
    return static_cast<const uint8_t*>(record)[0];
}
