// Dialogs and menus lay themselves out on a screen. When this test program runs without one, it
// starts a private Xvfb server before JUCE looks for a display, and stops it when the program ends.

#ifdef __linux__

#include <dlfcn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        ignoreHarmlessXErrors();

        if (std::getenv ("DISPLAY") != nullptr)
            return;

        // Far from :0, which JUCE falls back to without DISPLAY: other test programs running
        // at the same time must never find this server, which goes when this program ends.
        const auto firstNumber = 1000 + static_cast<int> (::getpid() % 20000);

        for (int number = firstNumber; number < firstNumber + 50; ++number)
            if (startServer (number))
            {
                ::setenv ("DISPLAY", (":" + std::to_string (number)).c_str(), 1);
                return;
            }
    }

    ~VirtualDisplay()
    {
        if (server <= 0)
            return;

        ::kill (server, SIGTERM);
        ::waitpid (server, nullptr, 0);
    }

private:
    /** True once a server accepts connections on that display; false when the number is taken. */
    bool startServer (int number)
    {
        int pipeEnds[2];

        if (::pipe (pipeEnds) != 0)
            return false;

        const auto child = ::fork();

        if (child == 0)
        {
            ::close (pipeEnds[0]);
            runServer (number, pipeEnds[1]);
        }

        ::close (pipeEnds[1]);

        // Xvfb writes the display number once it is ready, and exits at once if it is in use.
        char c = 0;
        const auto ready = child > 0 && ::read (pipeEnds[0], &c, 1) == 1;
        ::close (pipeEnds[0]);

        if (ready && waitForConnections (":" + std::to_string (number)))
        {
            server = child;
            return true;
        }

        if (child > 0)
        {
            ::kill (child, SIGTERM);
            ::waitpid (child, nullptr, 0);
        }

        return false;
    }

    /** Xvfb may name its display a moment before it takes connections, above all when many
        start at once; a client that came too early would find no screen at all. */
    static bool waitForConnections (const std::string& display)
    {
        using OpenDisplay = void* (*) (const char*);
        using CloseDisplay = int (*) (void*);

        auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        auto* openDisplay = x11 != nullptr ? reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay")) : nullptr;
        auto* closeDisplay = x11 != nullptr ? reinterpret_cast<CloseDisplay> (::dlsym (x11, "XCloseDisplay")) : nullptr;

        if (openDisplay == nullptr || closeDisplay == nullptr)
            return false;

        for (int attempt = 0; attempt < 500; ++attempt)
        {
            if (auto* connection = openDisplay (display.c_str()))
            {
                closeDisplay (connection);
                return true;
            }

            ::usleep (10000);
        }

        return false;
    }

    [[noreturn]] static void runServer (int number, int readyPipe)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGTERM); // never outlive a test program that crashed

        if (std::freopen ("/dev/null", "w", stderr) == nullptr)
            ::_exit (127);

        const auto display = ":" + std::to_string (number);
        const auto fd = std::to_string (readyPipe);
        ::execlp ("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                  "-nolisten", "tcp", static_cast<char*> (nullptr));
        ::_exit (127);
    }

    /** JUCE installs a forgiving X error handler only in applications; a test program keeps
        Xlib's default, which ends the process on the harmless errors that windows provoke on
        a server without a window manager (a property set through an atom no one has made). */
    static void ignoreHarmlessXErrors()
    {
        using ErrorHandler = int (*) (void*, void*);
        using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

        if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
            if (auto* setErrorHandler = reinterpret_cast<SetErrorHandler> (::dlsym (x11, "XSetErrorHandler")))
                setErrorHandler ([] (void*, void*) { return 0; });
    }

    pid_t server = -1;
};

const VirtualDisplay virtualDisplay;
} // namespace

#endif
