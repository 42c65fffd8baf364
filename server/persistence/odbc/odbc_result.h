// The result codes of the ODBC access layer and the database layer above
// it: 0 success, every other value an index into one message table, whose
// text is what gets logged. 29 and 36 are outcomes rather than faults: a
// statement without a result set ends with 29, an exhausted result set with
// 36.

#ifndef PQTAL_SERVER_PERSISTENCE_ODBC_ODBC_RESULT_H_
#define PQTAL_SERVER_PERSISTENCE_ODBC_ODBC_RESULT_H_

#include <cstdint>

using OdbcResult = uint16_t;

enum : OdbcResult {
  kOdbcSuccess = 0,
  kOdbcFailure = 1,
  kOdbcDsnNameEmpty = 2,
  kOdbcDsnNameTooLong = 3,
  kOdbcCfgFileNameEmpty = 4,
  kOdbcCfgFileNotSet = 5,
  kOdbcNoAttributes = 6,
  kOdbcRegOpenFailed = 7,
  kOdbcRegWriteFailed = 8,
  kOdbcRegReadFailed = 9,
  kOdbcRegRestoreFailed = 10,
  kOdbcRegSaveFailed = 11,
  kOdbcRegDeleteFailed = 12,
  kOdbcNoCommunication = 13,
  kOdbcNoDriverList = 14,
  kOdbcOldDsnNameEmpty = 15,
  kOdbcNewDsnNameEmpty = 16,
  kOdbcRenameFailed = 17,
  kOdbcNoDataSources = 18,
  kOdbcNoMemory = 19,
  kOdbcConnectFailed = 20,
  kOdbcTableNotDefined = 21,
  kOdbcPrepareFailed = 22,
  kOdbcExecuteFailed = 23,
  kOdbcNumColsFailed = 24,
  kOdbcDescribeColFailed = 25,
  kOdbcNoTableList = 26,
  kOdbcNoNextTable = 27,
  kOdbcNoTableName = 28,
  kOdbcNoColumns = 29,
  kOdbcNoNextRecord = 30,
  kOdbcNoRecordValues = 31,
  kOdbcEmptyStatement = 32,
  kOdbcNoResult = 33,
  kOdbcException = 34,
  kOdbcEnvAttrFailed = 35,
  kOdbcNoMoreRecords = 36,
};

// The message of a code ("unknown result code" outside the table). Never
// null; static text.
const char16_t* odbcResultMessage(OdbcResult code);

#endif  // PQTAL_SERVER_PERSISTENCE_ODBC_ODBC_RESULT_H_
