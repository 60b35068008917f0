// A seeded random walk through the window: typing, pasting and deleting in
// whatever field has the focus, switching modes and entry bases, and pressing
// "Calculation", with the calculator's invariants checked after every action.
//
// VARNOCK_SOAK_SEED and VARNOCK_SOAK_ACTIONS override the seed and the number
// of actions; a failure names the seed and the action that broke an invariant.

#include <QtTest>

#include <QClipboard>
#include <QLineEdit>

#include <functional>
#include <random>

#include "FormDriver.h"
#include "WindowTestMain.h"
#include "varnock/IdentifierCodec.h"
#include "varnock/TextConversion.h"

using namespace varnock;

namespace {

// Parses the named environment variable as an unsigned number. If toUInt fails, for example
// because the variable is unset, empty, not a number or too large, the fallback is returned.
std::uint32_t FromEnvironment(const char* name, std::uint32_t fallback) {
    bool ok = false;
    const std::uint32_t value = qEnvironmentVariable(name).toUInt(&ok);
    return ok ? value : fallback;
}

// Expected field texts are built with the same TextConversion functions the codec offers, so a
// comparison fails only on a different value or format, not on a formatting choice made here.
QString Dec(std::int32_t n) { return QString::fromStdString(Int32ToDecText(n)); }
QString Hex(std::int32_t n) { return QString::fromStdString(Int32ToHexText(n)); }

}  // namespace

class UserForm1SoakTest : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain before it constructs the application object, so the platform
    // default has to be set here to take effect.
    static void initMain() { DefaultToOffscreenPlatform(); }

private slots:
    void randomUseKeepsTheInvariants();

private:
    QString randomText(int maxLength);
    void act(QString& description);
    void typeText(const QString& text);
    void refusableEdit(const std::function<void()>& edit);
    QString checkInvariants() const;
    // A snapshot of the state taken just before Calculation, so the expected results are
    // recomputed from what the form held rather than from what it wrote.
    struct Inputs {
        std::int32_t priority, extDataPage, dataPage, pduFormat, pduSpecific, sourceAddress, pgn,
            canId;
    };
    QString checkCalculation(const Inputs& in, int mode) const;

    // Every random choice in the walk draws from this one engine, so rerunning with the reported
    // seed repeats the same sequence of choices.
    std::mt19937 random_;
    // Set during act() and cleared by the loop before each action, so a non-empty value always
    // belongs to the action just taken.
    QString calculationFault_;
    QString refusalFault_;
    // Replacing this pointer destroys the previous window before the walk goes on with the new
    // one.
    std::unique_ptr<FormDriver> driver_;

    // Both bounds are inclusive: pick(0, 9) yields one of ten values.
    int pick(int lowest, int highest) {
        return std::uniform_int_distribution<int>(lowest, highest)(random_);
    }
};

// The length is 0 to maxLength, so empty text is possible. Each character comes from kCommon 8
// times in 10 and from kOdd otherwise. The rare appended pair adds two QChars, so randomText(4)
// can return six.
QString UserForm1SoakTest::randomText(int maxLength) {
    static const QString kCommon = QStringLiteral("0123456789ABCDEFabcdef.+-eE ");
    static const QList<QChar> kOdd = {QChar(0x00E9), QChar(0x0433), QChar(0x4E2D), QChar(0x2013),
                                      QChar(0xFF11), QChar(0x0660), QChar(0x00A0), QChar(u'\t'),
                                      QChar(0x0001), QChar(0xD800), QChar(0xDC00), QChar(0xFFFF),
                                      QChar(u'&'),   QChar(u'H'),   QChar(u'x'),   QChar(u'G')};
    QString text;
    const int length = pick(0, maxLength);
    for (int i = 0; i < length; ++i) {
        text += pick(0, 9) < 8 ? kCommon.at(pick(0, static_cast<int>(kCommon.size()) - 1))
                               : kOdd.at(pick(0, static_cast<int>(kOdd.size()) - 1));
    }
    // pick(0, 20) has 21 outcomes, so this happens about once in 21 calls.
    if (pick(0, 20) == 0) text += QString::fromUtf8("\xF0\x9F\x9A\x97");  // a surrogate pair
    return text;
}

