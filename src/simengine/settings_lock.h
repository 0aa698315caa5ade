// One engine holds a settings file for its run, so that no save of another copy silently
// replaces its settings. The lock is an advisory flock on PATH.lock beside the file (through
// links, as a save goes): the file itself is replaced by every save and could not carry it.
// The lock file holds the holder's process id, so that another copy can name it; it is
// removed when the lock is let go.
#pragma once

#include <string>

namespace simengine {

class SettingsLock {
  public:
    enum class Result {
        held,
        busy,        // another process holds it: `error` names the file and that process
        unavailable  // no lock file can be made there (`error` says why); a save fails too
    };

    SettingsLock() = default;
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;
    ~SettingsLock() { release(); }

    // Takes the lock on the settings file at `path`, waiting up to `wait_ms` while another
    // process holds it (0: not at all). Makes the file's folder when it is missing.
    Result take(const std::string& path, int wait_ms, std::string& error);
    void release();
    const std::string& lock_path() const { return lock_path_; }

  private:
    int fd_ = -1;
    std::string lock_path_;
};

}  // namespace simengine
