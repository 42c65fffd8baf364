#include "server/persistence/odbc/pq_voip_odbc.h"

#include <sqlext.h>

#include <algorithm>
#include <string>

#include "common/config/config_file.h"
#include "common/log/log.h"
#include "common/string/format.h"
#include "common/string/utf8.h"
#include "server/persistence/odbc/connection_string.h"
#include "server/persistence/odbc/dsn_registry.h"

using BvkStd::BLog;
using BvkStd::BPath;
using BvkStd::BWString;
using BvkStd::Format;

namespace {

constexpr int32_t kLevelEntry = 50;
constexpr int32_t kLevelDetail = 51;
constexpr int32_t kLevelStatement = 52;

BLog* logger() { return BLog::GetDefault(); }

// Text from the driver (statement results, diagnostics) is UTF-8; a driver
// that sends something else still gets its bytes shown.
BWString fromDriverText(const char* text) {
  BWString wide(text, BWString::kUtf8);
  if (wide.empty() && text != nullptr && text[0] != 0) wide = BWString(text);
  return wide;
}

// Up to an embedded zero, where the driver's SQL_NTS ends the text anyway.
std::string toDriverText(std::u16string_view text) {
  std::string utf8;
  BvkStd::AppendUtf8(text.substr(0, text.find(u'\0')), &utf8);
  return utf8;
}

SQLCHAR* sqlText(std::string& text) { return reinterpret_cast<SQLCHAR*>(text.data()); }

// SQLSTATEs that mean the link to the server is gone: class 08 (connection
// exception) and PostgreSQL's 57P01 (terminated by an administrator).
bool isLostConnectionState(const char* state) {
  return (state[0] == '0' && state[1] == '8') || std::string(state) == "57P01";
}

}  // namespace

PQVoIPODBC::PQVoIPODBC() = default;

PQVoIPODBC::PQVoIPODBC(const PQVoIPODBC& other)
    : m_sDSNName(other.m_sDSNName), m_sCfgFile(other.m_sCfgFile) {}

PQVoIPODBC::~PQVoIPODBC() { disconnect(); }

PQVoIPODBC& PQVoIPODBC::operator=(const PQVoIPODBC& other) {
  if (this != &other) {
    disconnect();
    m_sDSNName = other.m_sDSNName;
    m_sCfgFile = other.m_sCfgFile;
  }
  return *this;
}

OdbcResult PQVoIPODBC::setDSNName(const BWString& name) {
  const char16_t* label = u"PQVoIPODBC::setDSNName";
  if (name.empty()) {
    logger()->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(kOdbcDsnNameEmpty));
    return kOdbcDsnNameEmpty;
  }
  if (name.size() > kMaxDSNNameLength) {
    logger()->Debug(kLevelEntry, label, u"The ODBC DSN name (%s) exceeds maximum length allowed (%d).\n",
                    name, static_cast<int>(kMaxDSNNameLength));
    return kOdbcDsnNameTooLong;
  }
  m_sDSNName = name;
  return kOdbcSuccess;
}

OdbcResult PQVoIPODBC::setCfgFile(const BWString& path) {
  if (path.empty()) {
    logger()->Debug(kLevelEntry, u"PQVoIPODBC::setCfgFile", u"%s\n",
                    odbcResultMessage(kOdbcCfgFileNameEmpty));
    return kOdbcCfgFileNameEmpty;
  }
  m_sCfgFile = path;
  return kOdbcSuccess;
}

OdbcResult PQVoIPODBC::setDBName(const BWString& name) {
  if (name.empty()) {
    logger()->Debug(kLevelEntry, u"PQVoIPODBC::setDBName", u"%s\n", odbcResultMessage(kOdbcFailure));
    return kOdbcFailure;
  }
  m_sDBName = name;
  return kOdbcSuccess;
}

