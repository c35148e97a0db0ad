-- Company database on PostgreSQL: the tables of one company that the invoice job and the
-- stand-in servers read and write, created in the company's schema (run with the schema first in
-- search_path, e.g. SET search_path TO "DEMO"). The same tables, columns, keys and indexes as
-- schema/company.sql of the embedded engine.
--
-- Conventions:
--  * Texts are varchar COLLATE public.tessary_ci NOT NULL DEFAULT ''. SQL Server databases of
--    this system compare texts without regard to letter case and ignore trailing blanks; the
--    collation tessary_ci (ICU, strength 2: letters of any script compare without case, accents
--    count) gives the first for =, <>, <, ORDER BY, GROUP BY, DISTINCT, MIN/MAX and unique keys,
--    and the database components store and compare texts without trailing blanks for the
--    second. The collation is not deterministic, which LIKE cannot use: the components run LIKE
--    as ILIKE under a deterministic ICU collation. It lives in schema public, so that texts of
--    every schema of the database compare under one collation.
--  * Amounts, quantities and rates are numeric NOT NULL DEFAULT 0 (exact decimals: the sums of
--    the lines are the sums to the cent, as an SQL Server database's decimal columns give them),
--    counts and serial lengths integer NOT NULL DEFAULT 0.
--  * Every table carries the audit columns COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER,
--    MODI_DATE ("YYYYMMDDHHNNSSZZZ" texts) and the change counter FLAG.
--  * Document keys and master codes are unique; a second insert of a taken document number
--    fails, which is what the job's renumbering waits for.

CREATE COLLATION IF NOT EXISTS public.tessary_ci
  (provider = icu, locale = 'und-u-ks-level2', deterministic = false);

-- Sales delivery header.
CREATE TABLE COPTG (
  TG001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document type
  TG002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document number
  TG003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document date YYYYMMDD
  TG004 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- customer
  TG005 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- department
  TG006 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- salesperson
  TG007 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TG010 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TG011 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- currency
  TG012 numeric NOT NULL DEFAULT 0,  -- exchange rate
  TG013 numeric NOT NULL DEFAULT 0,  -- amount
  TG014 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TG015 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TG016 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- invoice kind A..D
  TG017 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- tax kind 1..4, 9
  TG020 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- remark
  TG021 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TG023 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',  -- confirmed Y/N
  TG025 numeric NOT NULL DEFAULT 0,  -- tax amount
  TG026 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TG030 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TG031 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TG034 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',
  TG039 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TG040 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TG044 numeric NOT NULL DEFAULT 0,  -- tax rate
  TG045 numeric NOT NULL DEFAULT 0,
  TG046 numeric NOT NULL DEFAULT 0,
  TG047 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- payment term (CMSNA.NA002)
  TG059 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',  -- approved Y/N
  TG060 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- trade route (MTPMB.MB001)
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX COPTG_PK ON COPTG (TG001, TG002);

-- Sales delivery lines.
CREATE TABLE COPTH (
  TH001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document type
  TH002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document number
  TH003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- line number
  TH004 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- item (INVMB.MB001)
  TH005 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- item name
  TH006 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- item size and grade
  TH008 numeric NOT NULL DEFAULT 0,  -- quantity
  TH009 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- unit
  TH012 numeric NOT NULL DEFAULT 0,  -- unit price
  TH018 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TH025 numeric NOT NULL DEFAULT 1,
  TH026 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',  -- closed Y/N
  TH030 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TH035 numeric NOT NULL DEFAULT 0,  -- amount
  TH036 numeric NOT NULL DEFAULT 0,  -- tax
  TH037 numeric NOT NULL DEFAULT 0,  -- local amount
  TH038 numeric NOT NULL DEFAULT 0,  -- local tax
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX COPTH_PK ON COPTH (TH001, TH002, TH003);

-- Sales return header.
CREATE TABLE COPTI (
  TI001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document type
  TI002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document number
  TI003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document date YYYYMMDD
  TI004 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- customer
  TI005 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- department
  TI006 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- salesperson
  TI007 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TI008 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- currency
  TI009 numeric NOT NULL DEFAULT 0,  -- exchange rate
  TI010 numeric NOT NULL DEFAULT 0,  -- amount
  TI011 numeric NOT NULL DEFAULT 0,  -- tax amount
  TI012 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- invoice kind A..D
  TI013 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- tax kind
  TI014 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TI015 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TI017 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TI019 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',  -- confirmed Y/N
  TI020 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- remark
  TI021 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TI022 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TI026 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TI027 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TI036 numeric NOT NULL DEFAULT 0,  -- tax rate
  TI037 numeric NOT NULL DEFAULT 0,
  TI038 numeric NOT NULL DEFAULT 0,
  TI039 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- payment term (CMSNA.NA002)
  TI042 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- trade route (MTPMB.MB001)
  -- Approved Y/N. The job's statements compare TI043='y' while the rows hold 'Y'.
  TI043 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX COPTI_PK ON COPTI (TI001, TI002);

-- Sales return lines. Amounts carry the sign the return stores.
CREATE TABLE COPTJ (
  TJ001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document type
  TJ002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document number
  TJ003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- line number
  TJ004 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- item (INVMB.MB001)
  TJ005 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- item name
  TJ006 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- item size and grade
  TJ007 numeric NOT NULL DEFAULT 0,  -- quantity
  TJ008 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- unit
  TJ011 numeric NOT NULL DEFAULT 0,  -- unit price
  TJ023 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TJ024 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',  -- closed Y/N
  TJ028 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TJ031 numeric NOT NULL DEFAULT 0,  -- amount
  TJ032 numeric NOT NULL DEFAULT 0,  -- tax
  TJ033 numeric NOT NULL DEFAULT 0,  -- local amount
  TJ034 numeric NOT NULL DEFAULT 0,  -- local tax
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX COPTJ_PK ON COPTJ (TJ001, TJ002, TJ003);

-- Customers.
CREATE TABLE COPMA (
  MA001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- customer code
  MA002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- short name
  MA003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- full name
  MA010 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- tax registration number
  MA025 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MA043 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- closing day of month, 0 = month end
  MA044 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MA045 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MA046 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MA065 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- customer that receives the invoice
  MA066 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',  -- Y: invoice MA065 instead of this customer
  MA071 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MA096 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX COPMA_PK ON COPMA (MA001);

-- Currencies.
CREATE TABLE CMSMF (
  MF001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- currency code
  MF002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- name
  MF003 integer NOT NULL DEFAULT 0,  -- price decimals
  MF004 integer NOT NULL DEFAULT 0,  -- amount decimals
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX CMSMF_PK ON CMSMF (MF001);

-- Document types.
CREATE TABLE CMSMQ (
  MQ001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document type
  MQ002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- name
  MQ003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document kind: 28 delivery, 29 return, ...
  MQ004 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MQ005 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MQ006 integer NOT NULL DEFAULT 0,  -- serial length
  MQ015 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',  -- Y: approve automatically
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX CMSMQ_PK ON CMSMQ (MQ001);

-- Payment terms (NA001 '2' = sales). The counter server's "PaymentDay" gives NA004..NA019
-- their meaning; see docs/servers.md.
CREATE TABLE CMSNA (
  NA001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- kind: 1 purchase, 2 sales
  NA002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- payment term code
  NA003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- name
  NA004 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- due date: base
  NA005 numeric NOT NULL DEFAULT 0,  -- due date: days
  NA006 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- due date: months
  NA007 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- due date: fixed day of month
  NA008 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- collection date: base
  NA009 numeric NOT NULL DEFAULT 0,  -- collection: days
  NA010 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- collection date: months
  NA011 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- collection date: fixed day of month
  NA012 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',  -- Y: early-payment discount
  NA013 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- discount date: base
  NA014 numeric NOT NULL DEFAULT 0,  -- discount: days
  NA015 numeric NOT NULL DEFAULT 0,  -- discount: months
  NA016 numeric NOT NULL DEFAULT 0,  -- discount rate
  NA017 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  NA018 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- final date: base
  NA019 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- final date: days
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX CMSNA_PK ON CMSNA (NA001, NA002);

-- Items.
CREATE TABLE INVMB (
  MB001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- item code
  MB002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- name
  MB003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- size and grade
  MB004 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- unit
  MB005 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- category of level 1 (INVMA)
  MB006 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- category of level 2
  MB007 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- category of level 3
  MB008 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- category of level 4
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX INVMB_PK ON INVMB (MB001);

-- Item categories by level.
CREATE TABLE INVMA (
  MA001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- level 1..4
  MA002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- category code
  MA003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- name
  MA005 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- sales account
  MA006 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- sales return account
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX INVMA_PK ON INVMA (MA001, MA002);

-- Accounting settings (one row).
CREATE TABLE AJSMA (
  -- item-category level whose accounts the lines take
  MA005 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '1',
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);

-- Multi-company trade routes; the row with the highest MB002 of a route counts.
CREATE TABLE MTPMB (
  MB001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- route code
  MB002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- step / version
  MB003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- name
  MB011 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- company database that invoices the route
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX MTPMB_PK ON MTPMB (MB001, MB002);

-- Receivable document header.
CREATE TABLE ACRTA (
  TA001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document type
  TA002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document number
  TA003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- invoice date
  TA004 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- invoiced customer
  TA005 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA006 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA007 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA008 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- customer name
  TA009 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- currency
  TA010 numeric NOT NULL DEFAULT 0,  -- exchange rate
  TA011 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA012 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA013 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',
  TA014 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',
  TA015 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA016 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA017 numeric NOT NULL DEFAULT 0,  -- local amount
  TA018 numeric NOT NULL DEFAULT 0,  -- local tax
  TA019 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA020 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- due date
  TA021 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- collection date
  TA022 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- remark
  TA025 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',  -- approved Y/N (set by the transaction manager)
  TA026 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',
  TA027 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA028 numeric NOT NULL DEFAULT 0,
  TA029 numeric NOT NULL DEFAULT 0,  -- amount
  TA030 numeric NOT NULL DEFAULT 0,  -- tax
  TA031 numeric NOT NULL DEFAULT 0,
  TA032 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA033 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA036 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA037 numeric NOT NULL DEFAULT 0,
  TA038 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document date
  TA039 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA040 numeric NOT NULL DEFAULT 0,  -- tax rate
  TA041 numeric NOT NULL DEFAULT 0,
  TA042 numeric NOT NULL DEFAULT 0,
  TA043 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- payment term
  TA044 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- discount date
  TA045 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- final date
  TA046 numeric NOT NULL DEFAULT 0,  -- discount rate
  TA048 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',  -- e-sign status: N none, 0 to sign, S submitted
  TA049 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA050 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA051 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA052 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- trade route
  TA053 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',
  TA056 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA058 numeric NOT NULL DEFAULT 0,
  TA059 numeric NOT NULL DEFAULT 0,
  TA060 numeric NOT NULL DEFAULT 0,
  TA070 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- department
  TA073 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',
  TA079 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '1',  -- 1 from deliveries, 2 from returns
  TA080 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA081 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA082 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA083 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',
  TA084 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA085 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA086 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA087 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '1',
  TA088 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',
  TA089 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA090 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA091 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA092 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA093 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA094 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA095 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA096 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TA097 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- source customer
  TA098 numeric NOT NULL DEFAULT 0,
  TA099 numeric NOT NULL DEFAULT 0,
  TA100 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '1',
  -- User-defined fields, filled by the counter server's "DoUpdateUDFFields".
  UDF01 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  UDF02 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  UDF03 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX ACRTA_PK ON ACRTA (TA001, TA002);

-- Receivable document lines; TB005..TB007 point to the source line.
CREATE TABLE ACRTB (
  TB001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document type
  TB002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document number
  TB003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- line number
  TB004 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '1',  -- 1 delivery line, 2 return line
  TB005 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- source document type
  TB006 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- source document number
  TB007 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- source line number
  TB008 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- source document date
  TB009 numeric NOT NULL DEFAULT 0,
  TB010 numeric NOT NULL DEFAULT 0,
  TB011 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TB012 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',  -- V: voided
  TB013 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- account of the item category
  TB015 numeric NOT NULL DEFAULT 0,
  TB017 numeric NOT NULL DEFAULT 0,  -- amount
  TB018 numeric NOT NULL DEFAULT 0,  -- tax
  TB019 numeric NOT NULL DEFAULT 0,  -- local amount
  TB020 numeric NOT NULL DEFAULT 0,  -- local tax
  TB021 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- department
  TB022 numeric NOT NULL DEFAULT 0,  -- quantity
  TB023 numeric NOT NULL DEFAULT 0,  -- unit price
  TB024 numeric NOT NULL DEFAULT 0,
  TB039 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- item
  TB040 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- item name
  TB041 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- item size and grade
  TB042 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- unit
  TB043 numeric NOT NULL DEFAULT 0,
  TB044 numeric NOT NULL DEFAULT 0,
  TB045 numeric NOT NULL DEFAULT 0,
  TB046 numeric NOT NULL DEFAULT 0,
  TB047 numeric NOT NULL DEFAULT 0,
  TB048 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  TB049 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '1',
  TB050 numeric NOT NULL DEFAULT 0,
  TB051 numeric NOT NULL DEFAULT 0,
  TB052 numeric NOT NULL DEFAULT 0,
  UDF01 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  UDF02 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  UDF03 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX ACRTB_PK ON ACRTB (TB001, TB002, TB003);
-- The candidate and detail statements look every source line up here ("live line" test).
CREATE INDEX ACRTB_SOURCE ON ACRTB (TB005, TB006, TB007);

-- Users of the company.
CREATE TABLE ADMMF (
  MF001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- user id
  MF002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- name
  MF004 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- user group
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX ADMMF_PK ON ADMMF (MF001);

-- Company settings (one row).
CREATE TABLE CMSMA (
  MA001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- company id
  MA002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- company name
  MA060 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'N',  -- Y: document-type settings are used
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);

-- Document-type settings per program; MQ002 '****' applies to every type.
CREATE TABLE ADMMQ (
  MQ001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- program code
  MQ002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document type or ****
  MQ003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- e-sign mode N/Y/C
  MQ004 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MQ005 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MQ006 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MQ007 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MQ008 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX ADMMQ_PK ON ADMMQ (MQ001, MQ002);

-- Electronic-signing settings per program, used instead of ADMMQ when SYS174 is Y.
CREATE TABLE QXSMC (
  MC001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- program code
  MC002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document type or ****
  MC003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MC004 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MC005 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MC006 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MC007 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MC008 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MC009 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX QXSMC_PK ON QXSMC (MC001, MC002);

-- Fields an approval shows, per program and document type.
CREATE TABLE ADMMR (
  MR001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- program code
  MR002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document type
  MR003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- sequence
  MR004 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- column
  MR005 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- table of the column
  MR006 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MR007 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- name shown
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX ADMMR_PK ON ADMMR (MR001, MR002, MR003);

-- Tables of the stand-in servers (docs/servers.md).

-- System settings returned by the counter's GetSysInfo: SYS003 local currency, SYS013 closing
-- date, Sys001 date-format kind, SYS174 Y for electronic-signing settings, ...
CREATE TABLE CMSSY (
  SY001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',  -- setting name
  SY002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- value
  SY003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- description
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX CMSSY_PK ON CMSSY (SY001);

-- Exchange rates per currency, kind and effective date (the counter's "ExchangeRate").
CREATE TABLE CMSXR (
  XR001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- currency
  XR002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT 'I',  -- rate kind: I, O, ...
  XR003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- effective from YYYYMMDD
  XR004 numeric NOT NULL DEFAULT 0,  -- rate
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX CMSXR_PK ON CMSXR (XR001, XR002, XR003);

-- User-defined field rules per program (the counter's "GetUDFTimes" and "DoUpdateUDFFields"):
-- after a run of program UF001, column UF003 of rows of table UF002 that the run created and
-- that still hold an empty text there is set to UF004.
CREATE TABLE ADMUF (
  UF001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',  -- program code of the batch job
  UF002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- table
  UF003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- column
  UF004 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- value
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX ADMUF_PK ON ADMUF (UF001, UF002, UF003);


-- Table of the invoice job.

-- Receivable documents a run committed and has not yet submitted for approval or e-signing:
-- written in each document's transaction and removed once the document has been submitted, so
-- that the next run submits what a run that ended early (killed, crashed) left behind.
CREATE TABLE VLTPD (
  PD001 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- program code of the batch job
  PD002 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document type
  PD003 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- document number
  PD004 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- invoice date YYYYMMDD
  PD005 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- the run that holds it
  PD006 varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',   -- queue of the run that committed it
  COMPANY varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATOR varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  USR_GROUP varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  CREATE_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODIFIER varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  MODI_DATE varchar COLLATE public.tessary_ci NOT NULL DEFAULT '',
  FLAG integer NOT NULL DEFAULT 1,
  PRIMARY KEY (PD001, PD002, PD003)
);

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
