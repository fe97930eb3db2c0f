// The event log window on the offscreen platform: its table, Save As into
// real files, Print into PDF files, and Clear All.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eventlog/CEventList.h"
#include "eventlog/CEventLogDlg.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The first line of a saved file and, without its CRLF, the first line of each printed page.
const std::string kHeader = "   Time               Host address        Description\r\n";

std::string ReadFile(const fs::path& path) {
    // Binary mode keeps the CRLF line ends for the comparison. A file that does not exist reads as
    // an empty string, which differs from any expected content since that begins with kHeader or
    // other text.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Number of pages of a PDF file: its page objects.
int PdfPageCount(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // No expected page count is negative, so a missing file fails the comparison instead of
        // passing for an empty document.
        return -1;
    }
    // Latin-1 maps every byte to one character, so the binary streams in the file cannot upset the
    // conversion.
    const QString text = QString::fromLatin1(file.readAll());
    // The lookahead keeps the page tree's /Pages object out of the count. The search works on
    // plain bytes, so it sees the page objects that stand uncompressed in the file.
    return static_cast<int>(
        text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![s\\w])"))));
}

// Records the lines of the printout, then draws them as usual.
class RecordingDlg : public CEventLogDlg {
public:
    struct Line {
        int page;
        int x;
        int y;
        QString text;
        int height;  // of a line in the font it is drawn with
    };
    // In drawing order: each page's header line, then its rows.
    std::vector<Line> printed;

protected:
    // The height is taken from the painter at the moment of drawing, when the font for the
    // printout is in force. The base method still draws, so the PDF is a real one and its pages
    // can be counted.
    void DrawPrintLine(QPainter& painter, int page, int x, int y, const QString& text) override {
        printed.push_back({page, x, y, text, painter.fontMetrics().height()});
        CEventLogDlg::DrawPrintLine(painter, page, x, y, text);
    }
};

// Shared setting for the window tests. A test fills m_events, calls Open, sets the answers it
// needs and clicks buttons. The dialog is a local of the test and is destroyed before the fixture,
// so its pointer to m_events and the lambdas that captured the fixture stay valid for its whole
// life.
class EventLogDlgTest : public testing::Test {
protected:
    void SetUp() override {
        // Times are shown in local time, so the zone is fixed to UTC; 1136171045 then reads
        // 2006/01/02 03:04:05 on any machine. tzset makes the C library take up the changed
        // variable.
        m_tz = std::make_unique<pwtest::ScopedEnv>("TZ", "UTC0");
        tzset();
        m_cwd = fs::current_path();
    }
    void TearDown() override {
        // Neither saving nor printing may leave the process in another working directory.
        EXPECT_EQ(fs::current_path(), m_cwd);
        // The override has to go before tzset runs, or the library would read the test's zone
        // again and keep it for later tests.
        m_tz.reset();
        tzset();
    }

    // Events 0..n-1: a second apart from 2006/01/02 03:04:05, host 10.0.0.i.
    void Fill(int n) {
        // The last octet is i cut to eight bits, so addresses would repeat from 256 events on. The
        // tests here use 62 at most.
        for (int i = 0; i < n; ++i) {
            m_events.AddTail({1136171045 + i, "Event " + std::to_string(i),
                              HostAddressFromOctets(10, 0, 0, static_cast<uint8_t>(i))});
        }
    }

    // Opens the window on m_events; every modal window is answered by the
    // seams, and any message shown is recorded.
    void Open(CEventLogDlg& dlg) {
        // The list is handed over before show(), so the rows are in place once the window is up.
        // The dialog gets a plain pointer to the fixture's list, not a list of its own.
        dlg.m_pEvents = &m_events;
        // The lambda captures the fixture and reads m_answer when it is called, so a test can set
        // the answer after Open. The chosen file name below works the same way.
        dlg.m_fnMessageBox = [this](QWidget*, QMessageBox::Icon icon, const QString& caption,
                                    const QString& text, QMessageBox::StandardButtons) {
            m_messages.push_back({icon, caption, text});
            return m_answer;
        };
        // Stands in for the file dialog: it keeps the filter for checking and returns m_chosen,
        // where an empty string means the user cancelled.
        dlg.m_fnChooseSaveFile = [this](QWidget*, const QString& filter) {
            m_filter = filter;
            return m_chosen;
        };
        dlg.show();
    }

