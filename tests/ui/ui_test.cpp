// Canvas layout, UI cast order, clicks (scripted and by pointer) and rich text.
#include <gmock/gmock.h>

#include "tests/ui/ui_fixture.h"

namespace salvo {

SALVO_CLASS(ClickCounter, Component) {
  c.field("hits", &ClickCounter::hits);
  c.method("Hit", &ClickCounter::Hit);
  c.method("Other", &ClickCounter::Other);
  c.method("Begin", &ClickCounter::Begin);
  c.method("Finish", &ClickCounter::Finish);
}

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

void expectRect(const ScreenRect& r, float x, float y, float w, float h) {
  EXPECT_NEAR(r.x, x, 1e-3f);
  EXPECT_NEAR(r.y, y, 1e-3f);
  EXPECT_NEAR(r.w, w, 1e-3f);
  EXPECT_NEAR(r.h, h, 1e-3f);
}

const UiDrawItem* drawn(const std::vector<UiDrawItem>& items, const std::string& name) {
  for (const auto& it : items)
    if (it.object->name == name) return &it;
  return nullptr;
}
// The draw list is returned by value: keep it in a variable, a pointer into a temporary dangles.
const UiDrawItem* drawn(std::vector<UiDrawItem>&&, const std::string&) = delete;

// Screen 540 x 960 against a 1080 x 1920 reference: half a screen pixel per reference pixel.
TEST(UiLayout, AnchorsPivotAndScaleMapToScreenPixels) {
  UiWorld w;
  GameObject& bar = w.obj("Canvas/Bar");
  // Anchored to the top centre, pivot on its left edge.
  expectRect(w.ui->rectOf(bar), 50, 40, 440, 20);

  // The progress bar at 5 of 11 pieces keeps its left edge and shows 5/11 of its width.
  bar.transform.localScale = {5.0f / 11, 1, 1};
  expectRect(w.ui->screenRectOf(bar), 50, 40, 440.0f * 5 / 11, 20);
  std::vector<UiDrawItem> items = w.ui->drawList();
  const UiDrawItem* item = drawn(items, "Bar");
  ASSERT_NE(item, nullptr);
  EXPECT_FLOAT_EQ(item->scale.x, 5.0f / 11);
  expectRect(item->screenRect(), 50, 40, 200, 20);
  bar.transform.localScale = {12.0f / 11, 1, 1};
  EXPECT_NEAR(w.ui->screenRectOf(bar).w, 480, 1e-3f);

  // The canvas spans the whole screen whatever its aspect; height sets the scale.
  w.engine.setScreenSize({1200, 960});
  expectRect(w.ui->rectOf(w.obj("Canvas/Background")), 0, 0, 1200, 960);
  expectRect(w.ui->rectOf(w.obj("Canvas/Play")), 500, 230, 200, 100);
}

TEST(UiLayout, ShrunkPanelHidesItsSubtreeFromDrawingAndCasts) {
  UiWorld w;
  GameObject& panel = w.obj("Canvas/Panel");
  Vec2 restartCentre{370, 480};

  EXPECT_THAT(w.hitNames(restartCentre), ElementsAre("Background"));
  EXPECT_THAT(w.hitNames({270, 480}), ElementsAre("Background"));  // the point it shrank to
  auto items = w.ui->drawList();
  EXPECT_EQ(drawn(items, "Panel"), nullptr);
  EXPECT_EQ(drawn(items, "Restart"), nullptr);
  EXPECT_EQ(drawn(items, "ScoreText"), nullptr);

  panel.transform.localScale = {1, 1, 1};
  EXPECT_THAT(w.hitNames(restartCentre), ElementsAre("Restart", "Panel", "Background"));
  items = w.ui->drawList();
  ASSERT_NE(drawn(items, "ScoreText"), nullptr);
  EXPECT_FLOAT_EQ(drawn(items, "ScoreText")->fontSizePx, 25);
  EXPECT_EQ(drawn(items, "ScoreText")->text, "18");
  // The panel's group halves the alpha of everything below it.
  EXPECT_FLOAT_EQ(drawn(items, "Panel")->color.a, 0.45f);
  EXPECT_FLOAT_EQ(drawn(items, "Restart")->color.a, 0.5f);

  // Half scale: the child is half size and moves towards the panel's pivot.
  panel.transform.localScale = {0.5f, 0.5f, 1};
  expectRect(w.ui->screenRectOf(w.obj("Canvas/Panel/Restart")), 320 - 25, 480 - 12.5f, 50, 25);
  EXPECT_THAT(w.hitNames({400, 480}), ElementsAre("Background"));  // beyond the shrunk panel
  EXPECT_THAT(w.hitNames({320, 480}), ElementsAre("Restart", "Panel", "Background"));
}

TEST(UiRaycast, TopmostFirstAcrossCanvasesAndSiblings) {
  UiWorld w;
  // The overlay canvas comes first in the file but sorts above the main one.
  EXPECT_THAT(w.hitNames({270, 860}), ElementsAre("Toast", "Background"));
  // A "Settings" button over the background; the disabled image above it does not count.
  auto hits = w.ui->raycast({270, 780});
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0]->name, "Shield");
  EXPECT_EQ(hits[0]->tag, "Settings");
  EXPECT_EQ(hits[1]->tag, "Untagged");
  // A label that is not a cast target is skipped; its button is hit.
  EXPECT_THAT(w.hitNames({270, 280}), ElementsAre("Play", "Background"));
  // Inactive objects are not hit.
  w.obj("Canvas/Play").setActive(false);
  EXPECT_THAT(w.hitNames({270, 280}), ElementsAre("Background"));
  w.obj("Canvas").setActive(false);
  EXPECT_TRUE(w.hitNames({270, 280}).empty());
  EXPECT_THAT(w.hitNames({270, 860}), ElementsAre("Toast"));
}

