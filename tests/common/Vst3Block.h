#pragma once

// One block as a host hands it to a VST3 processor: in real time, 32-bit samples, one input bus
// and one output bus over the given channel buffers. Include the SDK's interface headers first,
// the way the including target sees them.

#include <pluginterfaces/vst/ivstaudioprocessor.h>

namespace glimmerbox_vst3_test
{
struct Vst3Block
{
    Vst3Block (Steinberg::int32 numChannels, float** inputs, float** outputs, Steinberg::int32 numSamples)
    {
        in.numChannels = out.numChannels = numChannels;
        in.channelBuffers32 = inputs;
        out.channelBuffers32 = outputs;
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
    }

    // `data` points at the buses.
    Vst3Block (const Vst3Block&) = delete;
    Vst3Block& operator= (const Vst3Block&) = delete;

    Steinberg::Vst::AudioBusBuffers in{}, out{};
    Steinberg::Vst::ProcessData data{};
};
} // namespace glimmerbox_vst3_test
