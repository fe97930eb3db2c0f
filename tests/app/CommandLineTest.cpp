// The command-line switches, the skin choice and whether there is a session
// bus, without any window.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/SessionBus.h"
#include "app/SkinChoice.h"
#include "platform/NamedEvent.h"
#include "tests/support/TempDir.h"

namespace {

struct SwitchCase {
    // Becomes the suffix of the test's name, so it has to be unique in its table and made of
    // letters and digits.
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

// Matching is by case and by whole argument, and the count matters too: "-q" followed by "x" is no
// switch, although "-q" alone is one.
TEST_P(SwitchTest, OnlyASingleExactArgumentIsASwitch) {
    std::vector<const char*> argv{"pylonwatch"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    // Ends the array with a null pointer, as main's argv does. The count passed on leaves it out:
    // {"-q", "x"} makes four entries here and an argc of 3.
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
    // Has to stay declared before m_env, whose initialiser reads its path; members are built in
    // this order and destroyed in reverse.
    pwtest::TempDir m_runtime;
    pwtest::ScopedEnv m_env{"XDG_RUNTIME_DIR", m_runtime.str()};
};

// Both events stay held by this test, so each switch finds a live holder. The zero wait keeps the
// test from sleeping through the 3 or 4.5 seconds.
TEST_F(RunSwitchTest, SetsTheEventOfALiveHolder) {
    auto quit = NamedEvent::Create(kQuitEventName);
    auto service = NamedEvent::Create(kServiceCloseEventName);
    ASSERT_TRUE(quit && service);
    EXPECT_EQ(RunSwitch(CommandSwitch::CloseService, std::chrono::milliseconds(0)), 0);
    EXPECT_TRUE(service->IsSet());
    // Has to come before the second RunSwitch, which sets this event; it shows that the close
    // switch left it alone.
    EXPECT_FALSE(quit->IsSet());
    EXPECT_EQ(RunSwitch(CommandSwitch::QuitMonitor, std::chrono::milliseconds(0)), 0);
    EXPECT_TRUE(quit->IsSet());
}

TEST_F(RunSwitchTest, WithoutHolderSetsNothingAndEndsNormally) {
    EXPECT_EQ(RunSwitch(CommandSwitch::QuitMonitor, std::chrono::milliseconds(0)), 0);
    // A holder that comes later starts unset.
    auto quit = NamedEvent::Create(kQuitEventName);
    ASSERT_TRUE(quit);
    // Would fail if the switch had created the event itself and left it set for the next holder to
    // find.
    EXPECT_FALSE(quit->IsSet());
}

TEST_F(RunSwitchTest, UnsafeRuntimeDirectoryIsRefused) {
    const auto dir = m_runtime.path() / "pylonwatch";
    // The directory exists before RunSwitch needs it, with read and enter rights for group and
    // others. The mode is set by a separate chmod because the umask would narrow one given at
    // creation.
    std::filesystem::create_directory(dir);
    ::chmod(dir.c_str(), 0755);
    testing::internal::CaptureStderr();
    // A refused directory gives 1, unlike a missing holder, which gives 0.
    EXPECT_EQ(RunSwitch(CommandSwitch::QuitMonitor, std::chrono::milliseconds(0)), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("runtime directory"), std::string::npos);
}

struct SkinCase {
    const char* name;
    bool hasScreen;
    int depth;
    double logicalDpi;
    Skin expected;
    int templateId;
};
// clang-format off
const SkinCase kSkinCases[] = {
    {"TrueColour96Dpi",      true,  24,  96.0, Skin::Normal,     166},
    {"TrueColour72Dpi",      true,  24,  72.0, Skin::Normal,     166},
    {"TrueColour97Dpi",      true,  24,  97.0, Skin::LargeFonts, 254},
    {"TrueColour120Dpi",     true,  24, 120.0, Skin::LargeFonts, 254},
    {"SixteenBits96Dpi",     true,  16,  96.0, Skin::Normal,     166},
    {"EightBits",            true,   8,  96.0, Skin::LowColour,  225},
    {"EightBits120Dpi",      true,   8, 120.0, Skin::LowColour,  225},
    {"NoScreen",             false, 32,  96.0, Skin::LowColour,  225},
};
// clang-format on

class SkinChoiceTest : public ::testing::TestWithParam<SkinCase> {};

// Colour depth outranks DPI: 8 bits at 120 DPI still gives LowColour with template 225. With more
// colours, 96 DPI is the last Normal value and 97 already gives LargeFonts. Having no screen
// counts as low colour even when the depth says 32.
TEST_P(SkinChoiceTest, DepthThenLogicalDpiPickTheSkin) {
    const SkinCase& c = GetParam();
    const Skin skin =
        ChooseSkin(IsLowColourDisplay(c.hasScreen, c.depth), UsesLargeFonts(c.logicalDpi));
    EXPECT_EQ(skin, c.expected);
    EXPECT_EQ(SkinTemplateId(skin), c.templateId);
}

INSTANTIATE_TEST_SUITE_P(Displays, SkinChoiceTest, ::testing::ValuesIn(kSkinCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Names match exactly, so a capital letter, another spelling or an empty string yields nullopt and
// overrides nothing.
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

// The runtime directory of a case: with a listening socket named "bus", with
// a plain file of that name, or with nothing.
enum class BusFile { Socket, PlainFile, None };

struct SessionBusCase {
    const char* name;
    const char* address;  // nullptr: unset
    // When false, the function gets a null pointer for the directory, although the temporary
    // directory still exists.
    bool runtimeDirectorySet;
    BusFile busFile;
    bool expected;
};
// clang-format off
const SessionBusCase kSessionBusCases[] = {
    {"AddressAlone",            "unix:path=/run/user/1000/bus", false, BusFile::None,      true},
    {"AddressEvenWithoutSocket", "unix:path=/nowhere",          true,  BusFile::None,      true},
    {"SocketInRuntimeDirectory", nullptr,                       true,  BusFile::Socket,    true},
    {"EmptyAddressThenSocket",  "",                             true,  BusFile::Socket,    true},
    {"PlainFileIsNoBus",        nullptr,                        true,  BusFile::PlainFile, false},
    {"NothingInRuntimeDirectory", nullptr,                      true,  BusFile::None,      false},
    {"EmptyAddressNoDirectory", "",                             false, BusFile::None,      false},
    {"NeitherSet",              nullptr,                        false, BusFile::None,      false},
};
// clang-format on

class SessionBusTest : public ::testing::TestWithParam<SessionBusCase> {};

// A non-empty address is enough by itself, even if its socket doesn't exist. An empty one counts
// as unset, and then the runtime directory must hold a real socket named "bus"; a plain file there
// doesn't count.
TEST_P(SessionBusTest, AnAddressOrTheRuntimeSocketIsABus) {
    const SessionBusCase& c = GetParam();
    pwtest::TempDir runtime;
    const std::string busPath = runtime.str() + "/bus";
    int listener = -1;
    if (c.busFile == BusFile::Socket) {
        listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The strict comparison leaves room for the terminating zero. std::string::copy doesn't
        // write one; it comes from the zero-initialised address.
        ASSERT_LT(busPath.size(), sizeof address.sun_path);
        busPath.copy(address.sun_path, busPath.size());
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
    } else if (c.busFile == BusFile::PlainFile) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the check.
        std::ofstream(busPath) << "not a socket";
    }
    // The path pointer stays valid during the call, since even a temporary string would live until
    // the end of the full expression.
    EXPECT_EQ(HasSessionBus(c.address, c.runtimeDirectorySet ? runtime.str().c_str() : nullptr),
              c.expected);
    // Closed only after the check, so the socket is still listening while HasSessionBus looks at
    // it; -1 means this case opened none.
    if (listener >= 0) {
        ::close(listener);
    }
}

INSTANTIATE_TEST_SUITE_P(Environments, SessionBusTest, ::testing::ValuesIn(kSessionBusCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SessionBusTest, TheStandInAddressLeadsNowhere) {
    // libdbus must fail on it at once: a socket path that cannot exist.
    const std::string address = kNoSessionBusAddress;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It must stop the test on failure, because substr below throws if the address is shorter than
    // the prefix.
    ASSERT_EQ(address.rfind("unix:path=", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(address.substr(std::string("unix:path=").size())));
}

}  // namespace
