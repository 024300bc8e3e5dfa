#include "extras/button_shield.h"

#include "flow/pref_keys.h"
#include "platform/ads/ads.h"
#include "platform/analytics/analytics.h"
#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/ui.h"

namespace salvo {

SALVO_CLASS(ButtonShield, Component) {
  c.method("Return", &ButtonShield::Return);
  c.method("NextL", &ButtonShield::NextL);
  c.method("OpenAdsInformation", &ButtonShield::OpenAdsInformation);
  c.method("CloseAdsInformation", &ButtonShield::CloseAdsInformation);
  c.method("restartCurrentScene", &ButtonShield::restartCurrentScene);
}

void ButtonShield::onStart() {
  PrefsStore* prefs = engine().services().prefs;
  duck = prefs ? prefs->getInt(prefkeys::kShieldUsed, 0) : 0;
  canvas = engine().find("Canvas");
  GameObject* label = canvas ? canvas->findChild("ScoreTextFinal") : nullptr;
  scoreText = label ? label->get<TextLabel>() : nullptr;
  adsinformation = canvas ? canvas->findChild("AdsInformation") : nullptr;
  if (adsinformation) adsinformation->setActive(false);
}

void ButtonShield::logPress(const char* event) {
  if (AnalyticsService* a = engine().services().analytics)
    a->send(event, AnalyticsProps()
                       .add("level_number", engine().activeSceneIndex() + 1)
                       .add("attempt_number", GameFlags::attemptnumber)
                       .add("ring", ScoreBarFlags::hit1 + 1));
}

void ButtonShield::Return() {
  Engine& e = engine();
  // The pressed button, not this component's object, tells shield from revive.
  GameObject* pressed = Button::current();
  if (pressed && pressed->name == "Shield") {
    shieldusedcount = shieldusedcount + 1;
    logPress("SHIELDUSED");
    f = true;
    pressed->setActive(false);
  } else {
    addwatchrecovercount = addwatchrecovercount + 1;
    logPress("RECOVERED");
  }

  DeviceServices* dev = e.services().device;
  if (!dev || dev->platform() != Platform::kAndroid) return;

  PrefsStore* prefs = e.services().prefs;
  if (duck <= kMaxDuck - 1) {
    duck = duck + 1;
    if (prefs) {
      prefs->setInt(prefkeys::kShieldUsed, duck);
      prefs->save();
    }
  }
  AdService* ads = e.services().ads;
  if (AdsScrFlags::nshield == 0 && ads && ads->isRewardedVideoAvailable()) ads->showRewardedVideo();
  if (AdsScrFlags::nshield > 0) {
    AdsScrFlags::ballcheck = true;
    AdsScrFlags::nshield = AdsScrFlags::nshield - 1;
    // A handle: the label of a scene that has gone reads null.
    if (AdsScrFlags::shieldnumbertext)
      AdsScrFlags::shieldnumbertext->text = std::to_string(AdsScrFlags::nshield);
    if (prefs) {
      prefs->setInt(prefkeys::kNShield, AdsScrFlags::nshield);
      prefs->save();
    }
  }
}

void ButtonShield::NextL() {
  engine().requestScene(engine().activeSceneIndex() + 1);
}

void ButtonShield::OpenAdsInformation() {
  if (adsinformation) adsinformation->setActive(true);
}

void ButtonShield::CloseAdsInformation() {
  if (adsinformation) adsinformation->setActive(false);
}

void ButtonShield::restartCurrentScene() {
  Engine& e = engine();
  e.requestScene("Level1");
  e.setTimeScale(1);
  ScoreBarFlags::hit = 0;
  if (scoreText) scoreText->text = "0";
  Test1Flags::check4 = false;
  Test1Flags::checkball1 = false;
  GreenFlags::check6 = false;
  GreenFlags::check3 = 0;
  GreenFlags::combo = 0;
  GreenFlags::count = 0;
  ScoreBarFlags::hit1 = 0;
  BoxScriptFlags::fsh = true;
  AdsScrFlags::m = true;
}

}  // namespace salvo
