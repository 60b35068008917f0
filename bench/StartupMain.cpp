// The start-up run by both startup_floor and startup_form: the application,
// the window built, shown until exposed and destroyed, then the exit. The
// phases are kept out of line so that a profile reports each under its name.

#include <QApplication>
#include <QTest>

#include "Startup.h"

namespace startup {

Q_NEVER_INLINE bool ShowWindow(QWidget& window) {
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

Q_NEVER_INLINE void DestroyWindow(std::unique_ptr<QWidget> window) { window.reset(); }

}  // namespace startup

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> window = startup::BuildWindow();
    if (!startup::ShowWindow(*window)) {
        qCritical("%s: the window was never exposed", argv[0]);
        return 1;
    }
    startup::DestroyWindow(std::move(window));
    return 0;
}
