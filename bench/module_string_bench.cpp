// QelString against the standard library: Find on a 1 MiB text (forward and
// backwards, short and long patterns) and Append of many short pieces.
//
// Run: build with -DQEL_BUILD_BENCH=ON, then bench/module_string_bench.
// The pattern stands once, at the far end of the text from where the search
// starts, so every search reads the whole text.
#include <benchmark/benchmark.h>

#if !defined(_GNU_SOURCE)
#define _GNU_SOURCE
#endif
#include <string.h>

#include <string>
#include <string_view>

#include "foundation/qel_string.h"

namespace {

// Times QelString searches and appends next to std::string, std::string_view and memmem on equal
// input. MakeText and Pattern prepare a text with one known match at one end; both run before the
// timed loop, so their cost is not measured. The append functions instead build a new string in
// each timed iteration, so growing and releasing its memory counts too. The byte totals given to
// SetBytesProcessed turn the timings into throughput, and the macros below each group give
// competing functions the same arguments.
constexpr size_t TextSize = 1 << 20;

// Words of English-like text; the patterns are made of letters that occur
// often, so a search meets many near misses.
const char *const words[] = {"the",  "database", "record", "field",  "search", "value",
                             "of",   "and",      "a",      "to",     "in",     "is",
                             "name", "text",     "number", "page",   "result", "list",
                             "form", "edit",     "delete", "export", "import"};

// The result ends a little short of TextSize. For a 3-byte pattern the loop runs while the size is
// below 1048557, and its last step adds at most 10 bytes ("database" and ". "), so text and
// pattern stay within the reserved space.
std::string MakeText(const std::string &pattern, bool atEnd)
{
    std::string text;
    text.reserve(TextSize);
    // A fixed start value yields the same words in each run, which keeps results comparable. The
    // unsigned arithmetic below wraps at 32 bits, as the generator needs.
    uint32_t seed = 12345;
    while (text.size() < TextSize - pattern.size() - 16) {
        seed = seed * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after a few steps, so the word and the
        // punctuation are picked from higher bits.
        text += words[(seed >> 16) % (sizeof words / sizeof words[0])];
        text += (seed >> 8) % 11 == 0 ? ". " : " ";
    }
    if (atEnd)
        text += pattern;
    else
        text.insert(0, pattern);
    return text;
}

// Patterns that do not occur in the word text (they hold "q" or "z").
std::string Pattern(int length)
{
    const std::string source = "the recordz field search value databasq of names and texts";
    // The length must be at least 1: with 0 the subtraction wraps and the whole source is taken.
    // Length 8 takes "the rec" and adds "q", giving "the recq".
    return source.substr(0, static_cast<size_t>(length) - 1) + "q";
}

void FindQelString(benchmark::State &state)
{
    const std::string pattern = Pattern(static_cast<int>(state.range(0)));
    const std::string text = MakeText(pattern, true);
    const QelString s(text.data(), static_cast<uint32_t>(text.size()));
    const QelString p(pattern.data(), static_cast<uint32_t>(pattern.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Find(p));
    // Checked once outside the timed loop. The pattern closes the text, so its position is the
    // difference of the two sizes; any other answer marks the run as failed instead of reporting a
    // speed for a wrong search.
    if (s.Find(p) != text.size() - pattern.size())
        state.SkipWithError("wrong position");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void FindStringView(benchmark::State &state)
{
    const std::string pattern = Pattern(static_cast<int>(state.range(0)));
    const std::string text = MakeText(pattern, true);
    const std::string_view s(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.find(pattern));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// memmem is a GNU extension, which is why _GNU_SOURCE has to be defined before string.h is
// included. It takes both lengths, so like the other searches it needs no terminator.
void FindMemmem(benchmark::State &state)
{
    const std::string pattern = Pattern(static_cast<int>(state.range(0)));
    const std::string text = MakeText(pattern, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(memmem(text.data(), text.size(), pattern.data(), pattern.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void FindBackwardsQelString(benchmark::State &state)
{
    const std::string pattern = Pattern(static_cast<int>(state.range(0)));
    // Here false puts the pattern in front, so a search from the end crosses the whole text and
    // must answer position 0.
    const std::string text = MakeText(pattern, false);
    const QelString s(text.data(), static_cast<uint32_t>(text.size()));
    const QelString p(pattern.data(), static_cast<uint32_t>(pattern.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Find(p, QelString::All, QelString::All, QelString::Backwards));
    if (s.Find(p, QelString::All, QelString::All, QelString::Backwards) != 0)
        state.SkipWithError("wrong position");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void FindBackwardsStringView(benchmark::State &state)
{
    const std::string pattern = Pattern(static_cast<int>(state.range(0)));
    const std::string text = MakeText(pattern, false);
    const std::string_view s(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.rfind(pattern));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void FindIgnoreCaseQelString(benchmark::State &state)
{
    const std::string pattern = Pattern(static_cast<int>(state.range(0)));
    const std::string text = MakeText(pattern, true);
    const QelString s(text.data(), static_cast<uint32_t>(text.size()));
    QelString p(pattern.data(), static_cast<uint32_t>(pattern.size()));
    // The text is in lower case, so an upper-case pattern matches only when case is really folded.
    p.ToUpper();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Find(p, 0, QelString::All, QelString::IgnoreCase));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Starts without an arrow because it is used after one: BENCHMARK(...) yields a pointer and the
// Arg calls chain on it.
#define PATTERN_LENGTHS Arg(3)->Arg(8)->Arg(16)->Arg(32)->Arg(64)
BENCHMARK(FindQelString)->PATTERN_LENGTHS;
BENCHMARK(FindStringView)->PATTERN_LENGTHS;
BENCHMARK(FindMemmem)->PATTERN_LENGTHS;
BENCHMARK(FindBackwardsQelString)->PATTERN_LENGTHS;
BENCHMARK(FindBackwardsStringView)->PATTERN_LENGTHS;
BENCHMARK(FindIgnoreCaseQelString)->PATTERN_LENGTHS;

// Appending: the pieces a screen is built of, 1 to 24 bytes each, until the
// text holds state.range(0) bytes.
const char *const pieces[] = {"<tr>",
                              "<td>",
                              "</td>",
                              "\r\n",
                              "value",
                              "&quot;",
                              "\"",
                              "<input type=\"hidden\" name=\"",
                              "qelEditDatabase_Action",
                              "\" value=\"",
                              "\">",
                              " ",
                              "record 12",
                              "</tr>\r\n"};
constexpr size_t PieceCount = sizeof pieces / sizeof pieces[0];

void AppendQelString(benchmark::State &state)
{
    const size_t target = static_cast<size_t>(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        // Built inside the loop so that each iteration starts empty and pays for its own growth.
        QelString s;
        size_t i = 0;
        while (s.Length() < target)
            s.Append(pieces[i++ % PieceCount]);
        // The last piece may pass the target, so real lengths are summed. One round of the pieces
        // is 104 bytes; for a target of 256, two rounds give 208 and eight more pieces end at 262.
        bytes += s.Length();
        benchmark::DoNotOptimize(s.CString());
    }
    state.SetBytesProcessed(int64_t(bytes));
}

void AppendStdString(benchmark::State &state)
{
    const size_t target = static_cast<size_t>(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        std::string s;
        size_t i = 0;
        while (s.size() < target)
            s.append(pieces[i++ % PieceCount]);
        bytes += s.size();
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(int64_t(bytes));
}

void AppendCharQelString(benchmark::State &state)
{
    const size_t target = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        QelString s;
        for (size_t i = 0; i < target; ++i)
            s.Append(static_cast<char>('a' + i % 26));
        benchmark::DoNotOptimize(s.CString());
    }
    // One character per step hits the target exactly, so no running byte total is needed here.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(target));
}

void AppendCharStdString(benchmark::State &state)
{
    const size_t target = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        std::string s;
        for (size_t i = 0; i < target; ++i)
            s.push_back(static_cast<char>('a' + i % 26));
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(target));
}

#define TEXT_SIZES Arg(256)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)
BENCHMARK(AppendQelString)->TEXT_SIZES;
BENCHMARK(AppendStdString)->TEXT_SIZES;
BENCHMARK(AppendCharQelString)->TEXT_SIZES;
BENCHMARK(AppendCharStdString)->TEXT_SIZES;

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
