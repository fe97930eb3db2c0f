#include "eventlog/CEventLogDlg.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "eventlog/CEventList.h"
#include "eventlog/EventRowFormat.h"
#include "eventlog/ExportFile.h"
#include "eventlog/Pagination.h"
#include "eventlog/TextExport.h"
#include "res/DialogLayout.h"
#include "res/DialogTemplates.h"
#include "res/StringTable.h"

namespace {

constexpr int IDC_LOG_LIST = 1030;
constexpr int IDC_PRINT = 1087;
constexpr int IDC_CLEAR_ALL = 1088;
constexpr int IDC_SAVE_AS = 1089;

QString Res(int id) {
    return QString::fromUtf8(ResString(id));
}

// The report view as a table: it draws grid lines, which a tree view cannot.
QTableWidget* MakeLogTable(QWidget* parent) {
    auto* table = new QTableWidget(parent);
    table->setShowGrid(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    table->setCornerButtonEnabled(false);
    table->verticalHeader()->setVisible(false);
    // Fixed row heights: no per-row measuring when thousands of rows arrive.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setStretchLastSection(false);
    return table;
}

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                           const QString& caption, const QString& text,
                                           QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, caption, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString ChooseSaveFile(QWidget* parent, const QString& filter) {
    // No default suffix and no question before replacing a file: the name
    // rule and the replacement are the export's own.
    return QFileDialog::getSaveFileName(parent, QString(), QString(), filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

// Where a printout goes on a machine without a printer: the user's documents
// folder, or else the home folder, under the window's title.
QString DefaultPdfPath(const QWidget* parent) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QDir::homePath();
    }
    return QDir(folder).filePath(parent->windowTitle() + QStringLiteral(".pdf"));
}

bool RunPrintDialog(QWidget* parent, QPrinter& printer) {
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        // Then the dialog's one choice is a PDF file; it starts with a file
        // name, not a bare folder, so Print works at once.
        printer.setOutputFileName(DefaultPdfPath(parent));
    }
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    // Printing to a file stays offered: here it writes a PDF, and on a
    // desktop without a printer it is the only printer there is.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    return dialog.exec() == QDialog::Accepted;
}

EventRowCells CellsOf(const QTableWidget& table, int row) {
    EventRowCells cells;
    for (int column = 0; column < 3; ++column) {
        const QTableWidgetItem* item = table.item(row, column);
        cells[static_cast<size_t>(column)] =
            item != nullptr ? item->text().toLocal8Bit().toStdString() : std::string();
    }
    return cells;
}

}  // namespace

CEventLogDlg::CEventLogDlg(QWidget* parent)
    : QDialog(parent),
      m_fnChooseSaveFile(ChooseSaveFile),
      m_fnMessageBox(ShowMessageBox),
      m_fnPrintDialog(RunPrintDialog) {
    const DialogTemplate* t = FindDialogTemplate(IDD_EVENT_LOG);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    if (t == nullptr) {
        return;
    }
    setWindowTitle(QString::fromUtf8(t->caption));
    const DialogBaseUnits base = BaseUnitsForFont(font());
    setFixedSize(DialogSizeToPixels(t->cx, t->cy, base));
    const QHash<int, QWidget*> controls =
        BuildTemplateControls(this, *t, base, [](const ControlTemplate& c, QWidget* p) {
            return c.id == IDC_LOG_LIST ? static_cast<QWidget*>(MakeLogTable(p)) : nullptr;
        });
    m_logList = qobject_cast<QTableWidget*>(controls.value(IDC_LOG_LIST));
    // The group box around the table has no id; its title names the table
    // for screen readers.
    for (const ControlTemplate& c : t->controls) {
        if (c.kind == ControlKind::GroupBox && m_logList != nullptr) {
            m_logList->setAccessibleName(PlainControlText(c.text));
        }
    }
    const auto connectButton = [&](int id, void (CEventLogDlg::*slot)()) {
        if (auto* button = qobject_cast<QPushButton*>(controls.value(id))) {
            connect(button, &QPushButton::clicked, this, slot);
        }
    };
    connectButton(IDC_SAVE_AS, &CEventLogDlg::OnSaveAs);
    connectButton(IDC_PRINT, &CEventLogDlg::OnPrint);
    connectButton(IDC_CLEAR_ALL, &CEventLogDlg::OnClearAll);
    connectButton(IDOK, &CEventLogDlg::accept);
}

CEventLogDlg::~CEventLogDlg() = default;

void CEventLogDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_bInitialised) {
        OnInitDialog();
    }
}

void CEventLogDlg::OnInitDialog() {
    m_bInitialised = true;
    if (m_logList == nullptr) {
        return;
    }
    InitColumns();
    if (m_pEvents == nullptr) {
        return;
    }
    m_logList->setUpdatesEnabled(false);
    m_logList->setRowCount(static_cast<int>(m_pEvents->GetCount()));
    int row = 0;
    for (const CEventRecord& record : *m_pEvents) {
        const EventRowCells cells = FormatEventRow(record);
        AddRecordRow(row++, QString::fromLocal8Bit(cells[0]), QString::fromLatin1(cells[1]),
                     QString::fromLocal8Bit(cells[2]));
    }
    m_logList->setUpdatesEnabled(true);
}

