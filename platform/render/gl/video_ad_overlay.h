// The window's rewarded video on screen: a five-second "sponsor" clip for a made-up game,
// drawn over the paused game with the game's own UI painter, with its countdown, its close
// button (after two seconds) and its "learn more" area. What it does lives in WindowAds; this
// is only the picture.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/ads/window_ads.h"
#include "platform/render/gl/window.h"
#include "platform/ui/ui.h"

namespace salvo::gl {

class UiPainter;

class VideoAdOverlay : public WindowOverlay {
 public:
  VideoAdOverlay(WindowAds& ads, std::string contentDir);
  ~VideoAdOverlay() override;

  bool showing() const override { return ads_.showing(); }
  void update(float realDt) override { ads_.update(realDt); }
  void press(Vec2 p, Vec2 size) override { ads_.press(p, size); }
  void back() override { ads_.close(); }
  void draw(unsigned fbo, int fbW, int fbH, Vec2 size, bool gles) override;
  void releaseGl() override;

  // The clip's picture as it stands, in a screen of `size` points.
  std::vector<UiDrawItem> picture(Vec2 size);

 private:
  WindowAds& ads_;
  std::string contentDir_;
  std::unique_ptr<UiPainter> painter_;
  bool painterGles_ = false;
  std::deque<Image> images_;  // what the picture's image items point at
};

}  // namespace salvo::gl
