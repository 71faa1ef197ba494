#include "lib/database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "temp_home.h"

namespace vorlane::db {
namespace {

using namespace std::chrono_literals;
using testing_support::TempHome;

std::int64_t pragma(Connection& c, std::string_view name) {
  auto statement = c.prepare("PRAGMA " + std::string(name));
  EXPECT_TRUE(statement) << statement.error();
  EXPECT_TRUE(*statement->step());
  return statement->int64(0);
}

class PoolTest : public testing::Test {
 protected:
  std::shared_ptr<Pool> open(PoolOptions options = {}) {
    auto pool = Pool::open(home_.root() / "pool.db", options);
    EXPECT_TRUE(pool) << pool.error();
    return *pool;
  }
  TempHome home_;
};

TEST_F(PoolTest, EveryConnectionHasForeignKeysABusyWaitAndNormalSync) {
  auto pool = open();
  EXPECT_EQ(pool->open_connections(), 1u) << "one connection proves the file opens";
  std::vector<PooledConnection> held;
  for (int i = 0; i < 4; ++i) held.push_back(*pool->acquire());
  EXPECT_EQ(pool->open_connections(), 4u);
  for (auto& c : held) {
    EXPECT_EQ(pragma(*c, "foreign_keys"), 1);
    EXPECT_EQ(pragma(*c, "busy_timeout"), 5000);
    EXPECT_EQ(pragma(*c, "synchronous"), 1);  // NORMAL
  }
}

TEST_F(PoolTest, OpensTheRawFileNameWithoutReadingItAsAUri) {
  // Bytes that a URI would decode or cut off, and a name that is not UTF-8.
  const std::filesystem::path file = home_.root() / "work?mode=ro#bench %41\xff.db";
  auto pool = Pool::open(file);
  ASSERT_TRUE(pool) << pool.error();
  ASSERT_TRUE((*(*pool)->acquire())->execute_script("CREATE TABLE t (x)"));
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home_.root()), {}), 2) << "the file and the log only";
}

TEST_F(PoolTest, AWaitBeyondTheTimeoutFailsWithAClearText) {
  auto pool = open({.max_connections = 1, .acquire_timeout = 50ms});
  auto held = pool->acquire();
  ASSERT_TRUE(held);
  const auto started = std::chrono::steady_clock::now();
  const auto refused = pool->acquire();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The local database is busy: no connection became free within 50 ms.");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
  EXPECT_EQ(pool->waiting_requests(), 0u);
}

TEST_F(PoolTest, WaitingRequestsAreServedInArrivalOrder) {
  auto pool = open({.max_connections = 1});
  std::optional<PooledConnection> held(*pool->acquire());
  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::jthread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&, i] {
      auto c = pool->acquire();
      ASSERT_TRUE(c);
      std::lock_guard lock(order_mutex);
      order.push_back(i);
    });
    // The next waiter arrives only once this one is queued.
    while (pool->waiting_requests() != static_cast<std::size_t>(i + 1)) std::this_thread::yield();
  }
  held.reset();
  waiters.clear();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(PoolTest, CloseWaitsForLentConnectionsFoldsTheWalAndRefusesNewOnes) {
  auto pool = open({.max_connections = 1});
  ASSERT_TRUE((*pool->acquire())->execute_script("PRAGMA journal_mode=WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1)"));
  std::optional<PooledConnection> held(*pool->acquire());
  std::jthread waiter([&] {
    const auto refused = pool->acquire();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The database is closed.");
  });
  while (pool->waiting_requests() != 1u) std::this_thread::yield();
  std::jthread giver([&] {
    std::this_thread::sleep_for(50ms);
    held.reset();
  });
  pool->close(5s);
  waiter.join();
  giver.join();
  EXPECT_EQ(pool->open_connections(), 0u);
  EXPECT_FALSE(std::filesystem::exists(home_.root() / "pool.db-wal"));
  EXPECT_FALSE(pool->acquire());
}

TEST_F(PoolTest, ConnectionsPastTheirLifetimeCloseOnRelease) {
  auto pool = open({.max_lifetime = 0ms});
  { auto c = pool->acquire(); }
  EXPECT_EQ(pool->open_connections(), 0u);
  EXPECT_TRUE(pool->acquire()) << "a new connection replaces it";
}

