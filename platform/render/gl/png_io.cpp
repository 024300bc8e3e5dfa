/*
 * Encodes and decodes RGBA images through libpng's simplified API. Writing goes from the caller's
 * pixels to a PNG in memory and then to disk; reading goes from the file straight into the
 * caller's vector. Both return false on failure and fill `error`, if given, with a message that
 * starts with the path.
 */
#include "platform/render/gl/png_io.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace salvo::gl {

bool writePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba,
              std::string* error) {
  // The cast makes the product a size_t: 2 x 2 pixels need 16 bytes, and bytes beyond that are
  // ignored.
  if (w <= 0 || h <= 0 || rgba.size() < static_cast<size_t>(w) * h * 4) {
    if (error) *error = path + ": no pixels to write";
    return false;
  }
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(w);
  img.height = static_cast<png_uint_32>(h);
  img.format = PNG_FORMAT_RGBA;
  // Into memory first, so a failed write never leaves half a file behind.
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size it needs; the second call fills the buffer.
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
    if (error) *error = path + ": " + img.message;
    return false;
  }
  std::vector<uint8_t> buf(size);
  if (!png_image_write_to_memory(&img, buf.data(), &size, 0, rgba.data(), 0, nullptr)) {
    if (error) *error = path + ": " + img.message;
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    if (error) *error = path + ": cannot be opened for writing: " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(buf.data(), 1, size, f) == size;
  // fclose runs even after a short fwrite, and it can itself report a failed flush.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    if (error) *error = path + ": write failed";
    std::remove(path.c_str());
  }
  return ok;
}

bool readPng(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgba,
             std::string* error) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    if (error) *error = path + ": " + img.message;
    return false;
  }
  img.format = PNG_FORMAT_RGBA;
  rgba.assign(PNG_IMAGE_SIZE(img), 0);
  if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) {
    if (error) *error = path + ": " + img.message;
    png_image_free(&img);
    return false;
  }
  // Set only on success, whereas `rgba` is already resized when decoding fails.
  w = static_cast<int>(img.width);
  h = static_cast<int>(img.height);
  return true;
}

}  // namespace salvo::gl
