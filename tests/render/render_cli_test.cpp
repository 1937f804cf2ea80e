// End-to-end tests of glimmerbox-render: they write input files, run the built tool on them as a
// user would, and check its exit status, messages and the files it leaves behind. A few checks of
// the tool's pure parts (the predicted response) sit alongside.

#include "Analysis.h"
#include "formats/FrameworkCompat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/metadata.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Channels = std::vector<std::vector<float>>;

struct ToolRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct WavFile
{
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool isFloat = false;
    Channels channels;
};

std::string readText (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText (const fs::path& path, const std::string& text) { std::ofstream (path, std::ios::binary) << text; }

std::string shellQuote (const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return quoted + "'";
}

void writeWav (const fs::path& path, const Channels& channels, double sampleRate, int bitsPerSample)
{
    fs::remove (path); // a FileOutputStream appends to an existing file
    auto stream = std::make_unique<juce::FileOutputStream> (juce::File (path.string()));
    ASSERT_TRUE (stream->openedOk());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (FrameworkCompat::createWriterFor (
        wav, stream.get(), sampleRate, static_cast<unsigned int> (channels.size()), bitsPerSample, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();

    std::vector<const float*> pointers;
    for (const auto& channel : channels)
        pointers.push_back (channel.data());
    pointers.push_back (nullptr);
    ASSERT_TRUE (writer->writeFromFloatArrays (pointers.data(), static_cast<int> (channels.size()),
                                               static_cast<int> (channels[0].size())));
}

WavFile readWav (const fs::path& path)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::FileInputStream (juce::File (path.string())), true));
    WavFile file;
    if (reader == nullptr)
        return file;

    file.sampleRate = reader->sampleRate;
    file.bitsPerSample = static_cast<int> (reader->bitsPerSample);
    file.isFloat = reader->usesFloatingPointData;

    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels),
                                     static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        file.channels.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
    return file;
}

// Deterministic noise, different for each channel.
Channels makeNoise (int numChannels, int numFrames, float level)
{
    Channels channels (static_cast<std::size_t> (numChannels),
                       std::vector<float> (static_cast<std::size_t> (numFrames)));
    std::uint32_t state = 12345;
    for (auto& channel : channels)
        for (auto& sample : channel)
        {
            state = state * 1664525u + 1013904223u;
            sample = level * (static_cast<float> (state >> 8) / 8388608.0f - 1.0f);
        }
    return channels;
}

Channels makeImpulse (int numChannels, int numFrames)
{
    Channels channels (static_cast<std::size_t> (numChannels),
                       std::vector<float> (static_cast<std::size_t> (numFrames), 0.0f));
    for (auto& channel : channels)
        channel[0] = 1.0f;
    return channels;
}

// Integer sample codes, one vector per channel, as a file of a given depth stores them.
using Codes = std::vector<std::vector<std::int32_t>>;

std::unique_ptr<juce::AudioFormat> formatForExtension (const fs::path& path)
{
    const auto extension = juce::String (path.extension().string()).toLowerCase();
    if (extension == ".wav")
        return std::make_unique<juce::WavAudioFormat>();
    if (extension == ".aif" || extension == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();
    if (extension == ".flac")
        return std::make_unique<juce::FlacAudioFormat>();
    if (extension == ".ogg")
        return std::make_unique<juce::OggVorbisAudioFormat>();
    return nullptr;
}

std::string littleEndian (std::uint32_t value, int bytes)
{
    std::string text;
    for (int i = 0; i < bytes; ++i)
        text += static_cast<char> ((value >> (8 * i)) & 0xff);
    return text;
}

// A plain PCM or float WAV file written byte by byte, for depths the framework does not write
// (32-bit integer, 64-bit float). `sampleBytes` holds the interleaved samples.
void writeRawWav (const fs::path& path, int numChannels, int bitsPerSample, bool isFloat,
                  const std::string& sampleBytes)
{
    const auto blockAlign = static_cast<std::uint32_t> (numChannels * bitsPerSample / 8);
    std::string header = "RIFF" + littleEndian (static_cast<std::uint32_t> (36 + sampleBytes.size()), 4) + "WAVEfmt " +
                         littleEndian (16, 4) + littleEndian (isFloat ? 3 : 1, 2) +
                         littleEndian (static_cast<std::uint32_t> (numChannels), 2) + littleEndian (48000, 4) +
                         littleEndian (48000 * blockAlign, 4) + littleEndian (blockAlign, 2) +
                         littleEndian (static_cast<std::uint32_t> (bitsPerSample), 2) + "data" +
                         littleEndian (static_cast<std::uint32_t> (sampleBytes.size()), 4);
    writeText (path, header + sampleBytes);
}

// Writes the codes exactly, in the format the extension names.
void writeCodes (const fs::path& path, int bitsPerSample, const Codes& codes)
{
    if (path.extension() == ".wav" && bitsPerSample == 32)
    {
        std::string bytes;
        for (std::size_t i = 0; i < codes[0].size(); ++i)
            for (const auto& channel : codes)
                bytes += littleEndian (static_cast<std::uint32_t> (channel[i]), 4);
        writeRawWav (path, static_cast<int> (codes.size()), 32, false, bytes);
        return;
    }

    fs::remove (path);
    auto stream = std::make_unique<juce::FileOutputStream> (juce::File (path.string()));
    ASSERT_TRUE (stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        FrameworkCompat::createWriterFor (*formatForExtension (path), stream.get(), 48000.0,
                                          static_cast<unsigned int> (codes.size()), bitsPerSample, {}, 0));
    ASSERT_NE (writer, nullptr) << path;
    stream.release();

    // The framework's integer writers take codes left-aligned in 32 bits.
    Codes aligned = codes;
    std::vector<const int*> pointers;
    for (auto& channel : aligned)
    {
        for (auto& code : channel)
            code = static_cast<std::int32_t> (static_cast<std::uint32_t> (code) << (32 - bitsPerSample));
        pointers.push_back (channel.data());
    }
    pointers.push_back (nullptr);
    ASSERT_TRUE (writer->write (pointers.data(), static_cast<int> (codes[0].size())));
}

struct CodedFile
{
    int bitsPerSample = 0;
    bool isFloat = true;
    Codes codes;
};

// Reads a file with the reader of the format its extension names (so WAV data in a .flac file does
// not pass), through the integer path.
CodedFile readCodes (const fs::path& path)
{
    CodedFile file;
    auto format = formatForExtension (path);
    std::unique_ptr<juce::AudioFormatReader> reader (
        format->createReaderFor (new juce::FileInputStream (juce::File (path.string())), true));
    if (reader == nullptr)
        return file;

    file.bitsPerSample = static_cast<int> (reader->bitsPerSample);
    file.isFloat = reader->usesFloatingPointData;
    file.codes.assign (reader->numChannels,
                       std::vector<std::int32_t> (static_cast<std::size_t> (reader->lengthInSamples)));
    std::vector<int*> pointers;
    for (auto& channel : file.codes)
        pointers.push_back (channel.data());
    reader->read (pointers.data(), static_cast<int> (pointers.size()), 0, static_cast<int> (reader->lengthInSamples),
                  false);
    for (auto& channel : file.codes)
        for (auto& code : channel)
            code >>= 32 - file.bitsPerSample;
    return file;
}

// Every code of a depth up to 16 bits; for deeper ones a spread of codes across the range plus all
// those around full scale, half scale and zero, where rounding and scaling faults show.
std::vector<std::int32_t> testCodes (int bitsPerSample)
{
    const std::int64_t top = std::int64_t (1) << (bitsPerSample - 1);
    std::vector<std::int32_t> codes;
    const auto add = [&] (std::int64_t from, std::int64_t to, std::int64_t step)
    {
        for (auto code = std::max (from, -top); code <= std::min (to, top - 1); code += step)
            codes.push_back (static_cast<std::int32_t> (code));
    };

    if (bitsPerSample <= 16)
        add (-top, top - 1, 1);
    else
    {
        add (-top, top - 1, top / 40000 + 1);
        for (const auto centre : { -top, -top / 2, std::int64_t (0), top / 2, top - 1 })
            add (centre - 2048, centre + 2048, 1);
    }
    return codes;
}

// The enhancer's impulse response from its transfer function, independent of the plug-in's code:
// T(z) = 1 + 4·(1 − H)·(P3 + P2·H + P1·H²) with H = (1 + z^-1)/2, as polynomial coefficients.
std::array<double, 4> impulseResponse (double p1, double p2, double p3)
{
    const double h[] = { 0.5, 0.5 };
    const double oneMinusH[] = { 0.5, -0.5 };
    const double hSquared[] = { 0.25, 0.5, 0.25 };
    const std::array<double, 3> bands = { p3 + p2 * h[0] + p1 * hSquared[0], p2 * h[1] + p1 * hSquared[1],
                                          p1 * hSquared[2] };

    std::array<double, 4> t{};
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            t[i + j] += 4.0 * oneMinusH[i] * bands[j];
    t[0] += 1.0;
    return t;
}

std::vector<double> convolve (const std::vector<float>& x, const std::array<double, 4>& t)
{
    std::vector<double> y (x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n)
        for (std::size_t k = 0; k < t.size() && k <= n; ++k)
            y[n] += t[k] * x[n - k];
    return y;
}

// Sample-exact equality, reported without printing whole files.
::testing::AssertionResult sameSamples (const Channels& a, const Channels& b)
{
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " vs " << b.size() << " channels";
    for (std::size_t c = 0; c < a.size(); ++c)
    {
        if (a[c].size() != b[c].size())
            return ::testing::AssertionFailure() << a[c].size() << " vs " << b[c].size() << " frames";
        const auto difference = std::mismatch (a[c].begin(), a[c].end(), b[c].begin());
        if (difference.first != a[c].end())
            return ::testing::AssertionFailure()
                   << "channel " << c << " differs first at frame " << (difference.first - a[c].begin()) << ": "
                   << *difference.first << " vs " << *difference.second;
    }
    return ::testing::AssertionSuccess();
}

std::size_t countLines (const std::string& text)
{
    return static_cast<std::size_t> (std::count (text.begin(), text.end(), '\n'));
}

std::set<std::string> listFolder (const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator (folder))
        names.insert (entry.path().filename().string());
    return names;
}

class RenderToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "glimmerbox-render-test-XXXXXX").string();
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        folder = pattern;
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::permissions (folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all (folder, ignored);
    }

    fs::path file (const std::string& name) const { return folder / name; }

    // Runs the tool with the given arguments from inside the test folder, without a display.
    // `shellSetup` runs in the same shell first (limits, traps).
    // `wrapper` runs the tool (strace).
    ToolRun run (const std::vector<std::string>& arguments, const std::string& shellSetup = {},
                 const std::string& wrapper = {}) const
    {
        std::string command = "cd " + shellQuote (folder.string()) + " && " + shellSetup + " exec " + wrapper +
                              " env -u DISPLAY " + shellQuote (GLIMMERBOX_RENDER_BINARY);
        for (const auto& argument : arguments)
            command += " " + shellQuote (argument);
        // The captured output goes beside the folder, so that the folder holds only what the tool wrote.
        const fs::path outPath = folder.string() + ".stdout";
        const fs::path errPath = folder.string() + ".stderr";
        command += " >" + shellQuote (outPath.string()) + " 2>" + shellQuote (errPath.string()) + " </dev/null";

        ToolRun result;
        const int status = std::system (command.c_str());
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        result.out = readText (outPath);
        result.err = readText (errPath);
        fs::remove (outPath);
        fs::remove (errPath);
        return result;
    }

    // Runs the tool and expects success; returns its standard output.
    std::string runOk (const std::vector<std::string>& arguments) const
    {
        const auto result = run (arguments);
        EXPECT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (result.err, "");
        return result.out;
    }

    fs::path folder;
};

// ---------------------------------------------------------------------------------------------
// The predicted response printed beside the measurement.

TEST (PredictedResponse, MatchesTheTransferFunctionAtKnownPoints)
{
    using glimmerbox::render::BandGains;
    using glimmerbox::render::predictedMagnitude;
    const double fs = 48000.0;

    struct Case
    {
        double frequency;
        BandGains gains;
        bool enabled;
        double expected;
    };
    const Case cases[] = {
        { 0.0, { 1.0, 1.0, 1.0 }, true, 1.0 },                // H = 1: every band is 0 at DC
        { fs / 2, { 0.0, 0.0, 0.25 }, true, 2.0 },            // H = 0: 1 + 4·P3
        { fs / 2, { 1.0, 1.0, 0.0 }, true, 1.0 },             // the lower bands vanish at Nyquist
        { fs / 4, { 1.0, 0.0, 0.0 }, true, std::sqrt (5.0) }, // T = 2 − j
        { fs / 2, { 1.0, 1.0, 1.0 }, false, 1.0 },            // off passes audio unchanged
    };

    for (const auto& c : cases)
        EXPECT_NEAR (predictedMagnitude (c.frequency, fs, c.gains, c.enabled), c.expected, 1e-12)
            << "at " << c.frequency << " Hz";
}

// ---------------------------------------------------------------------------------------------
// Rendering.

