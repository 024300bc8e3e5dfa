// Small OpenGL helpers: shader programs written once for desktop GL 3.3 core and GLES 3.
#pragma once

#include "platform/render/gl/gl_api.h"

#include <map>
#include <string>

#include "platform/core/math.h"

namespace salvo::gl {

// Shader sources start with "#version 330 core"; on a GLES context that line becomes
// "#version 300 es" with default precisions, so one source serves both.
std::string adaptShaderSource(const std::string& source, bool es);

class Program {
 public:
  Program() = default;
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Compiles and links; on failure `error` names the stage and holds the driver's log.
  bool build(const std::string& name, const std::string& vs, const std::string& fs, bool es,
             std::string* error);
  void use() const { glUseProgram(id_); }
  GLuint id() const { return id_; }
  GLint loc(const char* uniform);

  void set(const char* u, float v) { glUniform1f(loc(u), v); }
  void set(const char* u, int v) { glUniform1i(loc(u), v); }
  void set(const char* u, Vec2 v) { glUniform2f(loc(u), v.x, v.y); }
  void set(const char* u, const Vec3& v) { glUniform3f(loc(u), v.x, v.y, v.z); }
  void set(const char* u, const Color& c) { glUniform4f(loc(u), c.r, c.g, c.b, c.a); }
  void set(const char* u, const Mat4& m) { glUniformMatrix4fv(loc(u), 1, GL_FALSE, m.m); }
  void setMat3(const char* u, const float* m) { glUniformMatrix3fv(loc(u), 1, GL_FALSE, m); }
  void setRgb(const char* u, const Color& c) { glUniform3f(loc(u), c.r, c.g, c.b); }

 private:
  GLuint id_ = 0;
  std::map<std::string, GLint, std::less<>> locs_;
};

// The upper 3x3 of the inverse transpose (normals under non-uniform and mirrored scales),
// column-major.
void normalMatrix(const Mat4& model, float out[9]);
// Determinant of the upper 3x3: negative for a mirrored placement.
float det3(const Mat4& m);

}  // namespace salvo::gl
