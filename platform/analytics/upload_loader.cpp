// openEventUploader: the libcurl sender linked in (tests) or loaded from the module
// "salvo-upload", so libcurl and its libraries are loaded only by runs that upload.
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/analytics/uploader.h"
#include "platform/core/module.h"

extern "C" salvo::OpenUploaderFn salvo_upload_module(int version) __attribute__((weak));

namespace salvo {
namespace {

// Without its module: keeps nothing, sends nothing, and says why once.
class NoUploader : public EventUploader {
 public:
  explicit NoUploader(std::string why) {
    notes_.push_back("analytics: " + why + "; events are not uploaded");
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

std::unique_ptr<EventUploader> openEventUploader(const UploadOptions& options) {
  using Entry = OpenUploaderFn (*)(int);
  Entry entry = salvo_upload_module;
  std::string why;
  if (!entry)
    entry = reinterpret_cast<Entry>(moduleEntry("salvo-upload", "salvo_upload_module", &why));
  OpenUploaderFn open = entry ? entry(kUploadModuleVersion) : nullptr;
  if (entry && !open) why = "the module salvo-upload.so belongs to another build of salvo";
  if (!open) return std::make_unique<NoUploader>(why);
  return open(options);
}

}  // namespace salvo
