// PQVoIPODBC's data-source administration and text listings.
//
// Data sources are the subkeys of HKEY_LOCAL_MACHINE\SOFTWARE\ODBC\ODBC.INI,
// which the registry keeps as the driver manager's system odbc.ini, and the
// string values of its subkey "ODBC Data Sources" (the driver of each). So
// what is deleted, renamed or restored here is what SQLDataSources lists and
// SQLDriverConnect uses.

#include "server/persistence/odbc/dsn_admin.h"

#include <sqlext.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/config/config_file.h"
#include "common/log/log.h"
#include "common/registry/reg_key.h"
#include "common/string/ascii_case.h"
#include "common/string/format.h"
#include "platform/file.h"
#include "server/persistence/odbc/pq_voip_odbc.h"

using BvkStd::BLog;
using BvkStd::BPath;
using BvkStd::BRegKey;
using BvkStd::BWString;
using BvkStd::Format;

namespace {

constexpr int32_t kLevelEntry = 50;
constexpr int32_t kLevelDetail = 51;

constexpr const char16_t* kOdbcIniPath = u"SOFTWARE\\ODBC\\ODBC.INI";
constexpr const char16_t* kDataSourcesPath = u"SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources";
constexpr const char16_t* kDataSourcesName = u"ODBC Data Sources";
// The heading under which an export file holds a data source's key.
constexpr const char16_t* kExportRootPrefix = u"HKEY_LOCAL_MACHINE\\";

BLog* logger() { return BLog::GetDefault(); }

BWString dsnKeyPath(const BWString& dsn) { return BWString(kOdbcIniPath) + u"\\" + dsn; }

// A name that can stand for one data source's key: not a deeper path and
// not the list of data sources itself, which shares the parent key.
bool isDataSourceName(const BWString& name) {
  if (name.find(u'\\') != BWString::npos) return false;
  return !BvkStd::EqualsIgnoringAsciiCase(std::u16string_view(name), kDataSourcesName);
}

// True, with the message of `code` logged, when `name` is empty or no data
// source's name.
bool refusedName(const char16_t* label, const BWString& name, OdbcResult code) {
  if (!name.empty() && isDataSourceName(name)) return false;
  logger()->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(code));
  return true;
}

// Opens the list of data sources into `key`; logs a failure.
bool openDataSourceList(const char16_t* label, BRegKey& key, uint32_t access) {
  const int32_t rc = key.Open(HKEY_LOCAL_MACHINE, kDataSourcesPath, access);
  if (rc == 0) return true;
  logger()->Debug(kLevelEntry, label, u"Unable to open registry key %s: %d.\n", kDataSourcesPath,
                  rc);
  return false;
}

// Text from the driver manager or a driver: UTF-8, or its bytes as they are.
BWString fromDriverText(const SQLCHAR* text) {
  const char* narrow = reinterpret_cast<const char*>(text);
  BWString wide(narrow, BWString::kUtf8);
  if (wide.empty() && narrow[0] != 0) wide = BWString(narrow);
  return wide;
}

// The configuration file reader and writer make the first file they are
// given the process's default; a file of these operations must not stay it.
class DefaultConfigFileGuard {
 public:
  DefaultConfigFileGuard() : before_(BvkStd::GetDefaultConfigFile()) {}
  ~DefaultConfigFileGuard() {
    if (before_.empty()) BvkStd::SetDefaultConfigFile(BPath());
  }
  DefaultConfigFileGuard(const DefaultConfigFileGuard&) = delete;
  DefaultConfigFileGuard& operator=(const DefaultConfigFileGuard&) = delete;

 private:
  BPath before_;
};

