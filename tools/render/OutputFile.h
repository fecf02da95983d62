#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Why a file operation failed, in words a user can act on ("the disk is full"). */
juce::String describeFileError (int error);

/** Throws unless target can be replaced by a new regular file: its folder must exist and it must
    not be a folder or anything but a regular file. The target is a name whose links are followed
    already; shownName is the name the user gave, for the message. */
void requireReplaceableFile (const juce::String& target, const juce::String& shownName);

/** A new file that replaces its target only when every byte of it reached the disk: written as a
    temporary file with a short name in the target's folder, so a target name near the length limit
    still fits; each write, the final sync and the close are checked, and only then is it renamed
    over the target. Until then the target is untouched, and the temporary file is removed on
    every way out, a signal included. A file replaced keeps its permissions. */
class ReplacingFile
{
public:
    /** The target is a name whose links are followed already (the file a link points to is the
        one replaced); shownName is the name the user gave, for messages. */
    ReplacingFile (const juce::String& target, const juce::String& shownName);
    ~ReplacingFile();

    /** A stream into the temporary file, for a writer that takes ownership of it. Its writes never
        throw; a failure is kept and reported by replaceTarget. */
    std::unique_ptr<juce::OutputStream> createStream();

    /** Writes the bytes; throws the reason when a write fails. */
    void write (const void* data, size_t numBytes);

    /** Throws the reason of the first failed write, if one failed. */
    void requireNoFailure() const;

    /** Syncs and closes the temporary file, then renames it over the target; throws the reason
        of the first failure, leaving the target untouched. */
    void replaceTarget();

private:
    class Stream;
    [[noreturn]] void fail (const juce::String& what, int error) const;
    bool writeAll (const void* data, size_t numBytes);
    void close();
    void discard();

    juce::String target, temporary, shownName;
    int descriptor = -1, firstError = 0, cleanupSlot = -1;
    juce::int64 position = 0;
    bool replaced = false;

    JUCE_DECLARE_NON_COPYABLE (ReplacingFile)
};
