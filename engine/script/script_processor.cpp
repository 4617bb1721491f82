#include "engine/script/script_processor.h"
#include "engine/script/script_persistence.h"
#include "engine/script/script_control_tables.h"

#include "engine/settings/content_libraries.h"
#include "engine/paths/program_folders.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_control_callbacks.h"
#include "engine/script/script_host.h"
#include "engine/script/script_scanner.h"
#include "engine/script/script_variable.h"
#include "varave/gp/thread.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>

namespace {

std::atomic<ScriptParseFunction> gParse{nullptr};
std::atomic<PersistentLineReader> gLineReader{nullptr};

BPoolMem* scriptPool(BEngine* engine) noexcept
{
    return engine ? &engine->enginePool : nullptr;
}

void setFolderText(BString& out, const BPath& folder)
{
    if (!folder.isEmpty())
        out = folder.toBString(BPath::kNativeStyle);
}

} // namespace

void setScriptLanguageHooks(ScriptParseFunction parse, PersistentLineReader reader) noexcept
{
    gParse.store(parse);
    gLineReader.store(reader);
}

ScriptProcessor::ScriptProcessor(BEngine* owner)
    : engine(owner)
    , variables(BPoolAllocator<BScriptParser::VariableBase*>(scriptPool(owner)))
    , symbolMap(BPoolAllocator<std::pair<const std::string, int32_t>>(scriptPool(owner)))
    , nodeRegistry(BPoolAllocator<MPrsObject*>(scriptPool(owner)))
    , pendingPersistentValues(BPoolAllocator<BString>(scriptPool(owner)))
{
    BPoolMem* pool = scriptPool(owner);
    errorText.setPool(pool);
    warningText.setPool(pool);
    commonFilesFolder.setPool(pool);
    documentsFolder.setPool(pool);
    libraryFolder.setPool(pool);
    patchFolder.setPool(pool);
    timerBase = uint64_t(QV::GP::getPerformanceCounter());
    setFolderText(commonFilesFolder, ::commonProgramFilesFolder());
    setFolderText(documentsFolder, ::documentsFolder());
    startProgramGeneration();
    controlTables_ = std::make_unique<ScriptControlTables>(*this);
    controls = controlTables_.get();
    controlAssignments = controlTables_.get();
    controlCallbacks = controlTables_.get();
    controlValues = controlTables_.get();
}

ScriptProcessor::~ScriptProcessor()
{
    freeOwned();
}

void ScriptProcessor::setOwner(int32_t newAddress, int32_t slot) noexcept
{
    address = newAddress;
    scriptSlot = slot;
}

void ScriptProcessor::clearVariables() noexcept
{
    for (BScriptParser::VariableBase* variable : variables)
        delete variable;
    variables.clear();
    symbolMap.clear();
}

void ScriptProcessor::deleteProgram() noexcept
{
    delete callbacks;
    callbacks = nullptr;
}

void ScriptProcessor::reset() noexcept
{
    startProgramGeneration();
    clearVariables();
    deleteProgram();
    errorText.release();
    warningText.release();
    controlTables_->clear();
    uiRows = -1;
    uiHeight = 0;
    uiLayoutChanged = 1;
}

void ScriptProcessor::setUiHeight(int32_t pixels) noexcept
{
    uiHeight = pixels;
    if (pixels <= 56)
        uiRows = 1;
    else if (pixels <= 92)
        uiRows = 2;
    else if (pixels <= 134)
        uiRows = 3;
    else
        uiRows = (pixels - 9) / 42;
}

void ScriptProcessor::freeOwned() noexcept
{
    // Nodes still registered belong to no tree yet (a parse that never
    // finished); the tree itself hangs from callbacks.
    releasePendingNodes();
    deleteProgram();
    clearVariables();
    controlTables_->clear();
    if (int32_t* cells = setAffectedGroupsStorage(nullptr, 0)) {
        if (BPoolMem* pool = scriptPool(engine))
            pool->free(cells);
        else
            delete[] cells;
    }
    pendingPersistentValues.clear();
    pendingPersistentValues.shrink_to_fit();
    variables.shrink_to_fit();
    errorText.release();
    warningText.release();
    commonFilesFolder.release();
    documentsFolder.release();
    libraryFolder.release();
    patchFolder.release();
}

void ScriptProcessor::release() noexcept
{
    if (scriptSlot >= 0 && engine) {
        if (ScriptHost* host = engine->scriptHost()) {
            host->removeScriptHelpTexts(address, scriptSlot);
            host->removeScriptListeners(address, scriptSlot);
        }
    }
    startProgramGeneration();
    freeOwned();
}

uint32_t ScriptProcessor::scannerLine() const noexcept
{
    return engine ? engine->midiScanner().line() : 0;
}

uint32_t ScriptProcessor::messageLine() const noexcept
{
    return engine ? engine->midiScanner().tokenLine() : 0;
}

void ScriptProcessor::compileWarning(const char* message)
{
    if (warningText.text() && *warningText.text())
        return;
    warningLine = messageLine();
    warningText.format("WARNING (line %d): %s", int(warningLine), message ? message : "");
}

void ScriptProcessor::compileError(const char* message)
{
    errorLine = messageLine();
    errorText.format("ERROR (line %d): %s", int(errorLine), message ? message : "");
}

void ScriptProcessor::setUiRows(int32_t rows) noexcept
{
    uiRows = rows;
    if (rows <= 1)
        uiHeight = 56;
    else if (rows == 2)
        uiHeight = 92;
    else if (rows == 3)
        uiHeight = 133;
    else
        uiHeight = rows * 42 + 9;
}

