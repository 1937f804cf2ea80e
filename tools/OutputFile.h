#pragma once

// Files given on the command line: resolving them, refusing unsafe targets, and writing outputs
// through a temporary file in the target's folder that is renamed over the target only once the
// output is complete, so a failed run never leaves a truncated file or touches an existing one.

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace glimmerbox::render
{
// The canonical file (symbolic links and ./.. resolved) of an existing, readable regular file.
// `role` names the file in error messages ("input", "state file"...).
juce::File resolveInputFile (const std::string& path, const std::string& role);

// The canonical file an output will replace or create; refuses folders, special files, missing
// folders and files or folders without write permission.
juce::File resolveOutputFile (const std::string& path, const std::string& role);

// True if both name the same file (also through hard links) or the same path.
bool refersToSameFile (const juce::File& a, const juce::File& b);

class AtomicOutputFile
{
public:
    // Creates the temporary file next to `target` (throws CommandError if it cannot).
    explicit AtomicOutputFile (const juce::File& target);
    ~AtomicOutputFile();

    // A stream writing the temporary file.
    std::unique_ptr<juce::FileOutputStream> openStream() const;

    // Renames the temporary file over the target.
    void commit();
    // Renames the temporary file to the target only if no target exists by then (throws
    // CommandError if one does), so that a file created during a long render is kept.
    void commitWithoutReplacing();

    const juce::File& getTarget() const { return target; }
    const juce::File& getTemporary() const { return temporary; }

private:
    juce::File target;
    juce::File temporary;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (AtomicOutputFile)
};

// Writes `data` to `target` through an AtomicOutputFile.
void writeFileAtomically (const juce::File& target, const juce::MemoryBlock& data);
} // namespace glimmerbox::render
