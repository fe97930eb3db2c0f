// The NUT client on its own, against servers that misbehave in the ways a
// real upsd cannot be made to: it never blocks, gives up in time, and says
// "disconnected" once, whatever the server does.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "service/source/nut/NutSession.h"
#include "tests/service/FakeNutServer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Short timings let every failure show within a fraction of a second, well inside RunUntil's 5 s.
// The reply timeout is also part of an expected text: 300 ms is what the table below looks for as
// "no reply within 0.3 s", so the two change together.
NutSession::Options Quick() {
    NutSession::Options options;
    options.poll = 100ms;
    options.connectTimeout = 300ms;
    options.replyTimeout = 300ms;
    return options;
}

// Runs the session's part of a poll loop until done() or the limit (a
// guard against hangs). Each poll waits at most until the session's next
// wake-up, so no step blocks.
// The session's clock runs `shift` ahead of the real one.
void RunUntil(NutSession& session, const std::function<bool()>& done,
              std::chrono::milliseconds limit = 5s, Clock::duration shift = {}) {
    // The limit counts real time, without the shift, so a session whose clock runs 61 s ahead
    // still gets its full 5 s.
    const auto end = Clock::now() + limit;
    while (!done() && Clock::now() < end) {
        // Built anew each round, since the session's descriptors may change from one step to the
        // next. HandlePoll must get the same vector that poll() filled in.
        std::vector<pollfd> fds;
        session.AddPollFds(fds);
        // The upper bound, even when the session plans nothing: done() may wait for something no
        // descriptor of the session reports, such as the fake server's count of accepted
        // connections.
        auto wait = 20ms;
        if (const auto next = session.NextWakeup()) {
            // The wake-up is on the session's clock, so the shift comes off: with a shift of 61 s,
            // one planned 61.005 s from now is 5 ms away. Rounding up keeps a remainder of 0.4 ms
            // from becoming 0 and spinning. A wake-up already past is clamped to 0, because a
            // negative timeout would make poll() wait without end.
            wait = std::clamp(
                std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now() - shift), 0ms,
                20ms);
        }
        ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
        session.HandlePoll(fds, Clock::now() + shift);
        session.Advance(Clock::now() + shift);
    }
}

// A port on 127.0.0.1 where nothing listens.
std::uint16_t ClosedPort() {
    // The port stays 0 in the bind, so the kernel picks a free one, and getsockname reads it back.
    // As listen() is never called and the socket is closed, a connect to that port is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    // Goes in as the room in the address and comes back as the length used, so it must be set
    // before the call.
    socklen_t size = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    ::close(fd);
    return ntohs(at.sin_port);
}

// The waits between attempts, as the session plans them. Times are the
// test's own; only the failures are real.
std::vector<std::chrono::seconds> RetryWaits(NutSession& session, int attempts) {
    // Planned time starts at the clock's epoch and moves only by jumps to the next wake-up. The
    // seven waits of the first test, 108 s in all, therefore cost almost no real time.
    Clock::time_point t{};
    session.Start(t);
    std::vector<std::chrono::seconds> waits;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Real time, per attempt: the refusal or the garbage comes through a real socket.
        const auto end = Clock::now() + 2s;
        // Until the failure is seen: then the next wake-up is the retry.
        while (session.NextWakeup() == std::nullopt || *session.NextWakeup() < t + 1s) {
            // While an attempt is under way, its wake-up is a timeout of Quick()'s, 300 ms after t
            // at most, or there is none. The shortest retry wait is 1 s, so a wake-up at t + 1 s
            // or later can only be the retry.
            std::vector<pollfd> fds;
            session.AddPollFds(fds);
            ::poll(fds.data(), fds.size(), 20);
            // Time stands still at t here and Advance is not called, so the attempt has to fail by
            // what the socket reports, not by a timeout.
            session.HandlePoll(fds, t);
            if (Clock::now() > end) {
                ADD_FAILURE() << "no failure seen";
                return waits;
            }
        }
        const Clock::time_point next = *session.NextWakeup();
        // The cast cuts off fractions: a wait of 1.9 s would count as 1 s.
        waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(next - t));
        t = next;
        // Starts the next attempt at the moment it is due. After the last wait this begins one
        // more, whose outcome nobody looks at.
        session.Advance(t);
    }
    return waits;
}

