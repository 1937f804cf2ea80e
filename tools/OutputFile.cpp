#include "OutputFile.h"

#include "CommandError.h"
#include "FileNames.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmerbox::render
{
namespace
{
std::string systemError() { return std::strerror (errno); }

// Large enough that a render makes few system calls; small next to the audio it buffers.
constexpr size_t streamBufferBytes = 1 << 20;

// A name for a hidden file next to `target` that does not exist yet (the caller creates it
// exclusively and tries again if it lost a race).
juce::File hiddenNameNextTo (const juce::File& target)
{
    static std::mt19937 generator (std::random_device{}());
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 6; ++i)
        suffix += letters[generator() % (sizeof (letters) - 1)];
    return target.getParentDirectory().getChildFile ("." + target.getFileName() + ".partial-" + suffix);
}

// The unnamed-file route can be switched off, for file systems that claim O_TMPFILE but fail to
// link such files, and so that the tests can run the other route on any machine.
bool unnamedFilesAllowed() { return std::getenv ("GLIMMERBOX_RENDER_NAMED_TEMPORARY") == nullptr; }

void syncFolder (const juce::File& folder)
{
    const int descriptor = open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0)
    {
        fsync (descriptor); // the new name reaches the disk; some file systems refuse, which costs nothing
        close (descriptor);
    }
}

// realpath(3) of an existing path; empty if it cannot be resolved.
juce::String canonicalPath (const juce::String& path)
{
    char resolved[PATH_MAX];
    if (realpath (path.toRawUTF8(), resolved) == nullptr)
        return {};
    return juce::String::fromUTF8 (resolved);
}

std::string describe (const std::string& role, const std::string& path) { return role + " '" + path + "'"; }

void requireWritableFolder (const juce::File& folder, const std::string& what)
{
    struct stat info;
    if (stat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
        throw CommandError (what + ": folder '" + folder.getFullPathName().toStdString() + "' does not exist");

    if (access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
        throw CommandError (what + ": no permission to create files in '" + folder.getFullPathName().toStdString() +
                            "'");
}

mode_t modeForNewFile (const juce::File& target)
{
    struct stat info;
    if (stat (target.getFullPathName().toRawUTF8(), &info) == 0)
        return info.st_mode & 07777;

    const mode_t mask = umask (0);
    umask (mask);
    return static_cast<mode_t> (0666 & ~mask);
}
} // namespace

juce::File resolveInputFile (const std::string& path, const std::string& role)
{
    const auto what = describe (role, path);
    const auto absolute = toAbsolute (path);

    struct stat info;
    if (stat (absolute.getFullPathName().toRawUTF8(), &info) != 0)
        throw CommandError (what + ": " + systemError());
    if (S_ISDIR (info.st_mode))
        throw CommandError (what + " is a folder, not a file");
    if (! S_ISREG (info.st_mode))
        throw CommandError (what + " is not a regular file");
    if (access (absolute.getFullPathName().toRawUTF8(), R_OK) != 0)
        throw CommandError (what + ": " + systemError());

    return juce::File (canonicalPath (absolute.getFullPathName()));
}

bool OutputTarget::exists() const { return kind != Kind::regularFile || file.exists() || file.isSymbolicLink(); }

std::string OutputTarget::describe() const
{
    return kind == Kind::standardOutput ? std::string ("standard output") : quotedPath (file);
}

OutputTarget resolveOutputTarget (const std::string& path, const std::string& role)
{
    if (path == "-")
        return { OutputTarget::Kind::standardOutput, juce::File ("/proc/self/fd/1") };

    // An existing FIFO or device (/dev/null) takes the output as it is written.
    struct stat info;
    const auto absolute = toAbsolute (path);
    if (stat (absolute.getFullPathName().toRawUTF8(), &info) == 0 &&
        (S_ISFIFO (info.st_mode) || S_ISCHR (info.st_mode)))
    {
        if (access (absolute.getFullPathName().toRawUTF8(), W_OK) != 0)
            throw CommandError (describe (role, path) + ": " + systemError());
        return { OutputTarget::Kind::stream, juce::File (canonicalPath (absolute.getFullPathName())) };
    }
    return { OutputTarget::Kind::regularFile, resolveOutputFile (path, role) };
}

juce::File resolveOutputFile (const std::string& path, const std::string& role)
{
    const auto what = describe (role, path);
    if (! path.empty() && path.back() == '/')
        throw CommandError (what + " names a folder, not a file");

    const auto absolute = toAbsolute (path);
    struct stat info;

    if (lstat (absolute.getFullPathName().toRawUTF8(), &info) != 0)
    {
        // A new file: its folder must exist and take new files.
        const auto folderPath = canonicalPath (absolute.getParentDirectory().getFullPathName());
        if (folderPath.isEmpty())
            throw CommandError (what + ": folder '" + absolute.getParentDirectory().getFullPathName().toStdString() +
                                "' does not exist");

        const juce::File folder (folderPath);
        requireWritableFolder (folder, what);
        return folder.getChildFile (absolute.getFileName());
    }

    // An existing name; a symbolic link is followed so that the file it points to gets replaced.
    const auto resolved = canonicalPath (absolute.getFullPathName());
    if (resolved.isEmpty())
        throw CommandError (what + " is a broken symbolic link");
    if (stat (resolved.toRawUTF8(), &info) != 0)
        throw CommandError (what + ": " + systemError());
    if (S_ISDIR (info.st_mode))
        throw CommandError (what + " is a folder, not a file");
    if (! S_ISREG (info.st_mode))
        throw CommandError (what + " is not a regular file, a FIFO or a character device");
    if (access (resolved.toRawUTF8(), W_OK) != 0)
        throw CommandError (what + ": no permission to write it");

    const juce::File file (resolved);
    requireWritableFolder (file.getParentDirectory(), what);
    return file;
}

bool refersToSameFile (const juce::File& a, const juce::File& b)
{
    if (a.getFullPathName() == b.getFullPathName())
        return true;

    struct stat infoA, infoB;
    return stat (a.getFullPathName().toRawUTF8(), &infoA) == 0 && stat (b.getFullPathName().toRawUTF8(), &infoB) == 0 &&
           infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

std::string WriteStatus::reason() const { return std::strerror (error); }

DescriptorOutputStream::DescriptorOutputStream (int descriptor, std::shared_ptr<WriteStatus> writeStatus) :
    fd (descriptor), status (std::move (writeStatus)), buffer (streamBufferBytes)
{
}

DescriptorOutputStream::~DescriptorOutputStream() { flush(); }

bool DescriptorOutputStream::writeOut (const char* data, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto written = ::write (fd, data, numBytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            // write(2) returning 0 for a non-empty buffer means no room is left.
            status->note (written == 0 ? ENOSPC : errno);
            return false;
        }
        data += written;
        numBytes -= static_cast<size_t> (written);
    }
    return true;
}

void DescriptorOutputStream::flush()
{
    if (buffered > 0 && ! status->failed())
        writeOut (buffer.get(), buffered);
    buffered = 0;
}

bool DescriptorOutputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition == position)
        return true;
    flush();
    if (status->failed())
        return false;
    if (lseek (fd, static_cast<off_t> (newPosition), SEEK_SET) < 0)
    {
        status->note (errno);
        return false;
    }
    position = newPosition;
    return true;
}

