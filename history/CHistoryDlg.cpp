/*
 * Builds a window that reads a history file into memory, cuts the chosen period out of it and
 * shows that period as a graph, a list of outages and a cursor readout. Load fills m_history and
 * m_nowMs; ShowSpan derives m_period and m_outages from them and refreshes the views, so Load has
 * to run first. Control also comes back from the views: choosing an outage moves the graph's
 * cursor, and a cursor change rewrites the readout. Saving works on the period and graph already
 * held and does not read the history file again.
 */
#include "history/CHistoryDlg.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <chrono>

#include "history/CHistoryGraph.h"

namespace {

// The function-local static is built on first use and shared by all dialogs in the process. A
// chooser set once stays in force until it is replaced, also for dialogs created later.
CHistoryDlg::SaveAsChooser& ChooserSeam() {
    static CHistoryDlg::SaveAsChooser chooser;
    return chooser;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void CHistoryDlg::SetSaveAsChooserForTesting(SaveAsChooser chooser) {
    ChooserSeam() = std::move(chooser);
}

CHistoryDlg::CHistoryDlg(QWidget* parent, std::string path, Clock clock)
    : QDialog(parent), m_path(std::move(path)), m_clock(std::move(clock)) {
    setWindowTitle(QStringLiteral("History"));
    setSizeGripEnabled(true);

    auto* top = new QHBoxLayout;
    auto* periodLabel = new QLabel(QStringLiteral("Period:"), this);
    top->addWidget(periodLabel);
    m_grpSpan = new QButtonGroup(this);
    const QString texts[] = {QStringLiteral("1 &hour"), QStringLiteral("&24 hours"),
                             QStringLiteral("&7 days"), QStringLiteral("&30 days")};
    // The loop index becomes the button's id, which ShowSpan takes as its index into
    // kHistorySpans. The texts above must therefore keep the order of that table: id 2 is "7 days"
    // in both.
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(texts[i], this);
        b->setCheckable(true);
        b->setAccessibleName(QString::fromLatin1(kHistorySpans[static_cast<std::size_t>(i)].label));
        m_grpSpan->addButton(b, i);
        top->addWidget(b);
    }
    top->addStretch(1);
    m_btnSaveAs = new QPushButton(QStringLiteral("&Save As..."), this);
    top->addWidget(m_btnSaveAs);

    m_graph = new CHistoryGraph(this);
    m_lblNotice = new QLabel(this);
    m_lblNotice->setAlignment(Qt::AlignCenter);
    m_lblNotice->setWordWrap(true);
    m_lblNotice->hide();

    m_lstOutages = new QTreeWidget(this);
    m_lstOutages->setAccessibleName(QStringLiteral("Outages"));
    m_lstOutages->setRootIsDecorated(false);
    m_lstOutages->setUniformRowHeights(true);
    m_lstOutages->setHeaderLabels({QStringLiteral("Start"), QStringLiteral("Length"),
                                   QStringLiteral("Lowest charge"), QStringLiteral("Shutdown")});
    m_lstOutages->header()->setStretchLastSection(false);
    m_lstOutages->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto* outagesBox = new QVBoxLayout;
    auto* outagesTitle = new QLabel(QStringLiteral("&Outages:"), this);
    outagesTitle->setBuddy(m_lstOutages);
    outagesBox->addWidget(outagesTitle);
    outagesBox->addWidget(m_lstOutages, 1);

    auto* middle = new QHBoxLayout;
    auto* graphBox = new QVBoxLayout;
    // The graph and the notice share this place in the layout. Load makes one visible and hides
    // the other, and the visible one takes the room.
    graphBox->addWidget(m_graph, 1);
    graphBox->addWidget(m_lblNotice, 1);
    middle->addLayout(graphBox, 1);
    middle->addLayout(outagesBox, 0);

    // What the cursor reads: its time and the power, then the figures.
    auto* when = new QHBoxLayout;
    m_lblTime = new QLabel(this);
    m_lblTime->setAccessibleName(QStringLiteral("Time"));
    QFont bold = m_lblTime->font();
    bold.setBold(true);
    m_lblTime->setFont(bold);
    when->addWidget(m_lblTime);
    auto* readout = new QHBoxLayout;
    for (const HistoryFigure f : kShownFigures) {
        QLabel* l = new QLabel(this);
        l->setAccessibleName(Q(FigureName(f)));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Stored under the figure's enum value, not its place in the row, so ShowCursor and
        // FigureLabel find the label whatever the display order.
        m_lblFigures[static_cast<std::size_t>(f)] = l;
        if (f != HistoryFigure::Charge) {
            readout->addSpacing(16);
        }
        readout->addWidget(l);
    }
    m_lblState = new QLabel(this);
    m_lblState->setAccessibleName(QStringLiteral("Power"));
    m_lblState->setFont(bold);
    when->addSpacing(10);
    when->addWidget(m_lblState);
    when->addStretch(1);
    readout->addStretch(1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);

    auto* legend = new QLabel(
        QStringLiteral("Shaded amber: on battery. Hatched grey: not connected. Red dashed line: "
                       "shutdown. Grey dotted line: service started."),
        this);
    legend->setWordWrap(true);
    QFont small = legend->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    legend->setFont(small);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(legend, 1);
    bottom->addWidget(buttons);

    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(middle, 1);
    all->addLayout(when);
    all->addLayout(readout);
    all->addLayout(bottom);

    // The Close button has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_btnSaveAs, &QPushButton::clicked, this, &CHistoryDlg::OnSaveAs);
    // A period chosen reads the file again: what the service wrote since the
    // window opened shows too.
    connect(m_grpSpan, &QButtonGroup::idClicked, this, [this](int id) {
        // A click on the button that is already checked comes here too, so it works as a refresh.
        Load();
        ShowSpan(id);
    });
    connect(m_graph, &CHistoryGraph::cursorChanged, this, &CHistoryDlg::ShowCursor);
    connect(m_lstOutages, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item == nullptr) {
            return;
        }
        // Row n of the list is entry n of m_outages, because ShowOutages adds the items in that
        // order. The bounds check also covers the "none" row: it is row 0 while m_outages is
        // empty, so the cursor stays put.
        const int row = m_lstOutages->indexOfTopLevelItem(item);
        if (row >= 0 && static_cast<std::size_t>(row) < m_outages.size()) {
            m_graph->SetCursor(m_graph->ColumnAt(m_outages[static_cast<std::size_t>(row)].startMs));
        }
    });

    resize(980, 600);
    // The connections and widgets are complete by now, and ShowSpan needs the time and contents
    // that Load stores. The window opens on index 1, 24 hours.
    Load();
    ShowSpan(1);
    m_graph->setFocus();
}

