#pragma once

// The window as designed: one row of properties per control, which
// UserForm1's constructor turns into widgets in one loop.

#include <span>

#include "FormsControls.h"
#include "varnock/CalculatorState.h"
#include "varnock/Version.h"

namespace varnock::forms {

enum class ControlKind { TextBox, Label, OptionButton, Frame, CommandButton };

struct PointRect {  // in points, from the top-left of the client area or frame inside
    double left;
    double top;
    double width;
    double height;
};

struct ControlDesign {
    ControlKind kind;
    const char* name;
    const char* caption = "";  // caption, or a text box's initial text; UTF-8
    const char* tip = "";
    PointRect place{};
    double fontSize = 8.25;
    bool bold = false;
    ColorValue foreColor = kSystemButtonText;
    const char* container = nullptr;  // the frame holding the control; none: the window
    int typingLimit = 0;              // text boxes
    bool editable = true;             // text boxes
    int tabIndex = -1;                // within the container; -1: never takes the focus
    bool tabStop = true;
    bool fitsText = false;  // sized to its caption
    bool visible = true;
    bool enabled = true;
    bool selected = false;  // option buttons
    // For screen readers: what the control is and what it takes. Captions
    // name themselves; fields and uncaptioned options need a name.
    const char* accessibleName = "";
    const char* accessibleDescription = "";
    bool alert = false;  // labels: announced when they appear
};

inline constexpr const char* kUserForm1Caption = "Varnock v" VARNOCK_VERSION;
inline constexpr double kClientWidth = 270.0;  // points
inline constexpr double kClientHeight = 203.25;
inline constexpr double kDefaultFontSize = 8.25;
inline constexpr int kOptionCount = 5;

extern const std::span<const ControlDesign> kUserForm1Controls;

}  // namespace varnock::forms
