/*
 * Turns a dialog template, measured in dialog units, into Qt widgets placed in pixels. The base
 * units come from a font or are fixed by the caller, and every rectangle is scaled by them.
 * BuildTemplateControls works in two passes: it first creates and places the widgets, then ties
 * labels to the controls after them, which needs the later widgets to exist already. The order of
 * the controls in the template therefore decides which label belongs to which field.
 */
#include "res/DialogLayout.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

DialogBaseUnits BaseUnitsForFont(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const int width = metrics.horizontalAdvance(letters);
    DialogBaseUnits base;
    // There are 52 letters, so width / 26 is twice the average width; adding 1 before halving
    // rounds to the nearest pixel. A width of 390 gives 15, then 16 / 2 = 8, where 390 / 52 is
    // 7.5.
    base.x = (width / 26 + 1) / 2;
    base.y = metrics.height();
    // A base unit of 0 would collapse every control to nothing, so both are kept at 1 or more.
    if (base.x < 1) {
        base.x = 1;
    }
    if (base.y < 1) {
        base.y = 1;
    }
    return base;
}

QRect DialogUnitsToPixels(const DialogUnitRect& rect, DialogBaseUnits base) {
    const int left = rect.x * base.x / 4;
    const int top = rect.y * base.y / 8;
    // Both edges are scaled and then subtracted, rather than scaling cx alone, so controls that
    // touch in units also touch in pixels. With base.x 7, x 5 and cx 5 the edges are 35 / 4 = 8
    // and 70 / 4 = 17, a width of 9; a neighbour at x 10 starts at 17 too.
    const int right = (rect.x + rect.cx) * base.x / 4;
    const int bottom = (rect.y + rect.cy) * base.y / 8;
    return QRect(left, top, right - left, bottom - top);
}

QSize DialogSizeToPixels(int cx, int cy, DialogBaseUnits base) {
    // Rounds as the right and bottom edges in DialogUnitsToPixels do, so a control that ends at
    // cx, cy ends exactly at this size.
    return QSize(cx * base.x / 4, cy * base.y / 8);
}

QString PlainControlText(const char* text) {
    QString plain = QString::fromUtf8(text);
    QString result;
    result.reserve(plain.size());
    for (qsizetype i = 0; i < plain.size(); ++i) {
        // Drops the marker and keeps the character after it, whatever it is, so "&&" gives one
        // "&". An "&" at the very end has nothing to mark and stays.
        if (plain[i] == QLatin1Char('&') && i + 1 < plain.size()) {
            ++i;
        }
        result.append(plain[i]);
    }
    return result;
}

namespace {

QWidget* MakeStandardControl(const ControlTemplate& control, QWidget* parent) {
    const QString text = QString::fromUtf8(control.text);
    switch (control.kind) {
        case ControlKind::Static: {
            if (control.style & CS_ETCHED) {
                auto* line = new QFrame(parent);
                line->setFrameShape(QFrame::HLine);
                line->setFrameShadow(QFrame::Sunken);
                return line;
            }
            auto* label = new QLabel(text, parent);
            Qt::Alignment align = (control.style & CS_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
            align |= (control.style & CS_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
            label->setAlignment(align);
            label->setWordWrap((control.style & CS_WRAP) != 0);
            return label;
        }
        case ControlKind::PushButton:
        case ControlKind::DefPushButton: {
            auto* button = new QPushButton(text, parent);
            // Enter presses the button that has the focus, and the default
            // button while the focus is on anything else.
            button->setAutoDefault(true);
            button->setDefault(control.kind == ControlKind::DefPushButton);
            return button;
        }
        case ControlKind::CheckBox:
            return new QCheckBox(text, parent);
        case ControlKind::GroupBox:
            return new QGroupBox(text, parent);
        case ControlKind::Edit:
            return new QLineEdit(parent);
        case ControlKind::ListBox: {
            auto* list = new QListWidget(parent);
            if (control.style & CS_NOSEL) {
                list->setSelectionMode(QAbstractItemView::NoSelection);
            }
            list->setVerticalScrollBarPolicy((control.style & CS_SCROLL_ALWAYS)
                                                 ? Qt::ScrollBarAlwaysOn
                                                 : Qt::ScrollBarAsNeeded);
            return list;
        }
        case ControlKind::ListView: {
            // A tree widget set up as a flat list: no expand marks, rows of one height, and
            // selection by whole row.
            auto* view = new QTreeWidget(parent);
            view->setRootIsDecorated(false);
            view->setItemsExpandable(false);
            view->setUniformRowHeights(true);
            view->setAllColumnsShowFocus(true);
            view->setSelectionBehavior(QAbstractItemView::SelectRows);
            view->setSelectionMode((control.style & CS_MULTISEL)
                                       ? QAbstractItemView::ExtendedSelection
                                       : QAbstractItemView::SingleSelection);
            view->header()->setVisible((control.style & CS_NOHEADER) == 0);
            return view;
        }
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(parent);
            // With CS_DROPDOWN the user may type a value of their own; NoInsert keeps what is
            // typed out of the list.
            combo->setEditable((control.style & CS_DROPDOWN) != 0);
            combo->setInsertPolicy(QComboBox::NoInsert);
            return combo;
        }
        case ControlKind::UpDown:
            // BuildTemplateControls skips a control that gets nullptr here, so an up-down exists
            // only when the factory makes one.
            return nullptr;
    }
    return nullptr;
}

// "&Host:" has a mnemonic; "Min." and "Fish && Chips" have none.
bool HasMnemonic(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '&') {
            if (p[1] != '&' && p[1] != '\0') {
                return true;
            }
            ++p;
        }
    }
    return false;
}

