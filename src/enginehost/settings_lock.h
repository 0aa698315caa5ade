// One engine holds a settings file for its run, so that no save of another copy silently
// replaces its settings. The lock is an advisory flock on a lock file beside the file
// (through links, as a save goes): the file itself is replaced by every save and could not
// carry it alone. The file is locked as well, and again after each save, so that a lock file
// removed during the run still leaves the file held. The lock file's name is hidden and ours
// (.NAME.tapikeyer-lock), so that it does not meet a file of the user's; it holds a line of
// its own and the holder's process id, so that another copy can name it. Whatever sits at
// that name without that line is never written, truncated or removed: the lock then cannot
// be taken.
#pragma once

#include <string>

namespace enginehost {

class SettingsLock {
  public:
    enum class Result {
        held,
        busy,  // another process holds it: `error` names the file and that process
        // No lock can be had there (`error` says why): a folder that takes no file, or
        // something at the lock's name that is not a lock file of ours. Saves to the file
        // are then refused for the rest of the process (refuse_saves), since another
        // engine may be saving there unseen.
        unavailable
    };

    SettingsLock() = default;
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;
    ~SettingsLock() { release(); }

    // Takes the lock on the settings file at `path`, waiting up to `wait_ms` while another
    // process holds it (0: not at all). Makes the file's folder when it is missing, and
    // removes it again on release while it is still empty (no save needed it). Once held,
    // temporary files that saves and lock takers cut short left beside the file are removed.
    Result take(const std::string& path, int wait_ms, std::string& error);
    // Removes the lock file, if it is still the one this lock made or took over, and the
    // folders take made if nothing else is in them.
    void release();

    // Before a save replaces the settings file `target` (links followed): where this process
    // holds its lock but the lock file was removed or replaced meanwhile, the lock is made
    // again; false, with a message, when another process took it meanwhile.
    static bool before_save(const std::string& target, std::string& error);
    // After a save put a new file at `target`: the lock holds that one now.
    static void after_save(const std::string& target);
    const std::string& lock_path() const { return lock_path_; }

    // The lock file's name for a settings file (no links followed).
    static std::string lock_path_for(const std::string& target);
    // Removes the lock files this process holds; async-signal-safe, for a handler of a
    // signal that ends the process.
    static void release_all_now();

  private:
    bool restore(std::string& error);

    int fd_ = -1;
    std::string lock_path_;
    int made_folders_ = 0;  // the folder and how many above it take made
    int file_fd_ = -1;      // the settings file, locked too while it is there
};

}  // namespace enginehost
