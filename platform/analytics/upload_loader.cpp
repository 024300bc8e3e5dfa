// openEventUploader: the libcurl sender linked in (tests) or loaded from the module
// "salvo-upload", so libcurl and its libraries are loaded only by runs that upload.
#include <memory>
#include <string>

#include "platform/analytics/uploader.h"
#include "platform/core/module.h"

extern "C" salvo::OpenUploaderFn salvo_upload_module() __attribute__((weak));

namespace salvo {

std::unique_ptr<EventUploader> openEventUploader(const UploadOptions& options) {
  using Entry = OpenUploaderFn (*)();
  Entry entry = salvo_upload_module;
  std::string why;
  if (!entry)
    entry = reinterpret_cast<Entry>(moduleEntry("salvo-upload", "salvo_upload_module", &why));
  OpenUploaderFn open = entry ? entry() : nullptr;
  if (!open)
    return std::make_unique<InactiveUploader>("analytics: " + why + "; events are not uploaded");
  return open(options);
}

}  // namespace salvo