OdbcResult PQVoIPODBC::getDSNOptAttr(const BWString& dsnName, std::vector<DSNAttribute>& attributes) {
  const char16_t* label = u"PQVoIPODBC::getDSNOptAttr";
  BLog* log = logger();
  log->Debug(kLevelEntry, label, u"Begin DSN(%s).\n", dsnName);
  attributes.clear();
  if (m_sCfgFile.empty()) {
    log->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(kOdbcCfgFileNotSet));
    return kOdbcCfgFileNotSet;
  }
  std::vector<BWString> lines;
  const int count = BvkStd::GetConfigStringList(lines, BPath(m_sCfgFile), u"Optional DSN fields");
  if (count <= 0) {
    log->Debug(kLevelEntry, label, u"No attributes found in (%s) file. Status: (%d).\n", m_sCfgFile,
               count);
    return kOdbcNoAttributes;
  }
  DsnRegistryKey key;
  if (key.open(dsnName, false) != 0) {
    log->Debug(kLevelEntry, label, u"Unable to open registry key (%s).\n",
               DsnRegistryKey::keyPath(dsnName));
    return kOdbcRegOpenFailed;
  }
  for (const BWString& line : lines) {
    DSNAttribute attribute;
    BvkStd::GetConfigField(attribute.regName, line, 1, u'=');
    BvkStd::GetConfigField(attribute.odbcName, line, 2, u'=');
    if (attribute.regName.empty() || key.readString(attribute.regName, attribute.regValue) != 0) {
      continue;
    }
    if (attribute.regName == kPasswordRegName) {
      // Stored as the Base64 text of the password's ANSI bytes.
      BWString decoded;
      if (!decoded.FromBase64(attribute.regValue.Narrow())) {
        log->Debug(kLevelEntry, label, u"Reg name (%s) holds no Base64 text; not used.\n",
                   attribute.regName);
        continue;
      }
      attribute.regValue = decoded;
    }
    log->Debug(kLevelDetail, label, u"Reg name (%s) ODBC name (%s) Value (%s).\n", attribute.regName,
               attribute.odbcName, attributeValueForLog(attribute));
    attributes.push_back(std::move(attribute));
  }
  log->Debug(kLevelEntry, label, u"End Attributes(%d).\n", static_cast<int>(attributes.size()));
  return kOdbcSuccess;
}

OdbcResult PQVoIPODBC::setDSNOptAttr(const BWString& dsnName,
                                     const std::vector<DSNAttribute>& attributes) {
  const char16_t* label = u"PQVoIPODBC::setDSNOptAttr";
  BLog* log = logger();
  log->Debug(kLevelEntry, label, u"Begin DSN(%s).\n", dsnName);
  DsnRegistryKey key;
  if (key.open(dsnName, true) != 0) {
    log->Debug(kLevelEntry, label, u"Unable to open registry key (%s).\n",
               DsnRegistryKey::keyPath(dsnName));
    return kOdbcRegOpenFailed;
  }
  for (const DSNAttribute& attribute : attributes) {
    const int32_t written = attribute.regValue.empty()
                                ? key.removeValue(attribute.regName)
                                : key.writeString(attribute.regName, attribute.regValue);
    if (written != 0) {
      log->Debug(kLevelEntry, label, u"Unable to write %s to registry key %s.\n", attribute.regName,
                 DsnRegistryKey::keyPath(dsnName));
      return kOdbcRegWriteFailed;
    }
  }
  log->Debug(kLevelEntry, label, u"End.\n");
  return kOdbcSuccess;
}

SQLRETURN PQVoIPODBC::driverConnect(const BWString& connection) {
  if (connection.size() > kMaxConnectionStringLength) {
    logger()->Debug(kLevelEntry, u"PQVoIPODBC::connect",
                    u"Connection string longer than %d characters; not sent.\n",
                    static_cast<int>(kMaxConnectionStringLength));
    return SQL_ERROR;
  }
  std::string text = toDriverText(connection);
  // The completed string may hold the password: it is neither used nor
  // logged, only wiped.
  SQLCHAR completed[kMaxConnectionStringLength + 1] = {};
  SQLSMALLINT completed_length = 0;
  const SQLRETURN rc =
      SQLDriverConnect(m_hDbc.get(), nullptr, sqlText(text), SQL_NTS, completed,
                       sizeof completed, &completed_length, SQL_DRIVER_COMPLETE);
  std::fill(std::begin(completed), std::end(completed), SQLCHAR{0});
  std::fill(text.begin(), text.end(), '\0');
  return rc;
}

