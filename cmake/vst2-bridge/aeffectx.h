// Bridge from the include path the framework expects to the FST VST2 interface headers.
// Part of the build tree only; the framework includes this inside namespace Vst2.
#pragma once
#include <pluginterfaces/fst/aeffectx.h>

// FST declares the speaker list as an open array (struct size 8), but the framework allocates and
// copies speaker arrangements as if they held eight speakers, as every VST2 host does. With the open
// array each set/get of a speaker arrangement overflows the heap. Give the framework the fixed
// eight-entry layout of the binary interface instead.
struct GlimmerboxVstSpeakerArrangement
{
    int type;
    int numChannels;
    VstSpeakerProperties speakers[8];
};

static_assert (sizeof (VstSpeakerProperties) == 112, "unexpected VstSpeakerProperties layout");
static_assert (sizeof (GlimmerboxVstSpeakerArrangement) == 8 + 8 * 112, "unexpected speaker arrangement layout");

#define VstSpeakerArrangement GlimmerboxVstSpeakerArrangement
