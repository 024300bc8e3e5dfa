// Animators (keys, events, clip length, time scale) and particle systems in game time.
#include <gmock/gmock.h>

#include "platform/render/render.h"
#include "tests/ui/ui_fixture.h"

namespace salvo {

// Steps the engine through fixture scenes and compares poses, event counts and particles with
// values worked out from the frame count. One frame is 1/60 s of game time at time scale 1, so the
// frames run so far, times the scale, give the expected clip time. Each test builds its own
// UiWorld, which also clears the log, so counts and log lines start afresh. Lifetime ties an
// object's removal to the length of its animator's first clip.
SALVO_CLASS(Lifetime, Component) {}

// Schedules the removal once, on enable, with the clip's length as the delay in seconds. It needs
// an Animator on the same object, since the pointer is used unchecked.
void Lifetime::onEnable() {
  // The animator may come later on the object: its clip must already count as playing.
  auto clips = gameObject().get<Animator>()->currentClips();
  // With no clip playing, length stays at -1 and the object is never scheduled for removal.
  if (clips.empty()) return;
  length = clips[0]->length;
  engine().destroy(&gameObject(), length);
}

namespace {

constexpr int kScene = 1;

TEST(Animator, KeysEventsAndHoldingTheLastFrame) {
  UiWorld w(kScene);
  GameObject& popup = w.obj("Canvas/Popup");
  GameObject& label = w.obj("Canvas/Popup/Label");
  auto& counter = *popup.get<ClickCounter>();
  Animator& anim = *popup.get<Animator>();

  // The pose at 0 is in place from the enable on.
  EXPECT_FLOAT_EQ(popup.transform.localScale.x, 0);
  EXPECT_EQ(counter.begins, 0);
  w.engine.tick();
  EXPECT_EQ(counter.begins, 1);  // an event at 0 fires on the first step
  // The scale grows from 0 to 1 over half a second, so one frame gives 1/30.
  EXPECT_NEAR(popup.transform.localScale.x, (1 / 60.0f) / 0.5f, 1e-5f);

  // With the tick above this makes 15 frames, halfway through the half-second growth, hence 0.5.
  w.engine.runFrames(14);  // t = 0.25
  EXPECT_NEAR(popup.transform.localScale.y, 0.5f, 1e-4f);
  EXPECT_NEAR(label.get<Text>()->color.a, 0.75f, 1e-4f);
  EXPECT_NEAR(label.get<RectTransform>()->position.y, 25, 1e-2f);
  EXPECT_FLOAT_EQ(label.get<Text>()->color.r, 1);  // alpha leaves the colour alone

  // The totals of 29 and 31 frames straddle the half-second mark, so the check does not hang on
  // how rounding falls at frame 30 itself.
  w.engine.runFrames(14);  // t = 29/60
  EXPECT_EQ(counter.finishes, 0);
  w.engine.runFrames(2);  // t = 31/60
  EXPECT_EQ(counter.finishes, 1);

  // 151 frames are about 2.5 s, far past the 1 s clip: time stops at the end, the last pose stays
  // and no event fires twice.
  w.engine.runFrames(120);
  EXPECT_FLOAT_EQ(anim.clipTime(), 1);
  EXPECT_FLOAT_EQ(popup.transform.localScale.z, 1);
  EXPECT_FLOAT_EQ(label.get<Text>()->color.a, 0);
  EXPECT_EQ(counter.begins, 1);
  EXPECT_EQ(counter.finishes, 1);

  // Every enable starts clip 0 again.
  popup.setActive(false);
  EXPECT_TRUE(anim.currentClips().empty());
  popup.setActive(true);
  EXPECT_FLOAT_EQ(anim.clipTime(), 0);
  EXPECT_FLOAT_EQ(popup.transform.localScale.x, 0);
  w.engine.tick();
  EXPECT_EQ(counter.begins, 2);
}

TEST(Animator, CurrentClipAndItsLength) {
  UiWorld w(kScene);
  Animator& anim = *w.obj("Canvas/Popup").get<Animator>();
  auto clips = anim.currentClips();
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0]->name, "pop");
  EXPECT_FLOAT_EQ(clips[0]->length, 1);

  anim.play("idle");
  ASSERT_EQ(anim.currentClips().size(), 1u);
  EXPECT_FLOAT_EQ(anim.currentClips()[0]->length, 2);  // up to its last key