    // Buttons are found by object name, "control" plus the id: 1089 is Save As, 1087 Print, 1088
    // Clear All and 1 OK. The click is delivered before this returns, so tests check the outcome
    // on the next line. A missing button ends this helper, not the calling test.
    static void Click(CEventLogDlg& dlg, int id) {
        auto* button = dlg.findChild<QPushButton*>(QStringLiteral("control%1").arg(id));
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Sets up the printer as a PDF file with a page of the given height in
    // inches at the given resolution, and no margins.
    void PrintToPdf(CEventLogDlg& dlg, double heightInches, int dpi = 600) {
        // The height and resolution are captured by value because the lambda runs later, when
        // Print is clicked. Call this before the click, since Open leaves the print dialog seam
        // alone.
        dlg.m_fnPrintDialog = [this, heightInches, dpi](QWidget*, QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(m_pdf);
            printer.setResolution(dpi);
            printer.setPageSize(QPageSize(QSizeF(8.5, heightInches), QPageSize::Inch));
            printer.setPageMargins(QMarginsF(0, 0, 0, 0));
            // Read after resolution, page size and margins are set, since all of them decide the
            // height in pixels: 11 inches at 600 dpi give 6600. Returning true stands for an
            // accepted dialog.
            m_pageHeight = printer.height();
            return true;
        };
    }

    struct Shown {
        QMessageBox::Icon icon;
        QString caption;
        QString text;
    };

    CEventList m_events;
    std::vector<Shown> m_messages;
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;
    QString m_chosen;
    QString m_filter;
    pwtest::TempDir m_dir;
    // Built from m_dir, so it must stay declared after it: members are initialised in the order of
    // declaration.
    QString m_pdf = QString::fromStdString((m_dir.path() / "out.pdf").string());
    // Stays 0 until the print seam has run, so a test that checks it also proves that Print asked
    // for the printer.
    int m_pageHeight = 0;

private:
    std::unique_ptr<pwtest::ScopedEnv> m_tz;
    fs::path m_cwd;
};

TEST_F(EventLogDlgTest, ShowsTheTemplateControlsAndTheEventsInListOrder) {
    m_events.AddTail({1136171045, "AC Failure", HostAddressFromOctets(192, 168, 1, 10)});
    m_events.AddTail({1136171045, "caf\xC3\xA9", HostAddressFromOctets(10, 0, 0, 1)});
    m_events.AddTail({0, "", 0});
    CEventLogDlg dlg;
    Open(dlg);

    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Event Log"));
    EXPECT_TRUE(dlg.isModal());
    const auto* group = dlg.findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), QStringLiteral("Event List"));
    const std::vector<std::pair<int, QString>> buttons{{1089, QStringLiteral("&Save As...")},
                                                       {1087, QStringLiteral("&Print...")},
                                                       {1088, QStringLiteral("&Clear All...")},
                                                       {1, QStringLiteral("&OK")}};
    for (const auto& [id, text] : buttons) {
        auto* button = dlg.findChild<QPushButton*>(QStringLiteral("control%1").arg(id));
        ASSERT_NE(button, nullptr) << id;
        EXPECT_EQ(button->text(), text);
        // OK alone is the default button, so the Enter key cannot start a save, a print or a
        // clear.
        EXPECT_EQ(button->isDefault(), id == 1);
    }

    QTableWidget* table = dlg.LogList();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->showGrid());
    // Screen readers name the table after the group around it.
    EXPECT_EQ(table->accessibleName(), QStringLiteral("Event List"));
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    ASSERT_EQ(table->columnCount(), 3);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("Time"));
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("Host address"));
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), QStringLiteral("Description"));
    const int w = table->viewport()->width();
    // With a width of 0 the column checks below would compare 0 with 0 and prove nothing.
    ASSERT_GT(w, 0);
    // The widths are fractions of the viewport, cut to whole pixels: 610 would give 203, 152 and
    // 256.
    EXPECT_EQ(table->columnWidth(0), w / 3);
    EXPECT_EQ(table->columnWidth(1), w / 4);
    EXPECT_EQ(table->columnWidth(2), static_cast<int>(w * 0.42));

    const std::vector<std::vector<QString>> rows{
        {QStringLiteral("2006/01/02 03:04:05"), QStringLiteral("192.168.1.10"),
         QStringLiteral("AC Failure")},
        {QStringLiteral("2006/01/02 03:04:05"), QStringLiteral("10.0.0.1"),
         QString::fromUtf8("caf\xC3\xA9")},
        {QStringLiteral("1970/01/01 00:00:00"), QStringLiteral("0.0.0.0"), QString()},
    };
    // Stops the test when rows are missing, because item() returns null for a cell that does not
    // exist and the loop dereferences it.
    ASSERT_EQ(table->rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(table->item(r, c)->text(), rows[r][c]) << r << "," << c;
        }
    }
}