void ScriptProcessor::applyPersistentValues()
{
    const PersistentLineReader installed = gLineReader.load();
    const PersistentLineReader reader = installed ? installed : &ScriptPersistence::applyLine;
    for (const BString& line : pendingPersistentValues)
        reader(*this, line.text() ? line.text() : "");
    pendingPersistentValues.clear();
}

void ScriptProcessor::registerNode(MPrsObject* node)
{
    if (!node)
        return;
    node->line = scannerLine();
    nodeRegistry.insert(node);
}

void ScriptProcessor::unregisterNode(MPrsObject* node) noexcept
{
    nodeRegistry.erase(node);
}

void ScriptProcessor::releasePendingNodes() noexcept
{
    if (nodeRegistry.empty())
        return;
    // Callbacks of this parse were appended behind those of an earlier one:
    // cut the list where the new ones begin, so that no surviving callback
    // points at a node deleted here.
    MPrsCallback** link = &callbacks;
    while (*link && !nodeRegistry.count(*link))
        link = &(*link)->next;
    *link = nullptr;
    for (MPrsObject* node : nodeRegistry)
        node->detachChildren();
    for (MPrsObject* node : nodeRegistry)
        delete node;
    nodeRegistry.clear();
    // Controls must not run a ui_control callback deleted here.
    if (controlCallbacks)
        controlCallbacks->clearControlCallbacks();
}

int32_t ScriptProcessor::parse()
{
    if (const ScriptParseFunction function = gParse.load()) {
        if (engine)
            function(*this, engine->midiScanner());
        return 0;
    }
    return runParser();
}

int32_t parseScriptText(MIDIScanner& scanner, const char* text, ScriptProcessor& processor)
{
    if (!text || !*text)
        return -1;
    scanner.setSource(text);
    processor.parse();
    // The drain reads what the parser left, so that the scanner ends at the
    // end of the text with an empty buffer. Names stay in the name list (the
    // compile entry frees them); a string text belongs to its receiver, here
    // the drain.
    ScriptTokenValue value{};
    for (;;) {
        const int32_t code = scanner.scan(&value);
        if (code == kTokenEnd)
            break;
        if (code == kTokenStringLit) {
            delete[] value.text;
            value.text = nullptr;
        }
    }
    return 0;
}

void ScriptProcessor::failScan() noexcept
{
    try {
        compileError("scanner failure");
    } catch (const std::exception&) {
        // The error text itself could not be stored.
    }
}

int32_t ScriptProcessor::CompileScript(const char* text, bool newParseOnly, bool newApplyToEngine) noexcept
{
    applyToEngine = newApplyToEngine ? 1 : 0;
    parseOnly = newParseOnly ? 1 : 0;
    hasInitCallback = 0;
    hasPersistenceCallback = 0;
    currentCallbackType = 0;
    performanceView = 0;
    if (!text || !*text)
        return -1;
    if (!engine) {
        // No engine, no scanner: the compilation fails like any other.
        failScan();
        return 0;
    }
    captureInstrumentFolders();
    std::lock_guard<std::recursive_mutex> compiling(engine->scriptCompileMutex());
    MIDIScanner& scanner = engine->midiScanner();
    int32_t result = 0;
    try {
        result = parseScriptText(scanner, text, *this);
        // A compilation with an error leaves no program: the nodes the
        // parse left behind belong to constructs that were refused or hang
        // from a tree with holes where they were.
        if (errorText.text() && *errorText.text())
            releasePendingNodes();
        nodeRegistry.clear();
    } catch (...) {
        // A failure inside the scanner or exhausted memory: the work in the
        // editor and the instrument must survive it, so the compilation
        // fails like any other and the scanner starts over clean.
        releasePendingNodes();
        scanner.restart();
        failScan();
    }
    scanner.freeNames();
    return result;
}

void ScriptProcessor::captureInstrumentFolders() noexcept
{
    libraryFolderKnown = 0;
    libraryFolder.release();
    patchFolder.release();
    if (!engine)
        return;
    const int32_t instrument = address >= 0 ? address : engine->rack().currentInstrument();
    const BProgram* program = instrument >= 0 ? engine->instrumentAt(instrument) : nullptr;
    if (!program)
        return;
    try {
        // Only the slot's own instrument has a file folder for its scripts.
        if (address >= 0 && !program->path.isEmpty()) {
            std::string text;
            program->path.toStdString(text, BPath::kNativeStyle);
            const size_t slash = text.rfind('/');
            if (slash != std::string::npos)
                patchFolder = text.substr(0, slash + 1).c_str();
        }
        // Library id 0: the instrument belongs to no library.
        if (program->libraryID == 0)
            return;
        const std::optional<ContentLibraryInfo> library = lookUpContentLibrary(int32_t(program->libraryID), 0);
        if (!library)
            return;
        libraryFolderKnown = 1;
        setFolderText(libraryFolder, library->folder);
    } catch (const std::exception&) {
        // Without memory for the texts the folders stay unknown.
        libraryFolderKnown = 0;
    }
}

ScriptProcessor* createScriptProcessor(BEngine* engine) noexcept
{
    try {
        return new ScriptProcessor(engine);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void destroyScriptProcessor(ScriptProcessor* processor) noexcept
{
    if (!processor)
        return;
    processor->release();
    delete processor;
}

int32_t checkScriptText(ScriptProcessor& processor, const char* text, BString& errorText, uint32_t& errorLine,
    BString& warningText, uint32_t& warningLine)
{
    processor.reset();
    std::string withLineEnd = text ? text : "";
    if (!withLineEnd.empty() && withLineEnd.back() != '\n')
        withLineEnd += '\n';
    const int32_t result = processor.CompileScript(text ? withLineEnd.c_str() : nullptr, false, false);
    errorText = processor.errorText;
    errorLine = processor.errorLine;
    warningText = processor.warningText;
    warningLine = processor.warningLine;
    processor.reset();
    return result;
}