TEST_F (RenderToolTest, RendersTheBuiltInSignalWithThePluginDefaults)
{
    const auto out = runOk ({ "--test-signal", "default.wav" });
    const auto rendered = readWav (file ("default.wav"));
    ASSERT_EQ (rendered.channels.size(), 2u);
    EXPECT_EQ (rendered.sampleRate, 48000.0);
    EXPECT_TRUE (rendered.isFloat);
    EXPECT_EQ (rendered.channels[0].size(), 312000u);

    EXPECT_NE (out.find ("Glimmerbox"), std::string::npos);
    EXPECT_NE (out.find ("OSTRA-AUDIO"), std::string::npos);
    EXPECT_NE (out.find ("Enable = On"), std::string::npos) << out;

    // Without a gain option the tool says that nothing will change; not when the gains were chosen.
    EXPECT_NE (out.find ("all gains are 0, so the output equals the input"), std::string::npos) << out;

    // The defaults (all gains 0) leave the signal as it is, exactly as switching the effect off.
    const auto offOut = runOk ({ "--off", "--test-signal", "off.wav" });
    EXPECT_EQ (offOut.find ("all gains are 0"), std::string::npos) << offOut;
    const auto off = readWav (file ("off.wav"));
    EXPECT_TRUE (sameSamples (rendered.channels, off.channels));
    EXPECT_GT (*std::max_element (off.channels[0].begin(), off.channels[0].end()), 0.1f);
}

TEST_F (RenderToolTest, MeasuredResponseAgreesWithThePrediction)
{
    const auto out = runOk ({ "--phase1", "0.3", "--phase2", "0.5", "--phase3", "0.7", "--test-signal", "demo.wav" });
    EXPECT_EQ (out.find ("all gains are 0"), std::string::npos) << out;

    const auto at = out.find ("largest difference ");
    ASSERT_NE (at, std::string::npos) << out;
    EXPECT_LT (std::stod (out.substr (at + 19)), 0.1) << out;
    for (const char* frequency : { "100 Hz", "1000 Hz", "5000 Hz", "10000 Hz", "15000 Hz", "20000 Hz" })
        EXPECT_NE (out.find (frequency), std::string::npos) << frequency;
    EXPECT_NE (out.find ("+11.32 dB"), std::string::npos) << "|T| at 10 kHz for gains 0.3/0.5/0.7\n" << out;
}

TEST_F (RenderToolTest, ImpulseResponsesFollowTheTransferFunction)
{
    struct Case
    {
        std::vector<std::string> options;
        std::array<float, 5> expected;
    };
    const Case cases[] = {
        { { "--phase3", "1" }, { 3.0f, -2.0f, 0.0f, 0.0f, 0.0f } },
        { { "--phase2", "1" }, { 2.0f, 0.0f, -1.0f, 0.0f, 0.0f } },
        { { "--phase1", "1" }, { 1.5f, 0.5f, -0.5f, -0.5f, 0.0f } },
        { { "--phase3", "1", "--off" }, { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
    };

    for (const int numChannels : { 1, 2 })
    {
        writeWav (file ("impulse.wav"), makeImpulse (numChannels, 64), 48000.0, 32);
        for (const auto& c : cases)
        {
            auto arguments = c.options;
            arguments.insert (arguments.end(), { "--force", "impulse.wav", "response.wav" });
            runOk (arguments);

            const auto response = readWav (file ("response.wav"));
            ASSERT_EQ (response.channels.size(), static_cast<std::size_t> (numChannels));
            for (const auto& channel : response.channels)
                for (std::size_t i = 0; i < c.expected.size(); ++i)
                    EXPECT_EQ (channel[i], c.expected[i])
                        << c.options[0] << " channels " << numChannels << " sample " << i;
        }
    }
}

TEST_F (RenderToolTest, KeepsTheFormatOfMonoAndStereoFilesAndProcessesEachChannel)
{
    struct Case
    {
        int numChannels;
        double sampleRate;
        int bitsPerSample; // 32 = float
    };
    const Case cases[] = { { 1, 44100.0, 16 }, { 2, 48000.0, 24 }, { 1, 48000.0, 32 }, { 2, 96000.0, 32 } };
    const auto t = impulseResponse (0.25, 0.5, 1.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.numChannels) + " channels, " + std::to_string (c.bitsPerSample) + " bits");
        const auto input = makeNoise (c.numChannels, 3000, 0.1f);
        writeWav (file ("in.wav"), input, c.sampleRate, c.bitsPerSample);
        const auto written = readWav (file ("in.wav")); // as quantised in the file

        const auto out = runOk ({ "--force", "--phase1", "0.25", "--phase2", "0.5", "--phase3", "1", "--block", "100",
                                  "in.wav", "out.wav" });
        const auto rendered = readWav (file ("out.wav"));

        ASSERT_EQ (rendered.channels.size(), input.size());
        EXPECT_EQ (rendered.sampleRate, c.sampleRate);
        EXPECT_EQ (rendered.bitsPerSample, c.bitsPerSample);
        EXPECT_EQ (rendered.isFloat, c.bitsPerSample == 32);
        EXPECT_NE (out.find (c.numChannels == 1 ? "mono" : "stereo"), std::string::npos);

        // Integer files: rounding plus JUCE's slightly different write and read scales, 2 steps.
        const double tolerance = c.bitsPerSample == 32 ? 1e-6 : 2.0 / (1 << (c.bitsPerSample - 1));
        for (std::size_t channel = 0; channel < input.size(); ++channel)
        {
            ASSERT_EQ (rendered.channels[channel].size(), input[channel].size());
            const auto expected = convolve (written.channels[channel], t);
            for (std::size_t i = 0; i < expected.size(); ++i)
                ASSERT_NEAR (rendered.channels[channel][i], expected[i], tolerance)
                    << "channel " << channel << " frame " << i;
        }
    }
}

TEST_F (RenderToolTest, BlockSizeDoesNotChangeTheResult)
{
    writeWav (file ("in.wav"), makeNoise (2, 20000, 0.2f), 48000.0, 32);
    runOk ({ "--phase1", "0.6", "--phase2", "0.2", "--phase3", "0.9", "in.wav", "reference.wav" });
    const auto reference = readWav (file ("reference.wav"));

    for (const char* block : { "1", "7", "4096", "65536" })
    {
        runOk ({ "--force", "--phase1", "0.6", "--phase2", "0.2", "--phase3", "0.9", "--block", block, "in.wav",
                 "out.wav" });
        EXPECT_TRUE (sameSamples (readWav (file ("out.wav")).channels, reference.channels)) << "--block " << block;
    }
}

// ---------------------------------------------------------------------------------------------
// Integer files: exact with the effect off, in the format and depth asked for.

TEST_F (RenderToolTest, IntegerOutputWithTheEffectOffOrAtZeroIsTheInputBitForBit)
{
    struct Case
    {
        const char* name;
        int bitsPerSample;
    };
    const Case cases[] = { { "in8.wav", 8 },   { "in16.wav", 16 }, { "in24.wav", 24 },  { "in32.wav", 32 },
                           { "in16.aif", 16 }, { "in24.aif", 24 }, { "in16.flac", 16 }, { "in24.flac", 24 } };

    for (const auto& c : cases)
    {
        auto up = testCodes (c.bitsPerSample);
        const Codes input = { up, std::vector<std::int32_t> (up.rbegin(), up.rend()) };
        writeCodes (file (c.name), c.bitsPerSample, input);
        const std::string output = std::string ("out") + fs::path (c.name).extension().string();

        for (const auto& options : std::vector<std::vector<std::string>>{ { "--off" }, {} })
        {
            SCOPED_TRACE (std::string (c.name) + (options.empty() ? " at the defaults" : " with --off"));
            auto arguments = options;
            arguments.insert (arguments.end(), { "--force", c.name, output });
            runOk (arguments);

            const auto rendered = readCodes (file (output));
            EXPECT_EQ (rendered.bitsPerSample, c.bitsPerSample);
            EXPECT_FALSE (rendered.isFloat);
            ASSERT_EQ (rendered.codes.size(), input.size());
            for (std::size_t channel = 0; channel < input.size(); ++channel)
            {
                ASSERT_EQ (rendered.codes[channel].size(), input[channel].size());
                for (std::size_t i = 0; i < input[channel].size(); ++i)
                {
                    // The plug-in works in float: a 32-bit code keeps its 24 leading bits, rounded.
                    auto expected = static_cast<std::int64_t> (input[channel][i]);
                    if (c.bitsPerSample == 32)
                        expected = std::min<std::int64_t> (
                            INT32_MAX, static_cast<std::int64_t> (static_cast<double> (static_cast<float> (std::ldexp (
                                                                      static_cast<double> (expected), -31))) *
                                                                  2147483648.0));
                    ASSERT_EQ (rendered.codes[channel][i], expected) << "channel " << channel << " frame " << i;
                }
            }
        }
    }
}

TEST_F (RenderToolTest, WritesTheFormatAndDepthTheOutputAsksFor)
{
    const auto codes16 = testCodes (16);
    writeCodes (file ("in24.wav"), 24, { codes16, codes16 });
    writeWav (file ("float.wav"), makeNoise (2, 1000, 0.5f), 48000.0, 32);

    struct Case
    {
        std::vector<std::string> arguments;
        const char* output;
        int bitsPerSample;
        bool isFloat;
    };
    const Case cases[] = {
        { { "in24.wav", "out.flac" }, "out.flac", 24, false },
        { { "in24.wav", "out.aiff" }, "out.aiff", 24, false },
        { { "in24.wav", "OUT.AIF" }, "OUT.AIF", 24, false },
        { { "--bits", "16", "in24.wav", "out.flac" }, "out.flac", 16, false },
        { { "--bits", "8", "in24.wav", "out.aif" }, "out.aif", 8, false },
        { { "--bits", "32", "in24.wav", "out.wav" }, "out.wav", 32, false },
        { { "--bits", "float", "in24.wav", "out.wav" }, "out.wav", 32, true },
        { { "--bits", "24", "float.wav", "out.flac" }, "out.flac", 24, false },
        { { "float.wav", "out.wav" }, "out.wav", 32, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments[c.arguments.size() - 2] + " -> " + c.output);
        fs::remove (file (c.output));
        runOk (c.arguments);
        const auto written = readCodes (file (c.output));
        EXPECT_EQ (written.bitsPerSample, c.bitsPerSample);
        EXPECT_EQ (written.isFloat, c.isFloat);
        ASSERT_EQ (written.codes.size(), 2u);
        const bool fromFloat = c.arguments[c.arguments.size() - 2] == "float.wav";
        EXPECT_EQ (written.codes[0].size(), fromFloat ? 1000u : codes16.size());
    }

    // Widening keeps every code: 24-bit codes of 16-bit values, 256 times the 16-bit codes.
    runOk ({ "--off", "in24.wav", "wide.wav" });
    writeCodes (file ("in16.wav"), 16, { codes16, codes16 });
    runOk ({ "--force", "--off", "--bits", "24", "in16.wav", "wide.wav" });
    const auto wide = readCodes (file ("wide.wav"));
    ASSERT_EQ (wide.codes[0].size(), codes16.size());
    for (std::size_t i = 0; i < wide.codes[0].size(); ++i)
        ASSERT_EQ (wide.codes[0][i], codes16[i] * 256) << i;
}

TEST_F (RenderToolTest, RefusesOutputFormatsAndDepthsItCannotWrite)
{
    writeCodes (file ("in32.wav"), 32, { { 0, 1, -1 } });
    writeWav (file ("float.wav"), makeNoise (1, 100, 0.5f), 48000.0, 32);

    struct Case
    {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        { { "float.wav", "out.mp3" }, ".wav, .flac, .aif, .aiff" },
        { { "float.wav", "out" }, ".wav, .flac, .aif, .aiff" },
        { { "float.wav", "out.ogg" }, ".wav, .flac, .aif, .aiff" },
        { { "--bits", "12", "float.wav", "out.wav" }, "8, 16, 24, 32, float" },
        { { "--bits", "32", "float.wav", "out.flac" }, "FLAC" },
        { { "--bits", "float", "float.wav", "out.aiff" }, "AIFF" },
        { { "float.wav", "out.flac" }, "--bits" },
        { { "in32.wav", "out.flac" }, "--bits" },
        { { "--bits", "16", "--save-state", "s.chunk" }, "--bits" },
    };

    const auto before = listFolder (folder);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments[0] + " " + c.arguments[1] + " " + c.arguments.back());
        const auto result = run (c.arguments);
        EXPECT_NE (result.exitCode, 0);
        EXPECT_EQ (countLines (result.err), 1u) << result.err;
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
        EXPECT_EQ (listFolder (folder), before);
    }
}

TEST_F (RenderToolTest, ThirtyTwoBitIntegerInputStaysThirtyTwoBit)
{
    // Codes below 2^24 pass a float exactly, so they come back unchanged.
    const Codes input = { { 0, 1, -1, 12345, -16777216, 16777215 } };
    writeCodes (file ("in.wav"), 32, input);
    const auto out = runOk ({ "in.wav", "out.wav" });
    const auto rendered = readCodes (file ("out.wav"));
    EXPECT_EQ (rendered.bitsPerSample, 32);
    EXPECT_FALSE (rendered.isFloat);
    EXPECT_EQ (rendered.codes, input);
    EXPECT_NE (out.find ("32-bit"), std::string::npos) << out;
}

