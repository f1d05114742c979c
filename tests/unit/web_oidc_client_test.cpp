// The OpenID client around its readers: the provider's documents read once
// and again only for a key it lacks (at most once a minute), the addresses
// and the code exchange it sends, and the HTTPS requests' rules against a
// real TLS server started here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "core/error.h"
#include "oidc_tokens.h"
#include "test_support.h"
#include "web/http/form_fields.h"
#include "web/oidc/oidc_client.h"

namespace ostrand::web::oidc {
namespace {

using nlohmann::json;
using namespace ostrand::test_support;
using std::chrono::seconds;
using SteadyTime = std::chrono::steady_clock::time_point;

constexpr std::int64_t kNow = 1'800'000'000;
const std::string kIssuer = "https://id.example.org";
const std::string kDiscovery = kIssuer + "/.well-known/openid-configuration";
const std::string kJwks = kIssuer + "/jwks";

// A provider answering from memory, counting what it is asked.
struct Provider {
  std::map<std::string, HttpsAnswer> documents;
  bool down = false;
  HttpsAnswer token_answer{200, R"({"id_token": "a.b.c"})"};
  struct Post {
    std::string address, form, authorization;
  };
  std::vector<Post> posts;
};

class MemoryHttps : public HttpsClient {
 public:
  explicit MemoryHttps(std::shared_ptr<Provider> provider) : provider_(std::move(provider)) {}
  HttpsAnswer Get(const std::string& address) const override {
    if (provider_->down) throw Error("the provider is down", ErrorKind::kUnavailable);
    const auto found = provider_->documents.find(address);
    return found == provider_->documents.end() ? HttpsAnswer{404, ""} : found->second;
  }
  HttpsAnswer PostForm(const std::string& address, std::string_view form,
                       std::string_view authorization) const override {
    provider_->posts.push_back({address, std::string(form), std::string(authorization)});
    return provider_->token_answer;
  }

 private:
  std::shared_ptr<Provider> provider_;
};

json Discovery() {
  return {{"issuer", kIssuer},
          {"authorization_endpoint", kIssuer + "/auth?tenant=1"},
          {"token_endpoint", kIssuer + "/token"},
          {"jwks_uri", kJwks}};
}

OidcOptions Options() {
  OidcOptions options;
  options.issuer = kIssuer;
  options.client_id = "ostrand site";
  options.client_secret = "s:c/r+t";
  options.scopes = {"openid", "profile", "email"};
  return options;
}

struct Fixture {
  std::shared_ptr<Provider> provider = std::make_shared<Provider>();
  SteadyTime now{std::chrono::hours(1)};
  OidcClient client{Options(), std::make_unique<MemoryHttps>(provider), [this] { return now; }};

  Fixture() { provider->documents[kDiscovery] = {200, Discovery().dump()}; }
  void PublishKeys(const std::vector<json>& keys) {
    provider->documents[kJwks] = {200, KeySetText(keys)};
  }
};

std::string Token(const cjose_jwk_t* key, const std::string& kid) {
  return SignedToken(key, {{"alg", "RS256"}, {"kid", kid}},
                     {{"iss", kIssuer},
                      {"aud", "ostrand site"},
                      {"exp", kNow + 60},
                      {"iat", kNow},
                      {"nonce", "n"},
                      {"sub", "s-" + kid}});
}

ErrorKind KindOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.kind();
  }
  ADD_FAILURE() << "no error";
  return ErrorKind::kInternal;
}