// A file that is removed when it goes unless it was kept.
class ScratchFile {
 public:
  explicit ScratchFile(std::string path) : path_(std::move(path)) {}
  ~ScratchFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::string& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

bool isIntegerType(SQLSMALLINT type) {
  return type == SQL_TINYINT || type == SQL_SMALLINT || type == SQL_INTEGER;
}

bool isDecimalType(SQLSMALLINT type) {
  return type == SQL_NUMERIC || type == SQL_DECIMAL || type == SQL_FLOAT || type == SQL_DOUBLE;
}

bool isCharacterType(SQLSMALLINT type) {
  return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_WCHAR || type == SQL_WVARCHAR;
}

BWString padded(const BWString& text, size_t width, char16_t fill = u' ') {
  BWString out = text;
  if (out.size() < width) out.append(width - out.size(), fill);
  return out;
}

bool isPlainIdentifier(std::u16string_view part) {
  if (part.empty()) return false;
  auto letter = [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
  };
  if (!letter(part[0])) return false;
  return std::all_of(part.begin(), part.end(),
                     [&](char16_t c) { return letter(c) || (c >= u'0' && c <= u'9'); });
}

// Reads one identifier part at `at`; its end in *end. False when none.
bool readIdentifierPart(std::u16string_view name, size_t at, char16_t quote, size_t* end) {
  if (at >= name.size()) return false;
  if (quote != 0 && name[at] == quote) {
    size_t i = at + 1;
    bool content = false;
    while (i < name.size()) {
      if (name[i] == quote) {
        if (i + 1 < name.size() && name[i + 1] == quote) {
          i += 2;
          content = true;
          continue;
        }
        *end = i + 1;
        return content;
      }
      if (name[i] == 0 || name[i] == u'\n' || name[i] == u'\r') return false;
      content = true;
      ++i;
    }
    return false;  // no closing quote
  }
  size_t i = at;
  while (i < name.size() && name[i] != u'.') ++i;
  if (!isPlainIdentifier(name.substr(at, i - at))) return false;
  *end = i;
  return true;
}

}  // namespace

// --- The text listing ---------------------------------------------------------

size_t OdbcTextListing::displaySize(SQLSMALLINT type, SQLULEN size) {
  if (type == SQL_BIT) return 1;
  if (isCharacterType(type)) return static_cast<size_t>(size);
  if (isIntegerType(type)) return static_cast<size_t>(size) + 1;
  if (isDecimalType(type)) return static_cast<size_t>(size) + 2;
  return 0;
}

const char16_t* OdbcTextListing::typeText(SQLSMALLINT type) {
  switch (type) {
    case SQL_WVARCHAR:
      return u"WVARCHAR  ";
    case SQL_WCHAR:
      return u"WCHAR     ";
    case SQL_BIT:
      return u"BIT      1";
    case SQL_TINYINT:
      return u"TINYINT   ";
    case SQL_SMALLINT:
      return u"SMALLINT  ";
    case SQL_INTEGER:
      return u"INTEGER   ";
    case SQL_CHAR:
      return u"CHAR      ";
    case SQL_VARCHAR:
      return u"VARCHAR   ";
    case SQL_NUMERIC:
      return u"NUMERIC   ";
    case SQL_DECIMAL:
      return u"DECIMAL   ";
    case SQL_FLOAT:
      return u"FLOAT     ";
    case SQL_DOUBLE:
      return u"DOUBLE    ";
    default:
      return u"UNKNOWN   ";
  }
}

void OdbcTextListing::columns(const std::vector<OdbcColumn>& columns) {
  widths_.clear();
  BWString names;
  BWString rule;
  const size_t shown = std::min(columns.size(), kMaxColumns);
  for (size_t i = 0; i < shown; ++i) {
    const OdbcColumn& column = columns[i];
    const size_t display = displaySize(column.type, column.size);
    // A type without a display size is written at its natural length and
    // its name left out of the heading.
    const size_t width =
        display == 0 ? 0 : std::min(std::max(column.name.size(), display), kMaxWidth);
    widths_.push_back(width);
    if (i > 0) {
      names += u'|';
      rule += u'+';
    }
    if (width > 0) names += padded(column.name, width);
    rule.append(width, u'-');
  }
  out_ << names.Narrow() << '\n' << rule.Narrow() << '\n';
}

void OdbcTextListing::row(const std::vector<OdbcValue>& values) {
  BWString line;
  const size_t shown = std::min(values.size(), widths_.size());
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) line += u'|';
    if (values[i]) {
      line += padded(*values[i], widths_[i]);
    } else {
      line.append(widths_[i], u'*');
    }
  }
  out_ << line.Narrow() << '\n';
}

void OdbcTextListing::end(long rows) { out_ << "The number of rows is " << rows << '\n'; }

