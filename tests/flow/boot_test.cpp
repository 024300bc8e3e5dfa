// The boot step and the level header.
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

#include "flow_support.h"

// POSIX leaves this declaration to the program. It is passed on below so that the spawned game
// inherits the test's environment.
extern char** environ;

namespace salvo::flowtest {
namespace {

namespace fs = std::filesystem;

TEST_F(FlowTest, FirstRunStoresLevelZeroAndReloadsItOnce) {
  start();
  ASSERT_TRUE(host().boot());
  const Scene* first = &engine().scene();
  EXPECT_EQ(pref("Last_Level"), 0);
  // Booting only asks for the reload; the scene is swapped in the next tick, so the first scene is
  // still current here.
  EXPECT_TRUE(engine().sceneRequested());

  engine().tick();
  const Scene* second = &engine().scene();
  EXPECT_NE(second, first);
  EXPECT_EQ(engine().activeSceneIndex(), 0);
  // This flag outlives the scene and keeps the boot step from running again in the reloaded one,
  // which would otherwise reload without end.
  EXPECT_TRUE(CubeScript::loaded);

  host().runFrames(120);
  EXPECT_EQ(&engine().scene(), second) << "the boot step ran again";
  // Game started the services once per load: twice.
  EXPECT_EQ(host().games().calls.size(), 6u);
  EXPECT_EQ(label("Canvas/CurrentLevel"), "1");
  EXPECT_EQ(label("Canvas/NextLevel"), "2");
  // The helper's answer for a key that is not stored. The 101 checked next therefore exists in
  // memory only.
  EXPECT_EQ(pref("checklevel"), -12345) << "read with its default, not written";
  EXPECT_EQ(CubeScript::checklevel, 101);
}

struct HeaderCase {
  int index;
  const char* current;
  const char* next;
};

TEST_F(FlowTest, HeaderShowsTheLevelNumberAndTheNextOne) {
  // Labels count from one and indices from zero, so index 98 reads 99 and 100. Index 99 is the
  // last level, and its next one wraps round to 1.
  for (HeaderCase c : {HeaderCase{0, "1", "2"}, HeaderCase{1, "2", "3"},
                       HeaderCase{98, "99", "100"}, HeaderCase{99, "100", "1"}}) {
    SCOPED_TRACE("level index " + std::to_string(c.index));
    openLevel(c.index);
    EXPECT_EQ(label("Canvas/CurrentLevel"), c.current);
    EXPECT_EQ(label("Canvas/NextLevel"), c.next);
    EXPECT_EQ(cube().activelevel, c.index);
    // The preference keeps the zero-based index, not the number shown in the header.
    EXPECT_EQ(pref("Last_Level"), c.index);
    // Level start: button hidden, flash and crystal hidden, pedestal collider off.
    EXPECT_FALSE(obj("Canvas/NextLevelButton").activeSelf());
    EXPECT_FALSE(obj("Finish/CubeIlusion").activeSelf());
    EXPECT_FALSE(obj("Finish/Cryst").activeSelf());
    EXPECT_FALSE(obj("Plane/Cylinder").get<MeshCollider>()->enabled());
    EXPECT_FALSE(cube().animator1->enabled());
  }
}

TEST_F(FlowTest, StoredLevelOutsideTheBuildListLeavesTheGameOnLevelOne) {
  start();
  // Stored before booting, because the boot step reads it to choose the scene to load.
  host().prefs().setInt("Last_Level", 250);
  host().prefs().save();
  ASSERT_TRUE(host().boot());
  host().runFrames(2);
  EXPECT_EQ(engine().activeSceneIndex(), 0);
  EXPECT_EQ(label("Canvas/CurrentLevel"), "1");
  bool named = false;
  // Looks for the number alone, so the message may be reworded as long as it names the rejected
  // level.
  for (const auto& l : log::recent()) named = named || l.find("250") != std::string::npos;
  EXPECT_TRUE(named) << "the ignored request is in the log";
}

// Android clears the files directly inside <data>/al at the first boot of a process.
TEST_F(FlowTest, AndroidBootClearsTheAlDirectoryFilesOnly) {
  for (Platform p : {Platform::kAndroid, Platform::kDesktop}) {
    SCOPED_TRACE(platformName(p));
    HostOptions o;
    o.platform = p;
    start(o);
    // The path is known once the host has started, and the files must be in place before the boot
    // that clears them.
    fs::path al = host().device().persistentDataPath() + "/al";
    fs::create_directories(al / "keep");
    std::ofstream(al / "a.txt") << "x";
    std::ofstream(al / "b.bin") << "y";
    std::ofstream(al / "keep" / "inner.txt") << "z";
    ASSERT_TRUE(host().boot());
    host().runFrames(2);
    bool android = p == Platform::kAndroid;
    EXPECT_EQ(fs::exists(al / "a.txt"), !android);
    EXPECT_EQ(fs::exists(al / "b.bin"), !android);
    // The clean-up does not descend: a subfolder keeps its contents, and the folder itself stays
    // on both platforms.
    EXPECT_TRUE(fs::exists(al / "keep" / "inner.txt"));
    EXPECT_TRUE(fs::is_directory(al));
    // Later loads in the same process leave new files alone.
    std::ofstream(al / "c.txt") << "w";
    // Another scene load with the loaded flag already set, so the clean-up must not run a second
    // time.
    openScene(3);
    EXPECT_TRUE(fs::exists(al / "c.txt"));
    // Leaves nothing behind that the next platform's pass could meet.
    fs::remove_all(al);
  }
}

// The clean-up never goes through a link: an "al" that is a link to another folder is left
// alone, and a link inside "al" goes without what it points at.
TEST_F(FlowTest, AndroidBootFollowsNoLinksOutOfTheAlDirectory) {
  start();
  fs::path data = host().device().persistentDataPath();
  fs::path elsewhere = dir_.path() + "/elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "precious.txt") << "x";
  // The link stands exactly where the real folder would be, so listing it without a check would
  // reach the files in the other folder.
  fs::create_directory_symlink(elsewhere, data / "al");
  ASSERT_TRUE(host().boot());
  host().runFrames(2);
  EXPECT_TRUE(fs::exists(elsewhere / "precious.txt")) << "the folder behind the link is kept";
  EXPECT_TRUE(fs::is_symlink(data / "al"));
  bool said = false;
  for (const auto& l : log::recent()) said = said || l.find("link") != std::string::npos;
  EXPECT_TRUE(said) << "one log line says why nothing was cleared";

  // Removing a symbolic link deletes the link and not its target, so the other folder is still
  // there for the second half.
  fs::remove(data / "al");
  fs::create_directories(data / "al");
  fs::create_symlink(elsewhere / "precious.txt", data / "al" / "pointer");
  fs::create_directory_symlink(elsewhere, data / "al" / "dirlink");
  // The clean-up runs once per process, so the flag has to be lowered for this load to repeat it.
  CubeScriptFlags::loaded = false;  // a fresh process
  ASSERT_TRUE(engine().loadSceneNow(1));
  // Asks about the link itself. A plain exists would follow it, and would also report a link left
  // dangling as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "al" / "pointer")));
  // Guards both links at once: the file link points straight at this file and the directory link
  // at its folder.
  EXPECT_TRUE(fs::exists(elsewhere / "precious.txt"));
}

// The game binary, headless on an empty data directory.
TEST_F(FlowTest, HeadlessRunLandsOnLevelOneWithTheStartScreen) {
  std::string data = dir_.path() + "/headless";
  std::string state = dir_.path() + "/state.json";
  std::vector<std::string> args = {SALVO_BINARY, "--headless", "--data-dir", data,
                                   "--frames",   "30",         "--state",    state};
  // These pointers lead into the strings of args, which must stay unchanged until the spawn. The
  // list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Returns an error number directly, with 0 for success, and takes the path as given without
  // searching PATH.
  ASSERT_EQ(posix_spawn(&pid, SALVO_BINARY, nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  // Waits for the game to end, so the state file is complete before it is read.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit status means something only after a normal exit, so a run killed by a signal stops
  // here.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  std::ifstream in(state);
  // Parsing throws on a missing or cut-off file, which fails the test.
  nlohmann::json st = nlohmann::json::parse(in);
  EXPECT_EQ(st["scene"]["index"], 0);
  EXPECT_EQ(st["labels"]["Canvas/CurrentLevel"], "1");
  EXPECT_EQ(st["labels"]["Canvas/NextLevel"], "2");
  EXPECT_EQ(st["labels"]["Canvas/StartText"], "TAP TO START");
  // Level zero was stored by the run itself, as the data directory started out empty.
  EXPECT_EQ(st["prefs"]["Last_Level"], 0);
  EXPECT_EQ(st["prefs"]["Mute"], 0);
  EXPECT_EQ(st["prefs"]["Vibr"], 0);
}

}  // namespace
}  // namespace salvo::flowtest
