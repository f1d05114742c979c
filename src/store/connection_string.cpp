#include "store/connection_string.h"

#include "core/error.h"
#include "core/text.h"

namespace ostrand::store {
namespace {

constexpr std::string_view kHidden = "***";

bool IsUri(std::string_view text) {
  return StartsWithNoCase(text, "postgresql://") || StartsWithNoCase(text, "postgres://");
}

// "scheme://user:secret@host/db?password=secret&x=1" with both secrets
// hidden.
std::string RedactUri(std::string_view uri) {
  std::string out;
  const std::size_t scheme_end = uri.find("://") + 3;
  out += uri.substr(0, scheme_end);
  std::string_view rest = uri.substr(scheme_end);
  const std::size_t authority_end = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, authority_end);
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const std::size_t colon = userinfo.find(':');
    if (colon != std::string_view::npos) {
      out += userinfo.substr(0, colon + 1);
      out += kHidden;
      out += authority.substr(at);
    } else {
      out += authority;
    }
  } else {
    out += authority;
  }
  if (authority_end == std::string_view::npos) return out;
  rest = rest.substr(authority_end);
  const std::size_t question = rest.find('?');
  out += rest.substr(0, question);
  if (question == std::string_view::npos) return out;
  out += '?';
  std::string_view query = rest.substr(question + 1);
  bool first = true;
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (!first) out += '&';
    first = false;
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && EqualsNoCase(pair.substr(0, equals), "password")) {
      out += pair.substr(0, equals + 1);
      out += kHidden;
    } else {
      out += pair;
    }
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return out;
}

// "KEY=value;KEY={va;lue};..." with the values of PWD and PASSWORD hidden;
// segments end at ';' or a blank outside braces, so that libpq's
// "host=x password=y" form is covered as well.
std::string RedactAttributes(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    int braces = 0;
    while (end < text.size()) {
      const char c = text[end];
      if (c == '{') ++braces;
      if (c == '}' && braces > 0) --braces;
      if (braces == 0 && (c == ';' || c == ' ' || c == '\t')) break;
      ++end;
    }
    const std::string_view segment = text.substr(pos, end - pos);
    const std::size_t equals = segment.find('=');
    const std::string_view key =
        equals == std::string_view::npos ? std::string_view() : segment.substr(0, equals);
    if (EqualsNoCase(key, "pwd") || EqualsNoCase(key, "password")) {
      out += key;
      out += '=';
      out += kHidden;
    } else {
      out += segment;
    }
    if (end < text.size()) out += text[end];
    pos = end + 1;
  }
  return out;
}

}  // namespace

ConnectionTarget ParseConnectionString(std::string_view connection_string) {
  const std::string_view text = TrimWhitespace(connection_string);
  if (text.empty()) throw Error("no connection string");
  ConnectionTarget target;
  if (IsUri(text)) {
    target.backend = Backend::kPostgresql;
    target.database = std::string(text);
  } else if (StartsWithNoCase(text, "odbc:")) {
    target.backend = Backend::kOdbc;
    target.database = std::string(TrimWhitespace(text.substr(5)));
    if (target.database.empty()) {
      throw Error("nothing after 'odbc:' in connection string '" +
                  RedactConnectionString(connection_string) + "'");
    }
  } else if (StartsWithNoCase(text, "sqlite:")) {
    target.database = std::string(text.substr(7));
    if (target.database.empty()) {
      throw Error("no database path in connection string '" + std::string(connection_string) +
                  "'");
    }
  } else if (EndsWithNoCase(text, ".db")) {
    target.database = std::string(text);
  } else {
    throw Error("unsupported connection string '" + RedactConnectionString(connection_string) +
                "' (use sqlite:PATH, postgresql://... or odbc:...)");
  }
  target.in_memory = target.backend == Backend::kSqlite && target.database == ":memory:";
  return target;
}

std::string RedactConnectionString(std::string_view connection_string) {
  const std::string_view text = TrimWhitespace(connection_string);
  if (text.find("://") != std::string_view::npos) return RedactUri(text);
  if (StartsWithNoCase(text, "sqlite:") || EndsWithNoCase(text, ".db")) return std::string(text);
  return RedactAttributes(text);
}

}  // namespace ostrand::store