bool isTableName(const BWString& name, char16_t quote) {
  if (quote == u' ') quote = 0;
  const std::u16string_view text(name);
  size_t end = 0;
  if (!readIdentifierPart(text, 0, quote, &end)) return false;
  if (end == text.size()) return true;
  if (text[end] != u'.') return false;
  size_t second = 0;
  return readIdentifierPart(text, end + 1, quote, &second) && second == text.size();
}

// --- Comparing ----------------------------------------------------------------

bool PQVoIPODBC::operator==(const PQVoIPODBC& other) const {
  const char16_t* label = u"PQVoIPODBC::operator==";
  logger()->Debug(kLevelEntry, label, u"Begin.\n");
  const bool equal = m_sDSNName == other.m_sDSNName;
  logger()->Debug(kLevelEntry, label, equal ? u"Equal.\n" : u"Not Equal.\n");
  return equal;
}

// --- Data sources and drivers ---------------------------------------------------

OdbcResult PQVoIPODBC::getDSNList(std::vector<BWString>& names) {
  const char16_t* label = u"PQVoIPODBC::getDSNList";
  const OdbcResult result = enumerateNames(label, false, names);
  if (result == kOdbcSuccess) {
    logger()->Debug(kLevelEntry, label, u"End %d DSNs.\n", static_cast<int>(names.size()));
  }
  return result;
}

OdbcResult PQVoIPODBC::getDriverList(std::vector<BWString>& drivers) {
  const char16_t* label = u"PQVoIPODBC::getDriverList";
  const OdbcResult result = enumerateNames(label, true, drivers);
  if (result == kOdbcSuccess) {
    logger()->Debug(kLevelEntry, label, u"End (%d) DSNs.\n", static_cast<int>(drivers.size()));
  }
  return result;
}

OdbcResult PQVoIPODBC::enumerateNames(const char16_t* label, bool drivers,
                                      std::vector<BWString>& names) {
  BLog* log = logger();
  log->Debug(kLevelEntry, label, u"Begin\n");
  names.clear();
  if (m_bConnected) disconnect();
  // The environment of this object, which holds none while disconnected, so
  // that logDBError finds its diagnostics.
  bool allocated = SQL_SUCCEEDED(m_hEnv.allocate(SQL_NULL_HANDLE));
  if (allocated &&
      !SQL_SUCCEEDED(SQLSetEnvAttr(m_hEnv.get(), SQL_ATTR_ODBC_VERSION,
                                   reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), SQL_IS_INTEGER))) {
    logDBError(label);
    m_hEnv.reset();
    allocated = false;
  }
  if (!allocated) {
    log->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(kOdbcNoCommunication));
    this->log();
    return kOdbcNoCommunication;
  }
  SQLUSMALLINT direction = drivers ? SQL_FETCH_FIRST : SQL_FETCH_FIRST_SYSTEM;
  for (;;) {
    // Data source names of up to 32 characters, driver descriptions of up
    // to 256.
    SQLCHAR name[257] = {};
    SQLCHAR other[257] = {};
    SQLSMALLINT name_length = 0;
    SQLSMALLINT other_length = 0;
    const SQLRETURN rc =
        drivers ? SQLDrivers(m_hEnv.get(), direction, name, sizeof name, &name_length, nullptr, 0,
                             &other_length)
                : SQLDataSources(m_hEnv.get(), direction, name, kMaxDSNNameLength + 1,
                                 &name_length, other, sizeof other, &other_length);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) {
      const OdbcResult failure = drivers ? kOdbcNoDriverList : kOdbcNoDataSources;
      logDBError(label);
      log->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(failure));
      m_hEnv.reset();
      return failure;
    }
    names.push_back(fromDriverText(name));
    log->Debug(kLevelDetail, label, drivers ? u"Driver %s.\n" : u"DSN = %s.\n", names.back());
    direction = SQL_FETCH_NEXT;
  }
  log->Debug(kLevelDetail, label, u"Free host environment.\n");
  m_hEnv.reset();
  return kOdbcSuccess;
}

