#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <functional>

class CEventList;
class QPainter;
class QPrinter;
class QTableWidget;

// The modal "Event Log" window: the events of a list in a table of three
// columns (time, host address, description), with Save As, Print and Clear
// All. The rows are filled once, when the window opens; from then on every
// operation works on the rows shown, never on the list.
//
// The opener constructs it, sets m_pEvents, connects clearAllConfirmed() and
// runs it with exec(), so its own timers keep running behind it.
class CEventLogDlg : public QDialog {
    Q_OBJECT

public:
    explicit CEventLogDlg(QWidget* parent = nullptr);
    ~CEventLogDlg() override;

    // The list to show; read once when the window opens.
    const CEventList* m_pEvents = nullptr;

    // Seams for the modal windows, replaced by tests. The defaults show the
    // platform's file dialog, message box and print dialog.
    //   Returns the chosen path, or an empty text when the user cancels.
    std::function<QString(QWidget* parent, const QString& filter)> m_fnChooseSaveFile;
    //   Shows a message and returns the button pressed.
    std::function<QMessageBox::StandardButton(QWidget* parent, QMessageBox::Icon icon,
                                              const QString& caption, const QString& text,
                                              QMessageBox::StandardButtons buttons)>
        m_fnMessageBox;
    //   Lets the user set up the printer; false when the user cancels.
    std::function<bool(QWidget* parent, QPrinter& printer)> m_fnPrintDialog;
    // Why the service would not clear its log for this user, asked when Clear
    // All is pressed; an empty text (or no function) when it would. Set by
    // the opener; with a reason, Clear All says it and clears nothing.
    std::function<QString()> m_fnChangeRefusal;

    QTableWidget* LogList() const { return m_logList; }

    // Fills the table from m_pEvents; runs once, when the window first shows.
    void OnInitDialog();

signals:
    // The user confirmed Clear All; the table is already empty. The status
    // window asks the service to clear its log.
    void clearAllConfirmed();

public slots:
    void OnSaveAs();
    void OnPrint();
    void OnClearAll();

protected:
    void showEvent(QShowEvent* event) override;
    // Draws one line of the printout with its top-left corner at (x, y) in
    // device pixels, on page `page` (from 0).
    virtual void DrawPrintLine(QPainter& painter, int page, int x, int y, const QString& text);

private:
    void InitColumns();
    void AddRecordRow(int row, const QString& time, const QString& address,
                      const QString& description);
    // Prints the rows on a printer that the user has set up.
    void PrintRows(QPrinter& printer);
    QMessageBox::StandardButton Message(QMessageBox::Icon icon, const QString& caption,
                                        const QString& text, QMessageBox::StandardButtons buttons);

    QTableWidget* m_logList = nullptr;
    bool m_bInitialised = false;
};
