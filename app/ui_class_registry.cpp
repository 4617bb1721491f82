#include "app/ui_class_registry.h"

#include "ui/toolkit/list_control.h"
#include "ui/toolkit/toolkit_settings.h"
#include "ui/window/clipboard_format.h"

int32_t gDropFormatIds[8] = {};

namespace {

int32_t gButtonMenuPlacement = kButtonMenuPlacement;

constexpr UiClassEntry::Kind kControl = UiClassEntry::kControl;
constexpr UiClassEntry::Kind kForm = UiClassEntry::kForm;

// The functions set for the table's rows, one slot per row, by index.
struct UiClassSlot {
    QV::QGL::ControlCreateFunction control = nullptr;
    QV::QGL::FormCreateFunction form = nullptr;
};

std::vector<UiClassSlot>& uiClassSlots()
{
    static std::vector<UiClassSlot> slots(uiClassTable().size());
    return slots;
}

// Sets `slot` to `given`; refused when none is given, when a function of the
// other kind comes with it, or when the row holds another function already
// (in the table or the slot).
template <class Create, class Other>
bool fillSlot(Create inTable, Create& slot, Create given, Other other)
{
    if (!given || other)
        return false;
    const Create held = inTable ? inTable : slot;
    if (held && held != given)
        return false;
    slot = given;
    return true;
}

} // namespace

