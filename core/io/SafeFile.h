#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The one door through which the product reads a file it did not write itself. Only a regular
    file is opened (a link is followed to its target): a FIFO or a device would block the read
    or never end. The whole file is read, and refused when it holds more than the caller's bound,
    so a hostile file costs no more memory than the bound. */
namespace SafeFile
{
/** Whether the file, after following links, is a regular file. */
bool isRegularFile (const juce::File& file);

#if ! JUCE_WINDOWS
/** A read-only descriptor of the file when it is a regular file, opened without waiting on a FIFO;
    -1 otherwise, with errno as the open left it, or EINVAL when the file is no regular file. The
    caller closes it. For a reader that streams what it cannot hold in memory. */
int openRegularFile (const juce::File& file);
#endif

/** The file's bytes when it is a regular file of at most maxBytes; nothing otherwise, and
    nothing when it cannot be read in full. */
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes);
} // namespace SafeFile
