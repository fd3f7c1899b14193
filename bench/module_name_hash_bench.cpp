// NameHash throughput on names of typical lengths and on a long text, with
// and without case folding.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/name_hash.h"

namespace {

void NameHashOf(benchmark::State &state, uint32_t flags)
{
    const size_t length = static_cast<size_t>(state.range(0));
    std::string name;
    for (size_t i = 0; i < length; ++i)
        name += static_cast<char>("qelEditDatabase_Action"[i % 22]);
    const QelString text(name.data(), static_cast<uint32_t>(name.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(NameHash(text, flags));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}

void NameHashExact(benchmark::State &state)
{
    NameHashOf(state, 0);
}
void NameHashIgnoreCase(benchmark::State &state)
{
    NameHashOf(state, QelString::IgnoreCase);
}

BENCHMARK(NameHashExact)->Arg(8)->Arg(24)->Arg(64 << 10);
BENCHMARK(NameHashIgnoreCase)->Arg(8)->Arg(24)->Arg(64 << 10);

} // namespace

BENCHMARK_MAIN();
