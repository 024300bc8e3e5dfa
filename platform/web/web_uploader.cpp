// The analytics uploader of a web page. A page has no sender thread and no libcurl: the events
// go to the page script's outbox (app/web/uploader.js), kept in IndexedDB, which posts them
// with fetch as the desktop sender does (gzip NDJSON batches, the key in its header, at least
// once, retries with backoff). The body is compressed here, with the same zlib the desktop
// uses, so a page being closed can still post at once.
#include <emscripten/emscripten.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/analytics/uploader.h"

namespace salvo {
namespace {

bool httpUrl(const std::string& url) {
  auto starts = [&](const char* p) { return url.rfind(p, 0) == 0 && url.size() > strlen(p); };
  return (starts("http://") || starts("https://")) &&
         std::none_of(url.begin(), url.end(), [](char c) { return c <= 0x20 || c == 0x7f; });
}

// scheme://host[:port]/path, without user info or query, for log lines.
std::string safeWhere(const std::string& url) {
  size_t scheme = url.find("://") + 3;
  size_t end = url.find_first_of("?#", scheme);
  std::string s = url.substr(0, end);
  size_t at = s.find('@', scheme), slash = s.find('/', scheme);
  if (at != std::string::npos && (slash == std::string::npos || at < slash))
    s.erase(scheme, at + 1 - scheme);
  if (s.find('/', scheme) == std::string::npos) s += '/';
  return s;
}

bool headerSafe(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

class PageUploader : public EventUploader {
 public:
  explicit PageUploader(const UploadOptions& o) : where_(safeWhere(o.url)) {
    EM_ASM(
        {
          if (Module.salvoOutbox)
            Module.salvoOutbox.open({
              url : UTF8ToString($0),
              outboxLimit : $1,
              batchLimit : $2,
              linger : $3,
              firstRetry : $4,
              maxRetry : $5,
              requestTimeout : $6
            });
        },
        o.url.c_str(), static_cast<double>(std::max(1L, o.outboxLimit)), std::max(1, o.batchLimit),
        o.linger, o.firstRetry, o.maxRetry, o.requestTimeout);
  }
  void setKey(const std::string& key) override {
    if (!headerSafe(key)) {
      if (!keyWarned_)
        notes_.push_back("analytics: the application key cannot be sent; upload waits");
      keyWarned_ = true;
      return;
    }
    EM_ASM(
        {
          if (Module.salvoOutbox) Module.salvoOutbox.setKey(UTF8ToString($0));
        },
        key.c_str());
  }
  void store(const std::deque<std::string>& events) override {
    if (events.empty()) return;
    std::string lines;
    for (auto& e : events) lines += e + "\n";
    EM_ASM(
        {
          if (Module.salvoOutbox) Module.salvoOutbox.add(UTF8ToString($0, $1));
        },
        lines.data(), static_cast<int>(lines.size()));
  }
  UploadStatus status() const override {
    UploadStatus s;
    s.active = EM_ASM_INT({ return Module.salvoOutbox && Module.salvoOutbox.active ? 1 : 0; });
    s.pending = EM_ASM_INT({ return Module.salvoOutbox ? Module.salvoOutbox.pending : 0; });
    return s;
  }
  std::vector<std::string> takeNotes() override { return std::exchange(notes_, {}); }
  // A page cannot wait: the outbox says whether it is empty.
  bool waitDelivered(double) override { return status().pending == 0; }
  void close() override {}
  const std::string& where() const override { return where_; }

 private:
  std::string where_;
  std::vector<std::string> notes_;
  bool keyWarned_ = false;
};

}  // namespace

std::unique_ptr<EventUploader> openEventUploader(const UploadOptions& options) {
  if (!httpUrl(options.url))
    return std::make_unique<InactiveUploader>(
        "analytics: the setting analytics_url is not an http or https address; events are not "
        "uploaded");
  return std::make_unique<PageUploader>(options);
}

}  // namespace salvo

// zlib's CRC-32 for deflate's gzip trailer. FreeType carries its own copy of zlib's other CRC
// functions, which would collide with zlib's crc32.o at the link; this one function, defined
// here, keeps that object out.
extern "C" uLong crc32(uLong crc, const Bytef* buf, uInt len) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  if (!buf) return 0;
  uint32_t c = static_cast<uint32_t>(crc) ^ 0xffffffffu;
  for (uInt i = 0; i < len; ++i) c = table[(c ^ buf[i]) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

// The page script's compressor: gzip of `n` bytes at `in` into a buffer it frees with free();
// the size goes to *outSize (0 when compression failed).
extern "C" EMSCRIPTEN_KEEPALIVE unsigned char* salvo_web_gzip(const unsigned char* in, int n,
                                                              int* outSize) {
  *outSize = 0;
  z_stream z{};
  // Our own allocator: zlib's default one resolves to FreeType's copy, which allocates through
  // FreeType's memory object.
  z.zalloc = [](voidpf, uInt items, uInt size) -> voidpf { return calloc(items, size); };
  z.zfree = [](voidpf, voidpf p) { free(p); };
  // 15 window bits + 16: a gzip header rather than zlib's.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return nullptr;
  uLong bound = deflateBound(&z, static_cast<uLong>(n)) + 32;
  auto* out = static_cast<unsigned char*>(malloc(bound));
  if (!out) {
    deflateEnd(&z);
    return nullptr;
  }
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(n);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(bound);
  int rc = deflate(&z, Z_FINISH);
  *outSize = rc == Z_STREAM_END ? static_cast<int>(z.total_out) : 0;
  deflateEnd(&z);
  return out;
}