TEST(NutSession, RetriesAfter1_2_5_10_30_30Seconds) {
    std::vector<std::string> log;
    NutSession session({"", "127.0.0.1", ClosedPort()}, Quick(),
                       [&](const std::string& line) { log.push_back(line); });
    EXPECT_EQ(RetryWaits(session, 7),
              (std::vector<std::chrono::seconds>{1s, 2s, 5s, 10s, 30s, 30s, 30s}));
    // Seven failed attempts, one change: a session that never got through reports the loss once
    // and does not repeat it at each retry.
    EXPECT_EQ(session.TakeChanges(), std::vector<UpsChange>{UpsChange::Disconnected});
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log[0].find("Connection refused"), std::string::npos) << log[0];
    EXPECT_EQ(log.size(), 1u) << "a refusal that repeats is logged once";
}

TEST(NutSession, AServerThatAnswersOnceThenTalksGarbageStillBacksOff) {
    // A whole list each time, then garbage for the status: never a whole poll.
    FakeNutServer server(
        FakeNutServer::Says("BEGIN LIST UPS\nUPS ups1 \"x\"\nEND LIST UPS\nGARBAGE\n"));
    NutSession session({"", "127.0.0.1", server.port()}, Quick(), {});
    // If an accepted connection or a valid list were enough to reset the waits, this would be 1 s
    // five times.
    EXPECT_EQ(RetryWaits(session, 5), (std::vector<std::chrono::seconds>{1s, 2s, 5s, 10s, 30s}));
}

struct Misbehaviour {
    const char* name;
    // A maker of the behaviour, called in the test's body, so each case builds its own only when
    // it runs.
    std::function<FakeNutServer::Behaviour()> behaviour;
    // Looked for anywhere in the joined log lines, so a part of a line is enough.
    const char* logged;
    // The complete sequence, in order, up to the first Disconnected.
    std::vector<UpsChange> changes;
};

class NutSessionMisbehavingServer : public testing::TestWithParam<Misbehaviour> {};

TEST_P(NutSessionMisbehavingServer, GivesUpAndSaysSo) {
    FakeNutServer server(GetParam().behaviour());
    std::vector<std::string> log;
    NutSession session({"", "127.0.0.1", server.port()}, Quick(),
                       [&](const std::string& line) { log.push_back(line); });
    session.Start(Clock::now());
    std::vector<UpsChange> changes;
    // TakeChanges hands over what is new, so the condition itself collects the changes. Stopping
    // at the first Disconnected keeps the retry, 1 s later, out of the comparison.
    RunUntil(session, [&] {
        for (UpsChange c : session.TakeChanges()) {
            changes.push_back(c);
        }
        return !changes.empty() && changes.back() == UpsChange::Disconnected;
    });
    EXPECT_EQ(changes, GetParam().changes);
    std::string all;
    for (const std::string& line : log) {
        all += line + "\n";
    }
    EXPECT_NE(all.find(GetParam().logged), std::string::npos) << all;
    EXPECT_FALSE(session.IsOpen());
}