TEST(WebOidcClient, KeyRotationIsFollowedButUnknownKeysReadTheProviderAtMostOnceAMinute) {
  Fixture f;
  const TestKey old_key = NewRsaKey();
  const TestKey new_key = NewRsaKey();
  f.PublishKeys({PublicJwk(old_key.get(), "old")});
  EXPECT_EQ(f.client.CheckIdToken(Token(old_key.get(), "old"), "n", kNow).subject, "s-old");
  EXPECT_EQ(f.client.Reads(), 1);

  // The provider rotates its key just after the keys were read: tokens of
  // the new key are refused until a minute has passed, then taken.
  f.PublishKeys({PublicJwk(new_key.get(), "new")});
  f.now += seconds(1);
  EXPECT_EQ(KindOf([&] { f.client.CheckIdToken(Token(new_key.get(), "new"), "n", kNow); }),
            ErrorKind::kForbidden);
  EXPECT_EQ(f.client.Reads(), 1);
  f.now += kKeyRefreshInterval;
  EXPECT_EQ(f.client.CheckIdToken(Token(new_key.get(), "new"), "n", kNow).subject, "s-new");
  EXPECT_EQ(f.client.Reads(), 2);

  // A flood of tokens naming keys nobody has, for a hundred seconds, reads
  // the provider once: at the first one a minute after the last read.
  for (int i = 0; i < 100; ++i) {
    f.now += seconds(1);
    const std::string forged = Token(old_key.get(), "forged-" + std::to_string(i));
    EXPECT_EQ(KindOf([&] { f.client.CheckIdToken(forged, "n", kNow); }), ErrorKind::kForbidden);
  }
  EXPECT_EQ(f.client.Reads(), 3);

  // A provider that is down keeps the keys that were read.
  f.provider->down = true;
  f.now += kKeyRefreshInterval;
  EXPECT_EQ(KindOf([&] { f.client.CheckIdToken(Token(old_key.get(), "x"), "n", kNow); }),
            ErrorKind::kUnavailable);
  EXPECT_EQ(f.client.CheckIdToken(Token(new_key.get(), "new"), "n", kNow).subject, "s-new");
  EXPECT_EQ(f.client.Reads(), 4);
}

TEST(WebOidcClient, AProviderThatCannotBeReadFailsSignInsAtOnceForAWhile) {
  Fixture f;
  f.provider->down = true;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(KindOf([&] { f.client.Metadata(); }), ErrorKind::kUnavailable);
  }
  EXPECT_EQ(f.client.Reads(), 1);
  f.provider->down = false;
  f.now += seconds(11);
  EXPECT_EQ(KindOf([&] { f.client.Metadata(); }), ErrorKind::kUnavailable) << "no key set yet";
  const TestKey key = NewEcKey();
  f.PublishKeys({PublicJwk(key.get(), "k")});
  f.now += seconds(11);
  EXPECT_EQ(f.client.Metadata().token_endpoint, kIssuer + "/token");
  EXPECT_EQ(f.client.Reads(), 3);
  // A discovery document of another issuer is no provider's.
  Fixture other;
  json document = Discovery();
  document["issuer"] = "https://evil.example.org";
  other.provider->documents[kDiscovery] = {200, document.dump()};
  other.PublishKeys({PublicJwk(key.get(), "k")});
  EXPECT_EQ(KindOf([&] { other.client.Metadata(); }), ErrorKind::kUnavailable);
}

std::map<std::string, std::string> QueryOf(std::string_view address) {
  std::map<std::string, std::string> items;
  for (const auto& [name, value] : http::ParseFields(address.substr(address.find('?') + 1))) {
    items[name] = value;
  }
  return items;
}

