#pragma once

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

// SQLite access for the command families: a pool of connections to one file,
// prepared statements with positional parameters ("?1", "?2", ...), typed
// column reads and transactions. Every failure is a Result carrying SQLite's
// own message.
namespace vorlane::db {

struct SqliteCloser {
  void operator()(sqlite3* db) const noexcept;
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const noexcept;
};

using Blob = std::vector<std::uint8_t>;

// One prepared statement. Parameters are numbered from 1, columns from 0, as
// in SQLite.
class Statement {
 public:
  Status bind(int index, std::nullptr_t);
  Status bind(int index, std::int64_t value);
  Status bind(int index, double value);
  Status bind(int index, std::string_view text);
  Status bind(int index, std::span<const std::uint8_t> bytes);
  Status bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Status bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Status bind(int index, const Blob& bytes) { return bind(index, std::span<const std::uint8_t>(bytes)); }
  Status bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, std::int64_t>)
  Status bind(int index, I value) {
    if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t)) {
      constexpr auto kMax = static_cast<I>(std::numeric_limits<std::int64_t>::max());
      if (value > kMax) return fail("integer parameter out of range");
    }
    return bind(index, static_cast<std::int64_t>(value));
  }
  template <typename T>
  Status bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }

  // Binds the arguments to ?1, ?2, ... in order.
  template <typename... Params>
  Status bind_all(const Params&... params) {
    [[maybe_unused]] int index = 0;
    Status status;
    ((status = status ? bind(++index, params) : status), ...);
    return status;
  }

  // Advances to the next row; false once the statement is done.
  Result<bool> step();
  // Steps to the end and answers the number of rows changed.
  Result<std::int64_t> run();
  // Makes the statement runnable again, keeping its parameters.
  Status reset();

  int column_count() const;
  bool is_null(int column) const;
  std::int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  Blob blob(int column) const;
  std::optional<std::int64_t> optional_int64(int column) const;
  std::optional<std::string> optional_text(int column) const;
  std::optional<Blob> optional_blob(int column) const;

  // Strict reads of a column found by its name. A value of another storage
  // class (text in an integer column, a number in a text column), NULL in a
  // required column or no column of that name is a decoding error that names
  // the column; the optional forms read NULL as absent.
  Result<std::int64_t> decode_int64(std::string_view column) const;
  Result<std::string> decode_text(std::string_view column) const;
  Result<std::optional<std::int64_t>> decode_optional_int64(std::string_view column) const;
  Result<std::optional<std::string>> decode_optional_text(std::string_view column) const;
  Result<std::optional<Blob>> decode_optional_blob(std::string_view column) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  Status check(int code) const;
  // The index of `column` when it holds a value of `storage_class`; nothing
  // when it holds NULL and `nullable`.
  Result<std::optional<int>> checked_column(std::string_view column, int storage_class, bool nullable) const;

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement_;
};

// One open connection. Every connection gets foreign keys on, a 5-second wait
// on a locked database and synchronous=NORMAL, whichever code opened it.
class Connection {
 public:
  static Result<Connection> open(const std::filesystem::path& file);

  // Runs one or more statements without parameters or results.
  Status execute_script(std::string_view sql);

  template <typename... Params>
  Result<Statement> prepare(std::string_view sql, const Params&... params) {
    Statement statement = VORLANE_TRY(prepare_unbound(sql));
    VORLANE_TRY(statement.bind_all(params...));
    return statement;
  }

  // Runs one statement to its end; answers the rows it changed.
  template <typename... Params>
  Result<std::int64_t> execute(std::string_view sql, const Params&... params) {
    Statement statement = VORLANE_TRY(prepare(sql, params...));
    return statement.run();
  }

  // Runs `fn(*this)`, which returns a Result, inside BEGIN IMMEDIATE ... COMMIT.
  // A failure, or a throw, rolls the transaction back.
  template <typename Fn>
  auto transaction(Fn&& fn) -> std::invoke_result_t<Fn, Connection&> {
    VORLANE_TRY(execute_script("BEGIN IMMEDIATE"));
    RollbackUnlessCommitted guard{*this};
    auto result = std::forward<Fn>(fn)(*this);
    if (!result) return result;
    VORLANE_TRY(execute_script("COMMIT"));
    guard.committed = true;
    return result;
  }

  bool in_transaction() const;
  std::chrono::steady_clock::time_point opened_at() const { return opened_at_; }
  // For code that needs an SQLite call this class lacks.
  sqlite3* raw() const { return db_.get(); }

 private:
  struct RollbackUnlessCommitted {
    Connection& connection;
    bool committed = false;
    ~RollbackUnlessCommitted();
  };

  explicit Connection(std::unique_ptr<sqlite3, SqliteCloser> db) : db_(std::move(db)) {}
  Result<Statement> prepare_unbound(std::string_view sql);
  std::string last_error() const;

  std::unique_ptr<sqlite3, SqliteCloser> db_;
  std::chrono::steady_clock::time_point opened_at_ = std::chrono::steady_clock::now();
};

struct PoolOptions {
  std::size_t max_connections = 4;
  std::chrono::milliseconds acquire_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds idle_timeout = std::chrono::minutes(10);
  std::chrono::milliseconds max_lifetime = std::chrono::minutes(30);
};

class Pool;

// A connection borrowed from the pool; goes back when this is destroyed.
class PooledConnection {
 public:
  PooledConnection(PooledConnection&& other) noexcept
      : pool_(std::move(other.pool_)), connection_(std::exchange(other.connection_, std::nullopt)) {}
  PooledConnection& operator=(PooledConnection&&) = delete;
  ~PooledConnection();

  Connection& operator*() { return *connection_; }
  Connection* operator->() { return &*connection_; }

 private:
  friend class Pool;
  PooledConnection(std::shared_ptr<Pool> pool, Connection connection)
      : pool_(std::move(pool)), connection_(std::move(connection)) {}

  std::shared_ptr<Pool> pool_;
  std::optional<Connection> connection_;
};

// At most `max_connections` connections to one database file, shared by every
// thread. A request beyond that waits its turn, first come first served, for at
// most `acquire_timeout`.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Opens one connection straight away, to prove the file can be opened, and
  // keeps it idle.
  static Result<std::shared_ptr<Pool>> open(std::filesystem::path file, PoolOptions options = {});

  Result<PooledConnection> acquire();

  // Closes every connection, waiting up to `wait` for the lent ones to come
  // back (the last one to close folds the WAL into the file); from then on
  // every acquire fails. For a program about to replace itself.
  void close(std::chrono::milliseconds wait);

  std::size_t open_connections() const;
  std::size_t idle_connections() const;
  std::size_t waiting_requests() const;
  const std::filesystem::path& file() const { return file_; }

 private:
  friend class PooledConnection;
  struct IdleConnection {
    Connection connection;
    std::chrono::steady_clock::time_point idle_since;
  };

  Pool(std::filesystem::path file, PoolOptions options) : file_(std::move(file)), options_(options) {}
  void release(Connection connection);
  bool is_expired(const Connection& connection, std::chrono::steady_clock::time_point now) const;
  void take_stale_idle(std::chrono::steady_clock::time_point now, std::vector<Connection>& out);
  std::string timeout_text() const;

  const std::filesystem::path file_;
  const PoolOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<IdleConnection> idle_;
  std::deque<std::uint64_t> queue_;  // tickets of waiting requests, oldest first
  std::uint64_t next_ticket_ = 0;
  std::size_t open_ = 0;  // idle, lent out and being opened
  bool closed_ = false;
};

}  // namespace vorlane::db
