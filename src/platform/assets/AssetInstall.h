#pragma once
// The switch of a storage folder from one version of a module to the next, crash-safe.
//
// Before the switch every new file lies checked in the temporary folder. The switch is
// recorded first in a journal (written atomically), then carried out step by step:
//   1. every path the new version no longer lists, and every old file or folder in the way
//      of a new file, is moved aside into the backup folder (the storage folder's name with
//      "_old" appended);
//   2. every new file is renamed from the temporary folder into the storage folder;
//   3. the new `project.manifest` is renamed into place: this is the commit;
//   4. the backup and temporary folders and the journal are removed.
// A step that fails undoes what was done (new files go back to the temporary folder, the
// backup goes back into place), so the folder holds the old version whole. A kill leaves the
// journal: `recoverInstall` finishes the switch when everything it needs is there, and
// undoes it otherwise. Every step can be repeated, so a kill during the recovery is
// recovered by the next start as well. Nothing here follows a symbolic link below the
// storage folder: a link where a stored path or a folder above it lies is itself moved aside
// first (by a rename, which moves the link and not what it points to), as an old file in the
// way is, and a real file or folder takes its place; a path that still crosses a link after
// that refuses the switch.
//
// These functions touch only the file system; they run on the asset manager's worker thread
// and, at start-up, before anything reads the download tree.
#include <string>
#include <vector>

namespace lk::assets {

// The folder below the download root (the writable area's "download/") that holds the
// journals of the module trees' switches.
inline constexpr const char* kInstallJournalFolder = "install-journal/";

struct InstallPlan {
  std::string storage;               // folders with a final "/"
  std::string temp;
  std::vector<std::string> place;    // stored paths that move from `temp` into `storage`
  std::vector<std::string> remove;   // stored paths the new version no longer lists
  std::string manifestText;          // the new project.manifest
};

// The backup folder of a storage folder.
std::string backupFolderOf(const std::string& storage);

// Carries out the switch, recorded in `journalPath`. Gives "" when the new version is in
// place, else why it is not (the old version is then in place, or, when even the undo
// failed, the journal stays for the next start). A journal already there is recovered
// first, with its log line in `recovered`.
std::string installPlan(const InstallPlan& plan, const std::string& journalPath,
                        std::string* recovered = nullptr);

// Finishes or undoes the switch a journal records, then removes the journal. Gives a line
// for the log, "" when there was no journal.
std::string recoverInstall(const std::string& journalPath);

// Recovers every journal in `journalFolder` (one per storage folder); gives the log lines.
std::vector<std::string> recoverInstalls(const std::string& journalFolder);

// The journal of a storage folder inside `journalFolder`.
std::string journalPathFor(const std::string& journalFolder, const std::string& storage);

// Tests stop a switch after `steps` file operations, as a kill would (the journal and the
// half-done folders stay); a negative count runs switches whole.
void setInstallStepLimitForTesting(long steps);

}  // namespace lk::assets