TEST_F(PoolTest, AConnectionReturnedInsideATransactionIsRolledBack) {
  auto pool = open({.max_connections = 1});
  ASSERT_TRUE((*pool->acquire())->execute_script("CREATE TABLE t (x)"));
  {
    auto c = pool->acquire();
    ASSERT_TRUE((*c)->execute_script("BEGIN; INSERT INTO t VALUES (1);"));
  }
  auto c = pool->acquire();
  EXPECT_FALSE((*c)->in_transaction());
  auto count = (*c)->prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(count->step());
  EXPECT_EQ(count->int64(0), 0);
}

class ConnectionTest : public testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(home_.root() / "c.db");
    ASSERT_TRUE(opened) << opened.error();
    connection_.emplace(std::move(*opened));
  }
  Connection& c() { return *connection_; }
  TempHome home_;
  std::optional<Connection> connection_;
};

TEST_F(ConnectionTest, ValuesRoundTripThroughPositionalParameters) {
  ASSERT_TRUE(c().execute_script("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n TEXT)"));
  const Blob bytes{0, 1, 255};
  const std::optional<std::string> absent;
  ASSERT_EQ(c().execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)", -7, 2.5, "caf\xC3\xA9", bytes, absent), 1);
  ASSERT_EQ(c().execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)", std::uint32_t{9}, 0.0, std::string(), Blob{},
                        std::optional<std::string>("x")),
            1);

  auto rows = c().prepare("SELECT i, r, s, b, n FROM t ORDER BY rowid");
  ASSERT_TRUE(rows->step());
  EXPECT_EQ(rows->int64(0), -7);
  EXPECT_EQ(rows->real(1), 2.5);
  EXPECT_EQ(rows->text(2), "caf\xC3\xA9");
  EXPECT_EQ(rows->blob(3), bytes);
  EXPECT_EQ(rows->optional_text(4), std::nullopt);
  ASSERT_TRUE(rows->step());
  EXPECT_EQ(rows->int64(0), 9);
  EXPECT_EQ(rows->optional_text(2), "") << "an empty text is not NULL";
  EXPECT_EQ(rows->optional_blob(3), Blob{}) << "an empty blob is not NULL";
  EXPECT_EQ(rows->optional_text(4), "x");
  EXPECT_FALSE(*rows->step());
}

TEST_F(ConnectionTest, RefusesBadStatementsWithSqlitesText) {
  EXPECT_EQ(c().prepare("SELECT * FROM missing").error(), "error returned from database: no such table: missing");
  EXPECT_FALSE(c().prepare("SELECT 1; SELECT 2")) << "a second statement would be silently dropped";
  EXPECT_TRUE(c().prepare("SELECT 1;"));
  EXPECT_FALSE(c().execute("SELECT ?1", 1, 2)) << "more arguments than parameters";
}

TEST_F(ConnectionTest, TransactionCommitsOrRollsBack) {
  ASSERT_TRUE(c().execute_script("CREATE TABLE t (x INTEGER UNIQUE)"));
  const Status committed = c().transaction([](Connection& t) -> Status {
    VORLANE_TRY(t.execute("INSERT INTO t VALUES (1)"));
    return {};
  });
  ASSERT_TRUE(committed) << committed.error();

  const Status failed = c().transaction([](Connection& t) -> Status {
    VORLANE_TRY(t.execute("INSERT INTO t VALUES (2)"));
    VORLANE_TRY(t.execute("INSERT INTO t VALUES (1)"));
    return {};
  });
  EXPECT_EQ(failed.error(), "error returned from database: UNIQUE constraint failed: t.x");

  EXPECT_THROW((void)c().transaction([](Connection& t) -> Status {
    (void)t.execute("INSERT INTO t VALUES (3)");
    throw std::runtime_error("abandoned");
  }),
               std::runtime_error);

  EXPECT_FALSE(c().in_transaction());
  auto rows = c().prepare("SELECT group_concat(x) FROM t");
  ASSERT_TRUE(rows->step());
  EXPECT_EQ(rows->text(0), "1");
}

}  // namespace
}  // namespace vorlane::db
