// Dialogs and menus lay themselves out on a screen. When this test program runs without one, it
// starts a private Xvfb server before JUCE looks for a display, and stops it when the program ends.

#include <dlfcn.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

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

            int pipeEnds[2];

            if (::pipe (pipeEnds) != 0)
                return;

            server = ::fork();

            if (server == 0)
                runServer (pipeEnds[1]);

            ::close (pipeEnds[1]);

            // Xvfb writes the display number it picked once it accepts connections.
            std::string number;
            char c = 0;

            while (::read (pipeEnds[0], &c, 1) == 1 && c != '\n')
                number += c;

            ::close (pipeEnds[0]);

            if (! number.empty())
                ::setenv ("DISPLAY", (":" + number).c_str(), 1);
        }

        ~VirtualDisplay()
        {
            if (server <= 0)
                return;

            ::kill (server, SIGTERM);
            ::waitpid (server, nullptr, 0);
        }

    private:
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

        [[noreturn]] static void runServer (int writeEnd)
        {
            if (auto* nothing = std::freopen ("/dev/null", "w", stderr); nothing == nullptr)
                ::_exit (127);

            const auto fd = std::to_string (writeEnd);
            ::execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                      static_cast<char*> (nullptr));
            ::_exit (127);
        }

        pid_t server = -1;
    };

    const VirtualDisplay virtualDisplay;
} // namespace
