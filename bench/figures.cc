#include "bench/figures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace brackwen::bench {
namespace {

constexpr double kPeakMegabytes = 16;

// This process's resident memory now, in kilobytes. A child's peak as the
// kernel reports it counts what it shared with us when it was forked, so
// this is the floor under every peak measured here.
long OwnResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

}  // namespace

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double MedianOfPairs(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(a[i] / b[i]);
  return Median(ratios);
}

bool Report(const char* what, double value, double target, const char* unit, bool below) {
  const bool met = below ? value < target : value <= target;
  std::printf("  %-44s %10.3f %-4s (target %s %.3g) %s\n", what, value, unit,
              below ? "<" : "<=", target, met ? "met" : "MISSED");
  return met;
}

void Show(const char* what, double value, const char* why) {
  std::printf("  %-44s %10.3f      (%s)\n", what, value, why);
}

bool ReportPeak(const char* what, const ChildRun& run) {
  const std::string label = std::string("peak memory, ") + what;
  const bool met = Report(label.c_str(), run.ownPeakKilobytes / 1024.0, kPeakMegabytes, "MB", true);
  std::printf("  %-44s %10.3f MB   (the kernel's figure; this bench holds %.1f MB)\n",
              "", run.maxRssKilobytes / 1024.0, OwnResidentKilobytes() / 1024.0);
  return met;
}

}  // namespace brackwen::bench
