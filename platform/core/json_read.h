// Reading content JSON quickly. Level and template files are plain JSON (ASCII, simple escapes
// and \u of the basic plane, ordinary numbers); those are read here straight into the tree,
// several times faster than the library's general parser. Anything else (another escape,
// non-ASCII bytes, an integer too long to be sure of, a syntax error) goes to the library's
// parser, so the tree and any error are exactly what it gives.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace salvo {

// As nlohmann::json::parse(text): the same tree, the same exceptions.
nlohmann::json parseJson(std::string_view text);

}  // namespace salvo
