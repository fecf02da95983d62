/*
 * Writes bytes to a temporary file beside the target and renames it into place once writing,
 * syncing and closing have all succeeded. Direct writes and those of a stream pass through one
 * loop, which advances the shared position and keeps the first error. That error is sticky: later
 * writes do nothing, and replacing the target throws it. A stream refers back to its file, so the
 * file must outlive it, and a writer that finishes its header on destruction must be destroyed
 * before the target is replaced.
 */
#include "OutputFile.h"

#include "FileNames.h"
#include "RenderError.h"
#include "TemporaryFiles.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool statName (const juce::String& name, struct stat& info)
{
    return ::stat (name.toRawUTF8(), &info) == 0;
}

/** The permissions of the file the new one replaces, when there is one. */
std::optional<mode_t> permissionsOf (const juce::String& target)
{
    struct stat info
    {};

    if (! statName (target, info) || ! S_ISREG (info.st_mode))
        return {};

    // Keeps only the nine read, write and execute bits: a mode of 04755 gives 0755.
    return info.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
}
} // namespace

juce::String describeFileError (int error)
{
    switch (error)
    {
        case ENOSPC:
        case EDQUOT: return "the disk is full";
        case EFBIG: return "the file would pass the largest size allowed";
        case EROFS: return "the file system is read-only";
        case EACCES:
        case EPERM: return "permission denied";
        case ENOENT:
        case ENOTDIR: return "the folder does not exist";
        case EISDIR: return "it is a folder";
        case ENAMETOOLONG: return "the name is too long";
        case EIO: return "an input/output error";
        default: return juce::String::fromUTF8 (std::strerror (error));
    }
}

void requireReplaceableFile (const juce::String& target, const juce::String& shownName)
{
    const auto refuse = [&] (const juce::String& reason) { throw RenderError (("cannot write " + shownName + ": " + reason).toStdString()); };
    const auto folder = FileNames::folderOf (target);

    struct stat info
    {};

    if (! statName (folder, info) || ! S_ISDIR (info.st_mode))
        refuse ("the folder " + folder + " does not exist");

    // Unlike stat, lstat does not follow a link, so a link still standing at the target is refused
    // below as not a regular file. A target that does not exist yet is accepted.
    if (::lstat (target.toRawUTF8(), &info) != 0)
        return;

    if (S_ISDIR (info.st_mode))
        refuse ("it is a folder");

    if (! S_ISREG (info.st_mode))
        refuse ("it is not a regular file");
}

/** The writer's view of the file: every write goes straight to the descriptor; a failure is kept
    by the file rather than lost in the writer's destructor. */
class ReplacingFile::Stream : public juce::OutputStream
{
public:
    explicit Stream (ReplacingFile& fileToWrite) : file (fileToWrite) {}

    void flush() override {}
    juce::int64 getPosition() override { return file.position; }

    // Lets a writer go back, as for a header whose sizes are known only at the end. After any
    // failure it refuses to seek and keeps the earlier error.
    bool setPosition (juce::int64 newPosition) override
    {
        if (file.firstError != 0 || ::lseek (file.descriptor, (off_t) newPosition, SEEK_SET) < 0)
        {
            file.firstError = file.firstError != 0 ? file.firstError : errno;
            return false;
        }

        file.position = newPosition;
        return true;
    }

    bool write (const void* data, size_t numBytes) override { return file.writeAll (data, numBytes); }

private:
    ReplacingFile& file;
};

ReplacingFile::ReplacingFile (const juce::String& targetName, const juce::String& name)
    : target (targetName),
      shownName (name)
{
    // A file that replaces another is made private first and given the old one's permissions
    // before a byte is written; a new file gets the usual ones, less the umask.
    const auto kept = permissionsOf (target);
    const auto made = TemporaryFiles::make (FileNames::folderOf (target), kept ? 0600 : 0644);

    if (made.descriptor < 0)
        fail ("cannot write", errno);

    temporary = made.name;
    descriptor = made.descriptor;
    cleanupSlot = made.slot;

    // The mode passed at creation is cut by the umask, but fchmod sets the old permissions
    // exactly.
    if (kept && ::fchmod (descriptor, *kept) != 0)
    {
        // Saved first, because the close and unlink in discard may change errno.
        const auto error = errno;
        discard(); // a constructor that throws runs no destructor
        fail ("cannot write", error);
    }
}

ReplacingFile::~ReplacingFile()
{
    discard();
}

void ReplacingFile::discard()
{
    if (descriptor >= 0)
        ::close (descriptor);

    descriptor = -1;

    // After the rename the temporary name no longer belongs to this file, so it is unlinked only
    // when no replacement happened.
    if (! replaced)
        ::unlink (temporary.toRawUTF8());

    TemporaryFiles::forget (cleanupSlot);
    cleanupSlot = -1;
}

void ReplacingFile::fail (const juce::String& what, int error) const
{
    throw RenderError ((what + " " + shownName + ": " + describeFileError (error)).toStdString());
}

bool ReplacingFile::writeAll (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);

    while (firstError == 0 && numBytes > 0)
    {
        const auto written = ::write (descriptor, bytes, numBytes);

        if (written < 0 && errno == EINTR)
            continue;

        // A write of zero bytes counts as a full disk; retrying it could loop forever.
        if (written <= 0)
        {
            firstError = written < 0 ? errno : ENOSPC;
            break;
        }

        // A write may take only part of the data: if 600 of 1000 bytes go out, the next pass
        // offers the remaining 400.
        bytes += written;
        numBytes -= (size_t) written;
        position += written;
    }

    return firstError == 0;
}

std::unique_ptr<juce::OutputStream> ReplacingFile::createStream()
{
    return std::make_unique<Stream> (*this);
}

void ReplacingFile::write (const void* data, size_t numBytes)
{
    if (! writeAll (data, numBytes))
        fail ("cannot write", firstError);
}

void ReplacingFile::requireNoFailure() const
{
    if (firstError != 0)
        fail ("cannot write", firstError);
}

void ReplacingFile::close()
{
    const auto synced = ::fsync (descriptor) == 0;
    // Read at once, since close may overwrite errno; it means something only if the sync failed.
    const auto syncError = errno;
    const auto closed = ::close (descriptor) == 0;
    const auto closeError = errno;
    // Cleared even when close failed, so discard does not close a number that may by then belong
    // to another file.
    descriptor = -1;

    if (firstError == 0 && ! synced)
        firstError = syncError;

    if (firstError == 0 && ! closed)
        firstError = closeError;
}

void ReplacingFile::replaceTarget()
{
    close();
    requireNoFailure();

    // Both names are in one folder, so the rename swaps the directory entry without copying data.
    // If it fails, the exception leaves the temporary file for the destructor to remove.
    if (::rename (temporary.toRawUTF8(), target.toRawUTF8()) != 0)
        fail ("cannot write", errno);

    replaced = true;
    TemporaryFiles::forget (cleanupSlot);
    cleanupSlot = -1;
}
