/*
 * Answers device questions and carries out host services by switching on the running system;
 * answers that arrive by callback are written into the instance or into the global game manager.
 * The model, id and memory getters cache in optional fields, and an engaged field ends further
 * host calls even when its text is empty. Album access passes through the storage permission
 * check, and if needed the request, before `OpenAlbumIternal` starts the picker, whose results
 * land in `LobbyGameManager`. The module loader at the end links the error report to whichever
 * instance is the current global.
 */
#include "launcherkit/base/Device.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <fstream>

#include "bootstrap/ReportSources.h"
#include "bootstrap/package_name.h"
#include "bootstrap/utils.h"
#include "launcherkit/LobbyGameManager.h"
#include "platform/Host.h"
#include "platform/fs/FileUtils.h"
#include "platform/fs/Md5.h"
#include "platform/host/HostBridge.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Env.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"
#include "runtime/Traceback.h"

namespace lk {

using bridge::CallHostMethod;
using bridge::CallPlatBridge;
using bridge::HostScalar;
using bridge::IosTable;
using bridge::JniAnswer;
using bridge::TableCallback;
using bridge::TargetPlatform;
using bridge::TextCallback;

namespace {

// JNI signature for a text and an int with no return value. The callback takes the place of the
// `I`, so argument lists used with it hold a tag text first and one callback second.
constexpr const char* kSigTagCallback = "(Ljava/lang/String;I)V";
constexpr const char* kSigSaveImage =
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;";
constexpr const char* kReadMediaImages = "android.permission.READ_MEDIA_IMAGES";
constexpr const char* kWriteExternalStorage = "android.permission.WRITE_EXTERNAL_STORAGE";
constexpr const char* kReferrerKey = "ReferrerUrl";
// Largest image size the iOS album answer may report; above it the size reads "false".
constexpr double kMaxIosImageBytes = 5.0 * 1024 * 1024;

TargetPlatform system() { return bridge::hostApp().platform(); }
const std::string& activity() { return bridge::hostApp().activityClass(); }

// Host callbacks run inside their own error boundary: an error raised in one goes to the
// global error handler and ends that callback only.
TextCallback guarded(std::function<void(const std::string&)> fn) {
  return [fn = std::move(fn)](const std::string& text) { protectedCall([&] { fn(text); }); };
}
TableCallback guardedTable(std::function<void(const std::optional<IosTable>&)> fn) {
  return [fn = std::move(fn)](const std::optional<IosTable>& t) { protectedCall([&] { fn(t); }); };
}

// A missing table and a missing key both give nullopt, so callers can either supply a default or
// leave their field unset.
std::optional<std::string> member(const std::optional<IosTable>& t, const std::string& key) {
  if (!t) return std::nullopt;
  auto it = t->find(key);
  if (it == t->end()) return std::nullopt;
  return bridge::scalarText(it->second);
}

// Looked up at the moment of use, because a host answer may arrive when the global is not set or
// has been replaced. The result can be null, and callers test it.
std::shared_ptr<LobbyGameManager> gameManager() {
  return env().get<LobbyGameManager>(kGameManagerSlot);
}

// The referrer answer is a JSON object with `state` and `referrerUrl`; anything else counts
// as an answer without a referrer.
std::string referrerFrom(const std::string& text) {
  // For example `{"referrerUrl":"a=b"}` gives "a=b", while broken JSON, an array, a missing key or
  // a number under that key gives "".
  auto v = decodeJson(text);
  if (!v || !v->is_object()) return "";
  auto it = v->find("referrerUrl");
  if (it == v->end() || !it->is_string()) return "";
  return it->get<std::string>();
}

// The text of the module that gives the Windows test photo.
std::string moduleText(const std::string& name) {
  const std::any& v = modules().require(name);
  // The pointer form of `any_cast` gives null on a mismatch instead of throwing, which lets the
  // shapes be tried in turn. It matches exact types, so the const and non-const shared pointers
  // need separate tests.
  if (auto s = std::any_cast<std::string>(&v)) return *s;
  if (auto p = std::any_cast<std::shared_ptr<std::string>>(&v); p && *p) return **p;
  if (auto p = std::any_cast<std::shared_ptr<const std::string>>(&v); p && *p) return **p;
  Raise("module '" + name + "' does not give a text");
}

}  // namespace

bool HasHostMethod(const std::string& className, const std::string& methodName,
                   const std::string& sig) {
  if (system() != TargetPlatform::Android) return false;
  // The test as it stands now: the renaming layer's, when a method map was installed.
  bridge::JavaBridge::Check check = bridge::hostApp().javaBridge().checkStaticMethod;
  // Three outcomes meet here: a definite yes or no, and an empty optional when no test is
  // installed or the test itself cannot answer. The last is logged and counts as no, so callers
  // take their fallback path.
  std::optional<bool> answer = check ? check(className, methodName, sig) : std::nullopt;
  if (!answer) {
    logLine("HasHostMethod: the native runtime has no existence test (checkStaticMethod)");
    return false;
  }
  return *answer;
}

std::shared_ptr<Device> Device::create() {
  // The constructor is private, so `make_shared` cannot reach it. `construct` runs as a second
  // step because `weak_from_this` is empty until a shared pointer owns the object, and callbacks
  // made earlier would drop their answers.
  std::shared_ptr<Device> d(new Device());
  d->construct();
  return d;
}

void Device::construct() {
  // The fields are cleared before the getters run, since a getter that finds a value returns it
  // without asking the host.
  platform.reset();
  deviceID.reset();
  pkg_name_.clear();
  currentScreenType = Unknown_Screen_Type;
  GetSystemModel();
  GetTotalMemory();
  // The package name is taken at the shell runner's next tick, so it reads "" until then.
  utils::go([w = weak_from_this()] {
    // The `lk::` prefix selects the free function; the plain name would find the member of the
    // same name, which just returns this field.
    if (auto self = w.lock()) self->pkg_name_ = lk::GetPackageName().value_or("");
  });
  GetDeviceID();
  // Called without a callback for its side effect: on Android the referrer ends up in the user
  // defaults, and later calls are answered from there.
  GetInstallReferrerUrl();
}

void Device::ExitApp() { host().director.end(); }

void Device::GetdatasFromClipboard(TextFn callback) {
  // Wraps the caller's function so that an empty one can be passed without a test at every use.
  TextFn deliver = [callback](const std::string& t) {
    if (callback) callback(t);
  };
  switch (system()) {
    case TargetPlatform::Android: {
      JniAnswer a = CallHostMethod(activity(), "GetdatasFromClipboard", {}, "()Ljava/lang/String;");
      // A failed call reads as an empty clipboard: the callers expect a text.
      std::string text = a.ok ? std::get<std::string>(a.result) : "";
      // The host's phrase for nothing copied is turned into an empty text, so callers see the same
      // value as after a failed call.
      if (text == "未复制内容") text = "";
      deliver(text);
      break;
    }
    case TargetPlatform::IOS:
      CallPlatBridge("ClipboardText",
                     {{"text", guardedTable([deliver](const std::optional<IosTable>& t) {
                         // No table at all is reported as the text "error", whereas a table
                         // without `iOStext` counts as an empty clipboard.
                         if (!t) return deliver("error");
                         deliver(member(t, "iOStext").value_or(""));
                       })}});
      break;
    case TargetPlatform::Windows:
      deliver(bridge::GetClipBoardString().value_or(""));
      break;
    case TargetPlatform::Mac:
    case TargetPlatform::Other:
      break;
  }
}

// An empty optional means that the system has no copy operation here, which is different from
// false for a copy that failed.
std::optional<bool> Device::CopyString(const std::string& str) {
  switch (system()) {
    case TargetPlatform::Windows:
      logLine("********CopyString on windows");
      return bridge::SetClipBoardString(str).value_or(false);
    case TargetPlatform::Android:
      // The result tells whether the host call went through. The empty callback is there to fill
      // the `I` of the signature, and what the host sends to it is discarded.
      return CallHostMethod(activity(), "copyString",
                            {str, TextCallback([](const std::string&) {})},
                            "(Ljava/lang/String;I)V")
          .ok;
    case TargetPlatform::IOS:
      return true;
    case TargetPlatform::Mac:
    case TargetPlatform::Other:
      break;
  }
  return std::nullopt;
}

void Device::setScreenType(int type) {
  // A repeated request costs nothing. The field starts as `Unknown_Screen_Type`, so the first call
  // with either orientation gets past this test.
  if (type == currentScreenType) return;
  currentScreenType = type;
  // Any value other than `H_Screen_Type` is laid out as portrait.
  const bool landscape = type == H_Screen_Type;
  engine::GLView& view = host().director.getOpenGLView();
  using engine::ResolutionPolicy;
  if (system() == TargetPlatform::Windows) {
    if (landscape) {
      view.setFrameSize(1280, 720);
      view.setDesignResolutionSize(1280, 720, ResolutionPolicy::NO_BORDER);
    } else {
      // The portrait window is scaled down to about 461 by 819, while the design size stays 720 by
      // 1280, so layouts see the full resolution.
      view.setFrameSize(720 * 0.64, 1280 * 0.64);
      view.setDesignResolutionSize(720, 1280, ResolutionPolicy::NO_BORDER);
    }
    return;
  }
  // On the remaining systems the call has done no more than record the type.
  if (system() != TargetPlatform::Android) return;

  CallHostMethod(activity(), "setOrientation", {type}, "(I)V");
  const engine::Size frame = view.getFrameSize();
  const engine::Size win = host().director.getWinSize();
  print("size", frame.width, frame.height);
  print("winSize", win.width, win.height);
  // Sorting each size into its long and short side makes the result independent of whether the
  // sizes read above already reflect the new orientation.
  const double fl = std::max(frame.width, frame.height), fs = std::min(frame.width, frame.height);
  const double wl = std::max(win.width, win.height), ws = std::min(win.width, win.height);
  const engine::Size newFrame = landscape ? engine::Size{fl, fs} : engine::Size{fs, fl};
  const engine::Size size = landscape ? engine::Size{wl, ws} : engine::Size{ws, wl};
  const engine::Size target = landscape ? engine::Size{1280, 720} : engine::Size{720, 1280};
  // The design size keeps the window's shape and covers the target.
  const double scale = std::max(target.width / size.width, target.height / size.height);
  // Example in landscape: a window of 2000 by 900 gives the ratios 0.64 and 0.8. The larger one
  // wins, so the design size becomes 1600 by 720: the height fits exactly and the extra width is
  // kept. The smaller ratio would give 1280 by 576, too low for a layout of 720.
  view.setFrameSize(newFrame.width, newFrame.height);
  view.setDesignResolutionSize(std::floor(size.width * scale), std::floor(size.height * scale),
                               ResolutionPolicy::NO_BORDER);
}

std::optional<std::string> Device::GetSystemModel() {
  if (platform) return platform;
  auto w = weak_from_this();
  switch (system()) {
    case TargetPlatform::Android:
      CallHostMethod(activity(), "getSystemModel",
                     {std::string("getSystemModel"), guarded([w](const std::string& t) {
                        // Any text ends the asking, an empty one included, because the optional
                        // then holds a value.
                        if (auto self = w.lock()) self->platform = t;
                      })},
                     kSigTagCallback);
      break;
    case TargetPlatform::IOS:
      CallPlatBridge("getSystemModel",
                     {{"model", guardedTable([w](const std::optional<IosTable>& t) {
                         auto self = w.lock();
                         // An answer without the key leaves the field unset, so the next call asks
                         // the host again.
                         if (auto m = member(t, "model"); self && m) self->platform = *m;
                       })}});
      break;
    case TargetPlatform::Windows:
    case TargetPlatform::Mac:
      platform = "windows";
      break;
    case TargetPlatform::Other:
      break;
  }
  return platform;
}

std::optional<std::string> Device::GetDeviceID() {
  if (deviceID) return deviceID;
  switch (system()) {
    case TargetPlatform::Android:
      // The host's own id never leaves this callback: only its digest is kept.
      CallHostMethod(
          activity(), "getDeviceIDInd",
          {std::string("getDeviceID"), guarded([w = weak_from_this()](const std::string& t) {
             // An empty id stays empty instead of becoming the digest of an empty text, so "no id"
             // remains recognisable. It still counts as an answer, and the host is not asked
             // again.
             if (auto self = w.lock()) self->deviceID = t.empty() ? "" : md5Hex(t);
           })},
          kSigTagCallback);
      break;
    case TargetPlatform::IOS:
    case TargetPlatform::Windows:
      // An empty text, not nullopt: the question counts as answered, with no id to give.
      deviceID = "";
      break;
    case TargetPlatform::Mac:
      deviceID = "cvu-xqvf427";
      break;
    case TargetPlatform::Other:
      break;
  }
  return deviceID;
}

int Device::GetPhoneType() const {
  switch (system()) {
    case TargetPlatform::Android:
      return 1;
    case TargetPlatform::IOS:
      return 2;
    case TargetPlatform::Windows:
    case TargetPlatform::Mac:
      return 3;
    case TargetPlatform::Other:
      break;
  }
  return -1;
}

std::optional<std::string> Device::GetTotalMemory() {
  if (totalMemory) return totalMemory;
  auto w = weak_from_this();
  switch (system()) {
    case TargetPlatform::Android:
      CallHostMethod(activity(), "getTotalMemory",
                     {std::string("getTotalMemory"), guarded([w](const std::string& t) {
                        if (auto self = w.lock()) self->totalMemory = t;
                      })},
                     kSigTagCallback);
      break;
    case TargetPlatform::IOS:
      CallPlatBridge("getSystemMemory",
                     {{"memory", guardedTable([w](const std::optional<IosTable>& t) {
                         auto self = w.lock();
                         if (auto m = member(t, "memory"); self && m) self->totalMemory = *m;
                       })}});
      break;
    case TargetPlatform::Windows:
    case TargetPlatform::Mac:
      // Given as text, like the answers from the hosts, so callers parse one form on every system.
      totalMemory = "1400";
      break;
    case TargetPlatform::Other:
      break;
  }
  return totalMemory;
}

void Device::OpenAlbum() {
  // Off Android this test is true at once, so the request below is reached on Android alone.
  if (HasStoragePermission()) {
    OpenAlbumIternal();
    return;
  }
  RequestStoragePermission([w = weak_from_this()](const std::string& answer) {
    // Only the exact text "success" opens the album; after any other answer nothing happens and
    // the caller is not told.
    if (answer != "success") return;
    if (auto self = w.lock()) self->OpenAlbumIternal();
  });
}

void Device::OpenAlbumIternal() {
  switch (system()) {
    case TargetPlatform::Android:
      // Image and size come through two separate callbacks, so code that reads one of them must
      // not assume that the other is already set. The size is stored as text here.
      CallHostMethod(activity(), "goPhotoAlbum",
                     {std::string("goPhotoAlbum"), guarded([](const std::string& image) {
                        if (auto gm = gameManager()) gm->Image = image;
                      }),
                      guarded([](const std::string& size) {
                        if (auto gm = gameManager()) gm->ImageSize = size;
                      })},
                     "(Ljava/lang/String;II)V");
      break;
    case TargetPlatform::IOS: {
      // The same handler is registered under both names and looks for both keys, so it works
      // whether the host sends one table with both values or one table for each.
      TableCallback f = guardedTable([](const std::optional<IosTable>& t) {
        auto gm = gameManager();
        if (!gm || !t) return;
        if (auto it = t->find("baseoc"); it != t->end()) gm->Image = bridge::scalarText(it->second);
        if (auto it = t->find("sizeoc"); it != t->end()) {
          // The limit is 5242880: a size of exactly that passes unchanged, 5242881 becomes the
          // text "false". A value that is not a number is passed on as it came. Readers of
          // `ImageSize` therefore have to accept both numbers and texts.
          const double* n = std::get_if<double>(&it->second);
          gm->ImageSize =
              (n && *n > kMaxIosImageBytes) ? HostScalar(std::string("false")) : it->second;
        }
      });
      CallPlatBridge("openPIC", {{"base64", f}, {"picsize", f}});
      break;
    }
    case TargetPlatform::Windows: {
      // Raises when the module gives no text, even if there is no game manager to receive the
      // image.
      std::string image = moduleText("bas64StrPng");
      if (auto gm = gameManager()) {
        // The size has to be taken before the next line moves the text away. It is the length of
        // the text as stored.
        gm->ImageSize = static_cast<double>(image.size());
        gm->Image = std::move(image);
      }
      break;
    }
    case TargetPlatform::Mac:
    case TargetPlatform::Other:
      break;
  }
}

bool Device::Has_SaveImageToGallery() {
  switch (system()) {
    case TargetPlatform::Android:
      // The test uses the same signature constant as the call in `SaveImageToGallery`; if the two
      // differed, the test could approve a method that the call does not find.
      return HasHostMethod(activity(), "SaveImageToGallery", kSigSaveImage);
    case TargetPlatform::Windows:
    case TargetPlatform::IOS:
      return true;
    case TargetPlatform::Mac:
    case TargetPlatform::Other:
      break;
  }
  return false;
}

// `title` and `description` are used on Android alone; the other systems work from the path.
bool Device::SaveImageToGallery(const std::string& imagePath, const std::string& title,
                                const std::string& description) {
  switch (system()) {
    case TargetPlatform::Android: {
      JniAnswer a = CallHostMethod(activity(), "SaveImageToGallery",
                                   {imagePath, title, description}, kSigSaveImage);
      // `ok` is tested first because the result holds a text to read only after a call that
      // succeeded.
      return a.ok && std::get<std::string>(a.result) == "success";
    }
    case TargetPlatform::IOS:
      CallPlatBridge("saveimage", {{"_imagepath", imagePath}});
      // True means that the request was handed over; the outcome in the album is not waited for.
      return true;
    case TargetPlatform::Windows: {
      const std::string dir = fileUtils().getWritablePath() + "device/photo/";
      auto& fu = fileUtils();
      if (!fu.isDirectoryExist(dir)) fu.createDirectory(dir);
      // The source is read before the target is opened, so a missing source returns false and
      // leaves an earlier photo.png intact.
      auto bytes = fu.getStringFromFile(imagePath);
      if (!bytes) {
        logLine("SaveImageToGallery: file not found, " + imagePath);
        return false;
      }
      const std::string path = dir + "photo.png";
      // The name is fixed and the file is truncated, so each save replaces the one before.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      if (!out) {
        logLine("SaveImageToGallery: file open failed, " + path);
        return false;
      }
      out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
      out.close();
      // Tested after `close`, because buffered bytes may reach the disk only then, and a full disk
      // can show up as late as that.
      if (!out) {
        logLine("SaveImageToGallery: write file failed, " + path);
        return false;
      }
      logLine("收藏成功, 文件已保存至:" + path);
      return true;
    }
    case TargetPlatform::Mac:
    case TargetPlatform::Other:
      break;
  }
  logLine("not support");
  return false;
}

