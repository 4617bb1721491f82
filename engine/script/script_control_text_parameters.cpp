// The text control parameters of set_control_par_str(_arr), the
// instrument's own properties a script sets through the same statements,
// the help texts of set_control_help and the host automation of the
// script's knobs, sliders, switches and XY pads. Refusals warn through the
// processor and change nothing.

#include "engine/script/script_control_tables.h"

#include "engine/paths/path.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/patchio/zone_file_steps.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_instrument_properties.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"

using namespace BScriptParser;

namespace {

// The values are sparse, and a number between them falls to the silent default branch of
// setControlParStr. kTextParLast is only the upper bound of its check: 54 passes and is ignored
// without a word, while 55 draws the warning. kTextParHide is used for the instrument icon alone.
enum TextPar : int32_t {
    kTextParHide = 9,
    kTextParPicture = 14,
    kTextParText = 15,
    kTextParTextLine = 16,
    kTextParLabel = 17,
    kTextParHelp = 28,
    kTextParAutomationName = 30,
    kTextParBasePath = 36,
    kTextParCursorPicture = 50,
    kTextParFilePath = 53,
    kTextParLast = 54,
};

// These ids must stay contiguous, with the icon first and kInstLibPicTwo last, because
// isInstrumentProperty tests them as one range. The library ids are also handed to setLibraryText
// as its code.
enum InstrumentProperty : int32_t {
    kInstIcon = 16385,
    kInstWallpaper = 16386,
    kInstLibCopyright = 16387,
    kInstLibDescription = 16388,
    kInstLibPicOne = 16389,
    kInstLibPicTwo = 16390,
};

// Automation targets of the first script slot; each later slot adds 256.
constexpr int32_t kAutomationSlots = 5;
// The stride must exceed kMostAutomatedRecord, so that one slot's records end before the next
// slot's begin. For knobs, row 255 of slot 0 is target 806 and row 0 of slot 1 is 807.
constexpr int32_t kAutomationSlotStride = 256;
constexpr int32_t kMostAutomatedRecord = 255;
// Exclusive upper bound: ids 0 to 1023 are accepted.
constexpr int32_t kAutomationIds = 1024;

// First target of each kind that can be automated, or -1 for the others, which setAutomationId
// takes as nothing to assign. Each block holds kAutomationSlots strides: the last knob target is
// 551 + 4 * 256 + 255 = 1830, below the slider base of 1833. Raising the slot count or the stride
// would make the blocks overlap.
int32_t automationBase(int32_t kind) noexcept
{
    switch (kind) {
    case kScriptControlKnob: return 551;
    case kScriptControlSlider: return 1833;
    case kScriptControlSwitch: return 3115;
    case kScriptControlXY: return 4397;
    default: return -1;
    }
}

// Reads `text` as a path in the system's style (or a stored path form);
// true when it names something that exists.
bool existingFile(const char* text, BPath& path)
{
    // The parsed path stays in the caller's object, which setControlParStr then uses to derive the
    // file names. The empty check comes first, so a text that parses to nothing never reaches
    // exists().
    path.parse(text, BPath::kNativeStyle);
    return !path.isEmpty() && path.exists();
}

} // namespace

// ---------------------------------------------------------------------------
// The engine's instrument properties

void EngineScriptInstrumentProperties::setInstrumentIcon(int32_t address, const char* name)
{
    // Without an engine the request is dropped; the other forwarding methods of this class do the
    // same.
    if (engine_)
        engine_->setInstrumentIconPicture(address, name);
}

void EngineScriptInstrumentProperties::setInstrumentIconVisible(int32_t address, bool visible)
{
    // A missing engine and an address without a program both end as a null pointer here, so
    // neither changes anything. The flag is written straight into the program record.
    if (BProgram* program = engine_ ? engine_->rack().program(address) : nullptr)
        program->scriptByteFlag = visible ? 1 : 0;
}

void EngineScriptInstrumentProperties::setInstrumentWallpaper(int32_t address, const char* text)
{
    if (engine_)
        setInstrumentWallpaperFromScript(*engine_, address, text);
}

void EngineScriptInstrumentProperties::setLibraryText(int32_t address, const char* text, int32_t code, bool append)
{
    if (engine_)
        engine_->setLibraryText(address, text, code, append);
}

void EngineScriptInstrumentProperties::registerControlHelp(int32_t address, int32_t scriptSlot, int32_t helpKind,
                                                           int32_t record, const char* text)
{
    if (engine_)
        engine_->setScriptControlHelp(address, scriptSlot, helpKind, record, text);
}

