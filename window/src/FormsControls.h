#pragma once

// The controls of a forms toolkit, given their behaviour on top of Qt Widgets.
//
// The handlers speak the forms toolkit's language: a text box has a Text whose
// every change raises its Change handler inside the write, a Locked flag, a
// BackColor that reads back what was written and a SpecialEffect edge; an
// option button has a Value whose selection raises its Click handler. This
// layer keeps those promises and nothing more, so that the handlers read like
// the rules they implement.

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QString>
#include <QValidator>

#include "varnock/CalculatorState.h"

namespace varnock::forms {

// A colour value as a Qt colour: system colours come from the application palette.
QColor ResolveColor(ColorValue color);

// Gives the widget's colour role a colour value; leaves the palette alone
// when the colour is already the one shown.
void SetColor(QWidget& widget, QPalette::ColorRole role, ColorValue color);

// SpecialEffect values of a text box.
inline constexpr int kEffectFlat = 0;
inline constexpr int kEffectSunken = 2;

// A one-line text box.
//
// Text writes by the program are stored whole and raise the Change handler
// (Qt's textChanged, emitted synchronously) only when the text changes. The
// typing limit binds only what the user types or pastes: a user edit never
// makes the text longer than the limit, or than it already was. An edit the
// limit refuses whole changes nothing and so raises nothing.
class TextBox final : public QLineEdit {
public:
    TextBox(int typingLimit, QWidget* parent);

    QString Text() const { return text(); }
    void SetText(const QString& text);

    // Focusable, selectable and copyable either way; only editable unlocked.
    void SetLocked(bool locked) { setReadOnly(locked); }

    void SetBackColor(ColorValue color);
    ColorValue BackColor() const { return backColor_; }

    void SetSpecialEffect(int effect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class LimitTyping final : public QValidator {
    public:
        explicit LimitTyping(TextBox& box) : QValidator(&box), box_(box) {}
        State validate(QString& input, int& pos) const override;

    private:
        TextBox& box_;
    };

    int typingLimit_;
    QString shown_;  // the text before the edit in progress
    bool programWrite_ = false;
    ColorValue backColor_ = kSystemWindowBackground;
    int specialEffect_ = kEffectSunken;
};

// A label. Qt tells assistive technology of each new caption; an alert label
// also tells it when it appears.
class Label final : public QLabel {
public:
    Label(bool alert, QWidget* parent) : QLabel(parent), alert_(alert) {}

    void SetCaption(const QString& caption) { setText(caption); }
    void SetVisible(bool visible);

private:
    bool alert_;
};

// An option button. The option buttons of one container are one group:
// selecting a button, by the user or by SetValue(true), deselects the others
// of its container and then raises its Click handler (connected to
// toggled(true)); SetValue(false) deselects it without a Click. Every enabled
// option is a tab stop of its own, and the arrow keys move to the next or
// previous enabled option of the group and select it.
//
// Qt's exclusive radio buttons would let Tab stop at one option of a group
// only, so the exclusion is kept here instead of by Qt.
class OptionButton final : public QRadioButton {
public:
    OptionButton(const QString& caption, QWidget* container);

    bool Value() const { return isChecked(); }
    void SetValue(bool selected) { setChecked(selected); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }

protected:
    void nextCheckState() override;  // a click selects; it never deselects
    void keyPressEvent(QKeyEvent* event) override;

private:
    QList<OptionButton*> Group() const;
    void DeselectOthers();
};

// A frame with its caption set into an etched border.
class Frame final : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace varnock::forms
