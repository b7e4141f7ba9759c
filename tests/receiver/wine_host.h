// What a receiver test can only arrange from the Unix side of Wine: other
// paths to one file (a folder link; the Z: drive, which shows the whole Unix
// file system and so every folder of drive C: a second time) and a program
// started from a path longer than Wine's CreateProcessW takes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace rdcli_test {

// A link at `link` to the folder `target`, removed again on destruction.
// Under Wine a Unix symbolic link, which Wine shows as a folder; on Windows a
// directory symbolic link (which needs the right to make one).
class FolderLink {
  public:
    FolderLink(const std::wstring& link, const std::wstring& target);
    ~FolderLink();
    FolderLink(const FolderLink&) = delete;
    FolderLink& operator=(const FolderLink&) = delete;
    // The link exists and leads to a folder.
    bool Made() const { return made_; }

  private:
    std::wstring link_;
    bool made_ = false;
};

// A small drive of its own for this test: under Wine a tmpfs of `kib`
// kilobytes mounted on the empty folder `mountFolder` and shown as a free
// drive letter of the prefix; unmounted and forgotten again on destruction.
// Needs root on the Unix side (mount); Made() is false where it cannot be
// had (not under Wine, not root).
class SmallDrive {
  public:
    SmallDrive(const std::wstring& mountFolder, unsigned kib);
    ~SmallDrive();
    SmallDrive(const SmallDrive&) = delete;
    SmallDrive& operator=(const SmallDrive&) = delete;
    bool Made() const { return !root_.empty(); }
    // "Q:\" (whatever letter was free).
    const std::wstring& Root() const { return root_; }

  private:
    std::string unixFolder_;
    std::string unixLink_;
    bool mounted_ = false;
    std::wstring mountFolder_;
    std::wstring root_;
};

// The folder `folder` shown as a drive of its own, so that a path in it is
// short ("Q:\\" and a name): under Wine a free drive letter of the prefix
// that leads to the folder's Unix path, forgotten again on destruction. Files
// on it are on the folder's own volume. Made() is false where it cannot be
// had (not under Wine).
class FolderDrive {
  public:
    explicit FolderDrive(const std::wstring& folder);
    ~FolderDrive();
    FolderDrive(const FolderDrive&) = delete;
    FolderDrive& operator=(const FolderDrive&) = delete;
    bool Made() const { return !root_.empty(); }
    const std::wstring& Root() const { return root_; }

  private:
    std::wstring folder_;
    std::string unixLink_;
    std::wstring root_;
};

// `path` as the Z: drive shows it (its real Unix path, links resolved);
// empty when not under Wine or when Z: does not show the file.
std::wstring ZDriveView(const std::wstring& path);

// Starts the program `exe` with `arguments` in the folder `directory`
// through Wine's Unix loader, which takes a path of any length (Wine's
// CreateProcessW refuses one of 260 characters or more). The new process is
// found by its file name, which no other running program may share. An empty
// Child when not under Wine or when the process did not appear.
orvex_test::Child StartThroughWineLoader(const std::wstring& exe,
                                         const std::vector<std::wstring>& arguments,
                                         const std::wstring& directory);

}  // namespace rdcli_test