OdbcResult PQVoIPODBC::connect() {
  const char16_t* label = u"PQVoIPODBC::connect";
  BLog* log = logger();
  log->Debug(kLevelEntry, label, u"Begin.\n");
  if (m_sDSNName.empty()) {
    log->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(kOdbcDsnNameEmpty));
    return kOdbcDsnNameEmpty;
  }
  std::vector<DSNAttribute> attributes;
  if (getDSNOptAttr(m_sDSNName, attributes) == kOdbcRegOpenFailed) return kOdbcRegOpenFailed;
  attributes.insert(attributes.end(), m_extraKeywords.begin(), m_extraKeywords.end());
  if (m_bConnected) disconnect();

  if (!SQL_SUCCEEDED(m_hEnv.allocate(SQL_NULL_HANDLE))) {
    logDBError(label);
    log->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(kOdbcNoCommunication));
    this->log();
    return kOdbcNoCommunication;
  }
  if (!SQL_SUCCEEDED(SQLSetEnvAttr(m_hEnv.get(), SQL_ATTR_ODBC_VERSION,
                                   reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), SQL_IS_INTEGER))) {
    logDBError(label);
    log->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(kOdbcEnvAttrFailed));
    m_hEnv.reset();
    this->log();
    return kOdbcEnvAttrFailed;
  }
  if (!SQL_SUCCEEDED(m_hDbc.allocate(m_hEnv.get()))) {
    logDBError(label);
    log->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(kOdbcNoMemory));
    m_hEnv.reset();
    this->log();
    return kOdbcNoMemory;
  }

  const ConnectionStrings strings = buildConnectionStrings(m_sDSNName, attributes);
  log->Debug(kLevelDetail, label, u"Connection string1 = (%s).\n", strings.firstForLog);
  log->Debug(kLevelDetail, label, u"Connection string2 = (%s).\n", strings.secondForLog);
  log->Debug(kLevelDetail, label, u"Connecting using string 1 {%s}\n", strings.firstForLog);
  SQLRETURN rc = driverConnect(strings.first);
  if (!SQL_SUCCEEDED(rc)) {
    logDBError(label);
    log->Debug(kLevelEntry, label,
               u"The program failed to connect to the ODBC client on the PC Status(%d).\n",
               static_cast<int>(rc));
    this->log();
    log->Debug(kLevelDetail, label, u"Connecting using string 2 {%s}\n", strings.secondForLog);
    rc = driverConnect(strings.second);
    if (!SQL_SUCCEEDED(rc)) {
      logDBError(label);
      log->Debug(kLevelEntry, label,
                 u"The program failed to connect to the ODBC client on the PC Status(%d).\n",
                 static_cast<int>(rc));
      m_hDbc.reset();
      m_hEnv.reset();
      this->log();
      return kOdbcConnectFailed;
    }
  }

  m_bConnected = true;
  if (!SQL_SUCCEEDED(m_hStmt.allocate(m_hDbc.get()))) {
    logDBError(label);
    log->Debug(kLevelEntry, label, u"%s\n", odbcResultMessage(kOdbcNoMemory));
    disconnect();
    this->log();
    return kOdbcNoMemory;
  }
  SQLCHAR dbms[64] = {};
  SQLSMALLINT dbms_length = 0;
  if (SQL_SUCCEEDED(SQLGetInfo(m_hDbc.get(), SQL_DBMS_NAME, dbms, sizeof dbms, &dbms_length))) {
    m_eDialect = sqlDialectForDbms(reinterpret_cast<const char*>(dbms));
    log->Debug(kLevelDetail, label, u"DBMS (%S).\n", reinterpret_cast<const char*>(dbms));
  }
  log->Debug(kLevelEntry, label, u"End. Connection successful.\n");
  return kOdbcSuccess;
}