void CHistoryDlg::Load() {
    // The current time is taken once per load and then kept. ShowSpan ends the period at it and
    // OnSaveAs stamps the file name with it, so both agree however long the window stays open.
    m_nowMs = m_clock ? m_clock()
                      : std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    m_history = LoadHistoryFile(m_path);
    // An empty notice means there is a graph to show; any text takes the graph's place.
    const QString notice = Q(HistoryNotice(m_history, m_path));
    m_lblNotice->setText(notice);
    m_lblNotice->setVisible(!notice.isEmpty());
    m_graph->setVisible(notice.isEmpty());
}

// isVisibleTo ignores whether the dialog itself is on screen, so the notice can be read before the
// window is shown. isVisible would be false until then.
QString CHistoryDlg::Notice() const { return m_lblNotice->isVisibleTo(this) ? m_lblNotice->text() : QString(); }

void CHistoryDlg::ShowSpan(int index) {
    // An index out of range is moved to the nearest period: -1 becomes 0 and 7 becomes 3. The
    // table lookups by m_span here, in ShowCursor and in OnSaveAs rely on this.
    m_span = std::clamp(index, 0, 3);
    if (QAbstractButton* b = m_grpSpan->button(m_span)) {
        // setChecked does not emit idClicked, so marking the button from code does not load the
        // file again.
        b->setChecked(true);
    }
    const std::int64_t from = m_nowMs - kHistorySpans[static_cast<std::size_t>(m_span)].spanMs;
    m_period = QueryHistory(m_history.contents, from, m_nowMs);
    m_outages = FindOutages(m_period);
    // The graph receives the address of a member, which stays the same while the contents change.
    // A new period therefore has to be assigned first and then announced through this call.
    m_graph->SetPeriod(&m_period, from, m_nowMs);
    ShowOutages();
    // Called directly so that the readout matches the new period whether or not the graph reported
    // a cursor change.
    ShowCursor();
}

void CHistoryDlg::ShowOutages() {
    m_lstOutages->clear();
    // The newest first, as a log reads.
    QList<QTreeWidgetItem*> items;
    for (const Outage& o : m_outages) {
        QString length = Q(FormatLength(o.lengthMs));
        if (o.ongoing) {
            length += QStringLiteral(" (on battery)");
        }
        auto* item = new QTreeWidgetItem(
            {Q(FormatLocalTime(o.startMs, false)), length,
             o.lowestCharge ? Q(FormatFigure(HistoryFigure::Charge, *o.lowestCharge))
                            : QStringLiteral("not given"),
             o.shutdownFollowed ? QStringLiteral("yes") : QStringLiteral("no")});
        items.append(item);
    }
    // The tree takes ownership of the items, and the clear() above deletes them on the next call.
    m_lstOutages->addTopLevelItems(items);
    if (items.isEmpty()) {
        m_lstOutages->addTopLevelItem(new QTreeWidgetItem({QStringLiteral("none")}));
        // Without flags the placeholder can be neither selected nor enabled, so it does not act
        // like an outage.
        m_lstOutages->topLevelItem(0)->setFlags(Qt::NoItemFlags);
    }
    // Wide enough for every column, the graph takes the rest.
    m_lstOutages->header()->resizeSections(QHeaderView::ResizeToContents);
    // The column widths must be settled before length() is read. Columns of 300 pixels in total
    // with a frame of 1 give 300 + 2 + 4 = 306.
    m_lstOutages->setMinimumWidth(m_lstOutages->header()->length() +
                                  2 * m_lstOutages->frameWidth() + 4);
}

