#pragma once

// The phases of a start-up, shared by startup_floor and startup_form so that
// their costs line up function by function in a profile: each program defines
// BuildWindow(); StartupMain.cpp runs the phases in order.

#include <QWidget>

#include <memory>

namespace startup {

// Creates the window with all its controls, not yet shown.
std::unique_ptr<QWidget> BuildWindow();

// Shows the window and waits until it is exposed, which paints it; false when
// it never is.
bool ShowWindow(QWidget& window);

void DestroyWindow(std::unique_ptr<QWidget> window);

}  // namespace startup
