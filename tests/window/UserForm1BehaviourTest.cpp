// The window's behaviour, driven headless the way a user drives it: typing and
// pasting into the fields, clicking the mode and entry-base options and
// "Calculation", then reading what the window shows and what it stored.

#include <QtTest>

#include <algorithm>
#include <array>

#include "FormDriver.h"
#include "WindowTestMain.h"

using varnock::CalculatorState;

// How a field is painted: in its editable or read-only colour, or red for a
// rejected decimal text.
enum class Shade { Editable, ReadOnly, Red };
// Registering Shade as a metatype lets it serve as a data column, as in addColumn<Shade> and
// QFETCH(Shade, …) below.
Q_DECLARE_METATYPE(Shade)

namespace {

// The values State().FieldColors holds for an editable and a read-only field;
// modeAndBaseChooseTheInputFields turns them into 'E' and 'R' letters and any other value into
// 'x'.
constexpr varnock::ColorValue kEditableColor = 0x80000005;
constexpr varnock::ColorValue kReadOnlyColor = 0x8000000F;

// The colour each Shade should put on screen, taken from the application palette so it matches
// what FormDriver::shownBackground samples from a grab of the field; red is exact pure red.
QColor ColorOf(Shade shade) {
    switch (shade) {
        case Shade::Editable: return QGuiApplication::palette().color(QPalette::Base);
        case Shade::ReadOnly: return QGuiApplication::palette().color(QPalette::Button);
        case Shade::Red: return QColor(255, 0, 0);
    }
    // The switch returns for each enumerator; this return only keeps the function from ending
    // without a value.
    return {};
}

// 'E', 'R' or 'x' (red or anything else) for a shown colour, to compare whole rows.
QChar ShadeLetter(const QColor& shown) {
    // Exact colour equality, so a shade that is close but not equal still reads 'x', as red does.
    if (shown == ColorOf(Shade::Editable)) return QLatin1Char('E');
    if (shown == ColorOf(Shade::ReadOnly)) return QLatin1Char('R');
    return QLatin1Char('x');
}

// The state member a field's accepted text ends up in; a hexadecimal field's
// value is stored through its decimal twin.
qint64 Stored(const CalculatorState& s, int field) {
    // Fields 7 and 8 both read PgnValue, so a hexadecimal PGN entry is checked through the value
    // its decimal twin stored; 9, 10 and any other number fall to CanIdValue.
    switch (field) {
        case 1: return s.Priority;
        case 2: return s.ExtDataPage;
        case 3: return s.DataPage;
        case 4: return s.PduFormat;
        case 5: return s.PduSpecific;
        case 6: return s.SourceAddress;
        case 7:
        case 8: return s.PgnValue;
        default: return s.CanIdValue;
    }
}

// The first stored value outside its field's range, or nothing.
QString OutOfRange(const CalculatorState& s) {
    // Each stored value with its inclusive upper bound; zero is the lower bound for all. The
    // bounds agree with the hexadecimal ranges the window announces: 262143 is 3FFFF and 536870911
    // is 1FFFFFFF.
    const struct {
        const char* name;
        qint64 value;
        qint64 most;
    } values[] = {{"Priority", s.Priority, 7},         {"ExtDataPage", s.ExtDataPage, 1},
                  {"DataPage", s.DataPage, 1},         {"PduFormat", s.PduFormat, 255},
                  {"PduSpecific", s.PduSpecific, 255}, {"SourceAddress", s.SourceAddress, 255},
                  {"PgnValue", s.PgnValue, 262143},    {"CanIdValue", s.CanIdValue, 536870911}};
    // Table order decides which value is reported when several are out of range; a PgnValue of
    // 262144, for example, yields "PgnValue = 262144".
    for (const auto& v : values) {
        if (v.value < 0 || v.value > v.most)
            return QStringLiteral("%1 = %2").arg(QLatin1String(v.name)).arg(v.value);
    }
    return {};
}

// Index 0 holds TextBox1's text, so texts[n - 1] is TextBox n and mid(6) starts at TextBox7.
QStringList ShownTexts(const FormDriver& d) {
    QStringList texts;
    for (int n = 1; n <= 10; ++n) texts << d.text(n);
    return texts;
}

// Everything a mode or entry-base change must leave as it is: every text,
// both labels, the error flag and every stored value.
QStringList ShownAndStored(const FormDriver& d) {
    // Read by reference from the live window, so each call sees the state as it is at that moment.
    const CalculatorState& s = d.form().State();
    QStringList all = ShownTexts(d);
    // The label texts and visibility are rendered as strings so that one QStringList comparison
    // covers texts, labels, flag and values together.
    all << QStringLiteral("Label15 visible: %1").arg(d.label(15)->isVisible())
        << QStringLiteral("Label20: %1").arg(d.label(20)->text())
        << QStringLiteral("ErrorFlag %1").arg(s.ErrorFlag);
    // Wrapping each member in qint64 gives the braced list a single element type, which the
    // range-for needs to deduce it, whatever the members' own types are.
    for (const qint64 value : {qint64{s.Priority}, qint64{s.ExtDataPage}, qint64{s.DataPage},
                               qint64{s.PduFormat}, qint64{s.PduSpecific}, qint64{s.SourceAddress},
                               qint64{s.PgnValue}, qint64{s.CanIdValue}, qint64{s.LastNumber}}) {
        all << QString::number(value);
    }
    return all;
}

void ClickOptions(const FormDriver& d, const QList<int>& options) {
    // Options are clicked in list order, and order matters: {2, 5} chooses mode PGN and then
    // hexadecimal entry, while 5 alone at start-up is a click on a disabled button and changes
    // nothing.
    for (const int n : options) d.clickOption(n);
}

// "4:240" types 240 over the text of TextBox4.
void TypeEntries(const FormDriver& d, const QStringList& entries) {
    for (const QString& entry : entries) {
        // Splits at the first colon, so "10:CF00400" types "CF00400" into TextBox10; the text
        // after the colon may be empty, which typeOver turns into a Delete of the selection.
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        d.typeOver(entry.left(colon).toInt(), entry.mid(colon + 1));
    }
}

// Types `text` over the field one UTF-16 unit per key, whatever the unit is.
void TypeAnyUnits(const FormDriver& d, int n, const QString& text) {
    // Click, select all and Delete on empty text mirror FormDriver::typeOver, so a typed hostile
    // text replaces the field's text just as a normal typed entry does.
    QLineEdit* box = d.field(n);
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) QTest::keyClick(box, Qt::Key_Delete);
    // Each unit goes as the event's text with Key_unknown, so the field receives the unit itself,
    // including control characters and lone surrogates, rather than a key chosen for it; each unit
    // is one separate edit.
    for (const QChar unit : text)
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(unit), {});
}

