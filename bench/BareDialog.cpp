// The yardstick of the start-up benchmarks: a bare frameless QDialog of the
// status window's size that fills itself with one colour. With
// PYLONWATCH_EXIT_AFTER_FIRST_PAINT=1 it ends right after its first paint, as
// pylonwatch does; otherwise it stays until it is ended.
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QPainter>
#include <cstdlib>
#include <cstring>

namespace {

class BareDialog : public QDialog {
public:
    BareDialog() : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint) {
        setFixedSize(480, 308);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(0x41, 0x4c, 0x5a));
        if (!m_painted && ExitAfterFirstPaint()) {
            m_painted = true;
            QMetaObject::invokeMethod(
                qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        }
    }

private:
    static bool ExitAfterFirstPaint() {
        const char* value = std::getenv("PYLONWATCH_EXIT_AFTER_FIRST_PAINT");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }

    bool m_painted = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    BareDialog dialog;
    dialog.exec();
    return 0;
}
