// Reading content JSON quickly. Level and template files are plain JSON (the escapes, \u and
// surrogate pairs, well-formed UTF-8, ordinary numbers); those are read here straight into the
// tree, several times faster than the library's general parser. Anything else (a bad escape or
// UTF-8 sequence, an integer too long to be sure of, a syntax error) goes to the library's
// parser, so the tree and any error are exactly what it gives.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace salvo {

// As nlohmann::json::parse(text): the same tree, the same exceptions.
nlohmann::json parseJson(std::string_view text);

}  // namespace salvo
