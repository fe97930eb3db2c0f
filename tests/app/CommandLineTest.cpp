// The command-line switches and the skin choice, without any window.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/SkinChoice.h"
#include "platform/NamedEvent.h"
#include "tests/support/TempDir.h"

namespace {

struct SwitchCase {
    const char* name;
    std::vector<const char*> args;  // after the program's name
    CommandSwitch expected;
};
// clang-format off
const SwitchCase kSwitches[] = {
    {"QuitExactly",       {"-q"},       CommandSwitch::QuitMonitor},
    {"CloseExactly",      {"-c"},       CommandSwitch::CloseService},
    {"NoArgument",        {},           CommandSwitch::None},
    {"UpperCaseQ",        {"-Q"},       CommandSwitch::None},
    {"UpperCaseC",        {"-C"},       CommandSwitch::None},
    {"TrailingBlank",     {"-q "},      CommandSwitch::None},
    {"LeadingBlank",      {" -q"},      CommandSwitch::None},
    {"SlashForHyphen",    {"/q"},       CommandSwitch::None},
    {"FurtherText",       {"-qx"},      CommandSwitch::None},
    {"SecondArgument",    {"-q", "x"},  CommandSwitch::None},
    {"SwitchTwice",       {"-c", "-c"}, CommandSwitch::None},
    {"Empty",             {""},         CommandSwitch::None},
};
// clang-format on

class SwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchTest, OnlyASingleExactArgumentIsASwitch) {
    std::vector<const char*> argv{"pylonwatch"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    argv.push_back(nullptr);
    EXPECT_EQ(ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data()),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, SwitchTest, ::testing::ValuesIn(kSwitches),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SwitchWaitTest, QuitWaitsLongerThanClose) {
    EXPECT_EQ(SwitchWait(CommandSwitch::QuitMonitor), std::chrono::milliseconds(4500));
    EXPECT_EQ(SwitchWait(CommandSwitch::CloseService), std::chrono::milliseconds(3000));
}

class RunSwitchTest : public ::testing::Test {
protected:
    pwtest::TempDir m_runtime;
    pwtest::ScopedEnv m_env{"XDG_RUNTIME_DIR", m_runtime.str()};
};

TEST_F(RunSwitchTest, SetsTheEventOfALiveHolder) {
    auto quit = NamedEvent::Create(kQuitEventName);
    auto service = NamedEvent::Create(kServiceCloseEventName);
    ASSERT_TRUE(quit && service);
    EXPECT_EQ(RunSwitch(CommandSwitch::CloseService, std::chrono::milliseconds(0)), 0);
    EXPECT_TRUE(service->IsSet());
    EXPECT_FALSE(quit->IsSet());
    EXPECT_EQ(RunSwitch(CommandSwitch::QuitMonitor, std::chrono::milliseconds(0)), 0);
    EXPECT_TRUE(quit->IsSet());
}

TEST_F(RunSwitchTest, WithoutHolderSetsNothingAndEndsNormally) {
    EXPECT_EQ(RunSwitch(CommandSwitch::QuitMonitor, std::chrono::milliseconds(0)), 0);
    // A holder that comes later starts unset.
    auto quit = NamedEvent::Create(kQuitEventName);
    ASSERT_TRUE(quit);
    EXPECT_FALSE(quit->IsSet());
}

TEST_F(RunSwitchTest, UnsafeRuntimeDirectoryIsRefused) {
    const auto dir = m_runtime.path() / "pylonwatch";
    std::filesystem::create_directory(dir);
    ::chmod(dir.c_str(), 0755);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunSwitch(CommandSwitch::QuitMonitor, std::chrono::milliseconds(0)), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("runtime directory"), std::string::npos);
}

struct SkinCase {
    const char* name;
    bool hasScreen;
    int depth;
    int fontHeight;
    Skin expected;
    int templateId;
};
// clang-format off
const SkinCase kSkinCases[] = {
    {"TrueColourSmallFont",  true,  24, 16, Skin::Normal,     166},
    {"TrueColourLargeFont",  true,  24, 17, Skin::LargeFonts, 254},
    {"SixteenBitsSmallFont", true,  16, 13, Skin::Normal,     166},
    {"EightBits",            true,   8, 13, Skin::LowColour,  225},
    {"EightBitsLargeFont",   true,   8, 20, Skin::LowColour,  225},
    {"NoScreen",             false, 32, 13, Skin::LowColour,  225},
};
// clang-format on

class SkinChoiceTest : public ::testing::TestWithParam<SkinCase> {};

TEST_P(SkinChoiceTest, DepthThenFontHeightPickTheSkin) {
    const SkinCase& c = GetParam();
    const Skin skin =
        ChooseSkin(IsLowColourDisplay(c.hasScreen, c.depth), UsesLargeFonts(c.fontHeight));
    EXPECT_EQ(skin, c.expected);
    EXPECT_EQ(SkinTemplateId(skin), c.templateId);
}

INSTANTIATE_TEST_SUITE_P(Displays, SkinChoiceTest, ::testing::ValuesIn(kSkinCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SkinNameTest, OnlyTheThreeNamesOverride) {
    EXPECT_EQ(SkinFromName("normal"), Skin::Normal);
    EXPECT_EQ(SkinFromName("large-fonts"), Skin::LargeFonts);
    EXPECT_EQ(SkinFromName("low-colour"), Skin::LowColour);
    EXPECT_EQ(SkinFromName("Normal"), std::nullopt);
    EXPECT_EQ(SkinFromName("low-color"), std::nullopt);
    EXPECT_EQ(SkinFromName(""), std::nullopt);
    EXPECT_EQ(SkinBackgroundId(Skin::Normal), 12006);
    EXPECT_EQ(SkinBackgroundId(Skin::LargeFonts), 242);
    EXPECT_EQ(SkinBackgroundId(Skin::LowColour), 228);
}

}  // namespace
