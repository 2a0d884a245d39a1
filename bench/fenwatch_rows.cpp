// Runs one measured row a given number of times and nothing else, for counting
// instructions under callgrind (scripts/bench-instructions):
//
//   fenwatch_rows --list
//   fenwatch_rows --row NAME --iterations N
//
// The module is prepared and the row run once before the N runs, so two runs with
// N and 2N differ by exactly N packets' work.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "native_module.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: fenwatch_rows --list | --row NAME --iterations N\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  long iterations = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--list") == 0) {
      for (const auto& row : fenwatch_bench::Rows()) std::printf("%s\t%s\n", row.name, row.description);
      return 0;
    }
    if (std::strcmp(argv[i], "--row") == 0 && i + 1 < argc) {
      name = argv[++i];
    } else if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc) {
      iterations = std::strtol(argv[++i], nullptr, 10);
    } else {
      return Usage();
    }
  }
  const fenwatch_bench::Row* row = fenwatch_bench::FindRow(name);
  if (row == nullptr || iterations < 0) return Usage();

  fenwatch_bench::PrepareRow(*row);
  long total = 0;
  if (row->kind == fenwatch_bench::RowKind::kBuildChat) {
    for (long i = 0; i < iterations; ++i) total += fenwatch_bench::BuildChatNotice();
  } else {
    fenwatch_bench::HookFn volatile hook = fenwatch_bench::RecvHookEntry();
    const uint8_t* packet = row->packet.data();
    const auto length = static_cast<int32_t>(row->packet.size());
    for (long i = 0; i < iterations; ++i) total += hook(packet, length);
  }
  std::printf("%s: %ld packets, %ld bytes\n", row->name, iterations, total);
  return 0;
}
