#pragma once
// The application module: the process-wide object the program's main()
// drives, and the top of the window layer.
//
// main() calls enterModule (which initialises the module: instance, command
// line, language, file types, module path) and then runModule (which starts
// the module, runs the message loop while an application is registered, and
// exits the module). The program derives its module from AppModule and keeps
// exactly one, a static object; its start() initialises the layered
// libraries, builds its services and registers its application with
// setApplication, and its exit() tears them down again.
//
// Threads: GUI thread only (getAppModule and getApplication may be read from
// other threads once start-up is over).

#include "varave/gp/file_name.h"
#include "varave/gp/stream.h"

#include "platform/resources/resources.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV::UIA {

class Application;

class OSModule {
public:
    OSModule() noexcept = default;
    virtual ~OSModule() = default;
    OSModule(const OSModule&) = delete;
    OSModule& operator=(const OSModule&) = delete;

    // The module's first call with its instance and the process's command
    // line (the program's name first). The layer's answer is false; the
    // program records its name and answers true.
    virtual bool init(const platform::ResourceModule* instance, const std::vector<std::string>& commandLine);
    // The language code to run in: with useSetting the preference "Locale"
    // (empty when unset), otherwise empty (the user's own language then).
    virtual std::string language(bool useSetting);

    const platform::ResourceModule* instance() const noexcept { return instance_; }
    bool isInitialised() const noexcept { return initialised_ != 0; }
    const QV::GP::FileName& modulePath() const noexcept { return modulePath_; }
    bool startResult() const noexcept { return startResult_; }
    OSModule* previousModule() const noexcept { return previous_; }
    OSModule* nextModule() const noexcept { return next_; }

    // A stream over the module's resource of that type and name (by text or
    // number) with the given byte order; null when there is no such resource.
    std::unique_ptr<QV::GP::ResourceStream> openResourceStream(const std::string& type,
                                                               const platform::ResourceName& name,
                                                               int32_t byteOrder) const;
    // Appends the module's file version (the ("VERSION", "FileVersion")
    // resource) to `text`; without one appends "?.??.???" and answers false.
    bool getFileVersion(std::string& text) const;

protected:
    friend class AppModule;

    const platform::ResourceModule* instance_ = nullptr;
    int32_t initialised_ = 0;
    QV::GP::FileName modulePath_;
    bool startResult_ = false;
    OSModule* previous_ = nullptr;
    OSModule* next_ = nullptr;
};

class AppModule : public OSModule {
public:
    // The first module constructed becomes the process's module.
    AppModule() noexcept;
    // Releases and deletes an application still registered; the process's
    // module pointer is cleared when it is this one.
    ~AppModule() override;

    // The program's start: answers whether the message loop should run.
    virtual bool start() = 0;
    // The program's exit, with what start answered.
    virtual void exit(bool startResult) = 0;

    // enterModule's work with a module instance: stores it, runs init and
    // language, sets the platform library's language, registers the
    // predefined file types and reads the module path.
    void initialize(const platform::ResourceModule* instance, const std::vector<std::string>& commandLine);
    // enterModule's work without an instance: instance none, not initialised,
    // module path empty.
    void reset();
    // Joins the module list (as its own owner), takes the thread flag slot,
    // runs start and keeps its answer.
    bool startModule();
    // Runs exit with the kept answer and leaves the module list.
    void exitModule();

    // Registers the application and calls its onStart (onExit(false) at once
    // when that fails; it stays registered either way) and answers what
    // onStart answered. Refused (false, nothing changed) while an application
    // is registered. The module owns a registered application.
    bool setApplication(Application* application);
    // Calls the application's onExit with the start result and hands it back
    // (null when none is registered); the caller owns it again.
    Application* releaseApplication();
    // Releases and deletes the application.
    void deleteApplication();

    // The shell's openFile and openDocument (shell.h), for the program.
    bool openFile(const QV::GP::FileName& name) const;
    bool openDocument(const char* text) const;
    bool hasApplication() const noexcept;
    Application* getApplication() const noexcept;

    // The module whose list this module is in (itself once it has started);
    // null before.
    AppModule* listOwner() const noexcept { return listOwner_; }
    OSModule* firstModule() const noexcept { return firstModule_; }
    OSModule* lastModule() const noexcept { return lastModule_; }

private:
    // The module that holds the application: the list owner, or this module
    // before it has one.
    AppModule* owner() noexcept { return listOwner_ ? listOwner_ : this; }
    const AppModule* owner() const noexcept { return listOwner_ ? listOwner_ : this; }

    AppModule* listOwner_ = nullptr;
    Application* currentApplication_ = nullptr;
    Application* ownApplication_ = nullptr;
    OSModule* firstModule_ = nullptr;
    OSModule* lastModule_ = nullptr;
};

// The process's module, null without one.
AppModule* getAppModule() noexcept;
// The registered application of the process's module, null without one.
Application* getApplication() noexcept;

// main()'s first call: keeps the command line (argv) and, with an instance,
// initialises the process's module; without one, resets it.
void enterModule(const platform::ResourceModule* instance, int argc, const char* const* argv);
// main()'s second call: starts the module, runs the message loop when start
// succeeded and an application is registered, then exits the module.
// Answers 0.
int runModule();
// Starts the process's module; false without one.
bool startAppModule();

// Writes the language for the next start (the preference "Locale").
void storeLanguage(const std::string& language);

// Set while the toolkit runs a modal form.
void setModalFormActive(bool active) noexcept;
bool isModalFormActive() noexcept;
// Set by the toolkit's form manager while one of its controls (a text
// field being edited) holds the keyboard: key handling elsewhere (keyboard
// notes, shortcuts) leaves the keys alone then.
void setKeyboardCaptured(bool captured) noexcept;
bool isKeyboardCaptured() noexcept;

} // namespace QV::UIA
