// Writes a picture of the plug-in window as a host shows it (gains 0.2, 0.5 and 0.8, switched on),
// read back from the screen. Run through run-under-xvfb.sh:
//
//     run-under-xvfb.sh glimmerbox_editor_screenshot OUTPUT.png

#include "EditorHost.h"

#include <cstdio>

using namespace glimmerbox_editor_test;

int main (int argc, char** argv)
{
    // The only argument is the output path; a relative one is taken against the working directory
    // when the file is made below.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }

    X11Screen::prepareProcess();
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    X11Screen screen;
    if (! screen.isOpen() || ! screen.waitForWindowManager (10000))
    {
        std::fprintf (stderr, "needs an X display with XTEST and a window manager: run through run-under-xvfb.sh\n");
        return 1;
    }

    juce::String error;
    auto instance = loadPlugin (error);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }

    // The same state drives both the plug-in's parameters and the composed picture the capture
    // must match, so the two cannot drift apart. The gains go straight to setValue as they are,
    // and they are set before the window opens.
    const WindowState state{ true, { 0.2f, 0.5f, 0.8f } };
    instance->getParameters()[enableIndex]->setValue (1.0f);
    for (int i = 0; i < 3; ++i)
        instance->getParameters()[phase1Index + i]->setValue (state.gains[static_cast<size_t> (i)]);

    EditorWindow window (*instance, screen);
    if (window.getEditor() == nullptr || ! window.waitUntilOpen())
    {
        std::fprintf (stderr, "the plug-in's window did not open\n");
        return 1;
    }

    // The window shows what the art composes to; anything else is not worth keeping.
    const WindowArt art;
    const auto expected = composeWindow (art, state);
    const auto picture = window.captureWhenShowing (expected, 5000);
    const auto difference = comparePictures (picture, expected);
    // The size check is needed because comparePictures only looks at where both images overlap: a
    // capture smaller than the expected picture could otherwise report zero differing pixels.
    if (! picture.isValid() || picture.getBounds() != expected.getBounds() || difference.differentPixels != 0)
    {
        std::fprintf (stderr, "the window does not show the expected picture (%d pixels differ)\n",
                      difference.differentPixels);
        return 1;
    }

    const juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // A JUCE FileOutputStream on an existing file writes from its end, so an older PNG at this
    // path is removed first; otherwise the new image would be appended to it.
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (picture, stream))
    {
        std::fprintf (stderr, "could not write %s\n", output.getFullPathName().toRawUTF8());
        return 1;
    }

    // Prints the full path written and the picture's size, so a caller can find the file.
    std::printf ("%s (%dx%d)\n", output.getFullPathName().toRawUTF8(), picture.getWidth(), picture.getHeight());
    return 0;
}
