#pragma once

// The bench's figures: medians of runs taken turn about, and the lines that
// show them, judged against a target or shown for what they explain.

#include <vector>

#include "bench/child_runner.h"

namespace brackwen::bench {

double Median(std::vector<double> values);

// The runs of one kind, in wall and in CPU time.
struct Series {
  std::vector<double> wall, cpu;
  void Add(const ChildRun& run) {
    wall.push_back(run.seconds);
    cpu.push_back(run.cpuSeconds);
  }
};

// The median of a[i] / b[i]: runs taken turn about, each against the one
// beside it, so that a slow stretch of a shared machine (or a change of
// clock) meets both sides of a pair rather than one side's median.
double MedianOfPairs(const std::vector<double>& a, const std::vector<double>& b);

// Prints the figure beside its target; true when it meets it.
bool Report(const char* what, double value, double target, const char* unit, bool below);

// Prints a figure that no target judges, with why it is shown.
void Show(const char* what, double value, const char* why);

// The program's own peak is judged (under 16 MB); the kernel's figure for
// the child, which counts this bench's pages shared at the fork, is shown
// beside it.
bool ReportPeak(const char* what, const ChildRun& run);

}  // namespace brackwen::bench
