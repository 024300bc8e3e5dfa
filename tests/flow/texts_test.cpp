// Floating texts: made from their templates under the canvas, at the template's place, gone
// when their clip has played.
#include "flow_support.h"
#include "platform/render/render.h"
#include "targets/pop_up_text.h"
#include "targets/text_controller.h"

namespace salvo::flowtest {
namespace {

GameObject* lastChild(GameObject& parent) {
  return parent.children().empty() ? nullptr : parent.children().back();
}

TEST_F(FlowTest, TextsFromRingAndCubeShowInTheSamePlaceAndVanishAfterTheirClip) {
  openLevel(0);
  TextController::Initialize(engine());
  GameObject& canvas = obj("Canvas");
  auto* ui = engine().system<UiSystem>();
  GameObject* ring = engine().find("CatchRing");
  Transform& ringPlace = ring ? ring->transform : obj("Plane").transform;

  TextController::CreateFloatigText("+4", cube().transform());
  ObjectRef fromCube = lastChild(canvas);
  ScreenRect first = ui->rectOf(*fromCube);
  host().runFrames(20);
  TextController::CreateFloatigText("+12", ringPlace);
  ObjectRef fromRing = lastChild(canvas);
  ASSERT_NE(fromCube, fromRing);
  for (const ObjectRef& t : {fromCube, fromRing}) {
    EXPECT_EQ(t->name, "PopUpParent3(Clone)");
    EXPECT_EQ(t->parent(), &canvas);
  }
  EXPECT_EQ(fromCube->get<Text>()->text, "+4");
  EXPECT_EQ(fromRing->get<Text>()->text, "+12");
  // The second one, made while the first still shows, stands in the same column below it.
  ScreenRect a = ui->rectOf(*fromRing);
  EXPECT_FLOAT_EQ(a.x, first.x);
  EXPECT_GE(a.y, first.y + first.h);
  const auto* clip = fromRing->get<PopUpText>()->animator->currentClips().front();
  const long life = static_cast<long>(clip->length * 60);
  host().runFrames(life - 20 + 2);
  EXPECT_FALSE(alive(fromCube));
  EXPECT_TRUE(alive(fromRing)) << "it lives its own clip length";
  host().runFrames(20);
  EXPECT_FALSE(alive(fromRing));

  // Alone on the canvas, a text starts at the template's place, whoever asked for it.
  TextController::CreateFloatigText1(ringPlace);
  ObjectRef combo = lastChild(canvas);
  TextController::CreateFloatigText2("x4", cube().transform());
  ObjectRef x = lastChild(canvas);
  EXPECT_EQ(combo->name, "ComboTextParent(Clone)");
  EXPECT_EQ(x->name, "XTextParent(Clone)");
  EXPECT_EQ(x->get<TextLabel>()->text, "x4");
  ScreenRect b = ui->rectOf(*combo), c = ui->rectOf(*x);
  EXPECT_FLOAT_EQ(b.x + b.w / 2, first.x + first.w / 2);
  EXPECT_FLOAT_EQ(b.y + b.h / 2, first.y + first.h / 2);
  EXPECT_FLOAT_EQ(c.x + c.w / 2, first.x + first.w / 2);
  EXPECT_GE(c.y, b.y + b.h) << "the multiplier under the combo text";
  host().runFrames(70);
  EXPECT_FALSE(alive(combo));
  EXPECT_FALSE(alive(x));
}

TEST_F(FlowTest, TextsGoToTheCanvasOfTheOpenLevel) {
  openLevel(0);
  TextController::Initialize(engine());
  ObjectRef before = TextController::canvas;
  ASSERT_TRUE(before);
  EXPECT_EQ(dumpSharedFlags()["TextController.canvas"], "Canvas");
  ASSERT_TRUE(engine().loadSceneNow(9));
  // The flag still holds the old level's canvas: it reads gone, whatever now stands in its memory.
  EXPECT_FALSE(TextController::canvas);
  EXPECT_TRUE(dumpSharedFlags()["TextController.canvas"].is_null());
  TextController::Initialize(engine());  // the next piece's start
  EXPECT_TRUE(TextController::canvas);
  EXPECT_NE(TextController::canvas, before);
  TextController::CreateFloatigText("+10", cube().transform());
  EXPECT_EQ(lastChild(obj("Canvas"))->name, "PopUpParent3(Clone)");
}

}  // namespace
}  // namespace salvo::flowtest
