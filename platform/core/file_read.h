// Reads a whole file the game was handed (content, a script), refusing what is not a regular
// file: a folder, a FIFO (which would wait for a writer for ever), a device such as
// /dev/zero (which never ends), or one larger than the cap. Links are followed; what they
// lead to must be a regular file too.
#pragma once

#include <cstddef>
#include <string>

namespace salvo {

// Larger than any content file by far (the largest template is under 100 KB).
inline constexpr size_t kMaxContentFileBytes = size_t{16} << 20;

// The file's bytes into `text`, or false with `expected` saying what the file should have
// been and what it was ("a regular file, found a folder"), for the caller's usual error.
bool readRegularFile(const std::string& path, size_t maxBytes, std::string& text,
                     std::string& expected);

}  // namespace salvo
