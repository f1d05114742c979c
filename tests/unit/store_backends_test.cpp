// The database layer on every backend: value kinds, prepared statements,
// the pool, connection strings and bad input, and the same bytes from the
// command line whatever the database.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "plans/plan_select.h"
#include "store/connect.h"
#include "store/connection_pool.h"
#include "store/connection_string.h"
#include "store/database_error.h"
#include "store/engine_sql.h"
#include "store/literal_lifting.h"
#include "store/plan_store.h"
#include "store/schema.h"
#include "store/statement_cache.h"
#include "test_databases.h"
#include "test_support.h"

namespace ostrand::store {
namespace {

using test_support::ErrorOf;
using test_support::TestBackend;
using test_support::TestDatabase;

// ---- literal lifting and the statement cache ---------------------------------

TEST(StoreLiftLiterals, IdsAndDatesOfConditionsBecomeParameters) {
  const LiftedQuery lifted = LiftLiterals(
      "select planID,Type1ID=personPlan.planAddrTypeID from personPlan where personID=12 and "
      "DATEDIFF(dd, planStartTime, '2001-12-31') >= 0 AND DATEDIFF(dd, '2001-12-1', planEndTime)>= "
      "0 and planFlagID=1 order by planStartTime ");
  EXPECT_EQ(lifted.shape,
            "select planID,Type1ID=personPlan.planAddrTypeID from personPlan where personID=? and "
            "DATEDIFF(dd, planStartTime, ?) >= 0 AND DATEDIFF(dd, ?, planEndTime)>= 0 and "
            "planFlagID=? order by planStartTime ");
  EXPECT_EQ(lifted.params,
            (std::vector<SqlParam>{SqlParam::Integer(12),
                                   SqlParam::Timestamp(DateTime::FromCivil(2001, 12, 31)),
                                   SqlParam::Timestamp(DateTime::FromCivil(2001, 12, 1)),
                                   SqlParam::Integer(1)}));
  // Left as written: constants of a condition, numbers outside conditions or
  // in expressions, negative and non-whole numbers, text, and any text that
  // holds a placeholder already.
  for (const std::string text : {
           "select a from t where 1=1 and b>-3 and c=1.5 and d='12' and e=f+2",
           "select top 5 N=3, a from t order by 2",
           "select a from t where b in (1, 2) and c between 1 and 5",
           "select a from t where b=? and c=4",
           "select a from t where @v=3 and d=99999999999999999999",
       }) {
    const LiftedQuery same = LiftLiterals(text);
    EXPECT_EQ(same.shape, text);
    EXPECT_TRUE(same.params.empty()) << text;
  }
}

TEST(StoreStatementCache, KeepsTheMostRecentlyUsed) {
  StatementCache<int> cache(2);
  cache.Insert("a", 1);
  cache.Insert("b", 2);
  ASSERT_NE(cache.Find("a"), nullptr);  // a is now the most recent
  cache.Insert("c", 3);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.Find("b"), nullptr);
  EXPECT_EQ(*cache.Find("a"), 1);
  EXPECT_EQ(*cache.Find("c"), 3);
}

// ---- every backend --------------------------------------------------------------

class StoreBackend : public ::testing::TestWithParam<TestBackend> {
 protected:
  void SetUp() override {
    database_ = std::make_unique<TestDatabase>(GetParam());
    store_.Open(database_->connection_string());
  }

