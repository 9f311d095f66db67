// Goals beside the figures: each bench records what it measured against its
// goal, and the program's end prints every figure with its goal and a
// verdict, and exits non-zero when a goal was missed (so `make bench` fails).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct Figure {
  std::string name;
  double value = 0;
  std::string unit;
  bool atMost = true;  // the goal is an upper bound (else a lower one)
  double goal = 0;
  bool met = false;
};

inline std::vector<Figure>& Figures() {
  static std::vector<Figure> figures;
  return figures;
}

// A benchmark function may run more than once (Google Benchmark sizes its
// runs): the last run's figure stands.
inline void Record(Figure f) {
  for (Figure& old : Figures()) {
    if (old.name == f.name) {
      old = std::move(f);
      return;
    }
  }
  Figures().push_back(std::move(f));
}

inline void AtMost(const std::string& name, double value, double goal, const std::string& unit) {
  Record({name, value, unit, true, goal, value <= goal});
}

inline void AtLeast(const std::string& name, double value, double goal, const std::string& unit) {
  Record({name, value, unit, false, goal, value >= goal});
}

// A figure that could not be measured is a goal missed.
inline void Failed(const std::string& name, const std::string& why) {
  Record({name + " (" + why + ")", 0, "", true, 0, false});
}

// Prints the figures and their verdicts; the exit status of the program.
inline int Finish(const char* program) {
  int missed = 0;
  std::printf("\n%s: figure, goal, verdict\n", program);
  for (const Figure& f : Figures()) {
    std::printf("  %-70s %10.3f %-4s goal %s %-9.3f %s\n", f.name.c_str(), f.value,
                f.unit.c_str(), f.atMost ? "<=" : ">=", f.goal, f.met ? "met" : "MISSED");
    missed += f.met ? 0 : 1;
  }
  if (Figures().empty()) {
    std::printf("  no figure was measured\n");
    missed = 1;
  }
  std::printf("%s: %zu figures, %d missed\n", program, Figures().size(), missed);
  std::fflush(stdout);
  return missed == 0 ? 0 : 1;
}

inline int RunAll(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "bench";
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return Finish(program);
}

}  // namespace bench

#define KOVA_BENCH_MAIN() \
  int main(int argc, char** argv) { return bench::RunAll(argc, argv); }
