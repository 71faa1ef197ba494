/*
 * Wraps SQLite handles in owning objects and lends connections to threads from a bounded pool. A
 * caller acquires a connection, prepares and steps statements on it, and destroying the borrowed
 * handle sends the connection back through release(). Statements keep a bare pointer to their
 * connection's handle for error texts and change counts. One mutex guards the pool's idle list,
 * ticket queue and open count, and waiting threads re-check them after a notification. Opening and
 * closing database files happens outside that mutex.
 */
#include "lib/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>

#include "base/log.h"

namespace vorlane::db {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBusyTimeoutMs = 5000;

// SQLite's size arguments are int; anything larger is refused before binding.
bool fits_int(std::size_t size) { return size <= static_cast<std::size_t>(std::numeric_limits<int>::max()); }

// A statement SQLite refused, worded as the interface shows it.
std::string database_error(std::string_view message) { return "error returned from database: " + std::string(message); }

}  // namespace

// The v2 call accepts statements that are not finalized yet: SQLite keeps the handle until the
// last of them is gone, so a Statement may be destroyed after its Connection.
void SqliteCloser::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }

void StatementFinalizer::operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }

// --- Statement ---

Status Statement::check(int code) const {
  // SQLITE_ROW and SQLITE_DONE would count as failures here, which is why step() reads its code
  // itself.
  if (code == SQLITE_OK) return {};
  return fail(database_error(sqlite3_errmsg(db_)));
}

Status Statement::bind(int index, std::nullptr_t) { return check(sqlite3_bind_null(statement_.get(), index)); }

Status Statement::bind(int index, std::int64_t value) {
  return check(sqlite3_bind_int64(statement_.get(), index, value));
}

Status Statement::bind(int index, double value) { return check(sqlite3_bind_double(statement_.get(), index, value)); }

Status Statement::bind(int index, std::string_view text) {
  if (!fits_int(text.size())) return fail("text parameter too large");
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer need not
  // live until the statement is stepped.
  return check(
      sqlite3_bind_text(statement_.get(), index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

Status Statement::bind(int index, std::span<const std::uint8_t> bytes) {
  if (!fits_int(bytes.size())) return fail("blob parameter too large");
  // An empty blob still binds as a zero-length blob, never as NULL.
  static constexpr std::uint8_t kNoBytes = 0;
  // SQLite binds NULL when the data pointer is null, and an empty span may have a null pointer.
  const void* data = bytes.empty() ? &kNoBytes : bytes.data();
  return check(sqlite3_bind_blob(statement_.get(), index, data, static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
}

Result<bool> Statement::step() {
  const int code = sqlite3_step(statement_.get());
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return fail(database_error(sqlite3_errmsg(db_)));
}

Result<std::int64_t> Statement::run() {
  while (VORLANE_TRY(step())) {
  }
  // The count belongs to the connection and covers its last completed INSERT, UPDATE or DELETE, so
  // it is read right after stepping, before other SQL can replace it.
  return sqlite3_changes64(db_);
}

// sqlite3_reset repeats the error of a failed last step, so a failure here can be the old one
// although the statement has been reset.
Status Statement::reset() { return check(sqlite3_reset(statement_.get())); }

int Statement::column_count() const { return sqlite3_column_count(statement_.get()); }

bool Statement::is_null(int column) const { return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL; }

// SQLite converts instead of failing: NULL reads as 0 and the text "12abc" as 12. decode_int64()
// is the strict form.
std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(statement_.get(), column); }

double Statement::real(int column) const { return sqlite3_column_double(statement_.get(), column); }

std::string Statement::text(int column) const {
  const auto* data = sqlite3_column_text(statement_.get(), column);
  // The size is asked for after the text, because fetching the text may convert the value and
  // change its length. Using it keeps embedded zero bytes.
  const int size = sqlite3_column_bytes(statement_.get(), column);
  if (!data || size <= 0) return {};
  return {reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)};
}

Blob Statement::blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_.get(), column));
  const int size = sqlite3_column_bytes(statement_.get(), column);
  // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both read as empty
  // here; optional_blob() tells them apart.
  if (!data || size <= 0) return {};
  return {data, data + size};
}

