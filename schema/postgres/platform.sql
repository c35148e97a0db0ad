-- Platform database on PostgreSQL: the schema of the database the server configuration
-- connects to (its MainDBName), run with that schema first in search_path. Its tables are shared
-- by every company and are named without the company qualifier. The same tables, keys and
-- indexes as schema/platform.sql of the embedded engine; texts compare as described in
-- company.sql.

CREATE COLLATION IF NOT EXISTS public.tessary_ci
  (provider = icu, locale = 'und-u-ks-level2', deterministic = false);

-- Per-program transaction servers: a program MC005 is approved by the class MC003 (empty:
-- the standard transaction manager) under the program code MC004.
CREATE TABLE VLTMC (
  MC003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- class name of the transaction server
  MC004 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- program code to use instead
  MC005 varchar COLLATE public.tessary_ci NOT NULL DEFAULT ''    -- program code (key)
);
CREATE UNIQUE INDEX VLTMC_PK ON VLTMC (MC005);

-- Published module files for the self-update.
CREATE TABLE FILELIST (
  FILENAME varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',  -- file name without directory, lower case
  PATH varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',      -- folder of the published archive
  MODIFY varchar COLLATE public.tessary_ci NOT NULL DEFAULT ''     -- modification stamp of the published file
);
CREATE UNIQUE INDEX FILELIST_PK ON FILELIST (FILENAME);

-- Messages by language (traditional Chinese, simplified Chinese, English).
CREATE TABLE MSGCHT (
  TYPE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  ID varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MSG varchar COLLATE public.tessary_ci NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX MSGCHT_PK ON MSGCHT (TYPE, ID);
CREATE TABLE MSGCHS (
  TYPE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  ID varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MSG varchar COLLATE public.tessary_ci NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX MSGCHS_PK ON MSGCHS (TYPE, ID);
CREATE TABLE MSGENG (
  TYPE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  ID varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MSG varchar COLLATE public.tessary_ci NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX MSGENG_PK ON MSGENG (TYPE, ID);

-- Tables of the stand-in servers (docs/servers.md).

-- Companies: the database that holds the tables of a company id. Servers that are given only
-- the company id (GetSysInfo, DoIt) find the company's database here.
CREATE TABLE VLTCM (
  CM001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- company id
  CM002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- company database name
  CM003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT ''    -- company name
);
CREATE UNIQUE INDEX VLTCM_PK ON VLTCM (CM001);

-- Electronic-signing job queue (the counter's "INSERTQXJOB"): one row per posted job.
CREATE TABLE VLTQJ (
  QJ001 integer NOT NULL PRIMARY KEY,  -- job number, one above the highest so far
  QJ002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- company id
  QJ003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- program code
  QJ004 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document key "type||number"
  QJ005 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- user who posted the job
  QJ006 varchar COLLATE public.tessary_ci,                       -- element 5 of the job (status flag)
  QJ007 varchar COLLATE public.tessary_ci,                       -- element 6
  QJ008 varchar COLLATE public.tessary_ci,                       -- element 7 (NULL when posted as Null)
  QJ009 varchar COLLATE public.tessary_ci,                       -- element 8
  QJ010 varchar COLLATE public.tessary_ci,                       -- element 9
  QJ011 varchar COLLATE public.tessary_ci,                       -- element 10 (code page of the texts)
  QJ012 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- posted at YYYYMMDDHHNNSSZZZ
  QJ013 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N'   -- state: N waiting; the signing service
                                                   -- moves it on
);
CREATE INDEX VLTQJ_DOCUMENT ON VLTQJ (QJ002, QJ003, QJ004);

-- The job detail array of a queued job (element 4), one row per element.
CREATE TABLE VLTQD (
  QD001 integer NOT NULL REFERENCES VLTQJ (QJ001),  -- job number
  QD002 integer NOT NULL,           -- element index
  QD003 varchar COLLATE public.tessary_ci                        -- element as text (NULL when Null)
);
CREATE UNIQUE INDEX VLTQD_PK ON VLTQD (QD001, QD002);

-- User-defined field updates ("DoUpdateUDFFields"), one row per call.
CREATE TABLE VLTUR (
  UR001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- run identifier (GUID)
  UR002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- company id
  UR003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- program code
  -- rows created from YYYYMMDDHHNNSSZZZ on were considered
  UR004 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  UR005 integer NOT NULL DEFAULT 0, -- rows updated
  UR006 varchar COLLATE public.tessary_ci NOT NULL DEFAULT ''    -- updated at YYYYMMDDHHNNSSZZZ
);
CREATE INDEX VLTUR_RUN ON VLTUR (UR001);


-- Texts that another client writes with trailing blanks lose them, as the database components
-- store texts: with them a text would no longer compare equal to the same text without them, and
-- joins would silently miss the row. The condition on the row's text form lets the function run
-- only for a row that has such a text (a text ending in a blank is written quoted: ... ",).
CREATE OR REPLACE FUNCTION public.tessary_trim_texts() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  NEW := jsonb_populate_record(NEW, (
    SELECT coalesce(jsonb_object_agg(key, to_jsonb(rtrim(value #>> '{}', ' '))), '{}')
    FROM jsonb_each(to_jsonb(NEW))
    WHERE jsonb_typeof(value) = 'string' AND value #>> '{}' LIKE '% '));
  RETURN NEW;
END $$;
DO $$
DECLARE t text;
BEGIN
  FOR t IN SELECT tablename FROM pg_tables WHERE schemaname = current_schema() LOOP
    EXECUTE format('CREATE TRIGGER tessary_trim BEFORE INSERT OR UPDATE ON %I FOR EACH ROW '
                   'WHEN (NEW::text LIKE ''%% ",%%'' OR NEW::text LIKE ''%% ")'') '
                   'EXECUTE FUNCTION public.tessary_trim_texts()', t);
  END LOOP;
END $$;
