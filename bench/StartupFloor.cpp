// The floor for UserForm1's start-up: the toolkit alone builds a window of the
// same controls; StartupMain.cpp shows it until exposed and exits.
//
// It reads the same layout table as UserForm1 and gives every control the
// same kind, text, font, place, visibility and plain toolkit properties
// (read-only, checked, enabled, alignment, word wrap, focus policy, tool tip,
// accessible name and description).
// It leaves out what the calculator adds on top of the toolkit: palettes and
// filled backgrounds, validators, the controls' own painting, button groups,
// the tab order, the icon, the handlers and the calculator state with its
// name table. startup.sh compares the two programs.

#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <map>
#include <string_view>

#include "Startup.h"
#include "UserForm1Layout.h"

using varnock::forms::ControlDesign;
using varnock::forms::ControlKind;
using varnock::forms::PointRect;

namespace {

// Tahoma registered with the same calls and in the same order as the window's
// font: fontconfig does not index Debian's Tahoma (fonts-wine).
struct FontChoice {
    QString family;
    int stretch;
};

FontChoice ChooseFontFamily() {
    const QString tahoma = QStringLiteral("Tahoma");
    if (QFontDatabase::hasFamily(tahoma)) return {tahoma, 0};
    const QString wineFonts = QStringLiteral("/usr/share/wine/fonts/");
    const int regular = QFontDatabase::addApplicationFont(wineFonts + QStringLiteral("tahoma.ttf"));
    QFontDatabase::addApplicationFont(wineFonts + QStringLiteral("tahomabd.ttf"));
    if (regular != -1) return {tahoma, 0};
    return {QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), 88};
}

QFont Font(double pointSize, bool bold) {
    static const FontChoice choice = ChooseFontFamily();
    QFont font(choice.family);
    font.setPointSizeF(pointSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    if (choice.stretch != 0) font.setStretch(choice.stretch);
    return font;
}

int ToPixels(double points) { return qRound(points * 4.0 / 3.0); }

QRect ToPixels(const PointRect& place, QPoint origin) {
    const int left = ToPixels(place.left);
    const int top = ToPixels(place.top);
    return {origin.x() + left, origin.y() + top, ToPixels(place.left + place.width) - left,
            ToPixels(place.top + place.height) - top};
}

QString ButtonCaption(const char* caption) {
    return QString::fromUtf8(caption).replace(QLatin1Char('&'), QLatin1String("&&"));
}

void BuildControls(QWidget& window) {
    std::map<std::string_view, QWidget*> frames;
    QLineEdit* firstField = nullptr;
    for (const ControlDesign& design : varnock::forms::kUserForm1Controls) {
        QWidget* container = &window;
        QPoint origin;
        if (design.container != nullptr) {
            container = frames.at(design.container);
            origin = QPoint(2, 7);  // inside the frame's etched border
        }

        QWidget* control = nullptr;
        switch (design.kind) {
            case ControlKind::TextBox: {
                auto* box = new QLineEdit(container);
                box->setFrame(false);
                box->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                box->setTextMargins(1, 2, 1, 0);
                box->setText(QString::fromUtf8(design.caption));
                box->setReadOnly(!design.editable);
                box->setFocusPolicy(design.tabStop ? Qt::StrongFocus : Qt::ClickFocus);
                if (firstField == nullptr) firstField = box;
                control = box;
                break;
            }
            case ControlKind::Label: {
                auto* label = new QLabel(container);
                label->setTextFormat(Qt::PlainText);
                label->setText(QString::fromUtf8(design.caption));
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                label->setWordWrap(!design.fitsText);
                control = label;
                break;
            }
            case ControlKind::Frame: {
                auto* frame = new QGroupBox(QString::fromUtf8(design.caption), container);
                frames.emplace(design.name, frame);
                control = frame;
                break;
            }
            case ControlKind::OptionButton: {
                auto* option = new QRadioButton(ButtonCaption(design.caption), container);
                option->setChecked(design.selected);
                option->setEnabled(design.enabled);
                control = option;
                break;
            }
            case ControlKind::CommandButton: {
                auto* button = new QPushButton(ButtonCaption(design.caption), container);
                button->setAutoDefault(false);
                button->setDefault(false);
                control = button;
                break;
            }
        }

        control->setObjectName(QString::fromUtf8(design.name));
        control->setFont(Font(design.fontSize, design.bold));
        if (*design.tip != '\0') control->setToolTip(QString::fromUtf8(design.tip));
        if (*design.accessibleName != '\0') {
            control->setAccessibleName(QString::fromUtf8(design.accessibleName));
            control->setAccessibleDescription(QString::fromUtf8(design.accessibleDescription));
        }
        control->setGeometry(ToPixels(design.place, origin));
        if (design.fitsText) control->resize(control->sizeHint());
        control->setVisible(design.visible);
    }
    if (firstField != nullptr) firstField->setFocus();
}

}  // namespace

namespace startup {

std::unique_ptr<QWidget> BuildWindow() {
    auto window =
        std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint |
                                               Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QString::fromUtf8(varnock::forms::kUserForm1Caption));
    window->setFont(Font(varnock::forms::kDefaultFontSize, false));
    window->setFixedSize(ToPixels(varnock::forms::kClientWidth),
                         ToPixels(varnock::forms::kClientHeight));
    BuildControls(*window);
    if (const QScreen* screen = window->screen()) {
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
    return window;
}

}  // namespace startup
