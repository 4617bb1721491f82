/*
 * Registers the program's file types and file type groups with the QV::GP platform layer as one
 * batch, and removes them again. registerFileKinds opens the batch, creates groups and types,
 * links them, and closes the batch; the resulting handles stay in globals for other code to use.
 * The batch token is kept with them and doubles as the "already registered" flag, so a second
 * registration does nothing. unregisterFileKinds hands that token back and, when the platform
 * reports success, resets the globals so that registration can run again.
 */
#include "engine/files/file_kinds.h"

#include <initializer_list>

using QV::GP::FileTypeBatchToken;
using QV::GP::FileTypeGroupHandle;
using QV::GP::FileTypeHandle;

// Default-constructed until registerFileKinds fills them, and reset to that state by
// clearFileKindGlobals. A new group global has to be added to the list there too, or it would keep
// its old handle after the batch is gone.
FileTypeGroupHandle gZorazidCellGroup;
FileTypeGroupHandle gZorazidKitGroup;
FileTypeGroupHandle gInstrumentGroup;
FileTypeGroupHandle gLibraryInstrumentGroup;
FileTypeGroupHandle gSnapshotGroup;
FileTypeGroupHandle gMultiGroup;
FileTypeGroupHandle gBankGroup;
FileTypeGroupHandle gMonolithGroup;
FileTypeGroupHandle gRecycleFileGroup;
FileTypeGroupHandle gScriptArrayGroup;
FileTypeGroupHandle gAudioFileGroup;

// Indexed in ascending generation, but cells start at generation 2 and kits at 1: index 0 is
// "tqc2" here and "tqk1" in the kit array.
FileTypeHandle gZorazidCellTypes[3];
FileTypeHandle gZorazidKitTypes[4];
FileTypeHandle gZorazid3ChainPresetType;
FileTypeHandle gZorazid3AutomationMapType;
FileTypeHandle gZorazid3EffectPresetType;
FileTypeHandle gZorazid4EffectPresetType;
FileTypeHandle gZqiFileType;
FileTypeHandle gZqsnFileType;
FileTypeHandle gZqgFileType;
FileTypeHandle gZqpFileType;
// Valid from the start of a registration until a successful unregistration; both public functions
// test it first.
FileTypeBatchToken gFileKindsToken;

namespace {

// Registers a type that belongs to no group yet; membership is added separately, once the groups
// exist.
FileTypeHandle fileKind(const char* name, const char* plural, const char* extension)
{
    return QV::GP::registerFileType(name, plural, extension);
}

void addFileKindToGroups(FileTypeHandle type, std::initializer_list<FileTypeGroupHandle> groups)
{
    for (const FileTypeGroupHandle& group : groups)
        QV::GP::addFileTypeToGroup(type, group);
}

// Run only after the platform has accepted the unregistration, since the token cleared here is
// what a repeated attempt would need.
void clearFileKindGlobals()
{
    for (FileTypeGroupHandle* g : {&gZorazidCellGroup, &gZorazidKitGroup, &gInstrumentGroup, &gLibraryInstrumentGroup,
                                   &gSnapshotGroup, &gMultiGroup, &gBankGroup, &gMonolithGroup, &gRecycleFileGroup,
                                   &gScriptArrayGroup, &gAudioFileGroup})
        *g = FileTypeGroupHandle();
    for (FileTypeHandle& t : gZorazidCellTypes)
        t = FileTypeHandle();
    for (FileTypeHandle& t : gZorazidKitTypes)
        t = FileTypeHandle();
    for (FileTypeHandle* t : {&gZorazid3ChainPresetType, &gZorazid3AutomationMapType, &gZorazid3EffectPresetType,
                              &gZorazid4EffectPresetType, &gZqiFileType, &gZqsnFileType, &gZqgFileType, &gZqpFileType})
        *t = FileTypeHandle();
    // With an invalid token the next registerFileKinds call passes its first check and builds a
    // new batch.
    gFileKindsToken = FileTypeBatchToken();
}

} // namespace

