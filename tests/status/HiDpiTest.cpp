// The status window on a screen of device pixel ratio 2: it keeps its logical
// size and shows the double-size artwork pixel for pixel (the background, the
// lamps, the round and title buttons, the cursor), in every skin, and follows
// its window to a screen of another scale. The offscreen platform is given
// two screens here: the primary one at ratio 1, a second one at ratio 2.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include "controls/CHoverButton.h"
#include "link/SettingsRecord.h"
#include "res/Bitmaps.h"
#include "status/CStatusDlg.h"
#include "status/StatusView.h"
#include "status/TitleButton.h"
#include "tests/status/FakeService.h"
#include "tests/support/TempDir.h"

namespace {

// Before main() creates the application: the two screens, in a file that the
// platform reads once, when the application starts.
const QString kScreensFile = QDir::temp().filePath(
    QStringLiteral("pylonwatch-hidpi-screens-%1.json").arg(QCoreApplication::applicationPid()));
const bool kTwoScreens = [] {
    const QString& path = kScreensFile;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(R"({"screens": [
            {"name": "single", "x": 0, "y": 0, "width": 1024, "height": 768,
             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
            {"name": "double", "x": 1024, "y": 0, "width": 1024, "height": 768,
             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 2}]})");
    }
    qputenv("QT_QPA_PLATFORM", (QStringLiteral("offscreen:configfile=") + path).toLocal8Bit());
    return true;
}();

QScreen* ScreenOfRatio(qreal ratio) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->devicePixelRatio() == ratio) {
            return screen;
        }
    }
    return nullptr;
}

struct SkinCase {
    const char* name;
    bool lowColour;
    bool largeFonts;
    int templateId;
    LampSet lamps;
    int background;
};
// clang-format off
const SkinCase kSkins[] = {
    {"Normal",     false, false, 166, LampSet::Normal,     12006},
    {"LargeFonts", false, true,  254, LampSet::LargeFonts, 242},
    {"LowColour",  true,  false, 225, LampSet::LowColour,  228},
};
// clang-format on

QImage Rgb(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

// The window's grab (device pixels, scale per logical pixel) under a picture
// placed at a logical point, compared with the picture's own pixels where no
// other shown control and no lamp painted by the window covers it (in the
// large-fonts skin the host address's text reaches into the connection lamp).
// With a slack of 1 a pixel may match a neighbour of its place in the picture:
// a stretch without smoothing may pick the next row or column.
::testing::AssertionResult ShowsPixelForPixel(CStatusDlg& dlg, int scale, const QWidget* self,
                                              QPoint at, const QImage& picture, int slack = 0) {
    if (picture.isNull()) {
        return ::testing::AssertionFailure() << "no picture";
    }
    QRegion free(QRect(at, picture.size() / scale));
    for (const QWidget* child : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != self && child->isVisible()) {
            free -= child->geometry();
        }
    }
    for (int lamp : {IDC_LAMP_CONNECTION, IDC_LAMP_AC, IDC_LAMP_BATTERY, IDC_LAMP_COUNTDOWN}) {
        if (const int id = dlg.PaintedLampBitmap(lamp); id != 0 && self != dlg.Control(lamp)) {
            free -= QRect(dlg.LampOrigin(lamp), LoadBitmapImage(id).size());
        }
    }
    const QImage shown = Rgb(dlg.grab().toImage());
    const QImage expected = Rgb(picture);
    auto matches = [&](int x, int y) {
        const QRgb p = shown.pixel(x, y);
        for (int dy = -slack; dy <= slack; ++dy) {
            for (int dx = -slack; dx <= slack; ++dx) {
                const QPoint q(x - at.x() * scale + dx, y - at.y() * scale + dy);
                if (expected.valid(q) && expected.pixel(q) == p) {
                    return true;
                }
            }
        }
        return false;
    };
    int compared = 0;
    int differ = 0;
    for (const QRect& r : free) {
        for (int y = r.top() * scale; y < (r.bottom() + 1) * scale; ++y) {
            for (int x = r.left() * scale; x < (r.right() + 1) * scale; ++x) {
                ++compared;
                differ += matches(x, y) ? 0 : 1;
            }
        }
    }
    if (differ != 0 || compared * 2 < expected.width() * expected.height()) {
        return ::testing::AssertionFailure() << differ << " of " << compared << " pixels differ";
    }
    return ::testing::AssertionSuccess();
}

