// Opens the calculator as an embedding program would and checks that it is
// the real window: its title and the calculation of the designed defaults.
// The layout tests hold the caption to its designed text; here it is enough
// that the window is Varnock's.

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>

#include <cstdio>

#include "UserForm1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    UserForm1 window;
    window.show();
    window.findChild<QAbstractButton*>(QStringLiteral("CommandButton1"))->click();
    const QString canId = window.findChild<QLineEdit*>(QStringLiteral("TextBox10"))->text();
    std::printf("%s: CAN ID %s\n", qPrintable(window.windowTitle()), qPrintable(canId));
    return window.windowTitle().startsWith(QStringLiteral("Varnock v")) &&
                   canId == QStringLiteral("18EA00F9")
               ? 0
               : 1;
}
