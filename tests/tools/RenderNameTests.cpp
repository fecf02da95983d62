/*
 * Builds a chain of nested folders, puts an input and a preset in the innermost one, runs the
 * renderer from there and checks what it wrote. The full path is too long for the test's own
 * system calls as well, so its files are reached through two descriptors, deep for the innermost
 * folder and parent for the one above it. Set-up leaves both open, the cases read and write
 * through them, and tear-down closes them before it removes the chain from the top.
 */
#include "tools/RenderSupport.h"

#include "core/VesperProcessor.h"

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

// Names are handed to the system as the user gave them, relative to the working directory. Inside
// a folder whose full path is longer than the system takes (as cp works there), every file the
// renderer reads or writes is reached by its short relative name.
namespace
{
/** Eighteen folders of 240-character names: their full path passes PATH_MAX (4096). */
const std::vector<std::string> deepFolders (18, std::string (240, 'd'));

/** A folder that only relative names reach, made and removed one level at a time. */
class DeepFolder : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        for (const auto& name : deepFolders)
        {
            ASSERT_EQ (mkdirat (fd, name.c_str(), 0755), 0);
            parent = fd;
            fd = openat (fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE (fd, 0);

            // Compares addresses because all the names are equal as text. Only the last parent
            // stays open, for the files named with "../".
            if (&name != &deepFolders.back())
                ::close (parent);
        }

        deep = fd;
    }

    void TearDown() override
    {
        ::close (deep);
        ::close (parent);
        const auto top = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Starts again from the top, as the descriptors held so far reach only the two lowest
        // levels.
        removeTree (top, deepFolders.front());
        ::close (top);
        RenderTest::TearDown();
    }

    static void removeTree (int parentFd, const std::string& name)
    {
        // With O_NOFOLLOW a symbolic link is not entered, so the removal stays inside the tree.
        const auto fd = openat (parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

        if (auto* entries = fd >= 0 ? fdopendir (fd) : nullptr)
        {
            // The names are gathered first, since removing entries while readdir walks the folder
            // may upset the listing.
            std::vector<std::string> names;
            while (const auto* entry = readdir (entries))
                if (std::string (entry->d_name) != "." && std::string (entry->d_name) != "..")
                    names.emplace_back (entry->d_name);

            // Without AT_REMOVEDIR, unlinkat fails on a folder, and that failure sends the entry
            // into the recursion.
            for (const auto& each : names)
                if (unlinkat (dirfd (entries), each.c_str(), 0) != 0)
                    removeTree (dirfd (entries), each);

            // Closes fd too, which fdopendir took over.
            closedir (entries);
        }

        unlinkat (parentFd, name.c_str(), AT_REMOVEDIR);
    }

    static void writeAt (int folderFd, const char* name, const juce::MemoryBlock& bytes)
    {
        const auto fd = openat (folderFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::write (fd, bytes.getData(), bytes.getSize()), (ssize_t) bytes.getSize());
        ::close (fd);
    }

    // No value means the file could not be opened, while an empty file gives an empty block.
    static std::optional<juce::MemoryBlock> readAt (int folderFd, const char* name)
    {
        const auto fd = openat (folderFd, name, O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return {};

        juce::MemoryBlock bytes;
        char chunk[65536];
        for (ssize_t got; (got = ::read (fd, chunk, sizeof (chunk))) > 0;)
            bytes.append (chunk, (size_t) got);
        ::close (fd);
        return bytes;
    }

    static int framesIn (const juce::MemoryBlock& bytes)
    {
        juce::WavAudioFormat wav;
        // The stream refers to the bytes without copying them, so they must outlive the reader.
        // The reader takes over the stream, and the true has it deleted if no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
        return reader != nullptr ? (int) reader->lengthInSamples : -1;
    }

    int parent = -1, deep = -1;
};

struct NameCase
{
    const char* name;
    std::vector<juce::String> args;
    int exitCode;
    std::vector<const char*> written; // relative to the deep folder
    const char* message;              // "" for nothing at all
};

void PrintTo (const NameCase& c, std::ostream* os) { *os << c.name; }

class RelativeNames : public DeepFolder, public testing::WithParamInterface<NameCase>
{};

TEST_P (RelativeNames, ReachFilesInAFolderDeeperThanTheLongestPath)
{
    const auto& c = GetParam();
    WavFixture input;
    juce::MemoryOutputStream samples;
    for (int n = 0; n < 2000; ++n)
        samples.writeShort ((short) (3000.0 * std::sin (0.1 * n)));
    input.data = samples.getMemoryBlock();
    writeAt (deep, "in.wav", input.bytes());

    VesperProcessor processor;
    processor.loadFactoryProgram (2);
    juce::MemoryBlock preset;
    processor.getStateInformation (preset);
    writeAt (deep, "p.vesper", preset);
    // Each level adds 240 characters and a slash: 18 * 241 = 4338, past 4096 even before the top
    // folder's own path is counted.
    ASSERT_GT (folder.getFullPathName().length() + 241 * (int) deepFolders.size(), PATH_MAX);

    Child child;
    child.workingFolder = deepFolders;
    const auto result = run (c.args, child);

    EXPECT_FALSE (result.timedOut);
    EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
    EXPECT_TRUE (juce::String (c.message).isEmpty() ? result.output.isEmpty() : result.output.contains (c.message)) << result.output;

    for (const auto* name : c.written)
    {
        // Adding 3 skips the "../", as parent already stands for that folder.
        const auto bytes = juce::String (name).startsWith ("../") ? readAt (parent, name + 3) : readAt (deep, name);
        ASSERT_TRUE (bytes.has_value()) << name;
        // Audio is judged by its frame count, while a saved state must match the preset byte for
        // byte.
        EXPECT_TRUE (juce::String (name).endsWith (".wav") ? framesIn (*bytes) == 2000 : *bytes == preset) << name;
    }

    // Ties the exit status to the output: a refused run must leave neither of the two names the
    // successful cases write.
    EXPECT_EQ (c.exitCode == 0, readAt (deep, "out.wav").has_value() || readAt (parent, "up.wav").has_value());
}

// The case where the output is the input goes up a level and back down, so comparing the two names
// as text would not show that they are one file.
INSTANTIATE_TEST_SUITE_P (
    Render, RelativeNames,
    testing::Values (
        NameCase { "InputAndOutput", { "in.wav", "out.wav" }, 0, { "out.wav" }, "" },
        NameCase { "PresetAndState", { "--preset", "p.vesper", "--save-state", "s.vesper", "in.wav", "out.wav" }, 0, { "out.wav", "s.vesper" }, "" },
        NameCase { "IntoTheFolderAbove", { "./in.wav", "../up.wav" }, 0, { "../up.wav" }, "" },
        NameCase { "OutputIsTheInputByAnotherName", { "in.wav", "../" + juce::String (deepFolders.back()) + "/in.wav" }, 1, {}, "the output must not be the input file" },
        NameCase { "MissingInputNamedAsGiven", { "none.wav", "out.wav" }, 1, {}, "vesper-render: no input file none.wav\n" },
        NameCase { "MissingPresetNamedAsGiven", { "--preset", "none.vesper", "in.wav", "out.wav" }, 1, {}, "cannot read preset none.vesper: no such file" }));
} // namespace
