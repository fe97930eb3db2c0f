#pragma once

#include <QDialog>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <optional>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "eventlog/CEventList.h"
#include "status/EventLogRequests.h"
#include "status/NoticeState.h"
#include "status/StatusView.h"

class CHoverButton;
class CScrollListBox;
class QLabel;
class StatusLabel;
class NoticeIntake;
class TitleButton;
class UdpSocket;
class SettingsRecord;
class SocketOwner;
struct ServiceHolder;

// The status window's poll timer: id and period.
constexpr int TIMER_POLL = 100;
constexpr int TIMER_POLL_INTERVAL_MS = 1000;
// Batches of waiting datagrams a tick reads before it handles the queue.
constexpr std::size_t kTickBatches = 64;

// Lamp picture ids of the skins' round buttons: the normal and the pressed
// picture (the normal one also serves for hover and disabled).
struct RoundButtonImages {
    int normal;
    int pressed;
};
RoundButtonImages RoundButtonImageIds(int buttonId, bool lowColour, bool largeFonts);

// The UDP socket bound to STATUS_PORT that the notice loop drains. Created by
// the status window, kept for the life of the process.
extern std::unique_ptr<UdpSocket> g_statusSocket;

// The program's main window: a frameless, skinned dialog with the lamps, the
// labels, the event lines, four round buttons and two title buttons. It shows
// what the service's notices say (NoticeState holds the flags and the steps;
// this class is the view they act on) and runs the dialogs of its buttons.
class CStatusDlg : public QDialog, public IStatusView {
    Q_OBJECT
public:
    // templateId: 166 (normal), 225 (low colour) or 254 (large fonts).
    // clock: the clock of the event lines (the system clock when empty).
    CStatusDlg(bool largeFonts, bool lowColour, int templateId, QWidget* parent = nullptr,
               LineClock clock = {});
    ~CStatusDlg() override;

    // Start-up: binds the status socket, fetches the settings (one retry, a
    // warning when both fail), shows the host and the first line, starts the
    // poll timer, announces the window to the service, sets the pictures and
    // creates the quit event. Runs once; showing the window runs it first.
    // While another program holds the status port the window says so, asks
    // the service nothing, and binds on a later tick, then fetches and
    // announces.
    void OnInitDialog();

    // The poll timer: drains the notices, then ends every event loop of the
    // program (QCoreApplication::exit(0)) when the quit event is set.
    void OnTimer(int timerId);
    void ReceiveNotices();
    // An event log reply: loads m_eventList and asks, queued, for the dialog.
    void OnEventLogReply(std::span<const std::uint8_t> datagram);
    // 0 or 1: the event log dialog; 2: asks the service to clear its log.
    void OnServiceNotify(int lParam);

    void OnBtnSettings();
    void OnBtnClosedFiles();
    void OnBtnAbout();
    void OnBtnEventLog();
    // The History window over the service's history file (read only then).
    void OnHistory();
    void OnBtnClose();
    void OnBtnMinimize();
    enum class SysCommand { Close, Minimize };
    void OnSysCommand(SysCommand command);

    // IStatusView.
    void AppendLine(const std::string& line) override;
    void SetControlText(int controlId, const std::string& text) override;
    void ShowControl(int controlId, bool show) override;
    void SetLamp(int lampId, LampState state) override;
    void SetLampImage(int lampId, LampState state) override;
    void Invalidate(int controlId) override;

    // The child widget of a template control id, or nullptr.
    QWidget* Control(int controlId) const;
    const NoticeState& State() const { return m_state; }
    // Told of every change the notices make (notifications, the tray).
    void SetNoticeListener(INoticeListener* listener) { m_state.SetListener(listener); }
    const CEventList& EventList() const { return m_eventList; }
    bool IsPollTimerActive() const { return m_timerPoll.isActive(); }
    // The event lines, top to bottom.
    QStringList Lines() const;
    // Where a lamp's picture goes: the top-left corner of its control.
    QPoint LampOrigin(int lampId) const;
    // The low-colour picture painted for a lamp now, 0 for none (also for a
    // hidden lamp).
    int PaintedLampBitmap(int lampId) const;

