/*
 * Plays the server end of upsd's line protocol for tests, answering from a script instead of a
 * driver. The constructor hands Serve to a FakeNutServer, which calls it with a connection's
 * descriptor; Serve cuts the bytes into lines, splits them into words and answers each in turn.
 * Script, status and record outlive a connection and are shared with the test's thread under
 * m_mutex. The user, login, tracking and FSD flags are locals of Serve, so the next connection
 * starts without them.
 */
#include "tests/service/ScriptedUpsd.h"

#include <poll.h>
#include <sys/socket.h>

#include <map>

#include "service/source/nut/NutReplyParser.h"

namespace {

// send may take only part of the text, so the loop goes on from what was taken. MSG_NOSIGNAL turns
// a closed peer into an error return instead of a SIGPIPE that would end the test program. An
// error is dropped here.
void Write(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

// The server is created in the body, once the members Serve uses exist. As m_server is declared
// last it is also destroyed first, before the mutex, script and record.
ScriptedUpsd::ScriptedUpsd(Script script) : m_script(std::move(script)) {
    m_server = std::make_unique<FakeNutServer>([this](int fd) { Serve(fd); });
}

// Takes effect with the next GET VAR or LIST VAR. The text is put between quotes as it is, so it
// must hold no quote itself; FSD is added by Serve and need not be given.
void ScriptedUpsd::SetStatus(const std::string& status) {
    std::lock_guard lock(m_mutex);
    m_status = status;
}

// Replaces the same count that Serve lowers after FSD, so a call in mid-shutdown restarts that
// countdown from the new number.
void ScriptedUpsd::SetOtherLogins(int count) {
    std::lock_guard lock(m_mutex);
    m_script.otherLogins = count;
}

// Returns a copy taken under the lock, as Serve may append while the test reads.
std::vector<std::string> ScriptedUpsd::Recorded() const {
    std::lock_guard lock(m_mutex);
    return m_recorded;
}

void ScriptedUpsd::Serve(int fd) {
    std::string buffer;
    bool user = false;
    bool loggedIn = false;
    bool tracking = false;
    bool fsd = false;
    int nextId = 1;
    std::map<std::string, std::string> tracked;  // id -> the driver's answer
    char chunk[4096];
    for (;;) {
        const std::size_t end = buffer.find('\n');
        if (end == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            // A poll that times out only goes round again. Otherwise recv decides: 0 for a closed
            // peer, or an error, ends the session.
            if (::poll(&p, 1, 100) == 0) {
                continue;
            }
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                break;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        const std::string line = buffer.substr(0, end);
        // The newline goes too, and the rest stays for the next round: from "LIST UPS\nLOGOUT\n"
        // end is 8, nine bytes are erased and "LOGOUT\n" is answered next without another recv.
        buffer.erase(0, end + 1);
        std::vector<std::string> w;
        if (!SplitNutWords(line, w) || w.empty()) {
            Write(fd, "ERR INVALID-ARGUMENT\n");
            continue;
        }
        // Held until the command is answered, so a setter called by the test falls between two
        // commands. It is not held while waiting for input, which would block the setters.
        std::lock_guard lock(m_mutex);
        // Matches leading words only: {"USERNAME"} accepts "USERNAME bob". Branches that read w[2]
        // or beyond therefore check the size first.
        const auto is = [&w](std::initializer_list<const char*> words) {
            std::size_t i = 0;
            for (const char* word : words) {
                if (i >= w.size() || w[i] != word) {
                    return false;
                }
                ++i;
            }
            return true;
        };
        // Without tracking the client gets a plain OK and the driver's answer is dropped. With it,
        // the first accepted action gives "OK TRACKING id-1", and GET TRACKING id-1 then returns
        // the stored answer.
        const auto track = [&](const std::string& answer) {
            if (!tracking) {
                Write(fd, "OK\n");
                return;
            }
            const std::string id = "id-" + std::to_string(nextId++);
            tracked[id] = answer;
            Write(fd, "OK TRACKING " + id + "\n");
        };
        if (is({"LIST", "UPS"})) {
            Write(fd, "BEGIN LIST UPS\nUPS ups1 \"scripted\"\nEND LIST UPS\n");
        } else if (is({"USERNAME"}) || is({"PASSWORD"})) {
            // The values are not looked at, and either command alone sets the flag that PRIMARY,
            // SET VAR, INSTCMD and FSD ask for.
            user = true;
            Write(fd, "OK\n");
        } else if (is({"LOGIN", "ups1"})) {
            loggedIn = true;
            Write(fd, "OK\n");
        } else if (is({"PRIMARY", "ups1"})) {
            if (!user) {
                Write(fd, "ERR USERNAME-REQUIRED\n");
            } else if (m_script.mayBePrimary) {
                // Atomic because Primary() reads it without the lock.
                m_primary = true;
                Write(fd, "OK PRIMARY-GRANTED\n");
            } else {
                Write(fd, "ERR ACCESS-DENIED\n");
            }
        } else if (is({"GET", "VAR", "ups1", "ups.status"})) {
            Write(fd, "VAR ups1 ups.status \"" + m_status + (fsd ? " FSD" : "") + "\"\n");
        } else if (is({"GET", "VAR", "ups1", "battery.charge"})) {
            Write(fd, "VAR ups1 battery.charge \"80\"\n");
        } else if (is({"GET", "VAR", "ups1", "battery.runtime"})) {
            Write(fd, "VAR ups1 battery.runtime \"1200\"\n");
        } else if (is({"LIST", "VAR", "ups1"})) {
            Write(fd, "BEGIN LIST VAR ups1\nVAR ups1 ups.status \"" + m_status +
                          (fsd ? " FSD" : "") +
                          "\"\nVAR ups1 battery.charge \"80\"\nVAR ups1 battery.runtime "
                          "\"1200\"\nEND LIST VAR ups1\n");
        } else if (is({"LIST", "CMD", "ups1"})) {
            std::string text = "BEGIN LIST CMD ups1\n";
            for (const std::string& cmd : m_script.commands) {
                text += "CMD ups1 " + cmd + "\n";
            }
            Write(fd, text + "END LIST CMD ups1\n");
        } else if (is({"LIST", "RW", "ups1"})) {
            std::string text = "BEGIN LIST RW ups1\n";
            if (m_script.delayWritable) {
                text += "RW ups1 ups.delay.shutdown \"" + m_script.delay + "\"\n";
            }
            // With nothing writable the list is empty but still has its BEGIN and END lines, so a
            // client reading up to END does not wait.
            Write(fd, text + "END LIST RW ups1\n");
        } else if (is({"SET", "TRACKING"}) && w.size() == 3) {
            tracking = w[2] == "ON";
            Write(fd, "OK\n");
        } else if (is({"SET", "VAR", "ups1"}) && w.size() == 5) {
            if (!user) {
                Write(fd, "ERR USERNAME-REQUIRED\n");
            } else if (w[3] != "ups.delay.shutdown" || !m_script.delayWritable) {
                Write(fd, "ERR VAR-NOT-SUPPORTED\n");
            } else if (!m_script.maySet) {
                Write(fd, "ERR ACCESS-DENIED\n");
            } else {
                // Recorded only after every refusal has been ruled out, so Recorded() shows
                // accepted actions. The new delay goes into the script and is what LIST RW reports
                // from now on, to later connections too.
                m_recorded.push_back("SET VAR ups1 " + w[3] + " " + w[4]);
                m_script.delay = w[4];
                track("SUCCESS");
            }
        } else if (is({"INSTCMD", "ups1"}) && w.size() == 3) {
            // upsd looks for the command before it looks at the rights.
            if (!user) {
                Write(fd, "ERR USERNAME-REQUIRED\n");
            } else if (!m_script.commands.count(w[2])) {
                Write(fd, "ERR CMD-NOT-SUPPORTED\n");
            } else if (!m_script.mayCommand) {
                Write(fd, "ERR ACCESS-DENIED\n");
            } else {
                m_recorded.push_back("INSTCMD ups1 " + w[2]);
                track(w[2] == "shutdown.return" ? m_script.driverAnswer : "SUCCESS");
            }
        } else if (is({"GET", "TRACKING"}) && w.size() == 3) {
            // An entry is not removed when read, so a client may ask again. The map ends with the
            // connection, and so do its ids.
            const auto it = tracked.find(w[2]);
            Write(fd, it == tracked.end() ? "ERR UNKNOWN\n" : it->second + "\n");
        } else if (is({"FSD", "ups1"})) {
            if (!user) {
                Write(fd, "ERR USERNAME-REQUIRED\n");
            } else if (!m_primary) {
                Write(fd, "ERR ACCESS-DENIED\n");
            } else {
                fsd = true;
                m_recorded.push_back("FSD ups1");
                Write(fd, "OK FSD-SET\n");
                // The break comes after the OK is sent: the client learns that FSD was set and
                // then loses the connection.
                if (m_script.closeAfterFsd) {
                    break;
                }
            }
        } else if (is({"GET", "NUMLOGINS", "ups1"})) {
            // The count is sent before it is lowered. With otherLogins 2 and this client logged
            // in, successive queries after FSD give 3, 2, 1 and then stay at 1.
            const int count = m_script.otherLogins + (loggedIn ? 1 : 0);
            Write(fd, "NUMLOGINS ups1 " + std::to_string(count) + "\n");
            if (fsd && m_script.othersLeaveAfterFsd && m_script.otherLogins > 0) {
                --m_script.otherLogins;
            }
        } else if (is({"LOGOUT"})) {
            Write(fd, "OK Goodbye\n");
            break;
        } else {
            Write(fd, "ERR UNKNOWN-COMMAND\n");
        }
    }
    // The primary role lasts as long as the connection that was granted it, whichever way the loop
    // ended.
    m_primary = false;
}
