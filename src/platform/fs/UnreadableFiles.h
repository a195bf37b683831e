#pragma once
// Files the app found and could not use: a layout that does not parse, an image that does not
// decode, a sound the mixer cannot load, a catalogue that fails its checks.
//
// The loaders of the layers below the package report such a file here with its full path,
// once, where they fail; the package decides what that means (a file of a downloaded
// package tree counts as damage, see launcherkit/downloader/DamagedFiles.h). A file that
// reads is never reported. Reports come on the frame thread; until a listener is set they
// go nowhere.
#include <string>

namespace lk {

using UnreadableFileListener = void (*)(const std::string& fullPath);

// Replaces the listener; nullptr removes it.
void setUnreadableFileListener(UnreadableFileListener listener);
// Tells the listener that the file at `fullPath` could not be read or parsed. A path that is
// not absolute (a name the search paths did not find) is not reported: it names no file.
void reportUnreadableFile(const std::string& fullPath);

}  // namespace lk
