/*
 * Gives the forms controls their behaviour on top of Qt widgets: colour values resolved against
 * the application palette, a text box whose user edits a validator trims while program writes pass
 * whole, a label that can alert assistive technology, option buttons that keep their group's
 * exclusion themselves, and a frame with an etched caption. The text box's shown_ copy is
 * refreshed by a textChanged connection made in its constructor, ahead of any handler. An option
 * button's group is the OptionButton children directly under its parent.
 */
#include "FormsControls.h"

#include <qdrawutil.h>
#include <QAccessible>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace varnock::forms {

// With the high bit clear, the low byte is red, the next green and the third blue: 0x00336699
// shows as red 0x99, green 0x66, blue 0x33. With it set, only the low byte counts and picks a
// palette role; any other index falls back to the window colour.
QColor ResolveColor(ColorValue color) {
    if ((color & 0x80000000u) == 0) {
        return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                      static_cast<int>((color >> 16) & 0xFF));
    }
    const QPalette palette = QGuiApplication::palette();
    switch (color & 0xFF) {
        case 0x05: return palette.color(QPalette::Base);        // window background
        case 0x08: return palette.color(QPalette::Text);        // window text
        case 0x0F: return palette.color(QPalette::Button);      // button face
        case 0x12: return palette.color(QPalette::ButtonText);  // button text
        default: return palette.color(QPalette::Window);
    }
}

void SetColor(QWidget& widget, QPalette::ColorRole role, ColorValue color) {
    const QColor shown = ResolveColor(color);
    // A colour that resolves to the one already shown leaves the palette untouched, so repeated
    // writes of the same colour change nothing.
    if (widget.palette().color(role) == shown) return;
    QPalette colors = widget.palette();
    colors.setColor(role, shown);
    widget.setPalette(colors);
}

TextBox::TextBox(int typingLimit, QWidget* parent) : QLineEdit(parent), typingLimit_(typingLimit) {
    setFrame(false);  // the edge is the special effect's
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextMargins(1, 2, 1, 0);
    // The validator is parented to this box, so the box owns it; it reads programWrite_ and shown_
    // on every user edit.
    setValidator(new LimitTyping(*this));
    // Connected before any Change handler, so it runs first on every change.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { shown_ = text; });
}

void TextBox::SetText(const QString& text) {
    const bool outerWrite = programWrite_;  // writes nest: a handler may write its own box
    programWrite_ = true;
    // While programWrite_ is set the validator accepts any text whole; restoring the outer value
    // keeps a nested write from clearing the flag of the write around it.
    setText(text);
    programWrite_ = outerWrite;
}

// BackColor reads back this stored value, not the resolved colour, so a system colour is recorded
// as a system colour.
void TextBox::SetBackColor(ColorValue color) {
    backColor_ = color;
    forms::SetColor(*this, QPalette::Base, color);
}

void TextBox::SetSpecialEffect(int effect) {
    if (specialEffect_ == effect) return;
    specialEffect_ = effect;
    update();
}

// The edit has no frame of its own, so the sunken edge is drawn over what QLineEdit painted; a
// flat box gets no edge.
void TextBox::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (specialEffect_ == kEffectSunken) {
        QPainter painter(this);
        qDrawWinPanel(&painter, rect(), palette(), /*sunken=*/true);
    }
}

QValidator::State TextBox::LimitTyping::validate(QString& input, int& pos) const {
    if (box_.programWrite_) return Acceptable;
    // Example: limit 3, shown "12": allowed is 3; typing "45" at the end gives input "1245", pos
    // 4, excess 1, so "5" is dropped and "124" kept with pos 3.
    const qsizetype allowed = std::max<qsizetype>(box_.typingLimit_, box_.shown_.size());
    const qsizetype excess = input.size() - allowed;
    if (excess <= 0) return Acceptable;
    // What was typed or pasted ends at the cursor: keep as much of it as fits.
    // When none of it fits the edit is refused whole; accepting the old text
    // again would still count as a change of the text.
    if (pos < excess) return Invalid;
    QString kept = input;
    kept.remove(pos - excess, excess);
    if (kept == box_.shown_) return Invalid;
    input = kept;
    pos -= static_cast<int>(excess);
    return Acceptable;
}

void Label::SetVisible(bool visible) {
    // Checked before the change, so the alert fires only when a hidden label becomes visible,
    // never when a visible one is shown again.
    const bool appearing = visible && isHidden();
    setVisible(visible);
    if (appearing && alert_) {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

OptionButton::OptionButton(const QString& caption, QWidget* container)
    : QRadioButton(caption, container) {
    setAutoExclusive(false);
    // Connected before any Click handler, so the others are deselected by the
    // time it runs.
    connect(this, &QAbstractButton::toggled, this, [this](bool selected) {
        if (selected) DeselectOthers();
    });
}

QList<OptionButton*> OptionButton::Group() const {
    // Only direct children count, so the option buttons of each frame form a group of their own.
    return parentWidget()->findChildren<OptionButton*>(Qt::FindDirectChildrenOnly);
}

void OptionButton::DeselectOthers() {
    for (OptionButton* other : Group()) {
        // The deselected button emits toggled(false), which raises no Click.
        if (other != this) other->setChecked(false);
    }
}

void OptionButton::nextCheckState() {
    // A click on a selected button would otherwise deselect it, since Qt's exclusion is off.
    if (!isChecked()) setChecked(true);
}

void OptionButton::keyPressEvent(QKeyEvent* event) {
    int step = 0;
    switch (event->key()) {
        case Qt::Key_Down:
        case Qt::Key_Right: step = 1; break;
        case Qt::Key_Up:
        case Qt::Key_Left: step = -1; break;
        default: QRadioButton::keyPressEvent(event); return;
    }
    event->accept();
    const QList<OptionButton*> group = Group();
    const qsizetype count = group.size();
    const qsizetype self = group.indexOf(this);
    for (qsizetype i = 1; i < count; ++i) {
        // Wraps around both ends: with 5 buttons, self 0 and step -1, i = 1 gives ((0 - 1) % 5 +
        // 5) % 5 = 4, the last button; i stops before count, so the loop never returns to itself.
        OptionButton* next = group[((self + step * i) % count + count) % count];
        if (next->isEnabled() && next->isVisibleTo(parentWidget())) {
            next->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            // Selecting deselects the others and raises the Click; if no other option is enabled
            // and visible, the key is still accepted and nothing moves.
            next->SetValue(true);
            return;
        }
    }
}

void Frame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    // The border starts half a line down, so its top edge runs through the middle of the caption.
    const int borderTop = metrics.height() / 2;
    qDrawShadeRect(&painter, rect().adjusted(0, borderTop, 0, 0), palette(), /*sunken=*/true,
                   /*lineWidth=*/1);
    const QRect captionRect(6, 0, metrics.horizontalAdvance(title()) + 4, metrics.height());
    // Filling the caption's box with the window colour cuts the border line behind the text.
    painter.fillRect(captionRect, palette().window());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(captionRect, Qt::AlignCenter, title());
}

}  // namespace varnock::forms
