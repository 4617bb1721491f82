// The stored record of an instrument: its basics (name, levels, ranges,
// library numbers, texts and referenced files) by stored version.

#include "engine/model/program.h"

#include "engine/base/patch_header.h"
#include "engine/patchio/record_values.h"
#include "engine/serialisation/file_table.h"
#include "engine/serialisation/value_helpers.h"

namespace {

// Bit in loadingFlags saying that libraryID already has its converted form. readBasics sets it,
// and writeBasics stores it together with the id, so an id is converted only once.
constexpr uint32_t kLibraryIdAsHexDigits = 0x20;

// Accepts 128, 130, 144 to 146 and 160 to 171 and throws for anything else. It runs before the
// first read, so an unknown layout leaves the program untouched.
void checkProgramVersion(uint16_t version)
{
    switch (version) {
    case 128: case 130: case 144: case 145: case 146:
        return;
    default:
        if (version >= 160 && version <= 171)
            return;
        throw SER::BUnknownVersion();
    }
}

} // namespace

// The values go straight into the program in stored order, so a failed stream leaves it partly
// overwritten. A field that the version does not store keeps the value it had: a version 144
// record, for example, leaves path alone.
void BProgram::readBasics(QV::GP::Stream& stream, uint16_t version, SER::ReadContext& context)
{
    checkProgramVersion(version);
    storedVersion = version;
    SER::readWideText(stream, name);
    numBytesSamplesTotal = stream.readFloat64();
    transpose = stream.readInt8();
    volume = stream.readFloat32();
    pan = stream.readFloat32();
    tune = stream.readFloat32();
    lowVelocity = uint8_t(stream.readInt8());
    highVelocity = uint8_t(stream.readInt8());
    lowKey = uint8_t(stream.readInt8());
    highKey = uint8_t(stream.readInt8());
    defaultKeyKeySwitch = stream.readInt16();
    dfdChannelPreloadSize = stream.readInt32();
    libraryID = stream.readUInt32();
    fingerPrint = stream.readUInt32();
    loadingFlags = stream.readUInt32();
    groupSolo = SER::readBool(stream);
    catIconIdx = stream.readInt32();
    SER::readWideText(stream, instrumentCredits);
    SER::readWideText(stream, instrumentAuthor);
    SER::readWideText(stream, instrumentURL);
    instrumentCat1 = stream.readInt16();
    instrumentCat2 = stream.readInt16();
    instrumentCat3 = stream.readInt16();
    if (version >= 145)
        SER::readSampleReference(stream, path, context);
    // Only 166 has this layout. The two dropped texts must still be read so that infoText starts
    // at the right place, and the reference is a sample reference here but an extra file reference
    // from 167 on.
    if (version == 166) {
        BString dropped;
        SER::readWideText(stream, dropped);
        SER::readWideText(stream, dropped);
        SER::readWideText(stream, infoText);
        SER::readSampleReference(stream, referencePath, context);
    }
    if (version >= 167)
        SER::readWideText(stream, infoText);
    if (version >= 168)
        SER::readWideText(stream, secondInfoText);
    if (version >= 167) {
        // The number stored with the reference has to be consumed to reach the wallpaper, but
        // nothing uses it.
        int32_t unused = 0;
        SER::readExtraFileReference(stream, referencePath, unused, context);
    }
    if (version >= 162) {
        int32_t relocate = 0;
        SER::readExtraFileReference(stream, editor.wallpaperFile, relocate, context);
    }
    // One check covers the reads above. It comes before the id conversion, so a failed read throws
    // before the id is converted.
    SER::checkRead(stream);

    if (!(loadingFlags & kLibraryIdAsHexDigits)) {
        // Library ids are 16-bit numbers; older files wrote them in decimal.
        if (libraryID <= 0xFFFF)
            libraryID = decimalToHexDigits(uint16_t(libraryID));
        // Also set for ids above 0xFFFF, which keep their value; 0x12345, for example, stays as it
        // is.
        loadingFlags |= kLibraryIdAsHexDigits;
    }
}

// Writes the fields in the order readBasics expects from version 168 on. The two must change
// together, since the record carries no field names to recover by.
void BProgram::writeBasics(QV::GP::Stream& stream, SER::WriteContext& context)
{
    SER::writeWideText(stream, name);
    stream.writeFloat64(numBytesSamplesTotal);
    stream.writeInt8(transpose);
    stream.writeFloat32(volume);
    stream.writeFloat32(pan);
    stream.writeFloat32(tune);
    stream.writeInt8(int8_t(lowVelocity));
    stream.writeInt8(int8_t(highVelocity));
    stream.writeInt8(int8_t(lowKey));
    stream.writeInt8(int8_t(highKey));
    stream.writeInt16(defaultKeyKeySwitch);
    stream.writeInt32(dfdChannelPreloadSize);
    stream.writeUInt32(libraryID);
    stream.writeUInt32(fingerPrint);
    stream.writeUInt32(loadingFlags);
    stream.writeBool(groupSolo);
    stream.writeInt32(catIconIdx);
    SER::writeWideText(stream, instrumentCredits);
    SER::writeWideText(stream, instrumentAuthor);
    SER::writeWideText(stream, instrumentURL);
    stream.writeInt16(instrumentCat1);
    stream.writeInt16(instrumentCat2);
    stream.writeInt16(instrumentCat3);
    SER::writeSampleReference(stream, path, context);
    SER::writeWideText(stream, infoText);
    SER::writeWideText(stream, secondInfoText);
    SER::writeExtraFileReference(stream, referencePath, 1, context);
    // The wallpaper is stored as it is; it is not re-derived against the
    // instrument file's folder on reading.
    SER::writeExtraFileReference(stream, editor.wallpaperFile, 0, context);
}
