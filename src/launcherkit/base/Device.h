#pragma once
// Device (module `launcherkit.src.base.Device`): the launcher's one object for device facts
// and host services. Each operation hides the systems' differences: on Android it calls the
// host's activity class through `CallHostMethod` (testing the methods older hosts may lack
// with `HasHostMethod`), on iOS the `PlatBridge` class through `CallPlatBridge`, and on
// Windows and Mac it answers with fixed fallbacks. On any other system an operation does
// nothing and answers nothing unless it says otherwise.
//
// Host answers arrive later, on the main thread: until the host has answered, the getters
// of model, id and memory give nothing, and each call asks again; the last answer stays.
// Callbacks hold the instance weakly, so an answer that arrives after the global `Device`
// was replaced is dropped with the old instance.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lk {

class ModuleCache;

inline constexpr const char* kDeviceModule = "launcherkit.src.base.Device";
inline constexpr const char* kDeviceSlot = "Device";

// The scripts' existence test of a host method, over the host runtime's test as it stands
// at the call (the renaming test when a method map is installed). False off Android, and
// false with a log line when the runtime offers no existence test.
bool HasHostMethod(const std::string& className, const std::string& methodName,
                   const std::string& sig);

class Device : public std::enable_shared_from_this<Device> {
 public:
  static constexpr int Unknown_Screen_Type = 0;
  static constexpr int H_Screen_Type = 1;  // landscape
  static constexpr int V_Screen_Type = 2;  // portrait

  using TextFn = std::function<void(const std::string& text)>;

  // A new instance, constructed as the module's loading does: it asks the host for the
  // model, the memory, the device id and the install referrer at once.
  static std::shared_ptr<Device> create();

  void ExitApp();
  void GetdatasFromClipboard(TextFn callback);
  std::optional<bool> CopyString(const std::string& str);
  void setScreenType(int type);
  std::optional<std::string> GetSystemModel();
  std::optional<std::string> GetDeviceID();
  int GetPhoneType() const;
  std::optional<std::string> GetTotalMemory();
  const std::string& GetPackageName() const { return pkg_name_; }
  void OpenAlbum();
  void OpenAlbumIternal();
  bool Has_SaveImageToGallery();
  bool SaveImageToGallery(const std::string& imagePath, const std::string& title,
                          const std::string& description);
  bool isArch64() const { return false; }
  int GetSDKVersion();
  bool HasPermission(const std::string& permission);
  bool HasStoragePermission();
  bool RequestPermission(const std::string& permission, TextFn cbk);
  bool RequestStoragePermission(TextFn cbk);
  void GetInstallReferrerUrl(TextFn cbk = {});
  std::string GetExternalPath();

  // The instance's fields, in the order the constructor sets them.
  std::optional<std::string> platform;  // the device model
  std::optional<std::string> deviceID;
  std::string pkg_name_;
  int currentScreenType = Unknown_Screen_Type;
  std::optional<std::string> totalMemory;

 private:
  Device() = default;
  void construct();
};

// Registers the module: each load (after a drop) gives a new instance, which the caller
// puts into the global `Device`. Loading also registers the report's Device sources.
void registerDeviceModule(ModuleCache& cache);

}  // namespace lk