void CHistoryDlg::ShowCursor() {
    const auto& columns = m_graph->Columns();
    const auto at = m_graph->Cursor();
    // The old values go first, so the early return below leaves no figures from an earlier cursor
    // position.
    for (QLabel* l : m_lblFigures) {
        l->clear();
    }
    m_lblState->clear();
    if (!at || *at >= columns.size()) {
        // The text about missing readings appears only when the file was loaded without error;
        // after a failed load the line stays blank.
        m_lblTime->setText(m_history.error == HistoryLoadError::None ? QStringLiteral("No readings in this period")
                                                                     : QString());
        return;
    }
    const GraphColumn& c = columns[*at];
    const bool seconds = TimesWithSeconds(kHistorySpans[static_cast<std::size_t>(m_span)].spanMs);
    m_lblTime->setText(Q(FormatLocalTime(c.startMs, seconds)));
    for (const HistoryFigure f : kShownFigures) {
        const auto& st = c.figures[static_cast<std::size_t>(f)];
        QString text = Q(FigureName(f)) + QStringLiteral(": ");
        if (st) {
            text += Q(FormatFigure(f, st->mean));
            // The range is added only when the values in the column differ by at least 0.5. From
            // 86.8 to 87.2 the spread is 0.4 and the mean stands alone; from 80 to 87 both ends
            // are shown after it.
            if (st->max - st->min >= 0.5f) {
                text += QStringLiteral(" (") + Q(FormatFigure(f, st->min)) +
                        QStringLiteral(" to ") + Q(FormatFigure(f, st->max)) + QLatin1Char(')');
            }
        } else {
            text += QStringLiteral("—");
        }
        m_lblFigures[static_cast<std::size_t>(f)]->setText(text);
    }
    m_lblState->setText(Q(ColumnPowerText(c)));
}

bool CHistoryDlg::SaveCsv(const QString& path, QString* error) const {
    // QSaveFile writes to a temporary file and puts it in place on commit. If opening, writing or
    // a short write stops the chain before that, a file already at the path keeps its contents.
    QSaveFile file(path);
    const std::string csv = ExportCsv(m_period);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size()) ||
        !file.commit()) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        return false;
    }
    return true;
}

bool CHistoryDlg::SavePng(const QString& path, QString* error) const {
    // The graph at the screen's resolution, as it is shown.
    const qreal ratio = m_graph->devicePixelRatioF();
    // The image is sized in device pixels: a graph of 600 by 400 at a ratio of 1.5 gives 900 by
    // 600. Setting the ratio on the image lets render draw in logical units and still fill it.
    QImage image(m_graph->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialised pixels, so it is filled before anything is drawn.
    image.fill(Qt::white);
    m_graph->render(&image);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        return false;
    }
    return true;
}

void CHistoryDlg::OnSaveAs() {
    const QString stamp = QDateTime::fromMSecsSinceEpoch(m_nowMs).toString(QStringLiteral("yyyyMMdd-HHmm"));
    // Spaces in the period's label become hyphens, so "7 days" would enter the name as "7-days".
    const QString suggested = QStringLiteral("ups-history-%1-%2.csv")
                                  .arg(QString::fromLatin1(kHistorySpans[static_cast<std::size_t>(m_span)].label)
                                           .replace(QLatin1Char(' '), QLatin1Char('-')),
                                       stamp);
    QString filter;
    QString path;
    if (ChooserSeam()) {
        path = ChooserSeam()(suggested, filter);
    } else {
        const QString csvFilter = QStringLiteral("CSV file (*.csv)");
        const QString pngFilter = QStringLiteral("PNG image of the graph (*.png)");
        QString chosen;
        path = QFileDialog::getSaveFileName(this, QStringLiteral("Save As"), suggested,
                                            csvFilter + QStringLiteral(";;") + pngFilter, &chosen);
        filter = chosen == pngFilter ? QStringLiteral("png") : QStringLiteral("csv");
    }
    // An empty path means the choice was cancelled, which ends the save without a message.
    if (path.isEmpty()) {
        return;
    }
    // The name's ending wins over the filter, in any letter case: "a.PNG" gives an image and
    // "a.csv" gives CSV whichever filter was chosen. Another ending, or none, follows the filter,
    // and the name is used as given without adding one.
    const bool png = path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ||
                     (!path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) &&
                      filter == QStringLiteral("png"));
    QString error;
    if (!(png ? SavePng(path, &error) : SaveCsv(path, &error))) {
        QMessageBox::warning(this, QStringLiteral("Save As"),
                             QStringLiteral("Cannot write %1: %2").arg(path, error));
    }
}
