// The standalone program's application object: JUCE's standalone filter window and plug-in holder,
// run as JUCE's own standalone application runs them, plus what they lack. With no display the
// program opens no window and runs the audio alone; the settings file passes the XML guard before
// JUCE reads it; a state file chosen with "Load a saved state..." is read through the guarded
// reader. A termination request (SIGTERM, SIGHUP, SIGINT) quits the way closing the window does,
// so the state and the settings are kept, and so does losing the display. The window's size is
// fixed for the window manager too. --version and --help answer without a window or a device.

#include "core/io/SafeFile.h"
#include "packaging/StandaloneSettings.h"
#include "presets/PresetLibrary.h"

#if JUCE_LINUX
#include "packaging/StandaloneX11.h"
#endif

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>

namespace
{
/** The answer to --version or --help, when the command line asks one of them. */
std::optional<juce::String> commandLineAnswer (const juce::String& commandLine)
{
    for (const auto& argument : juce::StringArray::fromTokens (commandLine, true))
    {
        if (argument == "--version")
            return juce::String ("vesper (" JucePlugin_Name ") " JucePlugin_VersionString "\n")
                   + "Built with " + juce::SystemStats::getJUCEVersion() + "\n";

        if (argument == "--help")
            return juce::String ("Usage: vesper [--help | --version]\n"
                                 "Runs the " JucePlugin_Name " multi-effect with its own window and audio device.\n"
                                 "  --help     show this help and exit\n"
                                 "  --version  show the version and the JUCE it was built with, and exit\n");
    }

    return {};
}

/** Writes the text to the standard output; false when it could not all be written. */
bool printAnswer (const juce::String& text)
{
    if (std::fputs (text.toRawUTF8(), stdout) >= 0 && std::fflush (stdout) == 0)
        return true;

    std::fputs ("vesper: could not write to the standard output\n", stderr);
    return false;
}

#if ! JUCE_WINDOWS
std::atomic<bool> terminationRequested { false };

extern "C"
{
    static void requestTermination (int)
    {
        terminationRequested = true;
    }
}

/** From the very start, a termination signal only raises a flag, so one that arrives while the
    window is being made is kept for QuitOnTerminationSignal instead of ending the program. */
void catchTerminationSignals()
{
    static_assert (std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");
    struct sigaction action
    {};
    action.sa_handler = requestTermination;
    sigemptyset (&action.sa_mask);

    for (const auto signal : { SIGTERM, SIGHUP, SIGINT })
        sigaction (signal, &action, nullptr);
}

/** Turns a termination signal into the application's own quit request, on the message thread. */
class QuitOnTerminationSignal : private juce::Timer
{
public:
    QuitOnTerminationSignal() { startTimer (100); }

private:
    void timerCallback() override
    {
        if (terminationRequested.exchange (false))
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
    }
};
#else
void catchTerminationSignals()
{}
struct QuitOnTerminationSignal
{};
#endif

/** JUCE's standalone window with its own "Options" menu, except that a saved state is read only
    from a regular file no larger than a preset: JUCE's holder waits forever on a FIFO and reads a
    link to /dev/zero without end. Under X11 its size is fixed for the window manager. */
class VesperStandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;

#if JUCE_LINUX
    // The editor's size per card is all there is: the window manager may not offer another.
    void moved() override
    {
        StandaloneFilterWindow::moved();
        StandaloneX11::fixWindowSize (*this);
    }

    void resized() override
    {
        StandaloneFilterWindow::resized();
        StandaloneX11::fixWindowSize (*this);
    }

    // JUCE places the window once more as it first draws it, which writes the size hints anew.
    void paint (juce::Graphics& g) override
    {
        StandaloneFilterWindow::paint (g);

        if (! drawnOnce)
            StandaloneX11::fixWindowSize (*this);

        drawnOnce = true;
    }
#endif

    /** What the window's own end stores besides the holder's state: where it was on the screen. */
    void storeWindowPlace()
    {
        if (auto* settings = pluginHolder->settings.get())
        {
            settings->setValue ("windowX", getX());
            settings->setValue ("windowY", getY());
        }
    }

private:
    enum MenuItem
    {
        audioSettings = 1,
        saveState,
        loadState,
        resetState
    };

    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu menu;
        menu.addItem (audioSettings, TRANS ("Audio/MIDI Settings..."));
        menu.addSeparator();
        menu.addItem (saveState, TRANS ("Save current state..."));
        menu.addItem (loadState, TRANS ("Load a saved state..."));
        menu.addSeparator();
        menu.addItem (resetState, TRANS ("Reset to default state"));

        menu.showMenuAsync (juce::PopupMenu::Options(), juce::ModalCallbackFunction::forComponent (menuChosen, this));
    }

