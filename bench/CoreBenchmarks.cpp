// Micro benchmarks: the text conversions, the PGN name lookup and the whole
// calculation in the window, one benchmark per mode.
//
// Every allocation through the global operator new is counted, so each
// benchmark reports its allocations per iteration ("allocs"); the name lookup
// must allocate nothing, and the program exits with status 1 when it does or
// when a calculation shows other results than expected.

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "UserForm1.h"
#include "varnock/PgnNameTable.h"
#include "varnock/TextConversion.h"

// ---- Counting global operator new ------------------------------------------

namespace {
std::atomic<std::uint64_t> gAllocations{0};

void* CountedAllocation(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void* CountedAlignedAllocation(std::size_t size, std::align_val_t alignment) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    const auto align = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* memory = std::aligned_alloc(align, rounded == 0 ? align : rounded)) return memory;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return CountedAllocation(size); }
void* operator new[](std::size_t size) { return CountedAllocation(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedAllocation(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedAllocation(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return CountedAlignedAllocation(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return CountedAlignedAllocation(size, alignment);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }

namespace {

std::uint64_t Allocations() { return gAllocations.load(std::memory_order_relaxed); }

bool gFailed = false;

void Fail(benchmark::State& state, const std::string& why) {
    gFailed = true;
    state.SkipWithError(why.c_str());
}

void ReportAllocations(benchmark::State& state, std::uint64_t allocations) {
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations) /
                                                  static_cast<double>(state.iterations()));
}

std::string Ascii(std::u16string_view text) {
    std::string ascii;
    for (const char16_t c : text) ascii += c < 0x80 ? static_cast<char>(c) : '?';
    return ascii;
}

// ---- Text conversions --------------------------------------------------------

// Runs one conversion on one input, counting what it allocates.
template <typename Input, typename Convert>
void RunConversion(benchmark::State& state, Input input, Convert convert) {
    const std::uint64_t before = Allocations();
    for (auto _ : state) {
        Input copy = input;
        benchmark::DoNotOptimize(copy);
        benchmark::DoNotOptimize(convert(copy));
    }
    ReportAllocations(state, Allocations() - before);
}

// Texts as the fields hold them: one to nine digits, a fraction, an exponent,
// blanks, and texts that fail.
constexpr std::array<std::u16string_view, 8> kDecimalTexts{u"6",   u"234", u"61444",   u"417988857",
                                                           u"-12", u"2.5", u" 1.5e2 ", u"23x"};

void BM_TextToInt32(benchmark::State& state) {
    const std::u16string_view text = kDecimalTexts[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(Ascii(text));
    RunConversion(state, text,
                  [](std::u16string_view input) { return varnock::TextToInt32(input); });
}
BENCHMARK(BM_TextToInt32)->DenseRange(0, kDecimalTexts.size() - 1);

constexpr std::array<std::u16string_view, 5> kHexTexts{u"0", u"F9", u"EA00", u"18EA00F9",
                                                       u"7FFFFFFF"};

void BM_HexTextToInt32(benchmark::State& state) {
    const std::u16string_view text = kHexTexts[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(Ascii(text));
    RunConversion(state, text,
                  [](std::u16string_view input) { return varnock::HexTextToInt32(input); });
}
BENCHMARK(BM_HexTextToInt32)->DenseRange(0, kHexTexts.size() - 1);

constexpr std::array<std::int32_t, 5> kNumbers{0, 249, 59904, 417988857, -1};

void BM_Int32ToDecText(benchmark::State& state) {
    const std::int32_t n = kNumbers[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::to_string(n));
    RunConversion(state, n, [](std::int32_t input) { return varnock::Int32ToDecText(input); });
}
BENCHMARK(BM_Int32ToDecText)->DenseRange(0, kNumbers.size() - 1);

void BM_Int32ToHexText(benchmark::State& state) {
    const std::int32_t n = kNumbers[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::to_string(n));
    RunConversion(state, n, [](std::int32_t input) { return varnock::Int32ToHexText(input); });
}
BENCHMARK(BM_Int32ToHexText)->DenseRange(0, kNumbers.size() - 1);

// ---- PGN names -----------------------------------------------------------------

// Named PGNs, a PGN without a name, and values outside 0 to 262143.
constexpr std::array<std::int32_t, 8> kLookedUp{59904, 61444, 65262, 60928, 0, 12345, -1, 262144};
constexpr std::size_t kNamedLookups = 5;

void BM_PgnNameLookup(benchmark::State& state) {
    varnock::PgnNameTable table;
    table.Fill();
    for (std::size_t i = 0; i < kLookedUp.size(); ++i) {
        if (table.Lookup(kLookedUp[i]).empty() == (i < kNamedLookups)) {
            Fail(state, "unexpected name for PGN " + std::to_string(kLookedUp[i]));
            return;
        }
    }
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = Allocations();
        for (std::int32_t pgn : kLookedUp) {
            benchmark::DoNotOptimize(pgn);
            benchmark::DoNotOptimize(table.Lookup(pgn));
        }
        allocations += Allocations() - before;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLookedUp.size()));
    state.counters["allocs_per_lookup"] = benchmark::Counter(
        static_cast<double>(allocations) /
        (static_cast<double>(state.iterations()) * static_cast<double>(kLookedUp.size())));
    if (allocations != 0) Fail(state, "PgnNameTable::Lookup allocated");
}
BENCHMARK(BM_PgnNameLookup);

// The table as the window's start-up makes it: zeroed slots, then the names.
void BM_PgnNameTableFill(benchmark::State& state) {
    const std::uint64_t before = Allocations();
    for (auto _ : state) {
        varnock::PgnNameTable table;
        table.Fill();
        benchmark::DoNotOptimize(table.Lookup(59904));
    }
    ReportAllocations(state, Allocations() - before);
}
BENCHMARK(BM_PgnNameTableFill);

// ---- The calculation in the window --------------------------------------------

UserForm1* gForm = nullptr;

template <typename Control>
Control* Find(const char* name) {
    auto* control = gForm->findChild<Control*>(QString::fromLatin1(name));
    if (control == nullptr) {
        std::fprintf(stderr, "no control named %s\n", name);
        std::exit(1);
    }
    return control;
}

// Puts the six identifier fields back to the window's defaults, so that each
// benchmark starts from the same state whichever ran before it.
void ResetIdentifierFields() {
    static constexpr std::array<const char*, 6> kDefaults{"6", "0", "0", "234", "0", "249"};
    for (std::size_t i = 0; i < kDefaults.size(); ++i) {
        const std::string name = "TextBox" + std::to_string(i + 1);
        Find<QLineEdit>(name.c_str())->setText(QString::fromLatin1(kDefaults[i]));
    }
}

// One mode: the option that selects it, the field typed into, two inputs that
// give different results and, for each, a result field and what it must show.
struct Cascade {
    const char* mode;
    const char* option;
    const char* input;
    std::array<const char*, 2> inputs;
    const char* result;
    std::array<const char*, 2> expected;
};

constexpr std::array<Cascade, 3> kCascades{{
    // "PGN & CAN ID": PDU Format 240 or 254 with the other fields as designed.
    {"PGN & CAN ID",
     "OptionButton1",
     "TextBox4",
     {"240", "254"},
     "TextBox10",
     {"18F000F9", "18FE00F9"}},
    // "PGN", decimal entry: 18EA00F9 or 18F004F9, PDU Format EA or F0.
    {"PGN", "OptionButton2", "TextBox9", {"417988857", "418383097"}, "TextBox4", {"234", "240"}},
    // "CAN ID", decimal entry: a PGN of PDU Format F0 or FE.
    {"CAN ID",
     "OptionButton3",
     "TextBox7",
     {"61444", "65262"},
     "TextBox10",
     {"18F004F9", "18FEEEF9"}},
}};

// Types `input` into the input field and clicks "Calculation"; true when the
// result field then shows what it must.
bool CalculateChecked(const Cascade& cascade, QLineEdit* input, QAbstractButton* calculate,
                      QLineEdit* result, std::size_t which) {
    input->setText(QString::fromLatin1(cascade.inputs[which]));
    calculate->click();
    return result->text() == QLatin1String(cascade.expected[which]);
}

// One iteration: a new input typed into the field, then "Calculation" clicked.
// With repaint:1 it also handles the events this posted, which repaints the
// changed controls offscreen; with repaint:0 it is the handlers alone.
void BM_Calculation(benchmark::State& state) {
    const Cascade& cascade = kCascades[static_cast<std::size_t>(state.range(0))];
    const bool repaint = state.range(1) != 0;
    auto* option = Find<QAbstractButton>(cascade.option);
    state.SetLabel(std::string(cascade.mode) + (repaint ? ", repainted" : ""));
    Find<QAbstractButton>("OptionButton1")->click();
    ResetIdentifierFields();
    option->click();
    auto* input = Find<QLineEdit>(cascade.input);
    auto* calculate = Find<QAbstractButton>("CommandButton1");
    auto* result = Find<QLineEdit>(cascade.result);
    const std::array<QString, 2> inputs{QString::fromLatin1(cascade.inputs[0]),
                                        QString::fromLatin1(cascade.inputs[1])};
    for (std::size_t which : {0u, 1u}) {
        if (!CalculateChecked(cascade, input, calculate, result, which)) {
            Fail(state, "wrong result: " + result->text().toStdString());
            return;
        }
    }
    QCoreApplication::processEvents();

    std::size_t which = 0;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = Allocations();
        input->setText(inputs[which]);
        calculate->click();
        if (repaint) QCoreApplication::processEvents();
        allocations += Allocations() - before;
        which ^= 1u;
    }
    ReportAllocations(state, allocations);
    QCoreApplication::processEvents();

    // The last iteration's input, checked once more outside the timing.
    which ^= 1u;
    if (result->text() != QLatin1String(cascade.expected[which])) {
        Fail(state, "wrong result after the loop: " + result->text().toStdString());
    }
}
BENCHMARK(BM_Calculation)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"mode", "repaint"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char* argv[]) {
    // The allocation counter must see allocations, or its zeros mean nothing.
    const std::uint64_t before = Allocations();
    benchmark::DoNotOptimize(std::make_unique<int>(1));
    if (Allocations() == before) {
        std::fprintf(stderr, "the counting operator new is not in use\n");
        return 1;
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    UserForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "the window was never exposed\n");
        return 1;
    }
    gForm = &form;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return gFailed ? 1 : 0;
}
