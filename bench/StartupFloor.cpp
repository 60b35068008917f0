// The floor for UserForm1's start-up: the toolkit alone builds a window of the
// same controls; StartupMain.cpp shows it until exposed and exits.
//
// It is built with the window's own table, loop, fonts and pixel mapping
// (LayoutBuilder.h), and gives every control the same kind, text and plain
// toolkit properties (read-only, checked, enabled, alignment, word wrap, focus
// policy). It leaves out what the calculator adds on top of the toolkit:
// palettes and filled backgrounds, validators, the controls' own painting,
// option groups, the tab order, the icon, the handlers and the calculator
// state with its name table. startup.sh compares the two programs.

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "LayoutBuilder.h"
#include "Startup.h"

using namespace varnock::forms;

namespace {

QWidget* MakeControl(const ControlDesign& design, QWidget& container) {
    switch (design.kind) {
        case ControlKind::TextBox: {
            auto* box = new QLineEdit(&container);
            box->setFrame(false);
            box->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            box->setTextMargins(1, 2, 1, 0);
            box->setText(QString::fromUtf8(design.caption));
            box->setReadOnly(!design.editable);
            box->setFocusPolicy(design.tabStop ? Qt::StrongFocus : Qt::ClickFocus);
            return box;
        }
        case ControlKind::Label: {
            auto* label = new QLabel(&container);
            label->setTextFormat(Qt::PlainText);
            label->setText(QString::fromUtf8(design.caption));
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(!design.fitsText);
            return label;
        }
        case ControlKind::Frame:
            return new QGroupBox(QString::fromUtf8(design.caption), &container);
        case ControlKind::OptionButton: {
            auto* option = new QRadioButton(ButtonCaption(design.caption), &container);
            option->setChecked(design.selected);
            option->setEnabled(design.enabled);
            return option;
        }
        case ControlKind::CommandButton: {
            auto* button = new QPushButton(ButtonCaption(design.caption), &container);
            button->setDefault(false);
            button->setAutoDefault(true);
            return button;
        }
    }
    Q_UNREACHABLE();
}

}  // namespace

namespace startup {

std::unique_ptr<QWidget> BuildWindow() {
    auto window =
        std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint |
                                               Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QString::fromUtf8(kUserForm1Caption));
    window->setFont(FormsFont(kDefaultFontSize, false));
    window->setFixedSize(ToPixels(kClientWidth), ToPixels(kClientHeight));
    QWidget* firstField = nullptr;
    BuildFromTable(*window, [&firstField](const ControlDesign& design, QWidget& container) {
        QWidget* control = MakeControl(design, container);
        if (firstField == nullptr && design.kind == ControlKind::TextBox) firstField = control;
        return control;
    });
    if (firstField != nullptr) firstField->setFocus();
    if (const QScreen* screen = window->screen()) {
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
    return window;
}

}  // namespace startup
