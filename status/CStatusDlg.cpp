#include "status/CStatusDlg.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidgetItem>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QWindow>
#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "controls/CHoverButton.h"
#include "controls/CScrollListBox.h"
#include "controls/PanelScrollBarStyle.h"
#include "dialogs/CAboutDlg.h"
#include "dialogs/CClosedFilesDlg.h"
#include "dialogs/CSettingsDlg.h"
#include "dialogs/SettingsValues.h"
#include "eventlog/CEventLogDlg.h"
#include "eventlog/EventLogReply.h"
#include "history/CHistoryDlg.h"
#include "link/OwnCodes.h"
#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "link/ServiceAccount.h"
#include "link/ServiceLink.h"
#include "link/SettingsRecord.h"
#include "link/SocketOwner.h"
#include "link/UdpSocket.h"
#include "platform/NamedEvent.h"
#include "res/Bitmaps.h"
#include "res/DialogLayout.h"
#include "res/DialogTemplates.h"
#include "res/StringTable.h"
#include "status/NoticeIntake.h"
#include "status/FiguresText.h"
#include "status/StatusLabel.h"
#include "status/TitleButton.h"

std::unique_ptr<UdpSocket> g_statusSocket;

namespace {

CStatusDlg::WarningBox& WarningBoxSeam() {
    static CStatusDlg::WarningBox box;
    return box;
}

CStatusDlg::ModalRunner& ModalRunnerSeam() {
    static CStatusDlg::ModalRunner runner;
    return runner;
}

QString Text(int stringId) {
    return QString::fromUtf8(ResString(stringId));
}

QString FromLocal(const std::string& text) {
    return QString::fromLocal8Bit(text);
}

const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);
// Figures that are no longer current: the connection or the UPS is lost.
const QColor kStale(0x8c, 0x92, 0x9a);

// What a lamp shows, for the accessible name that follows it.
QString LampDescription(LampState state) {
    switch (state) {
        case LAMP_CONNECTED:
            return QStringLiteral("Connection: connected");
        case LAMP_DISCONNECTED:
            return QStringLiteral("Connection: disconnected");
        case LAMP_UPS_LOST:
            return QStringLiteral("Connection: UPS lost");
        case LAMP_AC_NORMAL:
            return QStringLiteral("AC power: normal");
        case LAMP_AC_FAILURE:
            return QStringLiteral("AC power: failure");
        case LAMP_BATTERY_NORMAL:
            return QStringLiteral("Battery: normal");
        case LAMP_BATTERY_LOW:
            return QStringLiteral("Battery: low");
        case LAMP_COUNTDOWN:
            return QStringLiteral("Shutdown countdown");
    }
    return {};
}

}  // namespace

RoundButtonImages RoundButtonImageIds(int buttonId, bool lowColour, bool largeFonts) {
    struct Row {
        int id;
        RoundButtonImages low, large, normal;
    };
    // clang-format off
    static const Row kRows[] = {
        {IDC_BTN_SETTINGS,     {232, 233}, {246, 247},     {12010, 12011}},
        {IDC_BTN_ABOUT,        {226, 227}, {240, 241},     {12000, 12001}},
        {IDC_BTN_CLOSED_FILES, {230, 231}, {244, 245},     {12008, 12009}},
        {IDC_BTN_EVENT_LOG,    {258, 259}, {12014, 12016}, {256, 255}},
    };
    // clang-format on
    for (const Row& row : kRows) {
        if (row.id == buttonId) {
            return lowColour ? row.low : largeFonts ? row.large : row.normal;
        }
    }
    return {0, 0};
}

void CStatusDlg::SetWarningBoxForTesting(WarningBox box) {
    WarningBoxSeam() = std::move(box);
}

void CStatusDlg::SetModalRunnerForTesting(ModalRunner runner) {
    ModalRunnerSeam() = std::move(runner);
}

CStatusDlg::CStatusDlg(bool largeFonts, bool lowColour, int templateId, QWidget* parent,
                       LineClock clock)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_nTemplateId(templateId),
      m_nBackgroundId(lowColour    ? 228
                      : largeFonts ? 242
                                   : 12006),
      m_bLowColour(lowColour),
      m_bLargeFonts(largeFonts),
      m_state(*this, lowColour, largeFonts, std::move(clock)) {
    // The event lines' font: Arial (any sans-serif where Arial is missing),
    // normal weight, with a character cell 14 pixels high. A pixel size is
    // the em, and the cell is the font's ascent and descent, taller than it:
    // the em is the largest whose cell still fits.
    m_fontList = QFont(QStringLiteral("Arial"));
    m_fontList.setWeight(QFont::Normal);
    m_fontList.setStyleHint(QFont::SansSerif);
    for (int em = 14; em > 6; --em) {
        m_fontList.setPixelSize(em);
        if (QFontMetrics(m_fontList).height() <= 14) {
            break;
        }
    }

    setAttribute(Qt::WA_OpaquePaintEvent);
    m_nArtScale = ArtworkScale(devicePixelRatioF());
    BuildControls();

    m_timerPoll.setInterval(TIMER_POLL_INTERVAL_MS);
    connect(&m_timerPoll, &QTimer::timeout, this, [this] { OnTimer(TIMER_POLL); });
}