void PQVoIPODBC::addConnectionKeyword(const BWString& keyword, const BWString& value) {
  m_extraKeywords.push_back(DSNAttribute{BWString(), keyword, value});
}

OdbcResult PQVoIPODBC::disconnect() {
  const char16_t* label = u"PQVoIPODBC::disconnect";
  BLog* log = logger();
  log->Debug(kLevelEntry, label, u"Begin.\n");
  if (m_hStmt) {
    log->Debug(kLevelDetail, label, u"Free host statement.\n");
    m_hStmt.reset();
  }
  if (m_bConnected) {
    log->Debug(kLevelDetail, label, u"Disconnect.\n");
    if (!SQL_SUCCEEDED(SQLDisconnect(m_hDbc.get()))) {
      // SQLite refuses to disconnect inside a transaction; whatever was not
      // committed is lost with the connection anyway, as on PostgreSQL.
      logDBError(label);
      log->Debug(kLevelDetail, label, u"Rolling back the open transaction.\n");
      SQLEndTran(SQL_HANDLE_DBC, m_hDbc.get(), SQL_ROLLBACK);
      SQLDisconnect(m_hDbc.get());
    }
    m_bConnected = false;
  }
  if (m_hDbc) {
    log->Debug(kLevelDetail, label, u"Free connection.\n");
    m_hDbc.reset();
  }
  if (m_hEnv) {
    log->Debug(kLevelDetail, label, u"Free host environment.\n");
    m_hEnv.reset();
  }
  m_bActiveQuery = false;
  m_nNumCols = 0;
  m_eDialect = SqlDialect::kNative;
  log->Debug(kLevelEntry, label, u"End.\n");
  return kOdbcSuccess;
}

void PQVoIPODBC::closeCursor() {
  if (m_hStmt) SQLFreeStmt(m_hStmt.get(), SQL_CLOSE);
}

OdbcResult PQVoIPODBC::executeOne(std::string& utf8) {
  const char16_t* label = u"PQVoIPODBC::query";
  if (!SQL_SUCCEEDED(SQLPrepare(m_hStmt.get(), sqlText(utf8), SQL_NTS))) {
    logDBError(label);
    logger()->Debug(kLevelDetail, label, u"%s\n", odbcResultMessage(kOdbcPrepareFailed));
    return kOdbcPrepareFailed;
  }
  const SQLRETURN rc = SQLExecute(m_hStmt.get());
  if (rc != SQL_SUCCESS && rc != SQL_NO_DATA) {
    logDBError(label);
    logger()->Debug(kLevelDetail, label, u"%s\n", odbcResultMessage(kOdbcExecuteFailed));
    return kOdbcExecuteFailed;
  }
  return kOdbcSuccess;
}

OdbcResult PQVoIPODBC::executeBatch(std::vector<std::string>& pieces) {
  const char16_t* label = u"PQVoIPODBC::query";
  BLog* log = logger();
  SQLULEN autocommit = SQL_AUTOCOMMIT_ON;
  SQLGetConnectAttr(m_hDbc.get(), SQL_ATTR_AUTOCOMMIT, &autocommit, SQL_IS_UINTEGER, nullptr);
  const bool own_transaction = autocommit == SQL_AUTOCOMMIT_ON;
  if (own_transaction && !setAutoCommit(false)) {
    log->Debug(kLevelDetail, label, u"%s\n", odbcResultMessage(kOdbcExecuteFailed));
    return kOdbcExecuteFailed;
  }
  OdbcResult result = kOdbcSuccess;
  for (std::string& piece : pieces) {
    log->Debug(kLevelStatement, label, u"Batch statement (%S).\n", piece);
    result = executeOne(piece);
    if (result != kOdbcSuccess || !m_bConnected) break;
    // A batch counts the rows of its first statement, as a driver that
    // takes batches itself reports them.
    if (&piece == &pieces.front() && !SQL_SUCCEEDED(SQLRowCount(m_hStmt.get(), &m_nRowCount))) {
      m_nRowCount = -1;
    }
    closeCursor();
  }
  if (own_transaction && m_bConnected) {
    const bool commit = result == kOdbcSuccess;
    if (!endTransaction(commit) && commit) result = kOdbcExecuteFailed;
    if (m_bConnected) setAutoCommit(true);
  }
  if (result == kOdbcSuccess && !m_bConnected) result = kOdbcExecuteFailed;
  return result;
}

