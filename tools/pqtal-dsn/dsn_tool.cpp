#include "tools/pqtal-dsn/dsn_tool.h"

#include <json/json.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "common/log/log.h"
#include "common/string/bwstring.h"
#include "platform/debug_output.h"
#include "server/persistence/odbc/odbc_result.h"
#include "server/persistence/odbc/pq_voip_odbc.h"

using BvkStd::BWString;

namespace pqtal::dsn_tool {
namespace {

constexpr char kUsage[] =
    "Usage:\n"
    "  pqtal-dsn list\n"
    "  pqtal-dsn drivers\n"
    "  pqtal-dsn delete   DSN\n"
    "  pqtal-dsn rename   OLD NEW\n"
    "  pqtal-dsn save     DSN FILE\n"
    "  pqtal-dsn restore  OLD NEW FILE\n"
    "  pqtal-dsn describe DSN TABLE            [--config FILE]\n"
    "  pqtal-dsn tables   DSN                  [--config FILE]\n"
    "  pqtal-dsn records  DSN TABLE            [--config FILE] [--format text|json|csv]\n"
    "  pqtal-dsn query    DSN STATEMENT        [--config FILE] [--format text|json|csv]\n"
    "Data sources are the system ones of the driver manager (odbc.ini in $ODBCSYSINI).\n"
    "--config names the configuration file whose \"Optional DSN fields\" section maps\n"
    "the data source's stored user and password onto connection keywords.\n"
    "--debug writes the ODBC layer's debug lines (levels 50 to 52) to stderr.\n"
    "TABLE is a name or schema.name, each part plain or quoted as the driver quotes.\n";

std::string utf8(const BWString& text) { return text.ToUTF8(); }

std::string jsonText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

std::string csvField(const OdbcValue& value) {
  if (!value) return std::string();
  const std::string text = utf8(*value);
  if (!text.empty() && text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

struct Options {
  std::vector<std::string> positional;
  std::string config;
  std::string format = "text";
  bool debug = false;
};

bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error) {
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto next = [&](std::string* target) {
      if (i + 1 >= args.size()) {
        *error = "option " + arg + " needs an argument";
        return false;
      }
      *target = args[++i];
      return true;
    };
    if (arg == "--debug") {
      options->debug = true;
    } else if (arg == "--config") {
      if (!next(&options->config)) return false;
    } else if (arg == "--format") {
      if (!next(&options->format)) return false;
      if (options->format != "text" && options->format != "json" && options->format != "csv") {
        *error = "unknown format " + options->format + " (text, json or csv)";
        return false;
      }
    } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      *error = "unknown option " + arg;
      return false;
    } else {
      options->positional.push_back(arg);
    }
  }
  return true;
}

int Fail(std::ostream& err, const std::string& message) {
  err << "ERROR: " << message << "\n";
  return 1;
}

int Result(std::ostream& err, OdbcResult code) {
  if (code == kOdbcSuccess) return 0;
  return Fail(err, "result " + std::to_string(code) + ": " + utf8(odbcResultMessage(code)));
}

struct Command {
  size_t arguments;  // positional arguments after the command word
  bool connects;     // takes --config and, for listings, --format
  std::function<OdbcResult(PQVoIPODBC&, const Options&, std::ostream&)> run;
};

OdbcResult PrintNames(OdbcResult code, const std::vector<BWString>& names, std::ostream& out) {
  if (code == kOdbcSuccess) {
    for (const BWString& name : names) out << utf8(name) << "\n";
  }
  return code;
}

// Runs a result set through the sink of the chosen format.
OdbcResult Rows(PQVoIPODBC& db, const Options& options, const BWString& statement,
                const BWString& table, std::ostream& out) {
  // The output is kept until the operation succeeded, so that a failure
  // prints nothing but its ERROR line.
  std::ostringstream buffer;
  OdbcResult code;
  if (options.format == "text") {
    code = table.empty() ? db.query(statement, buffer) : db.listRecords(table, buffer);
  } else {
    std::unique_ptr<OdbcRowSink> sink;
    if (options.format == "json") {
      sink = std::make_unique<JsonRows>(buffer);
    } else {
      sink = std::make_unique<CsvRows>(buffer);
    }
    // A table's records in another format: the same checked name, through
    // the listing's own statement.
    code = table.empty() ? db.query(statement, *sink) : db.listRecords(table, *sink);
  }
  if (code == kOdbcNoColumns && table.empty()) {
    // A statement without result set (DDL, INSERT, UPDATE) that ran.
    const long affected = static_cast<long>(db.getRowCount());
    // The driver may not know the count (-1): null, or left out.
    if (options.format == "json") {
      out << "{\"columns\":[],\"rows\":[],\"count\":0,\"affected\":"
          << (affected >= 0 ? std::to_string(affected) : std::string("null")) << "}\n";
    } else if (options.format == "text") {
      out << "No result set";
      if (affected >= 0) out << "; rows affected: " << affected;
      out << "\n";
    }
    return kOdbcSuccess;
  }
  if (code == kOdbcSuccess) out << buffer.str();
  return code;
}

const std::map<std::string, Command>& Commands() {
  static const std::map<std::string, Command> commands = {
      {"list",
       {0, false,
        [](PQVoIPODBC& db, const Options&, std::ostream& out) {
          std::vector<BWString> names;
          return PrintNames(db.getDSNList(names), names, out);
        }}},
      {"drivers",
       {0, false,
        [](PQVoIPODBC& db, const Options&, std::ostream& out) {
          std::vector<BWString> drivers;
          return PrintNames(db.getDriverList(drivers), drivers, out);
        }}},
      {"delete",
       {1, false,
        [](PQVoIPODBC& db, const Options& o, std::ostream&) {
          return db.deleteDSN(BWString(o.positional[0], BWString::kUtf8));
        }}},
      {"rename",
       {2, false,
        [](PQVoIPODBC& db, const Options& o, std::ostream&) {
          return db.renameDSN(BWString(o.positional[0], BWString::kUtf8),
                              BWString(o.positional[1], BWString::kUtf8));
        }}},
      {"save",
       {2, false,
        [](PQVoIPODBC& db, const Options& o, std::ostream&) {
          return db.saveDSN(BWString(o.positional[0], BWString::kUtf8),
                            BWString(o.positional[1], BWString::kUtf8));
        }}},
      {"restore",
       {3, false,
        [](PQVoIPODBC& db, const Options& o, std::ostream&) {
          return db.restoreDSN(BWString(o.positional[0], BWString::kUtf8),
                               BWString(o.positional[1], BWString::kUtf8),
                               BWString(o.positional[2], BWString::kUtf8));
        }}},
      {"describe",
       {2, true,
        [](PQVoIPODBC& db, const Options& o, std::ostream& out) {
          std::ostringstream buffer;
          const OdbcResult code =
              db.describeTable(BWString(o.positional[1], BWString::kUtf8), buffer);
          if (code == kOdbcSuccess) out << buffer.str();
          return code;
        }}},
      {"tables",
       {1, true,
        [](PQVoIPODBC& db, const Options&, std::ostream& out) {
          std::ostringstream buffer;
          const OdbcResult code = db.listTables(buffer);
          if (code == kOdbcSuccess) out << buffer.str();
          return code;
        }}},
      {"records",
       {2, true,
        [](PQVoIPODBC& db, const Options& o, std::ostream& out) {
          return Rows(db, o, BWString(), BWString(o.positional[1], BWString::kUtf8), out);
        }}},
      {"query",
       {2, true,
        [](PQVoIPODBC& db, const Options& o, std::ostream& out) {
          return Rows(db, o, BWString(o.positional[1], BWString::kUtf8), BWString(), out);
        }}},
  };
  return commands;
}

}  // namespace

