// The library's one list of its exports (src/frame/operations.inc) against
// what is written elsewhere: the module-definition file `exports`, and the
// tavrelo command's table of operations.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "../support/images.h"
#include "../support/operations.h"
#include "operations.h"  // the command's (cli/)

namespace {

// Of the decorated names: "gfxMedianFilter8Bit@16" comes before
// "gfxMedianFilter@20".
TEST(Operations, OrdinalsFollowTheByteOrderOfTheNames) {
  const auto& ops = test::operations();
  ASSERT_EQ(ops.size(), 16u);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    EXPECT_EQ(ops[i].ordinal, static_cast<int>(i) + 1) << ops[i].name;
    if (i > 0) {
      EXPECT_LT(ops[i - 1].decorated(), ops[i].decorated());
    }
  }
}

TEST(Operations, ModuleDefinitionFileListsThemInOrdinalOrder) {
  std::ifstream def(TAVRELO_SOURCE_DIR "/exports");
  ASSERT_TRUE(def) << "cannot read " TAVRELO_SOURCE_DIR "/exports";
  std::string line;
  ASSERT_TRUE(std::getline(def, line));
  EXPECT_EQ(line, "LIBRARY Tavrelo.dll");
  ASSERT_TRUE(std::getline(def, line));
  EXPECT_EQ(line, "EXPORTS");
  for (const test::Operation& op : test::operations()) {
    ASSERT_TRUE(std::getline(def, line)) << "no line for " << op.name;
    EXPECT_EQ(line, "    " + op.decorated() + " @" + std::to_string(op.ordinal));
  }
  EXPECT_FALSE(std::getline(def, line)) << "more lines: " << line;
}

// The command offers every image operation under its command name, with the
// library's parameters (names, kinds, defaults), accepts every value of each
// type, and passes them in the export's order: its call gives the bytes of
// the export's call with the same values.
TEST(Operations, CommandTableMatchesTheList) {
  std::map<std::string, const cli::Operation*> by_function;
  for (const cli::Operation& c : cli::operations()) by_function[c.function] = &c;
  for (const test::Operation& op : test::operations()) {
    const auto found = by_function.find(op.name);
    if (!op.image()) {
      EXPECT_EQ(found, by_function.end()) << op.name;
      continue;
    }
    ASSERT_NE(found, by_function.end()) << op.name << " has no command";
    const cli::Operation& c = *found->second;
    by_function.erase(found);
    EXPECT_STREQ(c.name, op.command);
    std::vector<const test::Param*> values;
    for (const test::Param& p : op.params)
      if (p.kind == test::Kind::Real || p.kind == test::Kind::Integer) values.push_back(&p);
    // The template pass's reserved word is no choice of the user's.
    if (!values.empty() && std::strcmp(values.back()->name, "reserved") == 0) values.pop_back();
    ASSERT_EQ(c.params.size(), values.size()) << op.name;
    cli::Values given;
    test::Call call;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const test::Param& p = *values[i];
      const cli::Param& q = c.params[i];
      EXPECT_STREQ(q.name, p.name) << op.name;
      const bool real = p.kind == test::Kind::Real;
      EXPECT_EQ(q.kind, real ? cli::Kind::Real : cli::Kind::Integer) << op.name << " " << p.name;
      EXPECT_EQ(q.fallback, p.typical) << op.name << " " << p.name;
      EXPECT_EQ(q.min, real ? -double{std::numeric_limits<float>::max()} : double{INT32_MIN}) << p.name;
      EXPECT_EQ(q.max, real ? double{std::numeric_limits<float>::max()} : double{INT32_MAX}) << p.name;
      // Values other than the defaults, so that swapped ones show.
      const double v = real ? 0.75 + 0.5 * i : 130.0 + i;
      given.v.push_back(v);
      test::set_value(call, p.name, v);
    }
    cli::Image img;
    img.width = 9;
    img.height = 7;
    img.channels = 3;
    img.pixels = test::random_bytes(9 * 7 * 3, 5);
    std::vector<std::uint8_t> want = img.pixels, target(9 * 7, 0);
    call.pixels = want.data();
    call.target = target.data();
    call.width = op.takes(test::Kind::Depth) ? 9 : 27;  // one byte per pixel: the row's bytes
    call.height = 7;
    call.bytesPerPixel = 3;
    op.call(call);
    c.apply(img, 3, given);
    EXPECT_EQ(img.pixels, op.takes(test::Kind::Target) ? target : want) << op.name;
  }
  for (const auto& [function, c] : by_function) ADD_FAILURE() << "the command offers " << function;
}

}  // namespace
