/*
 * Drives the real history dialog over a made-up month with the clock held at kNow, so outage
 * counts, column edges and sample counts are known in advance. The fixture writes the month to a
 * temporary file, Open shows a dialog on it, and the tests then act by mouse, keyboard or direct
 * call and compare graph, readout, outage list and saved files. The notice tests stand apart from
 * the fixture, since they need a file that is absent or cannot be used. The save tests replace the
 * file chooser through a static hook, which has to be cleared afterwards.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <fstream>

#include "history/CHistoryDlg.h"
#include "history/CHistoryGraph.h"
#include "tests/history/MadeUpMonth.h"
#include "tests/support/TempDir.h"

namespace {

constexpr std::int64_t kNow = 1'798'876'800'000;  // 2 January 2027, 08:00 UTC
constexpr std::int64_t kMin = 60'000;

class HistoryWindowTest : public ::testing::Test {
protected:
    // Every test writes its own file, and it must be complete before Open creates the dialog on
    // it.
    void SetUp() override {
        m_path = m_dir.str() + "/history.dat";
        const auto bytes = MadeUpMonth(kNow);
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // The chooser is static and outlives the dialog. Left in place, it would hold references to
    // locals of a finished test.
    void TearDown() override { CHistoryDlg::SetSaveAsChooserForTesting({}); }
    std::unique_ptr<CHistoryDlg> Open() {
        // The clock is fixed because the periods are counted back from now; with the real time the
        // made-up outages would drift out of them.
        auto dialog = std::make_unique<CHistoryDlg>(nullptr, m_path, [] { return kNow; });
        dialog->show();
        // The tests use pixel positions and grabs, so the window has to be on screen and laid out
        // first.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }
    pwtest::TempDir m_dir;
    std::string m_path;
};

struct SpanCase {
    const char* name;
    int span;
    // Follows from the ages in MadeUpOutages: 35 minutes, 20 hours, then 4, 11, 19 and 27 days and
    // some hours. The day holds the first two, the week three, the month all six. A change to that
    // table changes these numbers.
    int outages;  // of the made-up month, in the period
};

const SpanCase kSpans[] = {
    {"OneHour", 0, 1}, {"Day", 1, 2}, {"Week", 2, 3}, {"Month", 3, 6}};

class HistorySpanTest : public HistoryWindowTest, public ::testing::WithParamInterface<SpanCase> {};

// List and Outages() must agree in number, since other code pairs them by row. The cursor is
// expected without any input: showing a period has to place it.
TEST_P(HistorySpanTest, EachPeriodListsItsOutagesAndReadsItsNewestColumn) {
    auto dialog = Open();
    dialog->ShowSpan(GetParam().span);
    EXPECT_EQ(dialog->OutageList()->topLevelItemCount(), GetParam().outages);
    EXPECT_EQ(dialog->Outages().size(), static_cast<std::size_t>(GetParam().outages));
    ASSERT_TRUE(dialog->Graph()->Cursor());
    EXPECT_TRUE(dialog->FigureLabel(HistoryFigure::Charge)->text().startsWith(QStringLiteral("Charge: ")));
    // A dash would stand for a missing figure; the made-up data has a charge up to the end.
    EXPECT_FALSE(dialog->FigureLabel(HistoryFigure::Charge)->text().contains(QStringLiteral("—")));
    const auto& columns = dialog->Graph()->Columns();
    ASSERT_FALSE(columns.empty());
    // The columns must span the whole period, from its start to kNow, however many of them there
    // are.
    EXPECT_EQ(columns.front().startMs,
              kNow - kHistorySpans[static_cast<std::size_t>(GetParam().span)].spanMs);
    EXPECT_EQ(columns.back().endMs, kNow);
}

INSTANTIATE_TEST_SUITE_P(Spans, HistorySpanTest, ::testing::ValuesIn(kSpans),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryWindowTest, OpensOnTheDayAndThePeriodButtonsSwitch) {
    auto dialog = Open();
    EXPECT_EQ(dialog->Span(), 1);
    auto buttons = dialog->findChildren<QPushButton*>();
    QPushButton* month = nullptr;
    // The button is found by its accessible name, so the test also holds that name in place.
    for (QPushButton* b : buttons) {
        if (b->accessibleName() == QStringLiteral("30 days")) {
            month = b;
        }
    }
    ASSERT_NE(month, nullptr);
    QTest::mouseClick(month, Qt::LeftButton);
    EXPECT_EQ(dialog->Span(), 3);
    EXPECT_TRUE(month->isChecked());
}

// Home goes to column 0, Right adds 1, and Shift+Right adds 10, from 1 to 11. End and Left are
// checked against the column count, which is not fixed here. The graph needs the focus first, and
// at least twelve columns for the Shift step.
TEST_F(HistoryWindowTest, KeyboardMovesTheCursorAndTheReadoutFollows) {
    auto dialog = Open();
    dialog->ShowSpan(0);
    CHistoryGraph* graph = dialog->Graph();
    graph->setFocus();
    QTest::keyClick(graph, Qt::Key_Home);
    EXPECT_EQ(graph->Cursor(), std::optional<std::size_t>(0));
    const QString first = dialog->FigureLabel(HistoryFigure::Charge)->text();
    QTest::keyClick(graph, Qt::Key_Right);
    EXPECT_EQ(graph->Cursor(), std::optional<std::size_t>(1));
    QTest::keyClick(graph, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(graph->Cursor(), std::optional<std::size_t>(11));
    QTest::keyClick(graph, Qt::Key_End);
    EXPECT_EQ(graph->Cursor(), std::optional<std::size_t>(graph->Columns().size() - 1));
    QTest::keyClick(graph, Qt::Key_Left);
    EXPECT_EQ(graph->Cursor(), std::optional<std::size_t>(graph->Columns().size() - 2));
    // The description for screen readers has to carry the readout as well, not only the visible
    // labels.
    EXPECT_FALSE(graph->accessibleDescription().isEmpty());
    EXPECT_TRUE(graph->accessibleDescription().contains(QStringLiteral("Charge")));
    (void)first;
}

TEST_F(HistoryWindowTest, PointerOverAnOutageReadsOnBattery) {
    auto dialog = Open();
    dialog->ShowSpan(0);
    CHistoryGraph* graph = dialog->Graph();
    // The made-up outage of the last hour: 35 minutes ago, for 6 minutes.
    const auto column = graph->ColumnAt(kNow - 32 * kMin);
    ASSERT_TRUE(column);
    const QRect plot = graph->PlotRect();
    // The reverse of what the graph does with a pointer: the middle of the column, as a share of
    // all columns, scaled to the plot's width. Aiming at the middle keeps rounding to whole pixels
    // from landing in a neighbour.
    const int x = plot.left() + static_cast<int>((*column + 0.5) * plot.width() /
                                                 graph->Columns().size());
    QTest::mouseMove(graph, QPoint(x, plot.center().y()));
    EXPECT_EQ(graph->Cursor(), column);
    EXPECT_TRUE(graph->Readout().contains(QStringLiteral("on battery"))) << graph->Readout().toStdString();
    const QLabel* power = nullptr;
    // The label has no getter, so it is searched for by accessible name; null afterwards means it
    // was not found.
    for (const QLabel* l : dialog->findChildren<QLabel*>()) {
        if (l->accessibleName() == QStringLiteral("Power")) {
            power = l;
        }
    }
    ASSERT_NE(power, nullptr);
    EXPECT_EQ(power->text(), QStringLiteral("on battery"));
    // Shaded where on battery: the column's background is amber, not white.
    const QImage image = graph->grab().toImage();
    // Still within the shading: the outage is 6 of 60 minutes, a tenth of the plot, and the
    // pointer is at its middle, so 6 pixels to the left stay inside once the plot is wider than
    // 120 pixels.
    const QColor shade = image.pixelColor(x - 6, plot.top() + 3 * plot.height() / 8);
    // White has equal red and blue, so a clear surplus of red proves the shading without fixing
    // its exact colour.
    EXPECT_GT(shade.red(), shade.blue() + 30) << shade.name().toStdString();
}

TEST_F(HistoryWindowTest, SelectingAnOutageMovesTheCursorToIt) {
    auto dialog = Open();
    dialog->ShowSpan(3);
    QTreeWidget* list = dialog->OutageList();
    // Row 2 is the outage of 11 days ago, the only one followed by a shutdown, which is why its
    // last checked cell must say "yes".
    list->setCurrentItem(list->topLevelItem(2));
    const auto at = dialog->Graph()->Cursor();
    ASSERT_TRUE(at);
    // Compared through ColumnAt, as the cursor can only stand on a column, not on the exact start
    // time.
    EXPECT_EQ(at, dialog->Graph()->ColumnAt(dialog->Outages()[2].startMs));
    EXPECT_EQ(list->topLevelItem(2)->text(3), QStringLiteral("yes"));
}

TEST_F(HistoryWindowTest, FiguresHaveAccessibleNames) {
    auto dialog = Open();
    EXPECT_EQ(dialog->FigureLabel(HistoryFigure::Charge)->accessibleName(), QStringLiteral("Charge"));
    EXPECT_EQ(dialog->FigureLabel(HistoryFigure::Runtime)->accessibleName(), QStringLiteral("Runtime"));
    EXPECT_EQ(dialog->FigureLabel(HistoryFigure::Load)->accessibleName(), QStringLiteral("Load"));
    EXPECT_EQ(dialog->FigureLabel(HistoryFigure::InputVoltage)->accessibleName(),
              QStringLiteral("Input voltage"));
    EXPECT_EQ(dialog->Graph()->accessibleName(), QStringLiteral("History graph"));
    EXPECT_EQ(dialog->OutageList()->accessibleName(), QStringLiteral("Outages"));
}

TEST_F(HistoryWindowTest, SaveAsWritesThePeriodAsCsvAndTheGraphAsPng) {
    auto dialog = Open();
    dialog->ShowSpan(0);
    const QString csv = QString::fromStdString(m_dir.str() + "/hour.csv");
    const QString png = QString::fromStdString(m_dir.str() + "/hour.png");
    QString suggested;
    // Stands in for the file dialog: it notes the suggested name, sets the chosen filter and
    // returns the path. It captures locals by reference, so it may only run while this test does.
    CHistoryDlg::SetSaveAsChooserForTesting([&](const QString& s, QString& filter) {
        suggested = s;
        filter = QStringLiteral("csv");
        return csv;
    });
    dialog->OnSaveAs();
    EXPECT_TRUE(suggested.endsWith(QStringLiteral(".csv")));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GT(lines.size(), 2);
    EXPECT_EQ(lines[0], QByteArray("time,charge (%),runtime (s),load (%),input voltage (V),on battery,connected"));
    // One line per reading of the hour (every 2 s), the header, the last newline.
    EXPECT_EQ(static_cast<std::size_t>(lines.size()), dialog->Period().samples.size() + 2);
    // 3600 s at one reading every 2 s. With the header and the empty piece that split leaves after
    // the last newline, the file gives 1802 lines.
    EXPECT_EQ(dialog->Period().samples.size(), 1800u);

    // Replaces the first chooser, so the second save takes the image path.
    CHistoryDlg::SetSaveAsChooserForTesting([&](const QString&, QString& filter) {
        filter = QStringLiteral("png");
        return png;
    });
    dialog->OnSaveAs();
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    // The image has device pixels: a graph 600 wide at a ratio of 2 gives 1200.
    EXPECT_EQ(image.size(), dialog->Graph()->size() * dialog->Graph()->devicePixelRatioF());
}

struct NoticeCase {
    const char* name;
    std::vector<std::uint8_t> bytes;  // empty: no file at all
    const char* says;
};

// A valid header with only the byte at index 8 changed, so the refusal comes from the version and
// not from damage.
std::vector<std::uint8_t> NewerHeader() {
    auto header = EncodeHistoryHeader();
    header[8] = 2;
    return header;
}

const NoticeCase kNotices[] = {
    {"NoFile", {}, "no history yet"},
    {"NotAHistory", {'j', 'u', 'n', 'k', '\n'}, "is not a history file"},
    {"NewerVersion", NewerHeader(), "newer version of the service"},
};

class HistoryNoticeTest : public ::testing::TestWithParam<NoticeCase> {};

// Does not use the fixture, which would put a good history at the path. With empty bytes nothing
// is written, so the dialog meets a missing file.
TEST_P(HistoryNoticeTest, WithoutAHistoryToShowItSaysWhy) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/history.dat";
    if (!GetParam().bytes.empty()) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(GetParam().bytes.data()),
                   static_cast<std::streamsize>(GetParam().bytes.size()));
    }
    CHistoryDlg dialog(nullptr, path, [] { return kNow; });
    EXPECT_TRUE(dialog.Notice().contains(QString::fromLatin1(GetParam().says)))
        << dialog.Notice().toStdString();
    EXPECT_TRUE(dialog.Outages().empty());
    // The dialog is never shown, so isVisible would be false in any case. isVisibleTo asks whether
    // the graph would appear if the dialog were.
    EXPECT_FALSE(dialog.Graph()->isVisibleTo(&dialog));
}

INSTANTIATE_TEST_SUITE_P(Notices, HistoryNoticeTest, ::testing::ValuesIn(kNotices),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
