#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "records/record_target.h"
#include "records/report_facts.h"
#include "support/child_process.h"
#include "support/sample_files.h"

namespace vn::testing {
namespace {

// Targets that can hold no record, and URLs whose password libpq's words would echo: `--record`,
// `report`, `records flush` and the line page's reading each refuse them (exit 2) with the reason,
// make no file, and show the password (hunter2, percent-decoded) in no form.
struct Refusal {
  const char* target;
  const char* says;
};

const Refusal kRefusals[] = {
    {"sqlite:", "the SQLite target names no file"},
    {"sqlite::memory:", "is SQLite's database in memory"},
    {"sqlite:file:x.db?mode=memory", "is an SQLite URI"},
    {"sqlite:file:ro.sqlite?mode=ro", "is an SQLite URI"},
    {"file:line.db", "is an SQLite URI"},
    {"postgresql://u:hunter2@127.0.0.1:1/db", "Connection refused"},
    {"postgres://u:hunter2@[::1]:1/db", "port 1 failed"},
    {"postgresql://u:hunter2@[::1/db", "matching \"]\" in IPv6 host address"},
    {"postgresql://u:hunter2@127.0.0.1:1,[::1/db", "in IPv6 host address"},
    {"postgresql://u:hun%zzter2@127.0.0.1:1/db", "invalid percent-encoded token"},
    {"POSTGRESQL://u:hunter2@127.0.0.1:1/db", "Connection refused"},
    {"postgresql://u:hunter2@x@127.0.0.1:1/db", "Connection refused"},
    {"postgresql://:hunter2%40x@127.0.0.1:1/db", "Connection refused"},
    {"postgresql://u@127.0.0.1:1/db?password=hunter2%zz", "invalid percent-encoded token"},
    {"postgresql://u@127.0.0.1:1/db?pass%77ord=hun%74er2", "Connection refused"},
    {"postgresql:///db?host=/nonexistent&password=hunter2&user=u", "No such file or directory"},
    {"postgresql://u:hunter2@%2Fnonexistent/db?application_name=x", "No such file or directory"},
    {"postgresql://u:hunter2@127.0.0.1:1/db?sslmode=bogus", "invalid sslmode value"},
    {"postgresql://u:hunter2@127.0.0.1:99999/db", "invalid port number"},
    {"postgresql://u:hunter2@127.0.0.1:1/db?password", "missing key/value separator"},
};

TEST(RecordTarget, UnusableTargetsAreRefusedByEveryCommandWithoutShowingAPassword) {
  ScratchFolder folder;
  ScratchFolder state;
  ::setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
  const std::string key = folder.Write("key.dld", SampleUpgradeFile(Operation::kUploadKey, 71));
  ChildOptions here;
  here.workingDirectory = folder.Path();
  for (const Refusal& c : kRefusals) {
    const Failure read =
        ReadDatabaseRecords(ParseRecordTarget(c.target), "", 1, [](nlohmann::json) {});
    EXPECT_NE(FailureText(read).find(c.says), std::string::npos) << FailureText(read);
    EXPECT_EQ(FailureText(read).find("hunter2"), std::string::npos) << FailureText(read);
    for (const std::vector<std::string>& line :
         {std::vector<std::string>{"download", key, "--port", "/dev/absent", "--record", c.target},
          {"report", c.target},
          {"records", "flush", c.target}}) {
      SCOPED_TRACE(line[0] + " " + c.target);
      const ChildResult run = RunCli(line, here);
      EXPECT_EQ(run.exitCode, 2) << run.err;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      for (const char* secret : {"hunter2", "hun%zzter2", "hun%74er2"}) {
        EXPECT_EQ((run.out + run.err).find(secret), std::string::npos) << run.err;
      }
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1)
          << "a file was made";
    }
  }
  ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace vn::testing
