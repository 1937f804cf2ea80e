#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

int main (int, char**)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::VSTPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, GLIMMERBOX_DEFAULT_PLUGIN);
    for (auto* d : found)
        std::printf ("%s %s %s %d/%d\n", d->name.toRawUTF8(), d->manufacturerName.toRawUTF8(), d->version.toRawUTF8(), d->numInputChannels, d->numOutputChannels);
    return found.isEmpty() ? 1 : 0;
}