TEST_F (RenderToolTest, NamesTheReasonA64BitFloatWavIsRefused)
{
    writeRawWav (file ("in.wav"), 1, 64, true, std::string (8 * 100, '\0'));
    const auto result = run ({ "in.wav", "out.wav" });
    EXPECT_NE (result.exitCode, 0);
    EXPECT_NE (result.err.find ("64-bit float"), std::string::npos) << result.err;
    EXPECT_EQ (listFolder (folder), (std::set<std::string>{ "in.wav" }));
}

// ---------------------------------------------------------------------------------------------
// Files cut short: refused, naming what the header announced and what is there.

TEST_F (RenderToolTest, RefusesAFileCutShortAndWritesNothing)
{
    constexpr int frames = 48000;
    const auto noise = makeNoise (2, frames, 0.5f);
    Codes codes (2);
    for (std::size_t c = 0; c < 2; ++c)
        for (const float sample : noise[c])
            codes[c].push_back (static_cast<std::int32_t> (sample * 32767.0f));

    struct Case
    {
        const char* name;
        const char* found; // the frame count the message must name, or nullptr
    };
    const Case cases[] = {
        { "in.wav", "36000" }, { "in.aiff", "36000" }, { "in.flac", nullptr }, { "in.ogg", nullptr }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (fs::path (c.name).extension() == ".ogg")
        {
            writeWav (file ("float.wav"), noise, 48000.0, 32);
            auto stream = std::make_unique<juce::FileOutputStream> (juce::File (file (c.name).string()));
            juce::OggVorbisAudioFormat vorbis;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                FrameworkCompat::createWriterFor (vorbis, stream.get(), 48000.0, 2, 32, {}, 5));
            ASSERT_NE (writer, nullptr);
            stream.release();
            std::vector<const float*> pointers{ noise[0].data(), noise[1].data(), nullptr };
            ASSERT_TRUE (writer->writeFromFloatArrays (pointers.data(), 2, frames));
            writer.reset();
            fs::remove (file ("float.wav"));
        }
        else
            writeCodes (file (c.name), 16, codes);

        // The whole file renders; three quarters of its audio must not.
        runOk ({ c.name, "whole.wav" });
        EXPECT_EQ (readCodes (file ("whole.wav")).codes[0].size(), static_cast<std::size_t> (frames));
        fs::remove (file ("whole.wav"));

        // A quarter of the audio goes: the last 12000 frames of the uncompressed files.
        const auto size = fs::file_size (file (c.name));
        const bool compressed = c.found == nullptr;
        fs::resize_file (file (c.name), compressed ? size * 3 / 4 : size - 12000 * 4);

        const auto before = listFolder (folder);
        const auto result = run ({ c.name, "out.wav" });
        EXPECT_NE (result.exitCode, 0);
        EXPECT_EQ (countLines (result.err), 1u) << result.err;
        EXPECT_NE (result.err.find ("cut short"), std::string::npos) << result.err;
        if (fs::path (c.name).extension() != ".ogg")
        {
            EXPECT_NE (result.err.find ("announces " + std::to_string (frames) + " frames"), std::string::npos)
                << result.err;
        }
        if (c.found != nullptr)
        {
            EXPECT_NE (result.err.find (std::string ("holds ") + c.found), std::string::npos) << result.err;
        }
        EXPECT_EQ (listFolder (folder), before);
        fs::remove (file (c.name));
    }
}

// ---------------------------------------------------------------------------------------------
// Levels beyond full scale.

TEST_F (RenderToolTest, ReportsThePeakWrittenAndWarnsAboutSamplesBeyondFullScale)
{
    // Loud noise with the top band at full boost rises far above full scale.
    const auto loud = makeNoise (1, 20000, 0.9f);
    writeWav (file ("loud16.wav"), loud, 48000.0, 16);
    writeWav (file ("loud24.wav"), loud, 48000.0, 24);
    writeWav (file ("loud.wav"), loud, 48000.0, 32);

    struct Case
    {
        std::vector<std::string> arguments;
        const char* warning;
        bool peakAboveFullScale;
    };
    const Case cases[] = { { { "loud16.wav" }, "clipped in the 16-bit file", false },
                           { { "loud24.wav" }, "clipped in the 24-bit file", false },
                           { { "--bits", "16", "loud.wav" }, "clipped in the 16-bit file", false },
                           { { "loud.wav" }, "beyond full scale (0 dBFS)", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.back());
        auto arguments = c.arguments;
        arguments.insert (arguments.begin(), { "--force", "--phase3", "1" });
        arguments.push_back ("out.wav");
        const auto out = runOk (arguments);
        EXPECT_NE (out.find (c.warning), std::string::npos) << out;

        const auto row = out.find ("  out ");
        ASSERT_NE (row, std::string::npos) << out;
        const double peak = std::stod (out.substr (row + 6));
        if (c.peakAboveFullScale)
            EXPECT_GT (peak, 3.0) << out;
        else
            EXPECT_LE (peak, 0.0) << out;
    }

    // Within full scale: no warning.
    const auto quiet = runOk ({ "loud.wav", "quiet.wav" });
    EXPECT_EQ (quiet.find ("Warning"), std::string::npos) << quiet;
}

// ---------------------------------------------------------------------------------------------
// What the tool prints about the parameters.

TEST_F (RenderToolTest, PrintsTheGainsInEffectAndSaysWhenOneWasSnapped)
{
    writeWav (file ("in.wav"), makeNoise (1, 1000, 0.1f), 48000.0, 32);

    const auto exact = runOk ({ "--phase1", "0.123", "--phase3", "1", "in.wav", "exact.wav" });
    EXPECT_NE (exact.find ("dbPhase1 = 0.123, dbPhase2 = 0.000, dbPhase3 = 1.000"), std::string::npos) << exact;
    EXPECT_EQ (exact.find ("snapped"), std::string::npos) << exact;

    const auto snapped = runOk ({ "--phase1", "0.1234", "--phase3", "1", "in.wav", "snapped.wav" });
    EXPECT_NE (snapped.find ("dbPhase1 = 0.123"), std::string::npos) << snapped;
    EXPECT_NE (snapped.find ("--phase1 0.1234 snapped to 0.123"), std::string::npos) << snapped;
    EXPECT_TRUE (sameSamples (readWav (file ("snapped.wav")).channels, readWav (file ("exact.wav")).channels));
}

TEST_F (RenderToolTest, PrintsItsVersion)
{
    const auto out = runOk ({ "--version" });
    EXPECT_EQ (out.rfind ("glimmerbox-render ", 0), 0u) << out;
    EXPECT_TRUE (std::isdigit (static_cast<unsigned char> (out[18]))) << out;
    EXPECT_EQ (countLines (out), 1u);
}

// ---------------------------------------------------------------------------------------------
// Stopped by a signal: no file left behind, the exit status shells expect.

// True if process `pid` has a file open in `folder` that has no name there (O_TMPFILE).
bool hasUnnamedFileOpenIn (pid_t pid, const fs::path& folder)
{
    std::error_code error;
    const auto prefix = fs::canonical (folder).string() + "/";
    for (const auto& entry : fs::directory_iterator ("/proc/" + std::to_string (pid) + "/fd", error))
    {
        const auto target = fs::read_symlink (entry.path(), error).string();
        if (! error && target.rfind (prefix, 0) == 0 && target.find ("(deleted)") != std::string::npos)
            return true;
    }
    return false;
}