// ---------------------------------------------------------------------------
// The tables' side

ScriptInstrumentProperties& ScriptControlTables::instrumentProperties() noexcept
{
    // The fallback dereferences engineProperties_, so that object has to exist whenever no
    // replacement is installed.
    return properties_ ? *properties_ : *engineProperties_;
}

void ScriptControlTables::setInstrumentPropertiesForTesting(ScriptInstrumentProperties* properties) noexcept
{
    // Only the pointer is kept, so the object must stay alive until another one, or null, is set
    // here.
    properties_ = properties;
}

// Each case tests the parameter before the callback type. A parameter the property does not take
// is therefore ignored silently, and the warning appears only for a fitting parameter used outside
// the init callback.
void ScriptControlTables::setInstrumentProperty(int32_t property, int32_t parameter, const char* text) noexcept
{
    const bool inInit = owner_.currentCallbackType == ScriptProcessor::kInitCallback;
    ScriptInstrumentProperties& target = instrumentProperties();
    switch (property) {
    case kInstIcon:
        if (parameter != kTextParPicture)
            return;
        if (!inInit) {
            owner_.warn("set instrument icon picture is only allowed in the init callback!");
            return;
        }
        target.setInstrumentIcon(owner_.address, text);
        return;
    case kInstWallpaper:
        if (parameter != kTextParPicture)
            return;
        // Unlike the other properties, the wallpaper also needs an address of 0 or more; a
        // negative one is refused with the same warning.
        if (!inInit || owner_.address < 0) {
            owner_.warn("set instrument wallpaper is only allowed in a instrument init callback!");
            return;
        }
        target.setInstrumentWallpaper(owner_.address, text);
        return;
    case kInstLibCopyright:
        if (parameter != kTextParText)
            return;
        if (!inInit) {
            owner_.warn("set instrument library copyright is only allowed in the init callback!");
            return;
        }
        target.setLibraryText(owner_.address, text, kInstLibCopyright, false);
        return;
    case kInstLibDescription:
        // Both text parameters are accepted: kTextParText replaces the description, while
        // kTextParTextLine sets the append flag so that the text is added to it.
        if (parameter != kTextParText && parameter != kTextParTextLine)
            return;
        if (!inInit) {
            owner_.warn("set instrument library description is only allowed in the init callback!");
            return;
        }
        target.setLibraryText(owner_.address, text, kInstLibDescription, parameter == kTextParTextLine);
        return;
    case kInstLibPicOne:
    case kInstLibPicTwo:
        if (parameter != kTextParPicture)
            return;
        if (!inInit) {
            owner_.warn("set instrument library picture is only allowed in the init callback!");
            return;
        }
        // Both pictures share this branch, so the property id itself is passed on to tell them
        // apart.
        target.setLibraryText(owner_.address, text, property, false);
        return;
    default: return;
    }
}

void ScriptControlTables::setInstrumentIconVisible(int32_t property, int32_t parameter, int32_t value) noexcept
{
    // Any other property or parameter is ignored without a warning. There is no init callback
    // check here, so a script can show or hide the icon from its other callbacks too.
    if (property == kInstIcon && parameter == kTextParHide)
        instrumentProperties().setInstrumentIconVisible(owner_.address, value <= 0);
}

bool ScriptControlTables::isInstrumentProperty(int32_t id) noexcept
{
    return id >= kInstIcon && id <= kInstLibPicTwo;
}

void ScriptControlTables::registerHelp(int32_t kind, int32_t row, const char* text) noexcept
{
    if (owner_.currentCallbackType != ScriptProcessor::kInitCallback) {
        owner_.warn("set_control_help(): only allowed in the init callback!");
        return;
    }
    // The list kinds are the help kinds, except that a waveform's help is
    // filed with the labels'.
    const int32_t helpKind = kind == kScriptControlWaveform ? int32_t(kScriptControlLabel) : kind;
    // This method is noexcept, so an exception leaving it would end the program; it has to be
    // caught here.
    try {
        instrumentProperties().registerControlHelp(owner_.address, owner_.scriptSlot, helpKind, row, text);
    } catch (...) {
        // No room for the text: the control keeps no help.
    }
}