  anim.setEnabled(false);
  EXPECT_TRUE(anim.currentClips().empty());
  anim.setEnabled(true);
  // Enabling goes back to clip 0, not to the "idle" clip that was playing when it was disabled.
  EXPECT_EQ(anim.currentClips()[0]->name, "pop");
}

TEST(Animator, TextRemovedWhenItsClipHasPlayed) {
  UiWorld w(kScene);
  // Held as an ObjectRef because the object is destroyed during the test and must still be asked
  // about afterwards.
  ObjectRef floater = &w.obj("Canvas/Floater");
  EXPECT_FLOAT_EQ(floater->get<Lifetime>()->length, 0.75f);
  w.engine.runFrames(44);
  EXPECT_TRUE(alive(floater));
  // The text climbs 300 over 45 frames (0.75 s), so after 44 it is at about 293.3.
  EXPECT_NEAR(floater->get<RectTransform>()->position.y, 300 * 44 / 45.0f, 0.05f);
  // 46 frames are about 0.767 s, just past the 0.75 s delay.
  w.engine.runFrames(2);
  EXPECT_FALSE(alive(floater));
}

TEST(Animator, LoopsFireEachTurnAndColourReachesRenderers) {
  UiWorld w(kScene);
  auto& counter = *w.obj("Spinner").get<ClickCounter>();
  MeshRenderer& body = *w.obj("Cube/Body").get<MeshRenderer>();
  EXPECT_FLOAT_EQ(body.color.r, 1);
  w.engine.runFrames(30);  // half a second: one turn of the spinner
  EXPECT_EQ(counter.hits, 1);
  EXPECT_NEAR(body.color.r, 0.5f, 1e-4f);
  EXPECT_NEAR(body.color.b, 0.5f, 1e-4f);
  EXPECT_NEAR(body.color.a, 0.75f, 1e-4f);
  // 90 frames in all are 1.5 s, or three half-second turns with one hit each.
  w.engine.runFrames(60);
  EXPECT_EQ(counter.hits, 3);
  EXPECT_FLOAT_EQ(body.color.b, 1);
  // A looping clip wraps its time, so it stays below the length of one turn.
  EXPECT_LT(w.obj("Spinner").get<Animator>()->clipTime(), 0.5f);
}

TEST(Animator, MissingTargetsAndMethodsAreNamedInTheLog) {
  UiWorld w(kScene);
  GameObject* obj = w.engine.createObject("Loose");
  auto anim = std::make_unique<Animator>();
  AnimClip clip;
  clip.name = "c";
  clip.tracks.push_back({"Ghost", "scale", {{0, {2, 2, 2}}}});
  clip.events.push_back({0, "Nothing", ""});
  anim->clips.push_back(clip);
  // The clip has to be filled in first: the move hands over ownership and leaves anim null.
  obj->addComponent(std::move(anim));
  w.engine.tick();
  auto lines = log::recent();
  // One line for the track's missing target and one for the event's missing method.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], ::testing::HasSubstr("\"Ghost\""));
  EXPECT_THAT(lines[1], ::testing::HasSubstr("Nothing"));
  // A track whose target is missing must not fall back on the animator's own object, which would
  // be scaled to 2.
  EXPECT_EQ(obj->transform.localScale, (Vec3{1, 1, 1}));
}

TEST(Animator, TimeScaleZeroFreezesPoseAndEvents) {
  UiWorld w(kScene);
  GameObject& popup = w.obj("Canvas/Popup");
  w.engine.runFrames(10);
  float scale = popup.transform.localScale.x;
  float t = popup.get<Animator>()->clipTime();
  w.engine.setTimeScale(0);
  w.engine.runFrames(100);
  EXPECT_FLOAT_EQ(popup.transform.localScale.x, scale);
  EXPECT_FLOAT_EQ(popup.get<Animator>()->clipTime(), t);
  EXPECT_EQ(popup.get<ClickCounter>()->finishes, 0);
  // The floater's 0.75 s delay would have run out in these 110 frames, so delayed removal follows
  // game time too.
  EXPECT_NE(w.engine.scene().findPath("Canvas/Floater"), nullptr);
  w.engine.setTimeScale(2);
  // Ten frames at double speed advance the clip by 20/60 s.
  w.engine.runFrames(10);
  EXPECT_NEAR(popup.get<Animator>()->clipTime(), t + 20 / 60.0f, 1e-5f);
}

