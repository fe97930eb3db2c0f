// The History window over a made-up month, once per period, each saved as
// <folder>/history-<period>.png; with --show it stays open on the 30 days
// for a look at the real window.
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "history/CHistoryDlg.h"
#include "history/CHistoryGraph.h"
#include "tests/history/MadeUpMonth.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: history_screenshots FOLDER [--show]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const std::int64_t now = 1'798'876'800'000;  // 2 January 2027, 08:00 UTC
    const std::string path = QDir::tempPath().toStdString() + "/history-screenshots.dat";
    const auto bytes = MadeUpMonth(now);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    CHistoryDlg dialog(nullptr, path, [now] { return now; });
    dialog.show();
    const char* names[] = {"1h", "24h", "7d", "30d"};
    for (int i = 0; i < 4; ++i) {
        dialog.ShowSpan(i);
        app.processEvents();
        // The cursor over the newest outage of the period, as a pointer would.
        if (!dialog.Outages().empty()) {
            dialog.Graph()->SetCursor(dialog.Graph()->ColumnAt(dialog.Outages().back().startMs + 60'000));
        }
        app.processEvents();
        dialog.grab().save(folder + QStringLiteral("/history-%1.png").arg(QString::fromLatin1(names[i])));
    }
    if (argc > 2 && QString::fromLocal8Bit(argv[2]) == QStringLiteral("--show")) {
        QTimer::singleShot(4000, &app, &QApplication::quit);
        return app.exec();
    }
    std::remove(path.c_str());
    return 0;
}