void ScriptControlTables::runControlHelpStatement(const MPrsStatement& statement) noexcept
{
    // The statement stores its target offset by kFirstUserIndex, and resolveVariable takes the
    // index without that offset.
    VariableBase* variable = owner_.resolveVariable(statement.target - VariableBase::kFirstUserIndex);
    int32_t kind = -1;
    int32_t row = -1;
    // A target that is no variable, or a variable without a control record, ends the statement
    // silently and before its text is evaluated.
    if (!variable || !locate(*variable, kind, row))
        return;
    char text[ScriptProcessor::kTextBytes];
    owner_.evaluateString(statement.textOperand1, text, ScriptProcessor::kTextBytes);
    registerHelp(kind, row, text);
}

// Expects a row that locate or controlOf has already found, since the pad table is indexed without
// another check. The result only tells whether the call was refused with a warning: values that
// are merely ignored still return true.
bool ScriptControlTables::setAutomationId(int32_t kind, int32_t row, int32_t value, int32_t element) noexcept
{
    if (owner_.currentCallbackType != ScriptProcessor::kInitCallback || owner_.address < 0) {
        owner_.warn("CONTROL_PAR_AUTOMATION_ID: is only allowed in an init-callback in an instrument-script!");
        return false;
    }
    // A row above 255 would compute a target belonging to the next slot, so such controls get no
    // automation at all.
    if (value < 0 || value >= kAutomationIds || row > kMostAutomatedRecord)
        return true;
    const bool pad = kind == kScriptControlXY;
    if (pad) {
        // A value the pad does not have gets no id and no assignment.
        if (element < 0 || element >= xyPads[size_t(row)].valueCount)
            return true;
        // The pad's record keeps the id even if the checks below stop the assignment, for example
        // when the processor has no engine.
        xyPads[size_t(row)].automationId[element] = value;
    }
    const int32_t base = automationBase(kind);
    if (base < 0 || owner_.scriptSlot < 0 || owner_.scriptSlot >= kAutomationSlots || !owner_.engine)
        return true;
    // Example: the slider in row 3 of script slot 2 gets 1833 + 256 * 2 + 3 = 2348.
    const int32_t target = base + kAutomationSlotStride * owner_.scriptSlot + row;
    try {
        // A pad has one target for all its values, so the element tells them apart; the other
        // kinds pass -1.
        owner_.engine->setControlAutomationId(owner_.address, owner_.scriptSlot, target, value, pad ? element : -1);
    } catch (...) {
        // No room for the assignment: the control stays unassigned.
    }
    return true;
}

