// The analytics uploader of a web page: a page has neither libcurl nor a sender thread, so
// events stay in the page's storage (IndexedDB) and nothing is sent. The uploader is inactive
// and says so once.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/analytics/uploader.h"

namespace salvo {
namespace {

class PageUploader : public EventUploader {
 public:
  PageUploader() {
    notes_.push_back("analytics: the web page uploads no events; they stay in its storage");
  }
  void setKey(const std::string&) override {}
  void store(const std::deque<std::string>&) override {}
  UploadStatus status() const override { return {}; }
  std::vector<std::string> takeNotes() override { return std::exchange(notes_, {}); }
  bool waitDelivered(double) override { return true; }
  void close() override {}
  const std::string& where() const override { return where_; }

 private:
  std::vector<std::string> notes_;
  std::string where_;
};

}  // namespace

std::unique_ptr<EventUploader> openEventUploader(const UploadOptions&) {
  return std::make_unique<PageUploader>();
}

}  // namespace salvo