OdbcResult PQVoIPODBC::deleteDSN(const BWString& dsn) {
  const char16_t* label = u"PQVoIPODBC::deleteDSN";
  BLog* log = logger();
  log->Debug(kLevelEntry, label, u"Begin. dsn(%s)\n", dsn);
  if (refusedName(label, dsn, kOdbcDsnNameEmpty)) return kOdbcDsnNameEmpty;
  const BWString key_path = dsnKeyPath(dsn);
  BRegKey key;
  int32_t rc = key.DeleteKey(HKEY_LOCAL_MACHINE, key_path);
  if (rc != 0) {
    log->Debug(kLevelEntry, label, u"Unable to delete %s key: %d.\n", key_path, rc);
    return kOdbcRegDeleteFailed;
  }
  if (!openDataSourceList(label, key, KEY_ALL_ACCESS)) return kOdbcRegOpenFailed;
  rc = key.DeleteValue(dsn);
  if (rc != 0) {
    log->Debug(kLevelEntry, label, u"Unable to delete %s value: %d.\n", dsn, rc);
    return kOdbcRegDeleteFailed;
  }
  log->Debug(kLevelEntry, label, u"End.\n");
  return kOdbcSuccess;
}

OdbcResult PQVoIPODBC::renameDSN(const BWString& oldDsn, const BWString& newDsn) {
  const char16_t* label = u"PQVoIPODBC::renameDSN";
  BLog* log = logger();
  log->Debug(kLevelEntry, label, u"Begin. old dsn(%s) new dsn(%s)\n", oldDsn, newDsn);
  if (refusedName(label, oldDsn, kOdbcOldDsnNameEmpty)) return kOdbcOldDsnNameEmpty;
  if (refusedName(label, newDsn, kOdbcNewDsnNameEmpty)) return kOdbcNewDsnNameEmpty;
  BRegKey key;
  if (key.RenameKey(HKEY_LOCAL_MACHINE, kOdbcIniPath, oldDsn, newDsn) != 0) {
    log->Debug(kLevelEntry, label, u"Unable to rename DSN %s to %s.\n", oldDsn, newDsn);
    return kOdbcRenameFailed;
  }
  if (!openDataSourceList(label, key, KEY_ALL_ACCESS)) return kOdbcRegOpenFailed;
  if (key.RenameValue(oldDsn, newDsn) != 0) {
    log->Debug(kLevelEntry, label, u"Unable to rename DSN %s to %s in ODBC Data Sources.\n", oldDsn,
               newDsn);
    return kOdbcRenameFailed;
  }
  log->Debug(kLevelEntry, label, u"End.\n");
  return kOdbcSuccess;
}

OdbcResult PQVoIPODBC::saveDSN(const BWString& dsn, const BWString& file) {
  const char16_t* label = u"PQVoIPODBC::saveDSN";
  BLog* log = logger();
  log->Debug(kLevelEntry, label, u"Begin. dsn(%s) file(%s)\n", dsn, file);
  if (refusedName(label, dsn, kOdbcDsnNameEmpty)) return kOdbcDsnNameEmpty;
  if (file.empty()) {
    log->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(kOdbcCfgFileNameEmpty));
    return kOdbcCfgFileNameEmpty;
  }
  const BWString key_path = dsnKeyPath(dsn);
  const DefaultConfigFileGuard default_guard;
  // The file can hold the data source's password: it is written as an
  // owner-only file beside the target and put in its place only when
  // complete, so no one else can read it and no half-written file remains.
  const std::string target = file.Narrow();
  std::string scratch_path;
  if (!pqtal::platform::CreateTemporaryFile(pqtal::platform::DirectoryOf(target), ".pqtal-dsn-",
                                            &scratch_path)) {
    log->Debug(kLevelEntry, label, u"Unable to save registry key %s.\n", key_path);
    return kOdbcRegSaveFailed;
  }
  ScratchFile scratch(scratch_path);
  BRegKey key;
  if (key.ExportKey(HKEY_LOCAL_MACHINE, key_path, BPath(scratch.path())) != 0) {
    log->Debug(kLevelEntry, label, u"Unable to save registry key %s.\n", key_path);
    return kOdbcRegSaveFailed;
  }
  if (!openDataSourceList(label, key, KEY_READ)) return kOdbcRegOpenFailed;
  BWString driver;
  if (key.QueryString(dsn, driver) != 0) {
    log->Debug(kLevelEntry, label, u"Unable to read DSN %s value in ODBC Data Sources.\n", dsn);
    return kOdbcRegReadFailed;
  }
  if (BvkStd::SetConfigString(BPath(scratch.path()), kDataSourcesPath, dsn, driver) == 0 ||
      !pqtal::platform::RenameAndSync(scratch.path(), target)) {
    log->Debug(kLevelEntry, label, u"Unable to save registry key %s.\n", key_path);
    return kOdbcRegSaveFailed;
  }
  scratch.keep();
  log->Debug(kLevelEntry, label, u"End.\n");
  return kOdbcSuccess;
}