  std::unique_ptr<TestDatabase> database_;
  PlanStore store_;
};

TEST_P(StoreBackend, ValuesKeepTheirKinds) {
  store_.Execute(
      "INSERT INTO person VALUES (9007199254740993, NULL, 2147483648, 1);"
      "INSERT INTO personPlan (personID, planStartTime, planEndTime, planContent, planFlagID) "
      "VALUES (9007199254740993, '2001-12-05 08:30:00', NULL, '出差 \xF0\x9F\x9A\x84 ''东京''', "
      "1)");
  RecordSet person = store_.Query(
      "select personID, personName, dutyID from person where personID=9007199254740993");
  ASSERT_FALSE(person.Eof());
  EXPECT_EQ(person.Field("PERSONID"), Value::Text("9007199254740993"));  // exact beyond 2^53
  EXPECT_TRUE(person.Field("personname").is_null());
  EXPECT_EQ(person.Field(std::size_t{2}), Value::Double(2147483648.0));
  RecordSet plan = store_.Query(
      "select N=planID, planStartTime, planEndTime, planContent from personPlan where "
      "personID=9007199254740993 and DATEDIFF(dd, '2001-12-4', planStartTime)=1");
  ASSERT_FALSE(plan.Eof());
  EXPECT_EQ(plan.Field("n"), Value::Int32(1));
  EXPECT_EQ(plan.Field("planStartTime"), Value::Date(DateTime::FromCivil(2001, 12, 5, 8, 30)));
  EXPECT_TRUE(plan.Field("planEndTime").is_null());
  EXPECT_EQ(plan.Field("planContent"), Value::Text("出差 \xF0\x9F\x9A\x84 '东京'"));
}

TEST_P(StoreBackend, RefusedStatementsNameTheComponentsTextAndLeaveTheStoreUsable) {
  const std::string bad = "select nosuchcol from person where personID=7";
  const std::string message = ErrorOf([&] { store_.Query(bad); });
  EXPECT_EQ(message.rfind("database error: ", 0), 0u) << message;
  EXPECT_NE(message.find("(in '" + bad + "')"), std::string::npos) << message;
  EXPECT_NE(ErrorOf([&] { store_.Query("select personID from person; delete from person"); }), "");
  EXPECT_TRUE(store_.Query("select personID from person where personID=7").Eof());
}

TEST_P(StoreBackend, WritesCommitWholeOrNotAtAll) {
  Connection& db = store_.connection();
  {
    Transaction transaction(db);
    const std::array first{SqlParam::Integer(1), SqlParam::Text("甲")};
    db.Execute("INSERT INTO personDuty (dutyID, dutyName) VALUES (?, ?)", first);
    EXPECT_NE(ErrorOf([&] {
                db.Execute("INSERT INTO personDuty (dutyID, dutyName) VALUES (?, ?)", first);
              }),
              "");
  }  // rolled back
  EXPECT_TRUE(store_.Query("select dutyID from personDuty").Eof());
  const std::array plan{SqlParam::Integer(7), SqlParam::Timestamp(DateTime::FromCivil(2001, 12, 5, 9))};
  const std::int64_t first_id = db.InsertReturningId(
      "INSERT INTO personPlan (personID, planStartTime) VALUES (?, ?)", plan, "planID");
  const std::int64_t second_id = db.InsertReturningId(
      "INSERT INTO personPlan (personID, planStartTime) VALUES (?, ?)", plan, "planID");
  EXPECT_EQ(second_id, first_id + 1);
  EXPECT_EQ(ReadSchemaVersion(db), kSchemaVersion);
}

// Two writers of one new key: the second waits for the first one's insert
// and updates that row, rather than failing on the key (which a first
// write to an empty settings table met on PostgreSQL).
TEST_P(StoreBackend, TwoWritersOfOneNewKeyBothLand) {
  if (GetParam() == TestBackend::kOdbcSqlite) GTEST_SKIP() << "slow busy waits of the driver";
  const auto write = [](Connection& db, const char* name) {
    const std::array update{SqlParam::Text(name), SqlParam::Integer(3)};
    const std::array insert{SqlParam::Integer(3), SqlParam::Text(name)};
    return UpdateOrInsert(db, "UPDATE personDuty SET dutyName = ? WHERE dutyID = ?", update,
                          "INSERT INTO personDuty (dutyID, dutyName) VALUES (?, ?)", insert);
  };
  Connection& first = store_.connection();
  std::optional<Transaction> held(std::in_place, first);
  EXPECT_FALSE(write(first, "甲"));
  std::atomic<bool> second_done = false;
  bool second_updated = false;
  std::string second_error;
  std::thread second([&] {
    try {
      const std::unique_ptr<Connection> own = Connect(database_->connection_string());
      Transaction transaction(*own);
      second_updated = write(*own, "乙");
      transaction.Commit();
    } catch (const std::exception& e) {
      second_error = e.what();
    }
    second_done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(second_done) << "the second writer did not wait for the first";
  held->Commit();
  held.reset();
  second.join();
  EXPECT_EQ(second_error, "");
  EXPECT_TRUE(second_updated);
  EXPECT_EQ(store_.Query("select dutyName from personDuty where dutyID = 3").Field(std::size_t{0}).ToText(),
            "乙");
}

// The period condition of the component's plan queries (a plan that starts
// on or before the last day and ends on or after the first) finds the same
// plans on every engine, whatever the plan's times: at the edges of the
// month, spanning months or a century, without a start or an end, stored
// as a date alone, on the last day there is.
TEST_P(StoreBackend, PeriodConditionsFindThePlansOfTheirDays) {
  struct Plan {
    std::optional<DateTime> start, end;
    bool date_only = false;
  };
  const auto at = [](int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
    return std::optional<DateTime>(DateTime::FromCivil(y, m, d, h, mi, s));
  };
  const std::vector<Plan> plans = {
      {at(2001, 12, 31, 23, 59, 59), at(2001, 12, 31, 23, 59, 59)},
      {at(2001, 12, 1), at(2001, 12, 1)},
      {at(2001, 11, 30, 23, 59, 59), at(2001, 12, 1)},
      {at(2001, 11, 30, 9), at(2001, 11, 30, 23, 59, 59)},
      {at(2002, 1, 1), at(2002, 1, 1, 8)},
      {at(2001, 10, 15, 9), at(2002, 2, 10, 17)},
      {at(1950, 1, 1), at(2050, 12, 31, 23, 59, 59)},
      {std::nullopt, at(2001, 12, 10)},
      {at(2001, 12, 10), std::nullopt},
      {at(2001, 12, 31), at(2001, 12, 31), true},
      {at(2002, 1, 1), at(2002, 1, 1), true},
      {at(9999, 12, 31, 10), at(9999, 12, 31, 23, 59, 59)},
      {at(100, 1, 1), at(100, 1, 1, 1)},
  };
  store_.Execute(
      "INSERT INTO planAddrType (planAddrTypeID, planAddrTypeName) VALUES (1, 'o');"
      "INSERT INTO planAddr (planAddrID, planAddrName, planAddrTypeID) VALUES (1, 'r', 1)");
  Connection& db = store_.connection();
  std::vector<std::int64_t> ids;
  for (const Plan& plan : plans) {
    const auto time = [&](const std::optional<DateTime>& t) {
      if (!t) return SqlParam::Null();
      return plan.date_only ? SqlParam::Date(*t) : SqlParam::Timestamp(*t);
    };
    const std::array row{time(plan.start), time(plan.end)};
    ids.push_back(db.InsertReturningId(
        "INSERT INTO personPlan (personID, planStartTime, planEndTime, planAddrTypeID, "
        "planAddrID, planFlagID) VALUES (5, ?, ?, 1, 1, 1)",
        row, "planID"));
  }
  const std::vector<std::pair<DateTime, DateTime>> periods = {
      {DateTime::FromCivil(2001, 12, 1), DateTime::FromCivil(2001, 12, 31)},
      {DateTime::FromCivil(2001, 11, 1), DateTime::FromCivil(2001, 11, 30)},
      {DateTime::FromCivil(2002, 1, 1), DateTime::FromCivil(2002, 1, 31)},
      {DateTime::FromCivil(2001, 12, 1), DateTime::FromCivil(2001, 12, 1)},
      {DateTime::FromCivil(2001, 12, 31), DateTime::FromCivil(2001, 12, 31)},
      {DateTime::FromCivil(9999, 12, 1), DateTime::FromCivil(9999, 12, 31)},
      {DateTime::FromCivil(1000, 1, 1), DateTime::FromCivil(1000, 1, 31)},
  };
  for (const auto& [first, last] : periods) {
    std::vector<std::int64_t> expected;
    for (std::size_t i = 0; i < plans.size(); ++i) {
      const Plan& p = plans[i];
      if (p.start && p.end && p.start->day() <= last.day() && p.end->day() >= first.day()) {
        expected.push_back(ids[i]);
      }
    }
    // The component's own text, with its date literals, as the views build it.
    RecordSet rows = store_.Query(plans::PeriodPlanSql("5", first.ToText(), last.ToText()) +
                                  " and planFlagID=1 order by planID");
    std::vector<std::int64_t> found;
    for (; !rows.Eof(); rows.MoveNext()) {
      found.push_back(static_cast<std::int64_t>(rows.Field("planID").ToNumber()));
    }
    EXPECT_EQ(found, expected) << first.ToText() << " .. " << last.ToText();
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreBackend, ::testing::ValuesIn(test_support::kAllBackends),
                         test_support::BackendName);

// The component's texts differ in their ids only: one prepared statement
// serves them all.
TEST(StorePostgresql, OnePreparedStatementPerShape) {
  const TestDatabase database(TestBackend::kPostgresql);
  PlanStore store;
  store.Open(database.connection_string());
  for (int id = 1; id <= 5; ++id) {
    store.Query("select personName from person where personID=" + std::to_string(id));
  }
  const RecordSet prepared =
      store.Query("select statement from pg_prepared_statements where statement like '%person%'");
  ASSERT_EQ(prepared.row_count(), 2u);  // the person query and this one
}

// The SQLite backend counts days with its own reader of stored dates; every
// value, stored form or not, must come out as SQLite's julianday gives it.
// SQLite holds whatever text another program wrote. Times in other forms
// that SQLite's date functions read alike ('T', no seconds, a fraction)
// still fall on their day; forms they cannot read (unpadded, slashes) are
// still found in no period, as when the days were counted.
TEST(StoreSqlite, PeriodConditionsOnTimesInOtherForms) {
  PlanStore store;
  TestDatabase database(TestBackend::kSqlite);
  store.Open(database.connection_string());
  store.Execute(
      "INSERT INTO planAddrType (planAddrTypeID, planAddrTypeName) VALUES (1, 'o');"
      "INSERT INTO planAddr (planAddrID, planAddrName, planAddrTypeID) VALUES (1, 'r', 1)");
  const std::vector<std::pair<std::string, bool>> times = {
      {"2001-12-31T10:00:00", true}, {"2001-12-01 08:00", true},
      {"2001-12-31 23:59:59.5", true}, {"2001-12-5 09:00:00", false},
      {"2001/12/05 09:00:00", false}, {"2001-1-5", false}};
  for (const auto& [time, found] : times) {
    const std::array row{SqlParam::Text(time)};
    store.connection().Execute(
        "INSERT INTO personPlan (personID, planStartTime, planEndTime, planAddrTypeID, "
        "planAddrID, planContent, planFlagID) VALUES (5, ?1, ?1, 1, 1, ?1, 1)",
        row);
  }
  for (const auto& [first, last] :
       std::vector<std::pair<std::string, std::string>>{{"2001-12-1", "2001-12-31"},
                                                        {"2001-1-1", "2001-1-31"},
                                                        {"2001-12-5", "2001-12-5"}}) {
    RecordSet rows = store.Query(plans::PeriodPlanSql("5", first, last) + " order by planID");
    std::vector<std::string> found;
    for (; !rows.Eof(); rows.MoveNext()) found.push_back(rows.Field("planContent").ToText());
    std::vector<std::string> expected;
    for (const auto& [time, in_december] : times) {
      if (in_december && first == "2001-12-1") expected.push_back(time);
    }
    EXPECT_EQ(found, expected) << first << " .. " << last;
  }
}

TEST(StoreSqlite, DayStartIsJuliandayStartOfDay) {
  const std::unique_ptr<Connection> db = Connect("sqlite::memory:", OpenMode::kCreate);
  const std::vector<SqlParam> values = {
      SqlParam::Text("2026-12-05"),          SqlParam::Text("2026-12-05 23:59:59"),
      SqlParam::Text("2024-02-29 00:00:00"), SqlParam::Text("2026-02-29"),
      SqlParam::Text("2026-04-31 12:00:00"), SqlParam::Text("0099-12-31"),
      SqlParam::Text("0100-01-01"),          SqlParam::Text("1899-12-30"),
      SqlParam::Text("9999-12-31 23:59:59"), SqlParam::Text("2026-12-05T10:00:00"),
      SqlParam::Text("2026-12-05 10:00"),    SqlParam::Text("2026-12-05 24:00:00"),
      SqlParam::Text("2026-12-05 23:60:00"), SqlParam::Text("2026-12-05 10:00:00.5"),
      SqlParam::Text("2026-12-05 23:00:00+08:00"), SqlParam::Text("2026-12-05 01:00:00-05:00"),
      SqlParam::Text("2026-13-01"),          SqlParam::Text("2026-1-5"),
      SqlParam::Text(" 2026-12-05"),         SqlParam::Text("2026/12/05"),
      SqlParam::Text("garbage"),             SqlParam::Text(""),
      SqlParam::Null(),                      SqlParam::Integer(2461000),
      SqlParam::Real(2461000.75),            SqlParam::Text("2461000.25"),
  };
  for (const SqlParam& value : values) {
    const std::array<SqlParam, 1> params{value};
    RecordSet rs = db->Query(
        "SELECT ostrand_day_start(?1) IS julianday(?1, 'start of day'), "
        "typeof(ostrand_day_start(?1)), julianday(?1, 'start of day')",
        params);
    EXPECT_EQ(rs.Field(std::size_t{0}).ToNumber(), 1)
        << value.text() << " gives " << rs.Field(std::size_t{2}).ToText();
  }
}

// Kept rows must never hide a change: another connection's commit, this
// connection's own write, or a value that is not stored data.
TEST(StoreSqlite, KeptRowsFollowEveryChange) {
  const TestDatabase database(TestBackend::kSqlite);
  const std::unique_ptr<Connection> writer = Connect(database.connection_string());
  writer->ExecuteScript("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1)");
  ConnectionPool pool([&] { return Connect(database.connection_string()); }, 1, "test",
                      std::chrono::milliseconds(200));
  const auto read = [](Connection& db, std::int64_t at_least) {
    const std::array params{SqlParam::Integer(at_least)};
    return db.QueryStored("SELECT sum(v) FROM t WHERE v >= ?", params)
        .Field(std::size_t{0})
        .ToNumber();
  };
  EXPECT_EQ(read(*pool.Acquire(), 0), 1);
  writer->Execute("INSERT INTO t VALUES (2)");
  EXPECT_EQ(read(*pool.Acquire(), 0), 3) << "another connection's commit";
  {
    const ConnectionPool::Lease reader = pool.Acquire();
    EXPECT_EQ(read(*reader, 0), 3);
    reader->Execute("INSERT INTO t VALUES (4)");
    EXPECT_EQ(read(*reader, 0), 7) << "the connection's own write";
    EXPECT_EQ(read(*reader, 2), 6) << "other values, other rows";
    {
      const Transaction transaction(*reader);
      reader->Execute("INSERT INTO t VALUES (8)");
      EXPECT_EQ(read(*reader, 0), 15) << "an open transaction's own rows";
    }
    EXPECT_EQ(read(*reader, 0), 7) << "rolled back";
    EXPECT_NE(reader->QueryStored("SELECT random()").Field(std::size_t{0}).ToText(),
              reader->QueryStored("SELECT random()").Field(std::size_t{0}).ToText());
  }
  writer->Execute("INSERT INTO t VALUES (16)");
  EXPECT_EQ(read(*pool.Acquire(), 0), 23);

  // Values made from the rows are kept with them and dropped with them.
  int made = 0;
  const auto kept = [&](Connection& db) {
    return *db.KeptValue<std::int64_t>("sum", [&] {
      ++made;
      return static_cast<std::int64_t>(read(db, 0));
    });
  };
  EXPECT_EQ(kept(*pool.Acquire()), 23);
  EXPECT_EQ(kept(*pool.Acquire()), 23);
  EXPECT_EQ(made, 1) << "unchanged: made once";
  writer->Execute("INSERT INTO t VALUES (32)");
  EXPECT_EQ(kept(*pool.Acquire()), 55);
  EXPECT_EQ(made, 2) << "another connection's commit";
  {
    const ConnectionPool::Lease reader = pool.Acquire();
    reader->Execute("INSERT INTO t VALUES (64)");
    EXPECT_EQ(kept(*reader), 119) << "the connection's own write";
    const Transaction transaction(*reader);
    reader->Execute("INSERT INTO t VALUES (128)");
    EXPECT_EQ(kept(*reader), 247) << "an open transaction's own rows";
    EXPECT_EQ(made, 4);
  }
  EXPECT_EQ(kept(*pool.Acquire()), 119) << "rolled back, and nothing kept within it";
  EXPECT_EQ(*Connect(database.connection_string())->KeptValue<int>("x", [&] { return ++made; }) +
                *Connect(database.connection_string())->KeptValue<int>("x", [&] { return ++made; }),
            6 + 7)
      << "a connection outside a pool keeps nothing";
}

// A snapshot reads the database as of its first query, and a write within
// it still commits at once.
TEST(StoreSqlite, ReadsInOneSnapshotWithoutHoldingBackWrites) {
  const TestDatabase database(TestBackend::kSqlite);
  const std::unique_ptr<Connection> other = Connect(database.connection_string());
  other->ExecuteScript(
      "PRAGMA journal_mode=WAL; CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1)");
  const std::unique_ptr<Connection> db = Connect(database.connection_string());
  const auto sum = [](Connection& c) {
    return c.Query("SELECT sum(v) FROM t").Field(std::size_t{0}).ToNumber();
  };
  db->BeginReads();
  EXPECT_EQ(sum(*db), 1);
  other->Execute("INSERT INTO t VALUES (2)");
  EXPECT_EQ(sum(*db), 1) << "as of the first read";
  db->Execute("INSERT INTO t VALUES (4)");
  EXPECT_EQ(sum(*other), 7) << "the write ended the snapshot and committed";
  db->EndReads();
  EXPECT_EQ(sum(*db), 7);
}

// ---- the pool ---------------------------------------------------------------------

TEST(StorePool, BoundedSharedOnAThreadAndRefreshedAfterALostConnection) {
  const TestDatabase database(TestBackend::kPostgresql);
  ConnectionPool pool([&] { return Connect(database.connection_string()); }, 2, "test",
                      std::chrono::milliseconds(200));
  const auto backend_of = [](Connection& c) {
    return c.Query("SELECT pg_backend_pid()").Field(std::size_t{0}).ToNumber();
  };
  double first_pid = 0;
  {
    const ConnectionPool::Lease lease = pool.Acquire();
    EXPECT_EQ(&*pool.Acquire(), &*lease) << "one thread, one connection";
    first_pid = backend_of(*lease);
    std::thread([&] {
      const ConnectionPool::Lease other = pool.Acquire();
      EXPECT_NE(&*other, &*lease);
      EXPECT_EQ(pool.open_count(), 2u);
      // Both are out: a third request waits, then is told the database is busy.
      std::thread([&] {
        try {
          pool.Acquire();
          ADD_FAILURE() << "a third connection was handed out";
        } catch (const DatabaseError& e) {
          EXPECT_TRUE(e.unavailable());
        }
      }).join();
    }).join();
  }
  EXPECT_EQ(pool.idle_count(), 2u);
  // The server drops a connection: the pool notices before handing it out.
  Connect(test_support::ThrowawayPostgres().conninfo)
      ->Query("SELECT pg_terminate_backend(" + std::to_string(static_cast<long>(first_pid)) + ")");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int i = 0; i < 2; ++i) {
    const ConnectionPool::Lease lease = pool.Acquire();
    EXPECT_NE(backend_of(*lease), first_pid);
  }
}

// ---- connection strings and bad input -----------------------------------------------

TEST(StoreConnectionStrings, PasswordsNeverShow) {
  EXPECT_EQ(RedactConnectionString("postgresql://ann:s3cret@db.example:5432/plans?sslmode=require"
                                   "&password=other"),
            "postgresql://ann:***@db.example:5432/plans?sslmode=require&password=***");
  EXPECT_EQ(RedactConnectionString("postgres://ann@db/plans"), "postgres://ann@db/plans");
  EXPECT_EQ(RedactConnectionString("odbc:Driver={FreeTDS};Server=s;UID=sa;PWD={a;b}c;Database=p"),
            "odbc:Driver={FreeTDS};Server=s;UID=sa;PWD=***;Database=p");
  EXPECT_EQ(RedactConnectionString("host=db password=s3cret"), "host=db password=***");
  const std::string message = ErrorOf([] { ParseConnectionString("mysql://u:s3cret@db/x"); });
  EXPECT_NE(message.find("unsupported connection string"), std::string::npos);
  EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
  EXPECT_EQ(ParseConnectionString(" POSTGRES://db/x ").backend, Backend::kPostgresql);
  EXPECT_EQ(ParseConnectionString("odbc:DSN=plans").database, "DSN=plans");
}

// One clear line for each, naming what is wrong and never the password.
TEST(StoreConnectionStrings, ServersThatCannotBeUsedAreOneClearLine) {
  const test_support::TestServer& server = test_support::ThrowawayPostgres();
  const auto refused = [](const std::string& cs) {
    try {
      Connect(cs);
    } catch (const DatabaseError& e) {
      EXPECT_TRUE(e.unavailable()) << e.what();
      return std::string(e.what());
    }
    return std::string("(connected)");
  };
  const std::string wrong =
      refused("postgresql://ostrand_pw:wrong-password@/ostrand?host=" + server.socket);
  EXPECT_NE(wrong.find("password authentication failed"), std::string::npos) << wrong;
  EXPECT_EQ(wrong.find("wrong-password"), std::string::npos) << wrong;
  const auto started = std::chrono::steady_clock::now();
  const std::string unreachable = refused("postgresql://ostrand@127.0.0.1:1/ostrand");
  EXPECT_NE(unreachable.find("cannot connect to 'postgresql://ostrand@127.0.0.1:1/ostrand'"),
            std::string::npos)
      << unreachable;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  const std::string dsn = refused("odbc:DSN=no-such-dsn;PWD=hidden");
  EXPECT_NE(dsn.find("Data source name not found"), std::string::npos) << dsn;
  EXPECT_EQ(dsn.find("hidden"), std::string::npos) << dsn;
  for (const std::string& message : {wrong, unreachable, dsn}) {
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }

  // A database without the tables.
  test_support::TempDir dir;
  const std::string empty = dir.File("empty.db");
  Connect("sqlite:" + empty, OpenMode::kCreate);
  const std::string missing = ErrorOf([&] { CheckSchema(*Connect("sqlite:" + empty)); });
  EXPECT_NE(missing.find("has none of the schedule tables"), std::string::npos) << missing;
  EXPECT_NE(missing.find("ostrand init-db"), std::string::npos) << missing;
}

// A file made before personPlan's key counted its ids: init-db
// --add-missing keeps every id and index, and no id the database still
// names (plans, their change records, deleted plans) is given again.
TEST(StoreSchema, AnOlderPlanTableKeepsItsIdsAndNeverGivesOneAgain) {
  test_support::TempDir dir;
  const std::string path = dir.File("old.db");
  std::string old_schema(SchemaSql());
  old_schema.erase(old_schema.find("planID INTEGER PRIMARY KEY AUTOINCREMENT") + 26, 14);
  {
    const std::unique_ptr<Connection> db = Connect("sqlite:" + path, OpenMode::kCreate);
    db->ExecuteScript(old_schema);
    db->ExecuteScript(
        "INSERT INTO personPlan (planID, personID, planContent) VALUES (3, 1, 'a'), (5, 1, 'b');"
        "INSERT INTO hostPlanChange VALUES (8, 1, 2, '2026-01-01 00:00:00', NULL);"
        "INSERT INTO hostDeletedPlan (deletedAt, planID, personID) "
        "VALUES ('2026-01-01 00:00:00', 7, 1);"
        "CREATE VIEW planView AS SELECT planID FROM personPlan");
    EXPECT_TRUE(PlanIdsCanReturn(*db));
  }
  const test_support::Outcome run =
      test_support::RunOstrand(dir, {"init-db", "sqlite:" + path, "--add-missing"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("rebuilt table personPlan"), std::string::npos) << run.out;

  const std::unique_ptr<Connection> db = Connect("sqlite:" + path);
  EXPECT_FALSE(PlanIdsCanReturn(*db));
  EXPECT_FALSE(KeepPlanIdsUnique(*db)) << "a second run changes nothing";
  EXPECT_EQ(db->Query("SELECT group_concat(planID || planContent, ',') FROM "
                      "(SELECT * FROM planView JOIN personPlan USING (planID) ORDER BY planID)")
                .Field(std::size_t{0})
                .ToText(),
            "3a,5b");
  EXPECT_FALSE(db->Query("SELECT 1 FROM sqlite_master WHERE name = 'personPlan_person_start'")
                   .Eof());
  db->ExecuteScript("DELETE FROM personPlan WHERE planID = 5");
  const std::int64_t next = db->InsertReturningId(
      "INSERT INTO personPlan (personID) VALUES (?)", std::array{SqlParam::Integer(1)}, "planID");
  EXPECT_EQ(next, 9);
}

}  // namespace
}  // namespace ostrand::store
