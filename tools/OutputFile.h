#pragma once

// Files given on the command line: resolving them, refusing unsafe targets, and writing outputs
// whole or not at all. On Linux an output is written as an unnamed file in the target's folder
// (O_TMPFILE), synced, and only then given its name, so that no signal, crash or power cut can
// leave a partial file behind; where the file system refuses unnamed files, a hidden temporary
// file next to the target is renamed over it instead. Standard output, FIFOs and devices are
// written directly.

#include <juce_core/juce_core.h>

#include <cerrno>
#include <memory>
#include <string>

namespace glimmerbox::render
{
// The canonical file (symbolic links and ./.. resolved) of an existing, readable regular file.
// `role` names the file in error messages ("input", "state file"...).
juce::File resolveInputFile (const std::string& path, const std::string& role);

// Where an output goes.
struct OutputTarget
{
    enum class Kind
    {
        regularFile,    // written whole or not at all
        standardOutput, // '-'
        stream          // an existing FIFO or character device (/dev/null), written directly
    };

    Kind kind = Kind::regularFile;
    // The file; for standard output the file behind descriptor 1, so that it can be compared.
    juce::File file;

    bool isStream() const { return kind != Kind::regularFile; }
    bool exists() const;
    // "'/path/out.wav'" or "standard output", for messages.
    std::string describe() const;
};

// The canonical file an output will replace or create; refuses folders, missing folders, files or
// folders without write permission and special files other than FIFOs and character devices.
OutputTarget resolveOutputTarget (const std::string& path, const std::string& role);
// The same for outputs that must be regular files (state files, plots).
juce::File resolveOutputFile (const std::string& path, const std::string& role);

// True if both name the same file (also through hard links) or the same path.
bool refersToSameFile (const juce::File& a, const juce::File& b);

// The first failure of a stream's writes, kept where it survives the stream (a writer flushes and
// deletes its stream in its destructor).
struct WriteStatus
{
    int error = 0; // errno of the first failed write, seek, sync or close
    bool failed() const { return error != 0; }
    std::string reason() const;
    void note (int errorNumber)
    {
        if (error == 0)
            error = errorNumber != 0 ? errorNumber : EIO;
    }
};

// An OutputStream on a file descriptor (not owned), through a large buffer. Every write(2) is
// checked and a short one continued; the first failure is kept in the status, with its errno.
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    DescriptorOutputStream (int descriptor, std::shared_ptr<WriteStatus> status);
    ~DescriptorOutputStream() override;

    void flush() override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    bool write (const void* data, size_t numBytes) override;

private:
    bool writeOut (const char* data, size_t numBytes);

    int fd;
    std::shared_ptr<WriteStatus> status;
    juce::HeapBlock<char> buffer;
    size_t buffered = 0;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (DescriptorOutputStream)
};

class AtomicOutputFile
{
public:
    // Creates the unnamed (or temporary) file in the target's folder (throws CommandError if it
    // cannot).
    explicit AtomicOutputFile (const juce::File& target);
    ~AtomicOutputFile();

    // A stream writing the file; failures land in getStatus().
    std::unique_ptr<juce::OutputStream> openStream() const;
    const std::shared_ptr<WriteStatus>& getStatus() const { return status; }

    // Syncs the data and gives the file the target's name, replacing an existing target.
    void commit();
    // The same, but only if no target exists by then (throws CommandError if one does), so that a
    // file created during a long render is kept.
    void commitWithoutReplacing();

    const juce::File& getTarget() const { return target; }
    // True when the file has no name until it is committed (O_TMPFILE).
    bool isUnnamed() const { return temporary == juce::File(); }

private:
    void syncAndCheck();
    void linkUnnamed (bool replace);
    void closeDescriptor();

    juce::File target;
    juce::File temporary; // the hidden file of the fallback route
    int fd = -1;
    std::shared_ptr<WriteStatus> status;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (AtomicOutputFile)
};

// Writes `data` to `target` through an AtomicOutputFile (throws CommandError naming the system's
// reason if any write, the sync or the close fails; nothing is left behind then).
void writeFileAtomically (const juce::File& target, const juce::MemoryBlock& data);

// A descriptor to write a streamed output to: 1 for standard output, else the FIFO or device
// opened for writing (throws CommandError). Closed by the caller unless it is 1.
int openStreamTarget (const OutputTarget& target);
} // namespace glimmerbox::render