TEST_F(EventLogDlgTest, RunsModallyWhileTheOpenersTimerKeepsTicking) {
    Fill(2);
    CEventLogDlg dlg;
    // Open is not used here because exec() shows the window itself; the list still has to be set
    // first.
    dlg.m_pEvents = &m_events;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The equality makes the click happen once, even if further ticks arrive while the dialog
        // closes.
        if (++ticks == 3) {
            // Pressing OK ends the modal run.
            QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("control1")),
                              Qt::LeftButton);
        }
    });
    timer.start(1);
    // exec() runs its own event loop and returns when the third tick presses OK. If the modal run
    // held up the test's timer, this call would not come back.
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(dlg.LogList()->rowCount(), 2);
}

struct SaveCase {
    const char* name;
    const char* chosen;
    const char* written;
};

void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const SaveCase kSaveCases[] = {
    {"Plain",       "log",         "log.txt"},
    {"MixedCase",   "log.TxT",     "log.TxT"},
    {"TxtNotLast",  "log.txt.bak", "log.txt.bak.txt"},
    {"OneLetter",   "a",           "a.txt"},
};
// clang-format on

class EventLogSaveAs : public EventLogDlgTest, public testing::WithParamInterface<SaveCase> {};

TEST_P(EventLogSaveAs, WritesTheRowsUnderTheTxtName) {
    m_events.AddTail({1136171045, "AC Failure", HostAddressFromOctets(192, 168, 1, 10)});
    // A description longer than a written line takes: the file is expected to hold 99 of these 120
    // characters, while the table keeps them all.
    m_events.AddTail({1136171046, std::string(120, 'x'), HostAddressFromOctets(10, 0, 0, 1)});
    CEventLogDlg dlg;
    Open(dlg);
    m_chosen = QString::fromStdString((m_dir.path() / GetParam().chosen).string());
    Click(dlg, 1089);

    EXPECT_EQ(m_filter, QStringLiteral("Text Documents (*.txt);;All files (*)"));
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(ReadFile(m_dir.path() / GetParam().written),
              kHeader + "2006/01/02 03:04:05   192.168.1.10       AC Failure\r\n" +
                  "2006/01/02 03:04:06   10.0.0.1       " + std::string(99, 'x') + "\r\n");
    // Only the file: no temporary left, no file under the bare chosen name.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.path()), fs::directory_iterator()), 1);
    // The table still shows the whole description.
    EXPECT_EQ(dlg.LogList()->item(1, 2)->text().size(), 120);
}