CStatusDlg::~CStatusDlg() {
    m_timerPoll.stop();
}

void CStatusDlg::BuildControls() {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(m_nTemplateId);
    if (dialogTemplate == nullptr) {
        dialogTemplate = FindDialogTemplate(IDD_STATUS_NORMAL);
    }
    setFixedSize(DialogSizeToPixels(dialogTemplate->cx, dialogTemplate->cy, kStatusBaseUnits));

    QFont labelFont(QStringLiteral("Arial"));
    labelFont.setStyleHint(QFont::SansSerif);
    labelFont.setPixelSize(14);
    labelFont.setWeight(QFont::Bold);
    // The nameplate's cells are narrow: "100 %" and "125 min" fit at 13.
    QFont figuresFont = labelFont;
    figuresFont.setPixelSize(13);

    const ControlFactory factory = [&](const ControlTemplate& control,
                                       QWidget* parent) -> QWidget* {
        switch (control.id) {
            case IDC_BTN_SETTINGS:
            case IDC_BTN_CLOSED_FILES:
            case IDC_BTN_ABOUT:
            case IDC_BTN_EVENT_LOG:
                return new CHoverButton(parent);
            case IDC_BTN_CLOSE:
            case IDC_BTN_MINIMIZE:
                return new TitleButton(QString::fromUtf8(control.text), parent);
            case IDC_LST_EVENTS:
                return new CScrollListBox(parent);
            case IDC_LBL_HOST:
            case IDC_LBL_AC:
            case IDC_LBL_BATTERY:
            case IDC_LBL_COUNTDOWN:
            case IDC_LBL_UPS_MODEL:
            case IDC_LBL_CHARGE:
            case IDC_LBL_RUNTIME:
            case IDC_LBL_LOAD: {
                auto* label = new StatusLabel(QString::fromUtf8(control.text), parent);
                Qt::Alignment align =
                    (control.style & CS_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
                align |= (control.style & CS_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
                label->setAlignment(align);
                label->setFont(control.id >= IDC_LBL_UPS_MODEL ? figuresFont : labelFont);
                return label;
            }
            default:
                return nullptr;
        }
    };
    m_controls = BuildTemplateControls(this, *dialogTemplate, kStatusBaseUnits, factory);

    m_lampCountdown = qobject_cast<QLabel*>(Control(IDC_LAMP_COUNTDOWN));
    m_btnSettings = qobject_cast<CHoverButton*>(Control(IDC_BTN_SETTINGS));
    m_btnEventLog = qobject_cast<CHoverButton*>(Control(IDC_BTN_EVENT_LOG));
    m_lstEvents = qobject_cast<CScrollListBox*>(Control(IDC_LST_EVENTS));
    m_lblCountdown = qobject_cast<StatusLabel*>(Control(IDC_LBL_COUNTDOWN));
    m_lblAcFailure = qobject_cast<StatusLabel*>(Control(IDC_LBL_AC));
    m_lblBatteryLow = qobject_cast<StatusLabel*>(Control(IDC_LBL_BATTERY));
    m_lblHostAddress = qobject_cast<StatusLabel*>(Control(IDC_LBL_HOST));
    m_lampConnection = qobject_cast<QLabel*>(Control(IDC_LAMP_CONNECTION));
    m_lampAcFailure = qobject_cast<QLabel*>(Control(IDC_LAMP_AC));
    m_lampBatteryLow = qobject_cast<QLabel*>(Control(IDC_LAMP_BATTERY));
    m_btnClosedFiles = qobject_cast<CHoverButton*>(Control(IDC_BTN_CLOSED_FILES));
    m_btnAbout = qobject_cast<CHoverButton*>(Control(IDC_BTN_ABOUT));
    m_btnClose = qobject_cast<TitleButton*>(Control(IDC_BTN_CLOSE));
    m_btnMinimize = qobject_cast<TitleButton*>(Control(IDC_BTN_MINIMIZE));

    // The labels' texts before any notice: strings 114, 113 and 126; the host
    // is filled in at start-up.
    m_lblBatteryLow->setText(Text(IDS_BATTERY_NORMAL));
    m_lblAcFailure->setText(Text(IDS_AC_NORMAL));
    m_lblHostAddress->clear();
    m_lblCountdown->setText(Text(IDS_COUNTDOWN_ZERO));

    // Label colours follow the flags: the countdown always red, the host red
    // while disconnected, AC and battery red while their condition holds.
    m_lblCountdown->SetColourSource([] { return kRed; });
    m_lblHostAddress->SetColourSource([this] { return m_state.m_bConnected ? kBlack : kRed; });
    m_lblAcFailure->SetColourSource([this] { return m_state.m_bAcFailure ? kRed : kBlack; });
    m_lblBatteryLow->SetColourSource([this] { return m_state.m_bBatteryLow ? kRed : kBlack; });
    // The figures grey out while they are not current; the charge is red
    // while the battery is low, the load while the UPS is overloaded.
    for (int id : kFiguresControls) {
        auto* label = qobject_cast<StatusLabel*>(Control(id));
        m_figureLabels.push_back(label);
        label->SetColourSource([this, id] {
            if (!m_state.FiguresLive()) {
                return kStale;
            }
            if (id == IDC_LBL_CHARGE && m_state.m_bBatteryLow) {
                return kRed;
            }
            if (id == IDC_LBL_LOAD && m_state.Figures().Has(UpsWord::Overload)) {
                return kRed;
            }
            return kBlack;
        });
        label->setText(FromLocal(FiguresControlText(id, m_state.Figures())));
        label->setAccessibleName(FromLocal(FiguresAccessibleName(id, m_state.Figures())));
    }

    for (int id : {IDC_LAMP_CONNECTION, IDC_LAMP_AC, IDC_LAMP_BATTERY, IDC_LAMP_COUNTDOWN}) {
        QLabel* lamp = qobject_cast<QLabel*>(Control(id));
        m_lampOrigins.insert(id, lamp->pos());
        lamp->setAutoFillBackground(false);
        lamp->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    SetLampAccessibleName(IDC_LAMP_CONNECTION, LAMP_CONNECTED);
    SetLampAccessibleName(IDC_LAMP_AC, LAMP_AC_NORMAL);
    SetLampAccessibleName(IDC_LAMP_BATTERY, LAMP_BATTERY_NORMAL);
    SetLampAccessibleName(IDC_LAMP_COUNTDOWN, LAMP_COUNTDOWN);

    // A label's name is its text (the address, the state, the time left), so
    // a screen reader hears it and every change of it; what it shows is the
    // description.
    m_lblHostAddress->setAccessibleDescription(Text(IDS_HOST_ADDRESS));
    m_lblAcFailure->setAccessibleDescription(QStringLiteral("AC power"));
    m_lblBatteryLow->setAccessibleDescription(QStringLiteral("Battery"));
    m_lblCountdown->setAccessibleDescription(QStringLiteral("Time to shutdown"));
    for (QLabel* label :
         {static_cast<QLabel*>(m_lblHostAddress), static_cast<QLabel*>(m_lblAcFailure),
          static_cast<QLabel*>(m_lblBatteryLow), static_cast<QLabel*>(m_lblCountdown)}) {
        label->setBuddy(nullptr);
    }
    m_lstEvents->setAccessibleName(QStringLiteral("Event lines"));
    m_lstEvents->setFont(m_fontList);
    // The vertical scroll bar is always there, slim and in the panel's
    // colours, with its two arrows; a line wider than the panel is shortened
    // in the middle (its tool tip holds the whole line) instead of scrolling
    // sideways.
    m_lstEvents->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_lstEvents->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar* eventsBar = m_lstEvents->verticalScrollBar();
    auto* eventsBarStyle = new PanelScrollBarStyle;
    eventsBarStyle->setParent(eventsBar);
    eventsBar->setStyle(eventsBarStyle);
    m_btnSettings->setAccessibleName(QStringLiteral("Settings"));
    m_btnClosedFiles->setAccessibleName(QStringLiteral("Closed files"));
    m_btnAbout->setAccessibleName(QStringLiteral("About"));
    m_btnEventLog->setAccessibleName(QStringLiteral("Event log"));
    // The pictures alone do not say it all (the printer is the closed files).
    m_btnSettings->setToolTip(QStringLiteral("Settings"));
    m_btnClosedFiles->setToolTip(QStringLiteral("Closed files"));
    m_btnAbout->setToolTip(QStringLiteral("About Pylonwatch"));
    m_btnEventLog->setToolTip(QStringLiteral("Event log"));
    m_btnMinimize->setAccessibleName(QStringLiteral("Minimize"));
    m_btnClose->setAccessibleName(QStringLiteral("Close"));

    connect(m_btnSettings, &QAbstractButton::clicked, this, &CStatusDlg::OnBtnSettings);
    connect(m_btnClose, &QAbstractButton::clicked, this, &CStatusDlg::OnBtnClose);
    connect(m_btnMinimize, &QAbstractButton::clicked, this, &CStatusDlg::OnBtnMinimize);
    connect(m_btnAbout, &QAbstractButton::clicked, this, &CStatusDlg::OnBtnAbout);
    connect(m_btnClosedFiles, &QAbstractButton::clicked, this, &CStatusDlg::OnBtnClosedFiles);
    connect(m_btnEventLog, &QAbstractButton::clicked, this, &CStatusDlg::OnBtnEventLog);
}

QWidget* CStatusDlg::Control(int controlId) const {
    if (controlId == IDC_WINDOW) {
        return const_cast<CStatusDlg*>(this);
    }
    return m_controls.value(controlId, nullptr);
}

QPoint CStatusDlg::LampOrigin(int lampId) const {
    return m_lampOrigins.value(lampId);
}

void CStatusDlg::setVisible(bool visible) {
    if (visible && !m_bInitialised) {
        OnInitDialog();
    }
    QDialog::setVisible(visible);
}

void CStatusDlg::OnInitDialog() {
    if (m_bInitialised) {
        return;
    }
    m_bInitialised = true;

    // One socket per process: a window made again (tests) takes the port over.
    g_statusSocket.reset();
    g_statusSocket = std::make_unique<UdpSocket>();
    m_bStatusPortBound = BindStatusSocket(*g_statusSocket);
    if (!m_bStatusPortBound) {
        // Another program holds the port: a port the kernel gives serves as
        // well, since the window announces where it listens.
        const int error = errno;
        m_bStatusPortBound = BindStatusSocket(*g_statusSocket, 0);
        if (m_bStatusPortBound) {
            ReportStatusPortTaken(error);
        }
    }
    if (m_bStatusPortBound) {
        ShowServiceSettings();
    } else {
        // No port at all: ask nothing until there is one (the poll timer
        // tries again every tick).
        ReportStatusPortUnusable(errno);
    }

    SetTitleButtonPictures();

    m_timerPoll.start();
    setWindowTitle(Text(IDS_APP_TITLE));
    if (m_bStatusPortBound) {
        Announce();
        ListenForNotices();
    }

    if (!m_bLowColour) {
        SetLampImage(IDC_LAMP_BATTERY, LAMP_BATTERY_NORMAL);
        SetLampImage(IDC_LAMP_AC, LAMP_AC_NORMAL);
        SetLampImage(IDC_LAMP_COUNTDOWN, LAMP_COUNTDOWN);
        SetLampImage(IDC_LAMP_CONNECTION, LAMP_CONNECTED);
    }
    SetRoundButtonImages();

    g_hQuitEvent.reset();
    g_hQuitEvent = NamedEvent::Create(kQuitEventName);

    for (int id : {IDC_LAMP_AC, IDC_LAMP_BATTERY, IDC_LBL_AC, IDC_LBL_BATTERY, IDC_LAMP_COUNTDOWN,
                   IDC_LBL_COUNTDOWN}) {
        Control(id)->hide();
    }
    m_btnSettings->setFocus();
}

void CStatusDlg::ShowServiceSettings() {
    FetchSettings();
    const std::string hostText = HostAddressText(TheSettingsRecord().hostAddress());
    m_lblHostAddress->setText(FromLocal(hostText));
    AppendLine(m_state.LineStamp() + ResString(IDS_CONNECT_TO) + " " + hostText);
}

void CStatusDlg::ReportStatusPortTaken(int error) {
    const std::string port = std::to_string(g_statusSocket->LocalPort());
    AppendLine(m_state.LineStamp() + "port " + std::to_string(STATUS_PORT) +
               (error == EADDRINUSE ? " held by another program" : " unusable") +
               "; listening on port " + port);
    std::fprintf(stderr,
                 "pylonwatch: cannot bind 127.0.0.1:%u: %s; listening on 127.0.0.1:%s, announced "
                 "to the service\n",
                 unsigned{STATUS_PORT}, std::strerror(error), port.c_str());
}

void CStatusDlg::Announce() {
    // A holder not believed is not asked again until its socket changes.
    const ServiceHolder holder = SendMonitorOpen(*g_statusSocket);
    m_announcedTo = holder.inode;
}

void CStatusDlg::ReportStatusPortUnusable(int error) {
    const QString port = QString::number(STATUS_PORT);
    QString text;
    if (error == EADDRINUSE) {
        AppendLine(m_state.LineStamp() + "port " + std::to_string(STATUS_PORT) +
                   " held by another program");
        text = QStringLiteral(
                   "Port %1 on 127.0.0.1, where the pylonwatch service sends its notices, is "
                   "held by another program.\n\nPylonwatch shows nothing from the service "
                   "until that program frees the port; it keeps trying and connects then.")
                   .arg(port);
    } else {
        AppendLine(m_state.LineStamp() + "port " + std::to_string(STATUS_PORT) + " unusable");
        text = QStringLiteral(
                   "Pylonwatch cannot open port %1 on 127.0.0.1 for the pylonwatch service's "
                   "notices: %2.\n\nIt keeps trying and connects once it can.")
                   .arg(port, QString::fromLocal8Bit(std::strerror(error)));
    }
    std::fprintf(stderr, "pylonwatch: cannot bind 127.0.0.1:%u: %s; retrying every second\n",
                 unsigned{STATUS_PORT}, std::strerror(error));
    ShowWarning(text);
}

void CStatusDlg::ShowWarning(const QString& text) {
    const QString caption = Text(IDS_WARNING);
    if (WarningBoxSeam()) {
        WarningBoxSeam()(this, caption, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, this);
    box.exec();
}

void CStatusDlg::FetchSettings() {
    SettingsRecord& record = TheSettingsRecord();
    ServiceHolder holder;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Sent only to a holder of the service port the window believes; the
        // wait is the same either way.
        holder = Request(SVC_GET_SETTINGS, record);
        if (g_statusSocket && WaitForSettings(*g_statusSocket, record)) {
            return;
        }
    }
    const std::string why = HolderNotBelieved(holder);
    if (!why.empty()) {
        std::fprintf(stderr, "pylonwatch: %s\n", why.c_str());
        ShowWarning(Text(IDS_INIT_FAILED) + QStringLiteral("\n\n") + FromLocal(why));
        return;
    }
    ShowWarning(Text(IDS_INIT_FAILED));
}

void CStatusDlg::SetRoundButtonImages() {
    for (CHoverButton* button : {m_btnSettings, m_btnAbout, m_btnClosedFiles, m_btnEventLog}) {
        const int id = m_controls.key(button);
        const RoundButtonImages ids = RoundButtonImageIds(id, m_bLowColour, m_bLargeFonts);
        button->SetImages(ids.normal, ids.pressed, ids.normal, ids.normal);
    }
}

// --- The notice loop ---------------------------------------------------------

void CStatusDlg::OnTimer(int timerId) {
    if (timerId != TIMER_POLL) {
        return;
    }
    if (!m_bStatusPortBound && g_statusSocket && BindStatusSocket(*g_statusSocket)) {
        // The port is free at last: the start-up exchange it held back.
        m_bStatusPortBound = true;
        ShowServiceSettings();
        Announce();
        ListenForNotices();
    } else if (m_bStatusPortBound && g_statusSocket && g_statusSocket->LocalPort() != STATUS_PORT) {
        // A window on a port of its own is known to the service only by its
        // announcement: a service started or restarted since hears it again.
        // Once a tick the kernel is asked for the port's socket only; who
        // owns it is looked at when that socket changed.
        if (!m_serviceOwners) {
            m_serviceOwners = std::make_unique<SocketOwner>();
        }
        in_addr loopback{};
        loopback.s_addr = htonl(INADDR_LOOPBACK);
        const SocketOwner::Owner holder = m_serviceOwners->OfUdpBound(loopback, SERVICE_PORT);
        if (holder.found() && holder.inode != m_announcedTo) {
            Announce();
        }
    }
    ReceiveNotices();
    if (g_hQuitEvent && g_hQuitEvent->IsSet()) {
        // Ends the status window's run and any dialog's run above it.
        QCoreApplication::exit(0);
    }
}

void CStatusDlg::ReceiveNotices() {
    const std::string datePart = m_state.DatePartNow();
    std::string hostText = HostText();
    if (!m_intake) {
        return;
    }
    // Losses up to now, then what came since the notifier's last read,
    // bounded, so that a flood cannot hold the tick.
    const bool lostBefore = m_intake->TakeLoss();
    const bool drained = m_intake->ReadWaiting(kTickBatches);
    std::span<const std::uint8_t> bytes;
    for (NoticeQueue::Kind kind;
         (kind = m_intake->Queue().Pop(bytes)) != NoticeQueue::Kind::Empty;) {
        if (kind == NoticeQueue::Kind::Mark) {
            // The service's answer with its whole state follows.
            m_state.Resynchronise();
            continue;
        }
        const ServiceDatagram datagram(bytes);
        switch (m_state.Dispatch(datagram, datePart, hostText)) {
            case NoticeState::Action::CloseMonitor:
                if (g_hQuitEvent) {
                    g_hQuitEvent->Set();
                }
                break;
            case NoticeState::Action::EventLogReply:
                // Only an answer to this window's own request opens the
                // window; any other is dropped.
                if (m_eventLogRequests.Awaited(std::chrono::steady_clock::now())) {
                    OnEventLogReply(datagram.bytes());
                }
                break;
            case NoticeState::Action::None:
                break;
        }
        if (datagram.code() == SVC_UPS_IDENTITY) {
            // The lines after it name the UPS as it now is.
            hostText = HostText();
        }
        RefreshLabelColours();
    }
    ShowHostLabel();
    // The service's whole state is asked for once the socket was found
    // empty with nothing lost since: whatever comes after the request then
    // follows it without a gap, so the state is reset right there. Under a
    // flood that can take a while, and notices go missing tick after tick:
    // only the first tick of such a run writes a line.
    const bool lostSince = m_intake->TakeLoss();
    const bool lost = lostBefore || lostSince;
    if (lost && !m_bLosingNotices) {
        AppendLine(m_state.LineStamp() + "notices were lost");
        std::fprintf(stderr, "pylonwatch: notices were lost; asking the service for its state\n");
    }
    m_bLosingNotices = lost;
    m_bResyncWanted = m_bResyncWanted || lost;
    if (m_bResyncWanted && drained && !lostSince) {
        m_bResyncWanted = false;
        Resynchronise();
    }
    if (const auto report = m_intake->Senders().DueReport(std::chrono::steady_clock::now())) {
        std::fprintf(stderr, "pylonwatch: %s\n", report->c_str());
    }
}

void CStatusDlg::Resynchronise() {
    m_intake->Queue().PushMark();
    Announce();
}

ServiceHolder CStatusDlg::Request(std::int32_t code, const SettingsRecord& record) {
    // From the status socket, so that the answer comes back to it wherever
    // it listens; before it is bound, from a fresh socket.
    if (g_statusSocket && m_bStatusPortBound) {
        return SendServiceCodeFrom(*g_statusSocket, code, record);
    }
    return SendServiceCode(code, record);
}

void CStatusDlg::ListenForNotices() {
    // The socket's own buffer is capped at net.core.rmem_max for an ordinary
    // process (a few hundred datagrams on a stock system), so whatever
    // arrives is read at once, a batch per wake-up, into the window's queue;
    // each tick still handles the notices, in the order they came.
    m_intake = std::make_unique<NoticeIntake>(g_statusSocket->fd(), g_statusSocket->LocalPort());
    auto* notifier = new QSocketNotifier(g_statusSocket->fd(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { m_intake->ReadBatch(); });
}

void CStatusDlg::OnEventLogReply(std::span<const std::uint8_t> datagram) {
    if (m_bEventLogBusy) {
        // One event log window at a time: a reply while it is open (or about
        // to open) waits for it to close, the newest only; one with the same
        // bytes as the reply shown has nothing new and is dropped.
        if (std::ranges::equal(datagram, m_eventLogShown)) {
            m_eventLogWaiting.clear();
        } else {
            m_eventLogWaiting.assign(datagram.begin(), datagram.end());
        }
        return;
    }
    m_bEventLogBusy = true;
    m_eventLogShown.assign(datagram.begin(), datagram.end());
    const int ok = LoadEventLogReply(datagram, m_eventList);
    // The dialog opens after the drain, never inside it.
    QMetaObject::invokeMethod(
        this, [this, ok] { OnServiceNotify(ok); }, Qt::QueuedConnection);
}

void CStatusDlg::OnServiceNotify(int lParam) {
    if (lParam == 0 || lParam == 1) {
        if (m_bEventLogOpen) {
            return;
        }
        m_bEventLogOpen = true;
        m_eventLogRequests.Answered();
        {
            CEventLogDlg dialog(this);
            dialog.m_pEvents = &m_eventList;
            dialog.m_fnChangeRefusal = [] { return FromLocal(ChangeRefusalNow()); };
            connect(
                &dialog, &CEventLogDlg::clearAllConfirmed, this, [this] { OnServiceNotify(2); },
                Qt::DirectConnection);
            RunModal(dialog);
        }
        m_bEventLogOpen = false;
        m_bEventLogBusy = false;
        const std::vector<std::uint8_t> waiting = std::exchange(m_eventLogWaiting, {});
        if (!waiting.empty() && !(g_hQuitEvent && g_hQuitEvent->IsSet())) {
            OnEventLogReply(waiting);
        }
    } else if (lParam == 2) {
        // The event log window said why first when the service would not
        // take it (ChangeRefusalNow); this is the case where it would.
        Request(SVC_CLEAR_EVENT_LOG, TheSettingsRecord());
    }
}

// --- Buttons ----------------------------------------------------------------

int CStatusDlg::RunModal(QDialog& dialog) {
    if (ModalRunnerSeam()) {
        return ModalRunnerSeam()(dialog);
    }
    return dialog.exec();
}

void CStatusDlg::OnBtnSettings() {
    SettingsRecord& record = TheSettingsRecord();
    // Said before the dialog opens: the service would drop the change.
    const std::string refusal = ChangeRefusalNow();
    if (!refusal.empty()) {
        ShowWarning(FromLocal(refusal));
    }
    CSettingsDlg dialog(this);
    dialog.m_values = ValuesFromRecord(record);
    // Its tool tips say what a setting does with the UPS's source as the
    // service last named it.
    dialog.m_context.source = m_state.Identity().source;
    dialog.SetChangeRefusal(FromLocal(refusal));
    if (RunModal(dialog) != QDialog::Accepted) {
        return;
    }
    // The right can have gone while the dialog was open.
    if (const std::string now = ChangeRefusalNow(); !now.empty()) {
        ShowWarning(FromLocal(now));
        return;
    }
    const SettingsValues& values = dialog.m_values;
    WriteValuesToRecord(values, record);
    m_lblHostAddress->setText(FromLocal(values.m_host));
    AppendLine(m_state.LineStamp() + ResString(IDS_CONNECT_TO) + " " + values.m_host);
    record.setHostAddress(HostTextToAddress(values.m_host));
    Request(SVC_PUT_SETTINGS, record);
}

void CStatusDlg::OnBtnClosedFiles() {
    CClosedFilesDlg dialog(this);
    RunModal(dialog);
}

void CStatusDlg::OnBtnAbout() {
    CAboutDlg dialog(this);
    RunModal(dialog);
}

void CStatusDlg::OnHistory() {
    CHistoryDlg dialog(this);
    RunModal(dialog);
}

void CStatusDlg::OnBtnEventLog() {
    if (Request(SVC_GET_EVENT_LOG, TheSettingsRecord()).believed()) {
        m_eventLogRequests.Asked(std::chrono::steady_clock::now());
    }
}

void CStatusDlg::OnBtnClose() {
    OnSysCommand(SysCommand::Close);
}

void CStatusDlg::OnBtnMinimize() {
    OnSysCommand(SysCommand::Minimize);
}

void CStatusDlg::OnSysCommand(SysCommand command) {
    switch (command) {
        case SysCommand::Close:
            // closeEvent stops the timer and ends the modal run.
            close();
            break;
        case SysCommand::Minimize:
            showMinimized();
            break;
    }
}

void CStatusDlg::closeEvent(QCloseEvent* event) {
    m_timerPoll.stop();
    QDialog::closeEvent(event);
}

void CStatusDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("&History..."), this, [this] { OnHistory(); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Mi&nimize"), this,
                   [this] { OnSysCommand(SysCommand::Minimize); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("&Close"), this, [this] { OnSysCommand(SysCommand::Close); });
    menu.exec(event->globalPos());
}

void CStatusDlg::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter &&
        (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier)) {
        // Enter is the dialog's OK wherever the focus is (Space presses a
        // focused button): it closes the window, as Esc does with Cancel.
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// --- Moving the window -----------------------------------------------------------

void CStatusDlg::mousePressEvent(QMouseEvent* event) {
    // Presses reach here from the background and from the lamps and plain
    // labels (they take no presses); buttons and the list keep their own.
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    emit moveStarted();
    if (windowHandle() != nullptr && windowHandle()->startSystemMove()) {
        return;
    }
    // No system move on this platform: follow the mouse ourselves.
    m_bManualMove = true;
    m_moveOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CStatusDlg::mouseMoveEvent(QMouseEvent* event) {
    if (m_bManualMove && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_moveOffset);
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void CStatusDlg::mouseReleaseEvent(QMouseEvent* event) {
    m_bManualMove = false;
    QDialog::mouseReleaseEvent(event);
}

// --- The view the notices act on ---------------------------------------------------

QStringList CStatusDlg::Lines() const {
    QStringList lines;
    for (int i = 0; i < m_lstEvents->count(); ++i) {
        lines.append(m_lstEvents->item(i)->text());
    }
    return lines;
}

void CStatusDlg::AppendLine(const std::string& line) {
    const QString text = FromLocal(line);
    m_lstEvents->AppendLine(text);
    // A line wider than the list is cut off; its tool tip shows all of it.
    if (QListWidgetItem* item = m_lstEvents->item(m_lstEvents->count() - 1)) {
        item->setToolTip(text);
    }
}

void CStatusDlg::SetControlText(int controlId, const std::string& text) {
    if (auto* label = qobject_cast<QLabel*>(Control(controlId))) {
        label->setText(FromLocal(text));
        if (controlId >= IDC_LBL_UPS_MODEL && controlId <= IDC_LBL_LOAD) {
            // A figure's name says what it is and its value, as it is read out.
            label->setAccessibleName(
                FromLocal(FiguresAccessibleName(controlId, m_state.Figures())));
        }
    }
    RefreshLabelColours();
}

void CStatusDlg::ShowControl(int controlId, bool show) {
    if (QWidget* control = Control(controlId); control != nullptr && control != this) {
        control->setVisible(show);
        if (m_bLowColour && m_lampOrigins.contains(controlId)) {
            // The painted lamp is larger than its control: repaint it all.
            update();
        }
    }
}

void CStatusDlg::SetLamp(int lampId, LampState state) {
    if (m_bLowColour) {
        // The low-colour lamps are drawn by the window's paint from the flags;
        // a repaint shows the new state.
        SetLampAccessibleName(lampId, state);
        update();
        return;
    }
    SetLampImage(lampId, state);
}

void CStatusDlg::SetLampImage(int lampId, LampState state) {
    auto* lamp = qobject_cast<QLabel*>(Control(lampId));
    if (lamp == nullptr) {
        return;
    }
    const QPixmap picture = LoadBitmap(
        LampBitmapId(state, m_bLargeFonts ? LampSet::LargeFonts : LampSet::Normal), m_nArtScale);
    if (picture.isNull()) {
        return;  // a missing picture leaves the lamp as it was
    }
    m_lampImageStates.insert(lampId, state);
    // The picture shows at its own size from the control's top-left corner.
    lamp->setPixmap(picture);
    lamp->setGeometry(QRect(LampOrigin(lampId), picture.deviceIndependentSize().toSize()));
    SetLampAccessibleName(lampId, state);
}

void CStatusDlg::Invalidate(int controlId) {
    RefreshLabelColours();
    if (QWidget* control = Control(controlId)) {
        control->update();
    }
}

void CStatusDlg::SetLampAccessibleName(int lampId, LampState state) {
    if (QWidget* lamp = Control(lampId)) {
        lamp->setAccessibleName(LampDescription(state));
    }
}

std::string CStatusDlg::HostText() const {
    // While UPower is the source, the UPS is not at the host of the settings.
    if (m_state.Identity().source == UpsSource::UPower) {
        return UpsTitle(m_state.Figures(), UpsSource::UPower);
    }
    return HostAddressText(TheSettingsRecord().hostAddress());
}

void CStatusDlg::ShowHostLabel() {
    const bool fromSource = m_state.Identity().source == UpsSource::UPower;
    if (fromSource || m_bHostIsSource) {
        const QString text = FromLocal(HostText());
        if (m_lblHostAddress->text() != text) {
            m_lblHostAddress->setText(text);
        }
    }
    m_bHostIsSource = fromSource;
}

void CStatusDlg::RefreshLabelColours() {
    for (StatusLabel* label : {m_lblCountdown, m_lblHostAddress, m_lblAcFailure, m_lblBatteryLow}) {
        label->RefreshColour();
    }
    const QString staleNote =
        m_state.FiguresLive() ? QString() : QStringLiteral("Last known value: not current");
    for (StatusLabel* label : m_figureLabels) {
        label->RefreshColour();
        if (label->accessibleDescription() != staleNote) {
            label->setAccessibleDescription(staleNote);
        }
    }
}

// --- Painting ----------------------------------------------------------------

const QImage& CStatusDlg::LowColourImage(int bitmapId) {
    auto it = m_lowColourImages.find(bitmapId);
    if (it == m_lowColourImages.end()) {
        it = m_lowColourImages.insert(bitmapId, LoadBitmapImage(bitmapId, m_nArtScale));
    }
    return *it;
}

int CStatusDlg::PaintedLampBitmap(int lampId) const {
    if (!m_bLowColour) {
        return 0;
    }
    if (const QWidget* lamp = Control(lampId); lamp == nullptr || lamp->isHidden()) {
        return 0;  // a hidden lamp is gone, as in the other skins
    }
    const NoticeState& s = m_state;
    switch (lampId) {
        case IDC_LAMP_CONNECTION:
            return LampBitmapId(s.m_bConnected ? LAMP_CONNECTED : LAMP_DISCONNECTED,
                                LampSet::LowColour);
        case IDC_LAMP_AC:
            return s.m_bConnected ? LampBitmapId(s.m_bAcFailure ? LAMP_AC_FAILURE : LAMP_AC_NORMAL,
                                                 LampSet::LowColour)
                                  : 0;
        case IDC_LAMP_BATTERY:
            return s.m_bConnected
                       ? LampBitmapId(s.m_bBatteryLow ? LAMP_BATTERY_LOW : LAMP_BATTERY_NORMAL,
                                      LampSet::LowColour)
                       : 0;
        case IDC_LAMP_COUNTDOWN:
            return s.m_bConnected && s.m_bCountdownShown
                       ? LampBitmapId(LAMP_COUNTDOWN, LampSet::LowColour)
                       : 0;
        default:
            return 0;
    }
}

bool CStatusDlg::event(QEvent* event) {
    // The screen is known for sure once shown; it may change later.
    if (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal) {
        ReloadArtwork();
    }
    return QDialog::event(event);
}

void CStatusDlg::SetTitleButtonPictures() {
    m_btnClose->SetPictures(LoadNamedBitmap("CLOSEU", m_nArtScale),
                            LoadNamedBitmap("CLOSED", m_nArtScale));
    m_btnMinimize->SetPictures(LoadNamedBitmap("MINU", m_nArtScale),
                               LoadNamedBitmap("MIND", m_nArtScale));
}

void CStatusDlg::ReloadArtwork() {
    const int scale = ArtworkScale(devicePixelRatioF());
    if (scale == m_nArtScale) {
        return;
    }
    m_nArtScale = scale;
    m_imgBackground = QImage();
    m_lowColourImages.clear();
    if (m_bInitialised) {
        SetTitleButtonPictures();
    }
    for (auto it = m_lampImageStates.cbegin(); it != m_lampImageStates.cend(); ++it) {
        SetLampImage(it.key(), it.value());
    }
    update();
}

void CStatusDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_bBringToFront) {
        m_bBringToFront = false;
        raise();
        activateWindow();
    }
    if (m_imgBackground.isNull()) {
        m_imgBackground = m_bLowColour ? LowColourImage(m_nBackgroundId)
                                       : LoadBitmapImage(m_nBackgroundId, m_nArtScale);
    }
    if (m_bLowColour) {
        // Low colour: the background at its own size, then the lamps from the
        // flags at their controls' places, shown or not.
        // The picture is a pixel narrower and two shorter than the window:
        // the strip it leaves takes the colour of the picture's own edge.
        const QColor edge = m_imgBackground.isNull()
                                ? palette().window().color()
                                : QColor(m_imgBackground.pixel(m_imgBackground.width() - 1,
                                                               m_imgBackground.height() - 1));
        painter.fillRect(rect(), edge);
        painter.drawImage(QPoint(0, 0), m_imgBackground);
        for (int id : {IDC_LAMP_CONNECTION, IDC_LAMP_AC, IDC_LAMP_BATTERY, IDC_LAMP_COUNTDOWN}) {
            if (const int bitmapId = PaintedLampBitmap(id); bitmapId != 0) {
                painter.drawImage(LampOrigin(id), LowColourImage(bitmapId));
            }
        }
    } else if (!m_imgBackground.isNull()) {
        // Stretched to the window, nearest neighbour (no smoothing).
        painter.drawImage(rect(), m_imgBackground);
    } else {
        painter.fillRect(rect(), palette().window());
    }
    if (m_bFirstPaint) {
        m_bFirstPaint = false;
        // The icon (all its sizes decoded for the window manager) waits until
        // the window is on the screen; the dialogs opened from the window
        // take it from there.
        QMetaObject::invokeMethod(
            this, [this] { setWindowIcon(AppIcon()); }, Qt::QueuedConnection);
        emit firstPainted();
    }
}
