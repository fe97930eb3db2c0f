/*
 * Round-trips three UPS notices, figures, identity and power-off failure, through their builders
 * and decoders, then feeds the decoders cut, overlong and damaged bytes. The decoders write into
 * an object the caller passes in, so the failing cases fill it beforehand and check that a refused
 * notice leaves it as it was. A separate table settles which changes between two sets of figures
 * count as visible in a window.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/ServiceDatagram.h"
#include "link/UpsNotices.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives every figure a value, among them fractions and a temperature below zero, so that a lost
// sign or decimal shows in the round trip. None has more than one decimal, and the test compares
// them for exact equality.
UpsFigures Full() {
    UpsFigures f;
    f.chargePercent = 73.5;
    f.runtimeSec = 1260;
    f.loadPercent = 31;
    f.inputVoltage = 229.4;
    f.outputVoltage = 230;
    f.batteryVoltage = 13.6;
    f.temperatureC = -4.5;
    f.Set(UpsWord::OnBattery, true);
    f.Set(UpsWord::ReplaceBattery, true);
    return f;
}

struct FiguresCase {
    const char* name;
    UpsFigures figures;
};

// A charge of 0 is a figure and must not come back as "not given".
UpsFigures OnlyZeroCharge() {
    UpsFigures f;
    f.chargePercent = 0.0;
    return f;
}

UpsFigures EveryWord() {
    UpsFigures f;
    f.words = kAllUpsWords;
    return f;
}

class FiguresRoundTrip : public testing::TestWithParam<FiguresCase> {};

TEST_P(FiguresRoundTrip, DecodesWhatWasBuilt) {
    const Bytes bytes = BuildFiguresNotice(GetParam().figures);
    ASSERT_EQ(bytes.size(), kFiguresNoticeSize);
    EXPECT_EQ(ServiceDatagram(bytes).code(), SVC_UPS_FIGURES);
    // The length leaves out the first 8 bytes: 36 + 8 makes 44 in all, which is why a notice cut
    // to 43 is refused further down.
    EXPECT_EQ(ServiceDatagram(bytes).length(), 36);
    // Starts blank, so a figure that the notice doesn't carry must come back empty to compare
    // equal.
    UpsFigures read;
    ASSERT_EQ(DecodeFiguresNotice(bytes, read), UpsNoticeError::None);
    EXPECT_EQ(read, GetParam().figures);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(UpsNotices, FiguresRoundTrip, testing::Values(
    FiguresCase{"NothingGiven",   UpsFigures{}},
    FiguresCase{"ZeroIsNotNone",  OnlyZeroCharge()},
    FiguresCase{"EveryFigure",    Full()},
    FiguresCase{"EveryWord",      EveryWord()}),
    [](const auto& i) { return std::string(i.param.name); });
// clang-format on

TEST(UpsNotices, FigureNotGivenStaysEmptyWhateverItsBytesSay) {
    Bytes bytes = BuildFiguresNotice(UpsFigures{});
    WriteInt32LE(bytes.data() + 16, 730);  // a charge, but its bit is clear
    UpsFigures read;
    ASSERT_EQ(DecodeFiguresNotice(bytes, read), UpsNoticeError::None);
    EXPECT_FALSE(read.chargePercent);
}

TEST(UpsNotices, FiguresKeepTheIdentityTheyWereGiven) {
    // Model and name aren't part of a figures notice. The object already shown is decoded into
    // again and again, so the decoder must change the figures and keep these two.
    UpsFigures shown;
    shown.model = "Test UPS 1500";
    shown.name = "ups1";
    ASSERT_EQ(DecodeFiguresNotice(BuildFiguresNotice(Full()), shown), UpsNoticeError::None);
    EXPECT_EQ(shown.model, "Test UPS 1500");
    EXPECT_EQ(shown.name, "ups1");
    EXPECT_EQ(shown.runtimeSec, 1260);
}

struct ShortCase {
    const char* name;
    std::size_t size;
    // The code is checked before the size: no bytes at all give WrongCode, while 4 bytes hold a
    // valid code and give Truncated.
    UpsNoticeError error;
};
class FiguresCut : public testing::TestWithParam<ShortCase> {};

TEST_P(FiguresCut, ShortDatagramLeavesTheFiguresAlone) {
    Bytes bytes = BuildFiguresNotice(Full());
    bytes.resize(GetParam().size);
    UpsFigures read = Full();
    // Differs from the 1260 in the notice. If the decoder stored figures as it read them and only
    // then met the cut, this 7 would be gone.
    read.runtimeSec = 7;
    EXPECT_EQ(DecodeFiguresNotice(bytes, read), GetParam().error);
    EXPECT_EQ(read.runtimeSec, 7);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(UpsNotices, FiguresCut, testing::Values(
    ShortCase{"Empty",         0,  UpsNoticeError::WrongCode},
    ShortCase{"CodeOnly",      4,  UpsNoticeError::Truncated},
    ShortCase{"LastFigureCut", 43, UpsNoticeError::Truncated}),
    [](const auto& i) { return std::string(i.param.name); });
// clang-format on

TEST(UpsNotices, LongerFiguresNoticeIsReadToItsKnownEnd) {
    Bytes bytes = BuildFiguresNotice(Full());
    // Only bytes are added, and the length field still says 36. What lies behind the known figures
    // is ignored, so a longer notice can still be read.
    bytes.resize(80, 0xEE);
    UpsFigures read;
    EXPECT_EQ(DecodeFiguresNotice(bytes, read), UpsNoticeError::None);
    EXPECT_EQ(read.loadPercent, 31);
}

TEST(UpsNotices, IdentityRoundTrip) {
    const UpsIdentity identity{UpsSource::Nut, "ups1", "127.0.0.1:3493", "Pylon Labs",
                               "Test UPS 1500"};
    const Bytes bytes = BuildIdentityNotice(identity);
    EXPECT_EQ(ServiceDatagram(bytes).length(), static_cast<std::int32_t>(bytes.size() - 8));
    UpsIdentity read;
    ASSERT_EQ(DecodeIdentityNotice(bytes, read), UpsNoticeError::None);
    EXPECT_EQ(read, identity);
}

TEST(UpsNotices, IdentityTextCutOnACharacterBoundary) {
    UpsIdentity identity;
    // A text's length is one byte, so 255 bytes is the most it can hold. Cutting there would keep
    // the first half of the two-byte character, so the builder goes back to 254.
    identity.model = std::string(254, 'a') + "\xC3\xA9";  // 256 bytes, "é" across byte 255
    UpsIdentity read;
    ASSERT_EQ(DecodeIdentityNotice(BuildIdentityNotice(identity), read), UpsNoticeError::None);
    EXPECT_EQ(read.model, std::string(254, 'a'));
}

struct IdentityBadCase {
    const char* name;
    Bytes bytes;
    UpsNoticeError error;
};

// Puts the code and a zeroed rest of the header before the tail. The tail is one source byte, then
// four texts, each a length byte and its characters: {1, 5, 'u', 'p', 's'} promises five
// characters and has three, so it is Truncated.
Bytes IdentityBytes(std::vector<std::uint8_t> tail) {
    Bytes bytes(8, 0);
    WriteInt32LE(bytes.data(), SVC_UPS_IDENTITY);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

class IdentityBad : public testing::TestWithParam<IdentityBadCase> {};

TEST_P(IdentityBad, IsRefusedAndChangesNothing) {
    // Filled in beforehand so that a name stored before the fault was found would replace "kept".
    UpsIdentity read{UpsSource::UPower, "kept", "", "", ""};
    EXPECT_EQ(DecodeIdentityNotice(GetParam().bytes, read), GetParam().error);
    EXPECT_EQ(read.name, "kept");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(UpsNotices, IdentityBad, testing::Values(
    IdentityBadCase{"NoSource",        IdentityBytes({}),                          UpsNoticeError::Truncated},
    IdentityBadCase{"NoTexts",         IdentityBytes({1}),                         UpsNoticeError::Truncated},
    IdentityBadCase{"LengthPastEnd",   IdentityBytes({1, 5, 'u', 'p', 's'}),       UpsNoticeError::Truncated},
    IdentityBadCase{"ThreeTextsOnly",  IdentityBytes({1, 1, 'a', 0, 0}),           UpsNoticeError::Truncated},
    IdentityBadCase{"UnknownSource",   IdentityBytes({9, 0, 0, 0, 0}),             UpsNoticeError::UnknownSource},
    IdentityBadCase{"ControlInText",   IdentityBytes({1, 2, 'a', '\n', 0, 0, 0}),  UpsNoticeError::DamagedText},
    IdentityBadCase{"FiguresCode",     BuildFiguresNotice(UpsFigures{}),           UpsNoticeError::WrongCode}),
    [](const auto& i) { return std::string(i.param.name); });
// clang-format on

struct ShownCase {
    const char* name;
    UpsFigures before, after;
    bool differ;
};

UpsFigures Charge(double c) {
    UpsFigures f;
    f.chargePercent = c;
    return f;
}
UpsFigures Runtime(int s) {
    UpsFigures f;
    f.runtimeSec = s;
    return f;
}
UpsFigures Input(double v) {
    UpsFigures f;
    f.inputVoltage = v;
    return f;
}
// Sets the given words and leaves every figure empty, so a difference can come from the words
// alone.
UpsFigures Words(std::initializer_list<UpsWord> words) {
    UpsFigures f;
    for (UpsWord w : words) {
        f.Set(w, true);
    }
    return f;
}

class ShownFigures : public testing::TestWithParam<ShownCase> {};

// Charge counts in whole percents cut down, not rounded: 73.1 and 73.9 both show 73. Runtime
// counts in whole minutes: 1260 and 1319 seconds are both 21, while 1259 is 20. A figure that
// appears or goes away counts as a change; input voltage alone doesn't.
TEST_P(ShownFigures, DifferOnlyWhereAWindowShowsIt) {
    EXPECT_EQ(ShownFiguresDiffer(GetParam().before, GetParam().after), GetParam().differ);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(UpsNotices, ShownFigures, testing::Values(
    ShownCase{"ChargeWithinAPercent",   Charge(73.1),   Charge(73.9),   false},
    ShownCase{"ChargeNextPercent",      Charge(73.9),   Charge(74.0),   true},
    ShownCase{"ChargeGoesAway",         Charge(73),     UpsFigures{},   true},
    ShownCase{"ChargeZeroIsAFigure",    UpsFigures{},   Charge(0),      true},
    ShownCase{"RuntimeWithinAMinute",   Runtime(1260),  Runtime(1319),  false},
    ShownCase{"RuntimeNextMinute",      Runtime(1260),  Runtime(1259),  true},
    ShownCase{"InputVoltageAlone",      Input(229),     Input(231),     false},
    ShownCase{"OverloadBegins",         Words({UpsWord::Online}),
                                        Words({UpsWord::Online, UpsWord::Overload}), true}),
    [](const auto& i) { return std::string(i.param.name); });
// clang-format on

}  // namespace

namespace {

// The tail is four bytes of retry seconds, lowest byte first, then a length byte and the text. The
// length field in the header stays 0 even in the rows that decode, so the decoder goes by the
// bytes present.
Bytes FailureBytes(std::vector<std::uint8_t> tail) {
    Bytes bytes(8, 0);
    WriteInt32LE(bytes.data(), SVC_POWER_OFF_FAILED);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

struct FailureCase {
    const char* name;
    Bytes bytes;
    UpsNoticeError error;
    // What a negative retry turns into is seen here: four bytes of 0xFF are -1 and must be read as
    // 0, the same as no further try.
    PowerOffFailure read;  // when it decodes
};

class FailureNotice : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureNotice, DecodesOnlyAWholeNotice) {
    // Neither value occurs in a row that decodes, so a successful decode must replace both, and a
    // failed one must leave both.
    PowerOffFailure read{7, "kept"};
    EXPECT_EQ(DecodePowerOffFailedNotice(GetParam().bytes, read), GetParam().error);
    const PowerOffFailure kept{7, "kept"};
    EXPECT_EQ(read, GetParam().error == UpsNoticeError::None ? GetParam().read : kept);
}

const std::string kWhy = "Shutdown failed: logind refused: Access denied";

// clang-format off
INSTANTIATE_TEST_SUITE_P(UpsNotices, FailureNotice, testing::Values(
    FailureCase{"Built",            BuildPowerOffFailedNotice({30, kWhy}),  UpsNoticeError::None, {30, kWhy}},
    FailureCase{"NotAgain",         BuildPowerOffFailedNotice({0, "x"}),    UpsNoticeError::None, {0, "x"}},
    FailureCase{"NegativeIsNotAgain", FailureBytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 'x'}), UpsNoticeError::None, {0, "x"}},
    FailureCase{"LaterBytesIgnored", FailureBytes({30, 0, 0, 0, 1, 'x', 9, 9}), UpsNoticeError::None, {30, "x"}},
    FailureCase{"NoRetry",          FailureBytes({30, 0}),                  UpsNoticeError::Truncated, {}},
    FailureCase{"NoText",           FailureBytes({30, 0, 0, 0}),            UpsNoticeError::Truncated, {}},
    FailureCase{"TextPastEnd",      FailureBytes({30, 0, 0, 0, 3, 'a'}),    UpsNoticeError::Truncated, {}},
    FailureCase{"ControlInText",    FailureBytes({30, 0, 0, 0, 2, 'a', 0x1B}), UpsNoticeError::DamagedText, {}},
    FailureCase{"IdentityCode",     BuildIdentityNotice(UpsIdentity{}),     UpsNoticeError::WrongCode, {}}),
    [](const auto& i) { return std::string(i.param.name); });
// clang-format on

}  // namespace
