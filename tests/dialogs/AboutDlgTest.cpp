/*
 * Checks that the About dialog shows its title, version, icon and description without clipped
 * text, that the icon and the OK button have accessible names, and that OK accepts the dialog.
 */
#include "dialogs/CAboutDlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "res/Bitmaps.h"
#include "res/DialogTemplates.h"
#include "tests/dialogs/ClippedTexts.h"

namespace {

TEST(AboutDlg, ShowsNameVersionIconAndClosesWithOk) {
    CAboutDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About Pylonwatch"));
    EXPECT_EQ(dlg.m_lblVersion->text(),
              QStringLiteral("Pylonwatch Version ") + QString::fromUtf8(ProgramVersion()));
    const auto* what = dlg.findChild<QLabel*>(QStringLiteral("control1003"));
    // Stops here if the control is missing, because the next line dereferences it.
    ASSERT_NE(what, nullptr);
    EXPECT_FALSE(what->text().isEmpty());
    ASSERT_FALSE(AppIcon().isNull());
    EXPECT_FALSE(dlg.m_lblIcon->pixmap().isNull());
    EXPECT_FALSE(dlg.m_lblIcon->accessibleName().isEmpty());
    auto* ok = dlg.findChild<QPushButton*>(QStringLiteral("control1"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->accessibleName(), QStringLiteral("OK"));
    dlg.show();
    // Measured only once the dialog is shown, with its real sizes and fonts; a failure lists the
    // clipped texts.
    EXPECT_EQ(ClippedTexts(&dlg), QStringList{});
    ok->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

}  // namespace