TEST(UiClick, ScriptedClickRunsTheBoundOperation) {
  UiWorld w;
  w.click("Canvas/Play");
  EXPECT_EQ(w.counter().hits, 1);
  w.click("Canvas/Shield");  // binding without a class name: the first component with it
  EXPECT_EQ(w.counter().others, 1);
  EXPECT_TRUE(log::recent().empty());
}

TEST(UiClick, ClicksThatCannotHappenAreIgnoredWithOneLine) {
  struct Case {
    const char* path;
    const char* why;
  };
  const Case cases[] = {
      {"Canvas/Locked", "not interactable"},
      {"Canvas/Panel/Restart", "shrunk"},
      {"Canvas/Nope", "no such object"},
      {"Canvas/Background", "no button"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    UiWorld w;
    w.click(c.path);
    EXPECT_EQ(w.counter().hits, 0);
    auto lines = log::recent();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr(c.path));
    EXPECT_THAT(lines[0], HasSubstr(c.why));
  }
  UiWorld w;
  w.obj("Canvas/Play").setActive(false);
  w.click("Canvas/Play");
  EXPECT_EQ(w.counter().hits, 0);
  w.obj("Canvas/Play").setActive(true);
  w.obj("Canvas/Play").get<Button>()->interactable = false;
  w.obj("Canvas/Play").get<Button>()->click();
  EXPECT_EQ(w.counter().hits, 0);
}

TEST(UiClick, BrokenBindingsLogAndTheRestStillRun) {
  UiWorld w;
  w.click("Canvas/Broken");
  EXPECT_EQ(w.counter().hits, 1);
  auto lines = log::recent();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], HasSubstr("Missing"));
  EXPECT_THAT(lines[1], HasSubstr("Nowhere"));
  EXPECT_THAT(lines[2], HasSubstr("Image"));
}

TEST(UiClick, TemplateBindingsResolveFromTheCopysRoot) {
  UiWorld w;
  const Prefab* dialog = w.engine.loadPrefab("Prefabs/Dialog");
  ASSERT_NE(dialog, nullptr);
  GameObject* a = w.engine.instantiate(*dialog, &w.obj("Canvas"));
  GameObject* b = w.engine.instantiate(*dialog, &w.obj("Canvas"));
  ASSERT_TRUE(a && b);
  a->name = "A";
  b->name = "B";
  w.click("Canvas/B/OK");
  EXPECT_EQ(b->findChild("Handler")->get<ClickCounter>()->hits, 1);
  EXPECT_EQ(a->findChild("Handler")->get<ClickCounter>()->hits, 0);
}

TEST(UiPointer, PressAndReleaseOverTheSameButtonClicks) {
  UiWorld w;
  Vec2 play{270, 280};
  w.press(play);
  Button* button = w.obj("Canvas/Play").get<Button>();
  EXPECT_TRUE(button->pressed());
  EXPECT_EQ(w.counter().hits, 0);
  std::vector<UiDrawItem> items = w.ui->drawList();
  const UiDrawItem* item = drawn(items, "Play");
  ASSERT_NE(item, nullptr);
  EXPECT_FLOAT_EQ(item->color.r, button->pressedTint.r);
  w.release(play);
  EXPECT_FALSE(button->pressed());
  EXPECT_EQ(w.counter().hits, 1);

  // Pressed on the caption (not a cast target): the button is hit through it; released
  // elsewhere: no click.
  w.press({200, 250});
  EXPECT_TRUE(button->pressed());
  w.release({270, 600});
  EXPECT_EQ(w.counter().hits, 1);

  // Down and up in one frame is a tap.
  w.frame(pointerInput(play, true, true));
  EXPECT_EQ(w.counter().hits, 2);

  // A locked button takes no press, and is drawn with the disabled tint.
  w.press({420, 780});
  w.release({420, 780});
  EXPECT_EQ(w.counter().hits, 2);
  items = w.ui->drawList();
  item = drawn(items, "Locked");
  ASSERT_NE(item, nullptr);
  EXPECT_FLOAT_EQ(item->color.a, w.obj("Canvas/Locked").get<Button>()->disabledTint.a);
}

