#pragma once

// UserForm1, the calculator's one window.
//
// Construction builds every control with its designed properties (no handler
// runs while it does), then runs UserForm_Initialize, which gives the
// calculator state its defaults and fills the PGN name table. From then on
// each user action raises one handler: an edit of a field runs its
// TextBoxN_Change, which checks the text, colours the field and stores the
// value (a hexadecimal field hands its value to its decimal twin instead); a
// mode or entry-base option runs its OptionButtonN_Click, which makes the
// chosen input fields editable and the rest read-only; "Calculation" runs
// CommandButton1_Click, which computes from the state, shows the PGN's name
// and writes the results into the fields. Every program write that changes a
// field's text runs that field's Change handler inside the write, so handlers
// nest; the calculate command finishes its updates of the state before its
// first write, and the nested handlers only store the same values again.

#include <QWidget>

#include <array>
#include <optional>
#include <string_view>

#include "varnock/CalculatorState.h"

namespace varnock::forms {
class TextBox;
class OptionButton;
class Label;
}  // namespace varnock::forms

class UserForm1 : public QWidget {
    Q_OBJECT

public:
    explicit UserForm1(QWidget* parent = nullptr);
    ~UserForm1() override;

    // The calculator state, for inspection; only the handlers change it.
    const varnock::CalculatorState& State() const { return state_; }

    // How deeply the Change handlers have nested at most since construction.
    int DeepestHandlerNesting() const { return deepestNesting_; }

private:
    enum class Mode { PgnAndCanId, Pgn, CanId };
    using StoreValue = void (*)(varnock::CalculatorState&, std::u16string_view);
    enum class OnRejection { StayRed, ResetToZero };

    void BuildControls();
    void ConnectHandlers();

    void UserForm_Initialize();

    void TextBox1_Change();
    void TextBox2_Change();
    void TextBox3_Change();
    void TextBox4_Change();
    void TextBox5_Change();
    void TextBox6_Change();
    void TextBox7_Change();
    void TextBox8_Change();
    void TextBox9_Change();
    void TextBox10_Change();

    void OptionButton1_Click();
    void OptionButton2_Click();
    void OptionButton3_Click();
    void OptionButton4_Click();
    void OptionButton5_Click();

    void CommandButton1_Click();

    // The two families of Change handlers.
    void DecimalFieldChange(int field, std::int32_t upperLimit, StoreValue store,
                            OnRejection onRejection = OnRejection::StayRed);
    void HexFieldChange(int field, int decimalTwin);

    // Mode selection.
    std::optional<Mode> SelectedMode() const;
    bool DecimalEntry() const;
    void SetFieldStates(Mode mode, std::initializer_list<int> fields);
    void RecordFieldColor(int field);
    void ApplyEntryBase();
    void EnableEntryBase(bool enabled);

    void ShowPgnName(std::int32_t pgn);

    varnock::forms::TextBox& Field(int n) const {
        return *fields_[static_cast<std::size_t>(n - 1)];
    }
    varnock::forms::OptionButton& Option(int n) const {
        return *options_[static_cast<std::size_t>(n - 1)];
    }

    varnock::CalculatorState state_;
    std::array<varnock::forms::TextBox*, varnock::kFieldCount> fields_{};
    std::array<varnock::forms::OptionButton*, 5> options_{};
    varnock::forms::Label* Label15 = nullptr;
    varnock::forms::Label* Label20 = nullptr;

    int nesting_ = 0;
    int deepestNesting_ = 0;
};
