#include "app/CStatusApp.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/InstanceEndpoint.h"
#include "app/SessionBus.h"
#include "app/SkinChoice.h"
#include "desktop/DeferredDesktopShell.h"
#include "desktop/NotificationPolicy.h"
#include "desktop/SessionEndTiming.h"
#include "link/UdpSocket.h"
#include "platform/Directories.h"
#include "platform/NamedMutex.h"
#include "platform/NamedEvent.h"
#include "res/StringTable.h"
#include "status/CStatusDlg.h"

namespace {

QString Text(int stringId) { return QString::fromUtf8(ResString(stringId)); }

// PYLONWATCH_EXIT_AFTER_FIRST_PAINT=1 ends the program once it has started:
// after the status window's first paint and the desktop's set-up that follows
// it. Start-up time can then be measured from outside.
bool ExitAfterFirstPaint() {
    const char* value = std::getenv("PYLONWATCH_EXIT_AFTER_FIRST_PAINT");
    return value != nullptr && std::string(value) == "1";
}

}  // namespace

bool CStatusApp::IsLowColourDisplay() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return ::IsLowColourDisplay(screen != nullptr, screen != nullptr ? screen->depth() : 0);
}

bool CStatusApp::UsesLargeFonts() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr && ::UsesLargeFonts(screen->logicalDotsPerInchY());
}

int CStatusApp::InitInstance(int& argc, char** argv) {
    // Decided before Qt exists: Qt's own parts (accessibility, the platform
    // theme) connect to the session bus too, and would start one.
    const bool sessionBus =
        HasSessionBus(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"));
    if (!sessionBus) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBusAddress, 1);
    }
    // Docks and task switchers tie the window to its menu entry and icon by
    // the desktop file's id: under Wayland the app id (the desktop file name
    // below), under X11 the instance part of WM_CLASS, which Qt takes from
    // RESOURCE_NAME; the entry's StartupWMClass names the same id. A name
    // the user set wins.
    ::setenv("RESOURCE_NAME", kDesktopEntry, 0);
    QApplication app(argc, argv);
    QApplication::setApplicationName(Text(IDS_APP_TITLE));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(kDesktopEntry));
    // The status window's modal run decides when the program ends.
    QApplication::setQuitOnLastWindowClosed(false);

    std::string error;
    const std::string runtimeDirectory = RuntimeDirectory(&error);
    if (runtimeDirectory.empty()) {
        // Never fall back to a shared place: another user could close or
        // signal this copy there.
        const QString message =
            QStringLiteral("Pylonwatch cannot start: %1.").arg(QString::fromLocal8Bit(error));
        std::fprintf(stderr, "pylonwatch: %s\n", error.c_str());
        QMessageBox::critical(nullptr, Text(IDS_APP_TITLE), message);
        return 1;
    }

    const QString endpointPath = InstanceEndpoint::PathIn(runtimeDirectory, Text(IDS_APP_TITLE));
    std::unique_ptr<NamedMutex> instance = NamedMutex::Acquire(kInstanceMutexName, &error);
    if (!instance) {
        // Another copy runs (or the mutex cannot be made, which counts the
        // same): bring that copy back and end.
        InstanceEndpoint::RequestRestore(endpointPath);
        return 0;
    }

    if (!UdpSocket().IsOpen()) {
        QMessageBox box(QMessageBox::NoIcon, Text(IDS_APP_TITLE), Text(IDS_SOCKETS_FAILED),
                        QMessageBox::Ok);
        box.exec();
        return 1;
    }

    m_bLargeFonts = UsesLargeFonts();
    m_bLowColour = IsLowColourDisplay();
    if (const char* forced = std::getenv("PYLONWATCH_SKIN"); forced != nullptr && *forced) {
        if (const std::optional<Skin> skin = SkinFromName(forced)) {
            m_bLowColour = *skin == Skin::LowColour;
            m_bLargeFonts = *skin == Skin::LargeFonts;
        } else {
            std::fprintf(stderr,
                         "pylonwatch: PYLONWATCH_SKIN=%s is not normal, large-fonts or "
                         "low-colour; choosing from the display\n",
                         forced);
        }
    }
    const int templateId = SkinTemplateId(ChooseSkin(m_bLowColour, m_bLargeFonts));

    if (!sessionBus) {
        // Said by the copy that shows the window, not by one that only
        // brings it back.
        std::fprintf(stderr, "%s\n", NoSessionBusMessage().c_str());
    }
    // Outlives the window that tells it of its notices.
    SessionEndWithoutBus sessionEndWithoutBus;
    CStatusDlg dialog(m_bLargeFonts, m_bLowColour, templateId, nullptr);
    dialog.OnInitDialog();
    // Listening once the window has its title, as a second copy looks for it.
    InstanceEndpoint endpoint;
    endpoint.Listen(endpointPath, &dialog);
    // Notifications and the tray, after the first paint; a notification's
    // "Show" restores the window as a second start does.
    std::unique_ptr<DeferredDesktopShell> desktop;
    if (!sessionBus) {
        dialog.SetNoticeListener(&sessionEndWithoutBus);
    }
    if (sessionBus) {
        desktop = std::make_unique<DeferredDesktopShell>(
            dialog, [] { return QDBusConnection::sessionBus(); });
        QObject::connect(desktop.get(), &DeferredDesktopShell::showRequested, &endpoint,
                         &InstanceEndpoint::Restore);
    }
    if (ExitAfterFirstPaint()) {
        const auto exit = [] { QCoreApplication::exit(0); };
        if (desktop) {
            QObject::connect(desktop.get(), &DeferredDesktopShell::shellReady, &dialog, exit,
                             Qt::QueuedConnection);
        } else {
            QObject::connect(&dialog, &CStatusDlg::firstPainted, &dialog, exit,
                             Qt::QueuedConnection);
        }
    }
    RunStatusWindow(dialog);
    return 0;
}

void CStatusApp::RunStatusWindow(CStatusDlg& dialog) {
    // Window-modal with no parent: the run is modal, yet blocks no other
    // window of the program, so the tray icon still takes clicks.
    dialog.setWindowModality(Qt::WindowModal);
    // The modal run ends on close, Esc, Enter or QCoreApplication::exit(0)
    // from the notice loop; exit ends the run of any dialog above it too.
    dialog.exec();
}