// Keys as a keyboard sends them: each with its text, whatever the character.
void UserForm1SoakTest::typeText(const QString& text) {
    // The focus is read again for every character, since it can change between keystrokes. With no
    // focused widget, the rest of the text is dropped.
    for (const QChar c : text) {
        QWidget* target = QApplication::focusWidget();
        if (target == nullptr) return;
        // Each character goes through refusableEdit, so a keystroke into a full field is checked
        // like a paste.
        refusableEdit([&] {
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
        });
    }
}

// Runs one keystroke or paste. Into a full field with nothing selected, the
// typing limit refuses it: the text and the last verdict stay as they were.
void UserForm1SoakTest::refusableEdit(const std::function<void()>& edit) {
    const FormDriver& d = *driver_;
    int full = 0;
    // Looks for the focused field among TextBox1 to TextBox10 and indexes kTypingLimit by n - 1.
    // full stays 0 when the focus is elsewhere, the field has room, or text is selected, and then
    // nothing is checked afterwards.
    for (int n = 1; n <= 10; ++n) {
        QLineEdit* box = d.field(n);
        if (box == QApplication::focusWidget() && !box->hasSelectedText() &&
            box->text().size() >= kTypingLimit[static_cast<std::size_t>(n - 1)]) {
            full = n;
        }
    }
    // The text and the error flag are captured before the edit so the refusal can be verified
    // against them.
    const QString textBefore = full != 0 ? d.text(full) : QString();
    const bool flagBefore = d.form().State().ErrorFlag;
    edit();
    if (full == 0) return;
    // Any change to either the text or the flag counts as a fault. A later refusal in the same
    // action overwrites an earlier one.
    if (d.text(full) != textBefore || d.form().State().ErrorFlag != flagBefore) {
        refusalFault_ = QStringLiteral(
                            "the full TextBox%1 went from \"%2\" to \"%3\", the flag "
                            "from %4 to %5")
                            .arg(full)
                            .arg(textBefore, d.text(full))
                            .arg(flagBefore)
                            .arg(d.form().State().ErrorFlag);
    }
}

void UserForm1SoakTest::act(QString& description) {
    FormDriver& d = *driver_;
    // Weights out of ten: click a field 1, type 3, paste 1, delete 1, Tab 1, option 1, and
    // Calculation 2 (cases 8 and 9 fall to default).
    switch (pick(0, 9)) {
        case 0: {
            const int n = pick(1, 10);
            description = QStringLiteral("click into TextBox%1").arg(n);
            // Clicks at x from 2 to 20 and y 5 inside the field, so the cursor lands at varying
            // positions.
            QTest::mouseClick(d.field(n), Qt::LeftButton, {}, QPoint(pick(2, 20), 5));
            break;
        }
        case 1:
        case 2:
        case 3: {
            const QString text = randomText(4);
            // The UTF-8 bytes in hex make invisible or odd characters readable in a failure
            // message.
            description = QStringLiteral("type \"%1\" (%2)").arg(text, text.toUtf8().toHex());
            typeText(text);
            break;
        }
        case 4: {
            const QString text = randomText(12);
            description = QStringLiteral("paste \"%1\" (%2) over the selection")
                              .arg(text, text.toUtf8().toHex());
            QApplication::clipboard()->setText(text);
            if (QWidget* target = QApplication::focusWidget()) {
                // Half the time the whole field is selected first, so the paste replaces it.
                // Otherwise it goes in at the cursor.
                if (pick(0, 1) == 0) QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
                refusableEdit([&] { QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier); });
            }
            break;
        }
        case 5: {
            description = QStringLiteral("delete");
            if (QWidget* target = QApplication::focusWidget()) {
                // Deletion is not routed through refusableEdit, so no full-field check applies to
                // it.
                if (pick(0, 2) == 0) QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(target, pick(0, 1) == 0 ? Qt::Key_Backspace : Qt::Key_Delete);
            }
            break;
        }
        case 6: {
            description = QStringLiteral("press Tab");
            if (QWidget* target = QApplication::focusWidget()) QTest::keyClick(target, Qt::Key_Tab);
            break;
        }
        case 7: {
            // Only OptionButton1 to OptionButton5 are clicked.
            const int n = pick(1, 5);
            description = QStringLiteral("click OptionButton%1").arg(n);
            d.clickOption(n);
            break;
        }
        default: {
            description = QStringLiteral("press Calculation");
            const CalculatorState& state = d.form().State();
            // Option 1 maps to mode 1 and option 2 to mode 2. Any other state, whichever option is
            // checked, is treated as mode 3.
            const int mode = d.option(1)->isChecked() ? 1 : d.option(2)->isChecked() ? 2 : 3;
            const Inputs before{state.Priority,  state.ExtDataPage, state.DataPage,
                                state.PduFormat, state.PduSpecific, state.SourceAddress,
                                state.PgnValue,  state.CanIdValue};
            d.calculate();
            // Checked at once, because the next action may change the fields again.
            calculationFault_ = checkCalculation(before, mode);
            break;
        }
    }
}

