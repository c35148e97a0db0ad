-- Platform database: the database the server configuration connects to. Its tables are
-- shared by every company and are named without the company qualifier.

-- Per-program transaction servers: a program MC005 is approved by the class MC003 (empty:
-- the standard transaction manager) under the program code MC004.
CREATE TABLE VLTMC (
  MC003 TEXT NOT NULL DEFAULT '',   -- class name of the transaction server
  MC004 TEXT NOT NULL DEFAULT '',   -- program code to use instead
  MC005 TEXT NOT NULL DEFAULT ''    -- program code (key)
);
CREATE UNIQUE INDEX VLTMC_PK ON VLTMC (MC005);

-- Published module files for the self-update.
CREATE TABLE FILELIST (
  FILENAME TEXT NOT NULL DEFAULT '',  -- file name without directory, lower case
  PATH TEXT NOT NULL DEFAULT '',      -- folder of the published archive
  MODIFY TEXT NOT NULL DEFAULT ''     -- modification stamp of the published file
);
CREATE UNIQUE INDEX FILELIST_PK ON FILELIST (FILENAME);

-- Messages by language (traditional Chinese, simplified Chinese, English).
CREATE TABLE MSGCHT (
  TYPE TEXT NOT NULL DEFAULT '',
  ID TEXT NOT NULL DEFAULT '',
  MSG TEXT NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX MSGCHT_PK ON MSGCHT (TYPE, ID);
CREATE TABLE MSGCHS (
  TYPE TEXT NOT NULL DEFAULT '',
  ID TEXT NOT NULL DEFAULT '',
  MSG TEXT NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX MSGCHS_PK ON MSGCHS (TYPE, ID);
CREATE TABLE MSGENG (
  TYPE TEXT NOT NULL DEFAULT '',
  ID TEXT NOT NULL DEFAULT '',
  MSG TEXT NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX MSGENG_PK ON MSGENG (TYPE, ID);

-- Tables of the stand-in servers (docs/servers.md).

-- Companies: the database that holds the tables of a company id. Servers that are given only
-- the company id (GetSysInfo, DoIt) find the company's database here.
CREATE TABLE VLTCM (
  CM001 TEXT NOT NULL DEFAULT '',   -- company id
  CM002 TEXT NOT NULL DEFAULT '',   -- company database name
  CM003 TEXT NOT NULL DEFAULT ''    -- company name
);
CREATE UNIQUE INDEX VLTCM_PK ON VLTCM (CM001);

-- Electronic-signing job queue (the counter's "INSERTQXJOB"): one row per posted job.
CREATE TABLE VLTQJ (
  QJ001 INTEGER NOT NULL PRIMARY KEY,  -- job number, one above the highest so far
  QJ002 TEXT NOT NULL DEFAULT '',   -- company id
  QJ003 TEXT NOT NULL DEFAULT '',   -- program code
  QJ004 TEXT NOT NULL DEFAULT '',   -- document key "type||number"
  QJ005 TEXT NOT NULL DEFAULT '',   -- user who posted the job
  QJ006 TEXT,                       -- element 5 of the job (status flag)
  QJ007 TEXT,                       -- element 6
  QJ008 TEXT,                       -- element 7 (NULL when posted as Null)
  QJ009 TEXT,                       -- element 8
  QJ010 TEXT,                       -- element 9
  QJ011 TEXT,                       -- element 10 (code page of the texts)
  QJ012 TEXT NOT NULL DEFAULT '',   -- posted at YYYYMMDDHHNNSSZZZ
  QJ013 TEXT NOT NULL DEFAULT 'N'   -- state: N waiting; the signing service moves it on
);
CREATE INDEX VLTQJ_DOCUMENT ON VLTQJ (QJ002, QJ003, QJ004);

-- The job detail array of a queued job (element 4), one row per element.
CREATE TABLE VLTQD (
  QD001 INTEGER NOT NULL REFERENCES VLTQJ (QJ001),  -- job number
  QD002 INTEGER NOT NULL,           -- element index
  QD003 TEXT                        -- element as text (NULL when Null)
);
CREATE UNIQUE INDEX VLTQD_PK ON VLTQD (QD001, QD002);

-- User-defined field updates ("DoUpdateUDFFields"), one row per call.
CREATE TABLE VLTUR (
  UR001 TEXT NOT NULL DEFAULT '',   -- run identifier (GUID)
  UR002 TEXT NOT NULL DEFAULT '',   -- company id
  UR003 TEXT NOT NULL DEFAULT '',   -- program code
  UR004 TEXT NOT NULL DEFAULT '',   -- rows created from YYYYMMDDHHNNSSZZZ on were considered
  UR005 INTEGER NOT NULL DEFAULT 0, -- rows updated
  UR006 TEXT NOT NULL DEFAULT ''    -- updated at YYYYMMDDHHNNSSZZZ
);
CREATE INDEX VLTUR_RUN ON VLTUR (UR001);
