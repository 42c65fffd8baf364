-- PQTalSvr database schema for SQLite (SQLite3 ODBC driver).
-- INTEGER is 64-bit here; CHECK keeps identifiers and times unsigned 32-bit.
-- Created by pqtal-db-schema; the server never creates or alters tables.
-- Numbers other than identifiers and times may be signed or unsigned
-- 32-bit, as the desktops send them. Texts may be NULL (recording rows
-- get their user name later).

CREATE TABLE PQTalCallLogWeek (
  dnGlobalID INTEGER NOT NULL CHECK (dnGlobalID BETWEEN 0 AND 4294967295),
  dnCallStartTime INTEGER NOT NULL CHECK (dnCallStartTime BETWEEN 0 AND 4294967295),
  dnCallEstabTime INTEGER NOT NULL CHECK (dnCallEstabTime BETWEEN 0 AND 4294967295),
  dnCallStopTime INTEGER NOT NULL CHECK (dnCallStopTime BETWEEN 0 AND 4294967295),
  dnCallWDay INTEGER NOT NULL CHECK (dnCallWDay BETWEEN 0 AND 6),
  dcUserID TEXT,
  dnUserType INTEGER NOT NULL CHECK (dnUserType BETWEEN -2147483648 AND 4294967295),
  dcUserExtension TEXT,
  dcUserTeam TEXT,
  dcUserWorkFlowGroup TEXT,
  dnCallID INTEGER NOT NULL CHECK (dnCallID BETWEEN 0 AND 4294967295),
  dfCallAnswered INTEGER NOT NULL CHECK (dfCallAnswered BETWEEN -2147483648 AND 4294967295),
  dnCallDirection INTEGER NOT NULL CHECK (dnCallDirection BETWEEN -2147483648 AND 4294967295),
  dnCallQueueID INTEGER NOT NULL CHECK (dnCallQueueID BETWEEN 0 AND 4294967295),
  dcCallWrapupData TEXT,
  dcCalledPartyName TEXT,
  dcCalledPartyNumber TEXT,
  dcCallingPartyName TEXT,
  dcCallingPartyNumber TEXT,
  dcEnterpriseCallData TEXT,
  dcEnterpriseCallHistory TEXT,
  dcGenericCallData TEXT
);
CREATE INDEX IX_PQTalCallLogWeek_dnGlobalID ON PQTalCallLogWeek (dnGlobalID);
CREATE INDEX IX_PQTalCallLogWeek_dnCallStartTime ON PQTalCallLogWeek (dnCallStartTime);
CREATE INDEX IX_PQTalCallLogWeek_dcUserID ON PQTalCallLogWeek (dcUserID);

CREATE TABLE PQTalCallLogToday (
  dnGlobalID INTEGER NOT NULL CHECK (dnGlobalID BETWEEN 0 AND 4294967295),
  dnCallStartTime INTEGER NOT NULL CHECK (dnCallStartTime BETWEEN 0 AND 4294967295),
  dnCallEstabTime INTEGER NOT NULL CHECK (dnCallEstabTime BETWEEN 0 AND 4294967295),
  dnCallStopTime INTEGER NOT NULL CHECK (dnCallStopTime BETWEEN 0 AND 4294967295),
  dnCallWDay INTEGER NOT NULL CHECK (dnCallWDay BETWEEN 0 AND 6),
  dcUserID TEXT,
  dnUserType INTEGER NOT NULL CHECK (dnUserType BETWEEN -2147483648 AND 4294967295),
  dcUserExtension TEXT,
  dcUserTeam TEXT,
  dcUserWorkFlowGroup TEXT,
  dnCallID INTEGER NOT NULL CHECK (dnCallID BETWEEN 0 AND 4294967295),
  dfCallAnswered INTEGER NOT NULL CHECK (dfCallAnswered BETWEEN -2147483648 AND 4294967295),
  dnCallDirection INTEGER NOT NULL CHECK (dnCallDirection BETWEEN -2147483648 AND 4294967295),
  dnCallQueueID INTEGER NOT NULL CHECK (dnCallQueueID BETWEEN 0 AND 4294967295),
  dcCallWrapupData TEXT,
  dcCalledPartyName TEXT,
  dcCalledPartyNumber TEXT,
  dcCallingPartyName TEXT,
  dcCallingPartyNumber TEXT,
  dcEnterpriseCallData TEXT,
  dcEnterpriseCallHistory TEXT,
  dcGenericCallData TEXT
);
CREATE INDEX IX_PQTalCallLogToday_dnGlobalID ON PQTalCallLogToday (dnGlobalID);