// Stopped or killed by any signal: no file left behind, named or hidden. The output has no name
// until it is complete; where the file system refuses unnamed files (the environment variable
// makes the tool act so), the hidden temporary file is removed on the signals it can catch.
TEST_F (RenderToolTest, ASignalStopsTheRenderAndLeavesNothingBehind)
{
    // Long enough, in blocks of one frame, that the render is still running when the signal comes.
    writeCodes (file ("long.wav"), 8, { std::vector<std::int32_t> (48000 * 600, 0) });

    struct Case
    {
        int signalNumber;
        bool namedTemporary;
        bool caught; // the tool stops itself and exits with 128 + the signal number
    };
    const Case cases[] = {
        { SIGHUP, false, true },   { SIGINT, false, true }, { SIGTERM, false, true }, { SIGQUIT, false, false },
        { SIGKILL, false, false }, { SIGHUP, true, true },  { SIGINT, true, true },   { SIGTERM, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("signal " + std::to_string (c.signalNumber) + (c.namedTemporary ? ", hidden file" : ""));
        const pid_t child = fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            const int null = open ("/dev/null", O_RDWR);
            dup2 (null, 0);
            dup2 (null, 1);
            dup2 (null, 2);
            if (chdir (folder.c_str()) != 0)
                _exit (126);
            unsetenv ("DISPLAY");
            if (c.namedTemporary)
                setenv ("GLIMMERBOX_RENDER_NAMED_TEMPORARY", "1", 1);
            // No core file from SIGQUIT in the test folder.
            const struct rlimit noCore = { 0, 0 };
            setrlimit (RLIMIT_CORE, &noCore);
            execl (GLIMMERBOX_RENDER_BINARY, GLIMMERBOX_RENDER_BINARY, "--block", "1", "--phase3", "1", "long.wav",
                   "out.wav", static_cast<char*> (nullptr));
            _exit (127);
        }

        // Wait until the render writes its output, then send the signal.
        const auto isWriting = [this, child, &c]
        {
            if (! c.namedTemporary)
                return hasUnnamedFileOpenIn (child, folder);
            for (const auto& name : listFolder (folder))
                if (name.rfind (".out.wav.partial-", 0) == 0)
                    return true;
            return false;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (! isWriting() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        EXPECT_TRUE (isWriting());
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        if (! c.namedTemporary)
        {
            EXPECT_EQ (listFolder (folder), (std::set<std::string>{ "long.wav" }))
                << "the output has a name while written";
        }
        kill (child, c.signalNumber);

        int status = 0;
        pid_t done = 0;
        const auto exitDeadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while ((done = waitpid (child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < exitDeadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        if (done == 0)
        {
            kill (child, SIGKILL);
            waitpid (child, &status, 0);
            FAIL() << "the tool did not stop";
        }

        if (c.caught)
        {
            ASSERT_TRUE (WIFEXITED (status)) << "killed by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
            EXPECT_EQ (WEXITSTATUS (status), 128 + c.signalNumber);
        }
        else
        {
            ASSERT_TRUE (WIFSIGNALED (status));
            EXPECT_EQ (WTERMSIG (status), c.signalNumber);
        }
        EXPECT_EQ (listFolder (folder), (std::set<std::string>{ "long.wav" }));
    }
}

// ---------------------------------------------------------------------------------------------
// Saved state.

TEST_F (RenderToolTest, SavedStateRoundTrips)
{
    runOk ({ "--phase2", "0.25", "--off", "--save-state", "off.chunk" });
    EXPECT_EQ (readText (file ("off.chunk")).substr (0, 4), "VC2!");
    EXPECT_EQ (listFolder (folder), (std::set<std::string>{ "off.chunk" }));

    const auto info = runOk ({ "--state", "off.chunk", "--info" });
    EXPECT_NE (info.find ("Enable       1.000   0.000  Off"), std::string::npos) << info;
    EXPECT_NE (info.find ("dbPhase2     0.000   0.250  0.25"), std::string::npos) << info;

    // A state file can be updated in place: loaded, changed by options, saved back.
    runOk ({ "--state", "off.chunk", "--phase1", "0.5", "--save-state", "off.chunk" });
    const auto updated = runOk ({ "--state", "off.chunk", "--info" });
    for (const char* row :
         { "Enable       1.000   0.000  Off", "dbPhase1     0.000   0.500  0.50", "dbPhase2     0.000   0.250  0.25" })
        EXPECT_NE (updated.find (row), std::string::npos) << row << "\n" << updated;

    // A state renders exactly as the options it was saved from; options given with it win.
    writeWav (file ("in.wav"), makeNoise (2, 4000, 0.2f), 48000.0, 32);
    runOk ({ "--phase1", "0.1", "--phase3", "0.8", "--save-state", "on.chunk" });
    runOk ({ "--state", "on.chunk", "in.wav", "from-state.wav" });
    runOk ({ "--phase1", "0.1", "--phase3", "0.8", "in.wav", "from-options.wav" });
    EXPECT_TRUE (
        sameSamples (readWav (file ("from-state.wav")).channels, readWav (file ("from-options.wav")).channels));

    runOk ({ "--state", "on.chunk", "--phase3", "0", "in.wav", "overridden.wav" });
    runOk ({ "--phase1", "0.1", "in.wav", "expected.wav" });
    EXPECT_TRUE (sameSamples (readWav (file ("overridden.wav")).channels, readWav (file ("expected.wav")).channels));
}

// The framework's binary XML chunk around `xml`: magic, length of the text, text, zero byte.
std::string makeChunk (const std::string& xml)
{
    return "VC2!" + littleEndian (static_cast<std::uint32_t> (xml.size()), 4) + xml + std::string (1, '\0');
}

std::string replaced (std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find (from);
    EXPECT_NE (at, std::string::npos) << from << " in " << text;
    return at == std::string::npos ? text : text.replace (at, from.size(), to);
}

TEST_F (RenderToolTest, RefusesAStateThatIsDamagedOrNotThisPluginsAndRendersNothing)
{
    writeWav (file ("in.wav"), makeNoise (2, 4000, 0.2f), 48000.0, 32);
    runOk ({ "--phase1", "0.25", "--phase2", "0.5", "--phase3", "0.75", "--save-state", "good.chunk" });
    const auto good = readText (file ("good.chunk"));
    ASSERT_GT (good.size(), 9u);
    const auto xml = good.substr (8, good.size() - 9);
    ASSERT_NE (xml.find ("dbParam2=\"0.5\""), std::string::npos) << xml;

    // The framing built here is the plug-in's own.
    EXPECT_EQ (makeChunk (xml), good);

    struct Case
    {
        const char* name;
        std::string chunk;
        const char* message = "state file";
    };
    const Case cases[] = {
        { "cut short", good.substr (0, good.size() - 12) },
        { "bad magic", "VC3!" + good.substr (4) },
        { "length beyond the data",
          "VC2!" + littleEndian (static_cast<std::uint32_t> (xml.size() + 40), 4) + good.substr (8) },
        { "length short of the data",
          "VC2!" + littleEndian (static_cast<std::uint32_t> (xml.size() - 20), 4) + good.substr (8) },
        { "unclosed element", makeChunk (replaced (xml, "/>", ">")) },
        { "unclosed value", makeChunk (replaced (xml, "dbParam2=\"0.5\"", "dbParam2=\"0.5")) },
        { "text after the element", makeChunk (xml + "<MYPLUGINSETTINGS/>") },
        { "wrong element", makeChunk (replaced (xml, "MYPLUGINSETTINGS", "OTHERSETTINGS")) },
        { "missing gain", makeChunk (replaced (xml, "dbParam2=\"0.5\"", "")) },
        { "missing enable", makeChunk (replaced (xml, "dbEnable=\"1\"", "")) },
        { "gain above 1", makeChunk (replaced (xml, "dbParam2=\"0.5\"", "dbParam2=\"1.5\"")) },
        { "negative gain", makeChunk (replaced (xml, "dbParam2=\"0.5\"", "dbParam2=\"-0.1\"")) },
        { "gain not a number", makeChunk (replaced (xml, "dbParam2=\"0.5\"", "dbParam2=\"loud\"")) },
        { "enable not 0 or 1", makeChunk (replaced (xml, "dbEnable=\"1\"", "dbEnable=\"2\"")) },
        // An overlong UTF-8 sequence in the XML declaration: JUCE 7's UTF-8 check lets it pass and
        // the plug-in refuses the state (quietly keeping its settings); JUCE 8's check refuses it.
        { "text the plug-in takes for damaged", makeChunk (replaced (xml, "?>", " x=\"\xc0\xaf\"?>")),
#if JUCE_MAJOR_VERSION >= 8
          "its XML text is not valid UTF-8" },
#else
          "the plug-in refused state file" },
#endif
    };

    const auto before = listFolder (folder);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeText (file ("bad.chunk"), c.chunk);
        const auto result = run ({ "--state", "bad.chunk", "in.wav", "out.wav" });
        EXPECT_NE (result.exitCode, 0);
        EXPECT_EQ (countLines (result.err), 1u) << result.err;
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
        EXPECT_EQ (result.out.find ("State:"), std::string::npos) << result.out;
        fs::remove (file ("bad.chunk"));
        EXPECT_EQ (listFolder (folder), before);
    }

    // The good state and one whose gain is off the 0.001 steps both load and render.
    runOk ({ "--phase1", "0.25", "--phase2", "0.5", "--phase3", "0.75", "in.wav", "expected.wav" });
    const auto fromGood = runOk ({ "--state", "good.chunk", "in.wav", "good.wav" });
    EXPECT_NE (fromGood.find ("State:      loaded"), std::string::npos) << fromGood;
    EXPECT_TRUE (sameSamples (readWav (file ("good.wav")).channels, readWav (file ("expected.wav")).channels));

    writeText (file ("fine.chunk"), makeChunk (replaced (xml, "dbParam2=\"0.5\"", "dbParam2=\"0.5004\"")));
    const auto fromFine = runOk ({ "--state", "fine.chunk", "in.wav", "fine.wav" });
    EXPECT_NE (fromFine.find ("dbParam2 0.5004 in the state file snapped to 0.500"), std::string::npos) << fromFine;
    EXPECT_TRUE (sameSamples (readWav (file ("fine.wav")).channels, readWav (file ("expected.wav")).channels));
}

// ---------------------------------------------------------------------------------------------
// Bad input: one line on stderr, a non-zero exit, and nothing written or lost.

TEST_F (RenderToolTest, RefusesBadInputWithoutTouchingAnything)
{
    writeWav (file ("in.wav"), makeNoise (2, 1000, 0.1f), 48000.0, 24);
    writeWav (file ("three.wav"), makeNoise (3, 1000, 0.1f), 48000.0, 24);
    writeText (file ("text.wav"), "not audio\n");
    writeText (file ("fake.so"), "not a plug-in\n");
    writeText (file ("fake.clap"), "not a plug-in\n");
    writeText (file ("bank.fxb"), std::string ("CcnK\0\0\0\0FBCh", 12));
    fs::create_directory (file ("folder"));
    fs::create_symlink (file ("in.wav"), file ("link.wav"));
    fs::create_hard_link (file ("in.wav"), file ("hard.wav"));
    const std::string keep = "existing output\n";
    writeText (file ("out.wav"), keep);
    const auto inputBytes = readText (file ("in.wav"));

    // Usage errors (the command line) exit with 2, processing errors with 1.
    constexpr int usage = 2, processing = 1;
    struct Case
    {
        std::vector<std::string> arguments;
        const char* message; // part of the error
        int exitCode;
    };
    const Case cases[] = {
        { { "missing.wav", "out2.wav" }, "No such file", processing },
        { { "text.wav", "out2.wav" }, "not an audio file", processing },
        { { "three.wav", "out2.wav" }, "3 channels", processing },
        { { "folder", "out2.wav" }, "folder", processing },
        { { "--phase1", "nan", "in.wav", "out2.wav" }, "not a number", usage },
        { { "--phase2", "inf", "in.wav", "out2.wav" }, "not a number", usage },
        { { "--phase3", "0.5x", "in.wav", "out2.wav" }, "not a number", usage },
        { { "--phase1", "", "in.wav", "out2.wav" }, "not a number", usage },
        { { "--phase1", "1.5", "in.wav", "out2.wav" }, "outside 0..1", usage },
        { { "--phase1", "-0.1", "in.wav", "out2.wav" }, "outside 0..1", usage },
        { { "--phase3", "1e400", "in.wav", "out2.wav" }, "outside 0..1", usage },
        { { "--phase3", "0x0.8", "in.wav", "out2.wav" }, "not a number", usage },
        { { "--phase1", "0.1", "--phase1", "0.2", "in.wav", "out2.wav" }, "twice", usage },
        { { "--phase1" }, "needs a value", usage },
        { { "--block", "0", "in.wav", "out2.wav" }, "--block", usage },
        { { "--block", "-5", "in.wav", "out2.wav" }, "--block", usage },
        { { "--block", "65537", "in.wav", "out2.wav" }, "--block", usage },
        { { "--block", "12abc", "in.wav", "out2.wav" }, "--block", usage },
        { { "--loud", "in.wav", "out2.wav" }, "unknown option", usage },
        { { "in.wav", "out2.wav", "more.wav" }, "too many files", usage },
        { {}, "nothing to do", usage },
        // A lone name is never the output: the files given stay as they are.
        { { "--phase3", "0.5", "in.wav" }, "--test-signal OUT", usage },
        { { "--phase3", "0.5", "out.wav" }, "IN OUT", usage },
        { { "--test-signal", "in.wav", "out2.wav" }, "no IN", usage },
        { { "--test-signal" }, "--test-signal", usage },
        { { "--test-signal", "in.wav", "--out-dir", "folder" }, "--test-signal", usage },
        // An existing output is kept unless --force is given.
        { { "in.wav", "out.wav" }, "exists; give --force", processing },
        { { "--phase3", "1", "--test-signal", "out.wav" }, "exists; give --force", processing },
        { { "--force", "--plot", "r.svg" }, "--force", usage },
        { { "--no-dither", "--save-state", "s.chunk" }, "--no-dither", usage },
        { { "--info", "out.wav" }, "--info", usage },
        { { "in.wav", "no-such-folder/out.wav" }, "does not exist", processing },
        { { "in.wav", "folder" }, "folder", processing },
        { { "in.wav", "/proc/glimmerbox-out.wav" }, "/proc", processing },
        { { "--plugin", "fake.so", "in.wav", "out2.wav" }, "plug-in", processing },
        { { "--plugin", "missing.so", "in.wav", "out2.wav" }, "plug-in", processing },
        { { "--plugin", "fake.clap", "in.wav", "out2.wav" }, "cannot be loaded as CLAP", processing },
        { { "--state", "missing.chunk", "in.wav", "out2.wav" }, "missing.chunk", processing },
        { { "--state", "text.wav", "in.wav", "out2.wav" }, "state", processing },
        { { "--state", "bank.fxb", "in.wav", "out2.wav" }, "FXB", processing },
        { { "--force", "in.wav", "in.wav" }, "is the input", processing },
        { { "--force", "in.wav", "./in.wav" }, "is the input", processing },
        { { "--force", "in.wav", "folder/../in.wav" }, "is the input", processing },
        { { "--force", "link.wav", "in.wav" }, "is the input", processing },
        { { "--force", "in.wav", "link.wav" }, "is the input", processing },
        { { "--force", "in.wav", "hard.wav" }, "is the input", processing },
        { { "--save-state", "in.wav", "in.wav", "out2.wav" }, "is the input", processing },
        { { "--force", "--save-state", "out.wav", "in.wav", "out.wav" }, "same file", processing },
        { { "--plot", "response.png" }, ".svg", usage },
        { { "--plot", "no-such-folder/r.svg" }, "does not exist", processing },
        { { "--plot-curve", "1,0,0" }, "no --plot", usage },
        { { "--rate", "44100", "in.wav", "out2.wav" }, "no --plot", usage },
        { { "--plot", "r.svg", "--rate", "4000" }, "--rate", usage },
        { { "--plot", "r.svg", "--rate", "48k" }, "--rate", usage },
        { { "--plot", "r.svg", "--plot-curve", "1,0" }, "three gains", usage },
        { { "--plot", "r.svg", "--plot-curve", "1,0,0,0" }, "three gains", usage },
        { { "--plot", "r.svg", "--plot-curve", "1,0,1.5" }, "three gains", usage },
        { { "--plot", "r.svg", "--plot-curve", "1,0,0", "--phase1", "0.5" }, "--plot-curve sets", usage },
        { { "--plot", "r.svg", "--plot-curve", "1,0,0", "in.wav", "out2.wav" }, "--plot-curve sets", usage },
        { { "--info", "--plot", "r.svg" }, "--info", usage },
        { { "--out-dir", "folder" }, "at least one input", usage },
        { { "--out-dir", "folder", "-" }, "standard input", usage },
        { { "--out-dir", "out.wav", "in.wav" }, "not a folder", processing },
        { { "--out-dir", "", "in.wav" }, "folder name is empty", usage },
        { { "in.wav", "in.flac.unknown" }, ".wav, .flac, .aif, .aiff", usage },
    };

    const auto before = listFolder (folder);
    for (const auto& c : cases)
    {
        std::string described;
        for (const auto& argument : c.arguments)
            described += "'" + argument + "' ";
        SCOPED_TRACE (described);

        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitCode, c.exitCode);
        EXPECT_EQ (result.err.rfind ("glimmerbox-render: error: ", 0), 0u) << result.err;
        EXPECT_EQ (countLines (result.err), 1u) << result.err;
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;

        EXPECT_EQ (readText (file ("out.wav")), keep);
        EXPECT_EQ (readText (file ("in.wav")), inputBytes);
        EXPECT_EQ (listFolder (folder), before);
    }
}

TEST_F (RenderToolTest, RefusesAnOutputItCannotWrite)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";

    writeWav (file ("in.wav"), makeNoise (1, 1000, 0.1f), 48000.0, 16);
    writeText (file ("locked.wav"), "locked\n");
    fs::permissions (file ("locked.wav"), fs::perms::owner_read);
    fs::create_directory (file ("shut"));
    fs::permissions (file ("shut"), fs::perms::owner_read | fs::perms::owner_exec);

    for (const char* output : { "locked.wav", "shut/out.wav" })
    {
        const auto result = run ({ "in.wav", output });
        EXPECT_NE (result.exitCode, 0) << output;
        EXPECT_NE (result.err.find ("permission"), std::string::npos) << result.err;
    }
    EXPECT_EQ (readText (file ("locked.wav")), "locked\n");
    EXPECT_TRUE (fs::is_empty (file ("shut")));
}

// A full disk, made with a file size limit (its signal ignored, so writes fail with EFBIG): the
// error names the system's reason, nothing is written and an existing file stays as it was, by
// either route of writing and for audio as for the figure.
TEST_F (RenderToolTest, AFailedWriteLeavesNoPartialFileAndSaysWhy)
{
    writeWav (file ("in.wav"), makeNoise (2, 48000, 0.1f), 48000.0, 32);
    writeText (file ("out.wav"), "existing output\n");
    writeText (file ("kept.svg"), "existing figure\n");

    struct Case
    {
        std::vector<std::string> arguments;
        const char* limit; // ulimit -f, in KiB
        std::string target;
    };
    const Case cases[] = {
        { { "--force", "--phase3", "1", "in.wav", "out.wav" }, "64", "out.wav" },
        { { "--phase3", "1", "in.wav", "new.wav" }, "64", "new.wav" },
        { { "--phase3", "1", "--plot", "p.svg" }, "8", "p.svg" }, // the figure is about 40 KB
        { { "--phase3", "1", "--plot", "kept.svg" }, "8", "kept.svg" },
    };

    for (const bool namedTemporary : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.target + (namedTemporary ? " through a hidden file" : ""));
            const auto before = listFolder (folder);
            const auto kept = fs::exists (file (c.target)) ? readText (file (c.target)) : std::string();
            const std::string setup =
                std::string (namedTemporary ? "export GLIMMERBOX_RENDER_NAMED_TEMPORARY=1;" : "") +
                "trap '' XFSZ; ulimit -f " + c.limit + ";";
            const auto result = run (c.arguments, setup);

            EXPECT_EQ (result.exitCode, 1);
            EXPECT_EQ (result.err.rfind ("glimmerbox-render: error: cannot write ", 0), 0u) << result.err;
            EXPECT_NE (result.err.find (std::strerror (EFBIG)), std::string::npos) << result.err;
            EXPECT_NE (result.err.find (c.target), std::string::npos) << result.err;
            EXPECT_EQ (countLines (result.err), 1u) << result.err;
            EXPECT_EQ (result.out.find ("Plot:"), std::string::npos) << result.out;
            EXPECT_EQ (listFolder (folder), before);
            if (! kept.empty())
            {
                EXPECT_EQ (readText (file (c.target)), kept);
            }
        }
}