const std::vector<UiClassEntry>& uiClassTable()
{
    static const std::vector<UiClassEntry> table{
    {"HeaderControlsSubFormCtrl", kControl, nullptr},
    {"HeaderControlsMiniSubFormCtrl", kControl, nullptr},
    {"InfoBarFileInfoCtrl", kControl, nullptr},
    {"ButtonMenu2", kControl, nullptr},
    {"ComboKnob", kControl, nullptr},
    {"ScriptSlider", kControl, nullptr},
    {"ScriptSwitch", kControl, nullptr},
    {"ComboFader", kControl, nullptr},
    {"LevelMeter2", kControl, nullptr},
    {"LevelMeter3", kControl, nullptr},
    {"StepEditor", kControl, nullptr},
    {"ProgressBar", kControl, nullptr},
    {"LogFreqGrid", kControl, nullptr},
    {"LogFreqGridNoHorz", kControl, nullptr},
    {"HValueGauge", kControl, nullptr},
    {"RangeControl", kControl, nullptr},
    {"MultiStateSwitch", kControl, nullptr},
    {"SurroundEditor", kControl, nullptr},
    {"MultiLineTextEdit", kControl, nullptr},
    {"OstrelEnvelope", kControl, nullptr},
    {"BrowserViewSubFormControl", kControl, nullptr},
    {"BrowserMultisaveList", kControl, nullptr},
    {"BrowserResultsList", kControl, nullptr},
    {"BrowserAttributesListControl", kControl, nullptr},
    {"BrowserAttributeClassList", kControl, nullptr},
    {"QLFolderListControl", kControl, nullptr},
    {"QLFoldersSubFormControl", kControl, nullptr},
    {"DraggableSeparator", kControl, nullptr},
    {"BrowserModuleInfoCtrl", kControl, nullptr},
    {"MultiSubFormControl", kControl, nullptr},
    {"MultiControlsEdit", kControl, nullptr},
    {"MultiControlsNonEdit", kControl, nullptr},
    {"InstListSubFormControl", kControl, nullptr},
    {"InstEditSubFormControl", kControl, nullptr},
    {"InstHeaderBigSFC", kControl, nullptr},
    {"InstDisablerSFC", kControl, nullptr},
    {"InstSnapshotSubForm", kControl, nullptr},
    {"InstTableSubFormControl", kControl, nullptr},
    {"ModuleListSubFormControl", kControl, nullptr},
    {"LibraryItemSFC", kControl, nullptr},
    {"BrowserLibrariesSFC", kControl, nullptr},
    {"ModuleFormSubFormControl", kControl, nullptr},
    {"IFXIcon", kControl, nullptr},
    {"InstEditSubFormCtrl", kControl, nullptr},
    {"UpDownMixSubFormControl", kControl, nullptr},
    {"ScriptSubFormCtrl", kControl, nullptr},
    {"ScriptUISubFormCtrl", kControl, nullptr},
    {"MultiScriptUISubFormCtrl", kControl, nullptr},
    {"ScriptEditSubFormCtrl", kControl, nullptr},
    {"GroupListSubFormCtrl", kControl, nullptr},
    {"ZoneMapSubFormCtrl", kControl, nullptr},
    {"ZoneMap", kControl, nullptr},
    {"ZoneList", kControl, nullptr},
    {"RubberBandZoom", kControl, nullptr},
    {"SliceGrid", kControl, nullptr},
    {"SampleBoundary", kControl, nullptr},
    {"SampleLoopsControl", kControl, nullptr},
    {"SampleSliceTransportSFC", kControl, nullptr},
    {"PerfViewSubFormCtrl", kControl, nullptr},
    {"LoopEditSubFormCtrl", kControl, nullptr},
    {"SESubFormBaseCtrl", kControl, nullptr},
    {"WaveFormSubFormCtrl", kControl, nullptr},
    {"WaveFormDisplay", kControl, nullptr},
    {"SampleTimeScale", kControl, nullptr},
    {"SliceSensOverlay", kControl, nullptr},
    {"SimpleWaveFormDisplay", kControl, nullptr},
    {"IREnvelope", kControl, nullptr},
    {"CurveEditor", kControl, nullptr},
    {"ZLEnvEditor", kControl, nullptr},
    {"ZoneEnvTransport", kControl, nullptr},
    {"SelectionCtrl", kControl, nullptr},
    {"IRWaveFormSubFormCtrl", kControl, nullptr},
    {"ValueEditEx", kControl, nullptr},
    {"BasicValueEdit", kControl, nullptr},
    {"ValueEditBarsBeatsSFC", kControl, nullptr},
    {"BrowserPreviewSubFormControl", kControl, nullptr},
    {"OutputsSubFormControl", kControl, nullptr},
    {"OutputModuleSubFormControl", kControl, nullptr},
    {"OptSubFormControl", kControl, nullptr},
    {"ABAudioConfigSF", kControl, nullptr},
    {"ABMidiConfigSF", kControl, nullptr},
    {"GraphDisplay", kControl, nullptr},
    {"CursorShapeValueEdit", kControl, nullptr},
    {"DyxZoneArrangement", kControl, nullptr},
    {"SmoothWFDisplay", kControl, nullptr},
    {"XFadeGraph", kControl, nullptr},
    {"MonitorListSFCGroups", kControl, nullptr},
    {"MonitorListSFCZones", kControl, nullptr},
    {"MonitorListSFCParameters", kControl, nullptr},
    {"InstrumentNavigatorSFCtrl", kControl, nullptr},
    {"FileList", kControl, nullptr},
    {"FileTree", kControl, nullptr},
    {"LibraryList", kControl, nullptr},
    {"ResizeHelper", kControl, nullptr},
    {"InstNavList", kControl, nullptr},
    {"CheckBoxArray", kControl, nullptr},
    {"InstAuxLevelsSubFormControl", kControl, nullptr},
    {"MasterModuleSubFormControl", kControl, nullptr},
    {"KeyboardModuleSubFormControl", kControl, nullptr},
    {"InstPropertyPageSubFormCtrl", kControl, nullptr},
    {"CatIconListSubFormControl", kControl, nullptr},
    {"DialogList", kControl, nullptr},
    {"ButtonMenuControlWrapper", kControl, nullptr},
    {"HeaderControls", kForm, nullptr},
    {"HeaderControlsMini", kForm, nullptr},
    {"InfoBarFileInfo", kForm, nullptr},
    {"ComboKnobSubForm", kForm, nullptr},
    {"ScriptSliderSubForm", kForm, nullptr},
    {"XY_Pad_Form", kForm, nullptr},
    {"ScriptSwitchSubForm", kForm, nullptr},
    {"ComboFaderSubFormUni", kForm, nullptr},
    {"ComboFaderSubFormBi", kForm, nullptr},
    {"BrowserViewFiles", kForm, nullptr},
    {"BrowserViewDatabase", kForm, nullptr},
    {"BrowserMultilistScrollForm", kForm, nullptr},
    {"BrowserMultilistForm", kForm, nullptr},
    {"BrowserAttributesForm", kForm, nullptr},
    {"BrowserSaveAttributesForm", kForm, nullptr},
    {"BrowserSaveAttributesBGForm", kForm, nullptr},
    {"BrowserAttributeClassForm", kForm, nullptr},
    {"BrowserAttributesStackForm", kForm, nullptr},
    {"BrowserResultsListStackForm", kForm, nullptr},
    {"BrowserSingleSaveForm", kForm, nullptr},
    {"QLFoldersForm", kForm, nullptr},
    {"QuickLoadForm", kForm, nullptr},
    {"BrowserViewModules", kForm, nullptr},
    {"BrowserViewLibraries", kForm, nullptr},
    {"BrowserEngine", kForm, nullptr},
    {"BrowserViewAutomation", kForm, nullptr},
    {"BrowserViewMonitor", kForm, nullptr},
    {"InstrumentNavigator", kForm, nullptr},
    {"BrowserModuleInfo", kForm, nullptr},
    {"Multi", kForm, nullptr},
    {"MultiControlsEditForm", kForm, nullptr},
    {"MultiControlsNonEditForm", kForm, nullptr},
    {"InstList", kForm, nullptr},
    {"InstEdit", kForm, nullptr},
    {"InstHeaderForm", kForm, nullptr},
    {"InstHeaderSmall", kForm, nullptr},
    {"InstHeaderBig", kForm, nullptr},
    {"InstContainer", kForm, nullptr},
    {"InstContainerSmall", kForm, nullptr},
    {"InstDisabler", kForm, nullptr},
    {"InstSnapshotForm", kForm, nullptr},
    {"InstTableSubForm", kForm, nullptr},
    {"ModuleList", kForm, nullptr},
    {"LibraryItem", kForm, nullptr},
    {"BrowserLibraries", kForm, nullptr},
    {"ModuleForm", kForm, nullptr},
    {"IFXIconForm", kForm, nullptr},
    {"IFXChainModuleGroup", kForm, nullptr},
    {"IFXChainModuleBus", kForm, nullptr},
    {"IFXChainModuleInst", kForm, nullptr},
    {"SFXChainModule", kForm, nullptr},
    {"FilterModuleGroup", kForm, nullptr},
    {"FilterModuleInst", kForm, nullptr},
    {"FilterLadderModuleGroup", kForm, nullptr},
    {"FilterLadderModuleInst", kForm, nullptr},
    {"FilterSVModuleGroup", kForm, nullptr},
    {"FilterSVModuleInst", kForm, nullptr},
    {"FilterMultiSVModuleGroup", kForm, nullptr},
    {"FilterMultiSVModuleInst", kForm, nullptr},
    {"FilterDaftModuleGroup", kForm, nullptr},
    {"FilterDaftModuleInst", kForm, nullptr},
    {"FilterFormantModuleGroup", kForm, nullptr},
    {"FilterFormantModuleInst", kForm, nullptr},
    {"FilterDJModuleGroup", kForm, nullptr},
    {"FilterDJModuleInst", kForm, nullptr},
    {"Filter3x2ModuleGroup", kForm, nullptr},
    {"Filter3x2ModuleInst", kForm, nullptr},
    {"FilterEQ1ModuleGroup", kForm, nullptr},
    {"FilterEQ1ModuleInst", kForm, nullptr},
    {"FilterEQ2ModuleGroup", kForm, nullptr},
    {"FilterEQ2ModuleInst", kForm, nullptr},
    {"FilterEQ3ModuleGroup", kForm, nullptr},
    {"FilterEQ3ModuleInst", kForm, nullptr},
    {"FilterSimpleLPHPModuleGroup", kForm, nullptr},
    {"FilterSimpleLPHPModuleInst", kForm, nullptr},
    {"LoFiModuleGroup", kForm, nullptr},
    {"DistModuleGroup", kForm, nullptr},
    {"SkrmModuleGroup", kForm, nullptr},
    {"RotModuleGroup", kForm, nullptr},
    {"TwangModuleGroup", kForm, nullptr},
    {"JumpModuleGroup", kForm, nullptr},
    {"Zaz51ModuleGroup", kForm, nullptr},
    {"ACBoxModuleGroup", kForm, nullptr},
    {"HotSoloModuleGroup", kForm, nullptr},
    {"CabModuleGroup", kForm, nullptr},
    {"CompModuleGroup", kForm, nullptr},
    {"TapeModuleGroup", kForm, nullptr},
    {"TransModuleGroup", kForm, nullptr},
    {"FBCompModuleGroup", kForm, nullptr},
    {"SSLGEQModuleGroup", kForm, nullptr},
    {"SSLGBusCompModuleGroup", kForm, nullptr},
    {"InvModuleGroup", kForm, nullptr},
    {"DyxModuleGroup", kForm, nullptr},
    {"LimiterModuleGroup", kForm, nullptr},
    {"StSprModuleGroup", kForm, nullptr},
    {"ShaperModuleGroup", kForm, nullptr},
    {"SurPanModuleGroup", kForm, nullptr},
    {"LoFiModuleInst", kForm, nullptr},
    {"DistModuleInst", kForm, nullptr},
    {"SkrmModuleInst", kForm, nullptr},
    {"RotModuleInst", kForm, nullptr},
    {"TwangModuleInst", kForm, nullptr},
    {"JumpModuleInst", kForm, nullptr},
    {"Zaz51ModuleInst", kForm, nullptr},
    {"ACBoxModuleInst", kForm, nullptr},
    {"HotSoloModuleInst", kForm, nullptr},
    {"CabModuleInst", kForm, nullptr},
    {"SendLevelsModuleGroup", kForm, nullptr},
    {"SendLevelsModuleInst", kForm, nullptr},
    {"CompModuleInst", kForm, nullptr},
    {"TapeModuleInst", kForm, nullptr},
    {"TransModuleInst", kForm, nullptr},
    {"FBCompModuleInst", kForm, nullptr},
    {"SSLGEQModuleInst", kForm, nullptr},
    {"SSLGBusCompModuleInst", kForm, nullptr},
    {"InvModuleInst", kForm, nullptr},
    {"LimiterModuleInst", kForm, nullptr},
    {"StSprModuleInst", kForm, nullptr},
    {"ShaperModuleInst", kForm, nullptr},
    {"SurPanModuleInst", kForm, nullptr},
    {"ChorusModule", kForm, nullptr},
    {"FlangerModule", kForm, nullptr},
    {"PhaserModule", kForm, nullptr},
    {"GainerModule", kForm, nullptr},
    {"ReverbModule", kForm, nullptr},
    {"IRCModule", kForm, nullptr},
    {"DelayModule", kForm, nullptr},
    {"GroupAHDSRModule", kForm, nullptr},
    {"GroupLFOModule", kForm, nullptr},
    {"GroupLFOMultiModule", kForm, nullptr},
    {"GroupDBDModule", kForm, nullptr},
    {"GroupEnvFModule", kForm, nullptr},
    {"GroupOstrelModule", kForm, nullptr},
    {"GroupGlideModule", kForm, nullptr},
    {"GroupStepModModule", kForm, nullptr},
    {"GroupRouterAddModuleFX", kForm, nullptr},
    {"GroupRouterAddModuleSource", kForm, nullptr},
    {"GroupRouterAddModuleAmp", kForm, nullptr},
    {"GroupRouterAddModuleIntMod", kForm, nullptr},
    {"GroupRouterModule", kForm, nullptr},
    {"GroupSourceModule", kForm, nullptr},
    {"GroupAmpModule", kForm, nullptr},
    {"UpDownMixModule", kForm, nullptr},
    {"UpDownMixSubForm", kForm, nullptr},
    {"InstBusSectionModule", kForm, nullptr},
    {"InstBusAmpModule", kForm, nullptr},
    {"ScriptModule", kForm, nullptr},
    {"ScriptUIModule", kForm, nullptr},
    {"MultiScriptUIModule", kForm, nullptr},
    {"ScriptEditModule", kForm, nullptr},
    {"GroupEditorModule", kForm, nullptr},
    {"GroupListForm", kForm, nullptr},
    {"MapEditorModule", kForm, nullptr},
    {"ZoneMapForm", kForm, nullptr},
    {"SampleLoops", kForm, nullptr},
    {"SampleLoopTransport", kForm, nullptr},
    {"SampleSliceTransport", kForm, nullptr},
    {"PerfViewModule", kForm, nullptr},
    {"SampleEditorModule", kForm, nullptr},
    {"LoopEditSubForm", kForm, nullptr},
    {"SESampleLoop", kForm, nullptr},
    {"SETempoSync", kForm, nullptr},
    {"SEWaveEdit", kForm, nullptr},
    {"SEZoneEnvelopes", kForm, nullptr},
    {"WaveFormForm", kForm, nullptr},
    {"IRWaveFormForm", kForm, nullptr},
    {"ValueEditSubForm", kForm, nullptr},
    {"BasicValueEditSubForm", kForm, nullptr},
    {"ValueEditBarsBeats", kForm, nullptr},
    {"InstSeparatorModule", kForm, nullptr},
    {"BrowserPreviewSubForm", kForm, nullptr},
    {"StartCriteriaSubForm_CC", kForm, nullptr},
    {"StartCriteriaSubForm_Default", kForm, nullptr},
    {"StartCriteriaSubForm_Key", kForm, nullptr},
    {"StartCriteriaSubForm_RoundRobin", kForm, nullptr},
    {"StartCriteriaSubForm_Slice", kForm, nullptr},
    {"StartCritRouterForm", kForm, nullptr},
    {"Outputs", kForm, nullptr},
    {"OutputChannel", kForm, nullptr},
    {"OutputModule", kForm, nullptr},
    {"OptAppearanceForm", kForm, nullptr},
    {"OptDFDForm", kForm, nullptr},
    {"OptEngineForm", kForm, nullptr},
    {"OptHandlingForm", kForm, nullptr},
    {"OptLoadSaveForm", kForm, nullptr},
    {"OptSearchDBForm", kForm, nullptr},
    {"OptUsageDataForm", kForm, nullptr},
    {"OptAudioForm", kForm, nullptr},
    {"OptMIDIForm", kForm, nullptr},
    {"MonitorListFormGroups", kForm, nullptr},
    {"MonitorListFormZones", kForm, nullptr},
    {"MonitorListFormParameters", kForm, nullptr},
    {"InstAuxLevelsModule", kForm, nullptr},
    {"MasterModule", kForm, nullptr},
    {"KeyboardModule", kForm, nullptr},
    {"InstPropertyPageInst", kForm, nullptr},
    {"InstPropertyPageVoiceHandling", kForm, nullptr},
    {"InstPropertyPageSnapshot", kForm, nullptr},
    {"InstPropertyPageInfo", kForm, nullptr},
    {"CatIconListSubForm", kForm, nullptr},
    {"InstPropertyPageController", kForm, nullptr},
    {"InstPropertyPageDFD", kForm, nullptr},
    {"InstPropertyPageLibraryInfo", kForm, nullptr},
    };
    return table;
}