OdbcResult PQVoIPODBC::restoreDSN(const BWString& oldDsn, const BWString& newDsn,
                                  const BWString& file) {
  const char16_t* label = u"PQVoIPODBC::restoreDSN";
  BLog* log = logger();
  log->Debug(kLevelEntry, label, u"Begin. old dsn(%s) new dsn(%s) file(%s)\n", oldDsn, newDsn,
             file);
  if (refusedName(label, oldDsn, kOdbcOldDsnNameEmpty)) return kOdbcOldDsnNameEmpty;
  if (refusedName(label, newDsn, kOdbcNewDsnNameEmpty)) return kOdbcNewDsnNameEmpty;
  if (file.empty()) {
    log->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(kOdbcCfgFileNameEmpty));
    return kOdbcCfgFileNameEmpty;
  }
  const DefaultConfigFileGuard default_guard;
  const BPath path(file);
  // A file without the saved key would import nothing and still succeed:
  // that is no restore.
  std::vector<BWString> sections;
  const bool saved = BvkStd::GetConfigSectionList(sections, path) > 0 &&
                     std::find(sections.begin(), sections.end(),
                               BWString(kExportRootPrefix) + dsnKeyPath(oldDsn)) != sections.end();
  BRegKey key;
  if (!saved || key.ImportKey(HKEY_LOCAL_MACHINE, kOdbcIniPath, oldDsn, newDsn, path) != 0) {
    log->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(kOdbcRegRestoreFailed));
    return kOdbcRegRestoreFailed;
  }
  if (!openDataSourceList(label, key, KEY_ALL_ACCESS)) return kOdbcRegOpenFailed;
  BWString driver;
  BvkStd::GetConfigString(driver, path, kDataSourcesPath, oldDsn, u"");
  if (key.SetString(newDsn, driver) != 0) {
    log->Debug(kLevelEntry, label, u"Unable to write %s to registry key %s.\n", newDsn,
               kDataSourcesPath);
    return kOdbcRegWriteFailed;
  }
  log->Debug(kLevelEntry, label, u"End\n");
  return kOdbcSuccess;
}

// --- Text listings ------------------------------------------------------------

OdbcResult PQVoIPODBC::prepareListing(const char16_t* label) {
  if (!m_bConnected && connect() != kOdbcSuccess) {
    logger()->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(kOdbcNoCommunication));
    return kOdbcNoCommunication;
  }
  if (m_hStmt) {
    logger()->Debug(kLevelDetail, label, u"Free host statement.\n");
    closeCursor();
  }
  m_bActiveQuery = false;
  return kOdbcSuccess;
}

OdbcResult PQVoIPODBC::checkTableName(const char16_t* label, const BWString& table) {
  // The driver's identifier quote character; a blank when it quotes none.
  SQLCHAR quote[8] = {};
  SQLSMALLINT length = 0;
  char16_t quote_char = 0;
  if (SQL_SUCCEEDED(
          SQLGetInfo(m_hDbc.get(), SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &length)) &&
      length == 1 && quote[0] < 0x80) {
    quote_char = static_cast<char16_t>(quote[0]);
  }
  if (!isTableName(table, quote_char)) {
    logger()->Debug(kLevelEntry, label, u"Not a table name: (%s).\n", table);
    logger()->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(kOdbcTableNotDefined));
    return kOdbcTableNotDefined;
  }
  return kOdbcSuccess;
}