int Device::GetSDKVersion() {
  JniAnswer a = CallHostMethod(activity(), "GetSDKVersion", {}, "()I");
  // The fallback of 30 lies between the two limits used for storage, 23 and 33, so after a failed
  // call the write permission is the one checked and requested.
  return a.ok ? std::get<int>(a.result) : 30;
}

bool Device::HasPermission(const std::string& permission) {
  JniAnswer a = CallHostMethod(activity(), "HasPermission", {permission}, "(Ljava/lang/String;)Z");
  return a.ok && std::get<bool>(a.result);
}

bool Device::HasStoragePermission() {
  if (system() != TargetPlatform::Android) return true;
  const int level = GetSDKVersion();
  // Below level 23 Android grants permissions at installation, so there is nothing to ask. Level
  // 22 gives true here, level 30 checks the write permission, and level 33 checks the media images
  // permission.
  if (level < 23) return true;
  return HasPermission(level >= 33 ? kReadMediaImages : kWriteExternalStorage);
}

// Two results come back: the host's immediate boolean as the return value, and the answer text
// through `cbk`. A failed call returns false.
bool Device::RequestPermission(const std::string& permission, TextFn cbk) {
  TextCallback cb = guarded([cbk = std::move(cbk)](const std::string& answer) {
    if (cbk) cbk(answer);
  });
  JniAnswer a =
      CallHostMethod(activity(), "RequestPermission", {permission, cb}, "(Ljava/lang/String;I)Z");
  return a.ok && std::get<bool>(a.result);
}

