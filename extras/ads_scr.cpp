#include "extras/ads_scr.h"

#include <cctype>

#include "flow/pref_keys.h"
#include "platform/ads/ads.h"
#include "platform/analytics/analytics.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/ui.h"

namespace salvo {

SALVO_CLASS(AdsScr, Component) {
  c.method("RewardedVideoAdOpenedEvent", &AdsScr::RewardedVideoAdOpenedEvent);
  c.method("RewardedVideoAdEndedEvent", &AdsScr::RewardedVideoAdEndedEvent);
  c.method("RewardedVideoAdClosedEvent", &AdsScr::RewardedVideoAdClosedEvent);
}

namespace {

bool isAdKey(const std::string& key) {
  if (key.size() != 8) return false;
  for (char ch : key)
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
  return true;
}

// One answer for the whole process: it outlives any scene, so it reaches the service only.
void advertisingIdReceived(AdService* ads, const std::string& id, bool /*trackingEnabled*/,
                           const std::string& /*error*/) {
  if (ads) ads->setUserId(id);
}

bool onPhone(Engine& e) {
  DeviceServices* dev = e.services().device;
  return dev && dev->platform() == Platform::kAndroid;
}

}  // namespace

AdService* AdsScr::ads() const {
  return engine().services().ads;
}

void AdsScr::onLoad() {
  Engine& e = engine();
  AdService* service = ads();
  if (!service) return;
  std::string key = e.services().settings.get("ad_key");
  static bool warned = false;
  if (!isAdKey(key) && !warned) {
    // The key itself stays out of the log.
    log::line("settings.json: \"ad_key\" should be 8 hexadecimal characters (found " +
              std::to_string(key.size()) + " characters)");
    warned = true;
  }
  service->init(key);
  service->setConsent(true);
  if (DeviceServices* dev = e.services().device)
    dev->requestAdvertisingId(
        [service](const std::string& id, bool tracking, const std::string& error) {
          advertisingIdReceived(service, id, tracking, error);
        });
}

void AdsScr::onStart() {
  Engine& e = engine();
  activelevel = e.activeSceneIndex();
  gameOverParent = e.find("Canvas");
  auto child = [](const ObjectRef& o, const char* name) {
    return o ? o->findChild(name) : nullptr;
  };
  gameOver = child(gameOverParent, "Panel");
  shield = child(gameOverParent, "Shield");
  shieldnumber = child(shield, "ShieldNumber");
  GameObject* score = child(gameOverParent, "ScoreTextFinal");
  scoreText = score ? score->get<TextLabel>() : nullptr;
  GameObject* label = child(shieldnumber, "ShieldNumberText");
  shieldnumbertext = label ? label->get<TextLabel>() : nullptr;

  if (shield) shield->setActive(false);
  // Before the first failure the cannon keeps the panel shrunk instead.
  if (BoxScriptFlags::p == 0 && gameOver) gameOver->setActive(false);

  PrefsStore* prefs = e.services().prefs;
  nshield = prefs ? prefs->getInt(prefkeys::kNShield, 0) : 0;
  if (shieldnumbertext) shieldnumbertext->text = std::to_string(nshield);

  if (AdService* service = ads()) {
    if (handlers_) service->removeHandlers(handlers_);
    RewardedVideoHandlers h;
    h.opened = [this] { RewardedVideoAdOpenedEvent(); };
    h.clicked = [this](const std::string& p) { RewardedVideoAdClickedEvent(p); };
    h.rewarded = [this](const std::string& p) { RewardedVideoAdRewardedEvent(p); };
    h.ended = [this] { RewardedVideoAdEndedEvent(); };
    h.closed = [this] { RewardedVideoAdClosedEvent(); };
    h.networkMessage = [this](const std::string& m) { onAdNetworkEventReceived(m); };
    handlers_ = service->addHandlers(std::move(h));
  }
}

void AdsScr::onDestroy() {
  if (handlers_)
    if (AdService* service = ads()) service->removeHandlers(handlers_);
  handlers_ = 0;
}

bool AdsScr::videoAvailable() {
  AdService* service = ads();
  return service && service->isRewardedVideoAvailable();
}

void AdsScr::offerShield(bool onlyWhenHidden) {
  if (!alive(shield)) return;
  if (!onlyWhenHidden || (!shield->activeSelf() && !ballcheck)) shield->setActive(true);
  if (alive(shieldnumber)) shieldnumber->setActive(true);
}

void AdsScr::update() {
  if (!onPhone(engine())) return;
  const int L = activelevel, C = CubeScriptFlags::checklevel;
  const bool offerable = !ButtonShieldFlags::f && BoxScriptFlags::fsh && m;
  // Each row asks for a video only once the conditions before it hold.
  if (offerable && C < L && videoAvailable() && !ballcheck) offerShield(false);
  if (offerable && L == 0 && C != 0 && videoAvailable() && !ballcheck) offerShield(false);
  if (nshield > 0 && BoxScriptFlags::fsh && C < L) offerShield(true);
  if (nshield > 0 && BoxScriptFlags::fsh && C == 100) offerShield(true);
}

void AdsScr::onPauseChange(bool paused) {
  if (AdService* service = ads()) service->onApplicationPause(paused);
}

void AdsScr::logDisplayed() {
  if (AnalyticsService* a = engine().services().analytics)
    a->send("ADDISPALAYED",
            AnalyticsProps().add("level_number", activelevel + 1).add("content_type", "rewarded"));
}

void AdsScr::RewardedVideoAdOpenedEvent() {
  if (!rewflag) return;
  t = true;
  logDisplayed();
  rewflag = false;
}

void AdsScr::RewardedVideoAdClickedEvent(const std::string& /*placement*/) {
  if (AnalyticsService* a = engine().services().analytics) a->send("REWARDEDCLICKED");
}

void AdsScr::RewardedVideoAdRewardedEvent(const std::string& /*placement*/) {
  t = false;
}

void AdsScr::RewardedVideoAdEndedEvent() {}

void AdsScr::RewardedVideoAdClosedEvent() {
  rewflag = true;
  closeProcedure();
}

void AdsScr::closeProcedure() {
  const bool F = ButtonShieldFlags::f;
  if (F && !t) {
    // The shield video paid: the next shots are shielded.
    k = false;
    m = false;
    ballcheck = true;
  } else if (F && t) {
    // The shield video closed early: no shield, the offer may come back at once.
    k = false;
    m = true;
    ButtonShieldFlags::f = false;
  } else if (!F && k) {
    Engine& e = engine();
    // The request comes first; the writes below are in place before the level reopens.
    e.requestScene(activelevel);
    e.setTimeScale(1);
    auto clearCombo = [] {
      Test1Flags::check4 = false;
      Test1Flags::checkball1 = false;
      GreenFlags::check6 = false;
      GreenFlags::check3 = 0;
      GreenFlags::combo = 0;
    };
    if (t) {
      // The revive video closed early: a fresh attempt.
      ScoreBarFlags::hit = 0;
      if (scoreText) scoreText->text = "0";
      clearCombo();
      GreenFlags::count = 0;
      ScoreBarFlags::hit1 = 0;
      BoxScriptFlags::fsh = true;
      m = true;
      GameFlags::restartlevel = true;
      GameFlags::attemptnumber = GameFlags::attemptnumber + 1;
    } else {
      // The revive video paid: the same attempt goes on where it stopped.
      clearCombo();
      ScoreBarFlags::hit1 = GreenFlags::count;
      ButtonShieldFlags::n = true;
      ButtonShieldFlags::check = false;
      BoxScriptFlags::fsh = true;
      m = true;
      GameFlags::restartlevel = false;
    }
  }
  // A revive video that closes after a shield video since the last shot reloads nothing.
}

void AdsScr::onAdNetworkEventReceived(const std::string& ev) {
  auto has = [&](const char* s) { return ev.find(s) != std::string::npos; };
  if (has("VIDEOSTOPPED"))
    t = false;
  else if (has("USERCLOSEDEARLY"))
    t = true;
  else if (has("HIDDENREWARDED"))
    closeProcedure();
  else if (has("DISPLAYEDREWARDED"))
    logDisplayed();
}

}  // namespace salvo
