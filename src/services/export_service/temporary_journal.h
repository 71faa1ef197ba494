#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

// Where this core writes the temporaries of its exports, written down before
// each one is made, so that a run that was killed leaves a list the next start
// can clear: the temporaries sit in the user's folders, where nothing else of
// ours would ever look for them.
namespace vorlane::export_service {

// One run's journal: a file in the journal folder, held locked while the
// process lives so that no other run takes it for a dead one's. A temporary is
// noted before it is created and struck once its name is gone; the file is
// emptied whenever no temporary is open, so it stays small.
class TemporaryJournal {
 public:
  static Result<std::shared_ptr<TemporaryJournal>> open(const std::filesystem::path& folder);
  TemporaryJournal(const TemporaryJournal&) = delete;
  TemporaryJournal& operator=(const TemporaryJournal&) = delete;
  ~TemporaryJournal();

  // False once the process is ending: no new temporary may be made then.
  bool note(const std::filesystem::path& temporary);
  void strike(const std::filesystem::path& temporary);

  // The process is ending: removes every temporary still open and takes no
  // new ones. The journal stays when one was open (a temporary being created
  // right now is in it), for the next start.
  void remove_open();

  const std::filesystem::path& file() const { return file_; }

 private:
  TemporaryJournal(std::filesystem::path file, UniqueFd fd) : file_(std::move(file)), fd_(std::move(fd)) {}
  void append(char mark, const std::string& path);

  const std::filesystem::path file_;
  std::mutex mutex_;
  UniqueFd fd_;
  std::set<std::string> open_;
  bool ending_ = false;
  bool warned_ = false;
};

// The journal folder inside the application data folder.
inline constexpr const char* kTemporaryJournalFolder = "export-temporaries";

// Starts this run's journal in `folder` (made when missing); every temporary
// made from now on is noted in it, and those still open when the process
// exits normally are removed then.
Status start_temporary_journal(const std::filesystem::path& folder);

// The journal started last; none before the first start.
std::shared_ptr<TemporaryJournal> current_temporary_journal();

// Clears the journals in `folder` of runs that are over (no process holds
// them): each temporary such a journal lists as open is removed when it is
// still a regular file under a temporary's name that no writer holds, then the
// journal itself. A journal one of whose temporaries is still held, or whose
// folder cannot be read now, stays for a later start. Answers the number of
// temporaries removed.
std::size_t sweep_temporary_journals(const std::filesystem::path& folder);

// What became of a leftover: removed, not there or not ours (a link, a
// folder), or kept because a live writer holds it locked.
enum class Leftover { removed, not_ours, held };

// Removes `name` in the folder `folder_fd` when it is a regular file that no
// live writer holds locked (a writer keeps its temporary locked until it is
// claimed); a link is never followed.
Leftover remove_unless_held(int folder_fd, const char* name);

// Whether `text` is a UUID in lower-case hyphenated text, as random::uuid_v4 makes them.
bool is_lower_uuid(std::string_view text);

// Whether `name` has the shape of the temporaries this core makes: a name,
// ".tmp-" or ".part-", and a lower-case UUID.
bool is_temporary_name(std::string_view name);

}  // namespace vorlane::export_service
