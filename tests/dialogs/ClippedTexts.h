/*
 * Measures the texts in a window against the room their controls give them and returns those that
 * do not fit, so a test can compare the result with an empty list and see the offending texts on
 * failure. Labels are judged by their own size hints, the other controls by text width alone.
 */
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include "res/DialogLayout.h"

// The texts of a window's labels, check boxes, buttons and group boxes that
// do not fit in their controls with the window's real font.
inline QStringList ClippedTexts(const QWidget* window) {
    QStringList clipped;
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            if (label->text().isEmpty()) {
                continue;
            }
            // A wrapped label can grow only downwards, so its height at the present width decides;
            // any other must fit both ways.
            const bool fits = label->wordWrap()
                                  ? label->heightForWidth(label->width()) <= label->height()
                                  : label->sizeHint().width() <= label->width() &&
                                        label->sizeHint().height() <= label->height();
            if (!fits) {
                clipped << label->text();
            }
            continue;
        }
        QString text;
        int room = w->width();
        if (const auto* box = qobject_cast<const QCheckBox*>(w)) {
            text = box->text();
            // The indicator and the gap beside it take their share of the width before the text.
            room -= box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
                    box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
        } else if (const auto* button = qobject_cast<const QPushButton*>(w)) {
            text = button->text();
            room -= 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        } else if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
            text = group->title();
        } else {
            continue;
        }
        // The width is measured on the plain form, but the text is reported as the control holds
        // it.
        const QString plain = PlainControlText(text.toUtf8().constData());
        if (!plain.isEmpty() && QFontMetrics(w->font()).horizontalAdvance(plain) > room) {
            clipped << text;
        }
    }
    return clipped;
}
