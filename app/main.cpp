/*
 * Shows one UserForm1 window and returns the Qt event loop's exit code.
 */
#include <QApplication>

#include "UserForm1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    UserForm1 window;
    window.show();
    return app.exec();
}
