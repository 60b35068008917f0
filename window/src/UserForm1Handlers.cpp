// The event handlers of UserForm1: start-up, the ten field edits, the five
// options and the calculate command.

#include <QStringView>

#include <array>

#include "FormsControls.h"
#include "UserForm1.h"
#include "varnock/IdentifierCodec.h"
#include "varnock/TextConversion.h"

using namespace varnock;
using forms::kEffectFlat;
using forms::kEffectSunken;

namespace {

// A view of a QString's UTF-16 text, valid while the string lives.
std::u16string_view Utf16(const QString& text) {
    const QStringView view(text);
    return {view.utf16(), static_cast<std::size_t>(view.size())};
}

QString FromAscii(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
QString DecText(std::int32_t n) { return FromAscii(Int32ToDecText(n)); }
QString HexText(std::int32_t n) { return FromAscii(Int32ToHexText(n)); }

// Counts how deeply handlers run inside one another's writes.
class Nesting {
public:
    Nesting(int& depth, int& deepest) : depth_(depth) {
        if (++depth_ > deepest) deepest = depth_;
    }
    ~Nesting() { --depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

private:
    int& depth_;
};

// Stores the text's value, converted at 16 or 32 bits, into a member.
template <auto Member>
void StoreInt16(CalculatorState& state, std::u16string_view text) {
    if (const auto value = TextToInt16(text)) state.*Member = *value;
}

template <auto Member>
void StoreInt32(CalculatorState& state, std::u16string_view text) {
    if (const auto value = TextToInt32(text)) state.*Member = *value;
}

}  // namespace

void UserForm1::UserForm_Initialize() { InitializeCalculatorState(state_); }

// Field edits. A decimal field checks its text, turns red when the text is no
// number in its range and otherwise takes its mode's colour back and stores
// the value; a hexadecimal field puts a failing text back to "0" and hands
// its number in decimal to its twin, whose own handler judges it.

void UserForm1::TextBox1_Change() {
    DecimalFieldChange(1, 7, StoreInt16<&CalculatorState::Priority>);
}
void UserForm1::TextBox2_Change() {
    DecimalFieldChange(2, 1, StoreInt16<&CalculatorState::ExtDataPage>);
}
void UserForm1::TextBox3_Change() {
    DecimalFieldChange(3, 1, StoreInt16<&CalculatorState::DataPage>);
}
void UserForm1::TextBox4_Change() {
    DecimalFieldChange(4, 255, StoreInt16<&CalculatorState::PduFormat>);
}
void UserForm1::TextBox5_Change() {
    DecimalFieldChange(5, 255, StoreInt16<&CalculatorState::PduSpecific>);
}
void UserForm1::TextBox6_Change() {
    DecimalFieldChange(6, 255, StoreInt16<&CalculatorState::SourceAddress>);
}
void UserForm1::TextBox7_Change() {
    DecimalFieldChange(7, 262143, StoreInt32<&CalculatorState::PgnValue>);
}
void UserForm1::TextBox8_Change() { HexFieldChange(8, 7); }
void UserForm1::TextBox9_Change() {
    DecimalFieldChange(9, 536870911, StoreInt32<&CalculatorState::CanIdValue>,
                       OnRejection::ResetToZero);
}
void UserForm1::TextBox10_Change() { HexFieldChange(10, 9); }

void UserForm1::DecimalFieldChange(int n, std::int32_t upperLimit, StoreValue store,
                                   OnRejection onRejection) {
    const Nesting nesting(nesting_, deepestNesting_);
    forms::TextBox& field = Field(n);
    const QString text = field.Text();
    ErrorNoDigit(state_, Utf16(text));
    if (state_.ErrorFlag || state_.LastNumber < 0 || state_.LastNumber > upperLimit) {
        state_.ErrorFlag = true;
        field.SetBackColor(kRed);
        // The field's own handler runs again inside this write and accepts "0".
        if (onRejection == OnRejection::ResetToZero) field.SetText(QStringLiteral("0"));
        return;
    }
    state_.ErrorFlag = false;
    field.SetBackColor(state_.FieldColors[static_cast<std::size_t>(n - 1)]);
    store(state_, Utf16(field.Text()));
}

void UserForm1::HexFieldChange(int n, int decimalTwin) {
    const Nesting nesting(nesting_, deepestNesting_);
    forms::TextBox& field = Field(n);
    ErrorNoHex(state_, Utf16(field.Text()));
    if (state_.ErrorFlag || field.Text().isEmpty()) field.SetText(QStringLiteral("0"));
    const QString text = field.Text();
    Field(decimalTwin).SetText(FromAscii(HexToDec(Utf16(text))));
}

// Modes and entry bases. Each mode and entry base has its column of field
// states; an option's handler gives the fields it is responsible for the
// states of the current column and records their colours.

namespace {

// E: editable, R: read-only, for TextBox1 to TextBox10.
constexpr const char* kPgnAndCanIdStates = "EEEEEERRRR";
constexpr const char* kPgnDecimalStates = "RRRRRRRRER";
constexpr const char* kPgnHexStates = "RRRRRRRRRE";
constexpr const char* kCanIdDecimalStates = "ERRRREERRR";
constexpr const char* kCanIdHexStates = "ERRRRERERR";

}  // namespace

std::optional<UserForm1::Mode> UserForm1::SelectedMode() const {
    if (Option(1).Value()) return Mode::PgnAndCanId;
    if (Option(2).Value()) return Mode::Pgn;
    if (Option(3).Value()) return Mode::CanId;
    return std::nullopt;
}

bool UserForm1::DecimalEntry() const { return Option(4).Value(); }

// Locked on every field first, then BackColor with each colour recorded, then
// SpecialEffect: the order in which the forms toolkit's handlers wrote them.
void UserForm1::SetFieldStates(Mode mode, std::initializer_list<int> fields) {
    const char* states = mode == Mode::PgnAndCanId ? kPgnAndCanIdStates
                         : mode == Mode::Pgn
                             ? (DecimalEntry() ? kPgnDecimalStates : kPgnHexStates)
                             : (DecimalEntry() ? kCanIdDecimalStates : kCanIdHexStates);
    const auto editable = [states](int n) { return states[n - 1] == 'E'; };
    for (const int n : fields) Field(n).SetLocked(!editable(n));
    for (const int n : fields) {
        Field(n).SetBackColor(editable(n) ? kSystemWindowBackground : kSystemButtonFace);
        RecordFieldColor(n);
    }
    for (const int n : fields) Field(n).SetSpecialEffect(editable(n) ? kEffectSunken : kEffectFlat);
}

void UserForm1::RecordFieldColor(int n) {
    state_.FieldColors[static_cast<std::size_t>(n - 1)] = Field(n).BackColor();
}

void UserForm1::EnableEntryBase(bool enabled) {
    Option(4).SetEnabled(enabled);
    Option(5).SetEnabled(enabled);
}

void UserForm1::OptionButton1_Click() {
    SetFieldStates(Mode::PgnAndCanId, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EnableEntryBase(false);
}

void UserForm1::OptionButton2_Click() {
    SetFieldStates(Mode::Pgn, {9, 10});
    SetFieldStates(Mode::Pgn, {1, 2, 3, 4, 5, 6, 7, 8});
    EnableEntryBase(true);
}

void UserForm1::OptionButton3_Click() {
    SetFieldStates(Mode::CanId, {7, 8});
    SetFieldStates(Mode::CanId, {1, 2, 3, 4, 5, 6, 9, 10});
    EnableEntryBase(true);
}

void UserForm1::OptionButton4_Click() {
    Option(5).SetValue(!Option(4).Value());
    ApplyEntryBase();
}

void UserForm1::OptionButton5_Click() {
    Option(4).SetValue(!Option(5).Value());
    ApplyEntryBase();
}

// In mode "PGN" the entry base picks the CAN identifier field that takes the
// input, in mode "CAN ID" the PGN field; mode "PGN & CAN ID" has no entry base.
void UserForm1::ApplyEntryBase() {
    const auto mode = SelectedMode();
    if (mode == Mode::Pgn) SetFieldStates(Mode::Pgn, {9, 10});
    if (mode == Mode::CanId) SetFieldStates(Mode::CanId, {7, 8});
    for (const int n : {7, 8, 9, 10}) RecordFieldColor(n);
}

// The calculation. The error label shows the verdict of the last check; then
// the selected mode computes everything into the state before its first write
// into a field, so that the handlers raised by the writes store the same
// values again. A decimal twin is written before its hexadecimal field.

void UserForm1::CommandButton1_Click() {
    const Nesting nesting(nesting_, deepestNesting_);
    Label15->SetVisible(state_.ErrorFlag);

    const auto mode = SelectedMode();
    if (!mode) return;
    CalculatorState& s = state_;
    switch (*mode) {
        case Mode::PgnAndCanId: {
            s.PgnValue = ComposePgn(s.ExtDataPage, s.DataPage, s.PduFormat, s.PduSpecific);
            s.CanIdValue = ComposeCanId(s.Priority, s.PgnValue, s.SourceAddress);
            const std::int32_t pgn = s.PgnValue;
            const std::int32_t canId = s.CanIdValue;
            ShowPgnName(pgn);
            Field(7).SetText(DecText(pgn));
            Field(8).SetText(HexText(pgn));
            Field(9).SetText(DecText(canId));
            Field(10).SetText(HexText(canId));
            break;
        }
        case Mode::Pgn: {
            const CanIdFields id = SplitCanId(s.CanIdValue);
            s.PgnValue = id.Pgn;
            s.Priority = static_cast<std::int16_t>(id.Priority);
            const PgnFields pgnFields = SplitPgn(s.PgnValue);
            s.ExtDataPage = static_cast<std::int16_t>(pgnFields.ExtDataPage);
            s.DataPage = static_cast<std::int16_t>(pgnFields.DataPage);
            s.PduFormat = static_cast<std::int16_t>(pgnFields.PduFormat);
            s.PduSpecific = static_cast<std::int16_t>(pgnFields.PduSpecific);
            s.SourceAddress = id.SourceAddress;
            const std::array<std::int32_t, 6> shown{s.Priority,  s.ExtDataPage, s.DataPage,
                                                    s.PduFormat, s.PduSpecific, s.SourceAddress};
            const std::int32_t canId = s.CanIdValue;
            ShowPgnName(id.Pgn);
            for (int n = 1; n <= 6; ++n)
                Field(n).SetText(DecText(shown[static_cast<std::size_t>(n - 1)]));
            Field(7).SetText(DecText(id.Pgn));
            Field(8).SetText(HexText(id.Pgn));
            Field(10).SetText(HexText(canId));
            break;
        }
        case Mode::CanId: {
            s.CanIdValue = ComposeCanId(s.Priority, s.PgnValue, s.SourceAddress);
            const PgnFields pgnFields = SplitPgn(s.PgnValue);
            s.ExtDataPage = static_cast<std::int16_t>(pgnFields.ExtDataPage);
            s.DataPage = static_cast<std::int16_t>(pgnFields.DataPage);
            s.PduFormat = static_cast<std::int16_t>(pgnFields.PduFormat);
            s.PduSpecific = static_cast<std::int16_t>(pgnFields.PduSpecific);
            const std::int32_t pgn = s.PgnValue;
            const std::int32_t canId = s.CanIdValue;
            ShowPgnName(pgn);
            Field(2).SetText(DecText(pgnFields.ExtDataPage));
            Field(3).SetText(DecText(pgnFields.DataPage));
            Field(4).SetText(DecText(pgnFields.PduFormat));
            Field(5).SetText(DecText(pgnFields.PduSpecific));
            Field(8).SetText(HexText(pgn));
            Field(9).SetText(DecText(canId));
            Field(10).SetText(HexText(canId));
            break;
        }
    }
}

void UserForm1::ShowPgnName(std::int32_t pgn) {
    const std::string_view name = state_.PgnNames.Lookup(pgn);
    Label20->SetCaption(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}
