// The record a committed rewrite leaves, and the names of its temporary files: a record that
// could make the next holder rename or remove anything outside the directory, or a file that
// is not a rewrite's own, is no record; a temporary file tells whether its run still lives.
#include "directory/pair_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

std::string Nul(std::initializer_list<std::string> words) {
  std::string bytes;
  for (const std::string& w : words) bytes += w + '\0';
  return bytes;
}

TEST(RewriteRecordTest, StepsRoundTripAndBadRecordsAreRefused) {
  const std::string temp = std::string(kRewriteTempPrefix) + "12.34.tavrin.dat";
  const std::vector<RewriteStep> steps = {{false, temp + ".bak", "tavrin.dat.bak"},
                                          {true, "", "longdesc.dat.bak"},
                                          {false, temp, "tavrin.dat"}};
  const std::string good = EncodeRewriteSteps(steps);
  const auto decoded = DecodeRewriteSteps(good);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ((*decoded)[i].remove, steps[i].remove);
    EXPECT_EQ((*decoded)[i].from, steps[i].from);
    EXPECT_EQ((*decoded)[i].to, steps[i].to);
  }
  const std::string header = "tavrin rewrite\n";
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case bad[] = {
      {"empty", ""},
      {"no header", Nul({"rename", temp, "tavrin.dat", "end"})},
      {"cut short before its end", good.substr(0, good.size() - 4)},
      {"bytes after its end", good + "x"},
      {"an unknown step", header + Nul({"copy", temp, "tavrin.dat", "end"})},
      {"renaming a file that is no rewrite's", header + Nul({"rename", "passwd", "x", "end"})},
      {"a target in another directory", header + Nul({"rename", temp, "../tavrin.dat", "end"})},
      {"removing the directory above", header + Nul({"remove", "..", "end"})},
      {"removing an absolute path", header + Nul({"remove", "/etc/passwd", "end"})},
      {"a source with a slash", header + Nul({"rename", temp + "/x", "tavrin.dat", "end"})},
      {"an empty target", header + Nul({"remove", "", "end"})},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(DecodeRewriteSteps(c.bytes).has_value());
  }
}

TEST(RewriteRecordTest, ATemporaryFileTellsWhetherItsRunLives) {
  const std::string self = RunTag();
  const std::string pid = std::to_string(getpid());
  ASSERT_EQ(self.rfind(pid + ".", 0), 0u) << self;
  struct Case {
    const char* what;
    std::string name;
    bool alive;
  };
  const std::string prefix = kRewriteTempPrefix;
  const Case cases[] = {
      {"this run", prefix + self + ".tavrin.dat", true},
      {"this pid, started at another time", prefix + pid + ".1.tavrin.dat", false},
      {"a pid no process has", prefix + "4194305.1.longdesc.dat", false},
      // A name that does not say whose it is is never taken for a dead run's.
      {"no start time", prefix + pid + "tavrin.dat", true},
      {"no pid", prefix + "x.1.tavrin.dat", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunAlive(c.name), c.alive);
  }
}

}  // namespace
}  // namespace tavrin
