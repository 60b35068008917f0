#pragma once

// Drives a real UserForm1 the way a user does: finds controls by their
// names, clicks them and types into them key by key, and reads back what the
// window shows.

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <array>
#include <memory>

#include "UserForm1.h"

// The most characters a user can type or paste into TextBox1 to TextBox10.
inline constexpr std::array<qsizetype, 10> kTypingLimit{1, 1, 1, 3, 3, 3, 6, 5, 9, 8};

class FormDriver {
public:
    FormDriver() : form_(std::make_unique<UserForm1>()) {
        form_->show();
        QApplication::setActiveWindow(form_.get());
        if (!QTest::qWaitForWindowExposed(form_.get())) qFatal("the window was never exposed");
    }

    UserForm1& form() const { return *form_; }

    template <typename Control = QWidget>
    Control* control(const QString& name) const {
        auto* found = form_->findChild<Control*>(name);
        if (found == nullptr) qFatal("no control named %s", qPrintable(name));
        return found;
    }

    QLineEdit* field(int n) const { return control<QLineEdit>(QStringLiteral("TextBox%1").arg(n)); }
    QAbstractButton* option(int n) const {
        return control<QAbstractButton>(QStringLiteral("OptionButton%1").arg(n));
    }
    QLabel* label(int n) const { return control<QLabel>(QStringLiteral("Label%1").arg(n)); }

    QString text(int n) const { return field(n)->text(); }

    // Clicks into the field, selects all its text and types over it.
    void typeOver(int n, const QString& keys) const {
        QLineEdit* box = field(n);
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        if (keys.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Delete);
        } else {
            QTest::keyClicks(box, keys);
        }
    }

    // Clicks into the field, selects all its text and pastes `text` over it
    // through the clipboard, as one edit.
    void pasteOver(int n, const QString& text) const {
        QLineEdit* box = field(n);
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    }

    // Clicks into the field, puts the cursor after its text and types or
    // pastes `text` there.
    void appendTo(int n, const QString& text, bool paste) const {
        QLineEdit* box = field(n);
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_End);
        if (paste) {
            QGuiApplication::clipboard()->setText(text);
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(box, text);
        }
    }

    void click(const QString& name) const { QTest::mouseClick(control(name), Qt::LeftButton); }
    void clickOption(int n) const {
        QAbstractButton* button = option(n);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
    void calculate() const { click(QStringLiteral("CommandButton1")); }

    // The colour shown inside the field, clear of its edge and its text.
    QColor shownBackground(int n) const {
        QLineEdit* box = field(n);
        return box->grab().toImage().pixelColor(box->width() - 4, box->height() - 4);
    }

private:
    std::unique_ptr<UserForm1> form_;
};
