#include "tools/pqtal-web/web_app.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <httplib.h>
#include <json/json.h>

#include "common/string/utf8.h"
#include "platform/contained_file.h"
#include "tools/pqtal/operation_table.h"
#include "tools/pqtal/output.h"

namespace pqtal::web {

namespace {

constexpr char kCookieName[] = "pqtal_session";
constexpr int kResultNotFound = -27;

void SendJson(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, "application/json; charset=utf-8");
}

void SendError(httplib::Response& res, int status, const std::string& message) {
  Json::Value body;
  body["error"] = message;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  SendJson(res, status, Json::writeString(writer, body) + "\n");
}

// The value of the session cookie in the request's Cookie header.
std::string SessionToken(const httplib::Request& req) {
  const std::string header = req.get_header_value("Cookie");
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(pos, end - pos);
    const size_t first = part.find_first_not_of(' ');
    part = first == std::string::npos ? "" : part.substr(first);
    const std::string prefix = std::string(kCookieName) + "=";
    if (part.compare(0, prefix.size(), prefix) == 0) return part.substr(prefix.size());
    pos = end + 1;
  }
  return {};
}

struct ApiRoute {
  const char* path;
  const char* operation;
  std::vector<const char*> required;
  // Defaults that differ from the interface's zero: "not set" values.
  std::map<std::string, std::string> defaults;
  bool unknown_is_404;  // -27 means an unknown team or user, not an empty log
};

const std::vector<ApiRoute>& ApiRoutes() {
  static const std::vector<ApiRoute> routes = {
      {"/api/team", "getTeamStats", {"filterTeam"}, {{"filterUType", "4294967295"}}, true},
      {"/api/user", "getUserStats", {"filterUID"}, {{"filterUType", "-1"}}, true},
      {"/api/calls", "getCallLog", {}, {{"filterUType", "4294967295"}}, false},
      {"/api/states", "getAgentStateLog", {}, {}, false},
      {"/api/recordings", "getRecordLog", {}, {{"filterSaveFlag", "-1"}}, false},
  };
  return routes;
}

// The request's parameters as pqtal's name=value words for `operation`;
// false with *error for anything the operation does not take.
bool ArgumentsOf(const httplib::Request& req, const ApiRoute& route,
                 const client::OperationSpec& operation, client::ArgumentValues* out,
                 std::string* error) {
  std::map<std::string, std::string> given = route.defaults;
  std::set<std::string> seen;
  for (const auto& [name, value] : req.params) {
    bool known = false;
    for (const client::ParamSpec& param : operation.params) known |= name == param.name;
    if (!known) {
      *error = "unknown parameter \"" + name + "\"";
      return false;
    }
    if (!seen.insert(name).second) {
      *error = "parameter \"" + name + "\" given more than once";
      return false;
    }
    if (name == "filterDate") {
      int64_t seconds = 0;
      if (!WebApp::ParseDate(value, &seconds)) {
        *error = "filterDate must be a date YYYY-MM-DD or seconds since 1970, not \"" + value +
                 "\"";
        return false;
      }
      given[name] = std::to_string(seconds);
    } else {
      given[name] = value;
    }
  }
  for (const char* required : route.required) {
    if (given[required].empty()) {
      *error = std::string("parameter \"") + required + "\" is required";
      return false;
    }
  }
  std::vector<std::string> words;
  for (const auto& [name, value] : given) words.push_back(name + "=" + value);
  return client::ArgumentValues::Parse(operation.params, words, out, error);
}

// Sends the outcome of a call: pqtal's JSON of the reply, or an error.
void SendOutcome(httplib::Response& res, const CallOutcome& outcome, bool unknown_is_404,
                 const std::string& what) {
  switch (outcome.kind) {
    case CallOutcome::Kind::kUnreachable:
      SendError(res, 503, outcome.error);
      return;
    case CallOutcome::Kind::kFailed:
      SendError(res, 502, outcome.error);
      return;
    case CallOutcome::Kind::kAnswered:
      break;
  }
  const int result = outcome.reply.result;
  if (result == 0 || (result == kResultNotFound && !unknown_is_404)) {
    SendJson(res, 200, client::FormatJson(outcome.reply));
  } else if (result == kResultNotFound) {
    SendError(res, 404, what + " is not known to the server today");
  } else {
    SendError(res, 502,
              "the server answered " + std::to_string(result) + ": " +
                  client::ResultMessageOf(result));
  }
}

const client::ReplyField* FieldOf(const client::ReplyRecord& record, const char* name) {
  for (const client::ReplyField& field : record.fields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

}  // namespace

bool WebApp::ParseDate(const std::string& text, int64_t* seconds) {
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    int64_t year = 0, month = 0, day = 0;
    if (!client::ParseInteger(text.substr(0, 4), 1970, 2037, &year) ||
        !client::ParseInteger(text.substr(5, 2), 1, 12, &month) ||
        !client::ParseInteger(text.substr(8, 2), 1, 31, &day)) {
      return false;
    }
    std::tm local{};
    local.tm_year = static_cast<int>(year - 1900);
    local.tm_mon = static_cast<int>(month - 1);
    local.tm_mday = static_cast<int>(day);
    local.tm_hour = 12;
    local.tm_isdst = -1;
    const time_t value = mktime(&local);
    // mktime moves 31 February to March: such a date does not exist.
    if (value == static_cast<time_t>(-1) || local.tm_mday != day || local.tm_mon != month - 1) {
      return false;
    }
    *seconds = value;
    return true;
  }
  return client::ParseInteger(text, 0, std::numeric_limits<int32_t>::max(), seconds);
}

