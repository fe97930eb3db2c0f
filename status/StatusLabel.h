#pragma once

#include <QColor>
#include <QLabel>
#include <functional>

// A text label of the status window: no background of its own, so the skin
// shows through, and its text colour asked for each time it paints, so the
// colour always follows the window's status flags.
class StatusLabel : public QLabel {
    Q_OBJECT
public:
    using ColourSource = std::function<QColor()>;

    StatusLabel(const QString& text, QWidget* parent);

    void SetColourSource(ColourSource source);
    // The colour the label paints its text in now.
    QColor TextColour() const;
    // Brings the palette in line with the colour source and repaints when the
    // colour changed.
    void RefreshColour();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColourSource m_colourSource;
};
