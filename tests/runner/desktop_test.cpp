// The game on a desktop: where a run without --data-dir keeps its files, a quiet start, and
// the user's settings file over the shipped settings.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(std::random_device{}());
    dir = fs::temp_directory_path() / ("salvo-desktop-" + std::to_string(rng()));
    fs::create_directories(dir / "home");
  }
  void TearDown() override { fs::remove_all(dir); }

  // The game as a player starts it: no --data-dir, a home of its own, only the given
  // variables set besides HOME. Returns the exit status; err gets stderr.
  int salvo(const std::string& env, const std::string& args, std::string* err) {
    fs::path errFile = dir / "stderr.txt";
    std::string cmd = "env -i PATH=/usr/bin:/bin HOME='" + (dir / "home").string() + "' " + env +
                      " '" + SALVO_BINARY + "' --headless --frames 30 " + args + " 2>'" +
                      errFile.string() + "' >/dev/null";
    int status = std::system(cmd.c_str());
    *err = readFile(errFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path dir;
};

TEST_F(DesktopTest, AStartIsQuietAndKeepsItsFilesWhereTheDesktopLooks) {
  const std::string home = (dir / "home").string();
  struct Case {
    std::string env, args;
    fs::path data, log;  // where prefs.db and salvo.log must be
    bool saysStart;      // the start-up line on the terminal
  } cases[] = {
      {"", "", home + "/.local/share/salvo", home + "/.local/state/salvo", false},
      {"XDG_DATA_HOME='" + (dir / "d").string() + "' XDG_STATE_HOME='" + (dir / "s").string() + "'",
       "", dir / "d/salvo", dir / "s/salvo", false},
      {"XDG_STATE_HOME=relative/is/ignored", "--verbose", home + "/.local/share/salvo",
       home + "/.local/state/salvo", true},
      // A run given its own data folder keeps its log there.
      {"XDG_STATE_HOME='" + (dir / "s2").string() + "'",
       "--data-dir '" + (dir / "own").string() + "'", dir / "own", dir / "own", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env + " " + c.args);
    std::string err;
    ASSERT_EQ(salvo(c.env, c.args, &err), 0) << err;
    EXPECT_TRUE(fs::exists(c.data / "prefs.db"));
    EXPECT_NE(readFile(c.log / "salvo.log").find("analytics: started"), std::string::npos);
    if (c.data != c.log) {
      EXPECT_FALSE(fs::exists(c.data / "salvo.log"));
    }
    if (c.saysStart) {
      EXPECT_NE(err.find("analytics: started"), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    fs::remove_all(dir / "home");
    fs::create_directories(dir / "home");
  }
}

TEST_F(DesktopTest, TheUserSettingsFileOverridesTheShippedOnesKeyByKey) {
  fs::path file = dir / "config/salvo/settings.json";
  fs::create_directories(file.parent_path());
  const std::string config = "XDG_CONFIG_HOME='" + (dir / "config").string() + "'";
  const std::string goodKey = "SALVO_SETTING_ANALYTICS_KEY=0123456789abcdef0123456789abcdef";
  struct Case {
    const char* text;  // the user's file
    std::string env;
    const char* said;  // on stderr besides the file's name, or nullptr for a quiet start
  } cases[] = {
      {R"({"analytics_url": ""})", config, nullptr},
      // The user's value is taken: a malformed key is complained of.
      {R"({"analytics_key": "zz"})", config, "\"analytics_key\" should be 32 hexadecimal"},
      // The environment stays on top.
      {R"({"analytics_key": "zz"})", config + " " + goodKey, nullptr},
      {R"({"analytics_kee": "zz"})", config, "unknown setting \"analytics_kee\""},
      {R"({"ad_key": 5})", config, "/ad_key: expected a text"},
      {"{\"analytics_key\": ", config, "settings not read"},
      {"[1, 2]", config, "settings not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(file) << c.text;
    std::string err;
    ASSERT_EQ(salvo(c.env, "", &err), 0) << err;
    if (!c.said) {
      EXPECT_EQ(err, "");
      continue;
    }
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    if (std::string(c.said).find("hexadecimal") == std::string::npos) {
      EXPECT_NE(err.find(file.string()), std::string::npos) << err;
    }
    EXPECT_EQ(readFile(file), c.text) << "the user's file is never changed";
  }
}

}  // namespace
