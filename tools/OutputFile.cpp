#include "OutputFile.h"

#include "CommandError.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmerbox::render
{
namespace
{
juce::File toAbsolute (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

std::string systemError() { return std::strerror (errno); }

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
        throw CommandError (what + " is not a regular file");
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

AtomicOutputFile::AtomicOutputFile (const juce::File& targetFile) : target (targetFile)
{
    auto pattern = target.getParentDirectory()
                       .getChildFile ("." + target.getFileName() + ".partial-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    const int descriptor = mkstemp (pattern.data());
    if (descriptor < 0)
        throw CommandError ("cannot create a file next to '" + target.getFullPathName().toStdString() +
                            "': " + systemError());

    temporary = juce::File (juce::String::fromUTF8 (pattern.c_str()));
    const bool modeSet = fchmod (descriptor, modeForNewFile (target)) == 0;
    close (descriptor);

    if (! modeSet)
        throw CommandError ("cannot set the permissions of '" + temporary.getFullPathName().toStdString() +
                            "': " + systemError());
}

AtomicOutputFile::~AtomicOutputFile()
{
    if (! committed)
        std::remove (temporary.getFullPathName().toRawUTF8());
}

std::unique_ptr<juce::FileOutputStream> AtomicOutputFile::openStream() const
{
    auto stream = std::make_unique<juce::FileOutputStream> (temporary);
    if (stream->failedToOpen())
        throw CommandError ("cannot write '" + temporary.getFullPathName().toStdString() +
                            "': " + stream->getStatus().getErrorMessage().toStdString());
    return stream;
}

void AtomicOutputFile::commit()
{
    if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        throw CommandError ("cannot replace '" + target.getFullPathName().toStdString() + "': " + systemError());
    committed = true;
}

void AtomicOutputFile::commitWithoutReplacing()
{
    const auto from = temporary.getFullPathName();
    const auto to = target.getFullPathName();
    if (renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_NOREPLACE) == 0)
    {
        committed = true;
        return;
    }
    if (errno == EEXIST)
        throw CommandError ("output '" + to.toStdString() + "' appeared during the render; it was kept");

    // File systems without RENAME_NOREPLACE: check, then rename.
    if (errno != EINVAL && errno != ENOSYS)
        throw CommandError ("cannot create '" + to.toStdString() + "': " + systemError());
    if (target.exists() || target.isSymbolicLink())
        throw CommandError ("output '" + to.toStdString() + "' appeared during the render; it was kept");
    commit();
}

void writeFileAtomically (const juce::File& target, const juce::MemoryBlock& data)
{
    AtomicOutputFile file (target);
    {
        auto stream = file.openStream();
        if (! stream->write (data.getData(), data.getSize()))
            throw CommandError ("cannot write '" + target.getFullPathName().toStdString() +
                                "': " + stream->getStatus().getErrorMessage().toStdString());
        stream->flush();
        if (stream->getStatus().failed())
            throw CommandError ("cannot write '" + target.getFullPathName().toStdString() +
                                "': " + stream->getStatus().getErrorMessage().toStdString());
    }
    file.commit();
}
} // namespace glimmerbox::render
