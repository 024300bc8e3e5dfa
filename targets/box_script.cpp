#include "targets/box_script.h"

#include "flow/pref_keys.h"
#include "platform/analytics/analytics.h"
#include "platform/core/config_check.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"
#include "extras/sound.h"

namespace salvo {

SALVO_CLASS(BoxScript, Component) {
  c.field("cubesSize", &BoxScript::cubesSize);
  c.field("cubesInRow", &BoxScript::cubesInRow);
  c.field("explosionForce", &BoxScript::explosionForce);
  c.field("explosionRadius", &BoxScript::explosionRadius);
  c.field("explosionUpward", &BoxScript::explosionUpward);
  // onTriggerEnter schedules Ch by this string, so the two spellings must stay the same.
  c.method("Ch", &BoxScript::Ch);
  c.method("Explode", &BoxScript::Explode);
}

namespace {
// Gives null when the parent, the child or its label is missing; the callers test for that before
// they use the result.
TextLabel* labelOf(const ObjectRef& parent, const char* child) {
  GameObject* o = parent ? parent->findChild(child) : nullptr;
  return o ? o->get<TextLabel>() : nullptr;
}
// std::stoi throws on text without a leading number and on a value too large for int; both count
// as a score of 0 here.
int parseInt(const std::string& s) {
  try {
    return std::stoi(s);
  } catch (const std::exception&) {
    return 0;
  }
}
}  // namespace

void BoxScript::checkConfiguration(ConfigCheck& check) const {
  check.needPath("Canvas/Panel/ScoreResult");
  check.needPath("Canvas/Panel/ScoreRecord");
  check.needPath("Canvas/ScoreTextFinal");
}

void BoxScript::onStart() {
  activelevel = engine().activeSceneIndex();
  go = engine().findWithTag("plane");
  if (go)
    if (auto* mc = go->get<MeshCollider>()) mc->setEnabled(false);
  // With cubesSize 0.2 and 5 spheres per row this is 1.0, and CreatePiece then scales each sphere
  // by 0.2 - 1.0 = -0.8.
  cubesPivotDistance = cubesSize * static_cast<float>(cubesInRow);
  float d = cubesPivotDistance;
  cubesPivot = {d, d, d};
  cubesS = {cubesSize, cubesSize, cubesSize};
  gameOverParent = engine().find("Canvas");
  // Looked up only while ButtonShieldFlags::f is off; otherwise shield stays null, which Ch allows
  // for.
  if (!ButtonShieldFlags::f && gameOverParent) shield = gameOverParent->findChild("Shield");
  scoreText = labelOf(gameOverParent, "ScoreTextFinal");
  gameOver = gameOverParent ? gameOverParent->findChild("Panel") : nullptr;
  scoreResult = labelOf(gameOver, "ScoreResult");
  scoreRecord = labelOf(gameOver, "ScoreRecord");
  // While p is 1 the panel is hidden by a zero scale instead of being deactivated; Ch undoes this
  // by restoring the scale to 1.
  if (p == 1 && gameOver) gameOver->transform.localScale = {0, 0, 0};
}

void BoxScript::onTriggerEnter(Collider& other) {
  if (!Test1Flags::checkball1) return;
  // Whatever enters while a copy is on its way fails the attempt.
  engine().services().analytics->send(
      "LEVELFAILED", AnalyticsProps()
                         .add("level_number", activelevel + 1)
                         .add("attempt_number", GameFlags::attemptnumber)
                         .add("shield", ButtonShieldFlags::shieldusedcount)
                         .add("ad_watch_recover", ButtonShieldFlags::addwatchrecovercount)
                         .add("ring", ScoreBarFlags::hit1 + 1));
  // The stored count of failures stops rising at 30.
  if (CannonButtonBlockFlags::donate < 30) {
    CannonButtonBlockFlags::donate += 1;
    PrefsStore* prefs = engine().services().prefs;
    prefs->setInt(prefkeys::kLevelFailed, CannonButtonBlockFlags::donate);
    prefs->save();
  }
  engine().destroy(&other.gameObject());
  // Cleared at once, so a second object entering before Ch runs does not report the same failure
  // again.
  Test1Flags::checkball1 = false;
  engine().invoke(*this, "Ch", 0.01f);
  go = engine().findWithTag("plane");
  if (go)
    if (auto* mc = go->get<MeshCollider>()) mc->setEnabled(true);
}

void BoxScript::Ch() {
  std::string running = scoreText ? scoreText->text : "";
  if (scoreResult) scoreResult->text = running;
  scoresult = running;
  int S = parseInt(scoresult);
  PrefsStore* prefs = engine().services().prefs;
  int R = prefs->getInt(prefkeys::kRecord, 0);
  // A tie takes this branch too. With a record of 40, a score of 55 is stored and " 55" is
  // appended to the label's wording; a score of 30 leaves the record alone and " 40" is appended
  // below.
  if (S >= R) {
    prefs->setInt(prefkeys::kRecord, S);
    prefs->save();
    if (scoreRecord) scoreRecord->text += " " + scoresult;
  }
  // Read again after the possible write: when the score was just stored the two are equal, so the
  // label gets only one number.
  int stored = prefs->getInt(prefkeys::kRecord, 0);
  if (S < stored) {
    record = stored;
    if (scoreRecord) scoreRecord->text += " " + std::to_string(record);
  }
  // p is tested for 0 before the next block resets it, so a single call reveals the panel by one
  // way only: activation, or scale.
  if (p == 0 && gameOver) gameOver->setActive(true);
  if (p == 1) {
    if (gameOver) gameOver->transform.localScale = {1, 1, 1};
    p = 0;
  }
  if (scoreText) scoreText->gameObject().setActive(false);
  if (!ButtonShieldFlags::f) {
    fsh = false;
    if (shield) shield->setActive(false);
  }
  if (gameOverParent)
    if (GameObject* pop = gameOverParent->findChild("PopUpParent3(Clone)")) {
      Pop = pop;
      Pop->setActive(false);
    }
  Explode();
}

void BoxScript::Explode() {
  gameObject().setActive(false);
  actionsound::play(engine(), actionsound::kBurst);
  // The count grows with the cube of cubesInRow: 5 gives 125 spheres, 0 gives none.
  for (int x = 0; x < cubesInRow; ++x)
    for (int y = 0; y < cubesInRow; ++y)
      for (int z = 0; z < cubesInRow; ++z) CreatePiece(x, y, z);

  Vec3 centre = transform().position();
  std::vector<Collider*> found;
  if (auto* physics = engine().system<PhysicsWorld>())
    found = physics->overlapSphere(centre, explosionRadius);
  // The spheres are created before the overlap query so that the push can reach them; colliders
  // without a rigid body are counted but not moved.
  for (Collider* col : found) {
    if (auto* body = col->gameObject().get<Rigidbody>())
      body->addExplosionForce(explosionForce, centre, explosionRadius, explosionUpward);
    k += 1;
  }
  if (k == static_cast<int>(found.size())) {
    engine().setTimeScale(1.5f);
    for (GameObject* cube : engine().findAllWithTag("cube")) engine().destroy(cube, 2.5f);
  }
}

void BoxScript::CreatePiece(int x, int y, int z) {
  GameObject* piece = engine().createSphere();
  if (!piece) return;
  piece->tag = "cube";
  Vec3 origin = transform().position();
  // The grid starts at the cannon's position and extends along the positive axes: with step 0.2,
  // piece (2, 0, 1) lies 0.4 along x and 0.2 along z.
  piece->transform.setPosition(origin + Vec3{cubesSize * static_cast<float>(x),
                                             cubesSize * static_cast<float>(y),
                                             cubesSize * static_cast<float>(z)});
  // Kept as computed: negative for more than one sphere per row, which draws mirrored and
  // collides with the absolute size.
  piece->transform.localScale = cubesS - cubesPivot;
  // The colour follows the cannon's object name, so renaming a cannon template changes the match;
  // an unlisted name leaves the sphere's colour as created.
  const std::string& me = gameObject().name;
  const Color* colour = nullptr;
  if (me == "Cannon(Clone)")
    colour = &cubescolor;
  else if (me == "cannon1(Clone)")
    colour = &cubescolor1;
  else if (me == "cannon3(Clone)")
    colour = &cubescolor2;
  else if (me == "cannon4(Clone)")
    colour = &cubescolor3;
  else if (me == "cannon5(Clone)")
    colour = &cubescolor4;
  if (colour)
    if (auto* r = piece->get<MeshRenderer>()) r->setColor(*colour);
  Rigidbody* body = piece->add<Rigidbody>();
  body->setMass(cubesSize);
  body->setAngularDrag(0);
}

}  // namespace salvo