CREATE TABLE PQTalStateLogToday (
  dnGlobalID INTEGER NOT NULL CHECK (dnGlobalID BETWEEN 0 AND 4294967295),
  dnStateStartTime INTEGER NOT NULL CHECK (dnStateStartTime BETWEEN 0 AND 4294967295),
  dnStateStopTime INTEGER NOT NULL CHECK (dnStateStopTime BETWEEN 0 AND 4294967295),
  dnStateWDay INTEGER NOT NULL CHECK (dnStateWDay BETWEEN 0 AND 6),
  dcAgentID TEXT,
  dcAgentExtension TEXT,
  dnAgentState INTEGER NOT NULL CHECK (dnAgentState BETWEEN -2147483648 AND 4294967295),
  dnAgentReasonCode INTEGER NOT NULL CHECK (dnAgentReasonCode BETWEEN -2147483648 AND 4294967295)
);
CREATE INDEX IX_PQTalStateLogToday_dnGlobalID ON PQTalStateLogToday (dnGlobalID);
CREATE INDEX IX_PQTalStateLogToday_dnStateStartTime ON PQTalStateLogToday (dnStateStartTime);

CREATE TABLE PQTalRecordLog (
  dnGlobalID INTEGER NOT NULL CHECK (dnGlobalID BETWEEN 0 AND 4294967295),
  dnRecordStartTime INTEGER NOT NULL CHECK (dnRecordStartTime BETWEEN 0 AND 4294967295),
  dnRecordStopTime INTEGER NOT NULL CHECK (dnRecordStopTime BETWEEN 0 AND 4294967295),
  dnRecordWDay INTEGER NOT NULL CHECK (dnRecordWDay BETWEEN 0 AND 6),
  dnRecordID INTEGER NOT NULL CHECK (dnRecordID BETWEEN 0 AND 4294967295),
  dcRecordUserName TEXT,
  dcRecordUserTeam TEXT,
  dcRecordInitiatorID TEXT,
  dnRecordInitiatorType INTEGER NOT NULL CHECK (dnRecordInitiatorType BETWEEN -2147483648 AND 4294967295),
  dcAudioFileName TEXT,
  dfAudioFileSaveFlag INTEGER NOT NULL CHECK (dfAudioFileSaveFlag BETWEEN -2147483648 AND 4294967295)
);
CREATE INDEX IX_PQTalRecordLog_dnGlobalID ON PQTalRecordLog (dnGlobalID);
CREATE INDEX IX_PQTalRecordLog_dnRecordID ON PQTalRecordLog (dnRecordID);
CREATE INDEX IX_PQTalRecordLog_dnRecordStartTime ON PQTalRecordLog (dnRecordStartTime);

CREATE TABLE PQTalGlobals (
  dnLastCleanup INTEGER NOT NULL CHECK (dnLastCleanup BETWEEN 0 AND 4294967295)
);

CREATE TABLE PQTalDBVersion (
  dnLastVersion INTEGER NOT NULL CHECK (dnLastVersion BETWEEN 0 AND 4294967295),
  dnCurrentVersion INTEGER NOT NULL CHECK (dnCurrentVersion BETWEEN 0 AND 4294967295)
);

-- The statement writer's progress: per writer, the number of the last group
-- of queued statements it committed, advanced in the same transaction as
-- the group. After a connection is lost during a commit, the writer reads
-- it to learn whether the group took effect, so that nothing is written
-- twice. The writer adds its own row.
CREATE TABLE PQTalWriterMark (
  dnWriterID INTEGER NOT NULL PRIMARY KEY,
  dnCommitted INTEGER NOT NULL CHECK (dnCommitted >= 0)
);

-- The single rows the server reads and updates.
INSERT INTO PQTalGlobals (dnLastCleanup) VALUES (0);
INSERT INTO PQTalDBVersion (dnLastVersion, dnCurrentVersion) VALUES (1, 1);
