#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "history/HistoryGraphData.h"

class CHistoryGraph;
class QButtonGroup;
class QLabel;
class QPushButton;
class QTreeWidget;

// The History window: the graph of the service's history for 1 hour, 24
// hours, 7 days or 30 days up to now, the outages of that period beside it,
// what the graph's cursor reads below it, and "Save As..." for the period
// as CSV or the graph as PNG. It reads the service's history file when it
// opens, and nothing before.
class CHistoryDlg : public QDialog {
    Q_OBJECT
public:
    using Clock = std::function<std::int64_t()>;  // ms since 1970
    explicit CHistoryDlg(QWidget* parent = nullptr, std::string path = HistoryFilePath(),
                         Clock clock = {});

    // 0..3: 1 hour, 24 hours, 7 days, 30 days, of the history as read when
    // the window opened or its period button was last pressed.
    void ShowSpan(int index);
    int Span() const { return m_span; }
    const HistoryPeriod& Period() const { return m_period; }
    const std::vector<Outage>& Outages() const { return m_outages; }
    CHistoryGraph* Graph() const { return m_graph; }
    QTreeWidget* OutageList() const { return m_lstOutages; }
    // The readout of one figure below the graph ("Charge: 87 %").
    QLabel* FigureLabel(HistoryFigure figure) const {
        return m_lblFigures[static_cast<std::size_t>(figure)];
    }
    QString Notice() const;  // what the window says instead of a graph, if anything

    // "Save As...": writes the period as CSV, or the graph as PNG (by the
    // name's ending, or the chosen filter). False with a reason on failure.
    bool SaveCsv(const QString& path, QString* error = nullptr) const;
    bool SavePng(const QString& path, QString* error = nullptr) const;
    void OnSaveAs();

    // Seam, so tests never wait on a file dialog: given the suggested name,
    // returns the chosen one and sets filter to "csv" or "png"; empty for
    // the real dialog.
    using SaveAsChooser = std::function<QString(const QString& suggested, QString& filter)>;
    static void SetSaveAsChooserForTesting(SaveAsChooser chooser);

private:
    void Load();
    void ShowCursor();
    void ShowOutages();

    std::string m_path;
    Clock m_clock;
    LoadedHistory m_history;
    std::int64_t m_nowMs = 0;
    int m_span = 1;
    HistoryPeriod m_period;
    std::vector<Outage> m_outages;

    CHistoryGraph* m_graph = nullptr;
    QButtonGroup* m_grpSpan = nullptr;
    QTreeWidget* m_lstOutages = nullptr;
    QLabel* m_lblTime = nullptr;
    QLabel* m_lblNotice = nullptr;
    std::array<QLabel*, kHistoryFigureCount> m_lblFigures{};
    QLabel* m_lblState = nullptr;
    QPushButton* m_btnSaveAs = nullptr;
};