    static void menuChosen (int result, VesperStandaloneWindow* window)
    {
        if (window == nullptr || result == 0)
            return;

        if (result == loadState)
            window->askUserToLoadState();
        else
            window->handleMenuResult (result);
    }

    void askUserToLoadState()
    {
        stateChooser = std::make_unique<juce::FileChooser> (TRANS ("Load a saved state"), pluginHolder->getLastFile());
        stateChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                   [this] (const juce::FileChooser& chooser) {
            if (chooser.getResult() == juce::File())
                return;

            pluginHolder->setLastFile (chooser);

            if (const auto state = SafeFile::readRegularFile (chooser.getResult(), PresetLibrary::maxPresetBytes))
                pluginHolder->processor->setStateInformation (state->getData(), (int) state->getSize());
            else
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Error whilst loading"),
                                                        TRANS ("Couldn't read from the specified file!"));
        });
    }

    std::unique_ptr<juce::FileChooser> stateChooser;
#if JUCE_LINUX
    bool drawnOnce = false;
#endif
};
} // namespace

class VesperStandaloneApp : public juce::JUCEApplication
{
public:
    VesperStandaloneApp() { appProperties.setStorageParameters (StandaloneSettings::options()); }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override
    {
        if (const auto answer = commandLineAnswer (commandLine))
        {
            setApplicationReturnValue (printAnswer (*answer) ? 0 : 1);
            quit();
            return;
        }

        catchTerminationSignals();
        auto* settings = settingsSafeToRead() ? appProperties.getUserSettings() : nullptr;

        if (juce::Desktop::getInstance().isHeadless())
        {
            pluginHolder = std::make_unique<juce::StandalonePluginHolder> (settings, false);
        }
        else
        {
#if JUCE_LINUX
            StandaloneX11::keepSessionWhenTheDisplayGoes ([] {
                if (auto* app = dynamic_cast<VesperStandaloneApp*> (juce::JUCEApplicationBase::getInstance()))
                    app->keepSession();
            });
#endif
            mainWindow = std::make_unique<VesperStandaloneWindow> (
                getApplicationName(),
                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                settings, false);
#if JUCE_LINUX
            StandaloneX11::fixWindowSize (*mainWindow);
#endif
            mainWindow->setVisible (true);
        }

        quitOnSignal = std::make_unique<QuitOnTerminationSignal>();
    }

    void shutdown() override
    {
        quitOnSignal = nullptr;
        pluginHolder = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    // The state is stored first; an open dialog is dismissed and the request repeated until none is left.
    void systemRequestedQuit() override
    {
        if (pluginHolder != nullptr)
            pluginHolder->savePluginState();

        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    /** Stores what quitting stores, in its order (the plug-in state, the window's place, the audio
        setup), and writes the settings file, for an end that leaves no time to quit (the display
        went). */
    void keepSession()
    {
        if (mainWindow != nullptr)
        {
            mainWindow->pluginHolder->savePluginState();
            mainWindow->storeWindowPlace();
            mainWindow->pluginHolder->saveAudioDeviceState();
        }

        appProperties.saveIfNeeded();
    }

    /** The user's and the shared settings file, each set aside when JUCE could not read it safely;
        false when one could not be moved, and the program then runs without settings. */
    static bool settingsSafeToRead()
    {
        auto options = StandaloneSettings::options();
        bool safe = true;

        for (const auto shared : { false, true })
        {
            options.commonToAllUsers = shared;
            safe = StandaloneSettings::setAsideIfUnsafe (options.getDefaultFile()) && safe;
        }

        return safe;
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
    std::unique_ptr<VesperStandaloneWindow> mainWindow;
    std::unique_ptr<QuitOnTerminationSignal> quitOnSignal;
};

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new VesperStandaloneApp(); }
