/*
 * Checks the decoder and the encoder of the session-end report against each other and against
 * hand-built datagrams. Table cases go through the decoder one by one: short input, a foreign
 * code, numbers out of range, and an outcome and manager that are each known but don't belong
 * together. The last test runs the other way, encoding reports, looking at the raw bytes and
 * decoding them again.
 */
#include "link/SessionEndReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Allocates at least 16 bytes so that the three writes, the last at offset 12 to 15, stay inside
// the vector, and only then cuts to the size asked for. With size 15 the manager loses its last
// byte, which is the case just below the shortest report that decodes.
std::vector<std::uint8_t> Bytes(std::int32_t code, std::int32_t outcome, std::int32_t manager,
                                std::size_t size = REQUEST_SIZE) {
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(size, 16), 0);
    WriteInt32LE(bytes.data(), code);
    WriteInt32LE(bytes.data() + 8, outcome);
    WriteInt32LE(bytes.data() + 12, manager);
    bytes.resize(size);
    return bytes;
}

struct DecodeCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    SessionEndError error;
    // Left at its default in the failing cases, where the test doesn't look at it.
    SessionEndReport report;
};

using O = SessionEndOutcome;
using M = SessionManagerKind;
using E = SessionEndError;

// clang-format off
const DecodeCase kCases[] = {
    {"AskedGnome",         Bytes(SVC_SESSION_END, 0, 1),     E::None,            {O::Asked, M::Gnome}},
    {"AskedKde",           Bytes(SVC_SESSION_END, 0, 2),     E::None,            {O::Asked, M::Kde}},
    {"RefusedXfce",        Bytes(SVC_SESSION_END, 2, 3),     E::None,            {O::Refused, M::Xfce}},
    {"NoSessionManager",   Bytes(SVC_SESSION_END, 1, 0),     E::None,            {O::NoSessionManager, M::None}},
    {"ExactlySixteen",     Bytes(SVC_SESSION_END, 0, 1, 16), E::None,            {O::Asked, M::Gnome}},
    {"FifteenIsShort",     Bytes(SVC_SESSION_END, 0, 1, 15), E::Short,           {}},
    {"Empty",              {},                               E::Short,           {}},
    {"OtherCode",          Bytes(SVC_MONITOR_OPEN, 0, 1),    E::WrongCode,       {}},
    {"OutcomeTooLarge",    Bytes(SVC_SESSION_END, 3, 1),     E::UnknownOutcome,  {}},
    {"OutcomeNegative",    Bytes(SVC_SESSION_END, -1, 1),    E::UnknownOutcome,  {}},
    {"ManagerTooLarge",    Bytes(SVC_SESSION_END, 0, 4),     E::UnknownManager,  {}},
    {"AskedWithoutManager",Bytes(SVC_SESSION_END, 0, 0),     E::ManagerMismatch, {}},
    {"NoneWithManager",    Bytes(SVC_SESSION_END, 1, 2),     E::ManagerMismatch, {}},
};
// clang-format on

class SessionEndDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(SessionEndDecodeTest, DecodesOrSaysWhatIsWrong) {
    const SessionEndDecoded decoded = DecodeSessionEndReport(GetParam().bytes);
    EXPECT_EQ(decoded.error, GetParam().error);
    if (decoded.ok()) {
        EXPECT_EQ(decoded.report, GetParam().report);
    }
}

INSTANTIATE_TEST_SUITE_P(Reports, SessionEndDecodeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SessionEndReport, EncodesARequestTheDecoderReadsBack) {
    for (const SessionEndReport report :
         {SessionEndReport{O::Asked, M::Kde}, SessionEndReport{O::NoSessionManager, M::None},
          SessionEndReport{O::Refused, M::Gnome}}) {
        const RequestBytes bytes = EncodeSessionEndReport(report);
        EXPECT_EQ(ReadInt32LE(bytes.data()), SVC_SESSION_END);
        // Bytes 4 to 7 and all from 16 on must be zero: code, outcome and manager are the only
        // content.
        EXPECT_EQ(ReadInt32LE(bytes.data() + 4), 0);
        for (std::size_t i = 16; i < bytes.size(); ++i) {
            ASSERT_EQ(bytes[i], 0) << i;
        }
        const SessionEndDecoded decoded = DecodeSessionEndReport(bytes);
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(decoded.report, report);
    }
}

}  // namespace
