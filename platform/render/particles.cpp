// Particle bursts and streams in game time, deterministic from a fixed seed.
#include <algorithm>
#include <cmath>

#include "platform/render/render.h"

namespace salvo {

SALVO_CLASS(ParticleSystem, Component) {
  c.field("playOnAwake", &ParticleSystem::playOnAwake);
  c.field("burst", &ParticleSystem::burst);
  c.field("rate", &ParticleSystem::rate);
  c.field("lifetime", &ParticleSystem::lifetime);
  c.field("speed", &ParticleSystem::speed);
  c.field("size", &ParticleSystem::size);
  c.field("gravity", &ParticleSystem::gravity);
  c.field("duration", &ParticleSystem::duration);
  c.field("colors", &ParticleSystem::colors);
  c.method("Play", &ParticleSystem::play);
  c.method("Stop", &ParticleSystem::stop);
}

// Playback state and seed_ keep their defaults too, so a copy starts stopped and draws the same
// random sequence as a new system.
ParticleSystem::ParticleSystem(const ParticleSystem& o)
    : Component(o),
      playOnAwake(o.playOnAwake),
      burst(o.burst),
      rate(o.rate),
      lifetime(o.lifetime),
      speed(o.speed),
      size(o.size),
      gravity(o.gravity),
      duration(o.duration),
      colors(o.colors) {}

// The seed must never be 0, which xorshift cannot leave; from a nonzero start it never gets there.
// The top 24 bits fit a float exactly, so the result is at least 0 and below 1.
float ParticleSystem::random01() {
  // xorshift32: same sequence on every run and platform.
  seed_ ^= seed_ << 13;
  seed_ ^= seed_ >> 17;
  seed_ ^= seed_ << 5;
  return static_cast<float>(seed_ >> 8) / static_cast<float>(1u << 24);
}

// Restarts the emission clock but keeps living particles and the seed, so a second burst differs
// from the first.
void ParticleSystem::play() {
  playing_ = true;
  emitT_ = 0;
  emitAcc_ = 0;
  spawn(burst);
}

void ParticleSystem::stop() {
  playing_ = false;
}

void ParticleSystem::onLoad() {
  if (playOnAwake) play();
}

void ParticleSystem::spawn(int n) {
  if (n <= 0) return;
  Vec3 origin = transform().position();
  particles_.reserve(particles_.size() + n);
  // Draws are taken in a fixed order, so adding or moving one changes the particles that follow.
  for (int i = 0; i < n; ++i) {
    // Uniform on the sphere.
    float z = random01() * 2 - 1;
    float a = random01() * 2 * kPi;
    float r = std::sqrt(std::max(0.0f, 1 - z * z));
    Vec3 dir{r * std::cos(a), r * std::sin(a), z};
    Particle p;
    p.pos = origin;
    p.vel = dir * (speed * (0.5f + 0.5f * random01()));
    p.life = lifetime * (0.6f + 0.4f * random01());
    p.size = size * (0.6f + 0.4f * random01());
    if (!colors.empty())
      p.color =
          colors[std::min(colors.size() - 1, static_cast<size_t>(random01() * colors.size()))];
    particles_.push_back(p);
  }
}

void ParticleSystem::update() {
  float dt = engine().deltaTime();
  if (dt <= 0) return;
  for (auto& p : particles_) {
    p.vel.y -= gravity * dt;
    p.pos += p.vel * dt;
    p.age += dt;
  }
  // Done before emission, so particles born in this tick start at age 0 and first move on the
  // next.
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.life; });

  if (!playing_) return;
  // Emission stops exactly at the duration: with 0.05 s left and a dt of 0.1, only 0.05 s worth is
  // emitted.
  float left = std::max(0.0f, duration - emitT_);
  float step = std::min(dt, left);
  emitT_ += dt;
  if (rate > 0) {
    emitAcc_ += rate * step;
    // The fraction is carried over: a rate of 90 at 60 ticks a second adds 1.5 per tick, giving 1
    // particle, then 2.
    int n = static_cast<int>(emitAcc_);
    emitAcc_ -= static_cast<float>(n);
    spawn(n);
  }
  // Sixty ticks of 1/60 add up to a hair under one second in floats.
  if (emitT_ >= duration - 1e-4f) playing_ = false;
}

}  // namespace salvo
