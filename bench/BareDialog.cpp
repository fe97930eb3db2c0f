// The yardstick of the start-up benchmark: a bare frameless QDialog of the
// status window's size that fills itself with one colour and ends right after
// its first paint, as pylonwatch does with PYLONWATCH_EXIT_AFTER_FIRST_PAINT=1.
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QPainter>

namespace {

class BareDialog : public QDialog {
public:
    BareDialog() : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint) {
        setFixedSize(480, 308);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(0x41, 0x4c, 0x5a));
        if (!m_painted) {
            m_painted = true;
            QMetaObject::invokeMethod(
                qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        }
    }

private:
    bool m_painted = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    BareDialog dialog;
    dialog.exec();
    return 0;
}
