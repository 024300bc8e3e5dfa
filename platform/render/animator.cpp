// Keyframed clips over transforms and colours, with events that call operations by name.
#include <algorithm>

#include "platform/core/log.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

namespace salvo {
namespace {

const char* const kProperties[] = {"position", "scale", "rotation", "color", "alpha"};

// Sizes per property: position may leave out z and colour may leave out alpha, while scale and
// rotation fall through to the last line and need all three. apply() indexes the sampled values
// without checking, so this test at load time is what keeps v[0] to v[2] in range there.
bool valueSizeFits(const std::string& property, size_t n) {
  if (property == "alpha") return n == 1;
  if (property == "color") return n == 3 || n == 4;
  if (property == "position") return n == 2 || n == 3;
  return n == 3;
}

const char* valueSizeText(const std::string& property) {
  if (property == "alpha") return "one number";
  if (property == "color") return "an array of 3 or 4 numbers";
  if (property == "position") return "an array of 2 or 3 numbers";
  return "an array of 3 numbers";
}

// Walks an object and hands the key and value of an entry to fn while a Scope named after the key
// is open. The readers below use it to refuse keys they do not know, so a misspelt name is
// reported rather than ignored.
template <class Fn>
void forEachKey(const nlohmann::json& j, LoadContext& c, const char* what, Fn fn) {
  if (!j.is_object()) c.fail(what);
  for (auto it = j.begin(); it != j.end(); ++it) {
    LoadContext::Scope s(c, it.key());
    fn(it.key(), it.value());
  }
}

}  // namespace

// {"t": 0.5, "v": [x, y, z]} (a bare number for alpha)
template <>
struct FieldCodec<AnimKey> {
  static void read(AnimKey& k, const nlohmann::json& j, LoadContext& c) {
    k = AnimKey{};
    bool hasT = false, hasV = false;
    forEachKey(j, c, "a key {\"t\": time, \"v\": value}", [&](const std::string& key, auto& v) {
      if (key == "t") {
        FieldCodec<float>::read(k.time, v, c);
        hasT = true;
      } else if (key == "v") {
        // A bare number is stored as a list of one, so alpha goes through the same sampling as the
        // longer values. A key does not know its property, which is why the size is left for the
        // track to check.
        if (v.is_number()) {
          k.value = {v.template get<float>()};
        } else {
          FieldCodec<std::vector<float>>::read(k.value, v, c);
        }
        hasV = true;
      } else {
        c.fail("\"t\" or \"v\"");
      }
    });
    // Flags rather than values record what was given, because a time of 0 is an ordinary key time.
    if (!hasT || !hasV) c.fail("a key with both \"t\" and \"v\"");
  }
};

template <>
struct FieldCodec<AnimTrack> {
  static void read(AnimTrack& tr, const nlohmann::json& j, LoadContext& c) {
    tr = AnimTrack{};
    forEachKey(j, c, "a track {\"target\", \"property\", \"keys\"}",
               [&](const std::string& key, auto& v) {
                 if (key == "target") {
                   FieldCodec<std::string>::read(tr.target, v, c);
                 } else if (key == "property") {
                   FieldCodec<std::string>::read(tr.property, v, c);
                   if (std::find(std::begin(kProperties), std::end(kProperties), tr.property) ==
                       std::end(kProperties))
                     c.fail("\"position\", \"scale\", \"rotation\", \"color\" or \"alpha\"");
                 } else if (key == "keys") {
                   FieldCodec<std::vector<AnimKey>>::read(tr.keys, v, c);
                 } else {
                   c.fail("one of \"target\", \"property\", \"keys\"");
                 }
               });
    if (tr.property.empty()) c.fail("a track with a \"property\"");
    // Sizes are checked only after the whole object has been walked: nlohmann::json goes through
    // keys in alphabetical order, so "keys" is read before "property" is known.
    for (size_t i = 0; i < tr.keys.size(); ++i)
      if (!valueSizeFits(tr.property, tr.keys[i].value.size())) {
        // This runs before the sort, so i is still the key's position as written in the JSON.
        LoadContext::Scope a(c, "keys"), b(c, std::to_string(i)), d(c, "v");
        c.fail(std::string(valueSizeText(tr.property)) + " for " + tr.property);
      }
    // sample() needs ascending times. The sort is stable so that two keys at one time make a jump
    // in the order written: with keys at 0, 1 (A), 1 (B) and 2, time 1 gives A and any time just
    // after it starts from B.
    std::stable_sort(tr.keys.begin(), tr.keys.end(),
                     [](const AnimKey& a, const AnimKey& b) { return a.time < b.time; });
  }
};

template <>
struct FieldCodec<AnimEvent> {
  static void read(AnimEvent& e, const nlohmann::json& j, LoadContext& c) {
    e = AnimEvent{};
    forEachKey(j, c, "an event {\"t\", \"method\", \"component\"}",
               [&](const std::string& key, auto& v) {
                 if (key == "t")
                   FieldCodec<float>::read(e.time, v, c);
                 else if (key == "method")
                   FieldCodec<std::string>::read(e.method, v, c);
                 else if (key == "component")
                   FieldCodec<std::string>::read(e.component, v, c);
                 else
                   c.fail("one of \"t\", \"method\", \"component\"");
               });
    if (e.method.empty()) c.fail("an event with a \"method\"");
  }
};

// A clip without a "length" lasts until its last key or event.
template <>
struct FieldCodec<AnimClip> {
  static void read(AnimClip& clip, const nlohmann::json& j, LoadContext& c) {
    clip = AnimClip{};
    bool hasLength = false;
    forEachKey(j, c, "a clip {\"name\", \"length\", \"loop\", \"tracks\", \"events\"}",
               [&](const std::string& key, auto& v) {
                 if (key == "name") {
                   FieldCodec<std::string>::read(clip.name, v, c);
                 } else if (key == "length") {
                   FieldCodec<float>::read(clip.length, v, c);
                   if (clip.length < 0) c.fail("a length of 0 or more seconds");
                   hasLength = true;
                 } else if (key == "loop") {
                   FieldCodec<bool>::read(clip.loop, v, c);
                 } else if (key == "tracks") {
                   FieldCodec<std::vector<AnimTrack>>::read(clip.tracks, v, c);
                 } else if (key == "events") {
                   FieldCodec<std::vector<AnimEvent>>::read(clip.events, v, c);
                 } else {
                   c.fail("one of \"name\", \"length\", \"loop\", \"tracks\", \"events\"");
                 }
               });
    // update() fires events in list order, so they must ascend; events at the same time keep the
    // order they were written in.
    std::stable_sort(clip.events.begin(), clip.events.end(),
                     [](const AnimEvent& a, const AnimEvent& b) { return a.time < b.time; });
    // Relies on the track reader having sorted its keys, so back() is the latest. A last key at
    // 1.5 and an event at 2 give a length of 2. An explicit length of 0 is kept, since hasLength
    // is tested and not the number.
    if (!hasLength) {
      float end = 0;
      for (const auto& t : clip.tracks)
        if (!t.keys.empty()) end = std::max(end, t.keys.back().time);
      for (const auto& e : clip.events) end = std::max(end, e.time);
      clip.length = end;
    }
  }
};

SALVO_CLASS(Animator, Component) {
  c.field("clips", &Animator::clips);
  c.field("speed", &Animator::speed);
}

// The pointer refers into clips, so it holds only until that vector changes. The result is empty
// while the animator is inactive or has no clips.
std::vector<const AnimClip*> Animator::currentClips() const {
  if (!isActiveAndEnabled() || clips.empty()) return {};
  return {&clips[static_cast<size_t>(std::clamp(current_, 0, int(clips.size()) - 1))]};
}

// Starts a clip from time 0 and poses the objects at once instead of at the next update. apply()
// indexes clips with current_ directly, so the index must be valid unless clips is empty. The
// raised count tells an update() that is still firing events that its clip is out of date.
void Animator::restart(int clip) {
  current_ = clip;
  t_ = 0;
  firstFrame_ = true;
  ++restarts_;
  if (!clips.empty()) apply(0);
}

// The first clip with the name wins. Playing the clip that is already running starts it over; an
// unknown name is logged and leaves the current clip going.
void Animator::play(const std::string& name) {
  for (size_t i = 0; i < clips.size(); ++i)
    if (clips[i].name == name) {
      restart(static_cast<int>(i));
      return;
    }
  log::line("Animator on \"" + gameObject().path() + "\": no clip \"" + name + "\"");
}

// Only a warning: apply() looks the path up again at each call and skips a target it does not
// find, so an object added later is animated from then on.
void Animator::onLoad() {
  for (const auto& clip : clips)
    for (const auto& tr : clip.tracks)
      if (!tr.target.empty() && !gameObject().findPath(tr.target))
        log::line("Animator on \"" + gameObject().path() + "\": clip \"" + clip.name +
                  "\" animates \"" + tr.target + "\", which is not below it");
}

// Enabling again begins the first clip anew, whichever clip was playing before.
void Animator::onEnable() {
  restart(0);
}

namespace {

Vec3 vec3(const std::vector<float>& v) {
  return {v.size() > 0 ? v[0] : 0, v.size() > 1 ? v[1] : 0, v.size() > 2 ? v[2] : 0};
}

// Linear interpolation between the two keys around t, holding the end values outside them. The
// track must have a key. Past the two early returns t lies strictly between the first and last
// time, so the search stops inside the list. Keys 10 at time 1 and 20 at time 3 give 12.5 at time
// 1.5.
std::vector<float> sample(const AnimTrack& tr, float t) {
  const auto& k = tr.keys;
  if (t <= k.front().time) return k.front().value;
  if (t >= k.back().time) return k.back().value;
  size_t i = 1;
  while (k[i].time < t) ++i;
  const AnimKey &a = k[i - 1], &b = k[i];
  float span = b.time - a.time;
  float u = span > 0 ? (t - a.time) / span : 1;
  std::vector<float> out(a.value.size());
  for (size_t n = 0; n < out.size(); ++n) {
    // A colour track may mix keys of 3 and 4 numbers. The result is as long as the earlier key's
    // value, and a number missing from the later key keeps the earlier one.
    float bv = n < b.value.size() ? b.value[n] : a.value[n];
    out[n] = a.value[n] + (bv - a.value[n]) * u;
  }
  return out;
}

template <class Fn>
void forColors(GameObject& obj, Fn fn) {
  for (auto* r : obj.getAll<MeshRenderer>()) fn(r->color);
  for (auto* g : obj.getAll<Graphic>()) fn(g->color);
}

// Follows the base classes too, so an event may name a base and reach a component derived from it.
bool classIs(const ClassInfo* info, const std::string& name) {
  for (; info; info = info->base)
    if (info->name == name) return true;
  return false;
}

}  // namespace

// Writes the pose at time t into the targets. Tracks run in list order, so of two that set the
// same property of one object the later wins. clips must not be empty.
void Animator::apply(float t) {
  const AnimClip& clip = clips[static_cast<size_t>(current_)];
  for (const auto& tr : clip.tracks) {
    if (tr.keys.empty()) continue;
    GameObject* target = tr.target.empty() ? &gameObject() : gameObject().findPath(tr.target);
    if (!target) continue;
    std::vector<float> v = sample(tr, t);
    if (tr.property == "position") {
      // An object with a RectTransform is placed through that in two dimensions, and a third
      // number is ignored.
      if (auto* rt = target->get<RectTransform>())
        rt->position = {v[0], v[1]};
      else
        target->transform.localPosition = vec3(v);
    } else if (tr.property == "scale") {
      target->transform.localScale = vec3(v);
    } else if (tr.property == "rotation") {
      // The angles are interpolated as plain numbers and turned into a quaternion afterwards, so
      // halfway from 0 to 360 is 180; blending quaternions would show no turn at all.
      target->transform.localRotation = Quat::fromEuler(vec3(v));
    } else if (tr.property == "color") {
      forColors(*target, [&](Color& c) {
        c.r = v[0], c.g = v[1], c.b = v[2];
        // A colour of three numbers leaves alpha as it is, so a separate alpha track can drive it.
        if (v.size() > 3) c.a = v[3];
      });
    } else if (tr.property == "alpha") {
      forColors(*target, [&](Color& c) { c.a = v[0]; });
    }
  }
}

// Calls the event's method on the first component that matches: by class when the event names one,
// otherwise by having the method. The search ends there even if the call fails, so true means that
// a component was found, not that the operation ran.
bool Animator::fire(const AnimEvent& e) {
  for (auto& cp : gameObject().components()) {
    const ClassInfo& info = cp->classInfo();
    bool match =
        e.component.empty() ? info.findMethod(e.method) != nullptr : classIs(&info, e.component);
    if (!match) continue;
    if (!info.call(*cp, e.method))
      log::line("Animator on \"" + gameObject().path() + "\": " + info.name + " has no operation " +
                e.method);
    return true;
  }
  log::line("Animator on \"" + gameObject().path() + "\": no " +
            (e.component.empty() ? "component with " + e.method : e.component) + " for the event " +
            e.method);
  return false;
}

void Animator::update() {
  if (clips.empty()) return;
  const AnimClip& clip = clips[static_cast<size_t>(current_)];
  // A negative speed counts as standing still; clip time does not run backwards.
  float dt = std::max(0.0f, engine().deltaTime() * speed);
  // A span leaves out its start, because the step before ended there and has already fired events
  // at that time. The first step after a restart has no such predecessor and includes it, or
  // events at time 0 would be lost.
  bool first = firstFrame_;
  firstFrame_ = false;
  float from = t_, to = t_ + dt;

  // The stretches of clip time this step covers: more than one when a loop wraps.
  struct Span {
    float from, to;
    bool fromIncluded;
  };
  std::vector<Span> spans;
  // A looping clip of length 0 takes the other branch, as subtracting its length would make no
  // progress.
  if (clip.loop && clip.length > 0) {
    float end = std::min(to, clip.length);
    // With length 1, t_ at 0.9 and a step of 0.25 the spans are 0.9 to 1 and 0 to 0.15, and t_
    // becomes 0.15. Landing exactly on 1 adds a span from 0 to 0, so an event at 0 fires now and
    // is left out of the next step.
    spans.push_back({from, end, first});
    to -= clip.length;
    // The limit bounds the work when a long step meets a very short clip.
    for (int wraps = 0; to >= 0 && wraps < 1000; ++wraps) {
      spans.push_back({0, std::min(to, clip.length), true});
      if (to < clip.length) break;
      to -= clip.length;
    }
    t_ = spans.back().to;
    // The last span reaches the full length only when the limit cut the loop short.
    if (t_ >= clip.length) t_ = 0;
  } else {
    // A finished clip stays at its length: from and to are then equal, the pose is applied again
    // and no event repeats.
    to = std::min(to, clip.length);
    spans.push_back({from, to, first});
    t_ = to;
  }
  // The pose comes before the events, so the operations they call find the objects where this step
  // ends.
  apply(t_);

  // Events may disable, destroy or restart this animator: stop at the first that does.
  unsigned restarts = restarts_;
  for (const Span& s : spans)
    for (const AnimEvent& e : clip.events) {
      bool after = s.fromIncluded ? e.time >= s.from : e.time > s.from;
      if (!after || e.time > s.to) continue;
      fire(e);
      // An event that plays the same clip again leaves the animator enabled, so only the count
      // reveals it. Going on would fire events of the old run against the new time.
      if (restarts != restarts_ || !isActiveAndEnabled() || gameObject().destroyPending()) return;
    }
}

}  // namespace salvo