void CsvRows::columns(const std::vector<OdbcColumn>& columns) {
  std::vector<OdbcValue> names;
  for (const OdbcColumn& column : columns) names.emplace_back(column.name);
  row(names);
}

void CsvRows::row(const std::vector<OdbcValue>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out_ << ',';
    // An empty text is quoted, so that it differs from NULL.
    out_ << (values[i] && values[i]->empty() ? std::string("\"\"") : csvField(values[i]));
  }
  out_ << "\r\n";
}

void CsvRows::end(long /*rows*/) {}

void JsonRows::columns(const std::vector<OdbcColumn>& columns) {
  Json::Value names(Json::arrayValue);
  for (const OdbcColumn& column : columns) names.append(utf8(column.name));
  out_ << "{\"columns\":" << jsonText(names) << ",\"rows\":[";
}

void JsonRows::row(const std::vector<OdbcValue>& values) {
  Json::Value row(Json::arrayValue);
  for (const OdbcValue& value : values)
    row.append(value ? Json::Value(utf8(*value)) : Json::Value());
  if (!first_row_) out_ << ',';
  first_row_ = false;
  out_ << jsonText(row);
}

void JsonRows::end(long rows) { out_ << "],\"count\":" << rows << "}\n"; }

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 2 || args[1] == "help" || args[1] == "--help" || args[1] == "-h") {
    (args.size() < 2 ? err : out) << kUsage;
    return args.size() < 2 ? 1 : 0;
  }
  const auto command = Commands().find(args[1]);
  if (command == Commands().end()) return Fail(err, "unknown command " + args[1] + "\n" + kUsage);
  Options options;
  std::string error;
  if (!ParseOptions(args, &options, &error)) return Fail(err, error + "\n" + kUsage);
  if (options.positional.size() != command->second.arguments) {
    return Fail(err, args[1] + " takes " + std::to_string(command->second.arguments) +
                         " argument(s)\n" + kUsage);
  }
  if (!command->second.connects && (!options.config.empty() || options.format != "text")) {
    return Fail(err, args[1] + " takes no --config or --format");
  }
  if (options.format != "text" && args[1] != "records" && args[1] != "query") {
    return Fail(err, args[1] + " has no --format");
  }
  // With --debug, the layer's DEBUG lines reach stderr through the
  // debugger output channel; without, the default log stays silent.
  BvkStd::BLog debug_log;
  if (options.debug) {
    debug_log.SetRange(u"50-52");
    BvkStd::BLog::SetDefault(&debug_log);
    pqtal::platform::SetDebugOutputEnabled(true);
  }
  PQVoIPODBC db;
  if (command->second.connects) {
    const OdbcResult named = db.setDSNName(BWString(options.positional[0], BWString::kUtf8));
    if (named != kOdbcSuccess) return Result(err, named);
    if (!options.config.empty()) {
      const OdbcResult configured = db.setCfgFile(BWString(options.config, BWString::kUtf8));
      if (configured != kOdbcSuccess) return Result(err, configured);
    }
  }
  return Result(err, command->second.run(db, options, out));
}

}  // namespace pqtal::dsn_tool
