// Time per received packet through the module's RecvHook, next to two baselines
// measured in the same run: a memcpy of the same packet's bytes, and a bare call
// through a function pointer to a function that returns the length (what any
// hooked call costs at least). Ends with a table of medians and ratios.
//
//   fenwatch_bench [--fenwatch_summary=FILE] [Google Benchmark flags]
//
// Without --benchmark_repetitions it runs 9 repetitions and reports aggregates.
// Repetitions of all rows and baselines run interleaved in random order (unless
// --benchmark_enable_random_interleaving says otherwise), so that a change in the
// machine's speed during the run, common on shared and virtual machines, touches
// a row and its baseline alike instead of skewing their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "native_module.h"

namespace {

using fenwatch_bench::Baseline;
using fenwatch_bench::Row;
using fenwatch_bench::RowKind;

__attribute__((noinline)) int32_t ReturnLength(const uint8_t*, int32_t length) { return length; }

// Where the packet and the copy lie, fixed: both at the start of a cache line,
// the copy half a page after the packet. Left to the heap, where the blocks
// happened to lie changed the copy's time by up to a fifth from one run of the
// program to the next, and so the ratio; half a page apart, the copy's stores and
// the packet's loads never fall on the same offset in a 4 KiB page, which slows
// the copy (4K aliasing).
// Room for the largest row (10,000 elements); the copy still starts half a page
// after a page boundary.
constexpr size_t kLargestPacket = 64 * 1024;
struct alignas(4096) Buffers {
  uint8_t packet[kLargestPacket + 2048];
  uint8_t copy[kLargestPacket];
};
Buffers g_buffers;

// The row's packet in its fixed place; a row and its memcpy both read it there.
const uint8_t* AlignedPacket(const Row& row) {
  std::memcpy(g_buffers.packet, row.packet.data(),
              std::min(row.packet.size(), sizeof g_buffers.packet));
  return g_buffers.packet;
}

// The host calls RecvHook through the address it looked up; so do these loops.
void RunRow(benchmark::State& state, const Row* row) {
  fenwatch_bench::PrepareRow(*row);
  const uint8_t* packet = AlignedPacket(*row);
  const auto length = static_cast<int32_t>(row->packet.size());
  if (row->kind == RowKind::kBuildChat) {
    for (auto _ : state) benchmark::DoNotOptimize(fenwatch_bench::BuildChatNotice());
  } else if (row->captureOn) {
    // The capture grows by a line a packet: started anew, untimed, every so often,
    // so that the file in memory stays a few MiB however long the row runs.
    fenwatch_bench::HookFn volatile hook = fenwatch_bench::RecvHookEntry();
    uint32_t recorded = 0;
    for (auto _ : state) {
      benchmark::DoNotOptimize(hook(packet, length));
      if (++recorded == 8192) {
        state.PauseTiming();
        fenwatch_bench::PrepareRow(*row);
        recorded = 0;
        state.ResumeTiming();
      }
    }
  } else {
    fenwatch_bench::HookFn volatile hook = fenwatch_bench::RecvHookEntry();
    for (auto _ : state) benchmark::DoNotOptimize(hook(packet, length));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

void RunMemcpy(benchmark::State& state, const Row* row) {
  uint8_t* copy = g_buffers.copy;
  const uint8_t* packet = AlignedPacket(*row);
  size_t length = std::min(row->packet.size(), sizeof g_buffers.copy);
  benchmark::DoNotOptimize(length);  // a run-time length, as a real copy has
  for (auto _ : state) {
    std::memcpy(copy, packet, length);
    benchmark::DoNotOptimize(copy);
    benchmark::ClobberMemory();
  }
}

// The heap's share of a handled row: a String's buffer (a 10-character name) made
// and released, as the decoder does once per String.
void RunAllocation(benchmark::State& state) {
  for (auto _ : state) {
    char16_t* volatile buffer = new char16_t[31];
    delete[] buffer;
  }
}

void RunIndirectCall(benchmark::State& state) {
  int32_t (*volatile call)(const uint8_t*, int32_t) = &ReturnLength;
  const uint8_t packet[20] = {};
  for (auto _ : state) benchmark::DoNotOptimize(call(packet, 20));
}

// Keeps the median (or, without repetitions, the only) real time of each run.
class MedianCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
        medians[run.run_name.str()] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

bool HasFlag(int argc, char** argv, const char* prefix) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string summaryPath;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const char* flag = "--fenwatch_summary=";
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
      summaryPath = argv[i] + std::strlen(flag);
    } else {
      args.push_back(argv[i]);
    }
  }
  static char repetitions[] = "--benchmark_repetitions=9";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  if (!HasFlag(argc, argv, "--benchmark_repetitions")) {
    args.push_back(repetitions);
    args.push_back(aggregates);
  }
  if (!HasFlag(argc, argv, "--benchmark_enable_random_interleaving")) args.push_back(interleaving);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  benchmark::RegisterBenchmark("indirect_call", RunIndirectCall);
  benchmark::RegisterBenchmark("allocation", RunAllocation);
  for (const Row& row : fenwatch_bench::Rows()) {
    benchmark::RegisterBenchmark(("row/" + std::string(row.name)).c_str(), RunRow, &row);
    benchmark::RegisterBenchmark(("memcpy/" + std::string(row.name)).c_str(), RunMemcpy, &row);
  }

  MedianCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto find = [&](const std::string& name) {
    const auto it = reporter.medians.find(name);
    return it == reporter.medians.end() ? -1.0 : it->second;
  };
  FILE* summary = summaryPath.empty() ? nullptr : std::fopen(summaryPath.c_str(), "w");
  const double call = find("indirect_call");
  std::printf("\nMedians (ns per packet):\n%-16s %9s  %-14s %8s %8s  %s\n", "row", "ns",
              "baseline", "base ns", "ratio", "what");
  for (const Row& row : fenwatch_bench::Rows()) {
    const double ns = find("row/" + std::string(row.name));
    const double memcpyNs = find("memcpy/" + std::string(row.name));
    if (ns < 0) continue;  // filtered out
    const bool byCall = row.baseline == Baseline::kIndirectCall;
    const double base = byCall ? call : memcpyNs;
    const double ratio = base > 0 ? ns / base : 0.0;
    std::printf("%-16s %9.1f  %-14s %8.2f %7.1fx  %s (%zu bytes)\n", row.name, ns,
                byCall ? "indirect call" : "memcpy", base, ratio, row.description,
                row.packet.size());
    if (summary != nullptr) {
      std::fprintf(summary, "%s\t%.2f\t%s\t%.3f\t%.2f\t%.3f\n", row.name, ns,
                   byCall ? "call" : "memcpy", base, ratio, memcpyNs);
    }
  }
  const double allocation = find("allocation");
  if (allocation >= 0) std::printf("new[] + delete[] of 62 bytes: %.1f ns\n", allocation);
  if (summary != nullptr) {
    if (allocation >= 0) std::fprintf(summary, "allocation\t%.2f\n", allocation);
    std::fclose(summary);
  }
  return 0;
}