QString UserForm1SoakTest::checkCalculation(const Inputs& in, int mode) const {
    const FormDriver& d = *driver_;
    std::int32_t pgn = 0;
    std::int32_t canId = 0;
    // The fields the mode writes. The input twin (TextBox9 in mode "PGN",
    // TextBox7 in mode "CAN ID") follows only when its hexadecimal field changed.
    QMap<int, QString> expected;
    // Mode 1 composes the PGN from its four parts and the CAN ID from priority, PGN and source
    // address.
    if (mode == 1) {
        pgn = ComposePgn(in.extDataPage, in.dataPage, in.pduFormat, in.pduSpecific);
        canId = ComposeCanId(in.priority, pgn, in.sourceAddress);
        expected = {{7, Dec(pgn)}, {8, Hex(pgn)}, {9, Dec(canId)}, {10, Hex(canId)}};
    } else if (mode == 2) {
        canId = in.canId;
        const CanIdFields id = SplitCanId(canId);
        pgn = id.Pgn;
        const PgnFields f = SplitPgn(pgn);
        expected = {{1, Dec(id.Priority)}, {2, Dec(f.ExtDataPage)}, {3, Dec(f.DataPage)},
                    {4, Dec(f.PduFormat)}, {5, Dec(f.PduSpecific)}, {6, Dec(id.SourceAddress)},
                    {7, Dec(pgn)},         {8, Hex(pgn)},           {10, Hex(canId)}};
    } else {
        pgn = in.pgn;
        canId = ComposeCanId(in.priority, pgn, in.sourceAddress);
        const PgnFields f = SplitPgn(pgn);
        expected = {{2, Dec(f.ExtDataPage)}, {3, Dec(f.DataPage)}, {4, Dec(f.PduFormat)},
                    {5, Dec(f.PduSpecific)}, {8, Hex(pgn)},        {9, Dec(canId)},
                    {10, Hex(canId)}};
    }
    // QMap iterates in key order, so the lowest-numbered mismatching field is the one reported.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (d.text(it.key()) != it.value()) {
            return QStringLiteral("TextBox%1 shows \"%2\", the codec gives \"%3\"")
                .arg(it.key())
                .arg(d.text(it.key()), it.value());
        }
    }
    const CalculatorState& s = d.form().State();
    // The stored values must agree with the codec as well as the displayed text.
    if (s.PgnValue != pgn || s.CanIdValue != canId) {
        return QStringLiteral("the state holds PGN %1 and CAN ID %2, the codec gives %3 and %4")
            .arg(s.PgnValue)
            .arg(s.CanIdValue)
            .arg(pgn)
            .arg(canId);
    }
    const std::string_view name = s.PgnNames.Lookup(pgn);
    // Label20 must show the name table's entry for the computed PGN, converted from UTF-8.
    if (d.label(20)->text() !=
        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))) {
        return QStringLiteral("Label20 shows \"%1\" for PGN %2").arg(d.label(20)->text()).arg(pgn);
    }
    return {};
}