// Texts nobody should type, for fields that must survive them.
QStringList HostileTexts() {
    // Every text is tried in each editable field of each mode, pasted always and typed only when
    // it has 16 units or fewer; the window keeps each text's outcome, so later texts start from
    // whatever the earlier ones left.
    QStringList texts{
        QString(),
        QStringLiteral(" "),
        QStringLiteral("-"),
        QStringLiteral("+"),
        QStringLiteral("."),
        QStringLiteral("e"),
        QStringLiteral("E5"),
        QStringLiteral("-0"),
        QStringLiteral("-1"),
        QStringLiteral("-.5"),
        QStringLiteral(".5"),
        QStringLiteral("0.4999"),
        QStringLiteral("1,5"),
        QStringLiteral("  7  "),
        QStringLiteral("0x1F"),
        QStringLiteral("&H1F"),
        QStringLiteral("&HFFFF"),
        QStringLiteral("1e"),
        QStringLiteral("1e+"),
        QStringLiteral("1e-9999"),
        QStringLiteral("1e9999"),
        QStringLiteral("9e18"),
        QStringLiteral("-9e18"),
        QStringLiteral("NaN"),
        QStringLiteral("inf"),
        QStringLiteral("-Infinity"),
        QStringLiteral("1.5.5"),
        QStringLiteral("1e2e3"),
        QStringLiteral("1d2"),
        QStringLiteral("7FFFFFFF"),
        QStringLiteral("80000000"),
        QStringLiteral("FFFFFFFF"),
        QStringLiteral("FFFFFFFFF"),
        QStringLiteral("-80000000"),
        QStringLiteral("1FFFFFFF"),
        QStringLiteral("20000000"),
        QStringLiteral("3FFFF"),
        QStringLiteral("40000"),
        QStringLiteral("ffff"),
        QStringLiteral("2147483648"),
        QStringLiteral("-2147483649"),
        QStringLiteral("4294967296"),
        QStringLiteral("\t"),
        QStringLiteral("\r\n"),
        QStringLiteral("1\n2"),
        QStringLiteral("\x1b[2J"),
        QStringLiteral("\x7f"),
        QString(QChar(0)),
        QStringLiteral("1") + QChar(0) + QStringLiteral("5"),
        QString::fromUtf16(u"\u0663"),        // ARABIC-INDIC DIGIT THREE
        QString::fromUtf16(u"\uFF11\uFF12"),  // full-width 12
        QString::fromUtf16(u"\uFF26\uFF26"),  // full-width FF
        QString::fromUtf16(u"\u00B2"),        // superscript two
        QString::fromUtf16(u"\u20131"),       // en dash as a minus
        QString::fromUtf16(u"\u00A05"),       // no-break space
        QString::fromUtf16(u"5\u200B"),       // zero-width space
        QString::fromUtf16(u"\uFEFF1"),       // byte-order mark
        QString::fromUtf16(u"\uFFFF"),        // a non-character
        QString::fromUtf16(u"\U0001F600"),    // a surrogate pair
        QString(QChar(0xD800)),               // a lone high surrogate
        QString(QChar(0xDFFF)) + QStringLiteral("1"),
        QStringLiteral("1") + QChar(0xD800),
        QString(300, QChar(0xD800)),
        QString(100000, QLatin1Char('9')),
        QString(5000, QLatin1Char('F')),
        QStringLiteral("1") + QString(400, QLatin1Char('0')),
        QStringLiteral("0.") + QString(400, QLatin1Char('0')) + QStringLiteral("1"),
        QStringLiteral("-") + QString(50, QLatin1Char('9')),
        QStringLiteral("1e") + QString(50, QLatin1Char('9')),
    };
    // A new list is built on each call; hostileTextsStayHarmless calls this once per editable
    // field.
    return texts;
}

// Renders a text for a failure message: at most its first 12 UTF-16 units, quoted.
QString Describe(const QString& text) {
    QString shown;
    for (const QChar unit : text.left(12)) {
        shown += unit.unicode() >= 0x20 && unit.unicode() < 0x7f
                     ? QString(unit)
                     : QStringLiteral("\\u%1").arg(unit.unicode(), 4, 16, QLatin1Char('0'));
    }
    // Longer texts get their length, so the 100000 nines show twelve nines followed by "...
    // (100000 units)".
    if (text.size() > 12) shown += QStringLiteral("... (%1 units)").arg(text.size());
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

}  // namespace

// QTEST_MAIN runs each private slot, and each _data row, in turn; every test builds its own
// FormDriver, so no window state carries from one row to the next.
class UserForm1BehaviourTest : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain before it creates the QApplication, which is the only point where
    // the platform choice can still take effect.
    static void initMain() { DefaultToOffscreenPlatform(); }