std::optional<std::int64_t> Statement::optional_int64(int column) const {
  if (is_null(column)) return std::nullopt;
  return int64(column);
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::optional<Blob> Statement::optional_blob(int column) const {
  if (is_null(column)) return std::nullopt;
  return blob(column);
}

namespace {

std::string_view storage_class_name(int storage_class) {
  switch (storage_class) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

}  // namespace

// Has three outcomes: an index, nothing for a permitted NULL, or a failure. With "id" holding the
// text "7" and SQLITE_INTEGER asked for, the failure reads: error decoding column "id": expected
// INTEGER, found TEXT.
Result<std::optional<int>> Statement::checked_column(std::string_view column, int storage_class, bool nullable) const {
  const int count = column_count();
  const auto is_named = [&](int index) {
    const char* name = sqlite3_column_name(statement_.get(), index);
    return name && name == column;
  };
  // The first exact, case-sensitive match wins, so in a join with two columns called "id" the
  // later one cannot be reached by name.
  int index = 0;
  while (index < count && !is_named(index)) ++index;
  if (index == count) return fail("no column found for name \"" + std::string(column) + "\"");
  // The type is reliable only before a converting read: after text() on an integer column, SQLite
  // leaves it undefined.
  const int found = sqlite3_column_type(statement_.get(), index);
  if (found == storage_class) return index;
  if (found == SQLITE_NULL && nullable) return std::nullopt;
  return fail("error decoding column \"" + std::string(column) + "\": expected " +
              std::string(storage_class_name(storage_class)) + (nullable ? " or NULL" : "") + ", found " +
              std::string(storage_class_name(found)));
}

Result<std::int64_t> Statement::decode_int64(std::string_view column) const {
  // The dereference relies on nullable being false: a NULL then fails inside checked_column() and
  // cannot arrive as an empty optional.
  return int64(*VORLANE_TRY(checked_column(column, SQLITE_INTEGER, false)));
}

Result<std::string> Statement::decode_text(std::string_view column) const {
  return text(*VORLANE_TRY(checked_column(column, SQLITE_TEXT, false)));
}

Result<std::optional<std::int64_t>> Statement::decode_optional_int64(std::string_view column) const {
  const auto index = VORLANE_TRY(checked_column(column, SQLITE_INTEGER, true));
  if (!index) return std::nullopt;
  return int64(*index);
}

Result<std::optional<std::string>> Statement::decode_optional_text(std::string_view column) const {
  const auto index = VORLANE_TRY(checked_column(column, SQLITE_TEXT, true));
  if (!index) return std::nullopt;
  return text(*index);
}

Result<std::optional<Blob>> Statement::decode_optional_blob(std::string_view column) const {
  const auto index = VORLANE_TRY(checked_column(column, SQLITE_BLOB, true));
  if (!index) return std::nullopt;
  return blob(*index);
}

// --- Connection ---

Result<Connection> Connection::open(const std::filesystem::path& file) {
  // The raw path, not a URI: every byte of the file name reaches the file system
  // as it is. Each connection is used by one thread at a time (the pool lends
  // it out whole), so SQLite's per-connection mutex is not needed.
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  const int code = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  // SQLite usually hands back a handle even when opening fails, so it is owned before the code is
  // tested and gets closed on the failure path.
  std::unique_ptr<sqlite3, SqliteCloser> db(raw);
  if (code != SQLITE_OK) return fail(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(code));
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  Connection connection(std::move(db));
  // Foreign key enforcement is a per-connection setting and cannot be changed inside a
  // transaction, so it is set here, before anyone can begin one.
  VORLANE_TRY(connection.execute_script("PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;"));
  return connection;
}

Status Connection::execute_script(std::string_view sql) {
  const std::string text(sql);  // sqlite3_exec wants a terminated string
  // Execution stops at the first failing statement; the ones before it keep their effect unless
  // the script runs in a transaction.
  if (sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return fail(last_error());
  return {};
}

Result<Statement> Connection::prepare_unbound(std::string_view sql) {
  if (!fits_int(sql.size())) return fail("statement too long");
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &statement, &tail) != SQLITE_OK) {
    return fail(last_error());
  }
  // Takes ownership before the checks below, so a statement they refuse is still finalized.
  Statement prepared(db_.get(), statement);
  // SQLite reports success with a null statement when the text is blank or only a comment.
  if (!statement) return fail("empty statement");
  // The tail is what follows the first statement. "SELECT 1; " passes, while "SELECT 1; SELECT 2"
  // is refused rather than silently running only its first half.
  if (tail && std::string_view(tail, sql.data() + sql.size()).find_first_not_of(" \t\r\n;") != std::string_view::npos) {
    return fail("prepare() takes one statement; use execute_script for several");
  }
  return prepared;
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

std::string Connection::last_error() const { return database_error(sqlite3_errmsg(db_.get())); }

Connection::RollbackUnlessCommitted::~RollbackUnlessCommitted() {
  // SQLite ends the transaction itself after some errors, such as a full disk, and another
  // ROLLBACK would then fail. A failed COMMIT can leave it open, so that case is rolled back here.
  if (committed || !connection.in_transaction()) return;
  if (auto rolled_back = connection.execute_script("ROLLBACK"); !rolled_back) {
    log::core.error("Could not roll back a database transaction: " + rolled_back.error());
  }
}

// --- Pool ---

PooledConnection::~PooledConnection() {
  // A moved-from object has neither pool nor connection, so each loan is returned once. The shared
  // pointer keeps the pool alive until release() is done.
  if (pool_ && connection_) pool_->release(std::move(*connection_));
}

Result<std::shared_ptr<Pool>> Pool::open(std::filesystem::path file, PoolOptions options) {
  if (options.max_connections == 0) return fail("a connection pool needs at least one connection");
  Connection first = VORLANE_TRY(Connection::open(file));
  // The constructor is private, which rules out make_shared; shared ownership is required because
  // acquire() calls shared_from_this().
  std::shared_ptr<Pool> pool(new Pool(std::move(file), options));
  pool->open_ = 1;
  pool->idle_.push_back({std::move(first), Clock::now()});
  return pool;
}

Result<PooledConnection> Pool::acquire() {
  const auto deadline = Clock::now() + options_.acquire_timeout;
  std::vector<Connection> closing;  // declared before the lock: closed after it is released
  std::unique_lock lock(mutex_);
  if (closed_) return fail("The database is closed.");
  // Only the request whose ticket is at the front may take a connection, so a newcomer cannot
  // overtake one that is waiting.
  const std::uint64_t ticket = next_ticket_++;
  queue_.push_back(ticket);
  for (;;) {
    const auto now = Clock::now();
    take_stale_idle(now, closing);
    if (closed_) {  // closed while this request waited
      queue_.erase(std::ranges::find(queue_, ticket));
      changed_.notify_all();
      return fail("The database is closed.");
    }
    const bool my_turn = queue_.front() == ticket;
    if (my_turn && !idle_.empty()) {
      // The most recently used connection: its page cache is the warmest.
      Connection connection = std::move(idle_.back().connection);
      idle_.pop_back();
      // Tested before it is lent: one left inside a transaction is not reused.
      if (connection.in_transaction()) {
        // The slot is given up but the ticket stays in front, so the next pass tries another idle
        // connection or opens a new one.
        --open_;
        closing.push_back(std::move(connection));
        continue;
      }
      queue_.pop_front();
      // Wakes everyone, since a single wake-up could reach a thread that is not next in line.
      changed_.notify_all();
      return PooledConnection(shared_from_this(), std::move(connection));
    }
    if (my_turn && open_ < options_.max_connections) {
      queue_.pop_front();
      // With a maximum of 4 and 3 open, two threads opening at once would reach 5 if the slot were
      // counted only afterwards.
      ++open_;  // reserved while the file is opened outside the lock
      changed_.notify_all();
      lock.unlock();
      auto opened = Connection::open(file_);
      if (!opened) {
        lock.lock();
        --open_;
        changed_.notify_all();
        return fail(opened.error());
      }
      // If close() ran during the opening, this connection is already in open_, so close() waits
      // for it and release() will not put it back into the idle list.
      return PooledConnection(shared_from_this(), std::move(*opened));
    }
    // Tested after the attempts above, so a request with a timeout of zero still gets a connection
    // that is free at once.
    if (now >= deadline) {
      queue_.erase(std::ranges::find(queue_, ticket));
      changed_.notify_all();
      return fail(timeout_text());
    }
    changed_.wait_until(lock, deadline);
  }
}

void Pool::release(Connection connection) {
  // A borrower that left a transaction open must not hand it to the next one.
  if (connection.in_transaction()) (void)connection.execute_script("ROLLBACK");
  std::vector<Connection> closing;
  {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    // The second transaction test catches a ROLLBACK that failed; such a connection is dropped
    // instead of being lent again.
    if (closed_ || connection.in_transaction() || is_expired(connection, now)) {
      --open_;
      closing.push_back(std::move(connection));
    } else {
      idle_.push_back({std::move(connection), now});
    }
    take_stale_idle(now, closing);
  }
  // A returned connection and a freed slot both let the next request proceed, and close() waits
  // for the same signal.
  changed_.notify_all();
}

void Pool::close(std::chrono::milliseconds wait) {
  std::vector<Connection> closing;
  std::unique_lock lock(mutex_);
  closed_ = true;
  changed_.notify_all();  // waiting requests give up
  const auto deadline = Clock::now() + wait;
  for (;;) {
    for (auto& idle : idle_) closing.push_back(std::move(idle.connection));
    open_ -= idle_.size();
    idle_.clear();
    // With 3 open and 2 idle, the first pass leaves open_ at 1 and waits for that loan. When the
    // time runs out the loop ends anyway, and later returns are closed by release().
    if (open_ == 0 || !changed_.wait_until(lock, deadline, [&] { return !idle_.empty() || open_ == 0; })) break;
  }
  // Closing the last connection can write the WAL back into the file, which may be slow, so the
  // mutex is let go first.
  lock.unlock();
  closing.clear();
}

bool Pool::is_expired(const Connection& connection, Clock::time_point now) const {
  return now - connection.opened_at() >= options_.max_lifetime;
}

// The caller must hold mutex_ and destroy what lands in `out` after unlocking. No minimum is kept:
// open_ may drop to 0, and the next acquire() opens a new connection.
void Pool::take_stale_idle(Clock::time_point now, std::vector<Connection>& out) {
  const auto stale = [&](const IdleConnection& idle) {
    return now - idle.idle_since >= options_.idle_timeout || is_expired(idle.connection, now);
  };
  for (auto it = idle_.begin(); it != idle_.end();) {
    if (!stale(*it)) {
      ++it;
      continue;
    }
    out.push_back(std::move(it->connection));
    it = idle_.erase(it);
    --open_;
  }
}

std::string Pool::timeout_text() const {
  const auto ms = options_.acquire_timeout.count();
  // 30000 reads as "30 seconds" and 1500 as "1500 ms".
  const std::string wait = ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms";
  return "The local database is busy: no connection became free within " + wait + ".";
}

std::size_t Pool::open_connections() const {
  std::lock_guard lock(mutex_);
  return open_;
}

// Stale connections count until the next acquire() or release() removes them.
std::size_t Pool::idle_connections() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

std::size_t Pool::waiting_requests() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace vorlane::db
