// The analytics uploader of a web page: a page has neither libcurl nor a sender thread, so
// events stay in the page's storage (IndexedDB) and nothing is sent. The uploader is inactive
// and says so once.
#include <memory>
#include <string>

#include "platform/analytics/uploader.h"

namespace salvo {

std::unique_ptr<EventUploader> openEventUploader(const UploadOptions&) {
  return std::make_unique<InactiveUploader>(
      "analytics: the web page uploads no events; they stay in its storage");
}

}  // namespace salvo
