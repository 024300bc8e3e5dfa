#include "platform/core/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace salvo {

namespace {

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

bool readRegularFile(const std::string& path, size_t maxBytes, std::string& text,
                     std::string& expected) {
  text.clear();
  // Non-blocking, so a FIFO does not hold the open until a writer comes; the kind is asked
  // of what was opened, so nothing can be swapped in between.
  Fd f{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (f.fd < 0) {
    expected = errno == ENOENT ? "a readable file, found none"
                               : "a readable file (" + std::string(std::strerror(errno)) + ")";
    return false;
  }
  struct stat st {};
  if (fstat(f.fd, &st) != 0) {
    expected = "a readable file (" + std::string(std::strerror(errno)) + ")";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    expected = std::string("a regular file, found ") + kindOf(st.st_mode);
    return false;
  }
  const auto tooLarge = [&] {
    expected = "a file of at most " + std::to_string(maxBytes) + " bytes";
    text.clear();
    return false;
  };
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) return tooLarge();
  // Sized once from the file; one byte more is asked for to see a file that grew past the cap.
  text.resize(static_cast<size_t>(st.st_size) + 1);
  size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (text.size() > maxBytes) return tooLarge();
      text.resize(std::min(maxBytes + 1, text.size() * 2));
    }
    ssize_t n = read(f.fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      expected = "a readable file (" + std::string(std::strerror(errno)) + ")";
      text.clear();
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > maxBytes) return tooLarge();
  text.resize(got);
  return true;
}

}  // namespace salvo
