#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** File names as the user gave them: a relative name stays relative to the working directory and
    is handed to the system as it is, so a render inside a folder deeper than the longest path the
    system takes still reaches its files, as other command-line tools do. */
namespace FileNames
{
/** The folder part of the name: "." for a bare name, "/" for a name in the root. */
juce::String folderOf (const juce::String& name);

/** The name of an entry of the folder, written as short as it can be ("name" in "."). */
juce::String inFolder (const juce::String& folder, const juce::String& entry);

/** Where the name leads once every symbolic link at its end is followed; the name itself when it
    is not a link. A link that is left dangling leads to the file it would name. Throws RenderError,
    naming shownName, when the links go round in a loop. */
juce::String followLinks (const juce::String& name, const juce::String& shownName);

/** Whether anything is there by that name, a link being followed. */
bool exists (const juce::String& name);

/** Whether the name, after following links, is a regular file. */
bool isRegularFile (const juce::String& name);

/** A read-only descriptor of the file when it is a regular file (a link is followed), opened
    without waiting on a FIFO; -1 otherwise, with errno as the open left it, or EINVAL when the file
    is no regular file. The caller closes it. */
int openRegularFile (const juce::String& name);

/** The bytes of a regular file of at most maxBytes; nothing otherwise, or when a read fails. */
std::optional<juce::MemoryBlock> readRegularFile (const juce::String& name, size_t maxBytes);

/** Whether the two names reach the same file, through links, linked folders or hard links; for a
    name that does not exist yet, whether both name the same entry of the same folder. */
bool isSameFile (const juce::String& a, const juce::String& b);
} // namespace FileNames