// Instrument ids are sorted out first because they name no control and controlOf would refuse them
// with a warning. Next the control is looked up and then the parameter checked, so an unknown
// control id is reported before an unknown parameter.
void ScriptControlTables::setControlParStr(int32_t id, int32_t parameter, const char* text, int32_t element) noexcept
{
    if (isInstrumentProperty(id)) {
        setInstrumentProperty(id, parameter, text);
        return;
    }
    int32_t kind = -1;
    int32_t row = -1;
    if (!controlOf(id, kind, row))
        return;
    if (parameter > kTextParLast) {
        owner_.warn("control parameter type is not valid!");
        return;
    }
    const bool inInit = owner_.currentCallbackType == ScriptProcessor::kInitCallback;
    const size_t r = size_t(row);
    // record gives null outside the tables; the dereference relies on controlOf having refused
    // stale rows above.
    UIControl& c = *record(kind, row);
    // The per-value texts of an XY pad, for a value the pad has.
    UIXYControl* pad = kind == kScriptControlXY ? &xyPads[r] : nullptr;
    // False for every kind but the XY pad, so testing it also guards the pad pointer against null.
    // With a valueCount of 2, elements 0 and 1 pass.
    const bool padValue = pad && element >= 0 && element < pad->valueCount;
    bool redraw = false;
    // Setting a text may allocate and throw, which must not leave this noexcept method. The
    // refusals inside return directly and so skip the redraw request at the end.
    try {
        switch (parameter) {
        case kTextParPicture:
            switch (kind) {
            case kScriptControlButton:
            case kScriptControlMenu:
            case kScriptControlValueEdit:
            case kScriptControlTable:
            case kScriptControlSlider:
            case kScriptControlSwitch:
            case kScriptControlTextEdit:
            case kScriptControlXY:
            case kScriptControlLabel: c.setPicture(text); break;
            default: break;
            }
            // The redraw is requested for every kind, including those such as the knob whose
            // picture is not set here. The label parameter differs: a kind without a label returns
            // before its redraw.
            redraw = true;
            break;
        case kTextParText:
        case kTextParTextLine:
            switch (kind) {
            case kScriptControlButton:
            case kScriptControlKnob:
            case kScriptControlValueEdit:
            case kScriptControlSwitch: c.setText(text); break;
            case kScriptControlTextEdit: textEdits[r].content.set(text); break;
            case kScriptControlLabel:
                // Only a label can append a line; for the other kinds both parameters replace the
                // text.
                if (parameter == kTextParTextLine)
                    labels[r].content.appendLine(text);
                else
                    labels[r].content.set(text);
                break;
            default: break;
            }
            redraw = true;
            break;
        case kTextParLabel:
            switch (kind) {
            case kScriptControlKnob: knobs[r].label.set(text); break;
            case kScriptControlSlider: sliders[r].label.set(text); break;
            case kScriptControlSwitch: switches[r].label.set(text); break;
            case kScriptControlXY:
                if (!padValue)
                    return;
                pad->label[size_t(element)].set(text);
                break;
            default: return;
            }
            redraw = true;
            break;
        case kTextParHelp: registerHelp(kind, row, text); break;
        case kTextParAutomationName: {
            if (!inInit) {
                owner_.warn("CONTROL_PAR_AUTOMATION_NAME: only allowed in the init callback!");
                return;
            }
            // Knob, slider and switch share the UIAutomationName base, so one pointer serves all
            // three. It is null for the XY pad, which keeps one name per value, and for kinds
            // without an automation name, which are left unchanged.
            UIAutomationName* named = kind == kScriptControlKnob     ? static_cast<UIAutomationName*>(&knobs[r])
                                      : kind == kScriptControlSlider ? static_cast<UIAutomationName*>(&sliders[r])
                                      : kind == kScriptControlSwitch ? static_cast<UIAutomationName*>(&switches[r])
                                                                     : nullptr;
            if (named) {
                named->automationName.set(text);
                // The flag is raised after the text is stored, so a failed allocation does not
                // mark a name that was never set.
                named->automationNameSet = 1;
            } else if (padValue) {
                pad->automationName[size_t(element)].set(text);
                pad->automationNameSet[element] = 1;
            }
            break;
        }
        case kTextParBasePath:
            if (kind != kScriptControlFileSelector)
                return;
            if (!inInit) {
                owner_.warn("$CONTROL_PAR_BASEPATH may only be called in the init-callback!");
                return;
            }
            fileSelectors[r].basePath.set(text);
            break;
        case kTextParCursorPicture:
            // This also turns away every control that is not an XY pad.
            if (!padValue)
                return;
            pad->cursorPicture[size_t(element)].set(text);
            redraw = true;
            break;
        case kTextParFilePath: {
            if (kind != kScriptControlFileSelector)
                return;
            if (!inInit) {
                owner_.warn("$CONTROL_PAR_FILEPATH may only be used in the init-callback!");
                return;
            }
            BPath path;
            // The null and empty tests must come first, as existingFile hands the text straight to
            // the parser.
            if (!text || !*text || !existingFile(text, path)) {
                owner_.warn("$CONTROL_PAR_FILEPATH: file does not exist!");
                return;
            }
            UIFileSelectorControl& f = fileSelectors[r];
            // Both names are built before the first field is written, so an allocation failing in
            // these two lines leaves the selector unchanged.
            const BString leaf = path.leaf().toBString(BPath::kNativeStyle);
            const BString bare = path.leaf().withoutExtension().toBString(BPath::kNativeStyle);
            f.filePath.set(text);
            f.fileName.set(leaf.text());
            f.fileNameWithoutExtension.set(bare.text());
            break;
        }
        default: return;
        }
    } catch (...) {
        // The script pool is exhausted: the text stays as it was.
        return;
    }
    // Reached only when nothing was thrown, so a failed assignment asks for no redraw.
    if (redraw)
        owner_.uiChanged = 1;
}

void ScriptControlTables::runControlParStrStatement(const MPrsStatement& statement) noexcept
{
    // The lambda evaluates one integer operand: slot 0 holds the control id, slot 1 the parameter
    // and slot 2 the element.
    const auto intAt = [&](int32_t slot) {
        return owner_.evaluateInt(static_cast<const MPrsExpression*>(statement.operands[slot]));
    };
    const int32_t id = intAt(0);
    const int32_t parameter = intAt(1);
    // A statement without a third operand uses element 0, so on an XY pad it addresses the first
    // value.
    const int32_t element = statement.operands[2] ? intAt(2) : 0;
    char text[ScriptProcessor::kTextBytes];
    owner_.evaluateString(statement.textOperand1, text, ScriptProcessor::kTextBytes);
    setControlParStr(id, parameter, text, element);
}
