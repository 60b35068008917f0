/*
 * Describes every control of the calculator window as one constant table of rows. Each row gives a
 * control's kind, name, caption, position and size in points, font, colour, tab order, state and
 * screen-reader text. A compile-time check requires that text boxes and option buttons appear in
 * the order of their numbers, with no gaps. The table is then exposed as a read-only span under a
 * name declared in the header.
 */
#include "UserForm1Layout.h"

#include <array>
#include <string_view>

namespace varnock::forms {

namespace {
// All ten text boxes share this colour, so they follow the system's window text colour instead of
// the button text default that labels keep.
constexpr ColorValue kFieldText = kSystemWindowText;
// Used for the bold field captions and their unit hints, so these are drawn larger than the
// 8.25-point default.
constexpr double kCaption = 9.75;
// The error label is larger again, so the one alert on the window stands out.
constexpr double kErrorSize = 12.0;
}  // namespace

using enum ControlKind;

// The fields are ordered by number; the PGN and CAN identifier fields start
// read-only, as mode "PGN & CAN ID" leaves them. Only TextBox1 and
// TextBox4 to TextBox6 are reached with the Tab key.
// clang-format off
constexpr auto kControls = std::to_array<ControlDesign>({
    {.kind = TextBox, .name = "TextBox1", .caption = "6", .tip = "Decimal", .place = {96, 6, 24, 18}, .foreColor = kFieldText, .typingLimit = 1, .tabIndex = 8, .accessibleName = "Priority", .accessibleDescription = "decimal, 0 to 7"},
    {.kind = TextBox, .name = "TextBox2", .caption = "0", .tip = "Bool", .place = {96, 24, 24, 18}, .foreColor = kFieldText, .typingLimit = 1, .tabIndex = 9, .tabStop = false, .accessibleName = "Extended Data Page", .accessibleDescription = "decimal, 0 to 1"},
    {.kind = TextBox, .name = "TextBox3", .caption = "0", .tip = "Bool", .place = {96, 42, 24, 18}, .foreColor = kFieldText, .typingLimit = 1, .tabIndex = 10, .tabStop = false, .accessibleName = "Data Page", .accessibleDescription = "decimal, 0 to 1"},
    {.kind = TextBox, .name = "TextBox4", .caption = "234", .tip = "Decimal", .place = {96, 60, 36, 18}, .foreColor = kFieldText, .typingLimit = 3, .tabIndex = 11, .accessibleName = "PDU Format", .accessibleDescription = "decimal, 0 to 255"},
    {.kind = TextBox, .name = "TextBox5", .caption = "0", .tip = "Decimal", .place = {96, 78, 36, 18}, .foreColor = kFieldText, .typingLimit = 3, .tabIndex = 12, .accessibleName = "PDU Specific", .accessibleDescription = "decimal, 0 to 255"},
    {.kind = TextBox, .name = "TextBox6", .caption = "249", .tip = "Decimal", .place = {96, 96, 36, 18}, .foreColor = kFieldText, .typingLimit = 3, .tabIndex = 13, .accessibleName = "Source Address", .accessibleDescription = "decimal, 0 to 255"},
    {.kind = TextBox, .name = "TextBox7", .caption = "0", .tip = "Decimal", .place = {54, 138, 66, 18}, .foreColor = kFieldText, .typingLimit = 6, .editable = false, .tabIndex = 15, .tabStop = false, .accessibleName = "PGN, decimal", .accessibleDescription = "decimal, 0 to 262143"},
    {.kind = TextBox, .name = "TextBox8", .caption = "0", .tip = "Hex", .place = {162, 138, 54, 18}, .foreColor = kFieldText, .typingLimit = 5, .editable = false, .tabIndex = 27, .tabStop = false, .accessibleName = "PGN, hexadecimal", .accessibleDescription = "hexadecimal, 0 to 3FFFF"},
    {.kind = TextBox, .name = "TextBox9", .caption = "0", .tip = "Decimal", .place = {54, 162, 66, 15.8}, .foreColor = kFieldText, .typingLimit = 9, .editable = false, .tabIndex = 28, .tabStop = false, .accessibleName = "CAN ID, decimal", .accessibleDescription = "decimal, 0 to 536870911"},
    {.kind = TextBox, .name = "TextBox10", .caption = "0", .tip = "Hex", .place = {162, 162, 54, 18}, .foreColor = kFieldText, .typingLimit = 8, .editable = false, .tabIndex = 29, .tabStop = false, .accessibleName = "CAN ID, hexadecimal", .accessibleDescription = "hexadecimal, 0 to 1FFFFFFF"},

    {.kind = Label, .name = "Labe1", .caption = "Priority", .tip = "3-Bit", .place = {48, 6, 42, 12}, .fontSize = kCaption, .bold = true},
    {.kind = Label, .name = "Label2", .caption = "Extend Data Page", .tip = "1-Bit", .place = {6, 24, 90, 12}, .fontSize = kCaption, .bold = true},
    {.kind = Label, .name = "Label3", .caption = "Data Page", .tip = "1-Bit", .place = {36, 42, 54, 12}, .fontSize = kCaption, .bold = true},
    {.kind = Label, .name = "Labe4", .caption = "PDU Format", .tip = "8-Bit", .place = {30, 60, 60, 12}, .fontSize = kCaption, .bold = true},
    {.kind = Label, .name = "Label5", .caption = "PDU Specefic", .tip = "8-Bit", .place = {24, 78, 66, 12}, .fontSize = kCaption, .bold = true},
    {.kind = Label, .name = "Label6", .caption = "Source Address", .tip = "8-Bit", .place = {12, 96, 78, 12}, .fontSize = kCaption, .bold = true},
    {.kind = Label, .name = "Label8", .caption = "0-7", .place = {126, 6, 24, 12}, .fontSize = kCaption},
    {.kind = Label, .name = "Label9", .caption = "1 Bit", .place = {126, 24, 24, 12}, .fontSize = kCaption},
    {.kind = Label, .name = "Label10", .caption = "1 Bit", .place = {126, 42, 24, 12}, .fontSize = kCaption},
    {.kind = Label, .name = "Label11", .caption = "1 Byte", .place = {138, 60, 30, 12}, .fontSize = kCaption},
    {.kind = Label, .name = "Label12", .caption = "1 Byte", .place = {138, 78, 30, 12}, .fontSize = kCaption},
    {.kind = Label, .name = "Label13", .caption = "1 Byte", .place = {138, 96, 30, 12}, .fontSize = kCaption},
    {.kind = Label, .name = "Label15", .caption = "E R R O R", .place = {192, 78, 59.2, 14.3}, .fontSize = kErrorSize, .bold = true, .foreColor = kRed, .fitsText = true, .visible = false, .accessibleName = "Error", .accessibleDescription = "the last text entered was rejected; the calculation used the last accepted values", .alert = true},
    {.kind = Label, .name = "Label20", .caption = "", .place = {6, 120, 258, 12}, .fontSize = kCaption, .foreColor = kGreen},
    {.kind = Label, .name = "Label7", .caption = "PGN", .tip = "18-Bit", .place = {24, 144, 18.7, 12}, .fontSize = kCaption, .bold = true, .fitsText = true},
    {.kind = Label, .name = "Label14", .caption = "Dec", .place = {126, 138, 16.5, 12}, .fontSize = kCaption, .fitsText = true},
    {.kind = Label, .name = "Label16", .caption = "Hex", .place = {222, 138, 16.5, 12}, .fontSize = kCaption, .fitsText = true},
    {.kind = Label, .name = "Label17", .caption = "CAN ID", .tip = "29-Bit", .place = {12, 168, 33.8, 12}, .fontSize = kCaption, .bold = true, .fitsText = true},
    {.kind = Label, .name = "Label19", .caption = "Dec", .place = {126, 168, 16.5, 12}, .fontSize = kCaption, .fitsText = true},
    {.kind = Label, .name = "Label18", .caption = "Hex", .place = {222, 168, 16.5, 12}, .fontSize = kCaption, .fitsText = true},
    {.kind = Label, .name = "Label22", .caption = "Varnock team", .place = {6, 192, 72.8, 9.8}, .foreColor = kBlue, .fitsText = true},
    {.kind = Label, .name = "Label21", .caption = "19.11.2010 г.", .place = {216, 192, 51.8, 9.8}, .foreColor = kBlue, .fitsText = true},

    {.kind = Frame, .name = "Frame1", .caption = "Select", .place = {180, 6, 84, 72}, .tabIndex = 33},
    {.kind = OptionButton, .name = "OptionButton1", .caption = "PGN & CAN ID", .place = {12, 6, 71.3, 17.3}, .container = "Frame1", .tabIndex = 0, .selected = true, .accessibleName = "PGN & CAN ID", .accessibleDescription = "mode: the six fields are entered; the PGN and the CAN ID are computed"},
    {.kind = OptionButton, .name = "OptionButton2", .caption = "PGN", .place = {12, 24.1, 35.3, 17.3}, .container = "Frame1", .tabIndex = 1, .accessibleName = "PGN", .accessibleDescription = "mode: a CAN ID is entered; its fields and its PGN are computed"},
    {.kind = OptionButton, .name = "OptionButton3", .caption = "CAN ID", .place = {12, 42.2, 46.5, 17.3}, .container = "Frame1", .tabIndex = 2, .accessibleName = "CAN ID", .accessibleDescription = "mode: a PGN, a Priority and a Source Address are entered; the CAN ID is computed"},
    {.kind = OptionButton, .name = "OptionButton4", .place = {126, 150, 20.2, 17.3}, .tabIndex = 34, .enabled = false, .selected = true, .accessibleName = "Decimal entry", .accessibleDescription = "the PGN or CAN ID is entered in decimal"},
    {.kind = OptionButton, .name = "OptionButton5", .place = {222, 150, 20.2, 17.3}, .tabIndex = 35, .enabled = false, .accessibleName = "Hexadecimal entry", .accessibleDescription = "the PGN or CAN ID is entered in hexadecimal"},
    {.kind = CommandButton, .name = "CommandButton1", .caption = "Calculation", .place = {180, 96, 84, 18}, .tabIndex = 23},
});
// clang-format on

// The window keeps its fields and options in the order the table lists them,
// which must be the order of their numbers.
constexpr bool ListedByNumber(ControlKind kind, std::string_view prefix, int count) {
    // Counts the matching controls seen so far. Each one's number must equal this count after it
    // is advanced.
    int number = 0;
    // The walk covers the whole table in listed order. Controls of other kinds are skipped, so
    // labels listed between fields don't break the sequence.
    for (const ControlDesign& design : kControls) {
        if (design.kind != kind) continue;
        std::string_view name = design.name;
        // A control of the right kind whose name lacks the prefix fails the whole check rather
        // than being skipped.
        if (!name.starts_with(prefix)) return false;
        // What remains must be the decimal number alone, for example "10" from "TextBox10".
        name.remove_prefix(prefix.size());
        // An empty suffix leaves this at 0. Since the first expected number is 1, a bare prefix is
        // always rejected.
        int listed = 0;
        for (const char digit : name) {
            // Any non-digit in the suffix, such as a letter or space, fails the check.
            if (digit < '0' || digit > '9') return false;
            // Builds the number digit by digit, for example "10": 0*10+1 = 1, then 1*10+0 = 10.
            listed = listed * 10 + (digit - '0');
        }
        // Advancing the count first means the first match must be 1, the second 2, and so on. A
        // gap, a duplicate or a swap fails here. For instance, listing TextBox3 before TextBox2
        // gives listed 3 against an expected 2.
        if (listed != ++number) return false;
    }
    // The final count must equal the expected total, which catches controls missing from the end
    // or extra ones beyond it.
    return number == count;
}
// Reordering, renaming or adding a text box so that numbering breaks stops the build here. The
// table lists TextBox1 to TextBox10, so this holds only while kFieldCount is 10.
static_assert(ListedByNumber(TextBox, "TextBox", kFieldCount));
// The container isn't checked, so OptionButton4 and OptionButton5, which sit outside Frame1, are
// counted together with the three in the frame to make the five that kOptionCount requires.
static_assert(ListedByNumber(OptionButton, "OptionButton", kOptionCount));

// The span views the array defined above, which has static storage, so callers can hold it for the
// program's lifetime. Its size comes from the table, so adding rows needs no separate count.
const std::span<const ControlDesign> kUserForm1Controls{kControls};

}  // namespace varnock::forms