void registerFileKinds()
{
    using namespace QV::GP;
    if (gFileKindsToken.isValid())
        return;
    const FileTypeBatchToken token = beginFileTypeRegistration();
    // Nothing has been assigned at this point, so a refused batch leaves the globals as they were
    // and a later call can try again.
    if (!token.isValid())
        return;
    gFileKindsToken = token;

    // Each group is registered before its types, because registerFileTypeInGroup takes the group's
    // handle.
    gZorazidCellGroup = registerFileTypeGroup("Zorazid Cell", "Zorazid Cells");
    gZorazidCellTypes[0] = registerFileTypeInGroup("Zorazid 2 Cell", "Zorazid 2 Cells", "tqc2", gZorazidCellGroup);
    gZorazidCellTypes[1] = registerFileTypeInGroup("Zorazid 3 Cell", "Zorazid 3 Cells", "tqc3", gZorazidCellGroup);
    gZorazidCellTypes[2] = registerFileTypeInGroup("Zorazid 4 Cell", "Zorazid 4 Cells", "tqcl", gZorazidCellGroup);
    gZorazidKitGroup = registerFileTypeGroup("Zorazid Kit", "Zorazid Kits");
    gZorazidKitTypes[0] = registerFileTypeInGroup("Zorazid 1 Kit", "Zorazid 1 Kits", "tqk1", gZorazidKitGroup);
    gZorazidKitTypes[1] = registerFileTypeInGroup("Zorazid 2 Kit", "Zorazid 2 Kits", "tqk2", gZorazidKitGroup);
    gZorazidKitTypes[2] = registerFileTypeInGroup("Zorazid 3 Kit", "Zorazid 3 Kits", "tqk3", gZorazidKitGroup);
    gZorazidKitTypes[3] = registerFileTypeInGroup("Zorazid 4 Kit", "Zorazid 4 Kits", "tqkt", gZorazidKitGroup);
    gZorazid3ChainPresetType =
        fileKind("Zorazid 3 Master Effect Chain Preset", "Zorazid 3 Master Effect Chain Presets", "t3m");
    gZorazid3AutomationMapType = fileKind("Zorazid 3 Automation Map", "Zorazid 3 Automation Maps", "t3a");
    gZorazid3EffectPresetType = fileKind("Zorazid 3 Effect Preset", "Zorazid 3 Effect Presets", "t3p");
    gZorazid4EffectPresetType = fileKind("Zorazid 4 Effect Preset", "Zorazid 4 Effect Presets", "tqfx");

    gZqiFileType = fileKind("ZQI File", "ZQI Files", "zqi");
    gZqsnFileType = fileKind("ZQSN File", "ZQSN Files", "zqsn");
    // Handles that are needed only for the group links below stay local, so clearFileKindGlobals
    // has nothing to reset for them.
    const FileTypeHandle zqm = fileKind("ZQM File", "ZQM Files", "zqm");
    const FileTypeHandle zqb = fileKind("ZQB File", "ZQB Files", "zqb");
    const FileTypeHandle zqa = fileKind("ZQA File", "ZQA Files", "zqa");
    const FileTypeHandle qcw = fileKind("QCW File", "QCW Files", "qcw");
    const FileTypeHandle zqx = fileKind("ZQX File", "ZQX Files", "zqx");
    const FileTypeHandle zqs = fileKind("ZQS File", "ZQS Files", "zqs");
    const FileTypeHandle zqr = fileKind("ZQR File", "ZQR Files", "zqr");
    const FileTypeHandle exs = fileKind("EXS File", "EXS Files", "exs");
    const FileTypeHandle fxp = fileKind("FXP File", "FXP Files", "fxp");
    const FileTypeHandle txt = fileKind("TXT File", "TXT Files", "txt");
    const FileTypeHandle rex = fileKind("REX File", "REX Files", "rex");
    const FileTypeHandle rcy = fileKind("RCY File", "RCY Files", "rcy");
    const FileTypeHandle rx2 = fileKind("RX2 File", "RX2 Files", "rx2");
    // The handle is dropped because this type joins no group.
    fileKind("CFG File", "CFG Files", "cfg");
    gZqgFileType = fileKind("ZQG File", "ZQG Files", "zqg");
    gZqpFileType = fileKind("ZQP File", "ZQP Files", "zqp");

    gInstrumentGroup = registerFileTypeGroup("Instrument", "Instruments");
    gLibraryInstrumentGroup = registerFileTypeGroup("LibraryInstrument", "LibraryInstrument");
    gSnapshotGroup = registerFileTypeGroup("Snapshot", "Snapshots");
    gMultiGroup = registerFileTypeGroup("Multi", "Multis");
    gBankGroup = registerFileTypeGroup("Bank", "Banks");
    gMonolithGroup = registerFileTypeGroup("Monolith", "Monoliths");
    gRecycleFileGroup = registerFileTypeGroup("Recycle File", "Recycle Files");
    gScriptArrayGroup = registerFileTypeGroup("Script Array", "Script Arrays");
    // Looked up rather than registered: this group belongs to the platform, and the batch only
    // adds a type to it.
    gAudioFileGroup = getFileTypeGroup(kFileTypeGroupAudio);

    // A type may sit in several groups: "zqi" is found under both Instrument and
    // LibraryInstrument.
    addFileKindToGroups(gZqiFileType, {gInstrumentGroup, gLibraryInstrumentGroup});
    // Stops before index 3, so "tqk1", "tqk2" and "tqk3" also count as instruments while "tqkt"
    // stays in the kit group alone.
    for (int kit = 0; kit < 3; ++kit)
        addFileKindToGroups(gZorazidKitTypes[kit], {gInstrumentGroup});
    addFileKindToGroups(exs, {gInstrumentGroup});
    addFileKindToGroups(fxp, {gInstrumentGroup});
    addFileKindToGroups(txt, {gInstrumentGroup});
    addFileKindToGroups(gZqsnFileType, {gSnapshotGroup});
    addFileKindToGroups(zqm, {gLibraryInstrumentGroup, gMultiGroup});
    addFileKindToGroups(zqb, {gLibraryInstrumentGroup, gBankGroup});
    addFileKindToGroups(zqa, {gScriptArrayGroup});
    addFileKindToGroups(qcw, {gAudioFileGroup});
    addFileKindToGroups(zqx, {gMonolithGroup});
    addFileKindToGroups(zqs, {gMonolithGroup});
    addFileKindToGroups(zqr, {gMonolithGroup});
    addFileKindToGroups(rex, {gRecycleFileGroup});
    addFileKindToGroups(rcy, {gRecycleFileGroup});
    addFileKindToGroups(rx2, {gRecycleFileGroup});

    // Closes the batch opened above; types, groups and links all have to be made before this call.
    endFileTypeRegistration(token);
}

void unregisterFileKinds()
{
    // Makes a call without a prior registration, or a second call after a successful one, do
    // nothing.
    if (!gFileKindsToken.isValid())
        return;
    // The platform's audio-file group outlives the batch; the type added to
    // it goes with the batch. A later batch still registered keeps this one
    // (and the handles) alive.
    if (QV::GP::unregisterFileTypes(gFileKindsToken))
        clearFileKindGlobals();
}