private slots:
    // "Calculation" in each mode: every result field, the name label, and the
    // values stored. Texts are those of TextBox1 to TextBox10 afterwards.
    void calculatesInEachMode_data() {
        // Option buttons clicked first, then "field:text" entries typed over, then the expected
        // TextBox1 to TextBox10 texts and Label20's text after "Calculation".
        QTest::addColumn<QList<int>>("options");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("name");

        // The rows agree with the CAN ID packing Priority into bits 26 to 28, Extended Data Page
        // into 25, Data Page into 24, PDU Format into 16 to 23, PDU Specific into 8 to 15 and
        // Source Address into 0 to 7: 6, 0, 0, 234, 0, 249 gives 0x18EA00F9, which is 417988857,
        // and the PGN is 0xEA00, which is 59904.
        QTest::addRow("PGN & CAN ID, defaults")
            << QList<int>{} << QStringList{}
            << QStringList{"6",   "0",     "0",    "234",       "0",
                           "249", "59904", "EA00", "417988857", "18EA00F9"}
            << "Request";
        // Priority 3 gives 0xC000000, PDU Format 240 gives 0xF00000 and PDU Specific 4 gives
        // 0x400, so the CAN ID is 0xCF00400, which is 217056256, and the PGN is 0xF004, which is
        // 61444.
        QTest::addRow("PGN & CAN ID, 3/0/0/240/4/0")
            << QList<int>{} << QStringList{"1:3", "2:0", "3:0", "4:240", "5:4", "6:0"}
            << QStringList{"3", "0", "0", "240", "4", "0", "61444", "F004", "217056256", "CF00400"}
            << "Electronic Engine Controller 1";
        // Option 2 makes TextBox9 the input, and the window takes the decimal CAN ID apart into
        // the same fields that row 3/0/0/240/4/0 entered.
        QTest::addRow("PGN, decimal 217056256")
            << QList<int>{2} << QStringList{"9:217056256"}
            << QStringList{"3", "0", "0", "240", "4", "0", "61444", "F004", "217056256", "CF00400"}
            << "Electronic Engine Controller 1";
        QTest::addRow("PGN, decimal 167645184")
            << QList<int>{2} << QStringList{"9:167645184"}
            << QStringList{"2", "0",      "1",     "254",       "16",
                           "0", "130576", "1FE10", "167645184", "9FE1000"}
            << "Small Craft Status";
        // PDU Format 234 with PDU Specific 255 still puts 0xFF into the PGN, giving EAFF, and that
        // PGN has no name, so Label20 is emptied.
        QTest::addRow("PGN, decimal 418053888, no name")
            << QList<int>{2} << QStringList{"9:418053888"}
            << QStringList{"6", "0",     "0",    "234",       "255",
                           "0", "60159", "EAFF", "418053888", "18EAFF00"}
            << "";
        // Options 2 and 5 make TextBox10 the input; CF00400 hexadecimal must give exactly the same
        // results as 217056256 decimal.
        QTest::addRow("PGN, hexadecimal CF00400")
            << QList<int>{2, 5} << QStringList{"10:CF00400"}
            << QStringList{"3", "0", "0", "240", "4", "0", "61444", "F004", "217056256", "CF00400"}
            << "Electronic Engine Controller 1";
        QTest::addRow("PGN, hexadecimal 9FE1000")
            << QList<int>{2, 5} << QStringList{"10:9FE1000"}
            << QStringList{"2", "0",      "1",     "254",       "16",
                           "0", "130576", "1FE10", "167645184", "9FE1000"}
            << "Small Craft Status";
        QTest::addRow("PGN, hexadecimal 18EAFF00, no name")
            << QList<int>{2, 5} << QStringList{"10:18EAFF00"}
            << QStringList{"6", "0",     "0",    "234",       "255",
                           "0", "60159", "EAFF", "418053888", "18EAFF00"}
            << "";
        // Option 3 makes TextBox7 the PGN input, while Priority 6 and Source Address 249 keep
        // their start-up texts and end up in the CAN ID 0x18F004F9.
        QTest::addRow("CAN ID, decimal PGN 61444")
            << QList<int>{3} << QStringList{"7:61444"}
            << QStringList{"6",   "0",     "0",    "240",       "4",
                           "249", "61444", "F004", "418383097", "18F004F9"}
            << "Electronic Engine Controller 1";
        QTest::addRow("CAN ID, hexadecimal PGN F004")
            << QList<int>{3, 5} << QStringList{"8:F004"}
            << QStringList{"6",   "0",     "0",    "240",       "4",
                           "249", "61444", "F004", "418383097", "18F004F9"}
            << "Electronic Engine Controller 1";
        // The command writes neither the Priority nor the Source Address field.
        QTest::addRow("CAN ID, Source Address typed as 1e2")
            << QList<int>{3} << QStringList{"6:1e2", "7:61444"}
            << QStringList{"6",   "0",     "0",    "240",       "4",
                           "1e2", "61444", "F004", "418382948", "18F00464"}
            << "Electronic Engine Controller 1";
        // Writing F004... into TextBox8 puts the PGN used back into TextBox7.
        QTest::addRow("CAN ID, PGN typed as a fraction")
            << QList<int>{3} << QStringList{"7:6144.4"}
            << QStringList{"6", "0", "0", "24", "0", "249", "6144", "1800", "404226297", "181800F9"}
            << "";
        // With nothing typed in, the calculation uses PGN 0, which gives 0x180000F9 from the
        // start-up Priority and Source Address and still has a name.
        QTest::addRow("CAN ID, right after start-up")
            << QList<int>{3} << QStringList{}
            << QStringList{"6", "0", "0", "0", "0", "249", "0", "0", "402653433", "180000F9"}
            << "Torque/Speed Control 1";
    }

    // Each row gets a fresh window, so the options and entries act on start-up texts only.
    void calculatesInEachMode() {
        QFETCH(QList<int>, options);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, texts);
        QFETCH(QString, name);
        FormDriver d;
        ClickOptions(d, options);
        TypeEntries(d, entries);
        d.calculate();

        // TextBox8 and TextBox10 hold hexadecimal text, so they are checked here against the
        // expected strings and are left out of the numeric check below.
        QCOMPARE(ShownTexts(d), texts);
        QCOMPARE(d.label(20)->text(), name);
        QVERIFY(!d.label(15)->isVisible());
        const CalculatorState& s = d.form().State();
        QCOMPARE(s.ErrorFlag, false);
        for (const int n : {1, 2, 3, 4, 5, 6, 7, 9}) {
            QCOMPARE(Stored(s, n), qRound64(texts[n - 1].toDouble()));
        }
        // The window records how deeply its handlers nested; a calculation is allowed one level
        // more than the single edits in later tests.
        QVERIFY(d.form().DeepestHandlerNesting() <= 4);
    }

    // A decimal field judges each text as it is typed (every keystroke is an
    // edit) or pasted: accepted texts are stored and keep their mode's colour,
    // rejected ones turn the field red and leave the last accepted value.
    void decimalFieldJudgesItsText_data() {
        // Rows give the options to click, the field number, the successive edits, whether each is
        // pasted, then the text, shade, error flag and stored value expected afterwards.
        QTest::addColumn<QList<int>>("options");
        QTest::addColumn<int>("field");
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<Shade>("shade");
        QTest::addColumn<bool>("errorFlag");
        QTest::addColumn<qint64>("stored");

        const QList<int> pgnAndCanId;
        // Priority starts at 6 and 8 is over its maximum of 7, so 6 stays stored while the field
        // turns red.
        QTest::newRow("Priority '8'") << pgnAndCanId << 1 << QStringList{"8"} << false << "8"
                                      << Shade::Red << true << qint64{6};
        // The second edit replaces the rejected text, and its acceptance both clears the red and
        // clears the flag.
        QTest::newRow("Priority '8' then '7'") << pgnAndCanId << 1 << QStringList{"8", "7"} << false
                                               << "7" << Shade::Editable << false << qint64{7};
        QTest::newRow("Priority 'a'") << pgnAndCanId << 1 << QStringList{"a"} << false << "a"
                                      << Shade::Red << true << qint64{6};
        QTest::newRow("Extended Data Page '-'") << pgnAndCanId << 2 << QStringList{"-"} << false
                                                << "-" << Shade::Red << true << qint64{0};
        QTest::newRow("Extended Data Page '2'") << pgnAndCanId << 2 << QStringList{"2"} << false
                                                << "2" << Shade::Red << true << qint64{0};
        QTest::newRow("Data Page '.'") << pgnAndCanId << 3 << QStringList{"."} << false << "."
                                       << Shade::Red << true << qint64{0};
        QTest::newRow("Data Page '1'") << pgnAndCanId << 3 << QStringList{"1"} << false << "1"
                                       << Shade::Editable << false << qint64{1};
        // An emptied field is rejected like any other bad text, and PDU Format keeps its start-up
        // 234.
        QTest::newRow("PDU Format emptied") << pgnAndCanId << 4 << QStringList{""} << false << ""
                                            << Shade::Red << true << qint64{234};
        // Half-way values round to the even neighbour, 2.5 to 2 and 3.5 to 4, unlike the qRound64
        // used in calculatesInEachMode, which never meets a half there.
        QTest::newRow("PDU Format '2.5' rounds to even")
            << pgnAndCanId << 4 << QStringList{"2.5"} << false << "2.5" << Shade::Editable << false
            << qint64{2};
        QTest::newRow("PDU Format '3.5' rounds to even")
            << pgnAndCanId << 4 << QStringList{"3.5"} << false << "3.5" << Shade::Editable << false
            << qint64{4};
        QTest::newRow("PDU Format '1e2'") << pgnAndCanId << 4 << QStringList{"1e2"} << false
                                          << "1e2" << Shade::Editable << false << qint64{100};
        // Typing sends one edit per key: "3" and "30" are accepted, "300" is over 255 and
        // rejected, so 30 stays stored.
        QTest::newRow("PDU Format '300' typed") << pgnAndCanId << 4 << QStringList{"300"} << false
                                                << "300" << Shade::Red << true << qint64{30};
        QTest::newRow("PDU Format lone surrogate pasted")
            << pgnAndCanId << 4 << QStringList{QString(QChar(0xD800))} << true
            << QString(QChar(0xD800)) << Shade::Red << true << qint64{234};
        QTest::newRow("PDU Specific '255'") << pgnAndCanId << 5 << QStringList{"255"} << false
                                            << "255" << Shade::Editable << false << qint64{255};
        // The typed row keeps 25 from the keystrokes before the last one; the pasted row below is
        // one edit, so the start-up 249 stays.
        QTest::newRow("Source Address '256' typed")
            << pgnAndCanId << 6 << QStringList{"256"} << false << "256" << Shade::Red << true
            << qint64{25};
        QTest::newRow("Source Address '256' pasted")
            << pgnAndCanId << 6 << QStringList{"256"} << true << "256" << Shade::Red << true
            << qint64{249};
        QTest::newRow("Source Address '3e9' pasted")
            << pgnAndCanId << 6 << QStringList{"3e9"} << true << "3e9" << Shade::Red << true
            << qint64{249};
        // The paste is cut to the typing limit of three for TextBox6, and the resulting "999" is
        // out of range.
        QTest::newRow("Source Address long paste cut to three")
            << pgnAndCanId << 6 << QStringList{QString(1000, QLatin1Char('9'))} << true << "999"
            << Shade::Red << true << qint64{249};
        QTest::newRow("PGN '262143'") << QList<int>{3} << 7 << QStringList{"262143"} << false
                                      << "262143" << Shade::Editable << false << qint64{262143};
        // Keystrokes store 2, 26, 262, 2621 and 26214 before "262144" is rejected, so 26214 stays.
        QTest::newRow("PGN '262144'") << QList<int>{3} << 7 << QStringList{"262144"} << false
                                      << "262144" << Shade::Red << true << qint64{26214};
        QTest::newRow("CAN ID '536870911'")
            << QList<int>{2} << 9 << QStringList{"536870911"} << false << "536870911"
            << Shade::Editable << false << qint64{536870911};
        // Unlike the other decimal fields, the CAN ID field answers an out-of-range, empty or
        // unreadable text by showing "0", storing 0 and clearing the flag, without turning red.
        QTest::newRow("CAN ID '536870912' returns to 0")
            << QList<int>{2} << 9 << QStringList{"536870912"} << false << "0" << Shade::Editable
            << false << qint64{0};
        QTest::newRow("CAN ID emptied returns to 0")
            << QList<int>{2} << 9 << QStringList{"123", ""} << false << "0" << Shade::Editable
            << false << qint64{0};
        // Each edit in this row is pasted, and the paste of "x" resets the 123 that the paste
        // before it stored.
        QTest::newRow("CAN ID 'x' pasted returns to 0")
            << QList<int>{2} << 9 << QStringList{"123", "x"} << true << "0" << Shade::Editable
            << false << qint64{0};
    }

    void decimalFieldJudgesItsText() {
        QFETCH(QList<int>, options);
        QFETCH(int, field);
        QFETCH(QStringList, edits);
        QFETCH(bool, paste);
        QFETCH(QString, shown);
        QFETCH(Shade, shade);
        QFETCH(bool, errorFlag);
        QFETCH(qint64, stored);
        FormDriver d;
        ClickOptions(d, options);
        for (const QString& edit : edits)
            paste ? d.pasteOver(field, edit) : d.typeOver(field, edit);

        QCOMPARE(d.text(field), shown);
        // Compares the painted pixel, not a stored colour, so this checks what the user sees.
        QCOMPARE(d.shownBackground(field), ColorOf(shade));
        QCOMPARE(d.form().State().ErrorFlag, errorFlag);
        QCOMPARE(Stored(d.form().State(), field), stored);
    }

    // A hexadecimal field never turns red: a text that is no hexadecimal
    // number returns to "0", and the number goes in decimal to the twin, which
    // judges, colours and stores it. Each row starts from the default results.
    void hexFieldHandsItsNumberToItsTwin_data() {
        // Rows give the hexadecimal field's own expected text and its decimal twin's text, shade
        // and stored value; the hexadecimal field itself is always expected in its editable
        // colour.
        QTest::addColumn<QList<int>>("options");
        QTest::addColumn<int>("field");
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("twinShown");
        QTest::addColumn<Shade>("twinShade");
        QTest::addColumn<bool>("errorFlag");
        QTest::addColumn<qint64>("stored");

        const QList<int> canIdHex{3, 5};
        const QList<int> pgnHex{2, 5};
        QTest::newRow("TextBox8 emptied") << canIdHex << 8 << QStringList{""} << false << "0"
                                          << "0" << Shade::ReadOnly << false << qint64{0};
        // A paste is judged as one text; "&H1F" is not hexadecimal digits alone, so the field
        // shows "0" and the twin receives 0.
        QTest::newRow("TextBox8 '&H1F' pasted")
            << canIdHex << 8 << QStringList{"&H1F"} << true << "0"
            << "0" << Shade::ReadOnly << false << qint64{0};
        QTest::newRow("TextBox8 'G'") << canIdHex << 8 << QStringList{"G"} << false << "0"
                                      << "0" << Shade::ReadOnly << false << qint64{0};
        QTest::newRow("TextBox8 '3FFFF'")
            << canIdHex << 8 << QStringList{"3FFFF"} << false << "3FFFF"
            << "262143" << Shade::ReadOnly << false << qint64{262143};
        // Typed key by key, "4000" is 16384 and accepted, then "40000" is 262144, over 262143, so
        // the twin turns red with that text while 16384 stays stored.
        QTest::newRow("TextBox8 '40000'")
            << canIdHex << 8 << QStringList{"40000"} << false << "40000"
            << "262144" << Shade::Red << true << qint64{16384};
        // The keystrokes reach FFFF, 65535, before FFFFF, 1048575, is rejected, so 65535 stays
        // stored.
        QTest::newRow("TextBox8 'FFFFF'")
            << canIdHex << 8 << QStringList{"FFFFF"} << false << "FFFFF"
            << "1048575" << Shade::Red << true << qint64{65535};
        // Lower-case digits are accepted: ea00 becomes 59904, which restores the twin's read-only
        // colour and clears the flag.
        QTest::newRow("TextBox8 'FFFFF' then 'ea00'")
            << canIdHex << 8 << QStringList{"FFFFF", "ea00"} << false << "ea00"
            << "59904" << Shade::ReadOnly << false << qint64{59904};
        QTest::newRow("TextBox10 emptied") << pgnHex << 10 << QStringList{""} << false << "0"
                                           << "0" << Shade::ReadOnly << false << qint64{0};
        QTest::newRow("TextBox10 '1FFFFFFF'")
            << pgnHex << 10 << QStringList{"1FFFFFFF"} << false << "1FFFFFFF"
            << "536870911" << Shade::ReadOnly << false << qint64{536870911};
        // The twin is the CAN ID field, so 0x20000000, which is 536870912, sends it back to "0"
        // with stored 0 and no red, as in the decimal rows.
        QTest::newRow("TextBox10 '20000000'")
            << pgnHex << 10 << QStringList{"20000000"} << false << "20000000"
            << "0" << Shade::ReadOnly << false << qint64{0};
        QTest::newRow("TextBox10 '7FFFFFFF' pasted")
            << pgnHex << 10 << QStringList{"7FFFFFFF"} << true << "7FFFFFFF"
            << "0" << Shade::ReadOnly << false << qint64{0};
        // A minus sign is not a hexadecimal digit, so the pasted "-1" leaves "0" in both fields.
        QTest::newRow("TextBox10 '-1' pasted") << pgnHex << 10 << QStringList{"-1"} << true << "0"
                                               << "0" << Shade::ReadOnly << false << qint64{0};
    }

    void hexFieldHandsItsNumberToItsTwin() {
        QFETCH(QList<int>, options);
        QFETCH(int, field);
        QFETCH(QStringList, edits);
        QFETCH(bool, paste);
        QFETCH(QString, shown);
        QFETCH(QString, twinShown);
        QFETCH(Shade, twinShade);
        QFETCH(bool, errorFlag);
        QFETCH(qint64, stored);
        FormDriver d;
        d.calculate();  // EA00 / 59904 and 18EA00F9 / 417988857
        ClickOptions(d, options);
        for (const QString& edit : edits)
            paste ? d.pasteOver(field, edit) : d.typeOver(field, edit);

        // TextBox8's twin is TextBox7 and TextBox10's twin is TextBox9, so the twin is always the
        // field one below.
        const int twin = field - 1;
        QCOMPARE(d.text(field), shown);
        QCOMPARE(d.text(twin), twinShown);
        QCOMPARE(d.shownBackground(field), ColorOf(Shade::Editable));
        QCOMPARE(d.shownBackground(twin), ColorOf(twinShade));
        QCOMPARE(d.form().State().ErrorFlag, errorFlag);
        // Stored maps 8 to PgnValue and 10 to CanIdValue, so this reads what the twin stored.
        QCOMPARE(Stored(d.form().State(), field), stored);
        // A hexadecimal edit must go through its twin's handler within three nested handler
        // levels.
        QVERIFY(d.form().DeepestHandlerNesting() <= 3);
    }

    // A rejected text shows the error label at the next calculation, which
    // goes on with the last accepted value; once a result text has changed,
    // the flag is clear and the click after hides the label, though the
    // rejected field is still red.
    void errorLabelShowsTheVerdictAtTheClick() {
        FormDriver d;
        // Typing stores 3 and then 30 before "300" is rejected, which sets the flag.
        d.typeOver(4, "300");
        QVERIFY(d.form().State().ErrorFlag);

        // The calculation uses PDU Format 30, 0x1E, so the PGN is 0x1E00, which is 7680, and it
        // has no name.
        d.calculate();
        QVERIFY(d.label(15)->isVisible());
        QCOMPARE(ShownTexts(d).mid(6), (QStringList{"7680", "1E00", "404619513", "181E00F9"}));
        QCOMPARE(d.label(20)->text(), QString());
        QCOMPARE(d.text(4), QStringLiteral("300"));
        QCOMPARE(d.shownBackground(4), ColorOf(Shade::Red));
        QCOMPARE(d.form().State().PduFormat, 30);
        // Writing the new result texts runs accepted edits, which is what leaves the flag clear
        // after this click.
        QCOMPARE(d.form().State().ErrorFlag, false);

        // The flag is now clear, so this click hides the label although TextBox4 still shows the
        // rejected red "300".
        d.calculate();
        QVERIFY(!d.label(15)->isVisible());
        QCOMPARE(d.text(4), QStringLiteral("300"));
        QCOMPARE(d.shownBackground(4), ColorOf(Shade::Red));
    }

    // A click that changes no text raises no edit, so the flag outlives it.
    void clickChangingNothingKeepsTheFlag() {
        FormDriver d;
        // Calculating first puts the default results in place, so the next calculation rewrites
        // identical texts and raises no edit.
        d.calculate();
        QStringList shown = ShownTexts(d);
        // Kept from the row's list so that the comparison below expects the rejected "8" in
        // TextBox1.
        d.typeOver(1, "8");  // rejected: Priority stays 6, so the results stay the same
        shown[0] = QStringLiteral("8");

        // Both clicks must keep the label visible and the flag set, since neither changes any
        // text.
        for (int click = 1; click <= 2; ++click) {
            d.calculate();
            QVERIFY2(d.label(15)->isVisible(), qPrintable(QStringLiteral("click %1").arg(click)));
            QVERIFY2(d.form().State().ErrorFlag, qPrintable(QStringLiteral("click %1").arg(click)));
            QCOMPARE(ShownTexts(d), shown);
        }
    }

    // A keystroke or paste that the typing limit refuses changes no text, so
    // no handler runs: the rejected Priority stays the most recent check.
    void refusedEditLeavesTheLastVerdict_data() {
        // Each row edits a field whose start-up text already fills its typing limit: PDU Format
        // "234" has three characters and Data Page "0" has one.
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("paste");
        QTest::newRow("digit typed into a full PDU Format") << 4 << "5" << false;
        QTest::newRow("digits pasted into a full PDU Format") << 4 << "12" << true;
        QTest::newRow("digit typed into a full Data Page") << 3 << "1" << false;
        QTest::newRow("digit pasted into a full Data Page") << 3 << "1" << true;
    }
    void refusedEditLeavesTheLastVerdict() {
        QFETCH(int, field);
        QFETCH(QString, edit);
        QFETCH(bool, paste);
        FormDriver d;
        // A rejected Priority sets the flag, so any later handler run would show up as a changed
        // flag.
        d.typeOver(1, "8");
        QVERIFY(d.form().State().ErrorFlag);
        const QString before = d.text(field);
        int changes = 0;
        // The connection counts every textChanged signal; its context object is the field itself,
        // so the lambda cannot outlive the field.
        QObject::connect(d.field(field), &QLineEdit::textChanged, d.field(field),
                         [&changes] { ++changes; });

        // The End key puts the cursor after the full text, so both the keystroke and the paste are
        // refused by the limit.
        d.appendTo(field, edit, paste);
        QCOMPARE(d.text(field), before);
        QCOMPARE(changes, 0);
        // The refused edit neither judges nor repaints the field, so it keeps its editable colour.
        QCOMPARE(d.shownBackground(field), ColorOf(Shade::Editable));
        QVERIFY(d.form().State().ErrorFlag);

        d.calculate();
        QVERIFY(d.label(15)->isVisible());
    }

    // A mode change repaints a rejected field in its editable colour; a
    // refused keystroke afterwards must not judge the old text again.
    void refusedKeystrokeDoesNotJudgeAgain() {
        FormDriver d;
        d.typeOver(1, "8");
        QCOMPARE(d.shownBackground(1), ColorOf(Shade::Red));
        // Mode CAN ID keeps TextBox1 editable and repaints it in its editable colour, although its
        // text is still the rejected "8".
        d.clickOption(3);
        QCOMPARE(d.shownBackground(1), ColorOf(Shade::Editable));
        // TextBox1 takes one character and already holds "8", so the "5" is refused and must not
        // bring back the red.
        d.appendTo(1, "5", false);
        QCOMPARE(d.text(1), QStringLiteral("8"));
        QCOMPARE(d.shownBackground(1), ColorOf(Shade::Editable));
    }

    // The flag holds the verdict of the last check, whichever field it was.
    void acceptedEditElsewhereClearsTheFlag() {
        FormDriver d;
        d.typeOver(1, "8");
        QVERIFY(d.form().State().ErrorFlag);
        // Accepting 7 in PDU Specific clears the flag set by Priority, while TextBox1 stays red
        // and keeps its text.
        d.typeOver(5, "7");
        QCOMPARE(d.form().State().ErrorFlag, false);
        QCOMPARE(d.form().State().PduSpecific, 7);
        QCOMPARE(d.shownBackground(1), ColorOf(Shade::Red));
        QCOMPARE(d.text(1), QStringLiteral("8"));
        // The flag is clear, so the calculation hides the label even though TextBox1 still shows
        // the rejected 8.
        d.calculate();
        QVERIFY(!d.label(15)->isVisible());
        QCOMPARE(d.text(1), QStringLiteral("8"));
        QCOMPARE(d.shownBackground(1), ColorOf(Shade::Red));
    }

    // In mode "CAN ID" the command does not write TextBox7, but its write of
    // TextBox8 brings the PGN it used back into TextBox7 in its own colour.
    void rejectedPgnGivesWayToThePgnUsed() {
        FormDriver d;
        d.clickOption(3);
        // Keystrokes store 26214 before "262144" is rejected, so the calculation uses PGN 26214.
        d.typeOver(7, "262144");
        QCOMPARE(d.shownBackground(7), ColorOf(Shade::Red));
        d.calculate();
        QVERIFY(d.label(15)->isVisible());
        // 26214 is 0x6666, and writing it into TextBox8 sends the PGN back to TextBox7 as "26214",
        // an accepted text that clears the red and the flag.
        QCOMPARE(d.text(8), QStringLiteral("6666"));
        QCOMPARE(d.text(7), QStringLiteral("26214"));
        QCOMPARE(d.shownBackground(7), ColorOf(Shade::Editable));
        QCOMPARE(d.form().State().ErrorFlag, false);
    }

    // Each mode and entry base makes exactly its input fields editable.
    // States read E editable, R read-only, for TextBox1 to TextBox10.
    void modeAndBaseChooseTheInputFields_data() {
        // Rows give the options to click, ten letters for the editable or read-only state of
        // TextBox1 to TextBox10, whether the entry-base options are enabled and whether decimal is
        // checked.
        QTest::addColumn<QList<int>>("options");
        QTest::addColumn<QString>("states");
        QTest::addColumn<bool>("baseEnabled");
        QTest::addColumn<bool>("decimal");

        // At start-up the six field inputs are editable, both base options are disabled and
        // decimal is checked.
        QTest::addRow("start-up") << QList<int>{} << "EEEEEERRRR" << false << true;
        // Option 5 is disabled at start-up, so clicking it changes nothing.
        QTest::addRow("disabled Hex ignored") << QList<int>{5} << "EEEEEERRRR" << false << true;
        QTest::addRow("PGN, decimal") << QList<int>{2} << "RRRRRRRRER" << true << true;
        QTest::addRow("PGN, hexadecimal") << QList<int>{2, 5} << "RRRRRRRRRE" << true << false;
        QTest::addRow("PGN, back to decimal")
            << QList<int>{2, 5, 4} << "RRRRRRRRER" << true << true;
        QTest::addRow("CAN ID, decimal") << QList<int>{3} << "ERRRREERRR" << true << true;
        QTest::addRow("CAN ID, hexadecimal") << QList<int>{3, 5} << "ERRRRERERR" << true << false;
        QTest::addRow("CAN ID, back to decimal")
            << QList<int>{3, 5, 4} << "ERRRREERRR" << true << true;
        QTest::addRow("PGN hexadecimal, then CAN ID")
            << QList<int>{2, 5, 3} << "ERRRRERERR" << true << false;
        QTest::addRow("CAN ID hexadecimal, then PGN")
            << QList<int>{3, 5, 2} << "RRRRRRRRRE" << true << false;
        // Mode 1 disables the base options but leaves hexadecimal checked, so returning to PGN in
        // the next row brings back the hexadecimal layout.
        QTest::addRow("PGN & CAN ID keeps hexadecimal selected")
            << QList<int>{2, 5, 1} << "EEEEEERRRR" << false << false;
        QTest::addRow("hexadecimal comes back with PGN")
            << QList<int>{2, 5, 1, 2} << "RRRRRRRRRE" << true << false;
        QTest::addRow("CAN ID, then PGN & CAN ID")
            << QList<int>{3, 1} << "EEEEEERRRR" << false << true;
    }

    void modeAndBaseChooseTheInputFields() {
        QFETCH(QList<int>, options);
        QFETCH(QString, states);
        QFETCH(bool, baseEnabled);
        QFETCH(bool, decimal);
        FormDriver d;
        ClickOptions(d, options);

        // Three views of the same ten fields: the read-only flag, the painted colour and the
        // colour stored in the state; all three must match the row.
        QString locked, shown, saved;
        for (int n = 1; n <= 10; ++n) {
            locked += d.field(n)->isReadOnly() ? QLatin1Char('R') : QLatin1Char('E');
            shown += ShadeLetter(d.shownBackground(n));
            // FieldColors is indexed from zero, so TextBox n is entry n - 1.
            const varnock::ColorValue color =
                d.form().State().FieldColors[static_cast<std::size_t>(n - 1)];
            saved += color == kEditableColor   ? QLatin1Char('E')
                     : color == kReadOnlyColor ? QLatin1Char('R')
                                               : QLatin1Char('x');
        }
        QCOMPARE(locked, states);
        QCOMPARE(shown, states);
        QCOMPARE(saved, states);
        // Both base options share one enabled state in every row.
        QCOMPARE(d.option(4)->isEnabled(), baseEnabled);
        QCOMPARE(d.option(5)->isEnabled(), baseEnabled);
        QCOMPARE(d.option(4)->isChecked(), decimal);
        QCOMPARE(d.option(5)->isChecked(), !decimal);
    }

    // Mode and base changes repaint fields and nothing else: texts, labels,
    // flag and values stay. A red field they repaint takes its new state's
    // colour although its rejected text stays; one they do not write stays red.
    void modeChangesRepaintOnly() {
        FormDriver d;
        // Mode CAN ID keeps TextBox1 and TextBox7 editable, so both can be made red below.
        d.clickOption(3);
        d.typeOver(1, "8");
        d.calculate();  // shows the error label and the results for PGN 0
        // The rejected PGN sets the flag again after the calculation; its typed 26214 stays
        // stored.
        d.typeOver(7, "262144");
        QVERIFY(d.form().State().ErrorFlag);
        QCOMPARE(d.shownBackground(1), ColorOf(Shade::Red));
        QCOMPARE(d.shownBackground(7), ColorOf(Shade::Red));
        // Snapshot of texts, labels, flag and stored values that the three option clicks below
        // must leave unchanged.
        const QStringList before = ShownAndStored(d);
        QVERIFY(d.label(15)->isVisible());

        d.clickOption(5);  // hexadecimal: TextBox7 becomes read-only; TextBox1 is not written
        QCOMPARE(ShownAndStored(d), before);
        QCOMPARE(d.shownBackground(7), ColorOf(Shade::ReadOnly));
        QCOMPARE(d.shownBackground(1), ColorOf(Shade::Red));

        // Mode PGN makes TextBox1 read-only, so its red gives way to the read-only colour.
        d.clickOption(2);
        QCOMPARE(ShownAndStored(d), before);
        QCOMPARE(d.shownBackground(1), ColorOf(Shade::ReadOnly));

        // Back in mode 1, TextBox1 is editable again and painted so, although it still shows the
        // rejected "8"; TextBox7 is a result field here and stays read-only.
        d.clickOption(1);
        QCOMPARE(ShownAndStored(d), before);
        QCOMPARE(d.shownBackground(1), ColorOf(Shade::Editable));
        QCOMPARE(d.text(1), QStringLiteral("8"));
        QCOMPARE(d.shownBackground(7), ColorOf(Shade::ReadOnly));
    }

    // No text that can be typed or pasted into an editable field crashes the
    // window, nests handlers without end, escapes the typing limit, turns a
    // field red that never turns red, or puts a value out of range.
    void hostileTextsStayHarmless_data() {
        // One row per mode and entry base, so every field that can be editable gets the hostile
        // texts.
        QTest::addColumn<QList<int>>("options");
        QTest::addRow("PGN & CAN ID") << QList<int>{};
        QTest::addRow("PGN, decimal") << QList<int>{2};
        QTest::addRow("PGN, hexadecimal") << QList<int>{2, 5};
        QTest::addRow("CAN ID, decimal") << QList<int>{3};
        QTest::addRow("CAN ID, hexadecimal") << QList<int>{3, 5};
    }

    void hostileTextsStayHarmless() {
        QFETCH(QList<int>, options);
        FormDriver d;
        ClickOptions(d, options);
        // The editable fields are found from the live window rather than listed per row.
        QList<int> editable;
        for (int n = 1; n <= 10; ++n) {
            if (!d.field(n)->isReadOnly()) editable << n;
        }
        QVERIFY(!editable.isEmpty());

        for (const int n : editable) {
            for (const QString& text : HostileTexts()) {
                for (const bool paste : {true, false}) {
                    // Texts longer than 16 units are only pasted; a paste is cut to the field's
                    // typing limit anyway.
                    if (!paste && text.size() > 16) continue;
                    // A refused edit leaves the earlier text, so the bound below is the larger of
                    // the typing limit and the length before the edit.
                    const qsizetype before = d.text(n).size();
                    paste ? d.pasteOver(n, text) : TypeAnyUnits(d, n, text);
                    const QString what =
                        QStringLiteral("TextBox%1, %2 %3")
                            .arg(n)
                            .arg(paste ? QStringLiteral("pasted") : QStringLiteral("typed"))
                            .arg(Describe(text));
                    // Checked after each single edit, so a failure names the text and field that
                    // caused it.
                    QVERIFY2(d.form().DeepestHandlerNesting() <= 3,
                             qPrintable(what + QStringLiteral(": nesting %1")
                                                   .arg(d.form().DeepestHandlerNesting())));
                    // kTypingLimit is indexed from zero, so TextBox n uses entry n - 1.
                    QVERIFY2(d.text(n).size() <=
                                 std::max(kTypingLimit[static_cast<std::size_t>(n - 1)], before),
                             qPrintable(what + QStringLiteral(": shows ") + Describe(d.text(n))));
                    const QString problem = OutOfRange(d.form().State());
                    QVERIFY2(problem.isEmpty(), qPrintable(what + QStringLiteral(": ") + problem));
                    // TextBox8 and TextBox10 are hexadecimal, and TextBox9 answers bad input by
                    // going back to "0", so none of the three may ever show red.
                    for (const int never : {8, 9, 10}) {
                        QVERIFY2(d.shownBackground(never) != ColorOf(Shade::Red),
                                 qPrintable(what + QStringLiteral(": TextBox%1 red").arg(never)));
                    }
                }
            }
        }

        // A final calculation on whatever texts the last edits left must keep the same nesting
        // bound as calculatesInEachMode and keep every value in range.
        d.calculate();
        QVERIFY(d.form().DeepestHandlerNesting() <= 4);
        const QString problem = OutOfRange(d.form().State());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

// QTEST_MAIN creates the application after initMain and runs the test slots; the moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(UserForm1BehaviourTest)
#include "UserForm1BehaviourTest.moc"