bool PQVoIPODBC::setAutoCommit(bool on) {
  if (!m_hDbc || !m_bConnected) return false;
  const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  if (SQL_SUCCEEDED(SQLSetConnectAttr(m_hDbc.get(), SQL_ATTR_AUTOCOMMIT,
                                      reinterpret_cast<SQLPOINTER>(value), SQL_IS_UINTEGER))) {
    return true;
  }
  logDBError(u"PQVoIPODBC::setAutoCommit");
  return false;
}

SQLUSMALLINT PQVoIPODBC::transactionCapability() const {
  SQLUSMALLINT capable = SQL_TC_NONE;
  if (!m_hDbc || !m_bConnected ||
      !SQL_SUCCEEDED(SQLGetInfo(m_hDbc.get(), SQL_TXN_CAPABLE, &capable, sizeof capable, nullptr))) {
    return SQL_TC_NONE;
  }
  return capable;
}

bool PQVoIPODBC::endTransaction(bool commit) {
  if (!m_hDbc || !m_bConnected) return false;
  if (SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_hDbc.get(), commit ? SQL_COMMIT : SQL_ROLLBACK))) {
    return true;
  }
  logDBError(u"PQVoIPODBC::endTransaction");
  return false;
}

OdbcResult PQVoIPODBC::execute(const BWString& statement) {
  std::vector<std::string> pieces = bridgeStatement(m_eDialect, toDriverText(statement));
  return executePieces(pieces);
}

OdbcResult PQVoIPODBC::executePieces(std::vector<std::string>& pieces) {
  const char16_t* label = u"PQVoIPODBC::query";
  m_nRowCount = -1;
  OdbcResult result;
  if (pieces.size() == 1) {
    result = executeOne(pieces.front());
  } else {
    // The pieces' results are not kept: a bridged batch reports like one
    // without a result set.
    result = executeBatch(pieces);
    if (result == kOdbcSuccess) {
      m_nNumCols = 0;
      m_bActiveQuery = true;
      return kOdbcSuccess;
    }
  }
  if (result != kOdbcSuccess) return result;
  SQLSMALLINT columns = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(m_hStmt.get(), &columns))) {
    logDBError(label);
    logger()->Debug(kLevelDetail, label, u"%s\n", odbcResultMessage(kOdbcNumColsFailed));
    closeCursor();
    return kOdbcNumColsFailed;
  }
  m_nNumCols = columns;
  m_bActiveQuery = true;
  // Asked before the cursor is closed: some drivers forget it then.
  if (columns == 0 && !SQL_SUCCEEDED(SQLRowCount(m_hStmt.get(), &m_nRowCount))) m_nRowCount = -1;
  return kOdbcSuccess;
}

OdbcResult PQVoIPODBC::query(const BWString& statement, std::vector<BWString>& row) {
  return query(statement, row, OdbcLongValues::kFail);
}

bool PQVoIPODBC::onlyTruncationWarned() const {
  bool truncated = false;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, m_hStmt.get(), record, state, &native,
                                     nullptr, 0, &length))) {
      return truncated;
    }
    if (std::string(reinterpret_cast<const char*>(state)) != "01004") return false;
    truncated = true;
  }
}