QString UserForm1SoakTest::checkInvariants() const {
    const FormDriver& d = *driver_;
    const CalculatorState& s = d.form().State();
    struct Range {
        const char* member;
        std::int32_t value;
        std::int32_t highest;
    };
    // The PGN bound is 18 bits (1 + 1 + 8 + 8). The CAN ID bound adds 3 bits of priority and 8 of
    // source address, giving 29 bits.
    const Range ranges[] = {
        {"Priority", s.Priority, 7},         {"ExtDataPage", s.ExtDataPage, 1},
        {"DataPage", s.DataPage, 1},         {"PduFormat", s.PduFormat, 255},
        {"PduSpecific", s.PduSpecific, 255}, {"SourceAddress", s.SourceAddress, 255},
        {"PgnValue", s.PgnValue, 262143},    {"CanIdValue", s.CanIdValue, 536870911}};
    for (const Range& r : ranges) {
        if (r.value < 0 || r.value > r.highest) {
            return QStringLiteral("%1 is %2, outside 0 to %3")
                .arg(r.member)
                .arg(r.value)
                .arg(r.highest);
        }
    }
    for (const int n : {8, 10}) {
        // A red Base colour in either hexadecimal field counts as a broken invariant.
        if (d.field(n)->palette().color(QPalette::Base) == QColor(Qt::red)) {
            return QStringLiteral("hexadecimal field TextBox%1 is red").arg(n);
        }
    }
    const QString canIdText = d.text(9);
    // The QString's UTF-16 buffer is viewed without copying. The check fails if TextToInt32
    // returns nothing or a value outside 0 to the 29-bit maximum.
    const auto canId = TextToInt32({reinterpret_cast<const char16_t*>(canIdText.utf16()),
                                    static_cast<std::size_t>(canIdText.size())});
    if (!canId || *canId < 0 || *canId > 536870911) {
        return QStringLiteral("TextBox9 was left showing the rejected text \"%1\"").arg(canIdText);
    }
    // A handler nesting depth above 4 at any point fails the run.
    if (d.form().DeepestHandlerNesting() > 4) {
        return QStringLiteral("handlers nested %1 deep").arg(d.form().DeepestHandlerNesting());
    }
    return {};
}

void UserForm1SoakTest::randomUseKeepsTheInvariants() {
    // Without the environment variables, the fixed seed and 100000 actions are used.
    const std::uint32_t seed = FromEnvironment("VARNOCK_SOAK_SEED", 20261213);
    const std::uint32_t actions = FromEnvironment("VARNOCK_SOAK_ACTIONS", 100000);
    random_.seed(seed);
    driver_ = std::make_unique<FormDriver>();

    for (std::uint32_t i = 0; i < actions; ++i) {
        QString description;
        calculationFault_.clear();
        refusalFault_.clear();
        act(description);
        // Reports are ranked: an invariant break first, then a calculation mismatch, then a
        // refusal fault. Only one is reported per action.
        QString broken = checkInvariants();
        if (broken.isEmpty()) broken = calculationFault_;
        if (broken.isEmpty()) broken = refusalFault_;
        if (!broken.isEmpty()) {
            // QFAIL returns from this test function, so the walk stops at the first broken action.
            QFAIL(qPrintable(QStringLiteral("seed %1, action %2 (%3): %4")
                                 .arg(seed)
                                 .arg(i)
                                 .arg(description, broken)));
        }
        // A fresh window now and then, so that the walk also starts over.
        if (pick(0, 4999) == 0) driver_ = std::make_unique<FormDriver>();
    }
}

// Generates main(), which creates the application and runs the test slots.
QTEST_MAIN(UserForm1SoakTest)
#include "UserForm1SoakTest.moc"
