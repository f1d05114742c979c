// The administration's webhook receivers on a running server: the
// address reader, adding a receiver with its secret shown once, the
// refusals of a form that breaks a rule, editing, a new secret, switching
// off, removing after confirmation, a receiver set by the server's flags,
// and the deliveries with their pages and the resend of one that ended.
#include <gtest/gtest.h>

#include "store/connect.h"
#include "test_support.h"
#include "web/auth/webhook_signature.h"
#include "web/data/admins_table.h"
#include "web/data/webhooks_table.h"
#include "web/http/receiver_address.h"

namespace ostrand::web {
namespace {

using test_support::Contains;
using testing::Browser;
using testing::kZhang;
using testing::Result;

TEST(ReceiverAddress, TakesAbsoluteHttpAddressesOnly) {
  using enum http::ReceiverAddressProblem;
  struct Case {
    std::string text;
    std::string address;  // empty: refused
    std::optional<http::ReceiverAddressProblem> problem;
  };
  const Case cases[] = {
      {" HTTPS://Chat.Example.ORG/hooks/T1?Token=AbC ", "https://chat.example.org/hooks/T1?Token=AbC", {}},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080", {}},
      {"http://[::1]:9/receive", "http://[::1]:9/receive", {}},
      {"https://example.org?x=1", "https://example.org?x=1", {}},
      {"   ", "", kEmpty},
      {"https://example.org/" + std::string(1981, 'a'), "", kTooLong},
      {"https://exa mple.org/", "", kCharacters},
      {"https://example.org/\r\nX-Injected: 1", "", kCharacters},
      {"https://example.org\\@evil.example/", "", kCharacters},
      {"https://例子.org/", "", kCharacters},
      {"ftp://example.org/", "", kScheme},
      {"//example.org/", "", kScheme},
      {"javascript:alert(1)", "", kScheme},
      {"https://example.org/#part", "", kFragment},
      {"https://user:secret@example.org/", "", kUserInfo},
      {"https:///path", "", kNoHost},
      {"https://?q", "", kNoHost},
      {"https://example.org:99999/", "", kBadHost},
      {"https://exa_mple.org/", "", kBadHost},
  };
  for (const Case& c : cases) {
    const http::ReceiverAddress read = http::ReadReceiverAddress(c.text);
    EXPECT_EQ(read.address, c.address) << c.text;
    EXPECT_EQ(read.problem, c.problem) << c.text;
  }
  EXPECT_FALSE(http::ReadReceiverAddress("https://example.org/" + std::string(1980, 'a')).problem);
}

class WebAdminWebhooks : public ::testing::Test {
 protected:
  WebAdminWebhooks() {
    testing::WriteFixture(path_);
    db_ = store::Connect("sqlite:" + path_);
    GrantAdministrator(*db_, kZhang, std::nullopt, DateTime::FromCivil(2001, 12, 1));
    server_ = std::make_unique<testing::RunningServer>(testing::TestOptions(path_));
    admin_ = testing::SignedIn(server_->port(), kZhang);
  }

  std::string Get(const std::string& path, int status = 200) {
    const Result page = admin_->Get(path);
    EXPECT_TRUE(page && page->status == status) << path << ": " << (page ? page->status : -1);
    return page ? page->body : "";
  }
  Result Post(testing::Params fields) {
    fields.emplace("csrf", Browser::FieldValue(Get("/admin/webhooks?new=1"), "csrf"));
    return admin_->Post("/admin/webhooks", fields);
  }
  std::int64_t Count(const std::string& sql) {
    return static_cast<std::int64_t>(db_->Query(sql).Field(std::size_t{0}).ToNumber());
  }
  // The value of the read-only field that shows a new secret.
  static std::string ShownSecret(const std::string& page) {
    const std::string marker = "webhook-secret-value\" aria-label=\"";
    const std::size_t at = page.find(marker);
    if (at == std::string::npos) return "";
    const std::size_t value = page.find("value=\"", at) + 7;
    return page.substr(value, page.find('"', value) - value);
  }

