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

// FST also ends VstPinProperties after shortLabel (80 bytes), while the binary interface reserves
// 48 more bytes after it, and plug-ins (the framework's among them) write a ninth short-label byte
// there. A host built with the short structure has its stack overwritten on every pin query.
struct GlimmerboxVstPinProperties
{
    char label[64];
    int flags;
    int arrangementType;
    char shortLabel[8];
    char future[48];
};

static_assert (sizeof (GlimmerboxVstPinProperties) == 128, "unexpected pin properties layout");

#define VstPinProperties GlimmerboxVstPinProperties
