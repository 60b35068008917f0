#include "UserForm1.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "FormsControls.h"
#include "UserForm1Layout.h"
#include "varnock-16.xpm"
#include "varnock-32.xpm"
#include "varnock-64.xpm"

using namespace varnock;
using namespace varnock::forms;

namespace {

int ToPixels(double points) { return qRound(points * kPixelsPerPoint); }

// Edges are rounded, not sizes, so that controls designed to touch still do.
QRect ToPixels(const PointRect& place, QPoint origin) {
    const int left = ToPixels(place.left);
    const int top = ToPixels(place.top);
    return {origin.x() + left, origin.y() + top, ToPixels(place.left + place.width) - left,
            ToPixels(place.top + place.height) - top};
}

QIcon WindowIcon() {
    QIcon icon;
    for (const char* const* picture : {varnock_16, varnock_32, varnock_64}) {
        icon.addPixmap(QPixmap(picture));
    }
    return icon;
}

QString ButtonCaption(const char* caption) {  // a lone "&" would mark an accelerator
    return QString::fromUtf8(caption).replace(QLatin1Char('&'), QLatin1String("&&"));
}

}  // namespace

UserForm1::UserForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setWindowTitle(QString::fromUtf8(kUserForm1Caption));
    setWindowIcon(WindowIcon());
    setFont(FormsFont(kDefaultFontSize, false));
    SetColor(*this, QPalette::Window, kSystemButtonFace);
    setAutoFillBackground(true);
    setFixedSize(ToPixels(kClientWidth), ToPixels(kClientHeight));

    BuildControls();
    UserForm_Initialize();
    ConnectHandlers();

    if (const QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    Field(1).setFocus();
}

UserForm1::~UserForm1() = default;

void UserForm1::BuildControls() {
    // The options of each container, the window or a frame, form a group.
    struct FrameEntry {
        QWidget* widget;
        int tabIndex;
    };
    std::map<std::string_view, FrameEntry> frames;
    // Focus order: by tab index, a frame's controls at the frame's place.
    std::vector<std::tuple<int, int, QWidget*>> tabStops;

    for (const ControlDesign& design : kUserForm1Controls) {
        QWidget* container = this;
        QPoint origin;
        int tabPlace = design.tabIndex;
        if (design.container != nullptr) {
            const FrameEntry& frame = frames.at(design.container);
            container = frame.widget;
            origin = Frame::InsideOrigin();
            tabPlace = frame.tabIndex;
        }

        QWidget* control = nullptr;
        switch (design.kind) {
            case ControlKind::TextBox: {
                auto* box = new TextBox(design.typingLimit, container);
                box->SetText(QString::fromUtf8(design.caption));
                box->SetLocked(!design.editable);
                box->SetBackColor(design.editable ? kSystemWindowBackground : kSystemButtonFace);
                box->SetSpecialEffect(design.editable ? kEffectSunken : kEffectFlat);
                SetColor(*box, QPalette::Text, design.foreColor);
                box->setFocusPolicy(design.tabStop ? Qt::StrongFocus : Qt::ClickFocus);
                control = box;
                break;
            }
            case ControlKind::Label: {
                auto* label = new forms::Label(design.alert, container);
                label->setTextFormat(Qt::PlainText);
                label->setText(QString::fromUtf8(design.caption));
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                label->setWordWrap(!design.fitsText);
                SetColor(*label, QPalette::WindowText, design.foreColor);
                control = label;
                break;
            }
            case ControlKind::Frame: {
                auto* frame = new Frame(QString::fromUtf8(design.caption), container);
                frames.emplace(design.name, FrameEntry{frame, design.tabIndex});
                control = frame;
                tabPlace = -1;  // the frame itself takes no focus; its options do
                break;
            }
            case ControlKind::OptionButton: {
                auto* option = new OptionButton(ButtonCaption(design.caption), container);
                option->setChecked(design.selected);
                option->setEnabled(design.enabled);
                SetColor(*option, QPalette::WindowText, design.foreColor);
                control = option;
                break;
            }
            case ControlKind::CommandButton: {
                auto* button = new QPushButton(ButtonCaption(design.caption), container);
                // Not the window's default button, so Enter in a field does
                // nothing; Enter on the focused button presses it, like Space.
                button->setDefault(false);
                button->setAutoDefault(true);
                connect(button, &QPushButton::clicked, this, &UserForm1::CommandButton1_Click);
                control = button;
                break;
            }
        }

        control->setObjectName(QString::fromUtf8(design.name));
        control->setFont(FormsFont(design.fontSize, design.bold));
        if (*design.tip != '\0') control->setToolTip(QString::fromUtf8(design.tip));
        if (*design.accessibleName != '\0') {
            control->setAccessibleName(QString::fromUtf8(design.accessibleName));
            control->setAccessibleDescription(QString::fromUtf8(design.accessibleDescription));
        }
        control->setGeometry(ToPixels(design.place, origin));
        if (design.fitsText) control->resize(control->sizeHint());
        control->setVisible(design.visible);
        if (tabPlace >= 0 && design.tabStop) {
            tabStops.emplace_back(tabPlace, design.container != nullptr ? design.tabIndex : 0,
                                  control);
        }
    }

    for (int n = 1; n <= kFieldCount; ++n) {
        fields_[static_cast<std::size_t>(n - 1)] =
            findChild<TextBox*>(QStringLiteral("TextBox%1").arg(n));
    }
    for (int n = 1; n <= static_cast<int>(options_.size()); ++n) {
        options_[static_cast<std::size_t>(n - 1)] =
            findChild<OptionButton*>(QStringLiteral("OptionButton%1").arg(n));
    }
    Label15 = findChild<forms::Label*>(QStringLiteral("Label15"));
    Label20 = findChild<forms::Label*>(QStringLiteral("Label20"));

    std::sort(tabStops.begin(), tabStops.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    for (std::size_t i = 1; i < tabStops.size(); ++i) {
        setTabOrder(std::get<2>(tabStops[i - 1]), std::get<2>(tabStops[i]));
    }
}

void UserForm1::ConnectHandlers() {
    static constexpr std::array<void (UserForm1::*)(), kFieldCount> kChangeHandlers{
        &UserForm1::TextBox1_Change, &UserForm1::TextBox2_Change, &UserForm1::TextBox3_Change,
        &UserForm1::TextBox4_Change, &UserForm1::TextBox5_Change, &UserForm1::TextBox6_Change,
        &UserForm1::TextBox7_Change, &UserForm1::TextBox8_Change, &UserForm1::TextBox9_Change,
        &UserForm1::TextBox10_Change};
    static constexpr std::array<void (UserForm1::*)(), 5> kClickHandlers{
        &UserForm1::OptionButton1_Click, &UserForm1::OptionButton2_Click,
        &UserForm1::OptionButton3_Click, &UserForm1::OptionButton4_Click,
        &UserForm1::OptionButton5_Click};

    for (std::size_t i = 0; i < fields_.size(); ++i) {
        connect(fields_[i], &QLineEdit::textChanged, this, kChangeHandlers[i]);
    }
    for (std::size_t i = 0; i < options_.size(); ++i) {
        connect(options_[i], &QAbstractButton::toggled, this,
                [this, click = kClickHandlers[i]](bool selected) {
                    if (selected) (this->*click)();
                });
    }
}
