// What a screen reader learns from the window: the name and description of
// every entry field and option, the PGN's name as it changes and the error
// label when it appears.

#include <QtTest>

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QAccessible>

#include "FormDriver.h"
#include "WindowTestMain.h"

namespace {

// Collects the accessibility events the window sends.
QList<QPair<QObject*, QAccessible::Event>> g_events;

void RecordEvent(QAccessibleEvent* event) { g_events.append({event->object(), event->type()}); }

QString AccessibleText(QObject* control, QAccessible::Text kind) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    return accessible != nullptr ? accessible->text(kind) : QString();
}

}  // namespace

class UserForm1AccessibilityTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { DefaultToOffscreenPlatform(); }

private slots:
    // Switched on as an assistive technology switches it on, so that the
    // window's accessibility events are sent, here to RecordEvent.
    void initTestCase() {
        QPlatformAccessibility* platform =
            QGuiApplicationPrivate::platformIntegration()->accessibility();
        QVERIFY2(platform != nullptr, "this platform has no accessibility");
        QAccessible::installUpdateHandler(RecordEvent);
        platform->setActive(true);
        QVERIFY(QAccessible::isActive());
    }
    void init() { g_events.clear(); }

    void controlsAreNamedAndDescribed_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::newRow("Priority") << "TextBox1"
                                  << "Priority"
                                  << "decimal, 0 to 7";
        QTest::newRow("Extended Data Page") << "TextBox2"
                                            << "Extended Data Page"
                                            << "decimal, 0 to 1";
        QTest::newRow("PDU Specific") << "TextBox5"
                                      << "PDU Specific"
                                      << "decimal, 0 to 255";
        QTest::newRow("PGN hexadecimal") << "TextBox8"
                                         << "PGN, hexadecimal"
                                         << "hexadecimal, 0 to 3FFFF";
        QTest::newRow("CAN ID decimal") << "TextBox9"
                                        << "CAN ID, decimal"
                                        << "decimal, 0 to 536870911";
        QTest::newRow("CAN ID hexadecimal") << "TextBox10"
                                            << "CAN ID, hexadecimal"
                                            << "hexadecimal, 0 to 1FFFFFFF";
        QTest::newRow("mode PGN")
            << "OptionButton2"
            << "PGN"
            << "mode: a CAN ID is entered; its fields and its PGN are computed";
        QTest::newRow("hexadecimal entry") << "OptionButton5"
                                           << "Hexadecimal entry"
                                           << "the PGN or CAN ID is entered in hexadecimal";
    }
    void controlsAreNamedAndDescribed() {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(QString, description);
        FormDriver d;
        QCOMPARE(AccessibleText(d.control(control), QAccessible::Name), name);
        QCOMPARE(AccessibleText(d.control(control), QAccessible::Description), description);
    }

    // Every field and option has a name of its own, so none is announced as a
    // bare "edit" or "radio button".
    void everyFieldAndOptionHasAName() {
        FormDriver d;
        QStringList names;
        for (int n = 1; n <= 10; ++n) names << AccessibleText(d.field(n), QAccessible::Name);
        for (int n = 1; n <= 5; ++n) names << AccessibleText(d.option(n), QAccessible::Name);
        QVERIFY(!names.contains(QString()));
        names.removeDuplicates();
        QCOMPARE(names.size(), 15);
    }

    // Qt announces a label's new text only while the label has no accessible
    // name of its own.
    void nameLabelAnnouncesEachNewName() {
        FormDriver d;
        d.calculate();
        QVERIFY(g_events.contains({d.label(20), QAccessible::NameChanged}));
        QCOMPARE(AccessibleText(d.label(20), QAccessible::Name), QStringLiteral("Request"));
    }

    void errorLabelIsAnnouncedWhenItAppears() {
        FormDriver d;
        d.calculate();
        QVERIFY(!g_events.contains({d.label(15), QAccessible::Alert}));  // hidden: nothing to say

        d.typeOver(1, QStringLiteral("8"));
        d.calculate();
        QVERIFY(d.label(15)->isVisible());
        QCOMPARE(g_events.count({d.label(15), QAccessible::Alert}), 1);
        QCOMPARE(AccessibleText(d.label(15), QAccessible::Name), QStringLiteral("Error"));
    }
};

QTEST_MAIN(UserForm1AccessibilityTest)
#include "UserForm1AccessibilityTest.moc"