const std::vector<UpsChange> kOnlyDown{UpsChange::Disconnected};
// One whole valid line counts as connected, not the whole list: "BEGIN LIST UPS" with its newline
// is enough, while "BEGIN LIST U" without one leaves only the Disconnected.
const std::vector<UpsChange> kUpThenDown{UpsChange::Connected, UpsChange::Disconnected};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Servers, NutSessionMisbehavingServer, testing::Values(
    Misbehaviour{"NeverAnswers", [] { return FakeNutServer::Silent(); },
                 "no reply within 0.3 s", kOnlyDown},
    Misbehaviour{"HalfALine", [] { return FakeNutServer::Says("BEGIN LIST U"); },
                 "no reply within 0.3 s", kOnlyDown},
    Misbehaviour{"Garbage", [] { return FakeNutServer::Says("HTTP/1.1 400 Bad Request\r\n\r\n"); },
                 "not a NUT reply: \"HTTP/1.1 400 Bad Request\"", kOnlyDown},
    Misbehaviour{"BinaryGarbage", [] { return FakeNutServer::Says(std::string("\x01\xff\"\n", 4)); },
                 "not a NUT reply", kOnlyDown},
    Misbehaviour{"VeryLongLine", [] { return FakeNutServer::EndlessLine(); },
                 "longer than 8192 bytes", kOnlyDown},
    Misbehaviour{"ClosesInTheMiddleOfAList",
                 [] { return FakeNutServer::SaysAndCloses("BEGIN LIST UPS\nUPS ups1 \"x\"\n"); },
                 "upsd closed the connection", kUpThenDown},
    Misbehaviour{"ClosesInTheMiddleOfALine",
                 [] { return FakeNutServer::SaysAndCloses("BEGIN LIST UPS\nUPS up"); },
                 "in the middle of a line", kUpThenDown},
    Misbehaviour{"ListsNothingThenStaysSilent",
                 [] { return FakeNutServer::Says("BEGIN LIST UPS\nEND LIST UPS\n"); },
                 "lists no UPS", std::vector<UpsChange>{UpsChange::Connected, UpsChange::UpsLost,
                                                       UpsChange::Disconnected}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(NutSession, LooksUpAHostNameWithoutWaitingForIt) {
    FakeNutServer server(FakeNutServer::Says("BEGIN LIST UPS\nUPS u1 \"\"\nEND LIST UPS\n"));
    NutSession session({"", "localhost", server.port()}, Quick(), nullptr);
    session.Start(Clock::now());
    // Start has returned and no step of the loop has run yet, so the address may only turn up
    // during RunUntil.
    EXPECT_FALSE(session.Address().has_value()) << "the name was looked up in the loop";
    RunUntil(session, [&] { return session.Address().has_value() && server.accepted() > 0; });
    EXPECT_EQ(session.Address(), (std::array<std::uint8_t, 4>{127, 0, 0, 1}));
}

}  // namespace

namespace {

// Reads one request line from the fake server's side.
std::string ReadRequest(int fd) {
    // Read byte by byte, so that nothing after the newline is taken from the next request. The
    // newline is dropped, and a closed connection returns what has come so far.
    std::string line;
    char c = 0;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

TEST(NutSession, WhatTheServerSaysNeverReshapesARequestOrALogLine) {
    std::string asked;
    FakeNutServer server([&](int fd) {
        ReadRequest(fd);
        // The first two names hold a space and a quote, which would break up a request line. The
        // session must pass over them and ask for the third.
        const std::string list =
            "BEGIN LIST UPS\nUPS \"two words\" \"\"\nUPS \"q\\\"uote\" \"\"\nUPS good \"\"\n"
            "END LIST UPS\n";
        ::send(fd, list.data(), list.size(), MSG_NOSIGNAL);
        // Stored before the status goes out, and the test reads it only after a complete poll,
        // which needs that status.
        asked = ReadRequest(fd);
        const std::string status =
            "BEGIN LIST VAR good\nVAR good ups.status \"OL\x1b[2J\"\n"
            "VAR good ups.model \"Evil\x1b[2J\"\nEND LIST VAR good\n";
        ::send(fd, status.data(), status.size(), MSG_NOSIGNAL);
        FakeNutServer::Linger(fd);
    });
    std::vector<std::string> log;
    NutSession session({"", "127.0.0.1", server.port()}, Quick(),
                       [&](const std::string& line) { log.push_back(line); });
    session.Start(Clock::now());
    RunUntil(session, [&] { return session.Polls() > 0; });
    EXPECT_EQ(asked, "LIST VAR good");
    // The escape byte alone becomes one "?", and the printable rest of the sequence stays.
    EXPECT_EQ(session.Figures().model, "Evil?[2J");
    std::string all;
    for (const std::string& line : log) {
        all += line + "\n";
    }
    EXPECT_NE(all.find("good@127.0.0.1: status OL?[2J"), std::string::npos) << all;
    EXPECT_EQ(all.find('\x1b'), std::string::npos);
}

}  // namespace

namespace {

// A server that answers like upsd for ups1, its status given by the test,
// and writes down every request line.
struct ListeningServer {
    // Guards heard and status, which the server's side and the test both use.
    std::mutex mutex;
    std::vector<std::string> heard;
    std::string status = "OL";
    // Declared last on purpose: its behaviour uses the members above, so they must exist before it
    // starts and outlive it.
    FakeNutServer server{[this](int fd) {
        // TCP keeps no line borders. After "LIST VAR ups1\nGET" the first line is answered and
        // "GET" waits here for its rest.
        std::string pending;
        char chunk[512];
        for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
            pending.append(chunk, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                std::string reply;
                {
                    // Held for the record and the reply's status together, and released before the
                    // send, so a slow send never holds up Heard().
                    std::lock_guard lock(mutex);
                    heard.push_back(line);
                    reply = line == "LIST VAR ups1"
                                ? "BEGIN LIST VAR ups1\nVAR ups1 battery.charge \"73\"\n"
                                  "VAR ups1 ups.status \"" + status + "\"\nEND LIST VAR ups1\n"
                            : line == "GET VAR ups1 ups.status"
                                ? "VAR ups1 ups.status \"" + status + "\"\n"
                                : "ERR UNKNOWN-COMMAND\n";
                }
                ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
    }};
    std::vector<std::string> Heard() {
        std::lock_guard lock(mutex);
        return heard;
    }
};

// Without a window the figures are still read once a minute, so that the
// history has them while the UPS stays on line.
TEST(NutSession, WithoutAWindowTheFiguresAreStillReadOnceAMinute) {
    ListeningServer fake;
    NutSession::Options options = Quick();
    options.figuresEveryPoll = false;
    NutSession session({"ups1", "127.0.0.1", fake.server.port()}, options, nullptr);
    session.Start(Clock::now());
    RunUntil(session, [&] { return session.Polls() >= 3; });
    std::vector<std::string> heard = fake.Heard();
    ASSERT_GE(heard.size(), 3U);
    EXPECT_EQ(heard.back(), "GET VAR ups1 ups.status") << "within the minute, the status alone";
    const std::uint64_t polls = session.Polls();
    // The jump of 61 s makes the next poll due at once and the figures more than a minute old,
    // without waiting for it.
    RunUntil(session, [&] { return session.Polls() >= polls + 1; }, 5s, 61s);
    heard = fake.Heard();
    const std::size_t lists = static_cast<std::size_t>(
        std::count(heard.begin(), heard.end(), std::string("LIST VAR ups1")));
    EXPECT_EQ(lists, 2U) << "the first poll's list and the one a minute later";
}

TEST(NutSession, WithoutAWindowASteadyUpsIsAskedForItsStatusAlone) {
    ListeningServer fake;
    NutSession::Options options = Quick();
    options.figuresEveryPoll = false;
    NutSession session({"ups1", "127.0.0.1", fake.server.port()}, options, nullptr);
    session.Start(Clock::now());
    RunUntil(session, [&] { return session.Polls() >= 4; });
    std::vector<std::string> heard = fake.Heard();
    ASSERT_GE(heard.size(), 4U);
    EXPECT_EQ(heard[0], "LIST VAR ups1") << "a new connection reads the figures";
    EXPECT_EQ(heard[1], "GET VAR ups1 ups.status");
    // Only the list carries the charge, so this also shows that the status-only polls since then
    // have not wiped the figures.
    EXPECT_EQ(session.Figures().chargePercent, 73);
    // A new status is read again with its figures, at once; on battery the
    // figures come at every poll.
    {
        std::lock_guard lock(fake.mutex);
        fake.status = "OB DISCHRG";
    }
    const std::uint64_t read = session.FiguresRead();
    // The changed status accounts for one reading; the further ones come only if being on battery
    // makes each poll read the figures.
    RunUntil(session, [&] { return session.FiguresRead() >= read + 3; });
    // RunUntil returns silently at its limit, so the condition is checked again.
    EXPECT_GE(session.FiguresRead(), read + 3);
    heard = fake.Heard();
    EXPECT_EQ(heard.back(), "LIST VAR ups1");
    // A window shows the figures: every poll reads them.
    {
        std::lock_guard lock(fake.mutex);
        // Back on line power, so that the battery no longer explains the lists and the window
        // alone must.
        fake.status = "OL";
    }
    session.SetFiguresEveryPoll(true);
    // Counted after the switch, while nothing drives the session, so every later request was made
    // under the new setting.
    const std::size_t before = fake.Heard().size();
    RunUntil(session, [&] { return fake.Heard().size() >= before + 3; });
    heard = fake.Heard();
    for (std::size_t i = before; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i], "LIST VAR ups1") << i;
    }
}

}  // namespace
