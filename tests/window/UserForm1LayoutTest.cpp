// The window as the user first sees it: its controls, texts, places, fonts,
// colours and focus order, and the few rules of its controls that the
// handlers build on (typing limit, read-only fields, change events, the two
// independent option groups). Every test opens a fresh window.

#include <QtTest>

#include <QClipboard>
#include <QFontInfo>
#include <QGroupBox>
#include <QKeySequence>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <array>

#include "FormDriver.h"
#include "WindowTestMain.h"

namespace {

// Pixels of a length in points at 96 dpi.
int Px(double points) { return qRound(points * 4.0 / 3.0); }

// The text a button shows: "&&" stands for "&", a lone "&" marks an accelerator
// and is not shown.
QString ShownCaption(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                shown += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        shown += text[i];
    }
    return shown;
}

QColor SystemColor(QPalette::ColorRole role) { return QApplication::palette().color(role); }

}  // namespace

class UserForm1LayoutTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { DefaultToOffscreenPlatform(); }

private slots:
    // --- Start-up state -------------------------------------------------

    void everyControlExistsUnderItsName() {
        FormDriver d;
        const UserForm1& form = d.form();
        // The label names are used exactly as the window spells them, including "Labe1" and
        // "Labe4"; the two checks after the loop make sure no control is also named "Label1" or
        // "Label4".
        QStringList labels{"Labe1", "Label2", "Label3", "Labe4"};
        // Together with the four names above, this gives 22 label names, which is the total that
        // the count check further down allows.
        for (int n = 5; n <= 22; ++n) labels << QStringLiteral("Label%1").arg(n);
        for (const QString& name : labels) {
            QVERIFY2(form.findChild<QLabel*>(name) != nullptr, qPrintable(name));
        }
        QVERIFY(form.findChild<QWidget*>(QStringLiteral("Label1")) == nullptr);
        QVERIFY(form.findChild<QWidget*>(QStringLiteral("Label4")) == nullptr);
        for (int n = 1; n <= 10; ++n) {
            const QString name = QStringLiteral("TextBox%1").arg(n);
            QVERIFY2(form.findChild<QLineEdit*>(name) != nullptr, qPrintable(name));
        }
        auto* frame = form.findChild<QGroupBox*>(QStringLiteral("Frame1"));
        QVERIFY(frame != nullptr);
        for (int n = 1; n <= 5; ++n) {
            const QString name = QStringLiteral("OptionButton%1").arg(n);
            auto* option = form.findChild<QRadioButton*>(name);
            QVERIFY2(option != nullptr, qPrintable(name));
            // The mode options sit in the frame, the entry-base options on the window.
            const QWidget* container = n <= 3 ? static_cast<const QWidget*>(frame) : &form;
            // The parent widget, rather than any ancestor, decides which radio buttons exclude one
            // another, so this check also fixes the two option groups that the last test relies
            // on.
            QCOMPARE(static_cast<const QWidget*>(option->parentWidget()), container);
        }
        QVERIFY(form.findChild<QPushButton*>(QStringLiteral("CommandButton1")) != nullptr);
        // Nothing beyond the designed controls.
        QCOMPARE(form.findChildren<QLabel*>().size(), 22);
        QCOMPARE(form.findChildren<QLineEdit*>().size(), 10);
        QCOMPARE(form.findChildren<QRadioButton*>().size(), 5);
        QCOMPARE(form.findChildren<QPushButton*>().size(), 1);
    }

    // QtTest runs fieldsStartAsDesigned once per row added here, with the row name TextBox1 to
    // TextBox10.
    void fieldsStartAsDesigned_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("tip");
        // The start texts and tips are indexed by n - 1, so the two arrays must stay in TextBox
        // order and hold exactly ten entries each.
        const char* texts[] = {"6", "0", "0", "234", "0", "249", "0", "0", "0", "0"};
        const char* tips[] = {"Decimal", "Bool",    "Bool", "Decimal", "Decimal",
                              "Decimal", "Decimal", "Hex",  "Decimal", "Hex"};
        for (int n = 1; n <= 10; ++n) {
            // Read-only is derived from the index: TextBox7 to TextBox10 start locked and TextBox1
            // to TextBox6 start editable.
            QTest::addRow("TextBox%d", n) << n << QString::fromLatin1(texts[n - 1]) << (n >= 7)
                                          << QString::fromLatin1(tips[n - 1]);
        }
    }
    void fieldsStartAsDesigned() {
        QFETCH(int, n);
        QFETCH(QString, text);
        QFETCH(bool, readOnly);
        QFETCH(QString, tip);
        FormDriver d;
        QLineEdit* field = d.field(n);
        QCOMPARE(field->text(), text);
        QCOMPARE(field->isReadOnly(), readOnly);
        QCOMPARE(field->toolTip(), tip);
        // A field counts as visible only while the window is shown, so this relies on FormDriver
        // having shown the form.
        QVERIFY(field->isVisible());
        QVERIFY(field->isEnabled());
    }

    void labelsShowTheirCaptionsAndTips_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QColor>("color");
        // Ordinary captions are expected in the palette's button-text colour of the running
        // platform, not in a fixed RGB value.
        const QColor text = SystemColor(QPalette::ButtonText);
        const QColor green(0, 128, 0);
        const QColor blue(0, 0, 255);
        const auto row = [](const char* name, const char* caption, const char* tip,
                            const QColor& color) {
            // The caption is decoded as UTF-8 because Label21's caption holds non-ASCII
            // characters; the names and tips are plain Latin-1.
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(caption)
                                << QString::fromLatin1(tip) << color;
        };
        row("Labe1", "Priority", "3-Bit", text);
        row("Label2", "Extend Data Page", "1-Bit", text);
        row("Label3", "Data Page", "1-Bit", text);
        row("Labe4", "PDU Format", "8-Bit", text);
        row("Label5", "PDU Specefic", "8-Bit", text);
        row("Label6", "Source Address", "8-Bit", text);
        // An empty tip in a row means the label must have no tooltip at all.
        row("Label8", "0-7", "", text);
        row("Label9", "1 Bit", "", text);
        row("Label10", "1 Bit", "", text);
        row("Label11", "1 Byte", "", text);
        row("Label12", "1 Byte", "", text);
        row("Label13", "1 Byte", "", text);
        row("Label15", "E R R O R", "", QColor(255, 0, 0));
        // Label20 starts with empty text but already carries green, so text written into it later
        // appears green without a colour change.
        row("Label20", "", "", green);
        row("Label7", "PGN", "18-Bit", text);
        row("Label14", "Dec", "", text);
        row("Label16", "Hex", "", text);
        row("Label17", "CAN ID", "29-Bit", text);
        row("Label19", "Dec", "", text);
        row("Label18", "Hex", "", text);
        row("Label21", "19.11.2010 г.", "", blue);
    }
    void labelsShowTheirCaptionsAndTips() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, tip);
        QFETCH(QColor, color);
        FormDriver d;
        auto* label = d.control<QLabel>(name);
        QCOMPARE(label->text(), caption);
        QCOMPARE(label->toolTip(), tip);
        // WindowText is the role a QLabel draws its text in, so this checks the colour the user
        // actually sees.
        QCOMPARE(label->palette().color(QPalette::WindowText), color);
        // Only the error label starts hidden.
        QCOMPARE(label->isVisible(), name != QLatin1String("Label15"));
    }

    void contactLineIsOneBlueLine() {
        FormDriver d;
        // Only the shape of the contact line is fixed here: some text on a single line, visible
        // and blue; its wording is left open.
        QLabel* contact = d.label(22);
        QVERIFY(!contact->text().isEmpty());
        QVERIFY(!contact->text().contains(QLatin1Char('\n')));
        QVERIFY(contact->isVisible());
        QCOMPARE(contact->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    }

    void buttonsStartAsDesigned_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("enabled");
        // ShownCaption turns "&&" into "&", and the mnemonic check below must find nothing, so the
        // stored text has to escape its ampersand to show "PGN & CAN ID".
        QTest::newRow("OptionButton1") << "OptionButton1"
                                       << "PGN & CAN ID" << true << true;
        QTest::newRow("OptionButton2") << "OptionButton2"
                                       << "PGN" << false << true;
        QTest::newRow("OptionButton3") << "OptionButton3"
                                       << "CAN ID" << false << true;
        // Decimal entry stays selected while greyed out.
        QTest::newRow("OptionButton4") << "OptionButton4"
                                       << "" << true << false;
        QTest::newRow("OptionButton5") << "OptionButton5"
                                       << "" << false << false;
        QTest::newRow("CommandButton1") << "CommandButton1"
                                        << "Calculation" << false << true;
    }
    void buttonsStartAsDesigned() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(bool, selected);
        QFETCH(bool, enabled);
        FormDriver d;
        // QAbstractButton covers both the radio buttons and the push button, so one row type
        // serves all six controls.
        auto* button = d.control<QAbstractButton>(name);
        QCOMPARE(ShownCaption(button->text()), shown);
        // No accelerator: no key sequence is bound to the caption.
        QVERIFY2(QKeySequence::mnemonic(button->text()).isEmpty(), qPrintable(button->text()));
        QVERIFY(button->shortcut().isEmpty());
        QCOMPARE(button->isChecked(), selected);
        QCOMPARE(button->isEnabled(), enabled);
    }

    void windowStartsAsDesigned() {
        FormDriver d;
        QCOMPARE(d.form().windowTitle(), QStringLiteral("Varnock v1.2"));
        auto* frame = d.control<QGroupBox>(QStringLiteral("Frame1"));
        QCOMPARE(frame->title(), QStringLiteral("Select"));
        QVERIFY(QKeySequence::mnemonic(frame->title()).isEmpty());
        // The first field holds the focus as soon as the window opens, before any click or key
        // press.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.field(1)));
        QVERIFY(!d.form().windowIcon().isNull());
    }

    void windowHasOnlyACloseBox() {
        FormDriver d;
        const Qt::WindowFlags flags = d.form().windowFlags();
        // Only the close box may be requested; the minimize and maximize hints must both be
        // absent.
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    }

    // --- Geometry -------------------------------------------------------

    void clientAreaIsFixed() {
        FormDriver d;
        UserForm1& form = d.form();
        // Px converts the designed points: 270 × 4 / 3 = 360 and 203.25 × 4 / 3 = 271.
        const QSize designed(360, 271);  // 270 x 203.25 pt
        QCOMPARE(form.size(), designed);
        QCOMPARE(form.minimumSize(), designed);
        QCOMPARE(form.maximumSize(), designed);
        // The minimum and maximum sizes are both pinned to the designed size, so a resize request
        // is clamped and the size checked next stays 360 × 271.
        form.resize(500, 400);
        QCOMPARE(form.size(), designed);
    }

    // Run once as it is and once with QT_SCALE_FACTOR=2: on a scaled screen
    // the window and every control grow by the factor, keeping their designed
    // proportions, and the icon has a picture drawn for the scaled size.
    void windowScalesWithTheScreen() {
        FormDriver d;
        UserForm1& form = d.form();
        // When the variable is unset, the scale reads as 1, so the same test serves both the plain
        // run and the scaled run.
        const double scale =
            qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
        QCOMPARE(form.devicePixelRatioF(), scale);
        // grab() returns a pixmap in device pixels, so at factor 2 the 360 × 271 window must yield
        // a 720 × 542 image.
        QCOMPARE(form.grab().size(), QSize(360, 271) * scale);
        for (const char* name :
             {"TextBox1", "TextBox9", "Label2", "Label20", "Frame1", "CommandButton1"}) {
            QWidget* control = d.control(QString::fromLatin1(name));
            QCOMPARE(control->grab().size(), control->size() * scale);
        }

        // Crisp: the icon is not a smoothed enlargement, so at twice the size
        // every 2 x 2 block of its picture is one colour.
        const QImage icon = form.windowIcon().pixmap(QSize(32, 32), scale).toImage();
        QCOMPARE(icon.size(), QSize(32, 32) * scale);
        // At factor 1 a 2 × 2 block would span four separate picture pixels, so the block check
        // runs only at factor 2, where 64 is even and x + 1 and y + 1 stay inside the image.
        if (scale == 2) {
            for (int y = 0; y < icon.height(); y += 2) {
                for (int x = 0; x < icon.width(); x += 2) {
                    const QRgb pixel = icon.pixel(x, y);
                    QVERIFY(icon.pixel(x + 1, y) == pixel && icon.pixel(x, y + 1) == pixel &&
                            icon.pixel(x + 1, y + 1) == pixel);
                }
            }
        }
    }

    void controlsSitAtTheirDesignedPlaces_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        const auto row = [](const char* name, double left, double top, double width,
                            double height) {
            QTest::newRow(name) << QString::fromLatin1(name) << left << top << width << height;
        };
        row("TextBox1", 96, 6, 24, 18);
        row("TextBox3", 96, 42, 24, 18);
        row("TextBox4", 96, 60, 36, 18);
        row("TextBox6", 96, 96, 36, 18);
        row("TextBox7", 54, 138, 66, 18);
        row("TextBox8", 162, 138, 54, 18);
        row("TextBox9", 54, 162, 66, 15.8);  // lower than its neighbours
        row("TextBox10", 162, 162, 54, 18);
        row("Labe1", 48, 6, 42, 12);
        row("Label2", 6, 24, 90, 12);
        row("Label6", 12, 96, 78, 12);
        row("Label8", 126, 6, 24, 12);
        row("Label13", 138, 96, 30, 12);
        row("Label20", 6, 120, 258, 12);
        row("Frame1", 180, 6, 84, 72);
        row("OptionButton4", 126, 150, 20.2, 17.3);
        row("OptionButton5", 222, 150, 20.2, 17.3);
        row("CommandButton1", 180, 96, 84, 18);
    }
    void controlsSitAtTheirDesignedPlaces() {
        QFETCH(QString, name);
        QFETCH(double, left);
        QFETCH(double, top);
        QFETCH(double, width);
        QFETCH(double, height);
        FormDriver d;
        // Each designed value in points is rounded separately, so for example TextBox9's height of
        // 15.8 pt becomes qRound(21.07) = 21 px, while its neighbours' 18 pt becomes 24 px.
        QCOMPARE(d.control(name)->geometry(), QRect(Px(left), Px(top), Px(width), Px(height)));
    }

    // The frame's options are placed from the inside of the frame: one common
    // origin below the caption, their designed sizes and spacing, and each
    // caption shown whole within the frame's border.
    void frameOptionsSitInsideTheFrame() {
        FormDriver d;
        auto* frame = d.control<QGroupBox>(QStringLiteral("Frame1"));
        const struct {
            int n;
            double left, top, width, height;
        } designed[] = {
            {1, 12, 6, 71.3, 17.3}, {2, 12, 24.1, 35.3, 17.3}, {3, 12, 42.2, 46.5, 17.3}};
        // The origin is taken from where OptionButton1 actually sits, less its designed offset
        // Px(12) = 16 and Px(6) = 8, so the style's inner frame margins are not hard-coded; the
        // other two options must then agree with that same origin.
        const QPoint origin = d.option(1)->pos() - QPoint(Px(12), Px(6));
        QVERIFY2(origin.x() >= 0 && origin.y() >= 0, "the inside of the frame lies within it");
        for (const auto& o : designed) {
            QAbstractButton* option = d.option(o.n);
            // For example, OptionButton2's designed top of 24.1 pt becomes Px(24.1) = 32, so it
            // must sit 32 px below the origin, and it is 47 px by 23 px in size.
            QCOMPARE(option->geometry(), QRect(origin + QPoint(Px(o.left), Px(o.top)),
                                               QSize(Px(o.width), Px(o.height))));
            // The options are children of the frame, so their geometry is in frame coordinates;
            // QRect::bottom() is inclusive, so it must stay strictly below the frame's height.
            QVERIFY(option->geometry().bottom() < frame->height());
            QStyleOptionButton look;
            look.initFrom(option);
            look.text = option->text();
            const QRect contents =
                option->style()->subElementRect(QStyle::SE_RadioButtonContents, &look, option);
            const int captionEnd = contents.left() + option->fontMetrics().horizontalAdvance(
                                                         ShownCaption(option->text()));
            // QRect::right() is the last pixel inside the rect, so a caption ending exactly at the
            // edge ends at right() + 1.
            QVERIFY2(captionEnd <= contents.right() + 1, qPrintable(option->text()));
            // Adding the option's x converts the caption end to frame coordinates; the 2-pixel
            // allowance keeps the text off the frame's right border.
            QVERIFY2(option->x() + captionEnd <= frame->width() - 2, qPrintable(option->text()));
        }
        // The font height of the frame's title font is used as the space its caption takes at the
        // top of the frame.
        QVERIFY2(d.option(1)->y() >= QFontMetrics(frame->font()).height(),
                 "the first option stays clear of the frame's caption");
    }

    void labelsFittingTheirTextTakeItsSize_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("top");
        const auto row = [](const char* name, double left, double top) {
            QTest::newRow(name) << QString::fromLatin1(name) << left << top;
        };
        row("Label15", 192, 78);
        row("Label7", 24, 144);
        row("Label14", 126, 138);
        row("Label16", 222, 138);
        row("Label17", 12, 168);
        row("Label19", 126, 168);
        row("Label18", 222, 168);
        row("Label22", 6, 192);
        row("Label21", 216, 192);
    }
    void labelsFittingTheirTextTakeItsSize() {
        QFETCH(QString, name);
        QFETCH(double, left);
        QFETCH(double, top);
        FormDriver d;
        auto* label = d.control<QLabel>(name);
        // Only the position is designed for these labels; their width is checked against the text
        // instead.
        QCOMPARE(label->pos(), QPoint(Px(left), Px(top)));
        // A width equal to sizeHint() means the label is sized to its text, so a longer caption
        // widens it instead of being cut.
        QCOMPARE(label->width(), label->sizeHint().width());
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                 qPrintable(label->text()));
    }

    void captionsFitTheirLabelsOnOneLine_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"Labe1", "Label2", "Label3", "Labe4", "Label5", "Label6", "Label8",
                                 "Label9", "Label10", "Label11", "Label12", "Label13"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }
    void captionsFitTheirLabelsOnOneLine() {
        QFETCH(QString, name);
        FormDriver d;
        auto* label = d.control<QLabel>(name);
        // The label's own fontMetrics reflect its bold 9.75 pt font, which is wider than the
        // window's default font.
        const QFontMetrics metrics = label->fontMetrics();
        QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width(),
                 qPrintable(QStringLiteral("\"%1\" needs %2 px, has %3 px")
                                .arg(label->text())
                                .arg(metrics.horizontalAdvance(label->text()))
                                .arg(label->width())));
        // With word wrap on, the caption still takes a single line.
        QVERIFY(label->heightForWidth(label->width()) <= metrics.height());
    }

    // The name label keeps its one line: neither the longest name of the
    // table nor a caption far wider than the label makes it grow or move.
    void nameLabelStaysOneLine() {
        FormDriver d;
        QLabel* name = d.label(20);
        const QRect designed = name->geometry();
        // The high byte 254 and the low byte 100 combine as 254 × 256 + 100 = 65124, the value
        // checked in TextBox7 below.
        d.typeOver(4, "254");  // PGN 65124 = 0xFE64
        d.typeOver(5, "100");
        d.calculate();
        QCOMPARE(d.text(7), QStringLiteral("65124"));
        QCOMPARE(name->text(),
                 QStringLiteral(u"ISO 11992 (even) \u2013 General Purpose Message #2/5 GPM25"));
        // The long name must not change the label's geometry, so the name label is not sized to
        // its text like the labels tested above.
        QCOMPARE(name->geometry(), designed);

        // Joining two copies of a text that already fills the label with a space gives a text that
        // is certainly wider than the label, as the next check confirms.
        const QString twoLines = name->text() + QLatin1Char(' ') + name->text();
        QVERIFY(name->fontMetrics().horizontalAdvance(twoLines) > name->width());
        name->setText(twoLines);
        QCOMPARE(name->geometry(), designed);
        QVERIFY(name->wordWrap());  // wraps at word boundaries; the lines below are cut off
    }

    // --- Fonts ----------------------------------------------------------

    void controlsUseTahomaAtTheirDesignedSizes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("points");
        QTest::addColumn<bool>("bold");
        const auto row = [](const char* name, double points, bool bold) {
            QTest::newRow(name) << QString::fromLatin1(name) << points << bold;
        };
        row("TextBox1", 8.25, false);
        row("TextBox9", 8.25, false);
        row("Labe1", 9.75, true);
        row("Label2", 9.75, true);
        row("Label3", 9.75, true);
        row("Labe4", 9.75, true);
        row("Label5", 9.75, true);
        row("Label6", 9.75, true);
        row("Label7", 9.75, true);
        row("Label17", 9.75, true);
        row("Label8", 9.75, false);
        row("Label11", 9.75, false);
        row("Label14", 9.75, false);
        row("Label20", 9.75, false);
        row("Label15", 12, true);
        row("Label21", 8.25, false);
        row("Label22", 8.25, false);
        row("Frame1", 8.25, false);
        row("OptionButton1", 8.25, false);
        row("OptionButton4", 8.25, false);
        row("CommandButton1", 8.25, false);
    }
    void controlsUseTahomaAtTheirDesignedSizes() {
        QFETCH(QString, name);
        QFETCH(double, points);
        QFETCH(bool, bold);
        FormDriver d;
        // QFontInfo reports the font that was actually matched, so the test fails if Tahoma is
        // missing and the system substitutes another family.
        const QFontInfo shown(d.control(name)->font());
        QCOMPARE(shown.family(), QStringLiteral("Tahoma"));
        // A tolerance is used because the designed sizes 8.25 and 9.75 are fractional and the
        // point size comes back as a double.
        QVERIFY2(qAbs(shown.pointSizeF() - points) < 0.01,
                 qPrintable(QStringLiteral("%1 pt").arg(shown.pointSizeF())));
        QCOMPARE(shown.bold(), bold);
    }

    void windowDefaultFontIsTahoma() {
        FormDriver d;
        const QFontInfo shown(d.form().font());
        QCOMPARE(shown.family(), QStringLiteral("Tahoma"));
        QVERIFY(qAbs(shown.pointSizeF() - 8.25) < 0.01);
        QVERIFY(!shown.bold());
    }

    // --- Focus ----------------------------------------------------------

    // Every enabled option is a tab stop of its own; Shift+Tab walks the same
    // ring backwards. TextBox9, editable in mode "PGN", is still no tab stop.
    void tabRingVisitsEveryTabStop_data() {
        // Mode 1 is the start state; modes 2 and 3 enable the entry-base options and so add them
        // to the ring.
        QTest::addColumn<int>("mode");  // the frame option selected first
        QTest::addColumn<QStringList>("ring");
        const QStringList common{"TextBox1",      "TextBox4",       "TextBox5",
                                 "TextBox6",      "CommandButton1", "OptionButton1",
                                 "OptionButton2", "OptionButton3"};
        QTest::newRow("PGN & CAN ID") << 1 << common;  // entry-base options disabled
        QTest::newRow("PGN") << 2 << common + QStringList{"OptionButton4", "OptionButton5"};
        QTest::newRow("CAN ID") << 3 << common + QStringList{"OptionButton4", "OptionButton5"};
    }
    void tabRingVisitsEveryTabStop() {
        QFETCH(int, mode);
        QFETCH(QStringList, ring);
        FormDriver d;
        // Selecting another mode moves the focus to its option, so clicking TextBox1 afterwards
        // restores the common starting point of the ring.
        if (mode != 1) {
            d.clickOption(mode);
            QTest::mouseClick(d.field(1), Qt::LeftButton);
        }
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.field(1)));
        for (const bool backwards : {false, true}) {
            QStringList visited;
            // One key press is made per ring member, so the last press must land back on TextBox1,
            // proving the ring closes.
            for (qsizetype i = 0; i < ring.size(); ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                                backwards ? Qt::ShiftModifier : Qt::NoModifier);
                visited << QApplication::focusWidget()->objectName();
            }
            // For the eight-member ring, forward Tab visits TextBox4 … OptionButton3 and then
            // TextBox1; backwards, the first seven of those are reversed (OptionButton3 …
            // TextBox4) and TextBox1 stays last.
            QStringList expected = ring.mid(1) + ring.mid(0, 1);
            if (backwards) std::reverse(expected.begin(), expected.end() - 1);
            QCOMPARE(visited, expected);
        }
        QCOMPARE(d.option(mode)->isChecked(), true);  // Tab selects nothing
    }

    // The arrow keys move to the next or previous enabled option of the same
    // group, around the end, and select it; the other group keeps its choice.
    void arrowKeysSelectWithinTheGroup_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        QTest::newRow("Down from PGN & CAN ID") << 1 << int(Qt::Key_Down) << 2;
        QTest::newRow("Right from PGN") << 2 << int(Qt::Key_Right) << 3;
        QTest::newRow("Down from CAN ID wraps") << 3 << int(Qt::Key_Down) << 1;
        QTest::newRow("Up from PGN & CAN ID wraps") << 1 << int(Qt::Key_Up) << 3;
        QTest::newRow("Right from decimal") << 4 << int(Qt::Key_Right) << 5;
        QTest::newRow("Left from hexadecimal") << 5 << int(Qt::Key_Left) << 4;
    }
    void arrowKeysSelectWithinTheGroup() {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        FormDriver d;
        d.clickOption(3);  // mode "CAN ID" enables the entry-base options
        d.clickOption(from);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.option(from)));
        // The entry-base group has only two members, so 0 pads the array and is skipped in the
        // loop below.
        const std::array<int, 3> group = from <= 3 ? std::array{1, 2, 3} : std::array{4, 5, 0};
        // When a frame option is moved, whichever of 4 and 5 is checked must survive; when an
        // entry-base option is moved, mode 3 must stay chosen because of the first click.
        const int otherGroupChoice = from <= 3 ? (d.option(4)->isChecked() ? 4 : 5) : 3;

        // Each row's key must select the target option as well as move the focus to it, so every
        // other member of the same group must end up unchecked.
        QTest::keyClick(d.option(from), Qt::Key(key));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.option(to)));
        for (const int n : group) {
            if (n != 0) QCOMPARE(d.option(n)->isChecked(), n == to);
        }
        QVERIFY(d.option(otherGroupChoice)->isChecked());
        if (to == 5) QVERIFY(!d.field(8)->isReadOnly());  // its Click ran: hexadecimal entry
        if (to == 2) QVERIFY(!d.field(9)->isReadOnly());  // mode "PGN"
    }

    // A disabled option is passed over: with the entry base disabled, the
    // arrows stay in the frame and never reach the window's options.
    void arrowKeysPassOverDisabledOptions() {
        FormDriver d;
        // With mode 1 chosen, the entry-base options are disabled, so Shift+Tab from TextBox1 goes
        // back to OptionButton3, the last stop of the common ring.
        QTest::keyClick(d.field(1), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.option(3)));
        // Right from OptionButton3 wraps to OptionButton1 inside the frame instead of going on to
        // the disabled options 4 and 5.
        QTest::keyClick(d.option(3), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.option(1)));
        QVERIFY(d.option(1)->isChecked());
        QVERIFY(d.option(4)->isChecked());
        QVERIFY(!d.option(5)->isChecked());
    }

    void fieldsWithoutTabStopTakeTheFocusByClick_data() {
        QTest::addColumn<int>("n");
        // These are the fields missing from the tab ring: TextBox2 and TextBox3, plus the result
        // fields TextBox7 to TextBox10, which start read-only.
        for (const int n : {2, 3, 7, 8, 9, 10}) QTest::addRow("TextBox%d", n) << n;
    }
    void fieldsWithoutTabStopTakeTheFocusByClick() {
        QFETCH(int, n);
        FormDriver d;
        QTest::mouseClick(d.field(n), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.field(n)));
    }

    // --- Keys -----------------------------------------------------------

    void enterAndEscapeInAFieldDoNothing_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }
    void enterAndEscapeInAFieldDoNothing() {
        QFETCH(int, key);
        FormDriver d;
        // The result fields and the name label must keep their start values, so a key pressed in a
        // field starts no calculation; the window must also stay open after Escape.
        QTest::keyClick(d.field(1), Qt::Key(key));
        QCOMPARE(d.text(7), QStringLiteral("0"));
        QCOMPARE(d.text(10), QStringLiteral("0"));
        QCOMPARE(d.label(20)->text(), QString());
        QVERIFY(d.form().isVisible());
    }

    // Return, keypad Enter and Space press the focused "Calculation" button.
    void keysPressTheFocusedButton_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void keysPressTheFocusedButton() {
        QFETCH(int, key);
        FormDriver d;
        // From TextBox1, four Tab presses pass TextBox4, TextBox5 and TextBox6 and land on
        // CommandButton1.
        for (int tab = 0; tab < 4; ++tab) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* button = d.control(QStringLiteral("CommandButton1"));
        QCOMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key(key));
        // With the start values, priority 6 shifted left by 26 is 0x18000000, TextBox4's 234 =
        // 0xEA becomes PGN 234 × 256 = 59904 = 0xEA00, shifted left by 8 that is 0xEA0000, and
        // source address 249 = 0xF9, giving 0x18EA00F9.
        QCOMPARE(d.text(7), QStringLiteral("59904"));
        QCOMPARE(d.text(10), QStringLiteral("18EA00F9"));
        QCOMPARE(d.label(20)->text(), QStringLiteral("Request"));
    }

    // --- Colours as shown -----------------------------------------------

    void fieldsShowTheirStateColours_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("role");
        for (int n = 1; n <= 10; ++n) {
            // The colour role follows the same split as the read-only flag: Base for TextBox1 to
            // TextBox6 and Button for the locked TextBox7 to TextBox10.
            QTest::addRow("TextBox%d", n) << n << int(n <= 6 ? QPalette::Base : QPalette::Button);
        }
    }
    // An editable field is sunken: its top-left corner is drawn in the dark
    // shade of a 3-D edge. A read-only field is flat: its background reaches
    // the corner.
    void fieldsShowTheirStateColours() {
        QFETCH(int, n);
        QFETCH(int, role);
        FormDriver d;
        const QColor background = SystemColor(QPalette::ColorRole(role));
        QCOMPARE(d.shownBackground(n), background);
        const QImage shown = d.field(n)->grab().toImage();
        if (role == QPalette::Base) {
            // Only the RGB values are compared, so alpha differences between the grabbed image and
            // the palette colour do not matter.
            QCOMPARE(shown.pixelColor(0, 0).rgb(), SystemColor(QPalette::Dark).rgb());
        } else {
            QCOMPARE(shown.pixelColor(0, 0).rgb(), background.rgb());
        }
    }

    // --- Rules of the text boxes ----------------------------------------

    void typingStopsAtTheLimit() {
        FormDriver d;
        d.typeOver(4, "1234");
        // Typing stops at the field's limit and keeps the first characters: TextBox4 accepts three
        // digits and TextBox1 only one.
        QCOMPARE(d.text(4), QStringLiteral("123"));
        d.typeOver(1, "75");
        QCOMPARE(d.text(1), QStringLiteral("7"));
    }

    void pastingCannotExceedTheLimit() {
        FormDriver d;
        QApplication::clipboard()->setText(QStringLiteral("98765"));
        QLineEdit* box = d.field(4);
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        // Ctrl+A selects the start text "234", so the paste replaces it, but a five-digit
        // clipboard text must still leave at most three characters.
        QVERIFY2(box->text().size() <= 3, qPrintable(box->text()));
        QVERIFY(box->text() != QStringLiteral("234"));  // the paste did happen
    }

    // A hexadecimal PGN entry is converted into the decimal field whole, past
    // that field's typing limit of six.
    void programWritesAreNotCutToTheLimit() {
        FormDriver d;
        d.clickOption(3);  // mode "CAN ID"
        d.clickOption(5);  // hexadecimal entry
        QVERIFY(!d.field(8)->isReadOnly());
        d.typeOver(8, "FFFFF");
        QCOMPARE(d.text(8), QStringLiteral("FFFFF"));
        // 0xFFFFF is 1048575, seven digits, so the program writes one more character into TextBox7
        // than a user could type.
        QCOMPARE(d.text(7), QStringLiteral("1048575"));
    }

    void lockedFieldCanBeFocusedAndCopiedButNotChanged() {
        FormDriver d;
        QLineEdit* box = d.field(7);
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box));
        // The typed digit and the Backspace must leave "0" unchanged, because the field is
        // read-only even while it has the focus.
        QTest::keyClicks(box, "5");
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(box->selectedText(), QStringLiteral("0"));
        // Clearing the clipboard first means the "0" found afterwards can only have come from the
        // Ctrl+C.
        QApplication::clipboard()->clear();
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("0"));
        // Ctrl+X on a read-only field must not remove the text, and the following paste of "77"
        // must not insert it; the final compare covers both.
        QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);
        QApplication::clipboard()->setText(QStringLiteral("77"));
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(box->text(), QStringLiteral("0"));
    }

    // A program write that changes a field raises its change event once,
    // before the write returns; a write of the text already shown raises none.
    void changeEventsComeOnlyWithAChangeAndInsideTheWrite() {
        // The counters are indexed n - 7, so slot 0 belongs to TextBox7 and slot 3 to TextBox10.
        std::array<int, 4> changes{};
        QString canIdWhenPgnChanged;
        FormDriver d;
        for (int n = 7; n <= 10; ++n) {
            QObject::connect(d.field(n), &QLineEdit::textChanged, &d.form(),
                             [&changes, n] { ++changes[static_cast<std::size_t>(n - 7)]; });
        }
        // This second connection samples TextBox9 at the moment TextBox7 signals, which is how the
        // order of the two writes is observed.
        QObject::connect(d.field(7), &QLineEdit::textChanged, &d.form(),
                         [&] { canIdWhenPgnChanged = d.text(9); });
        d.calculate();
        QCOMPARE(changes, (std::array<int, 4>{1, 1, 1, 1}));
        // The PGN is written before the CAN identifier: its event came while
        // the CAN identifier field still showed its old text.
        QCOMPARE(canIdWhenPgnChanged, QStringLiteral("0"));
        // 417988857 is 0x18EA00F9 in decimal, the same CAN identifier the keyboard test expects in
        // TextBox10 as hexadecimal.
        QCOMPARE(d.text(9), QStringLiteral("417988857"));
        // The same inputs produce the same texts, so the counters must stay at one each after a
        // second calculation.
        d.calculate();
        QCOMPARE(changes, (std::array<int, 4>{1, 1, 1, 1}));
    }

    // --- Option groups --------------------------------------------------

    void modeAndEntryBaseGroupsAreIndependent() {
        FormDriver d;
        // Choosing mode "PGN" enables the entry-base options, and decimal entry stays selected
        // from the start state.
        d.clickOption(2);
        QVERIFY(d.option(2)->isChecked());
        QVERIFY(!d.option(1)->isChecked());
        QVERIFY(d.option(4)->isEnabled());
        QVERIFY(d.option(5)->isEnabled());
        QVERIFY(d.option(4)->isChecked());

        // OptionButton5 has a different parent widget from the frame options, so checking it
        // clears only OptionButton4 and leaves mode 2 selected.
        d.clickOption(5);
        QVERIFY(d.option(5)->isChecked());
        QVERIFY(!d.option(4)->isChecked());
        QVERIFY(d.option(2)->isChecked());

        // Changing the mode must not reset the entry base: hexadecimal stays selected after the
        // switch to "CAN ID".
        d.clickOption(3);
        QVERIFY(d.option(3)->isChecked());
        QVERIFY(!d.option(2)->isChecked());
        QVERIFY(d.option(5)->isChecked());
        QVERIFY(!d.option(4)->isChecked());
    }
};

// QTEST_MAIN calls the class's static initMain before it creates the application object, then runs
// every private slot, once per data row where a _data function exists.
QTEST_MAIN(UserForm1LayoutTest)
#include "UserForm1LayoutTest.moc"