bool Device::RequestStoragePermission(TextFn cbk) {
  // Off Android `cbk` is never called, so a caller must test `HasStoragePermission` first, as
  // `OpenAlbum` does, and not wait for an answer here.
  if (system() != TargetPlatform::Android) return false;
  // The limit of 33 must stay equal to the one in `HasStoragePermission`; otherwise the user would
  // grant one permission while the check looks at the other.
  return RequestPermission(GetSDKVersion() >= 33 ? kReadMediaImages : kWriteExternalStorage,
                           std::move(cbk));
}

void Device::GetInstallReferrerUrl(TextFn cbk) {
  TextFn deliver = [cbk = std::move(cbk)](const std::string& url) {
    if (cbk) cbk(url);
  };
  // The default "nil" stands for "never answered", while a stored empty text means "answered,
  // without a referrer". This keeps installs without a referrer from asking the host at every
  // start.
  std::string stored = userDefaults().getStringForKey(kReferrerKey, "nil");
  if (stored != "nil") {
    deliver(stored);
    return;
  }
  if (system() != TargetPlatform::Android) {
    // This marker is delivered but not stored.
    deliver("not_android");
    return;
  }
  if (!HasHostMethod(activity(), "getInstallReferrer", "(I)V")) {
    // A host without the method is recorded as having no referrer, so later calls return from the
    // stored value above.
    userDefaults().setStringForKey(kReferrerKey, "");
    deliver("");
    return;
  }
  CallHostMethod(activity(), "getInstallReferrer", {guarded([deliver](const std::string& answer) {
                   std::string url = referrerFrom(answer);
                   // Stored before it is delivered, so a callback that calls this method again
                   // gets the stored value and starts no second host call. The lambda captures no
                   // device, so the answer is kept even if the instance is gone by then.
                   userDefaults().setStringForKey(kReferrerKey, url);
                   deliver(url);
                 })},
                 "(I)V");
}

