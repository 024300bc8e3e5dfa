// Start-up of the outside services at every level load, and the start-screen texts.
#include "flow/game.h"
#include "flow_support.h"

namespace salvo::flowtest {
namespace {

TEST_F(FlowTest, ServicesStartAtEveryLevelLoad) {
  boot();  // two loads: the first scene and the boot step's reload
  openScene(5);

  // Social: initialised once, then only asked to activate the app.
  EXPECT_EQ(host().social().calls,
            (std::vector<std::string>{"init", "activateApp", "activateApp", "activateApp"}));
  const auto& games = host().games();
  ASSERT_EQ(games.calls.size(), 9u);
  for (size_t i = 0; i < 9; i += 3) {
    EXPECT_EQ(games.calls[i], "initializeInstance");
    EXPECT_EQ(games.calls[i + 1], "debugLog:on");
    EXPECT_EQ(games.calls[i + 2], "activate");
  }
  EXPECT_TRUE(games.config.savedGames);
  EXPECT_TRUE(games.config.requestEmail);
  EXPECT_TRUE(games.config.requestServerAuthCode);
  EXPECT_FALSE(games.config.forceRefresh);
  EXPECT_TRUE(games.config.requestIdToken);
  EXPECT_FALSE(games.config.hidePopups);
  EXPECT_TRUE(games.config.accountName.empty());
  EXPECT_TRUE(games.config.scopes.empty());

  auto* rec = dynamic_cast<RecordingAnalytics*>(&host().analytics());
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->initCalls, 3);
  EXPECT_TRUE(rec->logging);
  EXPECT_TRUE(rec->tracking);
  EXPECT_EQ(rec->appKey, engine().services().settings.get("analytics_key"));
  EXPECT_EQ(rec->appKey.size(), 32u);

  EXPECT_EQ(label("Canvas/StartText"), "TAP TO START");
  EXPECT_EQ(label("Canvas/NextLevelButton/NextLevelText"), "CONTINUE");
}

// The canvas template already carries both wordings: blank them, so only Game's start can
// bring them back.
TEST_F(FlowTest, LevelStartWritesTheStartScreenTexts) {
  openLevel(6);
  obj("Canvas/StartText").get<TextLabel>()->text.clear();
  obj("Canvas/NextLevelButton/NextLevelText").get<TextLabel>()->text.clear();
  obj("Canvas").get<Game>()->onStart();
  EXPECT_EQ(label("Canvas/StartText"), "TAP TO START");
  EXPECT_EQ(label("Canvas/NextLevelButton/NextLevelText"), "CONTINUE");
}

// The game plays on; the diagnostic line is all that shows, once per load that tried.
TEST_F(FlowTest, SocialSdkThatFailsToStartOnlyLeavesALogLine) {
  HostOptions o;
  o.socialFailsInit = true;
  start(o);
  log::clearRecent();
  ASSERT_TRUE(host().boot());
  EXPECT_EQ(log::recent(), std::vector<std::string>{"social SDK failed to initialise"});
  host().runFrames(1);  // the boot step's reload tries again
  host().runFrames(300);
  EXPECT_EQ(log::recent(), std::vector<std::string>(2, "social SDK failed to initialise"));
  EXPECT_EQ(engine().activeSceneIndex(), 0);
  EXPECT_EQ(label("Canvas/StartText"), "TAP TO START");
  EXPECT_FLOAT_EQ(engine().timeScale(), 1);
  EXPECT_EQ(host().social().calls, (std::vector<std::string>{"init", "init"}));
}

TEST_F(FlowTest, HiddenGameIsFrozenUntilShownAgain) {
  boot();
  host().runFrames(10);
  host().social().simulateHide(false);
  EXPECT_FLOAT_EQ(engine().timeScale(), 0);
  double frozen = engine().time();
  host().runFrames(60);
  EXPECT_DOUBLE_EQ(engine().time(), frozen);

  host().social().simulateHide(true);
  EXPECT_FLOAT_EQ(engine().timeScale(), 1);
  host().runFrames(60);
  EXPECT_NEAR(engine().time() - frozen, 1.0, 1e-6);

  // The callback outlives the scene that registered it.
  openScene(7);
  host().social().simulateHide(false);
  EXPECT_FLOAT_EQ(engine().timeScale(), 0);
  host().social().simulateHide(true);
  EXPECT_FLOAT_EQ(engine().timeScale(), 1);
}

TEST_F(FlowTest, BadAnalyticsKeyIsNamedWithoutShowingIt) {
  ::setenv("SALVO_SETTING_ANALYTICS_KEY", "not-a-key-0123", 1);
  start();
  ::unsetenv("SALVO_SETTING_ANALYTICS_KEY");
  log::clearRecent();
  ASSERT_TRUE(host().boot());
  host().runFrames(2);
  std::vector<std::string> about;
  for (const auto& l : log::recent())
    if (l.find("analytics_key") != std::string::npos) about.push_back(l);
  ASSERT_EQ(about.size(), 1u) << "said once per process";
  for (const auto& l : about) EXPECT_EQ(l.find("not-a-key-0123"), std::string::npos);
  EXPECT_EQ(engine().activeSceneIndex(), 0);
}

}  // namespace
}  // namespace salvo::flowtest