bool TakesFocus(const QWidget* widget) {
    return widget != nullptr && widget->focusPolicy() != Qt::NoFocus &&
           qobject_cast<const QLabel*>(widget) == nullptr &&
           qobject_cast<const QGroupBox*>(widget) == nullptr;
}

}  // namespace

QHash<int, QWidget*> BuildTemplateControls(QWidget* parent, const DialogTemplate& dialogTemplate,
                                           DialogBaseUnits base, const ControlFactory& factory) {
    QHash<int, QWidget*> byId;
    // The two lists run in parallel: templates[i] describes created[i]. Skipped controls are in
    // neither, so an index here is not an index into dialogTemplate.controls.
    QList<QWidget*> created;
    QList<const ControlTemplate*> templates;
    for (const ControlTemplate& control : dialogTemplate.controls) {
        // The factory is asked first, and its widget gets the same geometry, object name and label
        // handling as a standard one.
        QWidget* widget = factory ? factory(control, parent) : nullptr;
        if (widget == nullptr) {
            widget = MakeStandardControl(control, parent);
        }
        if (widget == nullptr) {
            continue;
        }
        QRect rect = DialogUnitsToPixels(control.rect, base);
        if (control.kind == ControlKind::ComboBox) {
            // A combo box's template height includes its open drop-down list;
            // the closed box is one line high.
            rect.setHeight(std::min(rect.height(), widget->sizeHint().height()));
        }
        widget->setGeometry(rect);
        // Several controls of one template may share IDC_STATIC, so it cannot serve as a key.
        if (control.id != IDC_STATIC) {
            widget->setObjectName(QStringLiteral("control%1").arg(control.id));
            byId.insert(control.id, widget);
        }
        created.append(widget);
        templates.append(&control);
    }

    // Mnemonics and accessible names: a label's mnemonic focuses the next
    // control that takes the focus, and a label names that control when it has
    // no text of its own (a check box or button is named by its own text, not
    // by a unit such as "Min." that happens to stand before it).
    for (qsizetype i = 0; i < created.size(); ++i) {
        auto* label = qobject_cast<QLabel*>(created[i]);
        const QString plain = PlainControlText(templates[i]->text);
        if (label == nullptr) {
            // A name that the factory has already set is kept.
            if (!plain.isEmpty() && created[i]->accessibleName().isEmpty()) {
                created[i]->setAccessibleName(plain);
            }
            continue;
        }
        if (plain.isEmpty()) {
            continue;
        }
        // The search ends at the next label or at the first control that takes the focus. The
        // "Min." before the etched line in the settings reaches the "Turn Off UPS" check box,
        // which has its own text, and since "Min." has no mnemonic the two stay unconnected.
        for (qsizetype j = i + 1; j < created.size(); ++j) {
            if (qobject_cast<QLabel*>(created[j]) != nullptr) {
                break;
            }
            if (TakesFocus(created[j])) {
                const bool ownText = templates[j]->text[0] != '\0';
                // A field without text always gets the label as its buddy; one with text gets it
                // only when the label has a mnemonic to pass on.
                if (!ownText || HasMnemonic(templates[i]->text)) {
                    label->setBuddy(created[j]);
                }
                if (!ownText && created[j]->accessibleName().isEmpty()) {
                    created[j]->setAccessibleName(plain);
                }
                break;
            }
        }
    }
    return byId;
}