    // Seams, so tests never wait on a modal window. The warning box gets the
    // caption and the text; the modal runner runs a dialog and returns its
    // result. Empty functions restore the real boxes and exec().
    using WarningBox =
        std::function<void(QWidget* parent, const QString& caption, const QString& text)>;
    using ModalRunner = std::function<int(QDialog& dialog)>;
    static void SetWarningBoxForTesting(WarningBox box);
    static void SetModalRunnerForTesting(ModalRunner runner);

signals:
    // The window painted itself for the first time.
    void firstPainted();
    // A press on the background, a lamp or a plain label began a window move.
    void moveStarted();

protected:
    void setVisible(bool visible) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void BuildControls();
    void FetchSettings();
    // The settings fetch, the host and the first line.
    void ShowServiceSettings();
    void ReportStatusPortUnusable(int error);
    // The status port was taken: the window listens on a port the kernel
    // gave it instead, and says so in a line.
    void ReportStatusPortTaken(int error);
    // Announces the window from its status socket (SVC_MONITOR_OPEN) to a
    // believed holder of the service port.
    void Announce();
    // Sends a request (ServiceLink.h), from the status socket once it is bound.
    ServiceHolder Request(std::int32_t code, const SettingsRecord& record);
    void ShowWarning(const QString& text);
    // Reads the status socket whenever datagrams wait (NoticeIntake); the
    // notice loop handles what it queued at its tick.
    void ListenForNotices();
    // After notices were lost: the service is asked for its whole state
    // again; the state is reset where its answer begins.
    void Resynchronise();
    void SetRoundButtonImages();
    void SetLampAccessibleName(int lampId, LampState state);
    void RefreshLabelColours();
    // The host label's text: the settings' host, or "UPower: <UPS>" while
    // UPower is the source; and the label brought to it.
    std::string HostText() const;
    void ShowHostLabel();
    const QImage& LowColourImage(int bitmapId);
    void SetTitleButtonPictures();
    // Loads the pictures again when the window's screen has another scale.
    void ReloadArtwork();
    int RunModal(QDialog& dialog);

    const int m_nTemplateId;

    QLabel* m_lampCountdown = nullptr;
    CHoverButton* m_btnSettings = nullptr;
    CHoverButton* m_btnEventLog = nullptr;
    CScrollListBox* m_lstEvents = nullptr;
    StatusLabel* m_lblCountdown = nullptr;
    StatusLabel* m_lblAcFailure = nullptr;
    StatusLabel* m_lblBatteryLow = nullptr;
    StatusLabel* m_lblHostAddress = nullptr;
    std::vector<StatusLabel*> m_figureLabels;  // model, charge, runtime, load
    bool m_bHostIsSource = false;              // the host label names the source
    QLabel* m_lampConnection = nullptr;
    QLabel* m_lampAcFailure = nullptr;
    QLabel* m_lampBatteryLow = nullptr;
    CHoverButton* m_btnClosedFiles = nullptr;
    CHoverButton* m_btnAbout = nullptr;
    bool m_bFirstPaint = true;
    int m_nBackgroundId;
    bool m_bBringToFront = true;
    TitleButton* m_btnClose = nullptr;
    TitleButton* m_btnMinimize = nullptr;
    const bool m_bLowColour;
    const bool m_bLargeFonts;
    QFont m_fontList;
    QImage m_imgBackground;
    CEventList m_eventList;
    NoticeState m_state;

    QHash<int, QWidget*> m_controls;
    QHash<int, QPoint> m_lampOrigins;
    QHash<int, QImage> m_lowColourImages;
    // The artwork's scale (1, or 2 for a device pixel ratio of 2) and the
    // state each lamp's picture shows, to load it again at another scale.
    int m_nArtScale = 1;
    QHash<int, LampState> m_lampImageStates;
    QTimer m_timerPoll;
    std::unique_ptr<NoticeIntake> m_intake;
    bool m_bResyncWanted = false;   // notices were lost, the state not yet asked for
    bool m_bLosingNotices = false;  // the last tick found notices lost
    bool m_bInitialised = false;
    bool m_bStatusPortBound = false;
    // The event log window: a reply has asked for it (busy) or it is open;
    // the reply it shows, and the newest reply waiting for it to close.
    bool m_bEventLogBusy = false;
    // Requests for the event log not yet answered.
    EventLogRequests m_eventLogRequests;
    // The service port's socket (its inode) the window last announced itself
    // to, or found not believed; asked once a tick through m_serviceOwners.
    std::uint64_t m_announcedTo = 0;
    std::unique_ptr<SocketOwner> m_serviceOwners;
    bool m_bEventLogOpen = false;
    std::vector<std::uint8_t> m_eventLogShown;
    std::vector<std::uint8_t> m_eventLogWaiting;
    bool m_bManualMove = false;
    QPoint m_moveOffset;
};
