/*
 * Builds the calculator window: a fixed-size, centred window whose controls come from the layout
 * table, with their tab order and the connections that raise the Change and Click handlers.
 * Construction order matters: BuildControls writes the designed texts and selections,
 * UserForm_Initialize sets the state's defaults, and only then does ConnectHandlers wire the
 * signals, so no handler runs during building or on a state not yet initialised. fields_ and
 * options_ are filled in table order and read by number, so the table must list the fields and the
 * options in that order.
 */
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
#include "LayoutBuilder.h"
#include "UserForm1Layout.h"
#include "varnock-16.xpm"
#include "varnock-32.xpm"
#include "varnock-64.xpm"

using namespace varnock;
using namespace varnock::forms;

namespace {

QIcon WindowIcon() {
    QIcon icon;
    // QPixmap's constructor from a const char* const* reads XPM data; the icon holds all three
    // sizes for the platform to choose from.
    for (const char* const* picture : {varnock_16, varnock_32, varnock_64}) {
        icon.addPixmap(QPixmap(picture));
    }
    return icon;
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
    // The client size is designed in points and converted at 96 dpi; the user cannot resize the
    // window.
    setFixedSize(ToPixels(kClientWidth), ToPixels(kClientHeight));

    BuildControls();
    UserForm_Initialize();
    ConnectHandlers();

    // screen() can be null, and then the window keeps its default place; otherwise its own centre
    // is moved to the centre of the available area.
    if (const QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    Field(1).setFocus();
}

UserForm1::~UserForm1() = default;

void UserForm1::BuildControls() {
    static_assert(std::tuple_size_v<decltype(options_)> == kOptionCount);
    // Focus order: by tab index, a frame's controls at the frame's place.
    std::map<std::string_view, int> frameTabIndex;
    std::vector<std::tuple<int, int, QWidget*>> tabStops;
    std::size_t fieldCount = 0;
    std::size_t optionCount = 0;

    BuildFromTable(*this, [&](const ControlDesign& design, QWidget& container) -> QWidget* {
        const bool inFrame = design.container != nullptr;
        // A control in a frame sorts by the frame's tab index first and its own second, so a
        // frame's options stay together at the frame's place: with the frame at 4 and options at 0
        // and 1, they sort as (4, 0) and (4, 1), between the stops at 3 and 5. at() requires the
        // frame's row to come before its controls.
        const int tabPlace = inFrame ? frameTabIndex.at(design.container) : design.tabIndex;
        const auto addTabStop = [&](QWidget* control) {
            // A control that is no tab stop, or has a negative place, stays out of the chained
            // order.
            if (design.tabStop && tabPlace >= 0) {
                tabStops.emplace_back(tabPlace, inFrame ? design.tabIndex : 0, control);
            }
        };
        switch (design.kind) {
            case ControlKind::TextBox: {
                auto* box = new TextBox(design.typingLimit, &container);
                // No Change handler is connected yet, so writing the designed text stores nothing
                // into the state.
                box->SetText(QString::fromUtf8(design.caption));
                box->SetLocked(!design.editable);
                box->SetBackColor(design.editable ? kSystemWindowBackground : kSystemButtonFace);
                box->SetSpecialEffect(design.editable ? kEffectSunken : kEffectFlat);
                SetColor(*box, QPalette::Text, design.foreColor);
                box->setFocusPolicy(design.tabStop ? Qt::StrongFocus : Qt::ClickFocus);
                // at() throws if the table holds more text boxes than kFieldCount.
                fields_.at(fieldCount++) = box;  // the table lists the fields by number
                addTabStop(box);
                return box;
            }
            case ControlKind::Label: {
                auto* label = new forms::Label(design.alert, &container);
                label->setTextFormat(Qt::PlainText);
                label->setText(QString::fromUtf8(design.caption));
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                label->setWordWrap(!design.fitsText);
                SetColor(*label, QPalette::WindowText, design.foreColor);
                const std::string_view name = design.name;
                // The handlers reach these two labels through these pointers; a table without them
                // leaves them null.
                if (name == "Label15") Label15 = label;
                if (name == "Label20") Label20 = label;
                return label;
            }
            case ControlKind::Frame: {
                // The frame itself takes no focus; its options do, at its place.
                frameTabIndex.emplace(design.name, design.tabIndex);
                return new Frame(QString::fromUtf8(design.caption), &container);
            }
            case ControlKind::OptionButton: {
                auto* option = new OptionButton(ButtonCaption(design.caption), &container);
                // The selection emits toggled before any Click is connected, so only the
                // constructor's deselection of the others runs.
                option->setChecked(design.selected);
                option->setEnabled(design.enabled);
                SetColor(*option, QPalette::WindowText, design.foreColor);
                options_.at(optionCount++) = option;  // listed by number too
                addTabStop(option);
                return option;
            }
            case ControlKind::CommandButton: {
                auto* button = new QPushButton(ButtonCaption(design.caption), &container);
                // Not the window's default button, so Enter in a field does
                // nothing; Enter on the focused button presses it, like Space.
                button->setDefault(false);
                button->setAutoDefault(true);
                connect(button, &QPushButton::clicked, this, &UserForm1::CommandButton1_Click);
                addTabStop(button);
                return button;
            }
        }
        Q_UNREACHABLE();
    });

    std::sort(tabStops.begin(), tabStops.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    // Each stop is chained to the next, so Tab follows the sorted order.
    for (std::size_t i = 1; i < tabStops.size(); ++i) {
        setTabOrder(std::get<2>(tabStops[i - 1]), std::get<2>(tabStops[i]));
    }
}

void UserForm1::ConnectHandlers() {
    using Handler = void (UserForm1::*)();
    static constexpr auto kChangeHandlers = std::to_array<Handler>(
        {&UserForm1::TextBox1_Change, &UserForm1::TextBox2_Change, &UserForm1::TextBox3_Change,
         &UserForm1::TextBox4_Change, &UserForm1::TextBox5_Change, &UserForm1::TextBox6_Change,
         &UserForm1::TextBox7_Change, &UserForm1::TextBox8_Change, &UserForm1::TextBox9_Change,
         &UserForm1::TextBox10_Change});
    static constexpr auto kClickHandlers =
        std::to_array<Handler>({&UserForm1::OptionButton1_Click, &UserForm1::OptionButton2_Click,
                                &UserForm1::OptionButton3_Click, &UserForm1::OptionButton4_Click,
                                &UserForm1::OptionButton5_Click});
    static_assert(kChangeHandlers.size() == kFieldCount && kClickHandlers.size() == kOptionCount);

    for (std::size_t i = 0; i < fields_.size(); ++i) {
        // Connected after the text box's own textChanged slot, so shown_ already holds the new
        // text when the Change handler runs.
        connect(fields_[i], &QLineEdit::textChanged, this, kChangeHandlers[i]);
    }
    for (std::size_t i = 0; i < options_.size(); ++i) {
        connect(options_[i], &QAbstractButton::toggled, this,
                [this, click = kClickHandlers[i]](bool selected) {
                    // toggled also fires on deselection; only a selection runs the Click, so a
                    // button deselected by another or by SetValue(false) raises nothing.
                    if (selected) (this->*click)();
                });
    }
}
