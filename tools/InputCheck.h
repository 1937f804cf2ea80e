#pragma once

// Checks that an input file holds all the audio its header announces. Readers pad a file that was
// cut short (an interrupted copy or download) with silence, or find no audio in it at all; a render
// of such a file would look complete while part of the audio is missing.

#include <juce_audio_formats/juce_audio_formats.h>

#include <string>

namespace glimmerbox::render
{
// Throws CommandError, naming the frames announced and found, if `file` (opened as `reader`) is cut
// short or its audio data is damaged. `name` names the file in the message.
void requireCompleteInput (const juce::File& file, const juce::AudioFormatReader& reader, const std::string& name);

// Why JUCE could not open `file`, when the reason is recognisable (a 64-bit float WAV file);
// empty otherwise.
std::string explainUnreadableInput (const juce::File& file);
} // namespace glimmerbox::render
