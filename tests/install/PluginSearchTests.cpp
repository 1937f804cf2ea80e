// Where glimmerbox-render looks for the plug-in when no --plugin is given: the user's ~/.vst copy,
// then the copy installed beside the tool (PREFIX/bin -> PREFIX/lib/vst), then the build tree's.

#include "CommandError.h"
#include "PluginSearch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using namespace glimmerbox::render;

constexpr const char* installedFromBinDir = "../lib/vst/Glimmerbox.so";

// A scratch folder holding a home, an installed prefix and a build tree.
class FakeInstall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("glimmerbox-search-" + std::to_string (getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all (root);
        fs::create_directories (root / "home");
        touch (tool());
    }

    void TearDown() override { fs::remove_all (root); }

    static void touch (const fs::path& file)
    {
        fs::create_directories (file.parent_path());
        std::ofstream (file) << "plug-in";
    }

    fs::path userCopy() const { return root / "home/.vst/Glimmerbox.so"; }
    fs::path systemCopy() const { return root / "prefix/lib/vst/Glimmerbox.so"; }
    fs::path buildCopy() const { return root / "build/Glimmerbox_artefacts/Release/VST/libGlimmerbox.so"; }
    fs::path tool() const { return root / "prefix/bin/glimmerbox-render"; }

    PluginSearchPlaces places() const
    {
        return { (root / "home").string(), tool().string(), installedFromBinDir, buildCopy().string() };
    }

    fs::path root;
};

TEST_F (FakeInstall, OrderIsUserThenInstalledBesideTheToolThenBuildTree)
{
    const std::vector<std::string> expected{ userCopy().string(), systemCopy().string(), buildCopy().string() };
    EXPECT_EQ (pluginSearchOrder (places()), expected);
}

TEST_F (FakeInstall, UnknownPlacesAreLeftOut)
{
    auto noHome = places();
    noHome.home.clear();
    EXPECT_EQ (pluginSearchOrder (noHome), (std::vector<std::string>{ systemCopy().string(), buildCopy().string() }));

    auto noExecutable = places();
    noExecutable.executable.clear();
    EXPECT_EQ (pluginSearchOrder (noExecutable),
               (std::vector<std::string>{ userCopy().string(), buildCopy().string() }));
}

// Which copies exist, and which one is loaded.
TEST_F (FakeInstall, FirstCopyThatExistsIsLoaded)
{
    enum Copy
    {
        user = 1,
        installed = 2,
        built = 4
    };
    struct Case
    {
        int present;
        std::optional<Copy> loaded;
    };
    const Case cases[] = {
        { user | installed | built, user },
        { installed | built, installed },
        { user | built, user },
        { built, built },
        { installed, installed },
        { 0, std::nullopt },
    };

    for (const auto& c : cases)
    {
        fs::remove_all (root / "home/.vst");
        fs::remove_all (root / "prefix/lib");
        fs::remove_all (root / "build");
        if (c.present & user)
            touch (userCopy());
        if (c.present & installed)
            touch (systemCopy());
        if (c.present & built)
            touch (buildCopy());

        std::optional<std::string> expected;
        if (c.loaded == user)
            expected = userCopy().string();
        else if (c.loaded == installed)
            expected = systemCopy().string();
        else if (c.loaded == built)
            expected = buildCopy().string();

        EXPECT_EQ (firstExistingPlugin (pluginSearchOrder (places())), expected) << "copies present: " << c.present;
    }
}

// A folder or a dangling link where the user's copy should be is no plug-in: the search goes on.
// A link to a real file is what `ln -s` into ~/.vst gives, and counts.
TEST_F (FakeInstall, UserCopyMustBeAFileOrALinkToOne)
{
    touch (systemCopy());
    fs::create_directories (root / "home/.vst");

    fs::create_directory (userCopy());
    EXPECT_EQ (firstExistingPlugin (pluginSearchOrder (places())), systemCopy().string()) << "a folder";
    fs::remove (userCopy());

    fs::create_symlink (root / "nowhere.so", userCopy());
    EXPECT_EQ (firstExistingPlugin (pluginSearchOrder (places())), systemCopy().string()) << "a dangling link";
    fs::remove (userCopy());

    touch (root / "elsewhere/Glimmerbox.so");
    fs::create_symlink (root / "elsewhere/Glimmerbox.so", userCopy());
    EXPECT_EQ (firstExistingPlugin (pluginSearchOrder (places())), userCopy().string()) << "a link to a file";
}

// The real process: $HOME is read, and a tool outside any PREFIX/bin (this test binary) falls
// through to the plug-in built with it.
TEST_F (FakeInstall, ThisProcessReadsHomeAndFallsBackToTheBuildTree)
{
    const char* savedHome = std::getenv ("HOME");
    const std::string restoreHome = savedHome != nullptr ? savedHome : "";

    setenv ("HOME", (root / "home").c_str(), 1);
    const auto places = currentPluginSearchPlaces();
    EXPECT_EQ (places.home, (root / "home").string());
    EXPECT_EQ (places.executable, fs::canonical ("/proc/self/exe").string());
    EXPECT_EQ (findDefaultPlugin(), GLIMMERBOX_BUILT_PLUGIN);

    touch (userCopy());
    EXPECT_EQ (findDefaultPlugin(), userCopy().string());

    if (savedHome != nullptr)
        setenv ("HOME", restoreHome.c_str(), 1);
    else
        unsetenv ("HOME");
}

// The build tree's plug-in is named in a note beside a built tool; an installed tool has none.
TEST_F (FakeInstall, OnlyABuiltToolFallsBackToTheBuildTree)
{
    EXPECT_EQ (buildTreePluginOf (tool().string()), "");

    std::ofstream (tool().string() + buildTreeNoteSuffix) << buildCopy().string() << "\n";
    EXPECT_EQ (buildTreePluginOf (tool().string()), buildCopy().string());
}

TEST_F (FakeInstall, NothingFoundIsAnErrorNamingEveryPlaceTried)
{
    try
    {
        findPlugin (places());
        FAIL() << "no copy exists, yet a plug-in was found";
    }
    catch (const CommandError& e)
    {
        const std::string message = e.what();
        for (const auto& place : { userCopy(), systemCopy(), buildCopy() })
            EXPECT_NE (message.find (place.string()), std::string::npos) << message;
        EXPECT_NE (message.find ("--plugin"), std::string::npos) << message;
    }
}
} // namespace