bool setUiClassFactory(std::string_view name, QV::QGL::ControlCreateFunction control,
                       QV::QGL::FormCreateFunction form)
{
    const std::vector<UiClassEntry>& table = uiClassTable();
    for (size_t i = 0; i < table.size(); ++i) {
        const UiClassEntry& entry = table[i];
        if (name != entry.name)
            continue;
        UiClassSlot& slot = uiClassSlots()[i];
        return entry.kind == UiClassEntry::kControl ? fillSlot(entry.createControl, slot.control, control, form)
                                                    : fillSlot(entry.createForm, slot.form, form, control);
    }
    return false;
}

void clearUiClassFactories()
{
    for (UiClassSlot& slot : uiClassSlots())
        slot = UiClassSlot{};
}

int32_t buttonMenuPlacement() noexcept
{
    return gButtonMenuPlacement;
}

void setMenuPlacementMode(int32_t mode) noexcept
{
    gButtonMenuPlacement = mode;
}

void registerDropFormats()
{
    for (size_t i = 0; i < kDropFormatNames.size(); ++i)
        gDropFormatIds[i] = QV::UIA::registerInternalType(kDropFormatNames[i]);
}

void RegisterUiClasses()
{
    QV::QGL::registerControlFactory("List", &QV::QGL::ListControl::create);
    QV::QGL::setPopupMenuDefaults(kPopupMenuFont, kPopupMenuColours[0], kPopupMenuColours[1], kPopupMenuColours[2],
                                  kPopupMenuColours[3], 0);
    const std::vector<UiClassEntry>& table = uiClassTable();
    const std::vector<UiClassSlot>& slots = uiClassSlots();
    for (size_t i = 0; i < table.size(); ++i) {
        const UiClassEntry& entry = table[i];
        if (entry.kind == UiClassEntry::kControl) {
            if (auto create = entry.createControl ? entry.createControl : slots[i].control)
                QV::QGL::registerControlFactory(entry.name, create);
        } else if (auto create = entry.createForm ? entry.createForm : slots[i].form) {
            QV::QGL::registerFormFactory(entry.name, create);
        }
    }
    setMenuPlacementMode(kButtonMenuPlacement);
    registerDropFormats();
}