TEST(UiPointer, ButtonGoneBeforeReleaseIsForgotten) {
  UiWorld w;
  w.press({270, 280});
  w.engine.destroy(&w.obj("Canvas/Play"));
  w.engine.tick();
  w.release({270, 280});
  EXPECT_EQ(w.counter().hits, 0);
  EXPECT_EQ(w.ui->pressedButton(), nullptr);
}

TEST(UiTexts, ActiveTextsByPath) {
  UiWorld w;
  auto texts = activeTexts(w.engine.scene());
  // The panel is shrunk but active: its text counts.
  EXPECT_THAT(texts,
              ElementsAre(std::pair<std::string, std::string>{"Canvas/Play/Caption", "PLAY"},
                          std::pair<std::string, std::string>{"Canvas/Panel/ScoreText", "18"}));
  w.obj("Canvas/Panel").setActive(false);
  EXPECT_EQ(activeTexts(w.engine.scene()).size(), 1u);
}

TEST(UiLoad, MalformedUiAndAnimationDataNamesFileAndPath) {
  struct Case {
    int scene;
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {3, "/objects/0/children/0/components/0/onClick/0/method", "operation"},
      {4, "/objects/0/components/0/clips/0/tracks/0/keys/0/v", "3 numbers"},
      {5, "/objects/0/components/0/clips/0/tracks/0/property", "\"alpha\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    UiWorld w;
    std::string error;
    EXPECT_FALSE(w.engine.loadSceneNow(c.scene, &error));
    EXPECT_THAT(error, HasSubstr(w.engine.sceneName(c.scene) + ".json: " + c.path));
    EXPECT_THAT(error, HasSubstr(c.expected));
    EXPECT_EQ(w.engine.activeSceneIndex(), 0);
  }
}

struct RunCase {
  std::string text;
  std::string font;
};

std::vector<RunCase> runsOf(const std::string& rich) {
  std::vector<RunCase> out;
  for (const auto& r : parseRichText(rich, "Default")) out.push_back({r.text, r.font});
  return out;
}

bool operator==(const RunCase& a, const RunCase& b) {
  return a.text == b.text && a.font == b.font;
}
void PrintTo(const RunCase& r, std::ostream* os) {
  *os << "(\"" << r.text << "\", " << r.font << ")";
}

TEST(RichText, CaptionFontRuns) {
  const std::string bold = "NotoSansDisplay-Bold SDF", kk = "KremlinKommisar SDF";
  EXPECT_THAT(runsOf("<font=\"NotoSansDisplay-Bold SDF\">REACH LEVEL <font=\"KremlinKommisar "
                     "SDF\">2"),
              ElementsAre(RunCase{"REACH LEVEL ", bold}, RunCase{"2", kk}));
  EXPECT_THAT(runsOf("<font=\"NotoSansDisplay-Bold SDF\">LOSE <font=\"KremlinKommisar SDF\">30"
                     "<font=\"NotoSansDisplay-Bold SDF\"> TIMES"),
              ElementsAre(RunCase{"LOSE ", bold}, RunCase{"30", kk}, RunCase{" TIMES", bold}));
  EXPECT_THAT(runsOf("<font=KremlinKommisar SDF>19</font> left"),
              ElementsAre(RunCase{"19", kk}, RunCase{" left", "Default"}));
  EXPECT_TRUE(runsOf("").empty());
  EXPECT_TRUE(runsOf("<font=\"A\"></font>").empty());
  EXPECT_EQ(plainText("<font=\"NotoSansDisplay-Bold SDF\">USE SHIELD <font=\"KremlinKommisar "
                      "SDF\">15<font=\"NotoSansDisplay-Bold SDF\"> TIMES"),
            "USE SHIELD 15 TIMES");
}

TEST(RichText, ColourSizeBoldAndStrayBrackets) {
  auto runs = parseRichText("<color=#ff000080>x<size=50%>9</size></color><b>!</b><size=40>s", "F");
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].text, "x");
  EXPECT_TRUE(runs[0].hasColor);
  EXPECT_FLOAT_EQ(runs[0].color.r, 1);
  EXPECT_NEAR(runs[0].color.a, 128 / 255.0f, 1e-6f);
  EXPECT_FLOAT_EQ(runs[1].sizeScale, 0.5f);
  EXPECT_TRUE(runs[1].hasColor);
  EXPECT_FALSE(runs[2].hasColor);
  EXPECT_TRUE(runs[2].bold);
  EXPECT_FLOAT_EQ(runs[2].sizeScale, 1);
  EXPECT_FLOAT_EQ(runs[3].sizePx, 40);

  EXPECT_EQ(plainText("a < b and c > d"), "a < b and c > d");
  EXPECT_EQ(plainText("<wave=2>hi</wave> <3"), "hi <3");
  EXPECT_EQ(plainText("1<br>2"), "1\n2");
  // A colour that cannot be read keeps the closing tag paired.
  runs = parseRichText("<color=#f00>a</color>b", "F");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].text, "ab");
  EXPECT_FALSE(runs[0].hasColor);
}

}  // namespace
}  // namespace salvo
