#include "ui/window/app_module.h"

#include "ui/window/application.h"
#include "ui/window/command_line.h"
#include "ui/window/shell.h"

#include "varave/gp/file_type.h"
#include "varave/gp/library.h"
#include "varave/gp/registry.h"
#include "varave/gp/thread.h"

#include <atomic>
#include <filesystem>
#include <system_error>

namespace QV::UIA {

namespace {

std::atomic<AppModule*> g_module{nullptr};
std::atomic<bool> g_modalFormActive{false};
std::atomic<bool> g_keyboardCaptured{false};

constexpr const char* kLocaleValue = "Locale";
constexpr const char* kUnknownVersion = "?.??.???";

// The module's file: every module of the program lives in its executable.
std::string executablePath()
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

} // namespace

bool OSModule::init(const platform::ResourceModule*, const std::vector<std::string>&) { return false; }

std::string OSModule::language(bool useSetting)
{
    std::string text;
    if (useSetting)
        QV::GP::readRegistryString(kLocaleValue, "", text, 0);
    return text;
}

std::unique_ptr<QV::GP::ResourceStream> OSModule::openResourceStream(const std::string& type,
                                                                     const platform::ResourceName& name,
                                                                     int32_t byteOrder) const
{
    auto stream = std::make_unique<QV::GP::ResourceStream>();
    const bool opened = name.isId() ? stream->openResource(instance_, name.id(), type)
                                    : stream->openResource(instance_, name.text(), type);
    if (!opened)
        return nullptr;
    stream->setByteOrder(byteOrder);
    return stream;
}

bool OSModule::getFileVersion(std::string& text) const
{
    const platform::ResourceModule& module = instance_ ? *instance_ : platform::thisModule();
    const platform::ResourceBytes bytes = module.find("VERSION", "FileVersion");
    std::string version;
    if (bytes.data())
        version.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    version = version.substr(0, version.find('\0'));
    if (version.empty()) {
        text += kUnknownVersion;
        return false;
    }
    text += version;
    return true;
}

AppModule::AppModule() noexcept
{
    AppModule* none = nullptr;
    g_module.compare_exchange_strong(none, this);
}

AppModule::~AppModule()
{
    if (hasApplication())
        deleteApplication();
    instance_ = nullptr;
    initialised_ = 0;
    modulePath_ = QV::GP::FileName();
    AppModule* self = this;
    g_module.compare_exchange_strong(self, nullptr);
}

void AppModule::initialize(const platform::ResourceModule* instance, const std::vector<std::string>& commandLine)
{
    instance_ = instance;
    initialised_ = 1;
    const bool initialised = init(instance, commandLine);
    const std::string code = language(initialised);
    QV::GP::setLanguage(instance, code.empty() ? nullptr : code.c_str());
    QV::GP::registerPredefinedFileTypes();
    modulePath_.setPath(executablePath());
}

void AppModule::reset()
{
    instance_ = nullptr;
    initialised_ = 0;
    modulePath_ = QV::GP::FileName();
}

bool AppModule::startModule()
{
    if (!listOwner_) {
        listOwner_ = this;
        previous_ = lastModule_;
        next_ = nullptr;
        if (lastModule_)
            lastModule_->next_ = this;
        else
            firstModule_ = this;
        lastModule_ = this;
    }
    QV::GP::allocThreadFlagSlot();
    startResult_ = start();
    return startResult_;
}

void AppModule::exitModule()
{
    exit(startResult_);
    if (listOwner_ != this)
        return;
    listOwner_ = nullptr;
    if (previous_)
        previous_->next_ = next_;
    else
        firstModule_ = next_;
    if (next_)
        next_->previous_ = previous_;
    else
        lastModule_ = previous_;
    previous_ = next_ = nullptr;
}

bool AppModule::setApplication(Application* application)
{
    AppModule* holder = owner();
    if (!application || holder->currentApplication_ || ownApplication_)
        return false;
    holder->currentApplication_ = application;
    ownApplication_ = application;
    application->module_ = this;
    const bool started = application->onStart();
    if (!started)
        application->onExit(false);
    return started;
}

Application* AppModule::releaseApplication()
{
    AppModule* holder = owner();
    Application* application = ownApplication_;
    if (!application || !holder->currentApplication_)
        return nullptr;
    application->onExit(startResult_);
    application->module_ = nullptr;
    ownApplication_ = nullptr;
    holder->currentApplication_ = nullptr;
    return application;
}

void AppModule::deleteApplication() { delete releaseApplication(); }

bool AppModule::hasApplication() const noexcept { return owner()->currentApplication_ != nullptr; }

Application* AppModule::getApplication() const noexcept { return owner()->currentApplication_; }

AppModule* getAppModule() noexcept { return g_module.load(); }

Application* getApplication() noexcept
{
    AppModule* module = getAppModule();
    return module ? module->getApplication() : nullptr;
}

void enterModule(const platform::ResourceModule* instance, int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc && argv; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    setProcessArguments(arguments);
    AppModule* module = getAppModule();
    if (!module)
        return;
    if (instance)
        module->initialize(instance, arguments);
    else
        module->reset();
}

bool startAppModule()
{
    AppModule* module = getAppModule();
    return module && module->startModule();
}

int runModule()
{
    if (startAppModule() && getApplication())
        runMessageLoop();
    if (AppModule* module = getAppModule())
        module->exitModule();
    return 0;
}

void storeLanguage(const std::string& language) { QV::GP::writeRegistryString(kLocaleValue, language, 0); }

void setModalFormActive(bool active) noexcept { g_modalFormActive.store(active); }

bool isModalFormActive() noexcept { return g_modalFormActive.load(); }

void setKeyboardCaptured(bool captured) noexcept { g_keyboardCaptured.store(captured); }

bool isKeyboardCaptured() noexcept { return g_keyboardCaptured.load(); }

bool AppModule::openFile(const QV::GP::FileName& name) const { return QV::UIA::openFile(name); }

bool AppModule::openDocument(const char* text) const { return QV::UIA::openDocument(text); }

} // namespace QV::UIA
