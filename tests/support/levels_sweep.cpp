// The level suite: one iteration of every test per level, lowest first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../../src/frame/dispatch.h"
#include "level_sweep.h"
#include "levels.h"

namespace test {
namespace {

// The levels in turn; where the processor has VBMI, the AVX-512 level a
// second time with VBMI withheld, for its paths without it.
struct Step {
  tavrelo::Level level;
  bool without_vbmi;
};
std::vector<Step> sweep;
tavrelo::Level swept = tavrelo::Level::Sse2;
bool swept_without_vbmi = false;
tavrelo::Level chosen = tavrelo::Level::Sse2;
bool capped = false;
tavrelo::Level cap = tavrelo::Level::Sse2;

// Selects each level in turn, and names it in every failure of a test
// run at that level (a trace on the test's thread for the test's time).
class LevelSwitch : public ::testing::EmptyTestEventListener {
  void OnTestIterationStart(const ::testing::UnitTest&, int iteration) override {
    const Step& step = sweep[static_cast<std::size_t>(iteration) % sweep.size()];
    swept = step.level;
    swept_without_vbmi = step.without_vbmi;
    tavrelo::select_level_for_tests(swept);
    tavrelo::withhold_vbmi_for_tests(swept_without_vbmi);
    std::printf("[  LEVEL   ] %s\n", name().c_str());
    std::fflush(stdout);
  }
  void OnTestStart(const ::testing::TestInfo&) override {
    trace_ = std::make_unique<::testing::ScopedTrace>(__FILE__, __LINE__, "at level " + name());
  }
  void OnTestEnd(const ::testing::TestInfo&) override { trace_.reset(); }
  static std::string name() { return std::string(tavrelo::level_name(swept)) + (swept_without_vbmi ? " without VBMI" : ""); }
  std::unique_ptr<::testing::ScopedTrace> trace_;
};

}  // namespace

bool prepare_levels() {
  // The library's own choice, before any test selects a level.
  chosen = tavrelo::active_level();
  if (const char* asked = std::getenv("TAVRELO_ISA")) {
    if (!tavrelo::parse_level(asked, cap)) {
      std::fprintf(stderr, "TAVRELO_ISA=%s: unknown level\n", asked);
      return false;
    }
    capped = true;
  }
  // TAVRELO_SWEEP_FROM=LEVEL leaves out the levels below LEVEL: each
  // emulated processor runs the level it stops above, the lower levels
  // have emulated processors of their own.
  tavrelo::Level lowest = tavrelo::Level::Sse2;
  if (const char* from = std::getenv("TAVRELO_SWEEP_FROM")) {
    if (!tavrelo::parse_level(from, lowest)) {
      std::fprintf(stderr, "TAVRELO_SWEEP_FROM=%s: unknown level\n", from);
      return false;
    }
  }
  const tavrelo::Level top = capped && cap < tavrelo::best_level() ? cap : tavrelo::best_level();
  for (int l = static_cast<int>(lowest); l <= static_cast<int>(top); ++l)
    sweep.push_back({static_cast<tavrelo::Level>(l), false});
  if (sweep.empty()) {
    std::fprintf(stderr, "TAVRELO_SWEEP_FROM=%s: above the levels this processor runs\n", std::getenv("TAVRELO_SWEEP_FROM"));
    return false;
  }
  if (top == tavrelo::Level::Avx512 && tavrelo::has_vbmi()) sweep.push_back({top, true});
  GTEST_FLAG_SET(repeat, static_cast<int>(sweep.size()) * GTEST_FLAG_GET(repeat));
  ::testing::UnitTest::GetInstance()->listeners().Append(new LevelSwitch);
  return true;
}

tavrelo::Level swept_level() { return swept; }
bool vbmi_withheld() { return swept_without_vbmi; }
tavrelo::Level level_chosen_by_library() { return chosen; }
bool level_capped(tavrelo::Level& level) {
  level = cap;
  return capped;
}

}  // namespace test
