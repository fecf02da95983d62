#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The one door through which the product reads a file it did not write itself. Only a regular
    file is opened (a link is followed to its target): a FIFO or a device would block the read
    or never end. The whole file is read, and refused when it holds more than the caller's bound,
    so a hostile file costs no more memory than the bound. What the product writes over a file of
    its own goes through one checked replace. */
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

#if ! JUCE_WINDOWS
/** The same three for a name as a user gave it, relative to the working directory or absolute,
    handed to the system unchanged: a juce::File is always made absolute, which may pass the
    longest path the system takes inside a deep folder. */
bool isRegularFile (const char* name);
int openRegularFile (const char* name);
std::optional<juce::MemoryBlock> readRegularFile (const char* name, size_t maxBytes);
#endif

/** What a checked replace did: no error when the target holds every byte, otherwise the system's
    error number for the step that failed (ENOSPC for a full disk, EACCES or EROFS for a folder that
    may not be written, ENOENT for a missing folder, ...). */
struct Replaced
{
    int error = 0;
    explicit operator bool() const noexcept { return error == 0; }
};

/** Replaces the target with the bytes through a temporary file beside it, so that the target is
    either left as it was or holds every byte: it replaces the target only once every write, the
    sync to disk and the close have succeeded. The temporary file has a hidden name,
    ".vesper-save-PID-XXXXXXXX" after the process that writes it, and stays locked while it is
    written, so that no listing of ".vesper" files shows it and a leftover can be told from a file
    being written. */
Replaced replaceChecked (const juce::File& target, const void* data, size_t size);

/** Removes the temporary files of checked replaces in the folder that their process left when it
    ended before it could (killed outright, a power cut): files of a running process, of other
    programs and anything but a regular file are left alone. Returns how many it removed. */
int removeLeftovers (const juce::File& folder);
} // namespace SafeFile