void CEventLogDlg::InitColumns() {
    m_logList->setColumnCount(3);
    m_logList->setHorizontalHeaderLabels(
        {Res(IDS_TIME), Res(IDS_HOST_ADDRESS), Res(IDS_DESCRIPTION)});
    // Widths from the width of the visible area at opening; together they are
    // slightly wider than it.
    const int w = m_logList->viewport()->width();
    m_logList->setColumnWidth(0, w / 3);
    m_logList->setColumnWidth(1, w / 4);
    m_logList->setColumnWidth(2, static_cast<int>(w * 0.42));
}

void CEventLogDlg::AddRecordRow(int row, const QString& time, const QString& address,
                                const QString& description) {
    m_logList->setItem(row, 0, new QTableWidgetItem(time));
    m_logList->setItem(row, 2, new QTableWidgetItem(description));
    m_logList->setItem(row, 1, new QTableWidgetItem(address));
}

QMessageBox::StandardButton CEventLogDlg::Message(QMessageBox::Icon icon, const QString& caption,
                                                  const QString& text,
                                                  QMessageBox::StandardButtons buttons) {
    return m_fnMessageBox(this, icon, caption, text, buttons);
}

void CEventLogDlg::OnSaveAs() {
    const QString chosen =
        m_fnChooseSaveFile(this, QStringLiteral("Text Documents (*.txt);;All files (*)"));
    if (chosen.isEmpty()) {
        return;
    }
    // The file is written by its full path: the working directory stays as
    // it is whatever happens.
    const std::filesystem::path path = ExportFilePath(QFile::encodeName(chosen).toStdString());
    std::vector<EventRowCells> rows;
    const int count = m_logList != nullptr ? m_logList->rowCount() : 0;
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        rows.push_back(CellsOf(*m_logList, i));
    }
    const ExportFileResult result = SaveExportFile(path, BuildExportText(rows));
    if (!result) {
        const QString file = QFile::decodeName(path.c_str());
        const QString reason = QString::fromLocal8Bit(std::strerror(result.errnum));
        const QString text =
            result.error == ExportFileError::Write
                ? tr("The event log could not be written to \"%1\": %2.\nNothing was saved.")
                : tr("The file \"%1\" could not be created: %2.\nNothing was saved.");
        Message(QMessageBox::Critical, windowTitle(), text.arg(file, reason), QMessageBox::Ok);
    }
}

void CEventLogDlg::OnPrint() {
    QPrinter printer(QPrinter::HighResolution);
    if (!m_fnPrintDialog(this, printer)) {
        return;
    }
    PrintRows(printer);
}

void CEventLogDlg::PrintRows(QPrinter& printer) {
    const int lines = LinesPerPage(printer.height());
    if (lines == 0) {
        Message(QMessageBox::Warning, windowTitle(),
                tr("The page is too small to print the event log. Choose a larger paper size."),
                QMessageBox::Ok);
        return;
    }
    printer.setDocName(Res(IDS_INFORMATION));
    QPainter painter;
    if (!painter.begin(&printer)) {
        Message(QMessageBox::Critical, windowTitle(), tr("Printing could not be started."),
                QMessageBox::Ok);
        return;
    }
    // Rows are a fixed number of device pixels apart. On a fine printer the
    // default font is taller than that, and is made smaller so that lines
    // never run into each other.
    if (painter.fontMetrics().height() > kPrintLinePitch) {
        QFont font = painter.font();
        font.setPixelSize(kPrintLinePitch * 3 / 4);
        painter.setFont(font);
    }
    const QString header = QString::fromLocal8Bit(std::string(WithoutLineEnd(ExportHeaderLine())));
    const auto rowCount = [this] { return m_logList != nullptr ? m_logList->rowCount() : 0; };
    const int pages = PageCount(rowCount(), lines);
    for (int p = 0; p < pages; ++p) {
        if (p > 0) {
            printer.newPage();
        }
        DrawPrintLine(painter, p, kPrintLeft, kPrintHeaderY, header);
        for (int k = 0; k < lines; ++k) {
            const int i = p * lines + k;
            if (i < rowCount()) {
                const std::string line = ExportRowLine(CellsOf(*m_logList, i));
                DrawPrintLine(painter, p, kPrintLeft, PrintRowY(k),
                              QString::fromLocal8Bit(std::string(WithoutLineEnd(line))));
            }
        }
    }
    painter.end();
}

void CEventLogDlg::DrawPrintLine(QPainter& painter, int /*page*/, int x, int y,
                                 const QString& text) {
    // (x, y) is the top-left corner of the text, as on the page plan.
    const QRect box(x, y, painter.device()->width() - x, kPrintLinePitch);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void CEventLogDlg::OnClearAll() {
    // Said before anything is asked or sent: the rows stay as they are.
    if (const QString refusal = m_fnChangeRefusal ? m_fnChangeRefusal() : QString();
        !refusal.isEmpty()) {
        Message(QMessageBox::Warning, Res(IDS_WARNING), refusal, QMessageBox::Ok);
        return;
    }
    const QMessageBox::StandardButton answer =
        Message(QMessageBox::Warning, Res(IDS_WARNING), Res(IDS_CLEAR_ALL_QUESTION),
                QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        return;
    }
    if (m_logList != nullptr) {
        m_logList->setRowCount(0);
    }
    emit clearAllConfirmed();
}
