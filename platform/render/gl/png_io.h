// PNG files of RGBA pixels (rows top first), through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace salvo::gl {

bool writePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba,
              std::string* error);
// Any PNG, converted to 8-bit RGBA.
bool readPng(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgba,
             std::string* error);

}  // namespace salvo::gl