TEST_F (RenderToolTest, KeepsAnExistingOutputUnlessForcedAndWritesThroughSymbolicLinks)
{
    writeWav (file ("in.wav"), makeImpulse (1, 16), 48000.0, 32);
    writeText (file ("target.wav"), "old\n");
    fs::create_symlink ("target.wav", file ("link.wav"));
    fs::permissions (file ("target.wav"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const auto refused = run ({ "--phase3", "1", "in.wav", "link.wav" });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_NE (refused.err.find ("exists; give --force to replace it"), std::string::npos) << refused.err;
    EXPECT_EQ (readText (file ("target.wav")), "old\n");

    runOk ({ "--force", "--phase3", "1", "in.wav", "link.wav" });

    EXPECT_TRUE (fs::is_symlink (file ("link.wav")));
    const auto rendered = readWav (file ("target.wav"));
    ASSERT_EQ (rendered.channels.size(), 1u);
    EXPECT_EQ (rendered.channels[0][0], 3.0f);
    EXPECT_EQ (listFolder (folder), (std::set<std::string>{ "in.wav", "link.wav", "target.wav" }));
    // The replacement keeps the permissions of the file it replaced.
    EXPECT_EQ (fs::status (file ("target.wav")).permissions(),
               fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// The data reaches the disk before the output gets its name, so that a power cut after the tool
// said "done" cannot leave an empty file under that name. Seen through strace, where it may trace.
TEST_F (RenderToolTest, SyncsTheOutputBeforeNamingIt)
{
    if (std::system ("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed or may not trace here";

    writeWav (file ("in.wav"), makeNoise (2, 4800, 0.1f), 48000.0, 24);
    for (const bool namedTemporary : { false, true })
    {
        SCOPED_TRACE (namedTemporary ? "through a hidden file" : "unnamed file");
        const fs::path trace = folder.string() + ".trace";
        // The leak checker of a sanitizer build cannot run under ptrace; this test is about the calls.
        const std::string setup =
            std::string ("export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\";") +
            (namedTemporary ? "export GLIMMERBOX_RENDER_NAMED_TEMPORARY=1;" : "");
        const std::string strace =
            "strace -f -qq -e trace=fsync,fdatasync,linkat,rename,renameat,renameat2 -o " + shellQuote (trace.string());
        fs::remove (file ("out.wav"));
        const auto result = run ({ "--phase3", "1", "in.wav", "out.wav" }, setup, strace);
        EXPECT_EQ (result.exitCode, 0) << result.err;

        const auto log = readText (trace);
        fs::remove (trace);
        const auto naming = log.find (namedTemporary ? "rename" : "linkat");
        ASSERT_NE (naming, std::string::npos) << log;
        EXPECT_NE (log.find ("out.wav", naming), std::string::npos) << log;
        const auto sync = log.find ("fsync(");
        ASSERT_NE (sync, std::string::npos) << log;
        EXPECT_LT (sync, naming) << log;
        EXPECT_EQ (readWav (file ("out.wav")).channels.size(), 2u);
    }
}

TEST_F (RenderToolTest, InfoShowsWhatAHostSees)
{
    const auto info = runOk ({ "--info" });
    for (const char* expected :
         { "Glimmerbox", "OSTRA-AUDIO", "1.0.5", "'Wbrq'", "Effect", "2 in, 2 out", "mono / mono       accepted",
           "stereo / stereo   accepted", "mono / stereo     refused", "stereo / mono     refused",
           "Enable       1.000   1.000  On", "dbPhase3     0.000   0.000  0.00", "Programs: 1" })
        EXPECT_NE (info.find (expected), std::string::npos) << expected << "\n" << info;
}

// Whichever format --plugin names, the tool loads it through that format's host interface: the
// same renders to the bit, mono ones too (the LV2 and CLAP builds' ports are stereo), and state
// files that move between the formats.
TEST_F (RenderToolTest, EveryFormatRendersAndSavesTheSame)
{
    struct Format
    {
        const char* name;
        const char* path;
    };
    const Format formats[] = {
        { "VST2", GLIMMERBOX_PLUGIN_BINARY },
        { "VST3", GLIMMERBOX_VST3_BUNDLE },
        { "LV2", GLIMMERBOX_LV2_BUNDLE },
        { "CLAP", GLIMMERBOX_CLAP_BINARY },
    };

    writeWav (file ("mono.wav"), makeNoise (1, 3000, 0.3f), 44100.0, 24);
    writeWav (file ("stereo.wav"), makeNoise (2, 3000, 0.3f), 48000.0, 32);
    const std::vector<std::string> settings{ "--phase1", "0.3", "--phase2", "0.5", "--phase3", "0.7", "--block", "77" };

    for (const auto& format : formats)
    {
        SCOPED_TRACE (format.name);
        const auto info = runOk ({ "--info", "--plugin", format.path });
        EXPECT_NE (info.find (std::string ("format            ") + format.name), std::string::npos) << info;

        for (const std::string input : { "mono", "stereo" })
        {
            auto arguments = settings;
            for (const std::string& argument : { std::string ("--plugin"), std::string (format.path), input + ".wav",
                                                 input + "-" + format.name + ".wav" })
                arguments.push_back (argument);
            runOk (arguments);
            const auto rendered = readWav (file (input + "-" + format.name + ".wav"));
            EXPECT_EQ (rendered.channels.size(), input == "mono" ? 1u : 2u);
            EXPECT_EQ (readText (file (input + "-" + format.name + ".wav")), readText (file (input + "-VST2.wav")))
                << input;
        }

        runOk ({ "--plugin", format.path, "--phase2", "0.25", "--off", "--save-state",
                 std::string (format.name) + ".chunk" });
        EXPECT_EQ (readText (file (std::string (format.name) + ".chunk")), readText (file ("VST2.chunk")));
    }

    // A state saved by one format renders the same through the others.
    for (const auto& format : formats)
    {
        SCOPED_TRACE (format.name);
        runOk ({ "--plugin", format.path, "--state", "LV2.chunk", "--info" });
        runOk ({ "--plugin", format.path, "--state", "VST3.chunk", "stereo.wav",
                 std::string ("off-") + format.name + ".wav" });
        EXPECT_EQ (readText (file (std::string ("off-") + format.name + ".wav")), readText (file ("stereo.wav")));
    }
}

// As the README's first command leaves it: the bundle copied into ~/.lv2 and named there. Loading
// that folder twice made the LV2 world warn on stderr that it reloads the plug-in.
TEST_F (RenderToolTest, AnLv2BundleInTheUsersFolderLoadsWithoutWarnings)
{
    fs::create_directories (file ("home/.lv2"));
    fs::copy (GLIMMERBOX_LV2_BUNDLE, file ("home/.lv2/Glimmerbox.lv2"), fs::copy_options::recursive);
    const auto bundle = file ("home/.lv2/Glimmerbox.lv2").string();

    const auto result =
        run ({ "--plugin", bundle, "--info" }, "export HOME=" + shellQuote (file ("home").string()) + ";");
    EXPECT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.err, "");
    EXPECT_NE (result.out.find ("format            LV2"), std::string::npos) << result.out;
}

TEST_F (RenderToolTest, HelpPrintsUsage)
{
    const auto help = runOk ({ "--help" });
    EXPECT_EQ (help.rfind ("Usage: glimmerbox-render", 0), 0u);
    EXPECT_TRUE (listFolder (folder).empty());
}

// ---------------------------------------------------------------------------------------------
// --plot: the response figure.

// |T| in dB at `frequency`, from the impulse response (not from the tool's own formula).
double modelDecibels (const std::array<double, 4>& t, double frequency, double sampleRate)
{
    std::complex<double> sum;
    for (std::size_t k = 0; k < t.size(); ++k)
        sum +=
            t[k] * std::polar (1.0, -2.0 * 3.14159265358979323846 * frequency / sampleRate * static_cast<double> (k));
    return 20.0 * std::log10 (std::abs (sum));
}

// The plot area and its axes, as the figure declares them.
struct PlotFrame
{
    double left = 0, top = 0, width = 0, height = 0, minHz = 0, maxHz = 0, minDb = 0, maxDb = 0;

    double xOf (double hz) const { return left + width * std::log (hz / minHz) / std::log (maxHz / minHz); }
    double hzAt (double x) const { return minHz * std::pow (maxHz / minHz, (x - left) / width); }
    double yOf (double db) const { return top + height * (maxDb - std::clamp (db, minDb, maxDb)) / (maxDb - minDb); }
    double dbAt (double y) const { return maxDb - (y - top) / height * (maxDb - minDb); }
};

double number (const juce::XmlElement& e, const char* attribute) { return e.getDoubleAttribute (attribute); }

void collect (const juce::XmlElement& e, std::vector<const juce::XmlElement*>& all)
{
    all.push_back (&e);
    for (const auto* child : e.getChildIterator())
        collect (*child, all);
}

std::vector<const juce::XmlElement*> withClass (const std::vector<const juce::XmlElement*>& all, const char* name)
{
    std::vector<const juce::XmlElement*> found;
    for (const auto* e : all)
        if (juce::StringArray::fromTokens (e->getStringAttribute ("class"), " ", "").contains (name))
            found.push_back (e);
    return found;
}

std::vector<std::pair<double, double>> parsePoints (const juce::String& text)
{
    std::vector<std::pair<double, double>> points;
    for (const auto& pair : juce::StringArray::fromTokens (text, " ", ""))
        points.emplace_back (pair.upToFirstOccurrenceOf (",", false, false).getDoubleValue(),
                             pair.fromFirstOccurrenceOf (",", false, false).getDoubleValue());
    return points;
}

// The line's y at x, between its vertices.
double lineAt (const std::vector<std::pair<double, double>>& points, double x)
{
    for (std::size_t i = 1; i < points.size(); ++i)
        if (x <= points[i].first)
        {
            const auto& [x0, y0] = points[i - 1];
            const auto& [x1, y1] = points[i];
            return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
        }
    return points.back().second;
}

// A plain drawing: only these elements, no scripts, event handlers, links or external fonts.
void expectPlainSvg (const std::vector<const juce::XmlElement*>& all)
{
    const juce::StringArray allowed{ "svg",  "title", "style",    "defs",   "clipPath", "rect",
                                     "line", "text",  "polyline", "circle", "g" };
    for (const auto* e : all)
    {
        if (e->isTextElement())
            continue;
        EXPECT_TRUE (allowed.contains (e->getTagName())) << e->getTagName();
        for (int i = 0; i < e->getNumAttributes(); ++i)
        {
            const auto name = e->getAttributeName (i);
            EXPECT_FALSE (name.startsWithIgnoreCase ("on") || name.containsIgnoreCase ("href")) << name;
        }
        if (e->hasTagName ("style"))
        {
            const auto css = e->getAllSubText();
            EXPECT_FALSE (css.contains ("@import") || css.contains ("url(") || css.contains ("@font-face")) << css;
            for (auto at = css.indexOf ("font-family"); at >= 0; at = css.indexOf (at + 1, "font-family"))
                EXPECT_EQ (css.substring (at).upToFirstOccurrenceOf (";", false, false).trim(),
                           "font-family: sans-serif");
        }
    }
}

TEST_F (RenderToolTest, PlotDrawsTheTransferFunctionAndTheMeasuredResponse)
{
    writeWav (file ("in.wav"), makeNoise (1, 4800, 0.1f), 48000.0, 24);

    struct Curve
    {
        std::array<double, 3> gains; // phase1..3
        bool enabled;
        std::string label;
        std::vector<std::pair<double, double>> anchors; // frequency, dB worked out by hand
    };
    struct Case
    {
        std::vector<std::string> arguments; // besides --plot
        double rate;
        std::vector<Curve> curves;
        std::string title; // part of the figure's title
    };
    const std::string settings = "Enable On, Phase 1 0.300, Phase 2 0.500, Phase 3 0.700";
    const Case cases[] = {
        // T = 2 - j at a quarter of the rate; the default rate is 48 kHz.
        { { "--phase1", "1" },
          48000.0,
          { { { 1, 0, 0 }, true, {}, { { 12000.0, 10.0 * std::log10 (5.0) } } } },
          "Phase 1 1.000, Phase 2 0.000" },
        // The lower bands vanish at Nyquist; a render in the same run still happens.
        { { "--phase2", "1", "--rate", "44100", "in.wav", "out.wav" },
          44100.0,
          { { { 0, 1, 0 }, true, {}, { { 22050.0, 0.0 } } } },
          "Phase 2 1.000" },
        // 1 + 4·P3 at Nyquist.
        { { "--phase3", "1", "--rate", "96000" },
          96000.0,
          { { { 0, 0, 1 }, true, {}, { { 48000.0, 20.0 * std::log10 (5.0) } } } },
          "Phase 3 1.000" },
        { { "--phase3", "1", "--off", "--rate", "8000" },
          8000.0,
          { { { 0, 0, 1 }, false, {}, { { 100.0, 0.0 }, { 4000.0, 0.0 } } } },
          "Enable Off" },
        { { "--phase1", "0.3", "--phase2", "0.5", "--phase3", "0.7" },
          48000.0,
          { { { 0.3, 0.5, 0.7 }, true, {}, { { 10000.0, 11.32 } } } },
          settings },
        { { "--plot-curve", "1,0,0:low <&> \"band\"", "--plot-curve", "0.3,0.5,0.7", "--plot-curve", "0,0,1:high" },
          48000.0,
          { { { 1, 0, 0 }, true, "low <&> \"band\"", {} },
            { { 0.3, 0.5, 0.7 }, true, settings, {} },
            { { 0, 0, 1 }, true, "high", {} } },
          "magnitude response" },
    };

    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        arguments.insert (arguments.begin(), { "--plot", "plot.svg" });
        std::string described;
        for (const auto& argument : arguments)
            described += argument + " ";
        SCOPED_TRACE (described);
        fs::remove (file ("out.wav"));
        const auto out = runOk (arguments);
        EXPECT_NE (out.find ("Plot:"), std::string::npos) << out;
        EXPECT_EQ (fs::exists (file ("out.wav")),
                   std::find (arguments.begin(), arguments.end(), "out.wav") != arguments.end());

        const auto svg = juce::XmlDocument::parse (juce::String::fromUTF8 (readText (file ("plot.svg")).c_str()));
        ASSERT_NE (svg, nullptr) << "not well-formed XML";
        EXPECT_TRUE (svg->hasTagName ("svg"));
        EXPECT_EQ (svg->getStringAttribute ("xmlns"), "http://www.w3.org/2000/svg");
        std::vector<const juce::XmlElement*> all;
        collect (*svg, all);
        expectPlainSvg (all);
        ASSERT_EQ (withClass (all, "background").size(), 1u);

        ASSERT_NE (svg->getChildByName ("title"), nullptr);
        EXPECT_TRUE (svg->getChildByName ("title")->getAllSubText().contains (c.title)) << c.title;
        const auto titles = withClass (all, "title");
        ASSERT_EQ (titles.size(), 1u);
        EXPECT_TRUE (titles[0]->getAllSubText().contains (c.title));

        const auto areas = withClass (all, "plot-area");
        ASSERT_EQ (areas.size(), 1u);
        const auto& area = *areas[0];
        const PlotFrame frame{ number (area, "x"),           number (area, "y"),           number (area, "width"),
                               number (area, "height"),      number (area, "data-min-hz"), number (area, "data-max-hz"),
                               number (area, "data-min-db"), number (area, "data-max-db") };
        EXPECT_EQ (frame.minHz, 20.0);
        EXPECT_NEAR (frame.maxHz, c.rate / 2.0, 0.005);
        EXPECT_LT (frame.minDb, -1.6); // every setting fits: its lowest dip and highest boost
        EXPECT_GT (frame.maxDb, 15.8);

        // The labels a reader sees sit where the axes put their values.
        const auto xTicks = withClass (all, "x-tick");
        EXPECT_GE (xTicks.size(), 6u);
        for (const auto* tick : xTicks)
        {
            const auto text = tick->getAllSubText();
            const double hz = text.getDoubleValue() * (text.endsWith ("k") ? 1000.0 : 1.0);
            EXPECT_EQ (hz, number (*tick, "data-hz")) << text;
            EXPECT_NEAR (number (*tick, "x"), frame.xOf (hz), 0.01) << text;
        }
        const auto yTicks = withClass (all, "y-tick");
        EXPECT_GE (yTicks.size(), 4u);
        for (const auto* tick : yTicks)
        {
            const double db = tick->getAllSubText().getDoubleValue();
            EXPECT_EQ (db, number (*tick, "data-db"));
            EXPECT_NEAR (number (*tick, "y") - 4.0, frame.yOf (db), 0.01);
        }

        const auto curves = withClass (all, "curve");
        ASSERT_EQ (curves.size(), c.curves.size());
        const auto legend = withClass (all, "legend-text");
        ASSERT_EQ (legend.size(), c.curves.size());
        for (std::size_t i = 0; i < curves.size(); ++i)
        {
            const auto& expected = c.curves[i];
            SCOPED_TRACE ("curve " + std::to_string (i));
            if (! expected.label.empty())
            {
                EXPECT_EQ (curves[i]->getStringAttribute ("data-label"), juce::String (expected.label));
                EXPECT_EQ (legend[i]->getAllSubText(), juce::String (expected.label));
            }
            const auto t = expected.enabled ? impulseResponse (expected.gains[0], expected.gains[1], expected.gains[2])
                                            : std::array<double, 4>{ 1.0, 0.0, 0.0, 0.0 };

            // The line: every vertex on the transfer function, to within drawing precision, from
            // 20 Hz to Nyquist.
            const auto* polyline = curves[i]->getChildByName ("polyline");
            ASSERT_NE (polyline, nullptr);
            const auto line = parsePoints (polyline->getStringAttribute ("points"));
            ASSERT_GE (line.size(), 200u);
            EXPECT_NEAR (line.front().first, frame.left, 0.005);
            EXPECT_NEAR (line.back().first, frame.left + frame.width, 0.005);
            for (const auto& [x, y] : line)
                ASSERT_NEAR (y, frame.yOf (modelDecibels (t, frame.hzAt (x), c.rate)), 0.05) << "at x " << x;
            for (const auto& [hz, db] : expected.anchors)
                EXPECT_NEAR (frame.dbAt (lineAt (line, frame.xOf (hz))), db, 0.01) << hz << " Hz";

            // The dots: about 24 measurements spread over the axis, on the line.
            const auto* measured = curves[i]->getChildByName ("g");
            ASSERT_NE (measured, nullptr);
            std::vector<std::pair<double, double>> dots;
            for (const auto* dot : measured->getChildWithTagNameIterator ("circle"))
                dots.emplace_back (frame.hzAt (number (*dot, "cx")), frame.dbAt (number (*dot, "cy")));
            ASSERT_EQ (dots.size(), 24u);
            EXPECT_NEAR (dots.front().first, 20.0, 0.1);
            EXPECT_GT (dots.back().first, 0.45 * c.rate);
            EXPECT_LT (dots.back().first, 0.5 * c.rate);
            for (std::size_t d = 0; d < dots.size(); ++d)
            {
                if (d > 0)
                {
                    EXPECT_GT (dots[d].first / dots[d - 1].first, 1.2);
                }
                EXPECT_NEAR (dots[d].second, modelDecibels (t, dots[d].first, c.rate), 0.02) << dots[d].first << " Hz";
            }
        }
    }
}

TEST_F (RenderToolTest, CommittedResponseFigureIsWhatTheScriptMakes)
{
    const fs::path source = GLIMMERBOX_SOURCE_DIR;
    const auto command = "bash " + shellQuote ((source / "scripts/make-response-plot.sh").string()) + " --tool " +
                         shellQuote (GLIMMERBOX_RENDER_BINARY) + " " + shellQuote (file ("fresh.svg").string()) +
                         " >/dev/null 2>&1 </dev/null";
    ASSERT_EQ (std::system (command.c_str()), 0) << command;

    // Numbers may differ in their last digit when another build of the plug-in rounds a float
    // the other way; everything else must be the same.
    const auto tokens = [] (const std::string& text)
    { return juce::StringArray::fromTokens (juce::String (text), " \n\",=", ""); };
    const auto fresh = tokens (readText (file ("fresh.svg")));
    const auto committed = tokens (readText (source / "docs/response.svg"));
    ASSERT_EQ (fresh.size(), committed.size()) << "docs/response.svg is out of date: run scripts/make-response-plot.sh";
    for (int i = 0; i < fresh.size(); ++i)
    {
        const bool numbers = fresh[i].containsOnly ("-0123456789.") && committed[i].containsOnly ("-0123456789.");
        if (numbers && fresh[i].isNotEmpty() && committed[i].isNotEmpty())
            ASSERT_NEAR (fresh[i].getDoubleValue(), committed[i].getDoubleValue(), 0.011)
                << "docs/response.svg is out of date: run scripts/make-response-plot.sh";
        else
            ASSERT_EQ (fresh[i], committed[i]) << "docs/response.svg is out of date: run scripts/make-response-plot.sh";
    }
}
// ---------------------------------------------------------------------------------------------
// Batch rendering (IN... --out-dir DIR) and the input's tags.

// Writes float samples in the format the extension names, with tags.
void writeAudio (const fs::path& path, const Channels& channels, double sampleRate, int bitsPerSample,
                 const juce::StringPairArray& metadata = {})
{
    fs::remove (path);
    auto stream = std::make_unique<juce::FileOutputStream> (juce::File (path.string()));
    ASSERT_TRUE (stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        FrameworkCompat::createWriterFor (*formatForExtension (path), stream.get(), sampleRate,
                                          static_cast<unsigned int> (channels.size()), bitsPerSample, metadata, 0));
    ASSERT_NE (writer, nullptr) << path;
    stream.release();

    std::vector<const float*> pointers;
    for (const auto& channel : channels)
        pointers.push_back (channel.data());
    pointers.push_back (nullptr);
    ASSERT_TRUE (writer->writeFromFloatArrays (pointers.data(), static_cast<int> (channels.size()),
                                               static_cast<int> (channels[0].size())));
}

juce::StringPairArray readMetadata (const fs::path& path)
{
    std::unique_ptr<juce::AudioFormatReader> reader (
        formatForExtension (path)->createReaderFor (new juce::FileInputStream (juce::File (path.string())), true));
    return reader != nullptr ? reader->metadataValues : juce::StringPairArray();
}

::testing::AssertionResult hasTags (const fs::path& path, const juce::StringPairArray& tags)
{
    const auto found = readMetadata (path);
    for (const auto& key : tags.getAllKeys())
        if (found.getValue (key, "(missing)") != tags[key])
            return ::testing::AssertionFailure()
                   << path.filename() << ": " << key << " is '" << found.getValue (key, "(missing)") << "', expected '"
                   << tags[key] << "'";
    return ::testing::AssertionSuccess();
}

juce::StringPairArray wavTags()
{
    juce::StringPairArray tags;
    tags.set (juce::WavAudioFormat::riffInfoArtist, "The Stand-in Ensemble");
    tags.set (juce::WavAudioFormat::riffInfoTitle, "Take 3");
    tags.set (juce::WavAudioFormat::bwavDescription, "room mic, left");
    tags.set (juce::WavAudioFormat::bwavOriginator, "field recorder");
    return tags;
}

juce::StringPairArray aiffTags()
{
    juce::StringPairArray tags;
    tags.set ("NumCueNotes", "1");
    tags.set ("CueNote0TimeStamp", "0");
    tags.set ("CueNote0Identifier", "1");
    tags.set ("CueNote0Text", "second verse starts here");
    return tags;
}

const std::vector<std::string> batchGains = { "--phase1", "0.3", "--phase2", "0.5", "--phase3", "0.7" };

std::vector<std::string> concat (std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

TEST_F (RenderToolTest, BatchRendersEveryReadableFileAsASingleRenderWould)
{
    // Different rates, channel counts, depths and formats; the unreadable one sits in the middle so
    // that the files after it show the batch goes on.
    writeAudio (file ("a.wav"), makeNoise (2, 30000, 0.3f), 48000.0, 32, wavTags());
    writeText (file ("bad.wav"), "not audio\n");
    writeAudio (file ("b.flac"), makeNoise (1, 20000, 0.3f), 44100.0, 16);
    writeAudio (file ("c.aif"), makeNoise (2, 25000, 0.3f), 96000.0, 24, aiffTags());
    const std::vector<std::string> inputs = { "a.wav", "bad.wav", "b.flac", "c.aif" };

    const auto result = run (concat (concat (batchGains, inputs), { "--out-dir", "out" }));

    EXPECT_EQ (result.exitCode, 1);
    EXPECT_EQ (countLines (result.err), 1u) << result.err;
    EXPECT_EQ (result.err.rfind ("glimmerbox-render: error: bad.wav: ", 0), 0u) << result.err;
    EXPECT_NE (result.err.find ("not an audio file"), std::string::npos) << result.err;
    for (const char* line : { "[1/4] a.wav -> ", "[2/4] bad.wav: failed", "[3/4] b.flac -> ", "[4/4] c.aif -> ",
                              "44100 Hz, mono, 16-bit", "3 of 4 files rendered", "1 failed" })
        EXPECT_NE (result.out.find (line), std::string::npos) << line << "\n" << result.out;
    ASSERT_EQ (listFolder (file ("out")), (std::set<std::string>{ "a.wav", "b.flac", "c.aif" }));

    // Each output is the file a render of that input alone gives, so no filter memory crossed
    // from one file into the next; the tags came along.
    fs::create_directory (file ("single"));
    for (const char* name : { "a.wav", "b.flac", "c.aif" })
    {
        runOk (concat (batchGains, { name, "single/" + std::string (name) }));
        EXPECT_TRUE (readText (file ("out") / name) == readText (file ("single") / name)) << name << " differs";
    }
    EXPECT_TRUE (hasTags (file ("out/a.wav"), wavTags()));
    EXPECT_TRUE (hasTags (file ("out/c.aif"), aiffTags()));
    EXPECT_EQ (readCodes (file ("out/b.flac")).codes.size(), 1u);
}

TEST_F (RenderToolTest, BatchReplacesNothingUnlessForced)
{
    writeWav (file ("a.wav"), makeNoise (2, 4800, 0.2f), 48000.0, 24);
    writeWav (file ("b.wav"), makeNoise (1, 4800, 0.2f), 44100.0, 16);
    fs::create_directory (file ("other"));
    writeWav (file ("other/a.wav"), makeImpulse (1, 100), 48000.0, 16);
    fs::create_directory (file ("out"));
    writeText (file ("out/a.wav"), "keep\n");

    // An existing output is kept, and so is the first of two outputs of the same name, even when
    // --force lets outputs replace older files.
    const auto kept = run (concat (batchGains, { "a.wav", "b.wav", "--out-dir", "out" }));
    EXPECT_EQ (kept.exitCode, 1);
    EXPECT_EQ (countLines (kept.err), 1u) << kept.err;
    EXPECT_NE (kept.err.find ("exists; give --force"), std::string::npos) << kept.err;
    EXPECT_TRUE (readText (file ("out/a.wav")) == "keep\n") << "out/a.wav was replaced";
    EXPECT_EQ (listFolder (file ("out")), (std::set<std::string>{ "a.wav", "b.wav" }));
    const auto firstB = readText (file ("out/b.wav"));
    EXPECT_EQ (readWav (file ("out/b.wav")).sampleRate, 44100.0);

    const auto again = run (concat (batchGains, { "b.wav", "--out-dir", "out" }));
    EXPECT_EQ (again.exitCode, 1);
    EXPECT_TRUE (readText (file ("out/b.wav")) == firstB) << "out/b.wav was replaced";

    const auto forced = run (concat (batchGains, { "--force", "a.wav", "other/a.wav", "--out-dir", "out" }));
    EXPECT_EQ (forced.exitCode, 1);
    EXPECT_EQ (countLines (forced.err), 1u) << forced.err;
    EXPECT_NE (forced.err.find ("same name"), std::string::npos) << forced.err;
    runOk (concat (batchGains, { "a.wav", "single.wav" }));
    EXPECT_TRUE (readText (file ("out/a.wav")) == readText (file ("single.wav")))
        << "out/a.wav is not the render of a.wav";
    EXPECT_EQ (listFolder (file ("out")), (std::set<std::string>{ "a.wav", "b.wav" }));
}

TEST_F (RenderToolTest, KeepsTheInputsTagsInAnOutputOfTheSameFormat)
{
    struct Case
    {
        const char* input;
        const char* output;
        juce::StringPairArray tags;
        bool kept; // tags of one format do not carry into another
    };
    const Case cases[] = {
        { "tags.wav", "out.wav", wavTags(), true },
        { "tags.aif", "out.aiff", aiffTags(), true },
        { "tags.wav", "out.aif", wavTags(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.input) + " -> " + c.output);
        writeAudio (file (c.input), makeNoise (2, 2000, 0.1f), 44100.0, 24, c.tags);
        ASSERT_TRUE (hasTags (file (c.input), c.tags)) << "the test's own file";

        const auto out = runOk ({ "--phase2", "0.5", c.input, c.output });
        EXPECT_EQ (hasTags (file (c.output), c.tags), c.kept);
        EXPECT_EQ (out.find ("tags are not carried") != std::string::npos, ! c.kept) << out;
        EXPECT_EQ (readCodes (file (c.output)).codes.size(), 2u);
    }
}
// ---------------------------------------------------------------------------------------------
// Headers and samples no render should take at face value.

// A WAV header with any sample rate: 16-bit mono samples behind it.
void writeWavWithRate (const fs::path& path, std::uint32_t sampleRate, int numFrames)
{
    const std::string samples (static_cast<std::size_t> (numFrames) * 2, '\0');
    writeText (path, "RIFF" + littleEndian (static_cast<std::uint32_t> (36 + samples.size()), 4) + "WAVEfmt " +
                         littleEndian (16, 4) + littleEndian (1, 2) + littleEndian (1, 2) +
                         littleEndian (sampleRate, 4) + littleEndian (sampleRate * 2, 4) + littleEndian (2, 2) +
                         littleEndian (16, 2) + "data" + littleEndian (static_cast<std::uint32_t> (samples.size()), 4) +
                         samples);
}

TEST_F (RenderToolTest, RefusesSampleRatesThePluginCannotRunAndNamesTheLimits)
{
    struct Case
    {
        std::uint32_t rate;
        bool accepted;
    };
    const Case cases[] = {
        { 1000000000u, false }, { 7999u, false }, { 768001u, false }, { 8000u, true }, { 768000u, true }
    };

    // A CPU time limit turns a render that never ends into a failure rather than a hung test.
    const std::string limit = "ulimit -t 60;";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz");
        writeWavWithRate (file ("in.wav"), c.rate, 1000);
        fs::remove_all (file ("batch"));
        fs::remove (file ("out.wav"));

        for (const auto& arguments : std::vector<std::vector<std::string>>{ { "--phase3", "1", "in.wav", "out.wav" },
                                                                            { "in.wav", "--out-dir", "batch" } })
        {
            const auto result = run (arguments, limit);
            if (c.accepted)
            {
                EXPECT_EQ (result.exitCode, 0) << result.err;
                continue;
            }
            EXPECT_EQ (result.exitCode, 1);
            EXPECT_NE (result.err.find ("8 kHz to 768 kHz"), std::string::npos) << result.err;
            EXPECT_NE (result.err.find (std::to_string (c.rate) + " Hz"), std::string::npos) << result.err;
        }
        EXPECT_EQ (fs::exists (file ("out.wav")), c.accepted);
        EXPECT_EQ (fs::exists (file ("batch/in.wav")), c.accepted);
    }
}

// The "  in  L" .. "  out R" rows of the level table.
std::vector<std::string> levelRows (const std::string& out)
{
    std::vector<std::string> rows;
    std::istringstream lines (out);
    for (std::string line; std::getline (lines, line);)
        if (line.rfind ("  in ", 0) == 0 || line.rfind ("  out", 0) == 0)
            rows.push_back (line);
    return rows;
}

TEST_F (RenderToolTest, CountsNaNAndInfinityAndMeasuresLevelsOverTheFiniteSamples)
{
    auto input = makeNoise (2, 4800, 0.25f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    input[1][100] = nan; // the first, in the right channel
    input[0][2000] = inf;
    input[0][3000] = -inf;
    input[1][4000] = nan;
    writeWav (file ("in.wav"), input, 48000.0, 32);
    ASSERT_TRUE (std::isnan (readWav (file ("in.wav")).channels[1][100])) << "the test's own file";

    const auto out = runOk ({ "--off", "in.wav", "out.wav" });
    EXPECT_NE (out.find ("Warning: 4 input samples are NaN or infinite, the first at frame 100 (0.002 s, right)"),
               std::string::npos)
        << out;
    const auto rows = levelRows (out);
    ASSERT_EQ (rows.size(), 4u) << out;
    for (const auto& row : rows)
    {
        EXPECT_EQ (row.find ("nan"), std::string::npos) << row;
        EXPECT_EQ (row.find ("inf"), std::string::npos) << row;
    }
    // The finite samples' level: noise of 0.25 peaks a little under -12 dBFS.
    EXPECT_NEAR (std::stod (rows[0].substr (16)), -12.04, 0.1) << rows[0];

    // An integer file stores NaN as silence and infinity as full scale.
    const auto integer = runOk ({ "--off", "--no-dither", "--bits", "24", "in.wav", "out24.wav" });
    EXPECT_NE (integer.find ("4 input samples are NaN or infinite"), std::string::npos) << integer;
    const auto codes = readCodes (file ("out24.wav")).codes;
    ASSERT_EQ (codes.size(), 2u);
    EXPECT_EQ (codes[1][100], 0);
    EXPECT_EQ (codes[0][2000], 8388607);
    EXPECT_EQ (codes[0][3000], -8388608);

    // Finite input: no such warning.
    writeWav (file ("clean.wav"), makeNoise (2, 4800, 0.25f), 48000.0, 32);
    const auto clean = runOk ({ "--phase3", "1", "clean.wav", "clean-out.wav" });
    EXPECT_EQ (clean.find ("NaN"), std::string::npos) << clean;
}

// ---------------------------------------------------------------------------------------------
// Pipes, streams and the other habits of sox users.

// Runs a shell command line in the test folder with $TOOL set; returns its exit status.
int runShell (const fs::path& folder, const std::string& commandLine)
{
    const auto command = "cd " + shellQuote (folder.string()) +
                         " && export TOOL=" + shellQuote (GLIMMERBOX_RENDER_BINARY) + " && unset DISPLAY && " +
                         commandLine;
    const int status = std::system (("bash -c " + shellQuote (command)).c_str());
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

TEST_F (RenderToolTest, ReadsStandardInputAndWritesStandardOutputFifosAndDevices)
{
    writeCodes (file ("in24.wav"), 24, { testCodes (16), testCodes (16) });
    writeWav (file ("float.wav"), makeNoise (1, 3001, 0.3f), 44100.0, 32);
    writeAudio (file ("in.flac"), makeNoise (2, 3000, 0.3f), 48000.0, 16);
    const std::string gains = " --phase1 0.3 --phase2 0.5 --phase3 0.7 ";

    for (const std::string input : { "in24.wav", "float.wav", "in.flac" })
    {
        SCOPED_TRACE (input);
        const auto reference = "ref-" + input + ".wav";
        ASSERT_EQ (runShell (folder, "$TOOL" + gains + input + " " + reference + " >/dev/null"), 0);
        const auto expected = readCodes (file (reference));
        ASSERT_FALSE (expected.codes.empty());

        struct Route
        {
            std::string commandLine;
            std::string output;
        };
        const Route routes[] = {
            { "cat " + input + " | $TOOL" + gains + "- - >piped.wav 2>report.txt", "piped.wav" },
            { "$TOOL" + gains + "- - <" + input + " >redirected.wav 2>report.txt", "redirected.wav" },
            { "mkfifo fifo && { cat fifo >fromfifo.wav & } && $TOOL" + gains + input +
                  " fifo >report.txt; status=$?; wait; rm fifo; exit $status",
              "fromfifo.wav" },
        };
        for (const auto& route : routes)
        {
            SCOPED_TRACE (route.commandLine);
            ASSERT_EQ (runShell (folder, route.commandLine), 0) << readText (file ("report.txt"));
            const auto got = readCodes (file (route.output));
            EXPECT_EQ (got.bitsPerSample, expected.bitsPerSample);
            EXPECT_EQ (got.isFloat, expected.isFloat);
            EXPECT_TRUE (got.codes == expected.codes) << "the samples differ from the file render";
            fs::remove (file (route.output));
        }
    }

    // The report goes to standard error when standard output carries the audio.
    ASSERT_EQ (runShell (folder, "$TOOL" + gains + "in24.wav - >audio.wav 2>report.txt"), 0);
    EXPECT_NE (readText (file ("report.txt")).find ("Output:     standard output: WAV"), std::string::npos)
        << readText (file ("report.txt"));
    EXPECT_EQ (readText (file ("audio.wav")).rfind ("RIFF", 0), 0u);

    // /dev/null takes the render; a stream takes WAV only; a terminal gets no audio.
    EXPECT_EQ (runShell (folder, "$TOOL" + gains + "in24.wav /dev/null >report.txt 2>&1"), 0)
        << readText (file ("report.txt"));
    EXPECT_TRUE (fs::is_character_file ("/dev/null"));
    EXPECT_EQ (
        runShell (folder, "mkfifo f.flac && $TOOL in24.wav f.flac 2>report.txt; status=$?; rm f.flac; exit $status"),
        2);
    EXPECT_NE (readText (file ("report.txt")).find ("only WAV"), std::string::npos) << readText (file ("report.txt"));
}

TEST_F (RenderToolTest, QuietPrintsOnlyErrorsAndWarnings)
{
    writeWav (file ("loud.wav"), makeNoise (1, 4800, 0.9f), 48000.0, 32);
    writeWav (file ("in.wav"), makeNoise (1, 4800, 0.1f), 48000.0, 32);

    for (const char* quiet : { "-q", "--quiet" })
    {
        SCOPED_TRACE (quiet);
        fs::remove_all (file ("batch"));
        fs::remove (file ("out.wav"));
        const auto plain = run ({ quiet, "--phase3", "0.5", "in.wav", "out.wav", "--plot", "p.svg" });
        EXPECT_EQ (plain.exitCode, 0);
        EXPECT_EQ (plain.out, "");
        EXPECT_EQ (plain.err, "");
        EXPECT_TRUE (fs::exists (file ("out.wav")) && fs::exists (file ("p.svg")));
        fs::remove (file ("p.svg"));

        const auto warned = run ({ quiet, "--force", "--phase3", "1", "--bits", "16", "loud.wav", "out.wav" });
        EXPECT_EQ (warned.exitCode, 0);
        EXPECT_EQ (warned.out, "");
        EXPECT_EQ (warned.err.rfind ("glimmerbox-render: warning: ", 0), 0u) << warned.err;
        EXPECT_NE (warned.err.find ("clipped in the 16-bit file"), std::string::npos) << warned.err;

        const auto failed = run ({ quiet, "missing.wav", "out2.wav" });
        EXPECT_EQ (failed.exitCode, 1);
        EXPECT_EQ (failed.out, "");
        EXPECT_NE (failed.err.find ("missing.wav"), std::string::npos);
    }
}

// Each line of a batch reaches a pipe when it is printed, not when the tool exits.
TEST_F (RenderToolTest, BatchLinesReachAPipeAsTheyHappen)
{
    writeWav (file ("a.wav"), makeNoise (1, 100, 0.1f), 48000.0, 16);
    // Long enough in blocks of one frame that the tool is still at it when the first line is read.
    writeCodes (file ("b.wav"), 8, { std::vector<std::int32_t> (48000 * 600, 0) });

    int pipeEnds[2];
    ASSERT_EQ (pipe (pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        const int null = open ("/dev/null", O_RDWR);
        dup2 (null, 0);
        dup2 (pipeEnds[1], 1);
        dup2 (null, 2);
        close (pipeEnds[0]);
        if (chdir (folder.c_str()) != 0)
            _exit (126);
        unsetenv ("DISPLAY");
        execl (GLIMMERBOX_RENDER_BINARY, GLIMMERBOX_RENDER_BINARY, "--block", "1", "a.wav", "b.wav", "--out-dir", "out",
               static_cast<char*> (nullptr));
        _exit (127);
    }
    close (pipeEnds[1]);
    fcntl (pipeEnds[0], F_SETFL, O_NONBLOCK);

    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (received.find ("[1/2] a.wav -> ") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    {
        char buffer[4096];
        const auto got = read (pipeEnds[0], buffer, sizeof (buffer));
        if (got > 0)
            received.append (buffer, static_cast<std::size_t> (got));
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    // The second file is still being rendered: its output has no name yet, and the summary that
    // ends the batch has not come.
    const bool secondDone = fs::exists (file ("out/b.wav"));
    int status = 0;
    kill (child, SIGKILL);
    waitpid (child, &status, 0);
    close (pipeEnds[0]);

    EXPECT_NE (received.find ("[1/2] a.wav -> "), std::string::npos) << received;
    EXPECT_FALSE (secondDone) << "the first line arrived only when the batch was done";
    EXPECT_EQ (received.find ("Batch:"), std::string::npos) << received;
}

TEST_F (RenderToolTest, DithersOnlyWhenTheDepthIsReduced)
{
    // Quiet noise, where the rounding error is most of the signal's last bits.
    const auto noise = makeNoise (2, 20000, 0.001f);
    writeWav (file ("float.wav"), noise, 48000.0, 32);
    const auto floats = readWav (file ("float.wav")).channels;
    writeWav (file ("in24.wav"), noise, 48000.0, 24);
    const auto from24 = readCodes (file ("in24.wav")).codes;

    struct Case
    {
        std::string input;
        std::vector<std::string> options;
        bool dithered;
    };
    const Case cases[] = {
        { "float.wav", {}, true },
        { "in24.wav", {}, true },
        { "float.wav", { "--no-dither" }, false },
        { "in24.wav", { "--no-dither" }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input + (c.options.empty() ? "" : " " + c.options[0]));
        auto arguments = c.options;
        arguments.insert (arguments.end(), { "--force", "--off", "--bits", "16", c.input, "out16.wav" });
        const auto out = runOk (arguments);
        EXPECT_EQ (out.find ("Dither:     TPDF") != std::string::npos, c.dithered) << out;

        const auto written = readCodes (file ("out16.wav")).codes;
        ASSERT_EQ (written.size(), 2u);
        std::size_t moved = 0;
        for (std::size_t channel = 0; channel < 2; ++channel)
            for (std::size_t i = 0; i < written[channel].size(); ++i)
            {
                // The exact value in 16-bit steps, and plain rounding of it.
                const double exact = c.input == "float.wav" ? static_cast<double> (floats[channel][i]) * 32768.0
                                                            : static_cast<double> (from24[channel][i]) / 256.0;
                const double error = written[channel][i] - exact;
                ASSERT_LT (std::abs (error), c.dithered ? 1.5 : 0.5 + 1e-9) << "frame " << i;
                moved += std::equal_to<>() (written[channel][i], std::nearbyint (exact)) ? 0u : 1u;
            }
        if (c.dithered)
        {
            // TPDF noise moves about a third of the samples off plain rounding, and is the same on
            // every run.
            EXPECT_GT (moved, written[0].size() / 5);
            const auto first = readText (file ("out16.wav"));
            runOk (arguments);
            EXPECT_TRUE (readText (file ("out16.wav")) == first) << "the dither changed from one run to the next";
        }
        else
        {
            EXPECT_EQ (moved, 0u);
        }
    }
}

// A FLAC file's Vorbis comments, added with libFLAC (the framework writes none).
void addFlacTags (const fs::path& path, const std::vector<std::string>& entries)
{
    auto* chain = FLAC__metadata_chain_new();
    ASSERT_TRUE (FLAC__metadata_chain_read (chain, path.c_str()));
    auto* tags = FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT);
    for (const auto& text : entries)
    {
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        entry.length = static_cast<FLAC__uint32> (text.size());
        entry.entry = reinterpret_cast<FLAC__byte*> (const_cast<char*> (text.c_str()));
        ASSERT_TRUE (FLAC__metadata_object_vorbiscomment_append_comment (tags, entry, true));
    }
    auto* iterator = FLAC__metadata_iterator_new();
    FLAC__metadata_iterator_init (iterator, chain);
    ASSERT_TRUE (FLAC__metadata_iterator_insert_block_after (iterator, tags));
    ASSERT_TRUE (FLAC__metadata_chain_write (chain, true, false));
    FLAC__metadata_iterator_delete (iterator);
    FLAC__metadata_chain_delete (chain);
}

TEST_F (RenderToolTest, NamesTheFlacTagsItCannotCarry)
{
    writeAudio (file ("tagged.flac"), makeNoise (2, 3000, 0.2f), 44100.0, 16);
    addFlacTags (file ("tagged.flac"), { "ARTIST=The Stand-in Ensemble", "TITLE=Take 3", "artist=Second Name" });
    writeAudio (file ("plain.flac"), makeNoise (2, 3000, 0.2f), 44100.0, 16);

    for (const char* output : { "out.flac", "out.wav" })
    {
        SCOPED_TRACE (output);
        const auto out = runOk ({ "--phase2", "0.5", "tagged.flac", output });
        const auto note = out.find ("Note:       the input's tags are not carried into ");
        ASSERT_NE (note, std::string::npos) << out;
        const auto line = out.substr (note, out.find ('\n', note) - note);
        EXPECT_NE (line.find ("ARTIST, TITLE"), std::string::npos) << line;
    }
    const auto batch = runOk ({ "--phase2", "0.5", "tagged.flac", "--out-dir", "batch" });
    EXPECT_NE (batch.find ("tags not carried: ARTIST, TITLE"), std::string::npos) << batch;

    const auto plain = runOk ({ "--phase2", "0.5", "plain.flac", "plain-out.flac" });
    EXPECT_EQ (plain.find ("tags"), std::string::npos) << plain;
}

TEST_F (RenderToolTest, PlotTakesTheRenderedFilesRateKeepsCurvesApartAndLabelsNyquist)
{
    writeWav (file ("in.wav"), makeNoise (1, 4800, 0.1f), 44100.0, 24);
    const auto out = runOk ({ "--phase3", "1", "--plot", "p.svg", "in.wav", "out.wav" });
    EXPECT_NE (out.find ("curve at 44100 Hz"), std::string::npos) << out;

    const auto svg = juce::XmlDocument::parse (juce::String::fromUTF8 (readText (file ("p.svg")).c_str()));
    ASSERT_NE (svg, nullptr);
    std::vector<const juce::XmlElement*> all;
    collect (*svg, all);
    ASSERT_EQ (withClass (all, "plot-area").size(), 1u);
    EXPECT_EQ (withClass (all, "plot-area")[0]->getDoubleAttribute ("data-max-hz"), 22050.0);
    const auto nyquist = withClass (all, "nyquist");
    ASSERT_EQ (nyquist.size(), 1u);
    EXPECT_EQ (nyquist[0]->getAllSubText(), "Nyquist 22.05 kHz");
    EXPECT_EQ (nyquist[0]->getDoubleAttribute ("data-hz"), 22050.0);

    // Twelve curves, twelve colours, in the lines and in the legend.
    std::vector<std::string> arguments{ "--plot", "many.svg" };
    for (int i = 0; i < 12; ++i)
        arguments.insert (arguments.end(), { "--plot-curve", "0,0," + std::to_string (i / 12.0).substr (0, 5) });
    runOk (arguments);
    const auto many = juce::XmlDocument::parse (juce::String::fromUTF8 (readText (file ("many.svg")).c_str()));
    ASSERT_NE (many, nullptr);
    std::vector<const juce::XmlElement*> elements;
    collect (*many, elements);
    std::set<juce::String> colours;
    for (const auto* curve : withClass (elements, "curve"))
        colours.insert (curve->getStringAttribute ("stroke"));
    EXPECT_EQ (colours.size(), 12u);
}

// The tool installed under a prefix looks only in installed places: no path of the build tree is
// compiled into it.
TEST_F (RenderToolTest, AnInstalledCopyLooksOnlyInInstalledPlaces)
{
    const auto binary = readText (GLIMMERBOX_RENDER_BINARY);
    const std::string built = GLIMMERBOX_PLUGIN_BINARY;
    EXPECT_EQ (binary.find (built), std::string::npos) << "the binary holds " << built;
    EXPECT_EQ (binary.find (fs::path (built).parent_path().parent_path().string()), std::string::npos)
        << "the binary holds the build tree's artefacts folder";

    fs::create_directories (file ("prefix/bin"));
    fs::create_directories (file ("home"));
    fs::copy_file (GLIMMERBOX_RENDER_BINARY, file ("prefix/bin/glimmerbox-render"));
    const auto command = "cd " + shellQuote (folder.string()) + " && HOME=" + shellQuote (file ("home").string()) +
                         " prefix/bin/glimmerbox-render --info >info.txt 2>&1";
    const int status = std::system (command.c_str());
    EXPECT_NE (WIFEXITED (status) ? WEXITSTATUS (status) : -1, 0);
    const auto info = readText (file ("info.txt"));
    EXPECT_NE (info.find ("no plug-in found"), std::string::npos) << info;
    EXPECT_NE (info.find ((file ("prefix") / "lib/vst/Glimmerbox.so").string()), std::string::npos) << info;
    EXPECT_EQ (info.find (built), std::string::npos) << info;

    // Beside the plug-in installed with it, it renders.
    fs::create_directories (file ("prefix/lib/vst"));
    fs::copy_file (built, file ("prefix/lib/vst/Glimmerbox.so"));
    EXPECT_EQ (std::system (command.c_str()), 0) << readText (file ("info.txt"));
}

TEST_F (RenderToolTest, HelpNamesEveryFormatAndTheExitStatuses)
{
    const auto help = runOk ({ "--help" });
    EXPECT_NE (help.find ("Glimmerbox plug-in (VST2, VST3, LV2 or CLAP)"), std::string::npos) << help;
    EXPECT_EQ (help.find ("VST2 plug-in"), std::string::npos) << help;
    for (const char* text :
         { "--test-signal OUT", "--force", "--no-dither", "-q, --quiet", "1 a processing error", "2 a usage error" })
        EXPECT_NE (help.find (text), std::string::npos) << text;
}
} // namespace