INSTANTIATE_TEST_SUITE_P(Names, EventLogSaveAs, testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Follows one description from the logged bytes to the table and on to file and paper. The output
// is made from the shown text, so a byte that cannot be decoded, shown as U+FFFD, is written as
// the UTF-8 bytes EF BF BD and not as the original byte.
struct CellTextCase {
    const char* name;
    std::string description;  // as the service logged it
    QString shown;            // in the table
    std::string written;      // to the file and onto paper
};

void PrintTo(const CellTextCase& c, std::ostream* os) {
    *os << c.name;
}

// The explicit length 10 in the first case keeps the NUL and the text behind it in the string;
// without it the event would hold just "AC" and the case would prove nothing.
const CellTextCase kCellTexts[] = {
    {"EndsAtAnEmbeddedNul", std::string("AC\0Failure", 10), QStringLiteral("AC"), "AC"},
    {"ByteNotValidInTheLocalEncoding", "caf\xE9", QStringLiteral(u"caf\uFFFD"), "caf\xEF\xBF\xBD"},
    {"NonAsciiLetters", "caf\xC3\xA9", QStringLiteral(u"caf\u00E9"), "caf\xC3\xA9"},
};

class EventLogCellTexts : public EventLogDlgTest,
                          public testing::WithParamInterface<CellTextCase> {};

TEST_P(EventLogCellTexts, SaveAsAndPrintGetWhatTheTableShows) {
    m_events.AddTail({1136171045, GetParam().description, HostAddressFromOctets(10, 0, 0, 1)});
    RecordingDlg dlg;
    Open(dlg);
    EXPECT_EQ(dlg.LogList()->item(0, 2)->text(), GetParam().shown);

    m_chosen = QString::fromStdString((m_dir.path() / "log").string());
    Click(dlg, 1089);
    const std::string row = "2006/01/02 03:04:05   10.0.0.1       " + GetParam().written;
    EXPECT_EQ(ReadFile(m_dir.path() / "log.txt"), kHeader + row + "\r\n");

    PrintToPdf(dlg, 11);
    Click(dlg, 1087);
    // One header line and one row. The size is asserted because the next line reads index 1.
    ASSERT_EQ(dlg.printed.size(), 2u);
    EXPECT_EQ(dlg.printed[1].text, QString::fromUtf8(row));
}

INSTANTIATE_TEST_SUITE_P(Descriptions, EventLogCellTexts, testing::ValuesIn(kCellTexts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventLogDlgTest, SaveAsOfAnEmptyTableWritesTheHeaderAlone) {
    CEventLogDlg dlg;
    Open(dlg);
    m_chosen = QString::fromStdString((m_dir.path() / "empty").string());
    Click(dlg, 1089);
    EXPECT_EQ(ReadFile(m_dir.path() / "empty.txt"), kHeader);
}

TEST_F(EventLogDlgTest, CancelledSaveAsWritesNothing) {
    Fill(1);
    CEventLogDlg dlg;
    Open(dlg);
    // An empty name is what a cancelled file dialog returns.
    m_chosen.clear();
    Click(dlg, 1089);
    EXPECT_TRUE(fs::is_empty(m_dir.path()));
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(EventLogDlgTest, AFileThatCannotBeCreatedIsReportedAndNothingIsWritten) {
    Fill(1);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the dialog runs. Using a plain file as the parent folder makes the creation fail even for a
    // user whom permissions would not stop.
    std::ofstream(m_dir.path() / "plain") << "not a folder";
    CEventLogDlg dlg;
    Open(dlg);
    m_chosen = QString::fromStdString((m_dir.path() / "plain" / "log").string());
    Click(dlg, 1089);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].icon, QMessageBox::Critical);
    // The message names the file with its added extension, which is the path that was tried, not
    // the name that was chosen.
    EXPECT_TRUE(m_messages[0].text.contains(QStringLiteral("log.txt")))
        << m_messages[0].text.toStdString();
    EXPECT_EQ(ReadFile(m_dir.path() / "plain"), "not a folder");
    // The blocking file is still the single entry, so no temporary file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(dlg.isVisible());
}

// The page count is rows / 61 + 1 in whole numbers. Zero rows still print one page with the
// header, and exactly 61 rows give a second page that holds a header and nothing else.
struct PrintCase {
    const char* name;
    int rows;
    int pages;
};

void PrintTo(const PrintCase& c, std::ostream* os) {
    *os << c.name;
}

// An 11-inch page at 600 dpi is 6600 pixels high: 61 rows a page.
const PrintCase kPrintCases[] = {
    {"NoRows", 0, 1},
    {"OnePageFull", 60, 1},
    {"ExactlyLRows", 61, 2},
    {"OneRowMore", 62, 2},
};

class EventLogPrint : public EventLogDlgTest, public testing::WithParamInterface<PrintCase> {};

TEST_P(EventLogPrint, PaginatesAtFixedPositions) {
    const PrintCase& c = GetParam();
    Fill(c.rows);
    RecordingDlg dlg;
    Open(dlg);
    PrintToPdf(dlg, 11);
    Click(dlg, 1087);

    // The positions and counts below hold for this height, so a differing page setup shows up here
    // first.
    EXPECT_EQ(m_pageHeight, 6600);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(PdfPageCount(m_pdf), c.pages);
    // Drops the CRLF, which belongs to the file and not to the printed line.
    const QString header = QString::fromStdString(kHeader.substr(0, kHeader.size() - 2));
    // One header a page plus one line a row. It is an assertion so that the indexing by n below
    // stays within the vector.
    ASSERT_EQ(dlg.printed.size(), static_cast<size_t>(c.pages + c.rows));
    size_t n = 0;
    int row = 0;
    for (int page = 0; page < c.pages; ++page) {
        const auto& h = dlg.printed[n++];
        EXPECT_EQ(h.page, page);
        EXPECT_EQ(h.x, 200);
        EXPECT_EQ(h.y, 200);
        EXPECT_EQ(h.text, header);
        // k restarts on each page while row runs on. With 61 rows the first page uses them up and
        // this loop does not run for the second.
        for (int k = 0; k < 61 && row < c.rows; ++k, ++row) {
            const auto& line = dlg.printed[n++];
            EXPECT_EQ(line.page, page);
            EXPECT_EQ(line.x, 200);
            // Rows start 100 pixels below the header and follow at 100 pixels each: k = 0 is at
            // 300 and the last possible row, k = 60, at 6300.
            EXPECT_EQ(line.y, 300 + 100 * k);
            EXPECT_EQ(line.text, dlg.LogList()->item(row, 0)->text() + QStringLiteral("   ") +
                                     dlg.LogList()->item(row, 1)->text() +
                                     QStringLiteral("       ") +
                                     dlg.LogList()->item(row, 2)->text());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, EventLogPrint, testing::ValuesIn(kPrintCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventLogDlgTest, PrintNamesTheDocumentInformation) {
    Fill(1);
    CEventLogDlg dlg;
    Open(dlg);
    PrintToPdf(dlg, 11);
    Click(dlg, 1087);
    QFile pdf(m_pdf);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // Qt writes the document name as the PDF title, in UTF-16BE.
    const QByteArray title = QByteArray(
        "\xFE\xFF\x00I\x00n\x00"
        "f\x00o",
        10);
    // The title is the byte order mark FE FF followed by "Info" at two bytes a letter, ten bytes
    // in all; the length is given because the text contains NULs. The literal is split before the
    // f, which would otherwise be read as another hex digit of \x00.
    EXPECT_TRUE(pdf.readAll().contains(title));
}

TEST_F(EventLogDlgTest, LinesNeverOverlapOnAFineResolutionPrinter) {
    Fill(3);
    RecordingDlg dlg;
    Open(dlg);
    // Twice the usual resolution. A font sized in points doubles its pixel height here while the
    // line distance stays at 100: 12 points are 100 pixels at 600 dpi but 200 at 1200, so the font
    // has to be held down to the distance.
    PrintToPdf(dlg, 11, 1200);
    Click(dlg, 1087);
    ASSERT_EQ(m_pageHeight, 13200);
    ASSERT_EQ(dlg.printed.size(), 4u);
    for (const auto& line : dlg.printed) {
        EXPECT_GT(line.height, 0);
        EXPECT_LE(line.height, 100) << "lines are 100 pixels apart";
    }
}

TEST_F(EventLogDlgTest, APageTooSmallForOneRowPrintsNothingAndSaysSo) {
    Fill(3);
    RecordingDlg dlg;
    Open(dlg);
    // 500 / 600 of an inch at the default 600 dpi gives a page exactly 500 pixels high.
    PrintToPdf(dlg, 500.0 / 600.0);
    Click(dlg, 1087);
    EXPECT_EQ(m_pageHeight, 500);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(dlg.printed.empty());
    // Painting to a PDF printer creates its file, so the page has to be found too small before
    // painting starts.
    EXPECT_FALSE(QFile::exists(m_pdf));
}

// The platform's own print dialog, answered by pressing its Print button: it
// offers a PDF file, and on a machine without a printer it starts with one
// that Print writes at once.
TEST_F(EventLogDlgTest, PrintOffersAPdfFileAndWithoutAPrinterStartsWithOne) {
    // The dialog's suggested file lies in the home folder, so HOME points at the temporary folder.
    // The offered path can then be predicted, and nothing is written to the real home.
    const pwtest::ScopedEnv home("HOME", m_dir.str());
    const pwtest::ScopedEnv config("XDG_CONFIG_HOME", (m_dir.path() / "config").string());
    const bool printerless = QPrinterInfo::availablePrinterNames().isEmpty();
    const QString pdf = QString::fromStdString((m_dir.path() / "Event Log.pdf").string());
    Fill(2);
    CEventLogDlg dlg;
    Open(dlg);
    QStringList printers;
    QString offered;
    QString question;
    // A question from the print dialog is noted and ends the print.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        // A question box would be modal on top of the print dialog, so it is closed first and the
        // print dialog after it. Both calls to reject let the blocked Click return, and the noted
        // text makes the test fail with the question in its output.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            question = box->text();
            box->reject();
        }
        if (auto* print = dlg.findChild<QPrintDialog*>()) {
            print->reject();
        }
    });
    // Queued before the click because Click blocks until the print dialog closes; the zero timer
    // fires in that dialog's own event loop, when its controls exist.
    QTimer::singleShot(0, &dlg, [&] {
        auto* print = dlg.findChild<QPrintDialog*>();
        if (print == nullptr) {
            return;
        }
        // These object names come from Qt's own print dialog. If one of the controls is not found,
        // the dialog is rejected so that the test fails instead of hanging.
        auto* list = print->findChild<QComboBox*>(QStringLiteral("printers"));
        auto* file = print->findChild<QLineEdit*>(QStringLiteral("filename"));
        auto* buttons = print->findChild<QDialogButtonBox*>();
        if (list == nullptr || file == nullptr || buttons == nullptr) {
            print->reject();
            return;
        }
        for (int i = 0; i < list->count(); ++i) {
            printers << list->itemText(i);
        }
        // Read before the text may be replaced below, so it is what the dialog offered on its own.
        offered = file->text();
        if (!printerless) {
            // indexOf with a regular expression needs the whole entry to match, hence the leading
            // .* before the suffix. This step is for machines with real printers, where the PDF
            // entry may not be the selected one.
            list->setCurrentIndex(
                printers.indexOf(QRegularExpression(QStringLiteral(".*\\(PDF\\)"))));
            file->setText(pdf);
        }
        // Started before the click because a question would block inside click(). When all goes
        // well the test ends without the timer firing.
        rescue.start(5000);
        buttons->button(QDialogButtonBox::Ok)->click();
    });
    Click(dlg, 1087);
    EXPECT_EQ(printers.filter(QStringLiteral("(PDF)")).size(), 1)
        << printers.join(u'|').toStdString();
    if (printerless) {
        EXPECT_EQ(offered.toStdString(), pdf.toStdString());
    }
    EXPECT_TRUE(question.isEmpty()) << question.toStdString();
    EXPECT_TRUE(m_messages.empty());
    // One page in the expected file proves that Print wrote it without a further question.
    EXPECT_EQ(PdfPageCount(pdf), 1);
}

TEST_F(EventLogDlgTest, CancelledPrintDialogPrintsNothing) {
    Fill(3);
    RecordingDlg dlg;
    Open(dlg);
    // Replaces the print dialog with a cancelled one: with false returned, no line is drawn and no
    // message appears.
    dlg.m_fnPrintDialog = [](QWidget*, QPrinter&) { return false; };
    Click(dlg, 1087);
    EXPECT_TRUE(dlg.printed.empty());
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(EventLogDlgTest, ClearAllAskedNoKeepsTheRows) {
    Fill(3);
    CEventLogDlg dlg;
    Open(dlg);
    // The spy must be connected before the click, or a signal sent during it would be missed and
    // the count of 0 would mean nothing.
    QSignalSpy cleared(&dlg, &CEventLogDlg::clearAllConfirmed);
    m_answer = QMessageBox::No;
    Click(dlg, 1088);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(m_messages[0].caption, QStringLiteral("Warning"));
    EXPECT_EQ(m_messages[0].text, QStringLiteral("Are you sure to clear all event?"));
    // The question comes before any change, so after No the rows are still there and the opener
    // hears nothing.
    EXPECT_EQ(dlg.LogList()->rowCount(), 3);
    EXPECT_EQ(cleared.count(), 0);
}

TEST_F(EventLogDlgTest, ClearAllAnsweredYesEmptiesTheTableAndTellsTheOpenerOnly) {
    Fill(3);
    RecordingDlg dlg;
    Open(dlg);
    int handled = 0;
    // The opener's handler runs inside Clear All, while the table is empty.
    QObject::connect(
        &dlg, &CEventLogDlg::clearAllConfirmed, &dlg,
        [&] {
            // The direct connection runs this during the signal itself, so it checks that the
            // table is emptied before the opener is told.
            EXPECT_EQ(dlg.LogList()->rowCount(), 0);
            ++handled;
        },
        Qt::DirectConnection);
    m_answer = QMessageBox::Yes;
    Click(dlg, 1088);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(dlg.LogList()->rowCount(), 0);
    EXPECT_EQ(m_events.GetCount(), 3u);  // the opener's list is untouched
    EXPECT_TRUE(dlg.isVisible());

    // Save As and Print now see the empty table.
    m_chosen = QString::fromStdString((m_dir.path() / "after").string());
    Click(dlg, 1089);
    EXPECT_EQ(ReadFile(m_dir.path() / "after.txt"), kHeader);
    PrintToPdf(dlg, 11);
    Click(dlg, 1087);
    EXPECT_EQ(PdfPageCount(m_pdf), 1);
    EXPECT_EQ(dlg.printed.size(), 1u);
}

}  // namespace