std::string Device::GetExternalPath() {
  const std::string writable = fileUtils().getWritablePath();
  if (system() != TargetPlatform::Android) return writable;
  // Older hosts may lack the method, and a call can still fail after the test has passed. Both
  // cases fall back to the writable path, so the caller gets a path either way.
  if (!HasHostMethod(activity(), "GetExternalPath", "()Ljava/lang/String;")) {
    logLine("no sdcard found: use writable path instead: " + writable);
    return writable;
  }
  JniAnswer a = CallHostMethod(activity(), "GetExternalPath", {}, "()Ljava/lang/String;");
  if (!a.ok) {
    logLine("failed to call jni:GetExternalPath()");
    return writable;
  }
  return std::get<std::string>(a.result);
}

void registerDeviceModule(ModuleCache& cache) {
  // The body runs when the module is loaded, not when it is registered, and it sets the report
  // sources again at each load.
  cache.registerLoader(kDeviceModule, [](const std::string&) {
    // The error report and the log file's place read the global Device through these
    // sources, afresh at each call, so a replaced instance is seen at once.
    auto& rs = reportSources();
    rs.deviceId = []() -> std::optional<std::string> {
      auto d = env().get<Device>(kDeviceSlot);
      if (!d) return std::nullopt;
      // This may start a host call of its own when no id has arrived yet; the report then gets
      // nullopt, and a later one can have the id.
      return d->GetDeviceID();
    };
    rs.systemModel = []() -> std::optional<std::string> {
      auto d = env().get<Device>(kDeviceSlot);
      if (!d) return std::nullopt;
      return d->GetSystemModel();
    };
    rs.hasStoragePermission = []() -> std::optional<bool> {
      auto d = env().get<Device>(kDeviceSlot);
      if (!d) return std::nullopt;
      return d->HasStoragePermission();
    };
    rs.externalPath = []() -> std::optional<std::string> {
      auto d = env().get<Device>(kDeviceSlot);
      if (!d) return std::nullopt;
      return d->GetExternalPath();
    };
    // The caller fills the global slot after this returns. A report made during construction
    // therefore sees the previous instance, or nullopt from each source when there is none.
    return std::any(Device::create());
  });
}

}  // namespace lk