bool DescriptorOutputStream::write (const void* data, size_t numBytes)
{
    if (status->failed())
        return false;

    const auto* bytes = static_cast<const char*> (data);
    position += static_cast<juce::int64> (numBytes);
    if (buffered + numBytes <= streamBufferBytes)
    {
        std::memcpy (buffer.get() + buffered, bytes, numBytes);
        buffered += numBytes;
        return true;
    }

    flush();
    if (numBytes >= streamBufferBytes)
        return writeOut (bytes, numBytes) && ! status->failed();
    std::memcpy (buffer.get(), bytes, numBytes);
    buffered = numBytes;
    return ! status->failed();
}

AtomicOutputFile::AtomicOutputFile (const juce::File& targetFile) :
    target (targetFile), status (std::make_shared<WriteStatus>())
{
    const auto folder = target.getParentDirectory().getFullPathName();
    const auto mode = modeForNewFile (target);

    if (unnamedFilesAllowed())
        fd = open (folder.toRawUTF8(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);

    // File systems without unnamed files (EOPNOTSUPP; EISDIR or EINVAL from older kernels) get a
    // hidden temporary file, created exclusively.
    if (fd < 0 && (! unnamedFilesAllowed() || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
    {
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
        {
            temporary = hiddenNameNextTo (target);
            fd = open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0)
            temporary = juce::File();
    }

    if (fd < 0)
        throw CommandError ("cannot create a file in '" + folder.toStdString() + "': " + systemError());

    // The mode of the file it replaces, or what the umask gives a new one.
    if (fchmod (fd, mode) != 0)
    {
        const auto reason = systemError();
        closeDescriptor();
        if (! isUnnamed())
            unlink (temporary.getFullPathName().toRawUTF8());
        throw CommandError ("cannot set the permissions of the file for " + quotedPath (target) + ": " + reason);
    }
}

AtomicOutputFile::~AtomicOutputFile()
{
    // An unnamed file vanishes with its last descriptor; a named temporary file is removed.
    closeDescriptor();
    if (! committed && ! isUnnamed())
        unlink (temporary.getFullPathName().toRawUTF8());
}

void AtomicOutputFile::closeDescriptor()
{
    if (fd >= 0 && close (fd) != 0)
        status->note (errno);
    fd = -1;
}

std::unique_ptr<juce::OutputStream> AtomicOutputFile::openStream() const
{
    return std::make_unique<DescriptorOutputStream> (fd, status);
}

// The data reaches the disk before the file gets its name: a power cut after the render reported
// success cannot leave an empty or partial file under the target's name.
void AtomicOutputFile::syncAndCheck()
{
    if (! status->failed() && fsync (fd) != 0)
        status->note (errno);
    if (! isUnnamed())
        closeDescriptor();
    if (status->failed())
        throw CommandError ("cannot write " + quotedPath (target) + ": " + status->reason());
}

void AtomicOutputFile::linkUnnamed (bool replace)
{
    const auto procPath = "/proc/self/fd/" + std::to_string (fd);
    const auto link = [this, &procPath] (const juce::File& name)
    {
        if (linkat (AT_FDCWD, procPath.c_str(), AT_FDCWD, name.getFullPathName().toRawUTF8(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        // Without /proc, only a process allowed to open files by handle can name the file.
        return errno == ENOENT && linkat (fd, "", AT_FDCWD, name.getFullPathName().toRawUTF8(), AT_EMPTY_PATH) == 0;
    };

    if (link (target))
        return;
    if (errno != EEXIST)
        throw CommandError ("cannot create " + quotedPath (target) + ": " + systemError());
    if (! replace)
        throw CommandError ("output " + quotedPath (target) + " appeared during the render; it was kept");

    // A name cannot be linked over an existing file: link the complete file under a hidden name
    // and rename that over the target, which replaces it in one step.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto hidden = hiddenNameNextTo (target);
        if (! link (hidden))
        {
            if (errno == EEXIST)
                continue;
            throw CommandError ("cannot create a file next to " + quotedPath (target) + ": " + systemError());
        }
        if (std::rename (hidden.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        {
            const auto reason = systemError();
            unlink (hidden.getFullPathName().toRawUTF8());
            throw CommandError ("cannot replace " + quotedPath (target) + ": " + reason);
        }
        return;
    }
    throw CommandError ("cannot create a file next to " + quotedPath (target));
}

void AtomicOutputFile::commit()
{
    syncAndCheck();
    if (isUnnamed())
        linkUnnamed (true);
    else if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        throw CommandError ("cannot replace " + quotedPath (target) + ": " + systemError());
    committed = true;
    closeDescriptor();
    syncFolder (target.getParentDirectory());
}

void AtomicOutputFile::commitWithoutReplacing()
{
    syncAndCheck();
    if (isUnnamed())
    {
        linkUnnamed (false);
        committed = true;
        closeDescriptor();
        syncFolder (target.getParentDirectory());
        return;
    }

    const auto from = temporary.getFullPathName();
    const auto to = target.getFullPathName();
    if (renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_NOREPLACE) != 0)
    {
        if (errno == EEXIST)
            throw CommandError ("output '" + to.toStdString() + "' appeared during the render; it was kept");

        // File systems without RENAME_NOREPLACE: check, then rename.
        if (errno != EINVAL && errno != ENOSYS)
            throw CommandError ("cannot create '" + to.toStdString() + "': " + systemError());
        if (target.exists() || target.isSymbolicLink())
            throw CommandError ("output '" + to.toStdString() + "' appeared during the render; it was kept");
        if (std::rename (from.toRawUTF8(), to.toRawUTF8()) != 0)
            throw CommandError ("cannot create '" + to.toStdString() + "': " + systemError());
    }
    committed = true;
    syncFolder (target.getParentDirectory());
}

void writeFileAtomically (const juce::File& target, const juce::MemoryBlock& data)
{
    AtomicOutputFile file (target);
    {
        auto stream = file.openStream();
        stream->write (data.getData(), data.getSize());
    } // flushed here; a failure is kept in the status, which commit() reports
    file.commit();
}

int openStreamTarget (const OutputTarget& target)
{
    if (target.kind == OutputTarget::Kind::standardOutput)
        return STDOUT_FILENO;

    const int descriptor = open (target.file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw CommandError ("cannot open " + target.describe() + ": " + systemError());
    return descriptor;
}
} // namespace glimmerbox::render
