-- PQTalSvr database schema for PostgreSQL (psqlODBC).
-- INTEGER is signed 32-bit: identifiers and times are BIGINT limited to the
-- unsigned 32-bit range. Unquoted names fold to lower case, as the
-- statements expect.
-- Created by pqtal-db-schema; the server never creates or alters tables.
-- Numbers other than identifiers and times may be signed or unsigned
-- 32-bit, as the desktops send them. Texts may be NULL (recording rows
-- get their user name later) and of any length a desktop sends (TEXT).

CREATE TABLE PQTalCallLogWeek (
  dnGlobalID BIGINT NOT NULL CHECK (dnGlobalID BETWEEN 0 AND 4294967295),
  dnCallStartTime BIGINT NOT NULL CHECK (dnCallStartTime BETWEEN 0 AND 4294967295),
  dnCallEstabTime BIGINT NOT NULL CHECK (dnCallEstabTime BETWEEN 0 AND 4294967295),
  dnCallStopTime BIGINT NOT NULL CHECK (dnCallStopTime BETWEEN 0 AND 4294967295),
  dnCallWDay SMALLINT NOT NULL CHECK (dnCallWDay BETWEEN 0 AND 6),
  dcUserID TEXT,
  dnUserType BIGINT NOT NULL CHECK (dnUserType BETWEEN -2147483648 AND 4294967295),
  dcUserExtension TEXT,
  dcUserTeam TEXT,
  dcUserWorkFlowGroup TEXT,
  dnCallID BIGINT NOT NULL CHECK (dnCallID BETWEEN 0 AND 4294967295),
  dfCallAnswered BIGINT NOT NULL CHECK (dfCallAnswered BETWEEN -2147483648 AND 4294967295),
  dnCallDirection BIGINT NOT NULL CHECK (dnCallDirection BETWEEN -2147483648 AND 4294967295),
  dnCallQueueID BIGINT NOT NULL CHECK (dnCallQueueID BETWEEN 0 AND 4294967295),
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
  dnGlobalID BIGINT NOT NULL CHECK (dnGlobalID BETWEEN 0 AND 4294967295),
  dnCallStartTime BIGINT NOT NULL CHECK (dnCallStartTime BETWEEN 0 AND 4294967295),
  dnCallEstabTime BIGINT NOT NULL CHECK (dnCallEstabTime BETWEEN 0 AND 4294967295),
  dnCallStopTime BIGINT NOT NULL CHECK (dnCallStopTime BETWEEN 0 AND 4294967295),
  dnCallWDay SMALLINT NOT NULL CHECK (dnCallWDay BETWEEN 0 AND 6),
  dcUserID TEXT,
  dnUserType BIGINT NOT NULL CHECK (dnUserType BETWEEN -2147483648 AND 4294967295),
  dcUserExtension TEXT,
  dcUserTeam TEXT,
  dcUserWorkFlowGroup TEXT,
  dnCallID BIGINT NOT NULL CHECK (dnCallID BETWEEN 0 AND 4294967295),
  dfCallAnswered BIGINT NOT NULL CHECK (dfCallAnswered BETWEEN -2147483648 AND 4294967295),
  dnCallDirection BIGINT NOT NULL CHECK (dnCallDirection BETWEEN -2147483648 AND 4294967295),
  dnCallQueueID BIGINT NOT NULL CHECK (dnCallQueueID BETWEEN 0 AND 4294967295),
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
  dnGlobalID BIGINT NOT NULL CHECK (dnGlobalID BETWEEN 0 AND 4294967295),
  dnStateStartTime BIGINT NOT NULL CHECK (dnStateStartTime BETWEEN 0 AND 4294967295),
  dnStateStopTime BIGINT NOT NULL CHECK (dnStateStopTime BETWEEN 0 AND 4294967295),
  dnStateWDay SMALLINT NOT NULL CHECK (dnStateWDay BETWEEN 0 AND 6),
  dcAgentID TEXT,
  dcAgentExtension TEXT,
  dnAgentState BIGINT NOT NULL CHECK (dnAgentState BETWEEN -2147483648 AND 4294967295),
  dnAgentReasonCode BIGINT NOT NULL CHECK (dnAgentReasonCode BETWEEN -2147483648 AND 4294967295)
);
CREATE INDEX IX_PQTalStateLogToday_dnGlobalID ON PQTalStateLogToday (dnGlobalID);
CREATE INDEX IX_PQTalStateLogToday_dnStateStartTime ON PQTalStateLogToday (dnStateStartTime);

CREATE TABLE PQTalRecordLog (
  dnGlobalID BIGINT NOT NULL CHECK (dnGlobalID BETWEEN 0 AND 4294967295),
  dnRecordStartTime BIGINT NOT NULL CHECK (dnRecordStartTime BETWEEN 0 AND 4294967295),
  dnRecordStopTime BIGINT NOT NULL CHECK (dnRecordStopTime BETWEEN 0 AND 4294967295),
  dnRecordWDay SMALLINT NOT NULL CHECK (dnRecordWDay BETWEEN 0 AND 6),
  dnRecordID BIGINT NOT NULL CHECK (dnRecordID BETWEEN 0 AND 4294967295),
  dcRecordUserName TEXT,
  dcRecordUserTeam TEXT,
  dcRecordInitiatorID TEXT,
  dnRecordInitiatorType BIGINT NOT NULL CHECK (dnRecordInitiatorType BETWEEN -2147483648 AND 4294967295),
  dcAudioFileName TEXT,
  dfAudioFileSaveFlag BIGINT NOT NULL CHECK (dfAudioFileSaveFlag BETWEEN -2147483648 AND 4294967295)
);
CREATE INDEX IX_PQTalRecordLog_dnGlobalID ON PQTalRecordLog (dnGlobalID);
CREATE INDEX IX_PQTalRecordLog_dnRecordID ON PQTalRecordLog (dnRecordID);
CREATE INDEX IX_PQTalRecordLog_dnRecordStartTime ON PQTalRecordLog (dnRecordStartTime);

CREATE TABLE PQTalGlobals (
  dnLastCleanup BIGINT NOT NULL CHECK (dnLastCleanup BETWEEN 0 AND 4294967295)
);

CREATE TABLE PQTalDBVersion (
  dnLastVersion BIGINT NOT NULL CHECK (dnLastVersion BETWEEN 0 AND 4294967295),
  dnCurrentVersion BIGINT NOT NULL CHECK (dnCurrentVersion BETWEEN 0 AND 4294967295)
);

-- The statement writer's progress: per writer, the number of the last group
-- of queued statements it committed, advanced in the same transaction as
-- the group. After a connection is lost during a commit, the writer reads
-- it to learn whether the group took effect, so that nothing is written
-- twice. The writer adds its own row.
CREATE TABLE PQTalWriterMark (
  dnWriterID BIGINT NOT NULL PRIMARY KEY,
  dnCommitted BIGINT NOT NULL CHECK (dnCommitted >= 0)
);

-- The single rows the server reads and updates.
INSERT INTO PQTalGlobals (dnLastCleanup) VALUES (0);
INSERT INTO PQTalDBVersion (dnLastVersion, dnCurrentVersion) VALUES (1, 1);
