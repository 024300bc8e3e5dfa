// The modules as the game loads them: a program copied with a module beside it, run as a
// process. A module of this build loads; one of another build, or with no stamp at all, is
// refused before it is loaded, and the message names the file and both stamps.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/core/module.h"
#include "platform/core/temp_dir.h"

namespace salvo {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Finished {
  int rc = -1;
  std::string err;
};

// The copied program, on the source tree's content, draws a screenshot: that needs the window
// module beside it.
Finished screenshot(const TempDir& dir) {
  std::string cmd = "'" + dir / "salvo" + "' --headless --frames 1 --data-dir '" + dir / "data" +
                    "' --content-dir '" + SALVO_CONTENT_DIR + "' --screenshot '" +
                    dir / "shot.png" + "' 2>'" + dir / "err.txt" + "' >/dev/null";
  int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "err.txt")};
}

const fs::path kBuild = fs::path(SALVO_BINARY).parent_path();

TEST(Modules, OnlyAModuleOfThisBuildLoads) {
  const std::string own = buildStamp();
  // Another build's stamp: the same compiler, another hash.
  std::string other = own.substr(0, own.size() - 16) + "0123456789abcdef";
  if (other == own) other = own.substr(0, own.size() - 16) + "fedcba9876543210";
  struct Case {
    const char* what;
    std::string stamp;     // what the module's file says; "" for no stamp section
    std::string expected;  // in the error; "" for a module that loads
  };
  const Case cases[] = {
      {"this build's", own, ""},
      {"another build's", other,
       "salvo-window.so belongs to another build of salvo: its stamp is " + other +
           ", this program's is " + own},
      {"an old build's, with no stamp", "",
       "salvo-window.so belongs to another build of salvo: it carries no build stamp (this "
       "program's stamp is " +
           own + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::copy_file(SALVO_BINARY, dir / "salvo");
    std::string module = slurp(kBuild / "salvo-window.so");
    size_t at = module.find(own);
    ASSERT_NE(at, std::string::npos) << "the module carries this build's stamp";
    if (c.stamp.empty()) {
      // The section's name no longer reads as the stamp's.
      size_t name = module.find(".salvo_stamp");
      ASSERT_NE(name, std::string::npos);
      module[name + 1] = 'X';
    } else {
      module.replace(at, own.size(), c.stamp);
    }
    std::ofstream(dir / "salvo-window.so", std::ios::binary) << module;
    fs::permissions(dir / "salvo-window.so", fs::perms::owner_all);
    std::string why;
    EXPECT_EQ(moduleStamp(dir / "salvo-window.so", &why), c.stamp) << why;

    Finished r = screenshot(dir);
    if (c.expected.empty()) {
      EXPECT_EQ(r.rc, 0) << r.err;
      EXPECT_TRUE(fs::exists(dir / "shot.png"));
    } else {
      EXPECT_EQ(r.rc, 1);
      EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
      EXPECT_NE(r.err.find((dir / "salvo-window.so")), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(dir / "shot.png"));
    }
  }
}

}  // namespace
}  // namespace salvo