bool PQVoIPODBC::readRestOfValue(SQLUSMALLINT column, SQLLEN indicator, std::u16string& value) {
  constexpr size_t kUnit = sizeof(SQLWCHAR);
  static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC wide text is UTF-16");
  // Units of the value read before the call that reported `indicator`
  // (which counts the bytes still to come from that call's start).
  size_t before = 0;
  for (;;) {
    if (value.size() >= kMaxWholeValueChars) return false;
    // The rest in one piece when the driver says how long it is; otherwise
    // pieces that double what has been read. A driver that still reports
    // the value cut short after the length it gave is read on in pieces.
    size_t piece = std::max(value.size(), kColumnBufferChars - 1);
    if (indicator >= 0) {
      const size_t total = before + static_cast<size_t>(indicator) / kUnit;
      // Refused before its bytes are fetched.
      if (total > kMaxWholeValueChars) return false;
      if (total > value.size()) piece = total - value.size();
    }
    piece = std::min(piece, kMaxWholeValueChars - value.size());
    const size_t start = value.size();
    // Room for the piece and the terminator the driver writes after it.
    value.resize(start + piece + 1);
    SQLLEN next = 0;
    const SQLRETURN rc = SQLGetData(m_hStmt.get(), column, SQL_C_WCHAR, value.data() + start,
                                    static_cast<SQLLEN>((piece + 1) * kUnit), &next);
    if (rc == SQL_SUCCESS) {
      size_t got = piece;
      if (next >= 0) got = std::min(got, static_cast<size_t>(next) / kUnit);
      value.resize(start + got);
      return true;
    }
    if (rc != SQL_SUCCESS_WITH_INFO || !onlyTruncationWarned()) {
      value.resize(start);
      return false;
    }
    // A full piece; the driver cut it where the terminator had to go, which
    // may be between the two halves of a surrogate pair: the next piece
    // starts with the other half.
    value.resize(start + piece);
    before = start;
    indicator = next;
  }
}

