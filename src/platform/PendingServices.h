#pragma once
// TEMPORARY: stand-ins for the file utilities, user defaults, MD5 and the view, until the
// branches that build them land. Not to be landed; every use goes to the real API.
#include <optional>
#include <string>
#include <vector>

namespace lk::pending {

std::string writablePath();
std::string defaultResourceRoot();
void setRoots(std::string writable, std::string resources);
std::vector<std::string> listFiles(const std::string& dir);
std::optional<std::string> readBytes(const std::string& path);
bool isDirectoryExist(const std::string& path);
bool createDirectory(const std::string& path);
std::string md5Hex(const std::string& data);

std::string getStringForKey(const std::string& key, const std::string& def);
void setStringForKey(const std::string& key, const std::string& value);
bool getBoolForKey(const std::string& key, bool def);
void setBoolForKey(const std::string& key, bool value);
void clearDefaults();

struct Size {
  double width = 0, height = 0;
};
Size frameSize();
void setFrameSize(Size s);
Size winSize();
void setDesignResolutionSize(Size s);  // no-border policy
void resetView();

}  // namespace lk::pending
