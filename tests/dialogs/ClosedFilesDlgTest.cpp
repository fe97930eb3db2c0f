#include "dialogs/CClosedFilesDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <fstream>

#include "tests/dialogs/ClippedTexts.h"
#include "tests/support/TempDir.h"

namespace {

// Blank rows come back as empty strings, so comparing the result checks the number, order and text
// of the rows at once.
QStringList Lines(const QListWidget* list) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) {
        lines << list->item(i)->text();
    }
    return lines;
}

// A real CLOSEAPP.INI in a temporary directory, read by a real dialog.
class ClosedFilesDlg : public testing::Test {
protected:
    // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
    // file before the path is returned. Truncation lets a test call this again to replace the
    // whole text.
    std::string Write(const std::string& text) {
        std::ofstream(Path(), std::ios::binary | std::ios::trunc) << text;
        return Path();
    }
    std::string Path() const { return (m_dir.path() / "CLOSEAPP.INI").string(); }
    // The click goes to the viewport because visualItemRect gives viewport coordinates. The row
    // must exist, and the tests show the dialog first so that the rows are laid out.
    void SelectApp(CClosedFilesDlg& dlg, int row) {
        QListWidgetItem* item = dlg.m_appList->item(row);
        QTest::mouseClick(dlg.m_appList->viewport(), Qt::LeftButton, Qt::NoModifier,
                          dlg.m_appList->visualItemRect(item).center());
    }

    pwtest::TempDir m_dir;
};

struct EmptyCase {
    const char* name;
    const char* file;  // nullptr: no file at all
};

// AppNumberZero and NoMainSection both carry a filled Editor section, so their empty lists show
// that the count in Main decides, not the other keys present.
const EmptyCase kEmpty[] = {
    {"NoFile", nullptr},
    {"AppNumberZero", "[Main]\nAppNumber=0\nApp0=Editor\n[Editor]\nFileNumber=1\nFile0=/a\n"},
    {"NoMainSection", "[Editor]\nFileNumber=1\nFile0=/a\n"},
    {"BinaryJunk", "\x01\xff\xfe[\x00=\n\x7f"},
};

class ClosedFilesEmpty : public ClosedFilesDlg, public testing::WithParamInterface<EmptyCase> {};

TEST_P(ClosedFilesEmpty, OpensWithBothListsEmpty) {
    if (GetParam().file != nullptr) {
        Write(GetParam().file);
    }
    CClosedFilesDlg dlg(nullptr, Path());
    EXPECT_EQ(dlg.m_appList->count(), 0);
    EXPECT_EQ(dlg.m_fileList->count(), 0);
}

INSTANTIATE_TEST_SUITE_P(ClosedFilesDlg, ClosedFilesEmpty, testing::ValuesIn(kEmpty),
                         [](const auto& info) { return info.param.name; });

