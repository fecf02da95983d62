/*
 * Treats file names as text split at the last slash and asks the system about them through stat,
 * readlink and SafeFile. followLinks uses folderOf and inFolder to resolve relative links, and
 * isSameFile falls back on folders when a file is not there yet. Nothing is cached, so an answer
 * holds only for the moment of the call.
 */
#include "FileNames.h"

#include "RenderError.h"

#include "core/io/SafeFile.h"

#include <climits>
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
    // Inode numbers are unique only within one device, so both must match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

namespace FileNames
{
juce::String folderOf (const juce::String& name)
{
    const auto slash = name.lastIndexOfChar ('/');

    if (slash < 0)
        return ".";

    // For "/a.wav" the text before the slash is empty, so the root is spelled out.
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

    // The fixed count ends the walk when links form a loop.
    for (int hop = 0; hop < mostLinksFollowed; ++hop)
    {
        char destination[PATH_MAX];
        const auto length = ::readlink (current.toRawUTF8(), destination, sizeof (destination));

        // Not a link (or nothing there yet): this is the file to write.
        if (length < 0 || length >= (ssize_t) sizeof (destination))
            return current;

        // readlink writes no terminator, so the length bounds the text. A relative target counts
        // from the link's own folder: "/a/link" pointing to "b.wav" gives "/a/b.wav".
        const auto next = juce::String::fromUTF8 (destination, (int) length);
        current = next.startsWithChar ('/') ? next : inFolder (folderOf (current), next);
    }

    throw RenderError (("cannot write " + shownName + ": its links go round in a loop").toStdString());
}

// Any failure of stat gives false, so a dangling link counts as absent.
bool exists (const juce::String& name)
{
    struct stat info
    {};
    return statName (name, info);
}

bool isRegularFile (const juce::String& name)
{
    return SafeFile::isRegularFile (name.toRawUTF8());
}

int openRegularFile (const juce::String& name)
{
    return SafeFile::openRegularFile (name.toRawUTF8());
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::String& name, size_t maxBytes)
{
    return SafeFile::readRegularFile (name.toRawUTF8(), maxBytes);
}

bool isSameFile (const juce::String& a, const juce::String& b)
{
    struct stat first
    {
    }, second {};

    if (statName (a, first) && statName (b, second))
        return sameInode (first, second);

    // Reached when at least one name cannot be looked up. "x/new.wav" and "x/../x/new.wav" match
    // here, because their folders share an inode and their last parts are equal.
    return statName (folderOf (a), first) && statName (folderOf (b), second) && sameInode (first, second)
           && entryOf (a) == entryOf (b);
}
} // namespace FileNames
