#include "FileNames.h"

#include "RenderError.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** As many links as the system itself follows in one name before it gives up. */
constexpr int mostLinksFollowed = 40;

juce::String entryOf (const juce::String& name)
{
    return name.fromLastOccurrenceOf ("/", false, false);
}

bool statName (const juce::String& name, struct stat& info)
{
    return ::stat (name.toRawUTF8(), &info) == 0;
}

bool sameInode (const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/** Closes the descriptor on every way out. */
struct Descriptor
{
    explicit Descriptor (int fdToOwn) : fd (fdToOwn) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    const int fd;
};

/** Reads until the end of the file; false when it holds more than maxBytes or a read fails. */
bool readAll (int fd, size_t maxBytes, juce::MemoryBlock& bytes)
{
    char chunk[65536];

    for (;;)
    {
        const auto got = ::read (fd, chunk, sizeof (chunk));

        if (got == 0)
            return true;

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0 || bytes.getSize() + (size_t) got > maxBytes)
            return false;

        bytes.append (chunk, (size_t) got);
    }
}
} // namespace

namespace FileNames
{
juce::String folderOf (const juce::String& name)
{
    const auto slash = name.lastIndexOfChar ('/');

    if (slash < 0)
        return ".";

    return slash == 0 ? juce::String ("/") : name.substring (0, slash);
}

juce::String inFolder (const juce::String& folder, const juce::String& entry)
{
    if (folder == ".")
        return entry;

    return folder.endsWithChar ('/') ? folder + entry : folder + "/" + entry;
}

juce::String followLinks (const juce::String& name, const juce::String& shownName)
{
    auto current = name;

    for (int hop = 0; hop < mostLinksFollowed; ++hop)
    {
        char destination[PATH_MAX];
        const auto length = ::readlink (current.toRawUTF8(), destination, sizeof (destination));

        // Not a link (or nothing there yet): this is the file to write.
        if (length < 0 || length >= (ssize_t) sizeof (destination))
            return current;

        const auto next = juce::String::fromUTF8 (destination, (int) length);
        current = next.startsWithChar ('/') ? next : inFolder (folderOf (current), next);
    }

    throw RenderError (("cannot write " + shownName + ": its links go round in a loop").toStdString());
}

bool exists (const juce::String& name)
{
    struct stat info
    {};
    return statName (name, info);
}

bool isRegularFile (const juce::String& name)
{
    struct stat info
    {};
    return statName (name, info) && S_ISREG (info.st_mode);
}

int openRegularFile (const juce::String& name)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    const auto fd = ::open (name.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
        return -1;

    struct stat info
    {};

    if (fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        errno = EINVAL;
        return -1;
    }

    return fd;
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::String& name, size_t maxBytes)
{
    const Descriptor descriptor (openRegularFile (name));
    struct stat info
    {};

    if (descriptor.fd < 0 || fstat (descriptor.fd, &info) != 0 || info.st_size < 0 || (juce::uint64) info.st_size > maxBytes)
        return {};

    juce::MemoryBlock bytes;

    if (! readAll (descriptor.fd, maxBytes, bytes))
        return {};

    return bytes;
}

bool isSameFile (const juce::String& a, const juce::String& b)
{
    struct stat first
    {
    }, second {};

    if (statName (a, first) && statName (b, second))
        return sameInode (first, second);

    return statName (folderOf (a), first) && statName (folderOf (b), second) && sameInode (first, second)
           && entryOf (a) == entryOf (b);
}
} // namespace FileNames
