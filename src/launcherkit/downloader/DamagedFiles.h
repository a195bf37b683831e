#pragma once
// A file of a downloaded package tree that the app cannot use counts as damage to that tree.
//
// The update checks the digest of every stored file only while the record says a module was
// never checked (`is_checked_md5`); the start-up and the lobby's open check far less (a digest
// pass at every start would cost too much). So a layout, an image, a sound or a catalogue
// damaged after the install would stay damaged for ever, and the screen that needs it would
// fail at every start. When one of the engine's loaders fails on a file (reported through
// platform/fs/UnreadableFiles.h), the module whose storage folder holds the file has its
// digest flag cleared and saved: the next update checks every file of it and fetches only
// what is damaged or missing. A file that reads is left alone, and so is a file outside every
// storage folder the record names (the app's own resources).
#include <string>

namespace lk {

// Clears the module's digest flag and saves the record, so that its next update checks every
// stored file. True when the flag was set and the cleared one is saved; false, and nothing
// changed, when there is no record or the flag was clear already; false with a log line when
// the record cannot be saved.
bool forgetCheckedPackage(const std::string& module);

// Clears the digest flag of the module whose storage folder (the writable area's
// `download/<downloadpath>/`, as the record names it) holds the file at `fullPath`, saves the
// record and logs it. Gives the module's key, or "" when no checked module holds the file.
// The path is taken as it stands (made normal, never through a link), not guessed from names.
std::string forgetCheckedPackageOfFile(const std::string& fullPath);

// Makes every file the engine's loaders cannot use reach forgetCheckedPackageOfFile; the
// end of a run takes it away again (stopWatchingUnreadableFiles).
void watchUnreadableFiles();
void stopWatchingUnreadableFiles();

}  // namespace lk
