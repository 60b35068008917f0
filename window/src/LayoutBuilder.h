#pragma once

// How the layout table becomes widgets: the font, points to pixels, where a
// frame's inside begins, and the one loop over the table. The window and its
// start-up floor (bench/) are both built with it, so that they stay alike.

#include <QFont>
#include <QFontDatabase>
#include <QRect>
#include <QString>
#include <QWidget>

#include <map>
#include <string_view>

#include "UserForm1Layout.h"

namespace varnock::forms {

// Tahoma at `pointSize`. Debian ships a free Tahoma in fonts-wine that
// fontconfig does not index; it is registered on first use. Without it a
// condensed sans-serif keeps the captions inside their labels.
inline QFont FormsFont(double pointSize, bool bold) {
    struct FontChoice {
        QString family;
        int stretch;  // 0: the face's own width
    };
    static const FontChoice choice = [] {
        const QString tahoma = QStringLiteral("Tahoma");
        if (QFontDatabase::hasFamily(tahoma)) return FontChoice{tahoma, 0};
        const QString wineFonts = QStringLiteral("/usr/share/wine/fonts/");
        const int regular =
            QFontDatabase::addApplicationFont(wineFonts + QStringLiteral("tahoma.ttf"));
        QFontDatabase::addApplicationFont(wineFonts + QStringLiteral("tahomabd.ttf"));
        if (regular != -1) return FontChoice{tahoma, 0};
        // The common sans-serif faces run about 12% wider than Tahoma.
        return FontChoice{QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), 88};
    }();
    QFont font(choice.family);
    font.setPointSizeF(pointSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    if (choice.stretch != 0) font.setStretch(choice.stretch);
    return font;
}

// Logical pixels of a length in points, at Qt's standard 96 dpi.
constexpr double kPixelsPerPoint = 4.0 / 3.0;

inline int ToPixels(double points) { return qRound(points * kPixelsPerPoint); }

// Edges are rounded, not sizes, so that controls designed to touch still do.
inline QRect ToPixels(const PointRect& place, QPoint origin) {
    const int left = ToPixels(place.left);
    const int top = ToPixels(place.top);
    return {origin.x() + left, origin.y() + top, ToPixels(place.left + place.width) - left,
            ToPixels(place.top + place.height) - top};
}

// Where the inside of a frame begins, inside its etched border: the positions
// of the controls it holds are measured from here.
inline constexpr QPoint kFrameInsideOrigin{2, 7};

// A button's caption as Qt shows it: a lone "&" would mark an accelerator.
inline QString ButtonCaption(const char* caption) {
    return QString::fromUtf8(caption).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Builds the table's controls in `window`, in table order. For each row,
// `make(design, container)` creates the control of the row's kind in its
// container, the window or a frame made by an earlier row, and returns it;
// this loop then gives it what every control has: its name, font, tip,
// accessible name, place and visibility.
template <typename MakeControl>
void BuildFromTable(QWidget& window, MakeControl&& make) {
    std::map<std::string_view, QWidget*> frames;
    for (const ControlDesign& design : kUserForm1Controls) {
        QWidget* container = &window;
        QPoint origin;
        if (design.container != nullptr) {
            container = frames.at(design.container);
            origin = kFrameInsideOrigin;
        }
        QWidget* control = make(design, *container);
        if (design.kind == ControlKind::Frame) frames.emplace(design.name, control);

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
    }
}

}  // namespace varnock::forms
