/*
 * Builds shader programs that run on both desktop GL and GLES, and does the matrix work that
 * lighting normals needs. A build adapts the two sources, compiles them and links them, and takes
 * over the new program only once all of that has succeeded. Uniform locations are then looked up
 * by name on first use and remembered until the next successful build.
 */
#include "platform/render/gl/gl_util.h"

#include <cmath>
#include <vector>

namespace salvo::gl {

std::string adaptShaderSource(const std::string& source, bool es) {
  static const std::string kDesktop = "#version 330 core";
  if (!es) return source;
  std::string out = source;
  auto at = out.find(kDesktop);
  // GLSL ES gives floats in fragment shaders and sampler2DShadow no default precision, so sources
  // that use them without a qualifier would not compile without these lines. A source lacking the
  // desktop version line gets the header put in front.
  const std::string esHeader =
      "#version 300 es\nprecision highp float;\nprecision highp int;\n"
      "precision mediump sampler2DShadow;";
  if (at != std::string::npos)
    out.replace(at, kDesktop.size(), esHeader);
  else
    out = esHeader + "\n" + out;
  return out;
}

namespace {

GLuint compile(GLenum type, const std::string& src, std::string* log) {
  GLuint s = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint n = 0;
    glGetShaderiv(s, GL_INFO_LOG_LENGTH, &n);
    // One char more than reported keeps the buffer non-empty and terminated even when the driver
    // gives a log length of 0.
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    glGetShaderInfoLog(s, n, nullptr, buf.data());
    if (log) *log = buf.data();
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

Program::~Program() {
  if (id_) glDeleteProgram(id_);
}

bool Program::build(const std::string& name, const std::string& vs, const std::string& fs, bool es,
                    std::string* error) {
  std::string log;
  GLuint v = compile(GL_VERTEX_SHADER, adaptShaderSource(vs, es), &log);
  if (!v) {
    if (error) *error = "shader \"" + name + "\", vertex stage: " + log;
    return false;
  }
  GLuint f = compile(GL_FRAGMENT_SHADER, adaptShaderSource(fs, es), &log);
  if (!f) {
    glDeleteShader(v);
    if (error) *error = "shader \"" + name + "\", fragment stage: " + log;
    return false;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // Attached shaders are only marked for deletion and go when the program does, so this also
  // covers a failed link.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint n = 0;
    glGetProgramiv(p, GL_INFO_LOG_LENGTH, &n);
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    glGetProgramInfoLog(p, n, nullptr, buf.data());
    if (error) *error = "shader \"" + name + "\", link: " + buf.data();
    glDeleteProgram(p);
    return false;
  }
  // Reached only after a good link: a failed rebuild leaves the previous program and its locations
  // in use.
  if (id_) glDeleteProgram(id_);
  id_ = p;
  locs_.clear();
  return true;
}

GLint Program::loc(const char* uniform) {
  auto it = locs_.find(std::string_view(uniform));
  if (it != locs_.end()) return it->second;
  // A name the program does not use yields -1, which is remembered as well; GL ignores a uniform
  // set at -1.
  GLint l = glGetUniformLocation(id_, uniform);
  locs_.emplace(uniform, l);
  return l;
}

float det3(const Mat4& m) {
  return m.at(0, 0) * (m.at(1, 1) * m.at(2, 2) - m.at(1, 2) * m.at(2, 1)) -
         m.at(0, 1) * (m.at(1, 0) * m.at(2, 2) - m.at(1, 2) * m.at(2, 0)) +
         m.at(0, 2) * (m.at(1, 0) * m.at(2, 1) - m.at(1, 1) * m.at(2, 0));
}

void normalMatrix(const Mat4& m, float out[9]) {
  // Inverse transpose = cofactor matrix / determinant.
  float a = m.at(0, 0), b = m.at(0, 1), c = m.at(0, 2);
  float d = m.at(1, 0), e = m.at(1, 1), f = m.at(1, 2);
  float g = m.at(2, 0), h = m.at(2, 1), i = m.at(2, 2);
  float det = det3(m);
  // A model flattened to nothing along an axis has no inverse; its normals become zero instead of
  // infinite. For a scale of (2, 1, 1) the determinant is 2 and the diagonal cofactors are 1, 2,
  // 2, giving 0.5, 1, 1.
  float k = std::fabs(det) > 1e-20f ? 1.0f / det : 0.0f;
  // cof(r, c), stored column-major: out[col * 3 + row].
  float cof[3][3] = {{e * i - f * h, -(d * i - f * g), d * h - e * g},
                     {-(b * i - c * h), a * i - c * g, -(a * h - b * g)},
                     {b * f - c * e, -(a * f - c * d), a * e - b * d}};
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col) out[col * 3 + r] = cof[r][col] * k;
}

}  // namespace salvo::gl