WebApp::WebApp(WebSettings settings, ServerLink& link)
    : settings_(std::move(settings)),
      link_(link),
      sessions_(settings_.session_idle_limit),
      sign_in_limiter_(settings_.max_failed_sign_ins, settings_.failed_sign_in_window) {}

void WebApp::Install(httplib::Server& server) {
  server.set_payload_max_length(64 * 1024);
  // Answers go out as a header write and a body write: without this, Nagle's
  // algorithm holds the body until the client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  server.set_default_headers({
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy",
       "default-src 'self'; img-src 'self' data:; media-src 'self'; object-src 'none'; "
       "frame-ancestors 'none'"},
  });

  // Every /api/ path but the sign-in needs a session.
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (req.path.rfind("/api/", 0) != 0 || req.path == "/api/login") {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (!sessions_.Find(SessionToken(req))) {
      SendError(res, 401, "sign in first");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Post("/api/login", [this](const httplib::Request& req, httplib::Response& res) {
    // Only JSON: a form another site posts (which needs no preflight) is refused.
    if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
      SendError(res, 415, "send the sign-in as application/json");
      return;
    }
    Json::Value body;
    Json::CharReaderBuilder reader;
    std::string parse_error;
    std::unique_ptr<Json::CharReader> parser(reader.newCharReader());
    if (!parser->parse(req.body.data(), req.body.data() + req.body.size(), &body,
                       &parse_error) ||
        !body.isObject() || !body["user"].isString() || !body["password"].isString()) {
      SendError(res, 400, "expected {\"user\": text, \"password\": text}");
      return;
    }
    UserFile users;
    std::string error;
    if (!UserFile::Load(settings_.users_file, &users, &error)) {
      SendError(res, 500, "the user file cannot be read");
      return;
    }
    const std::string user = body["user"].asString();
    const int64_t wait = sign_in_limiter_.WaitSeconds(user);
    if (wait > 0) {
      res.set_header("Retry-After", std::to_string(wait));
      SendError(res, 429,
                "too many failed sign-ins; try again in " + std::to_string(wait) + " seconds");
      return;
    }
    if (!users.Verify(user, body["password"].asString())) {
      sign_in_limiter_.Failed(user);
      SendError(res, 401, "wrong user name or password");
      return;
    }
    sign_in_limiter_.Succeeded(user);
    const std::string token = sessions_.Create(user);
    if (token.empty()) {
      SendError(res, 500, "no session could be made");
      return;
    }
    std::string cookie = std::string(kCookieName) + "=" + token +
                         "; Path=/; HttpOnly; SameSite=Strict";
    if (settings_.secure_cookie) cookie += "; Secure";
    res.set_header("Set-Cookie", cookie);
    Json::Value answer;
    answer["user"] = user;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    SendJson(res, 200, Json::writeString(writer, answer) + "\n");
  });

  server.Post("/api/logout", [this](const httplib::Request& req, httplib::Response& res) {
    sessions_.Remove(SessionToken(req));
    res.set_header("Set-Cookie", std::string(kCookieName) +
                                     "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
    SendJson(res, 200, "{}\n");
  });

  server.Get("/api/me", [this](const httplib::Request& req, httplib::Response& res) {
    Json::Value answer;
    answer["user"] = sessions_.Find(SessionToken(req)).value_or("");
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    SendJson(res, 200, Json::writeString(writer, answer) + "\n");
  });

  for (const ApiRoute& route : ApiRoutes()) {
    server.Get(route.path, [this, &route](const httplib::Request& req, httplib::Response& res) {
      const client::OperationSpec* operation = client::FindOperation(route.operation);
      client::ArgumentValues args;
      std::string error;
      if (!ArgumentsOf(req, route, *operation, &args, &error)) {
        SendError(res, 400, error);
        return;
      }
      const std::string what = route.required.empty()
                                   ? std::string("it")
                                   : "\"" + req.get_param_value(route.required[0]) + "\"";
      SendOutcome(res, link_.Call(route.operation, args), route.unknown_is_404, what);
    });
  }

  server.Get("/api/status", [this](const httplib::Request&, httplib::Response& res) {
    client::ArgumentValues none;
    std::string error;
    client::ArgumentValues::Parse({}, {}, &none, &error);
    const auto start = std::chrono::steady_clock::now();
    const CallOutcome login = link_.Call("login", none);
    const double millis =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    Json::Value answer;
    answer["connected"] = login.kind == CallOutcome::Kind::kAnswered;
    answer["answerMilliseconds"] = millis;
    // The interface has no read of the statement queue's depth.
    answer["queueDepth"] = Json::Value::null;
    answer["activeRecordings"] = Json::Value::null;
    if (login.kind != CallOutcome::Kind::kAnswered) {
      answer["error"] = login.error;
    } else {
      // Running recordings are the recording log's rows without a stop time.
      client::ArgumentValues filters;
      client::ArgumentValues::Parse(client::FindOperation("getRecordLog")->params,
                                    {"filterSaveFlag=-1"}, &filters, &error);
      const CallOutcome log = link_.Call("getRecordLog", filters);
      if (log.kind == CallOutcome::Kind::kAnswered &&
          (log.reply.result == 0 || log.reply.result == kResultNotFound)) {
        int active = 0;
        for (const client::ReplyRecord& record : log.reply.records) {
          const client::ReplyField* stop = FieldOf(record, "recordStopTime");
          active += stop != nullptr && stop->number == 0;
        }
        answer["activeRecordings"] = active;
      }
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    SendJson(res, 200, Json::writeString(writer, answer) + "\n");
  });

  server.Get("/api/audio", [this](const httplib::Request& req, httplib::Response& res) {
    int64_t global_id = 0, record_id = 0;
    for (const auto& [name, value] : req.params) {
      if (name != "globalID" && name != "recordID") {
        SendError(res, 400, "unknown parameter \"" + name + "\"");
        return;
      }
    }
    if (req.get_param_value_count("globalID") != 1 ||
        req.get_param_value_count("recordID") != 1 ||
        !client::ParseInteger(req.get_param_value("globalID"), 1,
                              std::numeric_limits<uint32_t>::max(), &global_id) ||
        !client::ParseInteger(req.get_param_value("recordID"),
                              std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max(), &record_id)) {
      SendError(res, 400, "globalID (1 to 4294967295) and recordID (a long) are required, once");
      return;
    }
    client::ArgumentValues filters;
    std::string error;
    client::ArgumentValues::Parse(client::FindOperation("getRecordLog")->params,
                                  {"filterGID=" + std::to_string(global_id), "filterSaveFlag=-1"},
                                  &filters, &error);
    const CallOutcome log = link_.Call("getRecordLog", filters);
    if (log.kind != CallOutcome::Kind::kAnswered ||
        (log.reply.result != 0 && log.reply.result != kResultNotFound)) {
      SendOutcome(res, log, false, "it");
      return;
    }
    std::string file;
    for (const client::ReplyRecord& record : log.reply.records) {
      const client::ReplyField* id = FieldOf(record, "recordID");
      const client::ReplyField* audio = FieldOf(record, "audioFile");
      if (id != nullptr && audio != nullptr && id->number == record_id) {
        file = BvkStd::EncodeUtf8(audio->text);
        break;
      }
    }
    if (file.empty()) {
      SendError(res, 404, "the recording log has no such recording");
      return;
    }
    auto fd = std::make_shared<platform::UniqueFd>();
    uint64_t size = 0;
    switch (platform::OpenContainedFile(settings_.audio_dir, file, fd.get(), &size)) {
      case platform::ContainedOpenResult::kOpened:
        break;
      case platform::ContainedOpenResult::kOutside:
        SendError(res, 403, "the recording's file is not in the audio directory");
        return;
      case platform::ContainedOpenResult::kNotFound:
        SendError(res, 404, "the recording's file is missing");
        return;
      case platform::ContainedOpenResult::kNotRegular:
      case platform::ContainedOpenResult::kFailed:
        SendError(res, 403, "the recording's file cannot be read");
        return;
    }
    // The library leaves ranges beyond the file to the content provider;
    // they get 416 here, with the file's size, as HTTP asks.
    for (const auto& [first, last] : req.ranges) {
      const bool suffix = first < 0;
      if ((suffix && last <= 0) || (!suffix && static_cast<uint64_t>(first) >= size) ||
          (!suffix && last >= 0 && last < first)) {
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        SendError(res, 416, "the range lies outside the recording's " + std::to_string(size) +
                                " bytes");
        return;
      }
    }
    res.set_header("Cache-Control", "private, no-store");
    res.set_content_provider(
        static_cast<size_t>(size), "audio/wav",
        [fd](size_t offset, size_t length, httplib::DataSink& sink) {
          char buffer[64 * 1024];
          const size_t want = std::min(length, sizeof buffer);
          const long got = platform::ReadAt(fd->get(), buffer, want, offset);
          if (got <= 0) return false;
          return sink.write(buffer, static_cast<size_t>(got));
        });
  });

  server.Get("/api/.*", [](const httplib::Request&, httplib::Response& res) {
    SendError(res, 404, "no such API path");
  });

  if (!server.set_mount_point("/", settings_.static_dir)) {
    // Checked by the caller before serving; without it only the API works.
  }
  server.set_file_extension_and_mimetype_mapping("js", "text/javascript; charset=utf-8");
}

}  // namespace pqtal::web