class HiDpiTest : public ::testing::TestWithParam<SkinCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(kTwoScreens);
        QFile::remove(kScreensFile);
        ASSERT_NE(ScreenOfRatio(2), nullptr) << "the offscreen platform has no screen of ratio 2";
        TheSettingsRecord() = SettingsRecord();
        CStatusDlg::SetWarningBoxForTesting([](QWidget*, const QString&, const QString&) {});
    }
    void TearDown() override {
        m_dlg.reset();
        CStatusDlg::SetWarningBoxForTesting({});
    }

    // The window of the skin, shown on the screen of the given ratio.
    CStatusDlg& Show(qreal ratio) {
        const SkinCase& skin = GetParam();
        m_dlg =
            std::make_unique<CStatusDlg>(skin.largeFonts, skin.lowColour, skin.templateId, nullptr);
        MoveTo(ratio);
        m_dlg->OnInitDialog();
        m_dlg->show();
        return *m_dlg;
    }
    void MoveTo(qreal ratio) {
        QScreen* screen = ScreenOfRatio(ratio);
        m_dlg->setScreen(screen);
        m_dlg->move(screen->geometry().topLeft() + QPoint(40, 40));
    }

    pwtest::FakeService m_service{pwtest::RecordWithHost(192, 168, 1, 10)};
    pwtest::TempDir m_home;
    pwtest::TempDir m_runtime;
    pwtest::ScopedEnv m_homeEnv{"PYLONWATCH_HOME", m_home.str()};
    pwtest::ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime.str()};
    std::unique_ptr<CStatusDlg> m_dlg;
};

// The background, the connection lamp and the four round buttons as the
// window shows them at a scale.
void ExpectArtworkAtScale(CStatusDlg& dlg, const SkinCase& skin, int scale) {
    ASSERT_EQ(dlg.grab().toImage().size(), QSize(480, 308) * scale);
    // The background: in the low-colour skin at its own size, else stretched
    // to the window (nearest pixel), as the window paints it.
    QImage background = Rgb(LoadBitmapImage(skin.background, scale));
    if (!skin.lowColour) {
        QImage stretched(QSize(480, 308) * scale, QImage::Format_RGB32);
        QPainter(&stretched).drawImage(stretched.rect(), background);
        background = stretched;
    }
    background.setDevicePixelRatio(1);
    EXPECT_TRUE(
        ShowsPixelForPixel(dlg, scale, &dlg, QPoint(0, 0), background, skin.lowColour ? 0 : 1))
        << "background";
    const int connected = LampBitmapId(LAMP_CONNECTED, skin.lamps);
    EXPECT_TRUE(ShowsPixelForPixel(dlg, scale, dlg.Control(IDC_LAMP_CONNECTION),
                                   dlg.LampOrigin(IDC_LAMP_CONNECTION),
                                   LoadBitmapImage(connected, scale)))
        << "connection lamp";
    for (int id : {IDC_BTN_SETTINGS, IDC_BTN_ABOUT, IDC_BTN_CLOSED_FILES, IDC_BTN_EVENT_LOG}) {
        auto* button = qobject_cast<CHoverButton*>(dlg.Control(id));
        const RoundButtonImages ids = RoundButtonImageIds(id, skin.lowColour, skin.largeFonts);
        EXPECT_TRUE(ShowsPixelForPixel(dlg, scale, button, button->pos(),
                                       LoadBitmapImage(ids.normal, scale)))
            << id;
        EXPECT_EQ(button->size(), QSize(60, 60)) << id;
        EXPECT_EQ(button->cursor().pixmap().size(), QSize(32, 32) * scale) << id;
    }
}

TEST_P(HiDpiTest, DoubleRatioScreenShowsTheDoubleSizeArtworkPixelForPixel) {
    const SkinCase& skin = GetParam();
    CStatusDlg& dlg = Show(2);
    ASSERT_EQ(dlg.devicePixelRatioF(), 2);
    EXPECT_EQ(dlg.size(), QSize(480, 308));
    ExpectArtworkAtScale(dlg, skin, 2);
    const struct {
        int id;
        const char* picture;
    } titles[] = {{IDC_BTN_CLOSE, "CLOSEU"}, {IDC_BTN_MINIMIZE, "MINU"}};
    for (const auto& t : titles) {
        QWidget* button = dlg.Control(t.id);
        EXPECT_EQ(button->size(), QSize(16, 16)) << t.picture;
        EXPECT_TRUE(ShowsPixelForPixel(dlg, 2, button, button->pos(),
                                       LoadNamedBitmap(t.picture, 2).toImage()))
            << t.picture;
    }
}

TEST_P(HiDpiTest, FollowsItsWindowToAScreenOfAnotherRatio) {
    const SkinCase& skin = GetParam();
    CStatusDlg& dlg = Show(1);
    ExpectArtworkAtScale(dlg, skin, 1);
    MoveTo(2);
    ASSERT_EQ(dlg.devicePixelRatioF(), 2);
    ExpectArtworkAtScale(dlg, skin, 2);
    MoveTo(1);
    ExpectArtworkAtScale(dlg, skin, 1);
}

INSTANTIATE_TEST_SUITE_P(Skins, HiDpiTest, ::testing::ValuesIn(kSkins),
                         [](const ::testing::TestParamInfo<SkinCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