OdbcResult PQVoIPODBC::query(const BWString& statement, std::vector<BWString>& row,
                             OdbcLongValues longValues) {
  const char16_t* label = u"PQVoIPODBC::query";
  BLog* log = logger();
  log->Debug(kLevelDetail, label, u"Begin. query(%s)\n", statement);
  row.clear();
  if (!m_bConnected && connect() != kOdbcSuccess) {
    log->Debug(kLevelDetail, label, u"%s\n", odbcResultMessage(kOdbcNoCommunication));
    return kOdbcNoCommunication;
  }
  if (statement.empty()) {
    if (!m_bActiveQuery) {
      log->Debug(kLevelDetail, label, u"%s\n", odbcResultMessage(kOdbcEmptyStatement));
      return kOdbcEmptyStatement;
    }
  } else {
    if (m_hStmt) {
      log->Debug(kLevelStatement, label, u"Free host statement.\n");
      // Only an unfinished result set leaves a cursor open: every other
      // outcome closed it already or opened none.
      if (m_bActiveQuery) closeCursor();
    }
    m_bActiveQuery = false;
    const OdbcResult result = execute(statement);
    if (result != kOdbcSuccess) return result;
  }

  if (m_nNumCols == 0) {
    log->Debug(kLevelDetail, label, u"%s\n", odbcResultMessage(kOdbcNoColumns));
    closeCursor();
    m_bActiveQuery = false;
    return kOdbcNoColumns;
  }
  const SQLRETURN fetched = SQLFetch(m_hStmt.get());
  if (fetched == SQL_NO_DATA) {
    closeCursor();
    m_bActiveQuery = false;
    log->Debug(kLevelStatement, label, u"No more records.\n");
    return kOdbcNoMoreRecords;
  }
  if (fetched != SQL_SUCCESS) {
    logDBError(label);
    log->Debug(kLevelDetail, label, u"%s\n", odbcResultMessage(kOdbcNoResult));
    closeCursor();
    m_bActiveQuery = false;
    return kOdbcNoResult;
  }
  // One buffer for every column, not cleared: the driver terminates what it
  // writes, the indicator bounds it, and the last unit stays a terminator
  // for a driver that reports no length. Clearing 4000 bytes per column
  // and row was most of the cost of a long read.
  SQLWCHAR buffer[kColumnBufferChars];
  buffer[kColumnBufferChars - 1] = 0;
  for (SQLUSMALLINT column = 1; column <= static_cast<SQLUSMALLINT>(m_nNumCols); ++column) {
    buffer[0] = 0;
    SQLLEN indicator = 0;
    SQLRETURN rc =
        SQLGetData(m_hStmt.get(), column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
    // A value longer than the buffer, when the caller reads such values
    // whole: the buffer holds its first piece, cut short before the
    // terminator.
    std::u16string whole;
    const bool longValue = rc == SQL_SUCCESS_WITH_INFO &&
                           longValues == OdbcLongValues::kReadWhole &&
                           indicator != SQL_NULL_DATA && onlyTruncationWarned();
    if (longValue) {
      whole.assign(buffer, buffer + (kColumnBufferChars - 1));
      rc = readRestOfValue(column, indicator, whole) ? SQL_SUCCESS : SQL_ERROR;
    }
    if (rc != SQL_SUCCESS) {
      logDBError(label);
      log->Debug(kLevelDetail, label, u"%s\n", odbcResultMessage(kOdbcNoRecordValues));
      closeCursor();
      m_bActiveQuery = false;
      row.clear();
      return kOdbcNoRecordValues;
    }
    BWString value;
    if (longValue) {
      // Up to its first NUL unit, as a value read in one piece.
      value.assign(whole, 0, whole.find(u'\0'));
    } else if (indicator != SQL_NULL_DATA) {
      size_t limit = kColumnBufferChars - 1;
      if (indicator >= 0) {
        limit = std::min(limit, static_cast<size_t>(indicator) / sizeof(SQLWCHAR));
      }
      size_t length = 0;
      while (length < limit && buffer[length] != 0) ++length;
      value.assign(buffer, buffer + length);
    }
    row.push_back(std::move(value));
  }
  log->Debug(kLevelDetail, label, u"End. Found record.\n");
  return kOdbcSuccess;
}

OdbcResult PQVoIPODBC::queryBatch(const std::vector<const BWString*>& statements) {
  const char16_t* label = u"PQVoIPODBC::query";
  BLog* log = logger();
  if (log->IsEnabled(kLevelDetail)) {
    BWString joined;
    for (size_t i = 0; i < statements.size(); ++i) {
      if (i > 0) joined += u"; ";
      joined += *statements[i];
    }
    log->Debug(kLevelDetail, label, u"Begin. query(%s)\n", joined);
  }
  if (!m_bConnected && connect() != kOdbcSuccess) {
    log->Debug(kLevelDetail, label, u"%s\n", odbcResultMessage(kOdbcNoCommunication));
    return kOdbcNoCommunication;
  }
  if (statements.empty()) {
    log->Debug(kLevelDetail, label, u"%s\n", odbcResultMessage(kOdbcEmptyStatement));
    return kOdbcEmptyStatement;
  }
  if (m_hStmt) {
    log->Debug(kLevelStatement, label, u"Free host statement.\n");
    if (m_bActiveQuery) closeCursor();
  }
  m_bActiveQuery = false;

  // The joined text, as an engine that takes batches gets it.
  const auto joinedText = [&statements] {
    std::string joined;
    for (size_t i = 0; i < statements.size(); ++i) {
      if (i > 0) joined += "; ";
      const std::u16string_view text = *statements[i];
      BvkStd::AppendUtf8(text.substr(0, text.find(u'\0')), &joined);
    }
    return joined;
  };
  std::vector<std::string> pieces;
  if (m_eDialect == SqlDialect::kNative) {
    pieces.push_back(joinedText());
  } else {
    // Each statement bridged on its own gives the pieces of the joined
    // text's split: the separators are top-level semicolons, and blank
    // pieces are dropped. A text that is blank throughout stays as it is.
    // Behind a separator the piece starts with its blank, as in the joined
    // text.
    std::string text;
    for (size_t i = 0; i < statements.size(); ++i) {
      text.assign(i == 0 ? "" : " ");
      const std::u16string_view wide = *statements[i];
      BvkStd::AppendUtf8(wide.substr(0, wide.find(u'\0')), &text);
      for (std::string& piece : bridgeStatement(m_eDialect, text)) {
        if (piece.find_first_not_of(" \t\r\n\f\v") != std::string::npos) {
          pieces.push_back(std::move(piece));
        }
      }
    }
    if (pieces.empty()) pieces.push_back(joinedText());
  }
  const OdbcResult result = executePieces(pieces);
  if (result != kOdbcSuccess) return result;
  closeCursor();
  m_bActiveQuery = false;
  if (m_nNumCols != 0) return kOdbcSuccess;
  log->Debug(kLevelDetail, label, u"%s\n", odbcResultMessage(kOdbcNoColumns));
  return kOdbcNoColumns;
}

bool PQVoIPODBC::isConnectionDead() const {
  if (!m_hDbc) return false;
  SQLUINTEGER dead = SQL_CD_FALSE;
  const SQLRETURN rc =
      SQLGetConnectAttr(m_hDbc.get(), SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER, nullptr);
  return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
}

void PQVoIPODBC::logDBError(const char16_t* label) {
  const BWString caller(label != nullptr ? label : u"PQVoIPODBC::logDBError");
  const char16_t* own_label = u"PQVoIPODBC::logDBError";
  BLog* log = logger();
  log->Debug(kLevelEntry, own_label, u"Begin Label(%s).\n", caller);
  bool lost = false;
  // Statement, connection, environment: each drained of its records.
  const struct {
    SQLSMALLINT type;
    SQLHANDLE handle;
  } passes[] = {
      {SQL_HANDLE_STMT, m_hStmt.get()},
      {SQL_HANDLE_DBC, m_hDbc.get()},
      {SQL_HANDLE_ENV, m_hEnv.get()},
  };
  for (const auto& pass : passes) {
    if (pass.handle == SQL_NULL_HANDLE) continue;
    for (SQLSMALLINT record = 1;; ++record) {
      SQLCHAR state[6] = {};
      SQLINTEGER native = 0;
      SQLCHAR message[251] = {};
      SQLSMALLINT length = 0;
      const SQLRETURN rc = SQLGetDiagRec(pass.type, pass.handle, record, state, &native, message,
                                         sizeof message, &length);
      if (!SQL_SUCCEEDED(rc)) break;
      const char* state_text = reinterpret_cast<const char*>(state);
      lost = lost || isLostConnectionState(state_text);
      const BWString text = Format(u"%s, SQLSTATE=%S\n",
                                   fromDriverText(reinterpret_cast<const char*>(message)), state_text);
      log->Debug(kLevelEntry, own_label, u"ODBC Error (%s).\n", text);
    }
  }
  // psqlODBC reports a backend killed under a fresh connection as HY000;
  // the driver's own verdict catches that.
  if (m_bConnected && (lost || isConnectionDead())) {
    log->Debug(kLevelEntry, own_label, u"Disconnecting from database...\n");
    disconnect();
  }
}

void PQVoIPODBC::log(const char16_t* label) const {
  const char16_t* own_label = u"PQVoIPODBC::log";
  BLog* log = logger();
  log->Debug(kLevelEntry, own_label, u"Begin Label(%s).\n",
             label != nullptr ? label : u"PQVoIPODBC::log:");
  if (m_sDSNName.empty()) {
    log->Debug(kLevelEntry, own_label, u"PQVoIPODBC object is undefined\n");
    return;
  }
  log->Debug(kLevelEntry, own_label, u"PQVoIPODBC::m_sDSNName <%s>\n", m_sDSNName);
  log->Debug(kLevelEntry, own_label, u"PQVoIPODBC::m_sCfgFile <%s>\n", m_sCfgFile);
  log->Debug(kLevelEntry, own_label, u"PQVoIPODBC::m_bConnected <%d>\n", m_bConnected);
  log->Debug(kLevelStatement, own_label, u"PQVoIPODBC::m_bActiveQuery <%d>\n", m_bActiveQuery);
  log->Debug(kLevelStatement, own_label, u"PQVoIPODBC::m_nNumCols <%d>\n", m_nNumCols);
}