OdbcResult PQVoIPODBC::describeTable(const BWString& table, std::ostream& out) {
  const char16_t* label = u"PQVoIPODBC::describeTable";
  BLog* log = logger();
  log->Debug(kLevelEntry, label, u"Begin. table(%s)\n", table);
  if (table.empty()) {
    log->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(kOdbcTableNotDefined));
    return kOdbcTableNotDefined;
  }
  OdbcResult result = prepareListing(label);
  if (result == kOdbcSuccess) result = checkTableName(label, table);
  if (result != kOdbcSuccess) return result;
  const BWString statement = Format(u"select * from %s", table);
  log->Debug(kLevelDetail, label, u"Query = %s\n", statement);
  result = execute(statement);
  if (result != kOdbcSuccess) {
    // Closing also frees what psqlODBC keeps of a failed statement.
    closeCursor();
    return result;
  }
  BWString text = BWString(u"Remote table: ") + table + u"\n" +
                  u"COLUMN NAME                       TYPE      PRECISION\n" +
                  u"================================  ========  =========\n";
  for (SQLUSMALLINT column = 1; column <= static_cast<SQLUSMALLINT>(m_nNumCols); ++column) {
    SQLCHAR name[256] = {};
    SQLSMALLINT name_length = 0;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(m_hStmt.get(), column, name, sizeof name, &name_length, &type,
                                      &size, &digits, &nullable))) {
      logDBError(label);
      log->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(kOdbcDescribeColFailed));
      closeCursor();
      m_bActiveQuery = false;
      return kOdbcDescribeColFailed;
    }
    text += padded(fromDriverText(name), 32) + u"  " + OdbcTextListing::typeText(type);
    if (type != SQL_BIT) {
      SQLULEN precision = size;
      if (isIntegerType(type)) precision += 1;
      if (isDecimalType(type)) precision += 2;
      text += Format(u"%lu", static_cast<unsigned long>(precision));
    }
    text += u"\n";
  }
  closeCursor();
  m_bActiveQuery = false;
  out << text.Narrow();
  log->Debug(kLevelEntry, label, u"End.\n");
  return kOdbcSuccess;
}

OdbcResult PQVoIPODBC::listTables(std::ostream& out) {
  const char16_t* label = u"PQVoIPODBC::listTables";
  BLog* log = logger();
  log->Debug(kLevelEntry, label, u"Begin.\n");
  const OdbcResult prepared = prepareListing(label);
  if (prepared != kOdbcSuccess) return prepared;
  SQLCHAR table_type[] = "TABLE";
  if (!SQL_SUCCEEDED(
          SQLTables(m_hStmt.get(), nullptr, 0, nullptr, 0, nullptr, 0, table_type, SQL_NTS))) {
    logDBError(label);
    log->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(kOdbcNoTableList));
    return kOdbcNoTableList;
  }
  BWString text = BWString(u"List of tables on database indicated by DSN:") + m_sDSNName + u"\n" +
                  u"TABLE NAME\n" + BWString(std::u16string(80, u'=')) + u"\n";
  int count = 0;
  OdbcResult result = kOdbcSuccess;
  for (;;) {
    const SQLRETURN fetched = SQLFetch(m_hStmt.get());
    if (fetched == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(fetched)) {
      logDBError(label);
      result = kOdbcNoNextTable;
      break;
    }
    SQLWCHAR name[kColumnBufferChars] = {};
    SQLLEN indicator = 0;
    if (!SQL_SUCCEEDED(SQLGetData(m_hStmt.get(), 3, SQL_C_WCHAR, name, sizeof name, &indicator))) {
      logDBError(label);
      result = kOdbcNoTableName;
      break;
    }
    if (indicator != SQL_NULL_DATA) text += BWString(reinterpret_cast<const char16_t*>(name));
    text += u"\n";
    ++count;
  }
  closeCursor();
  if (result != kOdbcSuccess) {
    log->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(result));
    return result;
  }
  out << text.Narrow();
  log->Debug(kLevelEntry, label, u"End. Found %d tables.\n", count);
  return kOdbcSuccess;
}

OdbcResult PQVoIPODBC::listRecords(const BWString& table, std::ostream& out) {
  OdbcTextListing listing(out);
  return listRecords(table, listing);
}

