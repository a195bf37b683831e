#pragma once
// One event of an asset manager, as its listeners see it.
#include <string>

namespace lk::assets {

class EventAssetsManager {
 public:
  // The event codes; the numbers are part of the interface.
  enum Code {
    kNoLocalManifest = 0,
    kManifestDownloadFailed = 1,
    kManifestParseFailed = 2,
    kNewVersionFound = 3,
    kAlreadyUpToDate = 4,
    kProgress = 5,
    kAssetUpdated = 6,
    kAssetFailed = 7,
    kUpdateFinished = 8,
    kUpdateFailed = 9,
    kUnpackFailed = 10,
    kUnpackStarted = 11,
    kUnpackSucceeded = 12,
  };

  EventAssetsManager(int code, std::string assetId, double percent, double percentByFile,
                     std::string message)
      : code_(code),
        assetId_(std::move(assetId)),
        percent_(percent),
        percentByFile_(percentByFile),
        message_(std::move(message)) {}

  int getEventCode() const { return code_; }
  const std::string& getAssetId() const { return assetId_; }
  // Progress by bytes and by files, each from 0 to 100 (progress events only).
  double getPercent() const { return percent_; }
  double getPercentByFile() const { return percentByFile_; }
  const std::string& getMessage() const { return message_; }

 private:
  int code_;
  std::string assetId_;
  double percent_;
  double percentByFile_;
  std::string message_;
};

}  // namespace lk::assets