TEST_F(ClosedFilesDlg, BuiltFromItsTemplate) {
    CClosedFilesDlg dlg(nullptr, Path());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Closed Files"));
    EXPECT_EQ(dlg.m_appList->accessibleName(), QStringLiteral("Closed Applications:"));
    EXPECT_EQ(dlg.m_fileList->accessibleName(), QStringLiteral("Files Saved As:"));
    EXPECT_FALSE(dlg.m_appList->isSortingEnabled());
    EXPECT_EQ(dlg.m_fileList->selectionMode(), QAbstractItemView::NoSelection);
    dlg.show();
    EXPECT_EQ(ClippedTexts(&dlg), QStringList{});
    // show() does not block as exec() would, so the click returns here and result() can be read at
    // once.
    dlg.findChild<QPushButton*>(QStringLiteral("control1"))->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// App1 is missing under a count of 3, so row 1 stays as a blank line and Alpha keeps row 2. A
// row's number is thus the number in its App key.
TEST_F(ClosedFilesDlg, MissingKeysShowAsEmptyLinesAndNothingIsSelected) {
    Write(
        "[Main]\nAppNumber=3\nApp0=Zed\nApp2=Alpha\n"
        "[Zed]\nFileNumber=2\nFile0=/home/u/z.txt\nFile1=/home/u/a.txt\n"
        "[Alpha]\nFileNumber=1\nFile0=/home/u/alpha.doc\n");
    CClosedFilesDlg dlg(nullptr, Path());
    dlg.show();
    // In the file's order, not sorted.
    EXPECT_EQ(Lines(dlg.m_appList),
              (QStringList{QStringLiteral("Zed"), QString(), QStringLiteral("Alpha")}));
    EXPECT_TRUE(dlg.m_appList->selectedItems().isEmpty());
    EXPECT_EQ(dlg.m_fileList->count(), 0);

    SelectApp(dlg, 0);
    EXPECT_EQ(Lines(dlg.m_fileList),
              (QStringList{QStringLiteral("/home/u/z.txt"), QStringLiteral("/home/u/a.txt")}));
    SelectApp(dlg, 1);  // the section with the empty name has no files
    EXPECT_EQ(dlg.m_fileList->count(), 0);
    SelectApp(dlg, 2);
    EXPECT_EQ(Lines(dlg.m_fileList), QStringList{QStringLiteral("/home/u/alpha.doc")});
}

// Editor, editor and EDITOR differ only in case, and the section lookup ignores case, so both rows
// lead to the one section.
TEST_F(ClosedFilesDlg, ApplicationsWithOneNameShowTheSameFiles) {
    Write(
        "[Main]\nAppNumber=2\nApp0=Editor\nApp1=editor\n"
        "[EDITOR]\nFileNumber=1\nFile0=/home/u/shared.txt\n");
    CClosedFilesDlg dlg(nullptr, Path());
    dlg.show();
    SelectApp(dlg, 0);
    const QStringList first = Lines(dlg.m_fileList);
    SelectApp(dlg, 1);
    EXPECT_EQ(Lines(dlg.m_fileList), first);
    // Without this check two empty lists would also pass the comparison above.
    EXPECT_EQ(first, QStringList{QStringLiteral("/home/u/shared.txt")});
}

TEST_F(ClosedFilesDlg, FilesAreShownNotSelected) {
    Write("[Main]\nAppNumber=1\nApp0=Editor\n[Editor]\nFileNumber=2\nFile0=/a\nFile1=/b\n");
    CClosedFilesDlg dlg(nullptr, Path());
    dlg.show();
    SelectApp(dlg, 0);
    ASSERT_EQ(dlg.m_fileList->count(), 2);
    EXPECT_FALSE(dlg.m_fileList->item(0)->flags() & Qt::ItemIsSelectable);
    QTest::mouseClick(dlg.m_fileList->viewport(), Qt::LeftButton, Qt::NoModifier,
                      dlg.m_fileList->visualItemRect(dlg.m_fileList->item(1)).center());
    EXPECT_TRUE(dlg.m_fileList->selectedItems().isEmpty());
}

// The long path has 300 characters and is cut to 255, a slash and 254 letters; the extent is the
// pixel width of that cut text. The second selection has to shrink the extent to the width of
// /tmp/b, or the bar would still scroll over empty space.
TEST_F(ClosedFilesDlg, EachSelectionReplacesTheFilesAndTheirScrollExtent) {
    const std::string longPath = "/" + std::string(299, 'x');
    Write(
        "[Main]\nAppNumber=2\nApp0=Long\nApp1=Short\n"
        "[Long]\nFileNumber=2\nFile0=/s\nFile1=" +
        longPath +
        "\n"
        "[Short]\nFileNumber=1\nFile0=/tmp/b\n");
    CClosedFilesDlg dlg(nullptr, Path());
    dlg.show();
    const QFontMetrics metrics(dlg.m_fileList->font());
    QScrollBar* bar = dlg.m_fileList->horizontalScrollBar();

    SelectApp(dlg, 0);
    ASSERT_EQ(dlg.m_fileList->count(), 2);
    const QString shown = dlg.m_fileList->item(1)->text();
    EXPECT_EQ(shown, QString::fromStdString(longPath.substr(0, 255)));
    EXPECT_EQ(dlg.HorizontalExtent(), metrics.horizontalAdvance(shown));
    // The longest path can be scrolled into view.
    EXPECT_GE(bar->maximum() + dlg.m_fileList->viewport()->width(), dlg.HorizontalExtent());
    // Shows that the path is wider than the viewport, so the check above did not pass merely
    // because everything fitted.
    EXPECT_GT(bar->maximum(), 0);

    SelectApp(dlg, 1);
    EXPECT_EQ(Lines(dlg.m_fileList), QStringList{QStringLiteral("/tmp/b")});
    EXPECT_EQ(dlg.HorizontalExtent(), metrics.horizontalAdvance(QStringLiteral("/tmp/b")));
    EXPECT_EQ(bar->maximum(), 0);
}

TEST_F(ClosedFilesDlg, ALongPathWithNonAsciiLettersIsShownWhole) {
    // 212 characters, 407 bytes in UTF-8.
    const QString path =
        QStringLiteral("/home/j") + QString(195, QChar(0x00FC)) + QStringLiteral("/brief.odt");
    // 7 + 195 + 10 characters, of which 195 take two bytes each: 17 + 390 = 407 bytes. The limit
    // of 255 counts characters, so the path fits, while a limit in bytes would cut it.
    ASSERT_EQ(path.size(), 212);
    Write("[Main]\nAppNumber=1\nApp0=Editor\n[Editor]\nFileNumber=1\nFile0=" + path.toStdString() +
          "\n");
    CClosedFilesDlg dlg(nullptr, Path());
    dlg.show();
    SelectApp(dlg, 0);
    EXPECT_EQ(Lines(dlg.m_fileList), QStringList{path});
}

TEST_F(ClosedFilesDlg, ChangesToTheFileShowAtTheNextSelectionInTheFileListOnly) {
    Write("[Main]\nAppNumber=1\nApp0=Editor\n[Editor]\nFileNumber=1\nFile0=/old\n");
    CClosedFilesDlg dlg(nullptr, Path());
    dlg.show();
    SelectApp(dlg, 0);
    EXPECT_EQ(Lines(dlg.m_fileList), QStringList{QStringLiteral("/old")});
    Write(
        "[Main]\nAppNumber=2\nApp0=Editor\nApp1=Mail\n"
        "[Editor]\nFileNumber=2\nFile0=/new\nFile1=/newer\n");
    // Makes the next click a new selection. Row 0 stays the current row throughout, so a dialog
    // that reacted to changes of the current row alone would miss it and go on showing /old.
    dlg.m_appList->clearSelection();
    SelectApp(dlg, 0);
    EXPECT_EQ(Lines(dlg.m_fileList),
              (QStringList{QStringLiteral("/new"), QStringLiteral("/newer")}));
    EXPECT_EQ(dlg.m_appList->count(), 1);
}

TEST_F(ClosedFilesDlg, KeyboardReachesBothListsAndEscapeCloses) {
    Write("[Main]\nAppNumber=2\nApp0=Editor\nApp1=Mail\n[Mail]\nFileNumber=1\nFile0=/m\n");
    CClosedFilesDlg dlg(nullptr, Path());
    dlg.show();
    dlg.activateWindow();
    // Keyboard focus belongs to the active window, so the focus checks below mean nothing until
    // the dialog is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    QTest::keyClick(&dlg, Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dlg.m_fileList);
    QTest::keyClick(&dlg, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dlg.m_appList);
    QTest::keyClick(dlg.m_appList, Qt::Key_End);  // selects Mail
    EXPECT_EQ(Lines(dlg.m_fileList), QStringList{QStringLiteral("/m")});
    QTest::keyClick(dlg.m_appList, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(ClosedFilesDlg, HugeCountsStayBounded) {
    Write(
        "[Main]\nAppNumber=2147483647\nApp0=Editor\nApp1=Mail\n"
        "[Editor]\nFileNumber=2147483647\nFile0=/a\nFile1=/b\n");
    CClosedFilesDlg dlg(nullptr, Path());
    // 2147483647 is the largest int, so the number of rows has to come from the cap and not from
    // the file.
    EXPECT_EQ(dlg.m_appList->count(), kMaxListLines);
    dlg.show();
    SelectApp(dlg, 0);
    EXPECT_EQ(dlg.m_fileList->count(), kMaxListLines);
    EXPECT_EQ(dlg.m_fileList->item(1)->text(), QStringLiteral("/b"));
}

}  // namespace

namespace {

// What a real run writes: the applications of the users' sessions, with no
// files, and for a session that was asked to end, the one line saying that
// what it saved is not known.
TEST_F(ClosedFilesDlg, ARealRunsListShowsUnknownFilesAsSuch) {
    Write("[Main]\nAppNumber=2\nApp0=Text Editor\nApp1=Firefox ESR\n"
          "[Text Editor]\nFileNumber=1\n"
          "File0=(not known: saved by the application)\n"
          "[Firefox ESR]\nFileNumber=0\n");
    CClosedFilesDlg dlg(nullptr, Path());
    dlg.show();
    EXPECT_EQ(Lines(dlg.m_appList), (QStringList{QStringLiteral("Text Editor"),
                                                 QStringLiteral("Firefox ESR")}));
    SelectApp(dlg, 0);
    EXPECT_EQ(Lines(dlg.m_fileList),
              QStringList{QStringLiteral(
                  "(not known: saved by the application)")});
    // The line can be scrolled into view.
    EXPECT_GT(dlg.HorizontalExtent(), 0);
    SelectApp(dlg, 1);
    EXPECT_TRUE(Lines(dlg.m_fileList).isEmpty());
}

}  // namespace