OdbcResult PQVoIPODBC::listRecords(const BWString& table, OdbcRowSink& sink) {
  const char16_t* label = u"PQVoIPODBC::listRecords";
  logger()->Debug(kLevelEntry, label, u"Begin. table(%s)\n", table);
  if (table.empty()) {
    logger()->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(kOdbcTableNotDefined));
    return kOdbcTableNotDefined;
  }
  OdbcResult result = prepareListing(label);
  if (result == kOdbcSuccess) result = checkTableName(label, table);
  if (result != kOdbcSuccess) return result;
  return writeRows(label, Format(u"select * from %s", table), sink);
}

OdbcResult PQVoIPODBC::query(const BWString& statement, std::ostream& out) {
  OdbcTextListing listing(out);
  return query(statement, listing);
}

OdbcResult PQVoIPODBC::query(const BWString& statement, OdbcRowSink& sink) {
  const char16_t* label = u"PQVoIPODBC::query";
  logger()->Debug(kLevelEntry, label, u"Begin. query(%s)\n", statement);
  if (statement.empty()) {
    logger()->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(kOdbcEmptyStatement));
    return kOdbcEmptyStatement;
  }
  const OdbcResult prepared = prepareListing(label);
  if (prepared != kOdbcSuccess) return prepared;
  return writeRows(label, statement, sink);
}

OdbcResult PQVoIPODBC::writeRows(const char16_t* label, const BWString& statement,
                                 OdbcRowSink& sink) {
  BLog* log = logger();
  log->Debug(kLevelDetail, label, u"Query = %s\n", statement);
  OdbcResult result = execute(statement);
  if (result != kOdbcSuccess) {
    // Closing also frees what psqlODBC keeps of a failed statement.
    closeCursor();
    return result;
  }
  auto finish = [&](OdbcResult code) {
    closeCursor();
    m_bActiveQuery = false;
    if (code != kOdbcSuccess) log->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(code));
    return code;
  };
  if (m_nNumCols == 0) return finish(kOdbcNoColumns);

  std::vector<OdbcColumn> columns;
  for (SQLUSMALLINT column = 1; column <= static_cast<SQLUSMALLINT>(m_nNumCols); ++column) {
    SQLCHAR name[256] = {};
    SQLSMALLINT name_length = 0;
    OdbcColumn described;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(m_hStmt.get(), column, name, sizeof name, &name_length,
                                      &described.type, &described.size, &digits, &nullable))) {
      logDBError(label);
      return finish(kOdbcDescribeColFailed);
    }
    described.name = fromDriverText(name);
    columns.push_back(std::move(described));
  }
  sink.columns(columns);

  long rows = 0;
  std::vector<OdbcValue> values(columns.size());
  SQLWCHAR buffer[kColumnBufferChars];
  for (;;) {
    const SQLRETURN fetched = SQLFetch(m_hStmt.get());
    if (fetched == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(fetched)) {
      logDBError(label);
      return finish(kOdbcNoNextRecord);
    }
    for (SQLUSMALLINT column = 1; column <= columns.size(); ++column) {
      buffer[0] = 0;
      SQLLEN indicator = 0;
      // A value longer than the buffer comes back cut (SQL_SUCCESS_WITH_INFO,
      // 01004): the listing shows its first 1999 characters.
      const SQLRETURN rc =
          SQLGetData(m_hStmt.get(), column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
      if (!SQL_SUCCEEDED(rc)) {
        logDBError(label);
        return finish(kOdbcNoRecordValues);
      }
      OdbcValue& value = values[column - 1];
      if (indicator == SQL_NULL_DATA) {
        value.reset();
        continue;
      }
      size_t limit = kColumnBufferChars - 1;
      if (indicator >= 0)
        limit = std::min(limit, static_cast<size_t>(indicator) / sizeof(SQLWCHAR));
      size_t length = 0;
      while (length < limit && buffer[length] != 0) ++length;
      value = BWString(reinterpret_cast<const char16_t*>(buffer), length);
    }
    sink.row(values);
    ++rows;
  }
  sink.end(rows);
  finish(kOdbcSuccess);
  log->Debug(kLevelEntry, label, u"End. Found %d records.\n", static_cast<int>(rows));
  return kOdbcSuccess;
}
