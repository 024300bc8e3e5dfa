#include "extras/settings.h"

#include "flow/pref_keys.h"
#include "platform/core/config_check.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"

namespace salvo {

SALVO_CLASS(Settings, Component) {
  c.method("Mute", &Settings::Mute);
  c.method("unMute", &Settings::unMute);
  c.method("VibrOn", &Settings::VibrOn);
  c.method("VibrOff", &Settings::VibrOff);
}

namespace {

void show(const ObjectRef& shown, const ObjectRef& hidden) {
  if (shown) shown->setActive(true);
  if (hidden) hidden->setActive(false);
}

GameObject* child(const ObjectRef& parent, const char* name) {
  return parent ? parent->findChild(name) : nullptr;
}

}  // namespace

void Settings::checkConfiguration(ConfigCheck& check) const {
  for (const char* path : {"Canvas/Menu/SettingsMenu/Mute", "Canvas/Menu/SettingsMenu/Unmute",
                           "Canvas/Menu/SettingsMenu/VibrOn", "Canvas/Menu/SettingsMenu/VibrOff"})
    check.needPath(path);
}

void Settings::onStart() {
  // A level reopened to continue an attempt keeps the settings already read.
  if (!ButtonShieldFlags::check) return;
  gameParent = engine().find("Canvas");
  menu = child(gameParent, "Menu");
  menuSettings = child(menu, "SettingsMenu");
  mute = child(menuSettings, "Mute");
  unmute = child(menuSettings, "Unmute");
  vibrOn = child(menuSettings, "VibrOn");
  vibrOff = child(menuSettings, "VibrOff");

  PrefsStore* prefs = engine().services().prefs;
  mu = prefs->getInt(prefkeys::kMute, 0);
  store(prefkeys::kMute, mu);
  vi = prefs->getInt(prefkeys::kVibr, 0);
  store(prefkeys::kVibr, vi);

  // Values other than 0 and 1 leave the switches and the flags as they are.
  if (mu == 0) {
    show(unmute, mute);
    mut = true;
  } else if (mu == 1) {
    show(mute, unmute);
    mut = false;
  }
  if (vi == 0) {
    show(vibrOn, vibrOff);
    vibr = true;
  } else if (vi == 1) {
    show(vibrOff, vibrOn);
    vibr = false;
  }
}

void Settings::store(const char* key, int value) {
  PrefsStore* prefs = engine().services().prefs;
  prefs->setInt(key, value);
  prefs->save();
}

void Settings::Mute() {
  mut = false;
  store(prefkeys::kMute, 1);
  show(mute, unmute);
}

void Settings::unMute() {
  mut = true;
  store(prefkeys::kMute, 0);
  show(unmute, mute);
}

void Settings::VibrOn() {
  vibr = false;
  store(prefkeys::kVibr, 1);
  show(vibrOff, vibrOn);
}

void Settings::VibrOff() {
  vibr = true;
  store(prefkeys::kVibr, 0);
  show(vibrOn, vibrOff);
}

}  // namespace salvo
