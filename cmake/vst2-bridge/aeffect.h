// Bridge from the include path the framework expects to the FST VST2 interface headers.
// Part of the build tree only; the framework includes this inside namespace Vst2.
#pragma once
#include <pluginterfaces/fst/aeffect.h>
