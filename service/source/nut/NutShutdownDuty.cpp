/*
 * Prepares and carries out, through requests on a shared NutSession, the UPS side of a machine's
 * shutdown: warning the other machines, waiting for them to log out, and telling the UPS to cut
 * its output. Before any shutdown, Advance runs a chain of questions per connection that ends in a
 * verdict on whether the turn-off can work. Begin then sets FSD as primary or counts logins as
 * secondary, and BeforePowerOff hands over a callback that runs once the turn-off was dealt with,
 * whatever its outcome. Requests are answered by callbacks, so m_stage, m_asking and m_nextAsk
 * carry the state between them, and Advance repeats the questions that need polling.
 */
#include "service/source/nut/NutShutdownDuty.h"

#include <algorithm>

namespace {

constexpr char kDelayVar[] = "ups.delay.shutdown";

// An empty reply counts as an error too, so after a false result the caller may use reply->front()
// without another check.
bool IsError(const NutSession::Reply& reply) {
    return !reply || reply->empty() || reply->front().kind == NutReplyKind::Error;
}

// "ERR ACCESS-DENIED", or "no answer from upsd".
std::string ErrorText(const NutSession::Reply& reply) {
    if (!reply || reply->empty()) {
        return "no answer from upsd";
    }
    const NutReply& r = reply->front();
    if (r.kind == NutReplyKind::Error) {
        return "ERR " + r.error;
    }
    // Neither missing nor an ERR: the words the server sent are quoted, cut to 60 characters to
    // keep the message short.
    std::string text;
    for (const std::string& word : r.words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return "\"" + text.substr(0, 60) + "\"";
}

bool Denied(const NutSession::Reply& reply) {
    return reply && !reply->empty() && reply->front().kind == NutReplyKind::Error &&
           reply->front().error == "ACCESS-DENIED";
}

// Granted, refused ("ERR ACCESS-DENIED"), or unknown (any other answer).
std::optional<bool> Right(const NutSession::Reply& reply) {
    // Only ACCESS-DENIED proves that the right is missing. Another error, or no answer, may have a
    // different cause and must not turn into a refusal in the verdict.
    if (!IsError(reply)) {
        return true;
    }
    return Denied(reply) ? std::optional<bool>(false) : std::nullopt;
}

}  // namespace

NutShutdownDuty::NutShutdownDuty(NutSession& session, Options options, Report report)
    : m_session(session), m_options(options), m_report(std::move(report)) {
    // Calling an empty std::function throws, so a missing report becomes one that does nothing.
    if (!m_report) {
        m_report = [](const std::string&, bool) {};
    }
}

void NutShutdownDuty::Ask(const std::string& line,
                          std::function<void(const NutSession::Reply&)> done) {
    // The session is only referenced here and may still hold the callback when this object is
    // gone. The weak pointer expires with m_alive, and the answer is then dropped instead of
    // reaching a dangling this.
    std::weak_ptr<int> alive = m_alive;
    // Without an open connection the session answers at once, so done may run before Ask returns.
    // Callers therefore set their stage and flags before they ask.
    m_session.Request(line, [alive, done = std::move(done)](NutSession::Reply reply) {
        if (!alive.expired()) {
            done(reply);
        }
    });
}

// Nothing is sent here: the next Advance sees that the delay differs from m_checkedDelay and
// checks again.
void NutShutdownDuty::SetTurnOffDelay(std::optional<int> delaySec) {
    m_options.turnOffDelaySec = delaySec;
}

void NutShutdownDuty::Advance(Time now) {
    // The role of the last login, for a zero that comes while upsd is away.
    if (m_session.LoggedIn()) {
        m_wasPrimary = m_session.IsPrimary();
    }
    // The check runs again for a new connection or a changed delay, but not once a shutdown has
    // begun: it sends shutdown.stop, which could take back a turn-off already ordered.
    if (m_options.turnOffDelaySec && !m_begun && !m_checking && m_stage == Stage::Idle &&
        m_session.IsOpen() && !Ups().empty() &&
        (m_session.Connections() != m_checkedConnection ||
         m_checkedDelay != m_options.turnOffDelaySec)) {
        Check();
    }
    // One question at a time: while m_asking is set, the answer decides whether and when to ask
    // again.
    if (m_nextAsk && now >= *m_nextAsk && !m_asking) {
        m_nextAsk.reset();
        if (m_stage == Stage::Logins) {
            WaitLogins(now);
        } else if (m_stage == Stage::Tracking) {
            Track(m_trackingId, now);
        }
    }
}

std::optional<NutShutdownDuty::Time> NutShutdownDuty::NextWakeup() const {
    // With a question out there is nothing to time here; its reply arrives through the session's
    // own polling.
    return m_asking ? std::nullopt : m_nextAsk;
}

// ---- the check at start -----------------------------------------------------------

void NutShutdownDuty::Check() {
    // Held until CheckAnswered, so that Advance does not start a second chain. Each question is
    // asked in the reply to the one before, and a failed one still leads on to the next.
    m_checking = true;
    // Noted at the start: if the connection drops midway, the next one has another number and is
    // checked anew.
    m_checkedConnection = m_session.Connections();
    m_checkedDelay = m_options.turnOffDelaySec;
    // Unset means not known, which the verdict treats differently from a known no.
    m_hasReturn.reset();
    m_hasStop.reset();
    m_delayWritable.reset();
    m_maySet.reset();
    m_mayCommand.reset();
    m_currentDelay.clear();
    const std::string ups = Ups();
    Ask("LIST CMD " + ups, [this](const NutSession::Reply& cmds) {
        // IsError also takes an empty list for an error, but here an empty list is a real answer:
        // the UPS has no commands, so both flags become false rather than staying unknown.
        if (!IsError(cmds) || (cmds && cmds->empty())) {
            m_hasReturn = m_hasStop = false;
            for (const NutReply& line : *cmds) {
                // In "CMD ups1 shutdown.return" the third word is the command; shorter lines are
                // passed over.
                if (line.words.size() >= 3 && line.words[0] == "CMD") {
                    m_hasReturn = *m_hasReturn || line.words[2] == "shutdown.return";
                    m_hasStop = *m_hasStop || line.words[2] == "shutdown.stop";
                }
            }
        }
        Ask("LIST RW " + Ups(), [this](const NutSession::Reply& rw) {
            // As with the commands, an empty list means that the variable is known not to be
            // writable.
            if (!IsError(rw) || (rw && rw->empty())) {
                m_delayWritable = false;
                for (const NutReply& line : *rw) {
                    if (line.words.size() >= 4 && line.words[0] == "RW" &&
                        line.words[2] == kDelayVar) {
                        m_delayWritable = true;
                        // From "RW ups1 ups.delay.shutdown 20" this keeps 20, which CheckSetRight
                        // writes back unchanged.
                        m_currentDelay = line.words[3];
                    }
                }
            }
            CheckSetRight();
        });
    });
}

void NutShutdownDuty::CheckSetRight() {
    // True for unknown as well as for false: without a value read from the UPS there is nothing to
    // write back.
    if (m_delayWritable != true) {
        CheckCommandRight();
        return;
    }
    // Writing back what is there shows the right without changing anything.
    Ask("SET VAR " + Ups() + " " + kDelayVar + " " + NutQuote(m_currentDelay),
        [this](const NutSession::Reply& set) {
            m_maySet = Right(set);
            CheckCommandRight();
        });
}

void NutShutdownDuty::CheckCommandRight() {
    // If shutdown.stop is missing or unknown, m_mayCommand stays unset, and the verdict says that
    // the right shows only at the shutdown.
    if (m_hasStop != true) {
        CheckAnswered();
        return;
    }
    // Nothing of this machine's is pending: stopping nothing shows the right.
    Ask("INSTCMD " + Ups() + " shutdown.stop", [this](const NutSession::Reply& stop) {
        m_mayCommand = Right(stop);
        CheckAnswered();
    });
}

void NutShutdownDuty::CheckAnswered() {
    m_checking = false;
    // The delay may also have been withdrawn while the questions were under way, and it is
    // dereferenced below.
    if (!m_session.IsOpen() || !m_options.turnOffDelaySec) {
        return;  // the connection went: the next one checks again
    }
    const std::string ups = Ups();
    const int delay = *m_options.turnOffDelaySec;
    // The first obstacle found is the one reported. Only a known refusal of a right counts as an
    // obstacle; an unset m_mayCommand or m_maySet does not.
    std::string why;
    if (!m_session.LoggedIn()) {
        why = "there is no login at upsd (--nut-user) to give the commands with";
    } else if (!m_hasReturn) {
        why = "upsd does not list the commands of " + ups + " (LIST CMD)";
    } else if (!*m_hasReturn) {
        why = ups + " offers no shutdown.return (its driver cannot turn the UPS off and on again)";
    } else if (m_mayCommand == false) {
        why = "the user may not give " + ups +
              " commands (upsd.users needs: instcmds = shutdown.return, shutdown.stop)";
    } else if (m_delayWritable == true && m_maySet == false) {
        why =
            "the user may not set " + std::string(kDelayVar) + " (upsd.users needs: actions = SET)";
    }
    std::string verdict;
    bool eventLog = false;
    if (!why.empty()) {
        m_canTurnOff = false;
        verdict = "The UPS cannot be turned off after the shutdown: " + why;
        eventLog = true;
    } else {
        m_canTurnOff = true;
        verdict = "the UPS " + ups + " can be turned off after the shutdown: shutdown.return";
        if (m_delayWritable == true) {
            verdict += ", " + std::string(kDelayVar) + " set to " + std::to_string(delay) + " s";
        } else {
            verdict += "; " + std::string(kDelayVar) +
                       " cannot be set, the UPS turns off after its driver's own delay";
        }
        if (!m_mayCommand) {
            verdict += " (whether the user may give the command shows at the shutdown)";
        }
        // With a shutdown time of 45 s and a delay of 30 s the output would go off before the
        // machine is down. It only warns: m_canTurnOff stays true.
        if (m_delayWritable == true && delay < m_options.shutdownTime.count()) {
            verdict += "; warning: the machine takes " +
                       std::to_string(m_options.shutdownTime.count()) +
                       " s to shut down (--shutdown-time), longer than the delay";
        }
    }
    // Each reconnection checks again, so an unchanged verdict is not reported a second time.
    if (verdict != m_lastVerdict) {
        m_lastVerdict = verdict;
        Say(verdict, eventLog);
    }
}

// ---- the shutdown ---------------------------------------------------------------

void NutShutdownDuty::Begin(Time now, bool powerOff) {
    // The duty begins once; BeforePowerOff relies on m_begun to know whether it still has to start
    // it.
    if (m_begun) {
        return;
    }
    m_begun = true;
    // An open connection tells the role itself; the remembered role counts only while there is
    // none.
    m_asPrimary = m_session.IsPrimary() || (!m_session.IsOpen() && m_wasPrimary);
    // The machine stays up, so a primary must not send the others down with FSD. A secondary logs
    // out, so that the primary does not wait for it.
    if (!powerOff) {
        if (m_asPrimary) {
            Say("the settings power nothing off at zero: FSD is not set on " + Ups());
        } else {
            m_session.LogOut();
        }
        m_waitDone = true;
        return;
    }
    if (m_asPrimary && m_options.dryRun) {
        Say("dry run: would set FSD on " + Ups() + " and wait up to " +
            std::to_string(m_options.hostSync.count()) + " s for the other machines to log out");
        // Set although nothing is sent, so that TurnOff gets as far as reporting its own part of
        // the dry run.
        m_mayTurnOff = true;
        m_waitDone = true;
    } else if (m_asPrimary) {
        m_mayTurnOff = true;
        // Any stage but Idle keeps BeforePowerOff from going on to the turn-off before the wait is
        // over.
        m_stage = Stage::Fsd;
        Ask("FSD " + Ups(), [this](const NutSession::Reply& reply) {
            // The reply may come long after Begin was called, so its now is too old to count the
            // host sync time from.
            const Time at = std::chrono::steady_clock::now();
            // An error alone does not end the wait: as long as the connection is open, the logins
            // are still counted until the host sync time has passed.
            if (IsError(reply)) {
                Say("Could not set FSD on " + Ups() + ": " + ErrorText(reply), true);
            } else {
                Say("Set FSD on " + Ups() + ": the other machines on the UPS shut down now", true);
            }
            if (!m_session.IsOpen()) {
                // upsd is gone: the others learn nothing from it, and there
                // is nobody to wait for.
                Say("no connection to upsd: not waiting for the other machines");
                WaitDone();
                return;
            }
            m_hostSyncEnd = at + m_options.hostSync;
            m_stage = Stage::Logins;
            WaitLogins(at);
        });
    } else if (m_options.turnOffDelaySec) {
        // Whether this machine is the only one on the UPS decides whether it
        // may turn the UPS off.
        m_stage = Stage::Logins;
        WaitLogins(now);
    } else {
        // With no turn-off wanted, it does not matter who else is on the UPS, so there is no wait.
        m_session.LogOut();
        m_waitDone = true;
    }
}

void NutShutdownDuty::BeforePowerOff(std::function<void()> ready) {
    // Stored before Begin, because without a connection the wait can end inside that call, and
    // WaitDone looks for m_ready.
    m_ready = std::move(ready);
    if (!m_begun) {
        Begin(std::chrono::steady_clock::now(), true);
    }
    // The wait was over before ready came, so the turn-off starts here. If it is still running,
    // WaitDone starts it later.
    if (m_waitDone && m_stage == Stage::Idle) {
        TurnOff();
    }
}

void NutShutdownDuty::WaitDone() {
    m_stage = Stage::Idle;
    m_nextAsk.reset();
    m_waitDone = true;
    // Without a ready callback the machine is not yet at its power-off, and the turn-off is left
    // to BeforePowerOff.
    if (m_ready) {
        TurnOff();
    }
}

void NutShutdownDuty::WaitLogins(Time now) {
    m_asking = true;
    Ask("GET NUMLOGINS " + Ups(), [this](const NutSession::Reply& reply) {
        m_asking = false;
        std::optional<int> count;
        // The count is the third word, as in "NUMLOGINS ups1 2". An error or a word that is no
        // number leaves it empty, which Logins handles by role.
        if (!IsError(reply) && reply->front().words.size() >= 3 &&
            reply->front().words[0] == "NUMLOGINS") {
            try {
                count = std::stoi(reply->front().words[2]);
            } catch (const std::exception&) {
            }
        }
        Logins(count, std::chrono::steady_clock::now());
    });
    (void)now;
}

void NutShutdownDuty::Logins(std::optional<int> count, Time now) {
    // This machine's own logins are in the server's count: with own 1, a count of 3 means two
    // others.
    const int own = OwnLogins();
    if (m_asPrimary) {
        // A primary gives up at once when the connection is gone. A missing count on an open
        // connection is asked for again, until the host sync time ends.
        if (!count && !m_session.IsOpen()) {
            Say("lost upsd while waiting for the other machines: going on");
            WaitDone();
        } else if (count && *count <= own) {
            Say("the other machines on " + Ups() + " have logged out");
            WaitDone();
        } else if (now >= m_hostSyncEnd) {
            Say("host sync time (" + std::to_string(m_options.hostSync.count()) + " s) passed" +
                    (count ? " with " + std::to_string(*count - own) + " other logins left" : "") +
                    ": going on",
                true);
            WaitDone();
        } else {
            m_nextAsk = now + kLoginsPoll;
        }
        return;
    }
    // A secondary decides on this one answer, and an unknown count is taken as others being there:
    // turning off would cut their power too.
    if (!count || *count > own) {
        const std::string others =
            count ? std::to_string(*count - own) + " other machine" +
                        (*count - own == 1 ? " is" : "s are") + " logged in"
                  : "upsd does not say who else is logged in (" +
                        std::string(m_session.IsOpen() ? "GET NUMLOGINS" : "no connection") + ")";
        Say("The UPS is not turned off: this machine is a secondary of " + Ups() + " and " +
                others + "; the machine that goes down last (the primary) turns it off",
            true);
        m_session.LogOut();
    } else {
        m_mayTurnOff = true;
    }
    WaitDone();
}

void NutShutdownDuty::TurnOff() {
    // m_mayTurnOff is the outcome of the wait: set for a primary, or for a secondary found alone
    // on the UPS.
    if (!m_options.turnOffDelaySec || !m_mayTurnOff) {
        Done();
        return;
    }
    m_stage = Stage::Turning;
    if (m_options.dryRun) {
        Say("dry run: would tell the UPS to turn off " +
            std::to_string(*m_options.turnOffDelaySec) +
            " s after the command and on again when mains return");
        Done();
        return;
    }
    if (m_canTurnOff == false) {
        // Reuses the reason from the check by cutting off the text up to the first ": ", so the
        // failure verdict's opening must keep that separator.
        Say("The UPS is not turned off: " + m_lastVerdict.substr(m_lastVerdict.find(": ") + 2),
            true);
        Done();
        return;
    }
    const int delay = *m_options.turnOffDelaySec;
    // The later callbacks run after TurnOff has returned, so the lambda holds the delay by value
    // and is itself copied into the callback that calls it.
    auto command = [this, delay] {
        // The answer is ignored: if tracking is not available, the command is still given, and its
        // plain reply is handled below.
        Ask("SET TRACKING ON", [this, delay](const NutSession::Reply&) {
            Ask("INSTCMD " + Ups() + " shutdown.return",
                [this, delay](const NutSession::Reply& reply) {
                    const Time at = std::chrono::steady_clock::now();
                    if (IsError(reply)) {
                        Say("The UPS could not be told to turn off: shutdown.return: " +
                                ErrorText(reply),
                            true);
                        Done();
                        return;
                    }
                    const std::vector<std::string>& words = reply->front().words;
                    // "OK TRACKING" with an id means only that upsd took the command; Track then
                    // asks for the driver's result under that id.
                    if (words.size() >= 3 && words[0] == "OK" && words[1] == "TRACKING") {
                        m_trackingId = words[2];
                        m_trackingEnd = at + m_options.trackingWait;
                        m_stage = Stage::Tracking;
                        Track(m_trackingId, at);
                        return;
                    }
                    // An upsd without tracking: passed on, the driver's answer unknown.
                    m_turnedOff = true;
                    Say("Told the UPS to turn off " + std::to_string(delay) +
                            " s from now and on again when mains return (upsd does not say "
                            "whether its driver did)",
                        true);
                    Done();
                });
        });
    };
    // Skipped only when the variable is known not to be writable; if the check never found out,
    // setting it is tried.
    if (m_delayWritable == false) {
        command();
        return;
    }
    Ask("SET VAR " + Ups() + " " + kDelayVar + " " + NutQuote(std::to_string(delay)),
        [this, command](const NutSession::Reply& reply) {
            // A failed setting does not stop the turn-off: the command goes out, and the UPS's
            // present delay applies.
            if (IsError(reply)) {
                Say("could not set " + std::string(kDelayVar) + ": " + ErrorText(reply) +
                    "; the UPS turns off after its own delay");
            }
            command();
        });
}

void NutShutdownDuty::Track(const std::string& id, Time now) {
    // Set before asking, since the answer, which clears it, may come within the call.
    m_asking = true;
    Ask("GET TRACKING " + id, [this](const NutSession::Reply& reply) {
        m_asking = false;
        const Time at = std::chrono::steady_clock::now();
        const std::string word =
            !reply || reply->empty() || reply->front().words.empty() ? "" : reply->front().words[0];
        // The delay may have been withdrawn since the command was given; here it only fills the
        // message.
        const int delay = m_options.turnOffDelaySec.value_or(0);
        if (word == "SUCCESS") {
            m_turnedOff = true;
            Say("The UPS turns its output off " + std::to_string(delay) +
                    " s from now and on again when mains return",
                true);
            Done();
        } else if (word == "PENDING" && at < m_trackingEnd) {
            // Advance calls Track again at that time, until another answer comes or m_trackingEnd
            // has passed.
            m_nextAsk = at + kTrackingPoll;
        } else if (word == "PENDING") {
            // It may still do it: a failed power-off takes it back all the same.
            m_turnedOff = true;
            Say("The UPS's driver did not answer shutdown.return within " +
                    std::to_string(m_options.trackingWait.count()) + " s",
                true);
            Done();
        } else {
            Say("The UPS's driver refused to turn it off (shutdown.return: " + ErrorText(reply) +
                    "): it stays on after the shutdown",
                true);
            Done();
        }
    });
    (void)now;
}

void NutShutdownDuty::Done() {
    m_stage = Stage::Idle;
    m_nextAsk.reset();
    // Moved out and cleared before the call, so that ready may call BeforePowerOff again without
    // its new callback being lost. A moved-from std::function is not sure to be empty, hence the
    // nullptr.
    std::function<void()> ready = std::move(m_ready);
    m_ready = nullptr;
    if (ready) {
        ready();
    }
}

void NutShutdownDuty::PowerOffFailed() {
    // Without a turn-off that was ordered and not refused there is nothing to take back.
    if (!m_turnedOff) {
        return;
    }
    // Cleared before asking, so a second call sends no second shutdown.stop. m_begun and
    // m_waitDone stay set: a later BeforePowerOff goes straight to TurnOff, with no new FSD or
    // wait.
    m_turnedOff = false;
    Ask("INSTCMD " + Ups() + " shutdown.stop", [this](const NutSession::Reply& reply) {
        if (IsError(reply)) {
            Say("The UPS could not be told to stay on (shutdown.stop: " + ErrorText(reply) +
                    "): it turns off after its delay",
                true);
        } else {
            Say("The power-off failed: the UPS was told to stay on (shutdown.stop)", true);
        }
    });
}
