-- Platform database: the database the server configuration connects to. Its tables are
-- shared by every company and are named without the company qualifier.

-- Per-program transaction servers: a program MC005 is approved by the class MC003 (empty:
-- the standard transaction manager) under the program code MC004.
CREATE TABLE VLTMC (
  MC003 TEXT COLLATE NOCASE NOT NULL DEFAULT '',   -- class name of the transaction server
  MC004 TEXT COLLATE NOCASE NOT NULL DEFAULT '',   -- program code to use instead
  MC005 TEXT COLLATE NOCASE NOT NULL DEFAULT ''    -- program code (key)
);
CREATE UNIQUE INDEX VLTMC_PK ON VLTMC (MC005);

-- Published module files for the self-update.
CREATE TABLE FILELIST (
  FILENAME TEXT COLLATE NOCASE NOT NULL DEFAULT '',  -- file name without directory, lower case
  PATH TEXT COLLATE NOCASE NOT NULL DEFAULT '',      -- folder of the published archive
  MODIFY TEXT COLLATE NOCASE NOT NULL DEFAULT ''     -- modification stamp of the published file
);
CREATE UNIQUE INDEX FILELIST_PK ON FILELIST (FILENAME);

-- Messages by language (traditional Chinese, simplified Chinese, English).
CREATE TABLE MSGCHT (
  TYPE TEXT COLLATE NOCASE NOT NULL DEFAULT '',
  ID TEXT COLLATE NOCASE NOT NULL DEFAULT '',
  MSG TEXT COLLATE NOCASE NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX MSGCHT_PK ON MSGCHT (TYPE, ID);
CREATE TABLE MSGCHS (
  TYPE TEXT COLLATE NOCASE NOT NULL DEFAULT '',
  ID TEXT COLLATE NOCASE NOT NULL DEFAULT '',
  MSG TEXT COLLATE NOCASE NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX MSGCHS_PK ON MSGCHS (TYPE, ID);
CREATE TABLE MSGENG (
  TYPE TEXT COLLATE NOCASE NOT NULL DEFAULT '',
  ID TEXT COLLATE NOCASE NOT NULL DEFAULT '',
  MSG TEXT COLLATE NOCASE NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX MSGENG_PK ON MSGENG (TYPE, ID);

-- Tables of the stand-in servers (docs/servers.md).

-- Companies: the database that holds the tables of a company id. Servers that are given only
-- the company id (GetSysInfo, DoIt) find the company's database here.
CREATE TABLE VLTCM (
  CM001 TEXT COLLATE NOCASE NOT NULL DEFAULT '',   -- company id
  CM002 TEXT COLLATE NOCASE NOT NULL DEFAULT '',   -- company database name
  CM003 TEXT COLLATE NOCASE NOT NULL DEFAULT ''    -- company name
);
CREATE UNIQUE INDEX VLTCM_PK ON VLTCM (CM001);

-- Electronic-signing job queue (the counter's "INSERTQXJOB"): one row per posted job.
CREATE TABLE VLTQJ (
  QJ001 INTEGER NOT NULL PRIMARY KEY,  -- job number, one above the highest so far
  QJ002 TEXT COLLATE NOCASE NOT NULL DEFAULT '',   -- company id
  QJ003 TEXT COLLATE NOCASE NOT NULL DEFAULT '',   -- program code
  QJ004 TEXT COLLATE NOCASE NOT NULL DEFAULT '',   -- document key "type||number"
  QJ005 TEXT COLLATE NOCASE NOT NULL DEFAULT '',   -- user who posted the job
  QJ006 TEXT COLLATE NOCASE,                       -- element 5 of the job (status flag)
  QJ007 TEXT COLLATE NOCASE,                       -- element 6
  QJ008 TEXT COLLATE NOCASE,                       -- element 7 (NULL when posted as Null)
  QJ009 TEXT COLLATE NOCASE,                       -- element 8
  QJ010 TEXT COLLATE NOCASE,                       -- element 9
  QJ011 TEXT COLLATE NOCASE,                       -- element 10 (code page of the texts)
  QJ012 TEXT COLLATE NOCASE NOT NULL DEFAULT '',   -- posted at YYYYMMDDHHNNSSZZZ
  QJ013 TEXT COLLATE NOCASE NOT NULL DEFAULT 'N'   -- state: N waiting; the signing service
                                                   -- moves it on
);
CREATE INDEX VLTQJ_DOCUMENT ON VLTQJ (QJ002, QJ003, QJ004);

-- The job detail array of a queued job (element 4), one row per element.
CREATE TABLE VLTQD (
  QD001 INTEGER NOT NULL REFERENCES VLTQJ (QJ001),  -- job number
  QD002 INTEGER NOT NULL,           -- element index
  QD003 TEXT COLLATE NOCASE                        -- element as text (NULL when Null)
);
CREATE UNIQUE INDEX VLTQD_PK ON VLTQD (QD001, QD002);

-- User-defined field updates ("DoUpdateUDFFields"), one row per call.
CREATE TABLE VLTUR (
  UR001 TEXT COLLATE NOCASE NOT NULL DEFAULT '',   -- run identifier (GUID)
  UR002 TEXT COLLATE NOCASE NOT NULL DEFAULT '',   -- company id
  UR003 TEXT COLLATE NOCASE NOT NULL DEFAULT '',   -- program code
  -- rows created from YYYYMMDDHHNNSSZZZ on were considered
  UR004 TEXT COLLATE NOCASE NOT NULL DEFAULT '',
  UR005 INTEGER NOT NULL DEFAULT 0, -- rows updated
  UR006 TEXT COLLATE NOCASE NOT NULL DEFAULT ''    -- updated at YYYYMMDDHHNNSSZZZ
);
CREATE INDEX VLTUR_RUN ON VLTUR (UR001);

-- Marks a database whose texts compare without case and without trailing blanks, as in
-- company.sql.
PRAGMA user_version = 1;
