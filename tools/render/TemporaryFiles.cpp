#include "TemporaryFiles.h"

#include "FileNames.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const juce::String namePrefix = ".vesper-render-";

/** A temporary file's name for the signal handler. The name is written in full before the slot is
    armed, and a slot is armed before its file is made and disarmed after it is gone, so the
    handler, on whichever thread it runs, removes only whole names of this process's own files. */
struct Slot
{
    std::atomic<bool> armed { false };
    std::array<char, PATH_MAX> name {};
};

std::array<Slot, 4> slots;

int arm (const juce::String& name)
{
    const auto* text = name.toRawUTF8();
    const auto length = std::strlen (text);

    for (size_t i = 0; i < slots.size(); ++i)
    {
        auto& slot = slots[i];

        if (! slot.armed.load() && length < PATH_MAX)
        {
            std::memcpy (slot.name.data(), text, length + 1);
            slot.armed.store (true);
            return static_cast<int> (i);
        }
    }

    return -1;
}

/** Whether the process sent this SIGXFSZ to itself: the kernel does so when a write passes the
    file size limit, and that write then fails with EFBIG, which the render reports. */
bool isOwnFileSizeLimit (int signal, const siginfo_t* info)
{
    return signal == SIGXFSZ && info != nullptr && info->si_code == SI_USER && info->si_pid == getpid();
}

extern "C"
{
    static void removeTemporaryFilesAndEnd (int signal, siginfo_t* info, void*)
    {
        // Only async-signal-safe calls here.
        if (isOwnFileSizeLimit (signal, info))
            return;

        for (auto& slot : slots)
            if (slot.armed.load())
                unlink (slot.name.data());

        // Raised again with the default action, the signal stays blocked until this handler returns,
        // then ends the process as it would have without the handler.
        struct sigaction byDefault
        {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset (&byDefault.sa_mask);
        sigaction (signal, &byDefault, nullptr);
        raise (signal);
    }
}

/** What signal(7) says of its default action: every signal but these ends the process. Numbers
    between the standard and the real-time signals belong to the C library's threads. */
bool endsTheProcessByDefault (int signal)
{
    switch (signal)
    {
        case SIGKILL: // ends it without a handler's say
        case SIGCHLD:
        case SIGCONT:
        case SIGSTOP:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
        case SIGURG:
        case SIGWINCH: return false;
        default: return signal <= SIGSYS || (signal >= SIGRTMIN && signal <= SIGRTMAX);
    }
}

bool takesTheDefaultAction (int signal)
{
    struct sigaction current
    {};
    return sigaction (signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
}

juce::String pickName()
{
    return namePrefix + juce::String (getpid()) + "-"
           + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8);
}

/** The process that made a temporary file of this name; 0 for any other name. */
pid_t makerOf (const juce::String& name)
{
    if (! name.startsWith (namePrefix))
        return 0;

    const auto pid = name.substring (namePrefix.length()).upToFirstOccurrenceOf ("-", false, false);
    const auto suffix = name.fromLastOccurrenceOf ("-", false, false);

    if (pid.isEmpty() || pid.length() > 9 || ! pid.containsOnly ("0123456789") || suffix.length() != 8
        || ! suffix.containsOnly ("0123456789abcdef") || name.length() != namePrefix.length() + pid.length() + 9)
        return 0;

    return static_cast<pid_t> (pid.getIntValue());
}

bool isRunning (pid_t pid)
{
    return kill (pid, 0) == 0 || errno == EPERM;
}

/** Removes the file when it is a regular file that no running process holds locked: the pid in
    its name alone cannot tell for a render on another machine sharing the folder. */
bool removeUnlocked (const juce::String& name)
{
    const auto fd = ::open (name.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
        return false;

    struct stat info
    {};
    const auto removed = fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && flock (fd, LOCK_EX | LOCK_NB) == 0
                         && ::unlink (name.toRawUTF8()) == 0;
    ::close (fd);
    return removed;
}
} // namespace

namespace TemporaryFiles
{
void removeOnSignals()
{
    struct sigaction action
    {};
    action.sa_sigaction = removeTemporaryFilesAndEnd;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset (&action.sa_mask);

    for (int signal = 1; signal <= SIGRTMAX; ++signal)
        if (endsTheProcessByDefault (signal) && takesTheDefaultAction (signal))
            sigaction (signal, &action, nullptr);
}

Made make (const juce::String& folder, int permissions)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        Made made;
        made.name = FileNames::inFolder (folder, pickName());
        made.slot = arm (made.name);
        made.descriptor = ::open (made.name.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions);

        if (made.descriptor >= 0)
        {
            // Held until the process ends, however it ends; a file system without locks only
            // loses the guard against a render on another machine.
            (void) flock (made.descriptor, LOCK_EX | LOCK_NB);
            return made;
        }

        const auto error = errno;
        forget (made.slot);
        errno = error;

        if (error != EEXIST)
            return { {}, -1, -1 };
    }

    return { {}, -1, -1 };
}

void forget (int slot)
{
    if (slot >= 0)
        slots[(size_t) slot].armed.store (false);
}

juce::StringArray removeLeftovers (const juce::String& folder)
{
    juce::StringArray removed;
    auto* entries = opendir (folder.toRawUTF8());

    if (entries == nullptr)
        return removed;

    while (const auto* entry = readdir (entries))
    {
        const auto name = juce::String::fromUTF8 (entry->d_name);
        const auto maker = makerOf (name);

        if (maker > 0 && maker != getpid() && ! isRunning (maker) && removeUnlocked (FileNames::inFolder (folder, name)))
            removed.add (FileNames::inFolder (folder, name));
    }

    closedir (entries);
    return removed;
}
} // namespace TemporaryFiles