TEST(WebOidcClient, AddressesAndTheCodeExchangeCarryWhatTheProviderNeeds) {
  // SHA-256 of "abc" is ba7816bf...f20015ad.
  EXPECT_EQ(CodeChallenge("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
  const SignInSecrets secrets = NewSignInSecrets();
  const SignInSecrets others = NewSignInSecrets();
  EXPECT_EQ(secrets.code_verifier.size(), 43U);
  EXPECT_NE(secrets.state, others.state);
  EXPECT_NE(secrets.nonce, secrets.state);
  EXPECT_EQ(secrets.code_challenge, CodeChallenge(secrets.code_verifier));

  Fixture f;
  const TestKey key = NewEcKey();
  f.PublishKeys({PublicJwk(key.get(), "k")});
  const std::string redirect = "https://plans.example.org/login/oidc/callback";
  const std::string address = f.client.AuthorizationUrl(redirect, secrets);
  EXPECT_EQ(address.rfind(kIssuer + "/auth?tenant=1&", 0), 0U) << address;
  const std::map<std::string, std::string> query = QueryOf(address);
  EXPECT_EQ(query.at("tenant"), "1");
  EXPECT_EQ(query.at("response_type"), "code");
  EXPECT_EQ(query.at("client_id"), "ostrand site");
  EXPECT_EQ(query.at("redirect_uri"), redirect);
  EXPECT_EQ(query.at("scope"), "openid profile email");
  EXPECT_EQ(query.at("state"), secrets.state);
  EXPECT_EQ(query.at("nonce"), secrets.nonce);
  EXPECT_EQ(query.at("code_challenge"), secrets.code_challenge);
  EXPECT_EQ(query.at("code_challenge_method"), "S256");
  EXPECT_EQ(f.client.EndSessionUrl("https://plans.example.org/"), std::nullopt);

  // client_secret_basic: the id and secret form-encoded inside Basic.
  EXPECT_EQ(f.client.ExchangeCode("c/1", redirect, secrets.code_verifier), "a.b.c");
  ASSERT_EQ(f.provider->posts.size(), 1U);
  EXPECT_EQ(f.provider->posts[0].address, kIssuer + "/token");
  EXPECT_EQ(f.provider->posts[0].authorization, "Basic b3N0cmFuZCUyMHNpdGU6cyUzQWMlMkZyJTJCdA==")
      << "base64 of ostrand%20site:s%3Ac%2Fr%2Bt";
  std::map<std::string, std::string> form = QueryOf("?" + f.provider->posts[0].form);
  EXPECT_EQ(form.at("grant_type"), "authorization_code");
  EXPECT_EQ(form.at("code"), "c/1");
  EXPECT_EQ(form.at("redirect_uri"), redirect);
  EXPECT_EQ(form.at("code_verifier"), secrets.code_verifier);
  EXPECT_EQ(form.count("client_secret"), 0U);

  // A provider that takes only client_secret_post, and offers sign-out.
  Fixture post;
  json document = Discovery();
  document["token_endpoint_auth_methods_supported"] = {"client_secret_post"};
  document["end_session_endpoint"] = kIssuer + "/end";
  post.provider->documents[kDiscovery] = {200, document.dump()};
  post.PublishKeys({PublicJwk(key.get(), "k")});
  post.client.ExchangeCode("c", redirect, "v");
  ASSERT_EQ(post.provider->posts.size(), 1U);
  EXPECT_EQ(post.provider->posts[0].authorization, "");
  form = QueryOf("?" + post.provider->posts[0].form);
  EXPECT_EQ(form.at("client_id"), "ostrand site");
  EXPECT_EQ(form.at("client_secret"), "s:c/r+t");
  const std::optional<std::string> end = post.client.EndSessionUrl("https://plans.example.org/");
  ASSERT_TRUE(end);
  EXPECT_EQ(QueryOf(*end).at("post_logout_redirect_uri"), "https://plans.example.org/");

  // A refused code (replayed, or forged) is refused, and the secret is in
  // no message.
  post.provider->token_answer = {400, R"({"error": "invalid_grant"})"};
  try {
    post.client.ExchangeCode("used", redirect, "v");
    ADD_FAILURE() << "a refused code was taken";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kForbidden);
    EXPECT_NE(error.message_text().find("invalid_grant"), std::string::npos);
    EXPECT_EQ(error.message_text().find("s:c/r+t"), std::string::npos);
  }
}

// tests/python/https_answers.py on a free loopback port with a certificate
// made for `names` (a subjectAltName), stopped when the object goes.
class HttpsAnswers {
 public:
  HttpsAnswers(const TempDir& dir, const std::string& names)
      : cert_(dir.File(names + ".pem")), key_(dir.File(names + ".key")) {
    const std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1"
        " -subj /CN=ostrand-test -addext subjectAltName=" +
        names + " -keyout '" + key_ + "' -out '" + cert_ + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string script = std::string(OSTRAND_SOURCE_DIR) + "/tests/python/https_answers.py";
    std::string python = "/usr/bin/python3";
    char* argv[] = {python.data(), script.data(), cert_.data(), key_.data(), nullptr};
    if (posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    FILE* const lines = ::fdopen(out[0], "r");
    char line[32] = {};
    if (lines != nullptr && std::fgets(line, sizeof line, lines) != nullptr) {
      port_ = std::atoi(line);
    }
    if (lines != nullptr) std::fclose(lines);
  }
  ~HttpsAnswers() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  HttpsAnswers(const HttpsAnswers&) = delete;
  HttpsAnswers& operator=(const HttpsAnswers&) = delete;

  int port() const { return port_; }
  const std::string& cert() const { return cert_; }
  std::string At(std::string_view host, std::string_view path) const {
    return "https://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
  }

 private:
  std::string cert_, key_;
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST(WebOidcHttps, RequestsCheckTheCertificateFollowNoRedirectAndStayBounded) {
  for (const char* address :
       {"https://id.example.org", "https://id.example.org:8443/a?b=c", "HTTPS://[::1]:8443/x"}) {
    EXPECT_TRUE(IsHttpsAddress(address)) << address;
  }
  for (const char* address :
       {"http://id.example.org", "https://", "https://:443/", "https://u:p@id.example.org/",
        "https://id.example.org/a b", "https://id.example.org/#x", "file:///etc/passwd"}) {
    EXPECT_FALSE(IsHttpsAddress(address)) << address;
  }

  const TempDir dir;
  const HttpsAnswers server(dir, "IP:127.0.0.1");
  const HttpsAnswers elsewhere(dir, "DNS:other.example");
  ASSERT_GT(server.port(), 0) << "the HTTPS server did not start";
  ASSERT_GT(elsewhere.port(), 0) << "the second HTTPS server did not start";
  const HttpsClient trusting(HttpsSettings{server.cert()});
  const HttpsAnswer doc = trusting.Get(server.At("127.0.0.1", "/doc"));
  EXPECT_EQ(doc.status, 200);
  EXPECT_EQ(doc.body, R"({"ok": true})");
  const HttpsAnswer redirect = trusting.Get(server.At("127.0.0.1", "/redirect"));
  EXPECT_EQ(redirect.status, 302) << "a redirect is not followed";
  EXPECT_EQ(redirect.body, "");
  const HttpsAnswer echo =
      trusting.PostForm(server.At("127.0.0.1", "/token"), "a=1&b=%2F", "Basic eDp5");
  const json received = json::parse(echo.body);
  EXPECT_EQ(received["form"], "a=1&b=%2F");
  EXPECT_EQ(received["authorization"], "Basic eDp5");
  EXPECT_EQ(received["type"], "application/x-www-form-urlencoded");

  struct Case {
    const char* what;
    const HttpsClient& client;
    std::string address;
    std::string_view message;
  };
  const HttpsClient system_authorities(HttpsSettings{});
  // A certificate that is trusted but made for another host.
  const HttpsClient trusting_elsewhere(HttpsSettings{elsewhere.cert()});
  const Case refused[] = {
      {"unknown authority", system_authorities, server.At("127.0.0.1", "/doc"),
       "cannot be reached"},
      {"other host name", trusting_elsewhere, elsewhere.At("127.0.0.1", "/doc"),
       "cannot be reached"},
      {"answer too large", trusting, server.At("127.0.0.1", "/large"), "larger than"},
      {"plain HTTP", trusting, "http://127.0.0.1:" + std::to_string(server.port()) + "/doc",
       "no https://"},
  };
  for (const Case& c : refused) {
    try {
      c.client.Get(c.address);
      ADD_FAILURE() << c.what << ": answered";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), ErrorKind::kUnavailable) << c.what;
      EXPECT_NE(error.message_text().find(c.message), std::string::npos)
          << c.what << ": " << error.message_text();
    }
  }
}

}  // namespace
}  // namespace ostrand::web::oidc