constexpr int kParticles = 2;

TEST(Particles, BurstFliesAndDiesWithinItsLifetime) {
  UiWorld w(kParticles);
  auto& sparks = *w.obj("Sparks").get<ParticleSystem>();
  auto& twin = *w.obj("Twin").get<ParticleSystem>();
  // The burst is already out when the scene has loaded, before any tick.
  ASSERT_EQ(sparks.particles().size(), 40u);
  for (const auto& p : sparks.particles()) {
    EXPECT_EQ(p.pos, (Vec3{1, 2, 3}));
    EXPECT_LE(p.life, 1.0f);
    EXPECT_GT(p.vel.length(), 0);
  }
  w.engine.runFrames(20);
  float moved = 0;
  for (const auto& p : sparks.particles()) moved += (p.pos - Vec3{1, 2, 3}).length();
  // An average, as single particles may be slow; they need only have travelled more than 0.5 on
  // the whole.
  EXPECT_GT(moved / sparks.particles().size(), 0.5f);
  // Same settings, same seed: the same particles.
  ASSERT_EQ(twin.particles().size(), sparks.particles().size());
  EXPECT_EQ(twin.particles()[7].pos, sparks.particles()[7].pos);

  // Time scale 0 holds them.
  w.engine.setTimeScale(0);
  Vec3 before = sparks.particles()[0].pos;
  w.engine.runFrames(200);
  EXPECT_EQ(sparks.particles()[0].pos, before);
  w.engine.setTimeScale(1);

  // The 200 frozen frames add nothing: 20 + 41 = 61 frames, just over the longest life of 1 s.
  w.engine.runFrames(41);  // 61 frames of game time: past the lifetime
  EXPECT_TRUE(sparks.particles().empty());
  EXPECT_FALSE(sparks.isPlaying());
}

TEST(Particles, ACopyBurstsAtItsOwnPlace) {
  UiWorld w(kParticles);
  w.engine.runFrames(5);
  GameObject* copy = w.engine.instantiate(w.obj("Sparks"), {0, 10, 0}, Quat{});
  ASSERT_NE(copy, nullptr);
  auto& ps = *copy->get<ParticleSystem>();
  ASSERT_EQ(ps.particles().size(), 40u);
  // The copy bursts where it was placed, not at the source's (1, 2, 3), and has done so by the
  // time instantiate returns.
  for (const auto& p : ps.particles()) EXPECT_EQ(p.pos, (Vec3{0, 10, 0}));
}

TEST(Particles, StreamEmitsAtItsRateForItsDurationThenStops) {
  UiWorld w(kParticles);
  auto& stream = *w.obj("Stream").get<ParticleSystem>();
  EXPECT_FALSE(stream.isPlaying());
  ASSERT_TRUE(stream.classInfo().call(stream, "Play"));  // as an event or delayed call would
  EXPECT_TRUE(stream.particles().empty());
  w.engine.runFrames(20);  // a third of a second at 30 per second
  EXPECT_NEAR(static_cast<int>(stream.particles().size()), 10, 1);
  w.engine.runFrames(40);  // one second in; particles live 0.3 to 0.5 s
  EXPECT_FALSE(stream.isEmitting());
  // At 30 per second, lives of 0.3 to 0.5 s leave between 9 and 15 particles alive.
  EXPECT_GE(stream.particles().size(), 9u);
  EXPECT_LE(stream.particles().size(), 15u);
  // 31 frames are about 0.517 s, longer than the longest life of 0.5 s.
  w.engine.runFrames(31);
  EXPECT_TRUE(stream.particles().empty());

  // stop() ends emission at once; the living finish their lives.
  stream.play();
  w.engine.runFrames(10);
  size_t alive = stream.particles().size();
  EXPECT_GT(alive, 0u);
  stream.stop();
  w.engine.runFrames(10);
  EXPECT_LE(stream.particles().size(), alive);
  // 40 frames since the stop are about 0.667 s, so even the last particle emitted is gone.
  w.engine.runFrames(30);
  EXPECT_TRUE(stream.particles().empty());
}

}  // namespace
}  // namespace salvo
