#pragma once

#include <juce_core/juce_core.h>

// The fonts installed on this system, as far as the dialog typeface needs them.
namespace SystemFonts
{
// The families of the installed fonts that cover a language (fontconfig's language names: "ja",
// "zh-cn", ...), fontconfig's best match first, each font under every family name it has. Empty
// where fontconfig is not used (other than Linux) or not available.
juce::StringArray findFamiliesCovering (const juce::String& fontLanguage);

// The default sans-serif typeface for the dialogs, or empty to leave the framework's own: on Linux
// an installed family that covers the first preferred language (see
// Localisation::chooseInstalledTypeface), elsewhere the named one, which the system substitutes.
juce::String getDialogTypefaceName (const juce::String& firstPreferredLanguage);
} // namespace SystemFonts