  testing::TempDir dir_;
  const std::string path_ = dir_.File("schedule.db");
  std::unique_ptr<store::Connection> db_;
  std::unique_ptr<testing::RunningServer> server_;
  std::unique_ptr<Browser> admin_;
};

TEST_F(WebAdminWebhooks, AddsAReceiverAndShowsItsSecretOnce) {
  const testing::Params good = {{"action", "add"},        {"name", " 团队群 "},
                                {"url", "HTTPS://Chat.Example/hook"}, {"kind", "away.today"},
                                {"kind", "plan.added"},   {"format", "chat"},
                                {"away_hour", "8"},       {"secret", ""}};
  // Without the CSRF token nothing is stored.
  EXPECT_EQ(admin_->Post("/admin/webhooks", good)->status, 403);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM hostWebhook"), 0);

  const Result added = Post(good);
  ASSERT_TRUE(added);
  ASSERT_EQ(added->status, 200);
  EXPECT_EQ(added->get_header_value("Cache-Control"), "no-store");
  const std::vector<Webhook> stored = ListWebhooks(*db_);
  ASSERT_EQ(stored.size(), 1u);
  const Webhook& w = stored.front();
  EXPECT_EQ(w.name, "团队群");
  EXPECT_EQ(w.url, "https://chat.example/hook");
  EXPECT_EQ(w.kinds, (std::vector<std::string>{"plan.added", "away.today"}));
  EXPECT_EQ(w.format, "chat");
  EXPECT_EQ(w.away_hour, 8);
  EXPECT_FALSE(w.sees_private);
  EXPECT_TRUE(IsWebhookSecret(w.secret));
  EXPECT_EQ(ShownSecret(added->body), w.secret);

  // Never again: not on the receiver's page, the list or the audit log.
  const std::string id = std::to_string(w.id);
  const std::string page = Get("/admin/webhooks?receiver=" + id);
  EXPECT_TRUE(Contains(page, "name=\"url\" value=\"https://chat.example/hook\""));
  EXPECT_FALSE(Contains(page, w.secret));
  EXPECT_FALSE(Contains(Get("/admin/webhooks"), w.secret));
  EXPECT_FALSE(Contains(Get("/admin/audit"), w.secret));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM hostAudit WHERE kind = 'webhook-changed'"), 1);

  // A form posted again adds no second receiver of the address.
  EXPECT_EQ(Post(good)->status, 400);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM hostWebhook"), 1);

  // A pasted secret is taken as it is; a new one replaces it and is shown.
  const std::string pasted = "whsec_MfKQ9r8GKYqrTwjUPD8ILPZIo2LaLaSw";
  const Result renewed =
      Post({{"action", "new-secret"}, {"receiver", id}, {"secret", pasted}});
  ASSERT_TRUE(renewed && renewed->status == 200);
  EXPECT_EQ(ShownSecret(renewed->body), pasted);
  EXPECT_EQ(FindWebhook(*db_, w.id)->secret, pasted);
  EXPECT_EQ(Post({{"action", "new-secret"}, {"receiver", id}, {"secret", "whsec_short"}})->status,
            400);
  EXPECT_EQ(FindWebhook(*db_, w.id)->secret, pasted);
}

TEST_F(WebAdminWebhooks, RefusesWhatBreaksARuleAndKeepsTheValues) {
  struct Case {
    testing::Params fields;
    std::string en, zh;  // a part of the message in each language
  };
  const auto form = [](std::string url, std::vector<std::string> kinds, std::string hour,
                       std::string secret = "", std::string format = "json") {
    testing::Params f = {{"action", "add"}, {"name", "接收"}, {"url", url},
                         {"format", format}, {"away_hour", hour}, {"secret", secret}};
    for (const std::string& k : kinds) f.emplace("kind", k);
    return f;
  };
  const Case cases[] = {
      {form("https://u:p@example.org/", {"plan.added"}, ""), "user name", "用户名"},
      {form("example.org/hook", {"plan.added"}, ""), "https://", "https://"},
      {form("https://example.org/<script>", {"plan.added"}, ""), "percent", "百分号"},
      {form("https://example.org/", {}, ""), "at least one", "至少"},
      {form("https://example.org/", {"plan.added", "plan.exploded"}, ""), "plan.exploded",
       "plan.exploded"},
      {form("https://example.org/", {"away.today"}, ""), "needs its hour", "须选择发送时刻"},
      {form("https://example.org/", {"plan.added"}, "24"), "'24'", "“24”"},
      {form("https://example.org/", {"plan.added"}, "", "not-a-secret"), "whsec_", "whsec_"},
      {form("https://example.org/", {"plan.added"}, "", "", "xml"), "'xml'", "“xml”"},
  };
  for (const Case& c : cases) {
    const Result refused = Post(c.fields);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << c.en;
    EXPECT_TRUE(Contains(refused->body, "role=\"alert\"")) << c.en;
    EXPECT_TRUE(Contains(refused->body, c.en) || Contains(refused->body, c.zh)) << c.en;
    EXPECT_TRUE(Contains(refused->body, "name=\"name\" value=\"接收\"")) << c.en;
    EXPECT_FALSE(Contains(refused->body, "<script>")) << c.en;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM hostWebhook"), 0);
}

TEST_F(WebAdminWebhooks, EditsSwitchesOffAndRemovesAfterConfirmation) {
  Webhook w;
  w.name = "旧名";
  w.url = "https://old.example/hook";
  w.secret = NewWebhookSecret();
  w.kinds = {"plan.added"};
  const std::int64_t id = InsertWebhook(*db_, w, DateTime::FromCivil(2026, 12, 1));
  const std::string receiver = std::to_string(id);

  const Result edited = Post({{"action", "edit"},
                              {"receiver", receiver},
                              {"name", "新名"},
                              {"url", "http://127.0.0.1:9000/in"},
                              {"kind", "plan.deleted"},
                              {"kind", "person.added"},
                              {"private", "1"},
                              {"format", "json"},
                              {"away_hour", ""}});
  ASSERT_TRUE(edited);
  ASSERT_EQ(edited->status, 303);
  EXPECT_EQ(edited->get_header_value("Location"), "/admin/webhooks?receiver=" + receiver + "&done=saved");
  const Webhook changed = *FindWebhook(*db_, id);
  EXPECT_EQ(changed.name, "新名");
  EXPECT_EQ(changed.url, "http://127.0.0.1:9000/in");
  EXPECT_EQ(changed.kinds, (std::vector<std::string>{"plan.deleted", "person.added"}));
  EXPECT_TRUE(changed.sees_private);
  EXPECT_EQ(changed.secret, w.secret);

  ASSERT_EQ(Post({{"action", "switch-off"}, {"receiver", receiver}})->status, 303);
  EXPECT_EQ(Post({{"action", "explode"}, {"receiver", receiver}})->status, 400);
  EXPECT_FALSE(FindWebhook(*db_, id)->active);
  EXPECT_TRUE(Contains(Get("/admin/webhooks"), "<tr class=\"inactive\">"));

  // Removing asks first; a pending delivery goes with the receiver, an
  // ended one stays.
  db_->ExecuteScript(
      "INSERT INTO hostDelivery (channel, receiverID, status, createdAt, nextAttemptAt) VALUES "
      "('webhook', " + receiver + ", 'pending', '2026-12-09 10:00:00', '2026-12-09 10:00:00'),"
      "('webhook', " + receiver + ", 'failed', '2026-12-08 10:00:00', '2026-12-08 10:00:00')");
  const Result asked = Post({{"action", "remove"}, {"receiver", receiver}});
  ASSERT_TRUE(asked && asked->status == 200);
  EXPECT_TRUE(Contains(asked->body, "name=\"confirm\" value=\"1\""));
  EXPECT_TRUE(FindWebhook(*db_, id));
  const Result removed = Post({{"action", "remove"}, {"receiver", receiver}, {"confirm", "1"}});
  ASSERT_TRUE(removed && removed->status == 303);
  EXPECT_FALSE(FindWebhook(*db_, id));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM hostDelivery"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM hostAudit WHERE kind = 'webhook-changed'"), 3);
  EXPECT_EQ(Post({{"action", "switch-on"}, {"receiver", receiver}})->status, 404);
}

TEST_F(WebAdminWebhooks, AReceiverOfTheFlagsIsOnlySwitchedHere) {
  Webhook given;
  given.name = "flags";
  given.url = "https://flags.example/in";
  given.secret = NewWebhookSecret();
  given.kinds = {"plan.added"};
  SyncCommandLineWebhooks(*db_, {given}, DateTime::FromCivil(2026, 12, 1));
  const std::int64_t id = ListWebhooks(*db_).front().id;
  const std::string receiver = std::to_string(id);
  const std::string page = Get("/admin/webhooks?receiver=" + receiver);
  EXPECT_TRUE(Contains(page, "serve --webhook"));
  EXPECT_FALSE(Contains(page, "name=\"url\""));
  for (const std::string_view action : {"edit", "new-secret", "remove"}) {
    EXPECT_EQ(Post({{"action", std::string(action)},
                    {"receiver", receiver},
                    {"name", "x"},
                    {"url", "https://x.example/"},
                    {"kind", "plan.added"},
                    {"confirm", "1"}})
                  ->status,
              400)
        << action;
  }
  EXPECT_EQ(FindWebhook(*db_, id)->url, given.url);
  ASSERT_EQ(Post({{"action", "switch-off"}, {"receiver", receiver}})->status, 303);
  EXPECT_FALSE(FindWebhook(*db_, id)->active);
}

TEST_F(WebAdminWebhooks, ListsDeliveriesAPageAtATimeAndResendsOneThatEnded) {
  Webhook w;
  w.name = "接收";
  w.url = "https://in.example/";
  w.secret = NewWebhookSecret();
  w.kinds = {"plan.changed"};
  const std::int64_t id = InsertWebhook(*db_, w, DateTime::FromCivil(2026, 12, 1));
  const std::int64_t other = InsertWebhook(*db_, w, DateTime::FromCivil(2026, 12, 1));
  const std::string receiver = std::to_string(id);
  std::string script =
      "INSERT INTO hostEvent (eventKey, kind, shared, body, createdAt, fannedOut) VALUES "
      "('e1', 'plan.changed', 1, '{}', '2026-12-09 09:00:00', 1);";
  // Fanned out already, so that the server's worker adds no deliveries of
  // its own when the test runs long. 30 delivered, then one failed and one pending; one of another receiver.
  for (int i = 0; i < 30; ++i) {
    script += "INSERT INTO hostDelivery (eventID, channel, receiverID, status, attempts, createdAt, "
              "nextAttemptAt, lastStatus, deliveredAt) VALUES (1, 'webhook', " + receiver +
              ", 'delivered', 1, '2026-12-09 09:00:00', '2026-12-09 09:00:00', 204, "
              "'2026-12-09 09:00:01');";
  }
  script += "INSERT INTO hostDelivery (eventID, channel, receiverID, status, attempts, createdAt, "
            "nextAttemptAt, lastStatus, lastError) VALUES (1, 'webhook', " + receiver +
            ", 'failed', 12, '2026-12-08 09:00:00', '2026-12-09 09:00:00', 503, "
            "'<b>busy</b>');"
            "INSERT INTO hostDelivery (eventID, channel, receiverID, status, attempts, createdAt, "
            "nextAttemptAt) VALUES (1, 'webhook', " + receiver +
            ", 'pending', 2, '2026-12-09 10:00:00', '2026-12-09 10:02:00');"
            "INSERT INTO hostDelivery (eventID, channel, receiverID, status, createdAt, "
            "nextAttemptAt) VALUES (1, 'webhook', " + std::to_string(other) +
            ", 'failed', '2026-12-09 10:00:00', '2026-12-09 10:00:00');";
  db_->ExecuteScript(script);
  const std::int64_t failed = 31, pending = 32, of_other = 33;

  const std::string first = Get("/admin/webhooks?receiver=" + receiver);
  EXPECT_TRUE(Contains(first, "&lt;b&gt;busy&lt;/b&gt;"));
  EXPECT_FALSE(Contains(first, "<b>busy"));
  EXPECT_TRUE(Contains(first, "<td>503</td>"));
  EXPECT_TRUE(Contains(first, "2026-12-09 10:02"));  // the pending one's next try
  EXPECT_TRUE(Contains(first, "rel=\"next\""));
  // The newest 25: the pending one has no resend button, the failed one has.
  EXPECT_FALSE(Contains(first, "name=\"delivery\" value=\"" + std::to_string(pending) + "\""));
  EXPECT_TRUE(Contains(first, "name=\"delivery\" value=\"" + std::to_string(failed) + "\""));
  const std::string second = Get("/admin/webhooks?receiver=" + receiver + "&page=2&size=25");
  EXPECT_TRUE(Contains(second, "rel=\"prev\""));
  EXPECT_TRUE(Contains(second, "name=\"delivery\" value=\"1\""));
  Get("/admin/webhooks?receiver=" + receiver + "&page=x", 400);

  const auto resend = [&](std::int64_t delivery) {
    return Post({{"action", "resend"}, {"receiver", receiver}, {"delivery", std::to_string(delivery)}});
  };
  // Pending, another receiver's, none: refused, nothing changed.
  for (const std::int64_t refused : {pending, of_other, std::int64_t{999}}) {
    const Result answer = resend(refused);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 409) << refused;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM hostDelivery WHERE status = 'pending'"), 1);
  const Result resent = resend(failed);
  ASSERT_TRUE(resent);
  EXPECT_EQ(resent->status, 303);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM hostDelivery WHERE status = 'pending' AND deliveryID = " +
                  std::to_string(failed)),
            1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM hostAudit WHERE kind = 'delivery-resent'"), 1);
}

}  // namespace
}  // namespace ostrand::web
