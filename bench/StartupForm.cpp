// UserForm1's start-up, to hold against startup_floor: the window is
// UserForm1 itself. StartupMain.cpp shows it until exposed and exits;
// startup.sh compares the two programs.

#include "Startup.h"
#include "UserForm1.h"

namespace startup {

std::unique_ptr<QWidget> BuildWindow() { return std::make_unique<UserForm1>(); }

}  // namespace startup
